// The console's one boundary between the system's GBK bytes and Qt's
// QString. Every text that goes into a widget or comes out of one passes
// through these two helpers; nothing else in the console converts.
#pragma once

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace zel::console {

// GBK bytes (a runtime text, or a Chinese literal, which the compiler stores
// as GBK) to a QString.
QString FromGbk(std::string_view gbk);
inline QString G(const char* gbk) { return FromGbk(gbk); }

// A QString to GBK bytes; characters GBK lacks become "?".
std::string ToGbk(const QString& text);

// A path on disk as the console shows it, through the file-system edge (a
// name that is no text there shows its bytes as the locale reads them).
QString PathText(const std::filesystem::path& p);

}  // namespace zel::console
