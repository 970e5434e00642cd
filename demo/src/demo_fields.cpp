// Settings, integer fields and the icon of the demonstration clients.
#include "demo_fields.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>

#include <cstdlib>

#include "gbk_text.h"
#include "zel/profile.h"

namespace zel::demo {

// Takes the settings path from the environment and reads the windows' starting password through
// it. A variable set to empty text counts as unset, and with none usable the path stays empty and
// SamplePassword returns without reading a file.
std::filesystem::path ClientSettingsPath() {
  if (const char* f = std::getenv("ZEL_CLIENT_CONFIG"); f && *f) return f;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    return std::filesystem::path(x) / "zel" / "client.ini";
  if (const char* h = std::getenv("HOME"); h && *h)
    return std::filesystem::path(h) / ".config" / "zel" / "client.ini";
  return {};
}

QString SamplePassword() {
  const std::filesystem::path file = ClientSettingsPath();
  if (file.empty()) return {};
  return FromGbk(zel::ReadProfileString(file, "demo", "password", "", 256));
}

// " 12 " gives 12; "76x", empty text and numbers beyond int's range give nullopt.
std::optional<int> IntFieldValue(const QLineEdit* field) {
  bool ok = false;
  const int value = field->text().trimmed().toInt(&ok);
  if (ok) return value;
  return std::nullopt;
}

QIcon ProgramIcon() { return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon); }

}  // namespace zel::demo
