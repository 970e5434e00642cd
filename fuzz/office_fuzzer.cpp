// Office filling: any bytes as a Word (.docx) template and as a web (.htm)
// template, filled from a small fixed data file and formula result file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "memory_folder.h"
#include "zel/engine/office.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// caller goes on. Truncation removes the rest of a longer earlier input.
void Write(const fs::path& p, const char* data, std::size_t size) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(data, static_cast<std::streamsize>(size));
}

// Set once at start-up and reused for each input; only the two template files change between runs.
fs::path folder;
zel::FillRequest request;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The process id keeps parallel fuzzing processes out of each other's files.
  folder = MemoryFolder() / ("zel-fuzz-office-" + std::to_string(::getpid()));
  fs::create_directories(folder / "out");
  const std::string record = "sales               :north,12,";
  Write(folder / "datafmt.txt", (record + "\r\n").data(), record.size() + 2);
  // 11 characters plus "\r\n" make 13; the literal's terminating zero is left out.
  Write(folder / "opfmt.txt", "total=12.00\r\n", 13);
  // atexit takes a plain function, so the lambda captures nothing and folder lives at namespace
  // scope.
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(folder, ec);
  });
  request.home = folder;
  request.dataFile = folder / "datafmt.txt";
  request.resultFile = folder / "opfmt.txt";
  request.wordFileName = "t.docx";
  request.webFileName = "t.htm";
  request.wordFolder = folder;
  request.webFolder = folder;
  request.targetFolder = folder / "out";
  request.officeProgram = "/nonexistent";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256 * 1024) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  // The names must match wordFileName and webFileName in request.
  Write(folder / "t.docx", bytes, size);
  Write(folder / "t.htm", bytes, size);
  zel::FillLogLines log;
  (void)zel::FillTemplates(request, log);
  return 0;
}
