// The client's readers of result files: any bytes as a data file and as a
// formula result file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "memory_folder.h"
#include "zel/client/result_files.h"

namespace {

std::filesystem::path file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  file = MemoryFolder() / ("zel-fuzz-result-" + std::to_string(::getpid()));
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  (void)zel::client::ReadItemText(file, "sales", 1, 2);
  (void)zel::client::FindItemText(file, "sales", 3, 1);
  (void)zel::client::ReadOpResult(file, "total");
  return 0;
}
