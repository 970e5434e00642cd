// GBK <-> QString, the console's only conversion.
#include "text.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "zel/fs_name.h"

namespace zel::console {

QString FromGbk(std::string_view gbk) {
  // A decoder keeps state between calls, so each conversion gets its own.
  QStringDecoder decoder("GBK");
  return decoder(QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())));
}

std::string ToGbk(const QString& text) {
  QStringEncoder encoder("GBK", QStringConverter::Flag::Default);
  QByteArray bytes = encoder(text);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString PathText(const std::filesystem::path& p) {
  if (std::optional<std::string> gbk = GbkName(p)) return FromGbk(*gbk);
  return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

}  // namespace zel::console
