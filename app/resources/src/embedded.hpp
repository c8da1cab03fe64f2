// The files compiled in by embed_files (see CMakeLists.txt), in the order they were given.
#pragma once

#include <cstddef>
#include <string_view>

namespace app::resources::embedded {

struct File {
  std::string_view name;  // the file's base name
  const char* data;
  std::size_t size;
};

extern const File files[];
extern const std::size_t file_count;

}  // namespace app::resources::embedded
