// The headless user and address commands: see admin_commands.h.
#include "zel/net/admin_commands.h"

#include <termios.h>
#include <unistd.h>

#include <string>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/console_port.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/encoding.h"
#include "zel/net/user_admin.h"
#include "zel/net/users.h"
#include "zel/textfile.h"

namespace zel {

// Carries out the "user" and "ip" commands on the files of a Home and gives back an exit code.
// RunUserCommand and RunIpCommand choose by args[0], check the number of words and hand names,
// addresses and Groups as GBK to the Admin functions. Outcome turns their result into the exit
// code, while a wrong command line leaves through Usage before an Admin function is called. A
// password comes through TakePassword from a file or the input stream. Print brings GBK text back
// to the locale.
const char* const kUserCommandUsage =
    "  ZEL user add|passwd NAME [--password-file FILE]\n"
    "  ZEL user rights NAME LETTERS | groups NAME [GROUP...] | delete NAME | list\n"
    "                             manage the users of param/user.pwd (ZEL user --help)\n";

const char* const kIpCommandUsage =
    "  ZEL ip add|delete ADDRESS | list\n"
    "                             manage the client addresses of param/ip.clt\n";

const char* const kUserCommandHelp =
    "Usage:\n"
    "  ZEL [--home DIR] user add NAME [--password-file FILE]\n"
    "      adds a user without rights and groups (at most 10 users).\n"
    "  ZEL [--home DIR] user passwd NAME [--password-file FILE]\n"
    "      sets the password of NAME (root: the passwd setting of zel.ini).\n"
    "  ZEL [--home DIR] user rights NAME LETTERS\n"
    "      sets the rights: letters a to m, \"\" for none.\n"
    "        a groups  b items  c formulas  d templates  e logic link\n"
    "        f variables  g settings  h view rights  i change rights\n"
    "        j formula calculator  k auto-fill  l run items  m client addresses\n"
    "  ZEL [--home DIR] user groups NAME [GROUP...]\n"
    "      sets the Groups NAME may see and run (Groups of the Catalogue);\n"
    "      no GROUP clears the list.\n"
    "  ZEL [--home DIR] user delete NAME\n"
    "  ZEL [--home DIR] user list\n"
    "      one line per user: name, rights, groups (tab-separated).\n"
    "\n"
    "Names and passwords have 1 to 15 characters and none of tab, space,\n"
    "\",\", \";\", \"@\", \"|\", \"#\", \"-\", \":\". The password is the first line of\n"
    "FILE, or else the first line of standard input; it is never taken from\n"
    "the command line.\n"
    "\n"
    "Exit codes: 0 done, 1 refused (the reason is printed), 2 wrong command\n"
    "line, 3 a file could not be written.\n";

const char* const kIpCommandHelp =
    "Usage:\n"
    "  ZEL [--home DIR] ip add ADDRESS\n"
    "      admits clients from ADDRESS (dotted decimal, as 127.0.0.1).\n"
    "  ZEL [--home DIR] ip delete ADDRESS\n"
    "  ZEL [--home DIR] ip list\n"
    "\n"
    "A running server reads param/ip.clt at its next start.\n"
    "\n"
    "Exit codes: 0 done, 1 refused (the reason is printed), 2 wrong command\n"
    "line, 3 a file could not be written.\n";

namespace {

// Writes by length, so a percent sign in a name or message is plain text and not a format.
void Print(std::FILE* f, const std::string& gbk) {
  std::string text = GbkToLocale(gbk);
  std::fwrite(text.data(), 1, text.size(), f);
}

// problem and help go out unconverted, since the words quoted in problem are still in the encoding
// they were typed in. Returning the code lets a caller end with it in one statement.
int Usage(std::FILE* err, const std::string& problem, const char* help) {
  std::fprintf(err, "ZEL: %s\n\n%s", problem.c_str(), help);
  return kAdminUsage;
}

// A result code of -2 means a file could not be written; every other failure counts as refused.
int Outcome(const AdminResult& r, std::FILE* err) {
  if (r.ok()) return kAdminDone;
  Print(err, r.message + "\n");
  return r.code == -2 ? kAdminWriteFailed : kAdminRefused;
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "help"; }

// The first line of text, without its line end.
std::string FirstLine(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  return lines.empty() ? std::string() : lines.front();
}

// One line from in; echo is switched off while a terminal types it.
bool ReadPasswordLine(std::FILE* in, std::FILE* err, std::string& out) {
  int fd = ::fileno(in);
  termios saved{};
  // All three must hold: a pipe or file gets no prompt, and a terminal whose settings cannot be
  // read is left alone, as there would be nothing to restore afterwards.
  bool tty = fd >= 0 && ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
  if (tty) {
    std::fputs("password: ", err);
    // The prompt ends without a newline, so it is flushed before the read blocks.
    std::fflush(err);
    termios quiet = saved;
    // Only ECHO is cleared, the other modes stay as they were; TCSAFLUSH also drops what was typed
    // ahead of the prompt.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  int c;
  // Tells an empty line from the end of input: "\n" alone returns true with an empty out, no byte
  // at all returns false.
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (tty) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    // The Enter key was not echoed either, so the cursor is moved on here.
    std::fputs("\n", err);
  }
  // For input with CR LF line ends: "abc\r\n" gives "abc".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  out = line;
  return any;
}

// The password of add and passwd: --password-file FILE or standard input.
// args holds the words after NAME. Returns 0 or a usage exit code.
int TakePassword(const std::vector<std::string>& args, std::FILE* in, std::FILE* err,
                 std::string& password) {
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // As the last word the option has no FILE and falls through to the unexpected argument below;
    // given twice, the later FILE counts.
    if (args[i] == "--password-file" && i + 1 < args.size()) {
      file = args[++i];
    } else if (args[i].rfind("--password-file=", 0) == 0) {
      // 16 is the length of "--password-file=". Nothing after it leaves file empty, and the
      // password is then read from in.
      file = args[i].substr(16);
    } else if (args[i] == "--password" || args[i].rfind("--password=", 0) == 0) {
      return Usage(err, "a password is never taken on the command line: use --password-file",
                   kUserCommandHelp);
    } else {
      return Usage(err, "unexpected argument " + args[i], kUserCommandHelp);
    }
  }
  std::string plain;
  if (!file.empty()) {
    std::string content;
    if (!ReadWholeFile(file, content)) {
      std::fprintf(err, "ZEL: cannot read the password file %s\n", file.c_str());
      return kAdminUsage;
    }
    plain = FirstLine(content);
  } else if (!ReadPasswordLine(in, err, plain)) {
    std::fputs("ZEL: no password on standard input\n", err);
    return kAdminUsage;
  }
  password = LocaleToGbk(plain);
  return 0;
}

// The Catalogue's Group names, in Catalogue order.
std::vector<std::string> CatalogueGroupNames(const Home& home) {
  // groupcount goes to LoadGroups, so the settings are loaded first. port and log are declared
  // ahead of catalogue and thus outlive it.
  Settings settings;
  LoadSettings(home, settings);
  HeadlessPort port;
  ServerLog log(home);
  Catalogue catalogue(home, port, log);
  catalogue.LoadGroups(settings.groupcount);
  std::vector<std::string> names;
  for (const Group& g : catalogue.groups().all()) names.push_back(g.name);
  return names;
}

}  // namespace

