// "ZEL init": see init_command.h.
#include "zel/server/init_command.h"

#include <sys/stat.h>

#include <fstream>
#include <system_error>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/console_port.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/encoding.h"
#include "zel/engine/odbc.h"
#include "zel/engine/odbc_installer.h"
#include "zel/net/users.h"
#include "zel/profile.h"
#include "zel/tasks/task_data_source.h"

namespace fs = std::filesystem;

namespace zel {

// Builds a new home directory, either with an empty Catalogue or as a copy of an installed sample
// with its demo database. RunInitCommand settles the options, the sample's place and root's
// password before it writes anything. After that come the folders, the Catalogue or demo database,
// the task database, the user files and root's password. These later steps hand on one problem
// text: empty means go on, anything else skips the remaining steps and becomes the error message.
const char* const kInitCommandUsage =
    "  ZEL init --home DIR [--sample] [--password-file FILE]\n"
    "                             a new home: an empty Catalogue, or the sample;\n"
    "                             root's password from FILE or standard input\n";

namespace {

// Hands code back so that a caller can report and return in one statement: 1 for a failed step, 2
// for a wrong command line.
int Fail(std::FILE* err, const std::string& text, int code = 1) {
  std::fprintf(err, "ZEL init: %s\n", text.c_str());
  return code;
}

// An empty line still counts as read, so the caller has to test for an empty result itself.
bool FirstLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// A file that cannot be opened gives false through the failed getline. From in, at most 1023 bytes
// of the line are taken.
bool ReadPassword(const std::string& file, std::FILE* in, std::string& password) {
  if (!file.empty()) {
    std::ifstream f(file);
    return FirstLine(f, password);
  }
  char buf[1024];
  if (!std::fgets(buf, sizeof buf, in)) return false;
  password = buf;
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
    password.pop_back();
  return true;
}

// The sample's demo database (data/demo.db from data/demo.sql) and the user
// data source zel_demo its Items name.
std::string MakeDemoDatabase(const Home& home) {
  const fs::path sql = home.dir() / "data" / "demo.sql";
  const fs::path db = home.dir() / "data" / "demo.db";
  std::ifstream in(sql, std::ios::binary);
  if (!in) return "cannot read " + sql.string();
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    TaskDataSourceOptions options;
    options.database = db;
    // c lives inside the try block, so it is destroyed before the handler runs and the half-built
    // file is removed only after that.
    Connection c(TaskConnectText(options));
    for (const std::string& statement : SplitSqlScript(script)) c.Execute(statement);
  } catch (const DatabaseError& e) {
    std::error_code ec;
    // The result in ec is not looked at: the database error is the reason worth reporting.
    fs::remove(db, ec);
    return "cannot build " + db.string() + ": " + e.what();
  }
  std::string why;
  if (!AddUserDataSource("zel_demo", kDefaultTaskDriver,
                         {{"Description", "ZEL demo database (regional sales)"},
                          {"Database", db.string()},
                          {"Timeout", "5000"},
                          {"StepAPI", "1"}},
                         &why))
    return "cannot register the data source zel_demo: " + why;
  return {};
}

// Returns the problem text, empty on success. The param folder must exist by now, as the settings
// file is written here.
std::string MakeEmptyCatalogue(const Home& home) {
  Settings settings;
  LoadSettings(home, settings);  // no file yet: the defaults
  if (SaveSettings(home, settings) != 0) return "cannot write " + home.SettingsFile().string();
  HeadlessPort port;
  ServerLog log(home);
  Catalogue catalogue(home, port, log);
  // Nothing has been edited in this new Catalogue, so it is marked as changed by hand before it is
  // saved.
  catalogue.SetChanged(true);
  if (catalogue.SaveCatalogue() != 0) return "cannot write " + home.SettingsFile().string();
  // Spells out the network values that LoadSettings left in settings as entries of section net.
  WriteProfileString(home.SettingsFile(), "net", "startnet", std::to_string(settings.startnet));
  WriteProfileString(home.SettingsFile(), "net", "port", std::to_string(settings.port));
  WriteProfileString(home.SettingsFile(), "net", "maxcon", std::to_string(settings.maxcon));
  return {};
}

}  // namespace

