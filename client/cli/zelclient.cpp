// zelclient: a command-line client over libZelClientdll.so, for scripts and
// for trying a ZEL server by hand. Arguments and output are in the locale's
// encoding and converted to and from the system's GBK texts here; passwords
// never come from the command line.
#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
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

#include "zel/client/result_files.h"
#include "zel/encoding.h"
#include "zel/fs_name.h"
#include "zel/gbk.h"
#include "zel/version.h"
#include "zelclient.h"

namespace {

// Exit codes share one number space: 1 to 7 are negated call results, 8 and 9 the two below, and
// 11 to 17 login results shifted by kConnectOffset. A new code must stay clear of these ranges,
// because scripts tell the failures apart by number alone.
constexpr int kUsageError = 64;
constexpr int kConnectOffset = 10;
constexpr int kNotFound = 8;
constexpr int kTimedOut = 9;

const char kHelp[] = R"(Usage: zelclient [OPTIONS] COMMAND [ARGUMENTS]

A command-line client of a ZEL server over the client library libZelClientdll.so.

Commands that talk to the server log in first and close the connection after:
  login                             log in and out again (checks the credentials)
  groups                            the user's groups, one per line
  vars GROUP                        the Variables that GROUP uses, one per line:
                                    name,type,description (type 0 a string,
                                    any other a number, as the server sends it)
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
  Fetched files carry their names in this system's encoding, as ls shows them.

TYPE (which result files are fetched): 1 Office and web files, 2 "datafmt.txt",
3 "opfmt.txt", 4 none; 0 or anything else all of them (the default). A client
"log.txt" listing the failed Items is always fetched.

Options:
  -s, --server HOST         server host name or dotted IPv4 address (env ZEL_SERVER;
                            127.0.0.1); a name is resolved to its IPv4 address
  -p, --port N              server port, 1 to 65535 (env ZEL_PORT; 7612)
  -u, --user NAME           user name (env ZEL_USER)
  --password-file FILE      the password is the first line of FILE; without it the
                            password is env ZEL_PASSWORD, else a line read from
                            standard input (not echoed on a terminal)
  --new-password-file FILE  passwd: the new password; else env ZEL_NEW_PASSWORD,
                            else the next line of standard input
  --json                    groups, vars, finished, waiting, item, op: the answer as
                            one JSON value (an array of strings for groups, of
                            objects for vars, finished and waiting; an object for
                            item and op) instead of lines
  --timeout SECONDS         give up the whole command after SECONDS (exit 9)
  --version                 the version
  -h, --help                this text

The FTP transfer of result files uses the client library's settings: env
ZEL_FTP_PASSWORD and ZEL_FTP_PORT, or section [ftp] (password=, port=) of the
file named by ZEL_CLIENT_CONFIG (default ~/.config/zel/client.ini).

Messages are the library's texts; where a run or a booking is refused, the
Group or Variable at fault is named after it. Exit status:
  0        success (for run and fetch: every listed result file was asked for)
  1 to 7   the command's call failed with result -1 to -7 (for example 2: no
           usable Group, 3: a Variable's value missing or wrong, 6: the folder
           does not exist; 7 for run and fetch: the results came with a client
           log.txt of failed Items, which is in FOLDER)
  1        a list or text request got no answer (not connected)
  8        not found: vars of a Group the user does not have, an Item value or
           a formula that the file does not hold, a file that cannot be read
  9        the --timeout passed
  11 to 17 the login failed with result -1 to -7 (11: user name or password
           wrong, 12: no connection, 17: the user is logged in elsewhere)
  64       bad usage (a message names the option or argument)
)";

// main fills this from the environment first and then from the command line, so an option
// overrides its variable. Texts are kept as given, in the locale's encoding, and are converted
// where they go to the library. args[0] is the command; main refuses an empty args before any
// command function reads it.
struct Options {
  std::string server = "127.0.0.1";
  int port = 7612;
  bool json = false;
  int timeout = 0;  // seconds; 0: none
  std::string user;
  std::string passwordFile;
  std::string newPasswordFile;
  std::vector<std::string> args;  // the command and its arguments
};

