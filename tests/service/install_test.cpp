// The installed tree: cmake --install into a DESTDIR, ZEL init and the
// service unit's own command line serving the sample to the installed
// zelclient; the systemd units through systemd-analyze verify; the Debian
// packages' layout and dependencies as dpkg-deb shows them.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "program_run.h"
#include "child_process.h"
#include "test_support.h"
#include "zel/profile.h"

namespace fs = std::filesystem;
using zeltest::ChildProcess;

namespace {

// Runs programs from a staged install and from built packages, and checks what they print, how
// they exit and what they contain. The suite's fixture installs once into a sandbox that its tests
// share, and path helpers find the programs, the library and the unit files below it. One test
// starts the server with the arguments read from its unit file and queries it with the client. The
// others verify edited copies of the units and inspect packages made from the build directory.
// Scratch data goes into a separate sandbox in each test, so the shared tree stays unchanged.
zeltest::ProgramResult Shell(const std::string& command, const std::vector<std::string>& env = {}) {
  return zeltest::RunProgram({"/bin/sh", "-c", command}, "", env);
}

// Single quotes keep spaces and $ in a path from the shell; the path itself must hold no single
// quote.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::string BuildDir() {
  const char* b = std::getenv("ZEL_BUILD_DIR");
  return b ? b : ".";
}

// One install for every test of the suite.
class InstalledTree : public ::testing::Test {
 protected:
  // box_ must be set before the command is built, because Dest() reads it. With DESTDIR and the
  // prefix /usr, a program meant for /usr/bin lands in dest/usr/bin. The result is only recorded
  // here, and SetUp() then fails each test if the install failed.
  static void SetUpTestSuite() {
    box_ = new zeltest::Sandbox;
    zeltest::ProgramResult r =
        Shell(std::string(ZEL_CMAKE) + " --install " + Quote(BuildDir()) + " --prefix /usr",
              {"DESTDIR=" + Dest().string()});
    installed_ = r.status == 0;
    if (!installed_) std::fprintf(stderr, "install failed:\n%s%s", r.out.c_str(), r.err.c_str());
  }
  static void TearDownTestSuite() {
    delete box_;
    box_ = nullptr;
  }
  static fs::path Dest() { return box_->path() / "dest"; }
  static fs::path Usr() { return Dest() / "usr"; }
  // The library may sit in a subdirectory such as lib/x86_64-linux-gnu, so the one holding the
  // .so.3 name is searched for; plain lib is the fallback.
  static fs::path LibDir() {
    for (const auto& e : fs::directory_iterator(Usr() / "lib"))
      if (fs::exists(e.path() / "libZelClientdll.so.3")) return e.path();
    return Usr() / "lib";
  }
  void SetUp() override { ASSERT_TRUE(installed_); }

  // The unit's ExecStart= with the installed program and the given home.
  static std::vector<std::string> ExecStart(const std::string& unit, const fs::path& home) {
    std::istringstream in(zeltest::ReadBytes(Usr() / "lib/systemd/system" / unit));
    std::string line, word;
    std::vector<std::string> args;
    while (std::getline(in, line)) {
      // rfind with position 0 matches only at the start of the line; the 10 characters of
      // "ExecStart=" are then cut off.
      if (line.rfind("ExecStart=", 0) != 0) continue;
      std::istringstream words(line.substr(10));
      // Words are split at white space alone, and only a whole word equal to one of the two paths
      // is replaced. A unit without an ExecStart= line gives an empty list.
      while (words >> word) {
        if (word == "/usr/bin/ZEL") word = (Usr() / "bin/ZEL").string();
        if (word == "/var/lib/zel") word = home.string();
        args.push_back(word);
      }
    }
    return args;
  }

  // Static, since googletest makes a new fixture object for each test while the install must
  // outlive them all.
  static zeltest::Sandbox* box_;
  static bool installed_;
};
zeltest::Sandbox* InstalledTree::box_ = nullptr;
bool InstalledTree::installed_ = false;

