// Loading libZelClientdll.so and binding its exports by name.
#include "client_library.h"

#include <dlfcn.h>

#include <QFile>

#include <cstring>
#include <system_error>
#include <utility>

#include "gbk_text.h"

namespace zel::demo {

namespace {

// Each export's name with the slot that receives its address.
template <class Api>
auto Bindings(Api& a) {
  // The slots point into a, so the list must not outlive it. Load binds in this order and reports
  // the first name it cannot find; a new export needs an entry here to get its address.
  return std::vector<std::pair<const char*, void*>>{
      {"zel_connectserver", &a.connectserver},
      {"zel_closeserver", &a.closeserver},
      {"zel_getusergroups", &a.getusergroups},
      {"zel_getgroupvars", &a.getgroupvars},
      {"zel_execgroups", &a.execgroups},
      {"zel_changeuserpwd", &a.changeuserpwd},
      {"zel_getitemtext", &a.getitemtext},
      {"zel_getopresult", &a.getopresult},
      {"zel_bespeaktask", &a.bespeaktask},
      {"zel_getuserfinishedtasks", &a.getuserfinishedtasks},
      {"zel_gettaskresult", &a.gettaskresult},
      {"zel_getuserwaittasks", &a.getuserwaittasks},
      {"zel_deleteusertask", &a.deleteusertask},
      {"zel_freestring", &a.freestring},
  };
}

QString PathText(const std::filesystem::path& p) { return QFile::decodeName(p.c_str()); }

}  // namespace

ZelClientLibrary::~ZelClientLibrary() {
  if (handle_) ::dlclose(handle_);
}

std::vector<std::filesystem::path> ZelClientLibrary::DefaultCandidates() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without the program's own path only the bare name is left, which dlopen looks up along the
  // loader's search path.
  if (ec) return {kFileName};
  const std::filesystem::path dir = exe.parent_path();
  // For a program /opt/zel/bin/x this gives /opt/zel/bin and then /opt/zel/lib.
  return {dir / kFileName, (dir / ".." / "lib" / kFileName).lexically_normal()};
}

std::vector<const char*> ZelClientLibrary::ExportNames() {
  ZelClientApi unused;
  std::vector<const char*> names;
  for (const auto& [name, slot] : Bindings(unused)) names.push_back(name);
  return names;
}

bool ZelClientLibrary::Load(const std::vector<std::filesystem::path>& candidates) {
  // Closing the old library makes its function addresses invalid, so api_ is reset too and stays
  // reset if this load fails.
  if (handle_) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
  api_ = ZelClientApi{};
  path_.clear();
  error_.clear();

  QString tried;
  for (const std::filesystem::path& candidate : candidates) {
    // RTLD_NOW makes unresolved symbols fail here, not at a later call.
    void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      tried += QStringLiteral("\n") + QString::fromLocal8Bit(why ? why : candidate.c_str());
      continue;
    }
    // Bound into a local copy, so api_ never holds a partly filled set.
    ZelClientApi api;
    for (const auto& [name, slot] : Bindings(api)) {
      ::dlerror();
      void* address = ::dlsym(handle, name);
      if (!address) {
        ::dlclose(handle);
        // A library that opens but lacks a function ends the search; later candidates are not
        // tried.
        error_ = FromGbk("客户端库 ") + PathText(candidate) + FromGbk(" 中没有函数 ") +
                 QString::fromLatin1(name) + FromGbk("。");
        return false;
      }
      // dlsym hands out functions as data pointers; POSIX makes the two the
      // same size and representation.
      std::memcpy(slot, &address, sizeof address);
    }
    handle_ = handle;
    api_ = api;
    path_ = candidate;
    return true;
  }
  error_ =
      FromGbk("找不到客户端库 ") + QString::fromLatin1(kFileName) + FromGbk("。已查找:") + tried;
  return false;
}

}  // namespace zel::demo
