// The files compiled in by embed_files (see CMakeLists.txt), one table per kind, each in the order its files were
// given and named by their path below the kind's folder.
#pragma once

#include <cstddef>
#include <string_view>

namespace app::resources::embedded {

struct File {
  std::string_view name;  // the file's path below its kind's folder
  const char* data;
  std::size_t size;
};

extern const File fonts_files[];
extern const std::size_t fonts_files_count;
extern const File icons_files[];
extern const std::size_t icons_files_count;
extern const File images_files[];
extern const std::size_t images_files_count;

}  // namespace app::resources::embedded
