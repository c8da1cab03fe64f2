// A benchmark's own folder under the system's temporary folder, "varlo-NAME-PID", made
// with the subfolders asked for and removed with all it holds when the object goes (for
// a function-local static: when the run ends).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

namespace varlo_bench {

class TempFolder {
 public:
  explicit TempFolder(std::string_view name, std::initializer_list<std::string_view> subfolders = {})
      : path_(std::filesystem::temp_directory_path() /
              ("varlo-" + std::string(name) + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
    for (const std::string_view subfolder : subfolders) std::filesystem::create_directories(path_ / subfolder);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace varlo_bench
