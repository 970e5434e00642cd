// Pieces shared by the two demonstration windows: the sample password
// setting, integer fields, and the program icon.
#pragma once

#include <QIcon>
#include <QString>

#include <filesystem>
#include <optional>

class QLineEdit;

namespace zel::demo {

// The client settings file that the client library reads too:
// env ZEL_CLIENT_CONFIG, else $XDG_CONFIG_HOME/zel/client.ini, else
// $HOME/.config/zel/client.ini.
std::filesystem::path ClientSettingsPath();

// The initial text of the password fields: key "password" of section [demo]
// of the client settings file, empty when it is not set. Passwords are not
// built into the programs.
QString SamplePassword();

// The field's text as an integer (blanks around it allowed); nothing when it
// is not one. kNotAnInteger is the message a window shows then.
std::optional<int> IntFieldValue(const QLineEdit* field);
inline constexpr const char* kNotAnInteger = "请输入一个整数。";

// The icon of both programs.
QIcon ProgramIcon();

}  // namespace zel::demo
