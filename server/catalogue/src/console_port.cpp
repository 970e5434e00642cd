// The headless implementation of the console port: see console_port.h.
#include "zel/catalogue/console_port.h"

#include <cstdio>

#include "zel/encoding.h"

namespace zel {

void HeadlessPort::ShowMessage(const std::string& text) {
  std::string line = GbkToLocale(text);
  std::fprintf(stderr, "ZEL: %s\n", line.c_str());
  std::fflush(stderr);
}

bool HeadlessPort::AskYesNo(const std::string& question) {
  std::string line = GbkToLocale(question);
  std::fprintf(stderr, "ZEL: %s [%s]\n", line.c_str(), answer_ ? "yes" : "no");
  std::fflush(stderr);
  return answer_;
}

}  // namespace zel
