// Office filling: any bytes as a Word (.docx) template and as a web (.htm)
// template, filled from a small fixed data file and formula result file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "zel/engine/office.h"

namespace fs = std::filesystem;

namespace {

// Fills templates made from the fuzzer's bytes, the same bytes serving as both the Word and the
// web template. Folder creates a per-process directory with the two fixed input files on first
// use; each run then overwrites only the templates there before calling FillTemplates.
void Write(const fs::path& p, const char* data, std::size_t size) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(data, static_cast<std::streamsize>(size));
}

const fs::path& Folder() {
  static const fs::path f = [] {
    fs::path d = fs::temp_directory_path() / ("zel-fuzz-office-" + std::to_string(::getpid()));
    fs::create_directories(d / "out");
    const std::string record = "sales               :north,12,";
    // The length counts the record plus the two bytes of the line end.
    Write(d / "datafmt.txt", (record + "\r\n").data(), record.size() + 2);
    // 11 characters and the line end make 13; the literal's terminating zero is not written.
    Write(d / "opfmt.txt", "total=12.00\r\n", 13);
    return d;
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256 * 1024) return 0;
  const fs::path& d = Folder();
  const char* bytes = reinterpret_cast<const char*>(data);
  Write(d / "t.docx", bytes, size);
  Write(d / "t.htm", bytes, size);
  zel::FillRequest r;
  r.home = d;
  r.dataFile = d / "datafmt.txt";
  r.resultFile = d / "opfmt.txt";
  r.wordFileName = "t.docx";
  r.webFileName = "t.htm";
  r.wordFolder = d;
  r.webFolder = d;
  r.targetFolder = d / "out";
  r.officeProgram = "/nonexistent";
  zel::FillLogLines log;
  (void)zel::FillTemplates(r, log);
  return 0;
}