int RunUserCommand(const Home& home, const std::vector<std::string>& args, std::FILE* in,
                   std::FILE* out, std::FILE* err) {
  if (args.empty()) return Usage(err, "user needs a command", kUserCommandHelp);
  const std::string& verb = args[0];
  if (IsHelp(verb)) {
    std::fputs(kUserCommandHelp, out);
    return kAdminDone;
  }
  UserDirectory users(home);
  if (verb == "list") {
    if (args.size() != 1) return Usage(err, "user list takes no arguments", kUserCommandHelp);
    Print(out, FormatUserList(AdminListUsers(users)));
    return kAdminDone;
  }
  if (args.size() < 2) return Usage(err, "user " + verb + " needs a NAME", kUserCommandHelp);
  const std::string name = LocaleToGbk(args[1]);
  // At least two words are certain here, so begin() + 2 is at most end(); "delete NAME" leaves
  // rest empty.
  std::vector<std::string> rest(args.begin() + 2, args.end());

  if (verb == "add" || verb == "passwd") {
    std::string password;
    // An unreadable file or missing input ends here, before either Admin function runs.
    if (int rc = TakePassword(rest, in, err, password); rc != 0) return rc;
    return Outcome(verb == "add" ? AdminAddUser(users, name, password)
                                 : AdminSetPassword(users, name, password),
                   err);
  }
  if (verb == "rights") {
    // An empty LETTERS argument still counts as one word, so "" passes this test while leaving
    // LETTERS out does not.
    if (rest.size() != 1) return Usage(err, "user rights needs NAME and LETTERS", kUserCommandHelp);
    return Outcome(AdminSetRights(users, name, rest[0]), err);
  }
  if (verb == "groups") {
    std::vector<std::string> groups;
    for (const std::string& g : rest) groups.push_back(LocaleToGbk(g));
    // Giving no GROUP is no error: an empty list goes on. The Catalogue is loaded for this verb
    // alone.
    return Outcome(AdminSetGroups(users, name, groups, CatalogueGroupNames(home)), err);
  }
  if (verb == "delete") {
    if (!rest.empty()) return Usage(err, "user delete takes only NAME", kUserCommandHelp);
    return Outcome(AdminDeleteUser(users, name), err);
  }
  return Usage(err, "unknown user command " + verb, kUserCommandHelp);
}

int RunIpCommand(const Home& home, const std::vector<std::string>& args, std::FILE* out,
                 std::FILE* err) {
  if (args.empty()) return Usage(err, "ip needs a command", kIpCommandHelp);
  const std::string& verb = args[0];
  if (IsHelp(verb)) {
    std::fputs(kIpCommandHelp, out);
    return kAdminDone;
  }
  if (verb == "list") {
    if (args.size() != 1) return Usage(err, "ip list takes no arguments", kIpCommandHelp);
    for (const std::string& a : AdminListAddresses(home)) Print(out, a + "\n");
    return kAdminDone;
  }
  if (verb == "add" || verb == "delete") {
    // args includes the verb, so 2 means exactly one ADDRESS.
    if (args.size() != 2) return Usage(err, "ip " + verb + " needs one ADDRESS", kIpCommandHelp);
    const std::string address = LocaleToGbk(args[1]);
    return Outcome(
        verb == "add" ? AdminAddAddress(home, address) : AdminDeleteAddress(home, address), err);
  }
  return Usage(err, "unknown ip command " + verb, kIpCommandHelp);
}

}  // namespace zel