// The default applies to an unset variable; one that is set but empty gives the empty string.
std::string Env(const char* name, const std::string& def = "") {
  const char* v = std::getenv(name);
  return v ? v : def;
}

// ToGbk is for texts going into the library, ToLocale for texts coming out of it. Applying either
// one twice, or to a text already in the target encoding, would garble anything outside ASCII.
std::string ToGbk(const std::string& s) { return zel::LocaleToGbk(s); }
std::string ToLocale(const std::string& s) { return zel::GbkToLocale(s); }

// Both take GBK bytes and convert while printing, so a text from argv must pass through ToGbk
// before it is built into such a message. Results go to standard output and failures to standard
// error, which keeps piped output free of error texts.
void Say(const char* gbkMessage) { std::cout << ToLocale(gbkMessage) << "\n"; }
void Complain(const char* gbkMessage) { std::cerr << ToLocale(gbkMessage) << "\n"; }

// Accepts a decimal number that fills the whole string and fits 32 bits; out is left untouched on
// failure. Leading blanks and a sign pass, as strtol takes them.
bool ParseInt(const std::string& s, int* out) {
  // strtol would read an empty string as 0 with end on the terminator, which the test below could
  // not tell from a real 0.
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // "12x" fails because end stops at the x, and 99999999999 fails on the range. The lower bound is
  // written as a subtraction because 2147483648 does not fit a 32-bit long as a literal.
  if (*end != '\0' || v < -2147483647L - 1 || v > 2147483647L) return false;
  *out = static_cast<int>(v);
  return true;
}

