// GBK <-> QString for the demonstration clients.
#include "gbk_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace zel::demo {

QString FromGbk(std::string_view gbk) {
  QStringDecoder decode("GBK");
  return decode(QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())));
}

QByteArray ToGbk(const QString& text) {
  QStringEncoder encode("GBK");
  return encode(text);
}

std::vector<char> GbkBuffer(const QString& text) {
  const QByteArray bytes = ToGbk(text);
  std::vector<char> buffer(bytes.begin(), bytes.end());
  buffer.resize(buffer.size() + 2, '\0');  // one byte for ";", one terminator
  return buffer;
}

}  // namespace zel::demo
