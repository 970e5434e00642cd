// Reading the Catalogue anew in a headless server: see catalogue_reload.h.
#include "zel/server/catalogue_reload.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "zel/catalogue/catalogue_lock.h"
#include "zel/profile.h"
#include "zel/server/server.h"

namespace fs = std::filesystem;

namespace zel {

namespace {

void AddStat(std::string& out, const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return;
  out += p.filename().string() + ' ' + std::to_string(st.st_size) + ' ' +
         std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ' ' +
         std::to_string(st.st_ino) + '\n';
}

}  // namespace

CatalogueReload::CatalogueReload(Server& server) : server_(server), loaded_(Fingerprint()) {}

std::string CatalogueReload::Fingerprint() const {
  const Home& home = server_.home();
  std::string out;
  AddStat(out, home.SettingsFile());
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home.dir() / "group", ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) AddStat(out, f);
  return out;
}

bool CatalogueReload::Refresh(bool force) {
  std::string now = Fingerprint();
  if (!force && now == loaded_) return false;
  const Home& home = server_.home();
  // The commands write under this lock: a whole change or none of it is read.
  std::string problem;
  std::optional<CatalogueLock> lock = CatalogueLock::Take(home, false, &problem);
  if (!lock) {
    std::fprintf(stderr, "ZEL: the Catalogue was not read anew: %s\n", problem.c_str());
    return false;
  }
  now = Fingerprint();
  Catalogue& cat = server_.catalogue();
  // Unsaved changes of this server (none in headless mode) win over the files.
  if (cat.changed()) return false;
  Profile ini;
  ini.Load(home.SettingsFile());
  server_.settings().groupcount = ini.GetInt("global", "groupcount", 0);
  cat.groups().Clear();
  cat.items().Clear();
  cat.LoadGroups(server_.settings().groupcount);
  VariableList fresh;
  LoadVariables(home, fresh);
  // Replaced only when they changed: readers of the Variables take no lock.
  if (fresh.StorageText() != server_.variables().StorageText()) server_.variables() = fresh;
  loaded_ = now;
  std::fprintf(stderr, "ZEL: the Catalogue was read anew (%zu Groups)\n", cat.groups().Count());
  std::fflush(stderr);
  return true;
}

}  // namespace zel
