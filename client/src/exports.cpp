// The C exports of libZelClientdll.so. Each one turns its arguments into
// strings, calls the process's ClientConnection under its mutex, writes back
// into the caller's buffers what the interface says, and turns any exception
// into the function's "not connected" result: nothing escapes into C.
#include "zelclient.h"

#include <mutex>
#include <string>

#include "zel/client/bstr.h"
#include "zel/client/connection.h"
#include "zel/client/result_files.h"
#include "zel/fs_name.h"

namespace {

using zel::client::BstrAlloc;
using zel::client::ClientConnection;

// The process-wide connection that the exports share (the library keeps one
// connection per process).
struct ProcessConnection {
  std::mutex mutex;       // held for the whole of every network export
  ClientConnection conn;  // guarded by mutex
};

ProcessConnection& Process() {
  static ProcessConnection p;
  return p;
}

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

char* TextResult(const std::optional<std::string>& text) {
  return text ? BstrAlloc(*text) : nullptr;
}

// The caller's buffer gains the ";" that the call appended (room for it is
// part of the contract).
void WriteBackAppended(char* buffer, const std::string& before, const std::string& after) {
  if (!buffer || after.size() <= before.size()) return;
  after.copy(buffer + before.size(), after.size() - before.size(), before.size());
  buffer[after.size()] = '\0';
}

template <class F>
auto Locked(F&& f) {
  std::lock_guard<std::mutex> lock(Process().mutex);
  return f(Process().conn);
}

}  // namespace

extern "C" {

ZEL_CLIENT_API int zel_connectserver(const char* address, int port, const char* user,
                                     const char* password) {
  try {
    return Locked([&](ClientConnection& c) {
      return c.ConnectServer(Text(address), port, Text(user), Text(password));
    });
  } catch (...) {
    return -2;
  }
}

ZEL_CLIENT_API int zel_closeserver(void) {
  try {
    // Without the mutex first: a call in progress on another thread holds it
    // and is cut short, so the close does not wait for it.
    Process().conn.Interrupt();
    return Locked([](ClientConnection& c) { return c.CloseServer(); });
  } catch (...) {
    return 0;
  }
}

ZEL_CLIENT_API char* zel_getusergroups(void) {
  try {
    return Locked([](ClientConnection& c) { return TextResult(c.GetUserGroups()); });
  } catch (...) {
    return nullptr;
  }
}

ZEL_CLIENT_API char* zel_getgroupvars(const char* group) {
  try {
    return Locked([&](ClientConnection& c) { return TextResult(c.GetGroupVars(Text(group))); });
  } catch (...) {
    return nullptr;
  }
}

ZEL_CLIENT_API int zel_execgroups(char* groups, char* values, const char* folder, int filetype) {
  try {
    return Locked([&](ClientConnection& c) {
      const std::string g0 = Text(groups), v0 = Text(values);
      std::string g = g0, v = v0;
      int r = c.ExecGroups(g, v, Text(folder), filetype);
      WriteBackAppended(groups, g0, g);
      WriteBackAppended(values, v0, v);
      return r;
    });
  } catch (...) {
    return -1;
  }
}

ZEL_CLIENT_API int zel_changeuserpwd(const char* oldpwd, const char* newpwd) {
  try {
    return Locked([&](ClientConnection& c) { return c.ChangeUserPwd(Text(oldpwd), Text(newpwd)); });
  } catch (...) {
    return -1;
  }
}

ZEL_CLIENT_API char* zel_getitemtext(const char* path, const char* item, int row, int column) {
  try {
    return BstrAlloc(zel::client::ReadItemText(zel::FsPath(Text(path)), Text(item), row, column));
  } catch (...) {
    return nullptr;
  }
}

ZEL_CLIENT_API char* zel_getopresult(const char* path, const char* name) {
  try {
    return BstrAlloc(zel::client::ReadOpResult(zel::FsPath(Text(path)), Text(name)));
  } catch (...) {
    return nullptr;
  }
}

ZEL_CLIENT_API int zel_bespeaktask(char* groups, char* values, const char* exectime,
                                   char* description) {
  try {
    return Locked([&](ClientConnection& c) {
      const std::string g0 = Text(groups), v0 = Text(values);
      std::string g = g0, v = v0, d = Text(description);
      int r = c.BespeakTask(g, v, Text(exectime), d);
      WriteBackAppended(groups, g0, g);
      WriteBackAppended(values, v0, v);
      // The cleaned description is never longer than the caller's text.
      if (description) d.copy(description, d.size()), description[d.size()] = '\0';
      return r;
    });
  } catch (...) {
    return -1;
  }
}

ZEL_CLIENT_API char* zel_getuserfinishedtasks(void) {
  try {
    return Locked([](ClientConnection& c) { return TextResult(c.GetUserFinishedTasks()); });
  } catch (...) {
    return nullptr;
  }
}

ZEL_CLIENT_API int zel_gettaskresult(int number, const char* folder, int filetype) {
  try {
    return Locked(
        [&](ClientConnection& c) { return c.GetTaskResult(number, Text(folder), filetype); });
  } catch (...) {
    return -1;
  }
}

ZEL_CLIENT_API char* zel_getuserwaittasks(void) {
  try {
    return Locked([](ClientConnection& c) { return TextResult(c.GetUserWaitTasks()); });
  } catch (...) {
    return nullptr;
  }
}

ZEL_CLIENT_API int zel_deleteusertask(int number) {
  try {
    return Locked([&](ClientConnection& c) { return c.DeleteUserTask(number); });
  } catch (...) {
    return -1;
  }
}

ZEL_CLIENT_API void zel_freestring(char* text) { zel::client::BstrFree(text); }

}  // extern "C"
