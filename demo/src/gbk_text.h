// The one place where the demonstration clients convert text: the library
// speaks GBK bytes, the widgets speak QString.
#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>
#include <vector>

namespace zel::demo {

// GBK bytes (a library result, or one of our own literals, which the
// compiler stores as GBK) to a QString.
QString FromGbk(std::string_view gbk);

// A widget's text to GBK bytes for the library. Characters that GBK lacks
// become "?".
QByteArray ToGbk(const QString& text);

// A widget's text as a zero-terminated GBK buffer with spare room: the
// library may append ";" to group lists and VariableValues in place.
std::vector<char> GbkBuffer(const QString& text);

}  // namespace zel::demo
