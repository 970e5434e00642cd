// The QApplication of a test process, made on first use on the offscreen
// platform unless the environment names another.
#pragma once

#include <QApplication>

#include <cstdlib>

namespace zeltest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "demo_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
  return app;
}

}  // namespace zeltest
