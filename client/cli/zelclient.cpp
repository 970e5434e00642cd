// zelclient: a command-line client over libZelClientdll.so, for scripts and
// for trying a ZEL server by hand. Arguments and output are in the locale's
// encoding and converted to and from the system's GBK texts here; passwords
// never come from the command line.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zel/encoding.h"
#include "zel/gbk.h"
#include "zelclient.h"

namespace {

constexpr int kUsageError = 64;
constexpr int kConnectOffset = 10;

const char kHelp[] = R"(Usage: zelclient [OPTIONS] COMMAND [ARGUMENTS]

A command-line client of a ZEL server over the client library libZelClientdll.so.

Commands that talk to the server log in first and close the connection after:
  login                             log in and out again (checks the credentials)
  groups                            the user's groups, one per line
  vars GROUP                        the Variables that GROUP uses, one per line:
                                    name,type,description
  run GROUPS VALUES FOLDER [TYPE]   run the groups ("a;b;") with the VariableValues
                                    ("name'value;..."; "" when none) and fetch the
                                    result files into the existing FOLDER
  book GROUPS VALUES TIME DESCRIPTION
                                    book a task for TIME (YYYYMMDDhhmmss); prints the
                                    task number when the server gives one
  finished                          tasks that ran and whose results are not fetched:
                                    number'booked'execution time'description per line
  waiting                           tasks not yet run, in the same form
  fetch NUMBER FOLDER [TYPE]        fetch the result files of a finished task
  delete NUMBER                     delete a task
  passwd                            change the password (the current one is the
                                    login password; the new one, see below)

Commands that read fetched files and need no server:
  item FILE ITEM [ROW [COLUMN]]     a value of an Item in a "datafmt.txt" file
                                    (row and column count from 1; default 1 1)
  op FILE NAME                      a formula result in an "opfmt.txt" file
  FILE is tried as given, then with its name in GBK, the encoding the server
  gives result file names.

TYPE (which result files are fetched): 1 Office and web files, 2 "datafmt.txt",
3 "opfmt.txt", 4 none; 0 or anything else all of them (the default). A client
"log.txt" listing the failed Items is always fetched.

Options:
  -s, --server ADDR         server address, dotted IPv4 (env ZEL_SERVER; 127.0.0.1)
  -p, --port N              server port (env ZEL_PORT; 7612)
  -u, --user NAME           user name (env ZEL_USER)
  --password-file FILE      the password is the first line of FILE; without it the
                            password is env ZEL_PASSWORD, else a line read from
                            standard input (not echoed on a terminal)
  --new-password-file FILE  passwd: the new password; else env ZEL_NEW_PASSWORD,
                            else the next line of standard input
  -h, --help                this text

The FTP transfer of result files uses the client library's settings: env
ZEL_FTP_PASSWORD and ZEL_FTP_PORT, or section [ftp] (password=, port=) of the
file named by ZEL_CLIENT_CONFIG (default ~/.config/zel/client.ini).

Messages are the library's texts. Exit status:
  0        success (for run and fetch: every listed result file was asked for)
  1 to 7   the command's call failed with result -1 to -7 (for example 6: the
           folder does not exist; 7 for run and fetch: the results came with a
           client log.txt of failed Items, which is in FOLDER)
  11 to 17 the login failed with result -1 to -7 (12: no connection, 11: user
           name or password wrong)
  1        a list or text request got no answer (not connected)
  64       bad usage
)";

struct Options {
  std::string server = "127.0.0.1";
  int port = 7612;
  std::string user;
  std::string passwordFile;
  std::string newPasswordFile;
  std::vector<std::string> args;  // the command and its arguments
};

std::string Env(const char* name, const std::string& def = "") {
  const char* v = std::getenv(name);
  return v ? v : def;
}

std::string ToGbk(const std::string& s) { return zel::LocaleToGbk(s); }
std::string ToLocale(const std::string& s) { return zel::GbkToLocale(s); }