int RunInitCommand(const Home& home, const std::vector<std::string>& args,
                   const std::vector<fs::path>& samples, std::FILE* in, std::FILE* err) {
  bool sample = false;
  std::string passwordFile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--sample") {
      sample = true;
    } else if (args[i] == "--password-file" && i + 1 < args.size()) {
      // As the last argument, --password-file has no value to take and falls through to the error
      // below, hence "incomplete" in its text.
      passwordFile = args[++i];
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kInitCommandUsage, stdout);
      return 0;
    } else {
      return Fail(
          err, "unknown or incomplete option " + args[i] + "\n\nUsage:\n" + kInitCommandUsage, 2);
    }
  }
  std::error_code ec;
  // param/ is what marks a home, so a directory that exists without it is accepted.
  if (fs::exists(home.dir() / "param", ec))
    return Fail(err, home.dir().string() + " is a home already (it has param/); nothing changed");
  fs::path from;
  if (sample) {
    // The first candidate that holds param/zel.ini wins, so the order of samples matters.
    for (const fs::path& p : samples)
      if (fs::is_regular_file(p / "param" / "zel.ini", ec)) {
        from = p;
        break;
      }
    if (from.empty()) return Fail(err, "the sample home is not installed");
  }
  std::string password;
  if (!ReadPassword(passwordFile, in, password) || password.empty())
    return Fail(
        err,
        "root's password is needed: its first line from --password-file FILE or standard input");
  const std::string gbkPassword = LocaleToGbk(password);
  password.assign(password.size(), '\0');

  // A directory that is already there is no error here.
  fs::create_directories(home.dir(), ec);
  if (ec) return Fail(err, "cannot create " + home.dir().string() + ": " + ec.message());
  // The home holds root's password hash and the users' file: not for others.
  ::chmod(home.dir().c_str(), 0750);
  if (sample) {
    // skip_existing keeps files that were in the directory beforehand; the sample only fills in
    // what is absent.
    fs::copy(from, home.dir(), fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
    if (ec) return Fail(err, "cannot copy the sample: " + ec.message());
    // What only makes the sample in the source tree.
    for (const char* extra : {"make-sample.py", ".gitattributes", "template/make-templates.py"})
      fs::remove(home.dir() / extra, ec);
  }
  // Supplies whichever folders the sample did not bring, and all of them for an empty Catalogue.
  // It has to come before the steps below, which write into param and data.
  for (const char* dir : {"param", "group", "work", "logs", "data", "template/excel",
                          "template/word", "template/powerpoint", "template/web"})
    fs::create_directories(home.dir() / dir, ec);
  std::string problem = sample ? MakeDemoDatabase(home) : MakeEmptyCatalogue(home);
  // The empty options stand for the home's own task database. The second test of problem runs
  // after the call and supplies a text only when the failure gave none.
  if (problem.empty() && SetupTaskDataSource(home, {}, &problem) != 0 && problem.empty())
    problem = "cannot make the task database";
  if (problem.empty()) {
    // Append mode creates a missing file and leaves the content of one copied from the sample
    // alone.
    std::ofstream touch(home.Param("user.pwd"), std::ios::app);
    std::ofstream touchIp(home.Param("ip.clt"), std::ios::app);
  }
  // Comes after the Catalogue step because the password goes into the settings file, which that
  // step or the sample's copy has put in place.
  if (problem.empty() && UserDirectory(home).StoreRootPassword(gbkPassword) != 0)
    problem = "cannot store root's password in " + home.SettingsFile().string();
  if (!problem.empty()) return Fail(err, problem);
  std::fprintf(err, "ZEL init: home %s made%s\n", home.dir().c_str(),
               sample ? " from the sample" : "");
  return 0;
}

}  // namespace zel
