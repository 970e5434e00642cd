// ZelClientLibrary: libZelClientdll.so loaded at run time with dlopen, its
// exports bound by name with dlsym, as a form-based client declares each
// function it calls. Not safe for concurrent use; the library's functions
// themselves keep their own rules (see zelclient.h).
#pragma once

#include <QString>

#include <filesystem>
#include <vector>

#include "zelclient.h"

namespace zel::demo {

// The library's functions, each bound by its name.
struct ZelClientApi {
  decltype(&::zel_connectserver) connectserver = nullptr;
  decltype(&::zel_closeserver) closeserver = nullptr;
  decltype(&::zel_getusergroups) getusergroups = nullptr;
  decltype(&::zel_getgroupvars) getgroupvars = nullptr;
  decltype(&::zel_execgroups) execgroups = nullptr;
  decltype(&::zel_changeuserpwd) changeuserpwd = nullptr;
  decltype(&::zel_getitemtext) getitemtext = nullptr;
  decltype(&::zel_getopresult) getopresult = nullptr;
  decltype(&::zel_bespeaktask) bespeaktask = nullptr;
  decltype(&::zel_getuserfinishedtasks) getuserfinishedtasks = nullptr;
  decltype(&::zel_gettaskresult) gettaskresult = nullptr;
  decltype(&::zel_getuserwaittasks) getuserwaittasks = nullptr;
  decltype(&::zel_deleteusertask) deleteusertask = nullptr;
  // Releases the text results of the functions above.
  decltype(&::zel_freestring) freestring = nullptr;
};

class ZelClientLibrary {
 public:
  static constexpr const char* kFileName = "libZelClientdll.so";

  ZelClientLibrary() = default;
  ~ZelClientLibrary();  // unloads the library
  ZelClientLibrary(const ZelClientLibrary&) = delete;
  ZelClientLibrary& operator=(const ZelClientLibrary&) = delete;

  // Where the program looks for the library: the folder of the executable,
  // then ../lib beside it.
  static std::vector<std::filesystem::path> DefaultCandidates();

  // Loads the first candidate that loads and binds every export by name.
  // False when no candidate loads or the loaded one lacks an export; error()
  // then says which files were tried, or which export is missing.
  bool Load(const std::vector<std::filesystem::path>& candidates = DefaultCandidates());

  // The bound functions; valid while this object lives, after a successful Load.
  const ZelClientApi& api() const { return api_; }
  // The file that was loaded.
  const std::filesystem::path& path() const { return path_; }
  // Why Load failed, for the user.
  const QString& error() const { return error_; }

  // The names bound by Load, in ordinal order, zel_freestring last.
  static std::vector<const char*> ExportNames();

 private:
  void* handle_ = nullptr;
  ZelClientApi api_;
  std::filesystem::path path_;
  QString error_;
};

}  // namespace zel::demo
