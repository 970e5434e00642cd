// Whole-file helpers: see textfile.h.
#include "zel/textfile.h"

#include "zel/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace fs = std::filesystem;

namespace zel {

// Looks back only inside text, so "a\nb\r\n" becomes "a\r\nb\r\n" and converting twice changes
// nothing. A text that starts with "\n" gets a "\r" whatever was written before it.
std::string ToCrLf(std::string_view text) {
  std::string out;
  // A guess of one added byte per 16; a text with shorter lines still fits, at the cost of a
  // reallocation.
  out.reserve(text.size() + text.size() / 16 + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

bool ReadWholeFile(const fs::path& p, std::string& out) {
  // Plain reads into one buffer: settings and user files are read on every
  // request of some paths, so no stream layers.
  out.clear();
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // A read that fails midway must not leave a partial text behind: false comes with out empty.
  if (!ReadAll(fd.get(), out).ok()) {
    out.clear();
    return false;
  }
  return true;
}

bool WriteWholeFile(const fs::path& p, std::string_view bytes) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that it runs even after a short write; it also flushes the buffer, so
  // its failure means lost bytes.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

bool ReplaceFileAtomically(const fs::path& p, std::string_view bytes) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  // Write through a link to its target, and keep the old file's mode (a
  // tightened user file must stay tight).
  std::error_code ec;
  // If the link cannot be resolved, as when its target is gone, p itself is replaced.
  fs::path target = fs::is_symlink(p, ec) ? fs::canonical(p, ec) : p;
  if (ec) target = p;
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  fs::path tmp = target;
  tmp += ".tmp" + std::to_string(rng() % 1000000);
  // The temporary file lies beside the target because rename cannot cross file systems. O_EXCL
  // makes a name already taken fail instead of overwriting that file. The umask may clear bits of
  // mode here, hence the fchmod.
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL, mode));
  if (!fd.valid()) return false;
  ::fchmod(fd.get(), mode);
  // The bytes must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete data.
  if (!WriteAll(fd.get(), bytes).ok() || ::fsync(fd.get()) != 0 || fd.Close() != 0) {
    fd.Reset();
    ::unlink(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place, so a failed sync here does not change the result.
  if (dfd.valid()) ::fsync(dfd.get());
  return true;
}

bool AppendTextFile(const fs::path& p, std::string_view text) {
  std::FILE* f = std::fopen(p.c_str(), "ab");
  if (!f) return false;
  std::string t = ToCrLf(text);
  bool ok = std::fwrite(t.data(), 1, t.size(), f) == t.size();
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

bool WriteTextFile(const fs::path& p, std::string_view text) {
  return WriteWholeFile(p, ToCrLf(text));
}

std::vector<std::string> SplitLines(std::string_view content) {
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < content.size();) {
    const TextLine line = LineAt(content, pos);
    std::string_view text = line.text;
    // Content ending in "abc\r" gives a last line "abc".
    if (!line.ended && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    lines.emplace_back(text);
    pos = line.next;
  }
  return lines;
}

}  // namespace zel
