// Starting and stopping a headless ZEL on a copy of the sample home.
#include "headless_zel.h"

#include <cstdlib>
#include <vector>

#include "zel/profile.h"

namespace fs = std::filesystem;

namespace zeltest {

// Lays out a sample home with a script, adapts its zel.ini, starts ZEL on it and waits until the
// port accepts connections. Start reports each failure as text, and the destructor stops the
// server if one was started.
HeadlessZel::~HeadlessZel() {
  if (process_) process_->Stop();
}

std::string HeadlessZel::Output() const { return ReadBytes(box_.path() / "zel.out"); }

std::string HeadlessZel::Start(const std::function<void(const fs::path& home)>& prepare) {
  const fs::path zel = fs::path(BinDir()) / "ZEL";
  if (!fs::exists(zel)) return "the ZEL program is not built";
  home_ = box_.path() / "home";
  const std::string odbcini = (box_.path() / "odbc.ini").string();
  WriteBytes(odbcini, "");
  // Single quotes keep paths with spaces in one piece for the shell.
  const std::string setup = "ODBCINI='" + odbcini + "' bash '" + SourceDir() +
                            "/scripts/setup-home.sh' '" + home_.string() + "' >/dev/null 2>&1";
  if (std::system(setup.c_str()) != 0) return "setup-home.sh failed";

  port_ = FreePort();
  const fs::path ini = home_ / "param" / "zel.ini";
  zel::WriteProfileString(ini, "net", "port", std::to_string(port_));
  zel::WriteProfileString(ini, "net", "startnet", "1");
  const fs::path password = box_.path() / "rootpw";
  WriteBytes(password, "zel\n");  // the sample home's root password
  // The hook runs after the settings above are written, so it can replace them. The port must
  // stay, since port_ already holds the number polled below.
  if (prepare) prepare(home_);

  const std::vector<std::string> args = {zel.string(),      "--home",         home_.string(),
                                         "--headless",      "--user",         "root",
                                         "--password-file", password.string()};
  const fs::path out = box_.path() / "zel.out";
  process_ =
      std::make_unique<ChildProcess>(args, std::vector<std::string>{"ODBCINI=" + odbcini}, out);
  if (!process_->started()) {
    process_.reset();
    return "ZEL could not be started";
  }
  // A server that cannot start ends at once: its output says why.
  bool ended = false;
  // A zero timeout turns Wait into a poll. WaitFor succeeds both when the server ended and when it
  // listens, so ended tells the two apart.
  if (!WaitFor(
          [&] {
            ended = process_->Wait(std::chrono::milliseconds(0)) != ChildProcess::kStillRunning;
            return ended || PortAccepts(port_);
          },
          std::chrono::seconds(20)) ||
      ended)
    return "ZEL does not listen on its port; its output:\n" + ReadBytes(out);
  return {};
}

}  // namespace zeltest
