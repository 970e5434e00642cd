/*
 * Brings up the server, then an FTP service over the same home. One password goes to the service
 * in a file and to clients through ClientEnv, which needs Start first because it reads the chosen
 * port.
 */
#include "served_home.h"

namespace zeltest {

namespace {
const char kFtpPassword[] = "served-home-ftp";
}

std::string ServedHome::Start(
    const std::function<void(const std::filesystem::path& home)>& prepare) {
  std::string skip = zel.Start(prepare);
  if (!skip.empty()) return skip;
  WriteBytes(box.path() / "ftppw", std::string(kFtpPassword) + "\n");
  FtpServiceOptions o;
  o.home = zel.home().string();
  o.passwordFile = (box.path() / "ftppw").string();
  if (!ftp.Start(o)) return "the FTP service did not start: " + ftp.error();
  return {};
}

std::vector<std::string> ServedHome::ClientEnv() const {
  return {"LANG=C.UTF-8", "ZEL_FTP_PORT=" + std::to_string(ftp.port()),
          std::string("ZEL_FTP_PASSWORD=") + kFtpPassword};
}

}  // namespace zeltest