void Say(const char* gbkMessage) { std::cout << ToLocale(gbkMessage) << "\n"; }
void Complain(const char* gbkMessage) { std::cerr << ToLocale(gbkMessage) << "\n"; }

bool ParseInt(const std::string& s, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v < -2147483647L - 1 || v > 2147483647L) return false;
  *out = static_cast<int>(v);
  return true;
}

// One line of standard input without its line end; echo is off on a terminal.
std::optional<std::string> ReadStdinLine(const char* prompt) {
  bool tty = ::isatty(STDIN_FILENO);
  termios old{};
  if (tty) {
    std::cerr << prompt << std::flush;
    ::tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    std::cerr << "\n";
  }
  if (!ok) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> FirstLineOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> Secret(const std::string& file, const char* env, const char* prompt) {
  if (!file.empty()) {
    auto s = FirstLineOf(file);
    if (!s) std::cerr << "zelclient: cannot read " << file << "\n";
    return s;
  }
  if (const char* e = std::getenv(env)) return std::string(e);
  return ReadStdinLine(prompt);
}

// A text result: printed through print, freed. False for a null result.
template <class Print>
bool TakeText(char* text, Print print) {
  if (!text) {
    Complain("没有连接服务器!");
    return false;
  }
  print(std::string(text));
  zel_freestring(text);
  return true;
}

void PrintPieces(const std::string& gbk, char separator) {
  for (const std::string& piece : zel::GbkSplit(gbk, separator, /*keepTail=*/true))
    std::cout << ToLocale(piece) << "\n";
}

// A writable copy of a text with room for the ";" the library may append.
std::vector<char> Buffer(const std::string& text) {
  std::vector<char> b(text.begin(), text.end());
  b.resize(text.size() + 2, '\0');
  return b;
}

// Messages of the run and task result calls.
int RunResult(int r, bool task, const std::string& folder) {
  static const std::map<int, const char*> run = {
      {0, "函数调用成功!"},          {-1, "没有连接服务器!"},
      {-2, "非法组或没有需要执行的组!"}, {-3, "非法变量或变量值!"},
      {-4, "服务器忙或没有准备好!"},  {-5, "服务器ftp服务配置不正确!"},
      {-6, "接收结果文件夹无效!"}};
  static const std::map<int, const char*> tasks = {
      {0, "函数调用成功!"},   {-1, "没有连接服务器!"},         {-2, "系统错误!"},
      {-3, "没有所需的任务!"}, {-4, "任务还未完成!"},           {-5, "服务器ftp服务配置不正确!"},
      {-6, "接收结果文件夹无效!"}};
  const auto& messages = task ? tasks : run;
  if (auto it = messages.find(r); it != messages.end()) {
    r == 0 ? Say(it->second) : Complain(it->second);
  } else if (r == -7) {
    std::string f = folder;
    if (f.empty() || f.back() != '/') f.push_back('/');
    std::cerr << "zelclient: failed Items are listed in " << f << "log.txt\n";
  }
  return r < 0 ? -r : 0;
}

int Connect(const Options& o, const std::string& password) {
  int r = zel_connectserver(o.server.c_str(), o.port, ToGbk(o.user).c_str(),
                            ToGbk(password).c_str());
  static const std::map<int, const char*> messages = {
      {-1, "用户名或口令错!"}, {-2, "连接失败!"},   {-3, "连接失败!"},
      {-4, "非法ip!"},        {-5, "连接数满!"},   {-6, "已经连接服务器!"}};
  if (r == 0) return 0;
  if (auto it = messages.find(r); it != messages.end()) {
    Complain(it->second);
  } else {
    std::cerr << "zelclient: the login failed (" << r << ")\n";
  }
  return kConnectOffset - r;
}

bool Arity(const std::vector<std::string>& a, std::size_t min, std::size_t max) {
  std::size_t n = a.size() - 1;
  if (n >= min && n <= max) return true;
  std::cerr << "zelclient: wrong number of arguments for " << a[0] << " (see --help)\n";
  return false;
}

std::string ResultFilePath(const std::string& given) {
  std::error_code ec;
  if (std::filesystem::exists(given, ec)) return given;
  std::string gbk = ToGbk(given);
  if (std::filesystem::exists(gbk, ec)) return gbk;
  return given;
}

int LocalCommand(const std::vector<std::string>& a) {
  const std::string& cmd = a[0];
  if (cmd == "item") {
    if (!Arity(a, 2, 4)) return kUsageError;
    int row = 1, column = 1;
    if ((a.size() > 3 && !ParseInt(a[3], &row)) || (a.size() > 4 && !ParseInt(a[4], &column))) {
      std::cerr << "zelclient: ROW and COLUMN are numbers\n";
      return kUsageError;
    }
    char* t = zel_getitemtext(ResultFilePath(a[1]).c_str(), ToGbk(a[2]).c_str(), row, column);
    return TakeText(t, [](const std::string& s) { std::cout << ToLocale(s) << "\n"; }) ? 0 : 1;
  }
  // op
  if (!Arity(a, 2, 2)) return kUsageError;
  char* t = zel_getopresult(ResultFilePath(a[1]).c_str(), ToGbk(a[2]).c_str());
  return TakeText(t, [](const std::string& s) { std::cout << ToLocale(s) << "\n"; }) ? 0 : 1;
}

int ServerCommand(const Options& o) {
  const std::vector<std::string>& a = o.args;
  const std::string& cmd = a[0];
  static const std::map<std::string, std::pair<std::size_t, std::size_t>> arity = {
      {"login", {0, 0}},    {"groups", {0, 0}},   {"vars", {1, 1}},    {"run", {3, 4}},
      {"book", {4, 4}},     {"finished", {0, 0}}, {"waiting", {0, 0}}, {"fetch", {2, 3}},
      {"delete", {1, 1}},   {"passwd", {0, 0}}};
  auto it = arity.find(cmd);
  if (it == arity.end()) {
    std::cerr << "zelclient: unknown command " << cmd << " (see --help)\n";
    return kUsageError;
  }
  if (!Arity(a, it->second.first, it->second.second)) return kUsageError;

  int type = 0, number = 0;
  if ((cmd == "run" && a.size() > 4 && !ParseInt(a[4], &type)) ||
      (cmd == "fetch" && a.size() > 3 && !ParseInt(a[3], &type)) ||
      ((cmd == "fetch" || cmd == "delete") && !ParseInt(a[1], &number))) {
    std::cerr << "zelclient: TYPE and NUMBER are numbers\n";
    return kUsageError;
  }
  if (o.user.empty()) {
    std::cerr << "zelclient: no user name (--user or env ZEL_USER)\n";
    return kUsageError;
  }
  // Both secrets are read before the login, so that standard input may hold
  // the login password and then the new one.
  auto password = Secret(o.passwordFile, "ZEL_PASSWORD", "Password: ");
  if (!password) {
    std::cerr << "zelclient: no password\n";
    return kUsageError;
  }
  std::optional<std::string> newPassword;
  if (cmd == "passwd") {
    newPassword = Secret(o.newPasswordFile, "ZEL_NEW_PASSWORD", "New password: ");
    if (!newPassword) {
      std::cerr << "zelclient: no new password\n";
      return kUsageError;
    }
  }

  int rc = Connect(o, *password);
  if (rc != 0) return rc;

  int status = 0;
  if (cmd == "login") {
    Say("连接成功!");
  } else if (cmd == "groups") {
    status = TakeText(zel_getusergroups(), [](const std::string& s) { PrintPieces(s, ','); }) ? 0 : 1;
  } else if (cmd == "vars") {
    status = TakeText(zel_getgroupvars(ToGbk(a[1]).c_str()),
                      [](const std::string& s) { PrintPieces(s, ';'); })
                 ? 0
                 : 1;
  } else if (cmd == "finished" || cmd == "waiting") {
    char* t = cmd == "finished" ? zel_getuserfinishedtasks() : zel_getuserwaittasks();
    status = TakeText(t, [](const std::string& s) { PrintPieces(s, ';'); }) ? 0 : 1;
  } else if (cmd == "run") {
    std::vector<char> groups = Buffer(ToGbk(a[1])), values = Buffer(ToGbk(a[2]));
    status = RunResult(zel_execgroups(groups.data(), values.data(), a[3].c_str(), type), false, a[3]);
  } else if (cmd == "fetch") {
    status = RunResult(zel_gettaskresult(number, a[2].c_str(), type), true, a[2]);
  } else if (cmd == "delete") {
    int r = zel_deleteusertask(number);
    static const std::map<int, const char*> m = {
        {0, "任务删除成功!"}, {-1, "没有连接服务器!"}, {-2, "任务删除失败!"}};
    if (auto f = m.find(r); f != m.end()) r == 0 ? Say(f->second) : Complain(f->second);
    status = r < 0 ? -r : 0;
  } else if (cmd == "book") {
    std::vector<char> groups = Buffer(ToGbk(a[1])), values = Buffer(ToGbk(a[2])),
                      description = Buffer(ToGbk(a[4]));
    int r = zel_bespeaktask(groups.data(), values.data(), ToGbk(a[3]).c_str(), description.data());
    static const std::map<int, const char*> m = {
        {0, "任务预订成功!"},        {-1, "没有连接服务器!"},
        {-2, "当前系统时间大于任务执行的时间点!"}, {-3, "任务预定失败!"},
        {-4, "存在相同的任务!"},      {-5, "任务描述超长!"}};
    if (r > 0) {
      std::cout << r << "\n";
    } else if (auto f = m.find(r); f != m.end()) {
      r == 0 ? Say(f->second) : Complain(f->second);
    }
    status = r < 0 ? -r : 0;
  } else if (cmd == "passwd") {
    int r = zel_changeuserpwd(ToGbk(*password).c_str(), ToGbk(*newPassword).c_str());
    static const std::map<int, const char*> m = {
        {0, "口令修改成功!"}, {-1, "没有连接服务器!"}, {-2, "用户未找到!"},
        {-3, "旧口令验证错!"}, {-4, "新口令超长!"},     {-5, "未知系统错误!"},
        {-6, "口令非法!"}};
    if (auto f = m.find(r); f != m.end()) r == 0 ? Say(f->second) : Complain(f->second);
    status = r < 0 ? -r : 0;
  }
  zel_closeserver();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.server = Env("ZEL_SERVER", o.server);
  o.user = Env("ZEL_USER");
  if (std::string p = Env("ZEL_PORT"); !p.empty() && !ParseInt(p, &o.port)) {
    std::cerr << "zelclient: ZEL_PORT is not a number\n";
    return kUsageError;
  }

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        std::cerr << "zelclient: " << a << " needs a value\n";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      std::cout << kHelp;
      return 0;
    } else if (a == "-s" || a == "--server") {
      if (!value(&o.server)) return kUsageError;
    } else if (a == "-p" || a == "--port") {
      std::string p;
      if (!value(&p) || !ParseInt(p, &o.port)) return kUsageError;
    } else if (a == "-u" || a == "--user") {
      if (!value(&o.user)) return kUsageError;
    } else if (a == "--password-file") {
      if (!value(&o.passwordFile)) return kUsageError;
    } else if (a == "--new-password-file") {
      if (!value(&o.newPasswordFile)) return kUsageError;
    } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
      std::cerr << "zelclient: passwords are not taken on the command line "
                   "(--password-file, env ZEL_PASSWORD or standard input)\n";
      return kUsageError;
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      std::cerr << "zelclient: unknown option " << a << " (see --help)\n";
      return kUsageError;
    } else {
      o.args.push_back(a);
    }
  }
  if (o.args.empty()) {
    std::cerr << kHelp;
    return kUsageError;
  }
  if (o.args[0] == "item" || o.args[0] == "op") return LocalCommand(o.args);
  return ServerCommand(o);
}