TEST_F(InstalledTree, InitAndTheUnitsCommandLineServeTheSampleToZelclient) {
  zeltest::Sandbox run;
  zeltest::WriteBytes(run.path() / "odbc.ini", "");
  // The empty odbc.ini and the HOME inside the sandbox keep the user's own ODBC data sources out
  // of the run.
  const std::vector<std::string> env = {"ODBCINI=" + (run.path() / "odbc.ini").string(),
                                        "HOME=" + run.path().string(), "LANG=C.UTF-8",
                                        "LD_LIBRARY_PATH=" + LibDir().string()};
  const fs::path home = run.path() / "zel";
  zeltest::ProgramResult init = zeltest::RunProgram(
      {(Usr() / "bin/ZEL").string(), "init", "--home", home.string(), "--sample"}, "s3cret\n", env);
  ASSERT_EQ(init.status, 0) << init.err;
  const int port = zeltest::FreePort();
  // Set after init and before the server starts, so that server and client use the same free port.
  zel::WriteProfileString(home / "param" / "zel.ini", "net", "port", std::to_string(port));

  // root's password as systemd hands it over: a credential file.
  zeltest::WriteBytes(run.path() / "credentials" / "root-password", "s3cret\n");
  std::vector<std::string> unitEnv = env;
  unitEnv.push_back("CREDENTIALS_DIRECTORY=" + (run.path() / "credentials").string());
  const std::vector<std::string> args = ExecStart("zel.service", home);
  ASSERT_FALSE(args.empty());
  ChildProcess zel(args, unitEnv, run.path() / "zel.out");
  // The client must not connect before this line appears.
  ASSERT_TRUE(zel.WaitForOutput("ZEL: ready")) << zel.Output();

  zeltest::WriteBytes(run.path() / "demopw", "demo\n");
  zeltest::ProgramResult groups =
      zeltest::RunProgram({(Usr() / "bin/zelclient").string(), "-p", std::to_string(port), "-u",
                           "demo", "--password-file", (run.path() / "demopw").string(), "groups"},
                          "", env);
  EXPECT_EQ(groups.status, 0) << groups.err;
  // The expected names pass through GbkToUtf8, so the literal's bytes matter: saving this source
  // in another encoding changes the expected text.
  EXPECT_EQ(groups.out, zeltest::GbkToUtf8("销售\n地区\n月度\n"));
  // The server must end with status 0 on SIGTERM, not merely die from it.
  zel.Signal(SIGTERM);
  EXPECT_EQ(zel.Wait(), 0) << zel.Output();
  EXPECT_EQ(zeltest::RunProgram({(Usr() / "bin/zelclient").string(), "--version"}, "", env).out,
            "zelclient 3.0\n");
}

TEST_F(InstalledTree, TheUnitsPassSystemdAnalyzeVerify) {
  if (Shell("command -v systemd-analyze").status != 0) {
    // Where CI is set, a missing tool is a failure, so the check can't silently drop out there;
    // elsewhere the test is skipped.
    if (std::getenv("CI")) FAIL() << "systemd-analyze is missing (scripts/install-deps.sh)";
    GTEST_SKIP() << "no systemd-analyze here";
  }
  zeltest::Sandbox units;
  for (const char* unit : {"zel.service", "zel-ftpd.service"}) {
    // The installed program stands where the package puts it.
    std::string text = zeltest::ReadBytes(Usr() / "lib/systemd/system" / unit);
    // 22 is the length of "ExecStart=/usr/bin/ZEL". The loop ends because the sandbox path then
    // stands between "ExecStart=" and "/usr/bin/ZEL", so a replaced line no longer matches.
    for (std::size_t at; (at = text.find("ExecStart=/usr/bin/ZEL")) != std::string::npos;)
      text.replace(at, 22, "ExecStart=" + (Usr() / "bin/ZEL").string());
    zeltest::WriteBytes(units.path() / unit, text);
  }
  zeltest::ProgramResult r =
      Shell("cd " + Quote(units.path()) +
            " && systemd-analyze verify --man=no ./zel.service ./zel-ftpd.service");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Warnings count as well: the error stream must be empty even when the status is 0.
  EXPECT_EQ(r.err, "");
}

