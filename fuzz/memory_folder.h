// The folder where harnesses that must go through files keep them: /dev/shm
// when the system has it, so that the files stay in memory and the file
// system's journal does not set the pace; else the temporary folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <system_error>

inline std::filesystem::path MemoryFolder() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path();
}
