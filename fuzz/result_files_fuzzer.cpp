// The client's readers of result files: any bytes as a data file and as a
// formula result file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "zel/client/result_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("zel-fuzz-result-" + std::to_string(::getpid()));
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  (void)zel::client::ReadItemText(file, "sales", 1, 2);
  (void)zel::client::FindItemText(file, "sales", 3, 1);
  (void)zel::client::ReadOpResult(file, "total");
  return 0;
}