TEST_F(InstalledTree, PackagesShowTheLayoutAndOnlyRuntimeDependencies) {
  if (Shell("command -v dpkg-shlibdeps").status != 0) {
    if (std::getenv("CI")) FAIL() << "dpkg-shlibdeps is missing (scripts/install-deps.sh)";
    GTEST_SKIP() << "no dpkg-dev here";
  }
  zeltest::Sandbox out;
  zeltest::ProgramResult made =
      Shell(std::string(ZEL_CPACK) + " -G DEB -B " + Quote(out.path()) + " --config " +
            Quote(fs::path(BuildDir()) / "CPackConfig.cmake"));
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  struct Package {
    std::string file;
    std::vector<std::string> contents;  // paths that must be in it
    std::vector<std::string> depends;   // names that must be in Depends
  };
  // Paths are written as dpkg-deb lists them, with a leading "./" and links as "name -> target".
  // File names and the "(= 3.0)" dependency carry the version, so they change along with it.
  const std::vector<Package> packages = {
      {"zel-server_3.0_amd64.deb",
       {"./usr/bin/ZEL", "./usr/share/zel/zel-ftpd", "./usr/share/zel/tasks.sql",
        "./usr/share/zel/sample/param/zel.ini", "./usr/share/zel/sample/data/demo.sql",
        "./usr/lib/systemd/system/zel.service", "./usr/lib/systemd/system/zel-ftpd.service",
        "./usr/lib/sysusers.d/zel.conf", "./usr/lib/tmpfiles.d/zel.conf",
        "./usr/share/man/man1/ZEL.1"},
       {"libc6", "libodbc2", "libsodium23", "libsqliteodbc", "python3-pyftpdlib"}},
      {"libzelclient3_3.0_amd64.deb",
       {"./usr/bin/zelclient", "./usr/lib/x86_64-linux-gnu/libZelClientdll.so.3.0",
        "./usr/lib/x86_64-linux-gnu/libZelClientdll.so.3 -> libZelClientdll.so.3.0",
        "./usr/share/man/man1/zelclient.1"},
       {"libc6", "libstdc++6"}},
      {"libzelclient-dev_3.0_amd64.deb",
       {"./usr/include/zelclient.h",
        "./usr/lib/x86_64-linux-gnu/libZelClientdll.so -> libZelClientdll.so.3",
        "./usr/lib/x86_64-linux-gnu/pkgconfig/zelclient.pc"},
       {"libzelclient3 (= 3.0)"}},
  };
  for (const Package& p : packages) {
    SCOPED_TRACE(p.file);
    const fs::path deb = out.path() / p.file;
    ASSERT_TRUE(fs::exists(deb)) << made.out;
    zeltest::ProgramResult info = Shell("dpkg-deb --field " + Quote(deb) + " Depends");
    zeltest::ProgramResult contents = Shell("dpkg-deb --contents " + Quote(deb));
    ASSERT_EQ(info.status, 0) << info.err;
    // The leading space and the line end force a match of the whole path: "./usr/bin/ZEL" isn't
    // satisfied by a longer name that starts the same.
    for (const std::string& path : p.contents)
      EXPECT_NE(contents.out.find(" " + path + "\n"), std::string::npos) << path << "\n"
                                                                         << contents.out;
    EXPECT_EQ(contents.out.find("make-sample.py"), std::string::npos);
    // The added ", " lets the first name match like the later ones: "libc6 (>= 2.34), libodbc2"
    // becomes ", libc6 (>= 2.34), libodbc2". The end stays open, so a version may follow. "-dev"
    // below has no comma and so matches anywhere in the list.
    std::string depends = ", " + info.out;
    for (const std::string& name : p.depends)
      EXPECT_NE(depends.find(", " + name), std::string::npos) << name << ": " << info.out;
    // Nothing for building or testing.
    for (const char* tool : {", gcc", ", g++", ", cmake", ", postgresql", ", libgtest",
                             ", googletest", "-dev", ", build-essential"})
      EXPECT_EQ(depends.find(tool), std::string::npos) << tool << ": " << info.out;
  }
  zeltest::ProgramResult pc =
      Shell("dpkg-deb --fsys-tarfile " + Quote(out.path() / "libzelclient-dev_3.0_amd64.deb") +
            " | tar -xO ./usr/lib/x86_64-linux-gnu/pkgconfig/zelclient.pc");
  // The paths must be those of the final system, without the staging directory. ${libdir} is
  // literal text that pkg-config expands later. If the pipeline fails, the output lacks both lines
  // and the checks fail.
  EXPECT_NE(pc.out.find("libdir=/usr/lib/x86_64-linux-gnu\n"), std::string::npos) << pc.out;
  EXPECT_NE(pc.out.find("Libs: -L${libdir} -lZelClientdll\n"), std::string::npos) << pc.out;
}

}  // namespace
