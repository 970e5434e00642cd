// The file-system edge. Every name inside the system is GBK text; on disk a
// name is in the file system's encoding, which is the locale's codeset (UTF-8
// when the locale is C/POSIX). Everything that opens, creates, lists, renames or
// removes a file whose name is a GBK text goes through FsPath, and every name
// read from a listing comes back through GbkName. All functions are
// thread-safe; a pure ASCII name is passed through without conversion.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

// GBK path text -> the path on disk. A text that does not convert (a broken
// double-byte character, or a character the file system's encoding lacks)
// keeps its bytes as they are; callers that create a name refuse it first with
// FsNameOk.
std::filesystem::path FsPath(std::string_view gbkPath);

// A name (or path) on disk -> GBK text, or nullopt when it is no text in the
// file system's encoding or holds a character GBK lacks.
std::optional<std::string> GbkName(const std::filesystem::path& p);

// A path on disk as GBK text for messages and logs: GbkName, or the bytes as
// they are when the path is no text in the file system's encoding.
std::string GbkPathText(const std::filesystem::path& p);

// True when the GBK text converts to the file system's encoding and back.
bool FsNameOk(std::string_view gbkPath);

// The file system's encoding as iconv names it ("UTF-8" under C/POSIX).
const std::string& FsCodeset();

// A name written by an older release in GBK bytes: when p's file name is no
// text in the file system's encoding but is valid GBK, the path it should have
// now (same folder, name converted). nullopt for a name that is fine as it is,
// or one that is not GBK either.
std::optional<std::filesystem::path> LegacyGbkRename(const std::filesystem::path& p);

// One conversion between GBK and a given codeset; the free functions above use
// the file system's. Safe for concurrent use.
class FsNameCodec {
 public:
  explicit FsNameCodec(std::string codeset);

  const std::string& Codeset() const { return codeset_; }
  // GBK -> codeset; nullopt when the text does not convert.
  std::optional<std::string> ToDisk(std::string_view gbk) const;
  // codeset -> GBK; nullopt when the bytes do not convert.
  std::optional<std::string> ToGbk(std::string_view disk) const;

 private:
  std::string codeset_;
};

}  // namespace zel
