// Renaming GBK-named files of an older home: see legacy_names.h.
#include "zel/catalogue/legacy_names.h"

#include <system_error>
#include <vector>

#include "zel/fs_name.h"

namespace fs = std::filesystem;

namespace zel {
namespace {

const char* const kOwnedFolders[] = {"group", "template", "work", "param", "pic", "logs"};

// The path below home as GBK text, for the log line.
std::string Shown(const Home& home, const fs::path& p) {
  fs::path rel = p.lexically_relative(home.dir());
  std::string out;
  for (const fs::path& part : rel) {
    if (!out.empty()) out += '/';
    // A part that is still in GBK bytes is shown as it is: the log is GBK.
    std::optional<std::string> gbk = GbkName(part);
    out += gbk ? *gbk : part.native();
  }
  return out;
}

void Walk(const Home& home, const fs::path& folder, ServerLog& log, int& renamed, int depth) {
  if (depth > 8) return;  // the home's folders are shallow; a loop of links is not followed
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (fs::path p : entries) {
    if (std::optional<fs::path> now = LegacyGbkRename(p)) {
      std::error_code rec;
      if (fs::exists(fs::symlink_status(*now, rec))) {
        log.AddServerLog("", "文件名未转换, 同名文件已存在: " + Shown(home, p));
      } else {
        fs::rename(p, *now, rec);
        if (rec) {
          log.AddServerLog("", "文件名不能转换: " + Shown(home, p));
        } else {
          log.AddServerLog("", "文件名已转换: " + Shown(home, *now));
          ++renamed;
          p = *now;
        }
      }
    }
    std::error_code dec;
    if (fs::is_directory(fs::symlink_status(p, dec))) Walk(home, p, log, renamed, depth + 1);
  }
}

}  // namespace

int RenameGbkNamedFiles(const Home& home, ServerLog& log) {
  int renamed = 0;
  for (const char* name : kOwnedFolders) {
    std::error_code ec;
    fs::path folder = home.dir() / name;
    if (fs::is_directory(folder, ec)) Walk(home, folder, log, renamed, 0);
  }
  return renamed;
}

}  // namespace zel
