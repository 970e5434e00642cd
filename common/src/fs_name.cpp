// The file-system edge: see fs_name.h.
#include "zel/fs_name.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zel {
namespace {

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Strict conversion: any byte that is no character of `from`, or any character
// `to` lacks, fails the whole text. A descriptor per call keeps the codec free
// of shared state; names are short and ASCII ones never get here.
std::optional<std::string> Convert(std::string_view text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  std::size_t done = 0;
  bool ok = true;
  while (true) {
    char* o = out.data() + done;
    std::size_t outLeft = out.size() - done;
    std::size_t r = inLeft > 0 ? iconv(cd, &in, &inLeft, &o, &outLeft)
                               : iconv(cd, nullptr, nullptr, &o, &outLeft);
    int err = errno;
    done = out.size() - outLeft;
    if (r == static_cast<std::size_t>(-1)) {
      if (err == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      ok = false;  // EILSEQ, EINVAL: no text of `from`, or `to` lacks a character
      break;
    }
    if (inLeft == 0) {
      // Flush any shift state, then stop.
      o = out.data() + done;
      outLeft = out.size() - done;
      if (iconv(cd, nullptr, nullptr, &o, &outLeft) == static_cast<std::size_t>(-1)) ok = false;
      done = out.size() - outLeft;
      break;
    }
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(done);
  return out;
}

std::string LocaleCodeset() {
  // The codeset LC_CTYPE="" would give, read without touching the process's
  // own locale (other threads may be using it).
  std::string cs;
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    const char* name = nl_langinfo_l(CODESET, loc);
    if (name) cs = name;
    freelocale(loc);
  }
  // C/POSIX says ANSI_X3.4-1968: the machines' names are UTF-8 all the same.
  if (cs.empty() || cs == "ANSI_X3.4-1968" || cs == "ASCII" || cs == "US-ASCII") cs = "UTF-8";
  return cs;
}

const FsNameCodec& Process() {
  static const FsNameCodec codec(LocaleCodeset());
  return codec;
}

}  // namespace

FsNameCodec::FsNameCodec(std::string codeset) : codeset_(std::move(codeset)) {}

std::optional<std::string> FsNameCodec::ToDisk(std::string_view gbk) const {
  if (IsAscii(gbk)) return std::string(gbk);
  return Convert(gbk, codeset_.c_str(), "GBK");
}

std::optional<std::string> FsNameCodec::ToGbk(std::string_view disk) const {
  if (IsAscii(disk)) return std::string(disk);
  return Convert(disk, "GBK", codeset_.c_str());
}

const std::string& FsCodeset() { return Process().Codeset(); }

std::filesystem::path FsPath(std::string_view gbkPath) {
  if (IsAscii(gbkPath)) return std::filesystem::path(std::string(gbkPath));
  auto disk = Process().ToDisk(gbkPath);
  return std::filesystem::path(disk ? std::move(*disk) : std::string(gbkPath));
}

std::optional<std::string> GbkName(const std::filesystem::path& p) {
  return Process().ToGbk(p.native());
}

std::string GbkPathText(const std::filesystem::path& p) {
  auto text = GbkName(p);
  if (text) return std::move(*text);
  return p.native();
}

bool FsNameOk(std::string_view gbkPath) {
  if (IsAscii(gbkPath)) return true;
  auto disk = Process().ToDisk(gbkPath);
  if (!disk) return false;
  auto back = Process().ToGbk(*disk);
  return back && *back == gbkPath;
}

std::optional<std::filesystem::path> LegacyGbkRename(const std::filesystem::path& p) {
  const std::string name = p.filename().native();
  if (IsAscii(name) || Process().ToGbk(name)) return std::nullopt;
  auto disk = FsNameCodec("GBK").ToGbk(name);  // valid GBK at all?
  if (!disk) return std::nullopt;
  auto now = Process().ToDisk(name);
  if (!now) return std::nullopt;
  return p.parent_path() / *now;
}

}  // namespace zel