// One line of standard input without its line end; echo is off on a terminal.
std::optional<std::string> ReadStdinLine(const char* prompt) {
  // With a pipe or file as standard input there is no prompt and no terminal change, so scripts
  // see neither.
  bool tty = ::isatty(STDIN_FILENO);
  termios old{};
  if (tty) {
    std::cerr << prompt << std::flush;
    ::tcgetattr(STDIN_FILENO, &old);
    // A copy is changed so that old can be put back as it was. Only ECHO is cleared, so line
    // editing and Ctrl-C keep working during the input.
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  // Reading through std::cin matters for passwd: bytes it has buffered past the first line stay
  // there for the second call. A last line without a line end still counts; getline fails when
  // there is nothing left to read.
  bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The user's Enter was not echoed, so the cursor is still on the prompt's line.
    std::cerr << "\n";
  }
  // End of input gives nullopt, while an empty line gives an empty string; Secret passes that
  // difference on to its caller.
  if (!ok) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Nullopt means the file could not be opened. An empty file gives an empty string, and a carriage
// return left by a CRLF line end is dropped so that it does not become part of the password.
std::optional<std::string> FirstLineOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The first source that applies decides: the file, then the variable, then standard input. A named
// file that cannot be read ends the search, so a mistyped path does not silently use another
// password. A variable set to nothing counts as an empty password and suppresses the prompt.
std::optional<std::string> Secret(const std::string& file, const char* env, const char* prompt) {
  if (!file.empty()) {
    auto s = FirstLineOf(file);
    if (!s) std::cerr << "zelclient: cannot read " << file << "\n";
    return s;
  }
  if (const char* e = std::getenv(env)) return std::string(e);
  return ReadStdinLine(prompt);
}

// JSON output: texts in the locale's encoding as JSON strings.
std::string JsonString(const std::string& gbk) {
  std::string out = "\"";
  // Conversion comes before escaping: the second byte of a GBK character can be 0x5c, the
  // backslash, whereas in a UTF-8 locale no byte of a multibyte character is in the ASCII range.
  // The loop variable is unsigned so that bytes from 0x80 up do not turn negative and pass the c <
  // 0x20 test.
  for (unsigned char c : ToLocale(gbk)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// {"key": value, ...} from pairs whose values are already JSON.
std::string JsonObject(const std::vector<std::pair<const char*, std::string>>& fields) {
  std::string out = "{";
  for (std::size_t i = 0; i < fields.size(); ++i)
    out += (i ? ", \"" : "\"") + std::string(fields[i].first) + "\": " + fields[i].second;
  return out + "}";
}

// The elements must be JSON already; an empty list gives [].
std::string JsonArray(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
  return out + "]";
}

// The library's text result, freed; nullopt (with the message) for a null one.
std::optional<std::string> Take(char* text) {
  if (!text) {
    Complain("没有连接服务器!");
    return std::nullopt;
  }
  // The copy has to be made before zel_freestring releases the bytes.
  std::string s(text);
  zel_freestring(text);
  return s;
}

std::vector<std::string> Pieces(const std::string& gbk, char separator) {
  return zel::GbkSplit(gbk, separator, /*keepTail=*/true);
}

void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::cout << ToLocale(line) << "\n";
}

// A writable copy of a text with room for the ";" the library may append.
std::vector<char> Buffer(const std::string& text) {
  std::vector<char> b(text.begin(), text.end());
  // The two extra bytes are one for a ";" and one for the terminating zero: "a" gives 3 bytes, and
  // "a;" still ends in a zero.
  b.resize(text.size() + 2, '\0');
  return b;
}

// The texts stay in GBK, so they can be compared with other library texts and are converted when
// printed. An entry without a type field keeps '0' and is treated as a string.
struct GroupVariable {
  std::string name;
  char type = '0';  // '0' a string, anything else a number
  std::string description;
};

// The entries "name,type,description" of a zel_getgroupvars text.
std::vector<GroupVariable> ParseVariables(const std::string& gbk) {
  std::vector<GroupVariable> out;
  for (const std::string& entry : zel::GbkSplit(gbk, ';')) {
    // This split serves the name and the type, of which the first character counts. The
    // description is cut from the entry itself instead: in "x,1,a,b" the second comma is at index
    // 3, so the description is "a,b" and not just the third piece.
    std::vector<std::string> f = zel::GbkSplit(entry, ',', true);
    GroupVariable v;
    v.name = f.empty() ? "" : f[0];
    if (f.size() > 1 && !f[1].empty()) v.type = f[1][0];
    // A description may hold commas of its own.
    std::size_t second = zel::GbkFind(entry, ',', zel::GbkFind(entry, ',') + 1);
    if (f.size() > 2 && second != zel::npos) v.description = entry.substr(second + 1);
    // Entries without a name are dropped, so callers can rely on a non-empty name.
    if (!v.name.empty()) out.push_back(v);
  }
  return out;
}

// Needs an open connection. A request without an answer gives an empty list, after Take has
// printed its message, so callers see it as a user without Groups.
std::vector<std::string> UserGroups() {
  std::optional<std::string> t = Take(zel_getusergroups());
  return t ? Pieces(*t, ',') : std::vector<std::string>{};
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  for (const std::string& e : list)
    if (e == s) return true;
  return false;
}

// The value of the first entry "name'value" of a VariableValues text.
std::optional<std::string> ValueOf(const std::string& values, const std::string& name) {
  for (const std::string& entry : zel::GbkSplit(values, ';')) {
    std::size_t quote = zel::GbkFind(entry, '\'');
    if (quote != zel::npos && entry.compare(0, quote, name) == 0 && quote == name.size())
      return entry.substr(quote + 1);
  }
  return std::nullopt;
}

// Digits with at most one dot. "1.5" passes, "1.2.3" and "-5" fail, and an empty string passes
// because no character fails the test.
bool IsNumber(const std::string& v) {
  int dots = 0;
  for (char c : v) {
    if (c == '.' ? ++dots > 1 : (c < '0' || c > '9')) return false;
  }
  return true;
}

// After the server refused groups (-2) or values (-3): names the Group or the
// Variable at fault, as far as the user's groups and their Variables tell.
void NameWhatIsAtFault(const std::string& groups, const std::string& values) {
  const std::vector<std::string> granted = UserGroups();
  std::vector<std::string> usable;
  for (const std::string& g : zel::GbkSplit(groups, ';')) {
    if (g.empty()) continue;
    if (!Contains(granted, g)) {
      Complain(("组[" + g + "]不存在!").c_str());
    } else {
      usable.push_back(g);
    }
  }
  // The length is counted in GBK bytes, as sent to the library, not in characters. When it is
  // exceeded the Variables are not looked at one by one.
  if (values.size() > 399) {
    std::cerr << "zelclient: VALUES is longer than 399 bytes\n";
    return;
  }
  // A Variable used by several of the Groups is reported once.
  std::vector<std::string> seen;
  for (const std::string& g : usable) {
    std::optional<std::string> text = Take(zel_getgroupvars(g.c_str()));
    if (!text) return;
    for (const GroupVariable& v : ParseVariables(*text)) {
      if (Contains(seen, v.name)) continue;
      seen.push_back(v.name);
      std::optional<std::string> value = ValueOf(values, v.name);
      if (!value) {
        Complain(("变量[" + v.name + "]的值没有录入!").c_str());
      } else if (v.type != '0' && !IsNumber(*value)) {
        // The search goes through GbkContains because a plain byte search for the backslash could
        // hit the second byte of a Chinese character.
        Complain(("变量[" + v.name + "]: 非法数字!").c_str());
      } else if (v.type == '0' &&
                 (zel::GbkContains(*value, '\'') || zel::GbkContains(*value, '\\'))) {
        Complain(("变量[" + v.name + "]: 含非法字符!").c_str());
      }
    }
  }
}

// Messages of the run and task result calls.
int RunResult(int r, bool task, const std::string& folder) {
  static const std::map<int, const char*> run = {
      {0, "函数调用成功!"},       {-1, "没有连接服务器!"},       {-2, "非法组或没有需要执行的组!"},
      {-3, "非法变量或变量值!"},  {-4, "服务器忙或没有准备好!"}, {-5, "服务器ftp服务配置不正确!"},
      {-6, "接收结果文件夹无效!"}};
  static const std::map<int, const char*> tasks = {
      {0, "函数调用成功!"},       {-1, "没有连接服务器!"}, {-2, "系统错误!"},
      {-3, "没有所需的任务!"},    {-4, "任务还未完成!"},   {-5, "服务器ftp服务配置不正确!"},
      {-6, "接收结果文件夹无效!"}};
  const auto& messages = task ? tasks : run;
  if (auto it = messages.find(r); it != messages.end()) {
    r == 0 ? Say(it->second) : Complain(it->second);
  } else if (r == -7) {
    std::string f = folder;
    // The empty test comes first because back() on an empty string is undefined. Both "out" and
    // "out/" lead to "out/log.txt".
    if (f.empty() || f.back() != '/') f.push_back('/');
    std::cerr << "zelclient: failed Items are listed in " << f << "log.txt\n";
  }
  return r < 0 ? -r : 0;
}

// The dotted IPv4 address the library needs, for a host name or an address.
std::optional<std::string> Resolve(const std::string& host) {
  in_addr a{};
  // A dotted address is returned unchanged and needs no name lookup.
  if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return host;
  addrinfo hints{};
  // Restricting the family to IPv4 is what makes the cast to sockaddr_in below valid; naming one
  // socket type avoids getting each address once per type. The first address found is the one
  // used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  // sin points into the list, so the address must be turned into text before freeaddrinfo.
  const auto* sin = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  ::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
  ::freeaddrinfo(found);
  return std::string(text);
}

// Returns 0 when logged in, else the exit status for main.
int Connect(const Options& o, const std::string& password) {
  std::optional<std::string> address = Resolve(o.server);
  if (!address) {
    std::cerr << "zelclient: the server host " << o.server << " has no IPv4 address\n";
    // A host that cannot be resolved exits with 12, the same status as login result -2, no
    // connection.
    return kConnectOffset + 2;
  }
  int r =
      zel_connectserver(address->c_str(), o.port, ToGbk(o.user).c_str(), ToGbk(password).c_str());
  static const std::map<int, const char*> messages = {
      {-1, "用户名或口令错!"}, {-2, "连接失败!"},       {-3, "连接失败!"},          {-4, "非法ip!"},
      {-5, "连接数满!"},       {-6, "已经连接服务器!"}, {-7, "该用户已在别处登录!"}};
  if (r == 0) return 0;
  if (auto it = messages.find(r); it != messages.end()) {
    Complain(it->second);
  } else {
    std::cerr << "zelclient: the login failed (" << r << ")\n";
  }
  // r is negative here, so -1 gives 11 and -7 gives 17.
  return kConnectOffset - r;
}

// The command itself is in a[0] and is not counted, so a must not be empty. "item FILE ITEM 2" has
// four elements and counts as three arguments, within the 2 to 4 that item allows.
bool Arity(const std::vector<std::string>& a, std::size_t min, std::size_t max) {
  std::size_t n = a.size() - 1;
  if (n >= min && n <= max) return true;
  std::cerr << "zelclient: wrong number of arguments for " << a[0] << " (see --help)\n";
  return false;
}

// A file or folder named on the command line, as the library takes it: GBK
// text, which the library turns back into the name on disk.
std::string LibraryPath(const std::string& given) {
  // When there is no GBK name for the path, the bytes as typed are passed on.
  return zel::GbkName(std::filesystem::path(given)).value_or(given);
}

bool NumberArgument(const std::string& text, const char* what, int* out) {
  if (ParseInt(text, out)) return true;
  std::cerr << "zelclient: " << what << " must be a whole number, not \"" << text << "\"\n";
  return false;
}

// item and op: the library reads the value; an empty answer is looked up
// again to tell an empty value from one that is not there.
int LocalCommand(const Options& o) {
  const std::vector<std::string>& a = o.args;
  const bool item = a[0] == "item";
  if (!Arity(a, 2, item ? 4 : 2)) return kUsageError;
  int row = 1, column = 1;
  if ((a.size() > 3 && !NumberArgument(a[3], "ROW", &row)) ||
      (a.size() > 4 && !NumberArgument(a[4], "COLUMN", &column)))
    return kUsageError;
  // The two forms are not interchangeable: file is opened directly by this program, while path
  // goes to the library's exported functions.
  const std::filesystem::path file = a[1];  // on disk
  const std::string path = LibraryPath(a[1]);
  const std::string name = ToGbk(a[2]);
  std::optional<std::string> value =
      Take(item ? zel_getitemtext(path.c_str(), name.c_str(), row, column)
                : zel_getopresult(path.c_str(), name.c_str()));
  if (!value) return 1;
  if (value->empty()) {
    // Whether the file can be opened is tested first, so that an unreadable file and a missing
    // value get different messages although both exit with kNotFound.
    std::ifstream probe(file, std::ios::binary);
    if (!probe) {
      std::cerr << "zelclient: cannot read " << a[1] << "\n";
      return kNotFound;
    }
    value = item ? zel::client::FindItemText(file, name, row, column)
                 : zel::client::FindOpResult(file, name);
    if (!value) {
      if (item)
        std::cerr << "zelclient: no value of Item " << a[2] << " at row " << row << ", column "
                  << column << " in " << a[1] << "\n";
      else
        std::cerr << "zelclient: no formula " << a[2] << " in " << a[1] << "\n";
      return kNotFound;
    }
  }
  if (!o.json) {
    std::cout << ToLocale(*value) << "\n";
  } else if (item) {
    std::cout << JsonObject({{"item", JsonString(name)},
                             {"row", std::to_string(row)},
                             {"column", std::to_string(column)},
                             {"value", JsonString(*value)}})
              << "\n";
  } else {
    std::cout << JsonObject({{"name", JsonString(name)}, {"value", JsonString(*value)}}) << "\n";
  }
  return 0;
}

// groups, vars, finished, waiting: lines, or JSON with --json.
int ListCommand(const Options& o) {
  const std::string& cmd = o.args[0];
  if (cmd == "groups") {
    std::optional<std::string> t = Take(zel_getusergroups());
    if (!t) return 1;
    std::vector<std::string> names = Pieces(*t, ',');
    if (!o.json) {
      PrintLines(names);
    } else {
      for (std::string& n : names) n = JsonString(n);
      std::cout << JsonArray(names) << "\n";
    }
    return 0;
  }
  if (cmd == "vars") {
    const std::string group = ToGbk(o.args[1]);
    std::optional<std::string> t = Take(zel_getgroupvars(group.c_str()));
    if (!t) return 1;
    // An empty list is also what a Group the user does not have gives.
    if (t->empty() && !Contains(UserGroups(), group)) {
      // The second request is made just for an empty list. A Group the user does have, but which
      // uses no Variables, passes the test and gives no lines, or [] with --json, with status 0.
      Complain(("组[" + group + "]不存在!").c_str());
      return kNotFound;
    }
    if (!o.json) {
      PrintLines(Pieces(*t, ';'));
      return 0;
    }
    std::vector<std::string> out;
    for (const GroupVariable& v : ParseVariables(*t))
      out.push_back(JsonObject({{"name", JsonString(v.name)},
                                {"type", JsonString(std::string(1, v.type))},
                                {"description", JsonString(v.description)}}));
    std::cout << JsonArray(out) << "\n";
    return 0;
  }
  // finished, waiting
  std::optional<std::string> t =
      Take(cmd == "finished" ? zel_getuserfinishedtasks() : zel_getuserwaittasks());
  if (!t) return 1;
  if (!o.json) {
    PrintLines(Pieces(*t, ';'));
    return 0;
  }
  std::vector<std::string> out;
  for (const std::string& entry : zel::GbkSplit(*t, ';')) {
    std::vector<std::string> f = zel::GbkSplit(entry, '\'', true);
    // Guarantees that f[0] to f[3] exist: "12'x" gets two empty fields, and pieces beyond the
    // fourth are dropped.
    f.resize(4);
    // Receives the parsed value but is not printed; the parse decides whether the number stands
    // bare in the JSON or as a quoted string.
    int number = 0;
    out.push_back(JsonObject({{"number", ParseInt(f[0], &number) ? f[0] : JsonString(f[0])},
                              {"booked", JsonString(f[1])},
                              {"executes", JsonString(f[2])},
                              {"description", JsonString(f[3])}}));
  }
  std::cout << JsonArray(out) << "\n";
  return 0;
}

// Arguments, user name and secrets are all checked before Connect, so a usage error never opens a
// connection. After a successful login every branch sets status and runs on to zel_closeserver; a
// new branch must do the same and not return early.
int ServerCommand(const Options& o) {
  const std::vector<std::string>& a = o.args;
  const std::string& cmd = a[0];
  // Smallest and largest argument count for each command. This table also decides which commands
  // exist, so a new one needs an entry here as well as a branch below.
  static const std::map<std::string, std::pair<std::size_t, std::size_t>> arity = {
      {"login", {0, 0}},  {"groups", {0, 0}},   {"vars", {1, 1}},    {"run", {3, 4}},
      {"book", {4, 4}},   {"finished", {0, 0}}, {"waiting", {0, 0}}, {"fetch", {2, 3}},
      {"delete", {1, 1}}, {"passwd", {0, 0}}};
  auto it = arity.find(cmd);
  if (it == arity.end()) {
    std::cerr << "zelclient: unknown command " << cmd << " (see --help)\n";
    return kUsageError;
  }
  if (!Arity(a, it->second.first, it->second.second)) return kUsageError;

  // Type 0 fetches all result files and stays in force when TYPE is left out. For run, TYPE is
  // a[4], present when args has five elements including the command.
  int type = 0, number = 0;
  if ((cmd == "run" && a.size() > 4 && !NumberArgument(a[4], "TYPE", &type)) ||
      (cmd == "fetch" && a.size() > 3 && !NumberArgument(a[3], "TYPE", &type)) ||
      ((cmd == "fetch" || cmd == "delete") && !NumberArgument(a[1], "NUMBER", &number)))
    return kUsageError;
  // IsNumber lets one dot through, so "1234567.890123" would pass the first two tests and needs
  // the third. The digits are not checked as a calendar date here.
  if (cmd == "book" &&
      (a[3].size() != 14 || !IsNumber(a[3]) || a[3].find('.') != std::string::npos)) {
    std::cerr << "zelclient: TIME must be 14 digits YYYYMMDDhhmmss, not \"" << a[3] << "\"\n";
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
  // Set for passwd alone; the passwd branch below may dereference it because a missing one has
  // already ended the command.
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
    // Connect has already checked the credentials, so nothing is left to do but report it.
    Say("连接成功!");
  } else if (cmd == "groups" || cmd == "vars" || cmd == "finished" || cmd == "waiting") {
    status = ListCommand(o);
  } else if (cmd == "run") {
    const std::string g = ToGbk(a[1]), v = ToGbk(a[2]);
    // The library gets writable copies and may alter them, while g and v stay as typed for
    // NameWhatIsAtFault.
    std::vector<char> groups = Buffer(g), values = Buffer(v);
    int r = zel_execgroups(groups.data(), values.data(), LibraryPath(a[3]).c_str(), type);
    status = RunResult(r, false, a[3]);
    if (r == -2 || r == -3) NameWhatIsAtFault(g, v);
  } else if (cmd == "fetch") {
    int r = zel_gettaskresult(number, LibraryPath(a[2]).c_str(), type);
    status = RunResult(r, true, a[2]);
    // "Not finished" is also what a Task that did not run gets: it is
    // waiting no more.
    if (r == -4) {
      // Result -4 alone cannot tell a task still to come from one that was passed over, so the
      // waiting list decides. Entries are compared with the quote included, so task 1 does not
      // match "12'...". If the list cannot be had, nothing is said about the task.
      std::optional<std::string> waiting = Take(zel_getuserwaittasks());
      bool stillWaiting = false;
      for (const std::string& entry : zel::GbkSplit(waiting.value_or(""), ';'))
        stillWaiting = stillWaiting || entry.rfind(a[1] + "'", 0) == 0;
      if (waiting && !stillWaiting)
        std::cerr << "zelclient: task " << number
                  << " is not waiting either: it did not run (its log text is in the server's "
                     "task list, ZEL task list)\n";
    }
  } else if (cmd == "delete") {
    int r = zel_deleteusertask(number);
    static const std::map<int, const char*> m = {
        {0, "任务删除成功!"}, {-1, "没有连接服务器!"}, {-2, "任务删除失败!"}};
    if (auto f = m.find(r); f != m.end()) r == 0 ? Say(f->second) : Complain(f->second);
    status = r < 0 ? -r : 0;
  } else if (cmd == "book") {
    const std::string g = ToGbk(a[1]), v = ToGbk(a[2]);
    std::vector<char> groups = Buffer(g), values = Buffer(v), description = Buffer(ToGbk(a[4]));
    int r = zel_bespeaktask(groups.data(), values.data(), a[3].c_str(), description.data());
    static const std::map<int, const char*> m = {
        {0, "任务预订成功!"},  {-1, "没有连接服务器!"}, {-2, "当前系统时间大于任务执行的时间点!"},
        {-3, "任务预定失败!"}, {-4, "存在相同的任务!"}, {-5, "任务描述超长!"}};
    // A positive result is the new task's number; it is printed alone so that a script can read
    // it, and the status is 0. A result of 0 is a success without a number and prints the message
    // instead.
    if (r > 0) {
      std::cout << r << "\n";
    } else if (auto f = m.find(r); f != m.end()) {
      r == 0 ? Say(f->second) : Complain(f->second);
    }
    if (r == -3) NameWhatIsAtFault(g, v);
    status = r < 0 ? -r : 0;
  } else if (cmd == "passwd") {
    // The login password doubles as the old password, so the user is not asked for it twice.
    int r = zel_changeuserpwd(ToGbk(*password).c_str(), ToGbk(*newPassword).c_str());
    static const std::map<int, const char*> m = {
        {0, "口令修改成功!"}, {-1, "没有连接服务器!"}, {-2, "用户未找到!"}, {-3, "旧口令验证错!"},
        {-4, "新口令超长!"},  {-5, "未知系统错误!"},   {-6, "口令非法!"}};
    if (auto f = m.find(r); f != m.end()) r == 0 ? Say(f->second) : Complain(f->second);
    status = r < 0 ? -r : 0;
  }
  // Comes after the branches because several of them send follow-up requests once their main call
  // has failed.
  zel_closeserver();
  return status;
}

// The --timeout: the whole command ends with exit 9 when the alarm rings.
char timeoutMessage[96];
// A signal handler may call just async-signal-safe functions, which rules out streams and
// snprintf. Hence the text is prepared by StartTimeout, and the process leaves through _exit,
// without destructors or a logout.
void OnTimeout(int) {
  ssize_t ignored = ::write(STDERR_FILENO, timeoutMessage, std::strlen(timeoutMessage));
  (void)ignored;
  ::_exit(kTimedOut);
}

void StartTimeout(int seconds) {
  // The text must be complete before the alarm is set, as the handler can run at any moment after
  // that. With the largest int it takes 59 characters, well within the buffer. seconds must be at
  // least 1, because alarm(0) sets no alarm.
  std::snprintf(timeoutMessage, sizeof timeoutMessage,
                "zelclient: no answer within %d seconds (--timeout)\n", seconds);
  struct sigaction sa {};
  sa.sa_handler = OnTimeout;
  ::sigaction(SIGALRM, &sa, nullptr);
  ::alarm(static_cast<unsigned>(seconds));
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.server = Env("ZEL_SERVER", o.server);
  o.user = Env("ZEL_USER");
  // Shared by ZEL_PORT and --port so that both follow the same range and message.
  auto validPort = [](const std::string& p, int* port) {
    if (ParseInt(p, port) && *port >= 1 && *port <= 65535) return true;
    std::cerr << "zelclient: the port must be a number from 1 to 65535, not \"" << p << "\"\n";
    return false;
  };
  // An empty ZEL_PORT counts as unset. A bad one ends the program even when --port follows, since
  // the options have not been read yet.
  if (std::string p = Env("ZEL_PORT"); !p.empty() && !validPort(p, &o.port)) return kUsageError;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i past the value, so the loop does not read it again as an option. The next argument
    // is taken whatever it looks like: "-u --json" sets the user name to "--json".
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        std::cerr << "zelclient: " << a << " needs a value\n";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    // Answers at once, without looking at the arguments that follow; --help does the same.
    if (a == "--version") {
      std::cout << "zelclient " << ZEL_VERSION << "\n";
      return 0;
    }
    if (a == "-h" || a == "--help") {
      std::cout << kHelp;
      return 0;
    } else if (a == "-s" || a == "--server") {
      if (!value(&o.server)) return kUsageError;
    } else if (a == "-p" || a == "--port") {
      std::string p;
      if (!value(&p) || !validPort(p, &o.port)) return kUsageError;
    } else if (a == "-u" || a == "--user") {
      if (!value(&o.user)) return kUsageError;
    } else if (a == "--password-file") {
      if (!value(&o.passwordFile)) return kUsageError;
    } else if (a == "--new-password-file") {
      if (!value(&o.newPasswordFile)) return kUsageError;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--timeout") {
      std::string t;
      if (!value(&t)) return kUsageError;
      if (!ParseInt(t, &o.timeout) || o.timeout < 1) {
        std::cerr << "zelclient: --timeout needs a whole number of seconds above 0, not \"" << t
                  << "\"\n";
        return kUsageError;
      }
    } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
      // Both "--password X" and "--password=X" end here, ahead of the general unknown option, so
      // that the message can name the accepted ways.
      std::cerr << "zelclient: passwords are not taken on the command line "
                   "(--password-file, env ZEL_PASSWORD or standard input)\n";
      return kUsageError;
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      std::cerr << "zelclient: unknown option " << a << " (see --help)\n";
      return kUsageError;
    } else {
      // Whatever is not a known option or a longer "--" word lands here, including a negative
      // number such as "-1" and a lone "--". Options may therefore stand before, between or after
      // the command's arguments.
      o.args.push_back(a);
    }
  }
  if (o.args.empty()) {
    // Without a command the help goes to standard error with a usage status, whereas --help prints
    // it to standard output and succeeds.
    std::cerr << kHelp;
    return kUsageError;
  }
  // Started before the command is dispatched, so the time also covers a password prompt and the
  // name lookup.
  if (o.timeout > 0) StartTimeout(o.timeout);
  if (o.args[0] == "item" || o.args[0] == "op") return LocalCommand(o);
  return ServerCommand(o);
}
