// The home directory and the paths of the files under it. The home itself is
// a path on disk; the names below it are GBK texts, converted by FsPath.
#pragma once

#include <filesystem>
#include <string>

#include "zel/fs_name.h"

namespace zel {

class Home {
 public:
  Home() = default;
  explicit Home(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Default home: the folder of the running executable, unless ZEL_HOME is set.
  static Home FromEnvironmentOr(const std::filesystem::path& executableDir);

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path Param(const std::string& name) const {
    return dir_ / "param" / FsPath(name);
  }
  std::filesystem::path GroupFile(const std::string& name) const {
    return dir_ / "group" / FsPath(name);
  }
  std::filesystem::path SettingsFile() const { return Param("zel.ini"); }
  std::filesystem::path Work() const { return dir_ / "work"; }
  std::filesystem::path Logs() const { return dir_ / "logs"; }
  std::filesystem::path Templates() const { return dir_ / "template"; }

 private:
  std::filesystem::path dir_;
};

}  // namespace zel
