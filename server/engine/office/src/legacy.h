// LibreOffice conversions for the legacy binary formats (.xls, .doc, .ppt):
// each is converted to its Office Open XML form, filled, and converted back.
// Private to the office library.
#pragma once

#include <filesystem>
#include <string>

namespace zel::office {

// "soffice", else "libreoffice", found on PATH; empty when neither is there.
std::filesystem::path FindOfficeProgram();

// True when path names an executable file.
bool IsExecutable(const std::filesystem::path& path);

// Runs LibreOffice headless with a private profile folder, one conversion at
// a time. Not safe for concurrent use; two converters with different profile
// folders may run at once.
class OfficeConverter {
 public:
  OfficeConverter(std::filesystem::path program, std::filesystem::path profile, int timeoutSeconds)
      : program_(std::move(program)), profile_(std::move(profile)), timeout_(timeoutSeconds) {}

  // Converts input into outDir (made when missing) with a filter such as
  // "xlsx:Calc MS Excel 2007 XML"; output is outDir / input's stem "." ext.
  // False with a message when LibreOffice fails, times out (it is then
  // killed) or writes no output.
  bool Convert(const std::filesystem::path& input, const std::string& filter,
               const std::string& ext, const std::filesystem::path& outDir,
               std::filesystem::path& output, std::string& error);

 private:
  std::filesystem::path program_;
  std::filesystem::path profile_;
  int timeout_;
};

// "file://" URL of an absolute path, with every byte outside the unreserved
// set percent-encoded.
std::string FileUrl(const std::filesystem::path& path);

}  // namespace zel::office
