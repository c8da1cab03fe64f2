/*
 * Searches the embedded images by name on each call and returns a view of the icon's bytes, not a
 * copy.
 */
#include "app_resources/images.hpp"

#include <cassert>
#include <string_view>

#include "embedded.hpp"

namespace app::resources {

std::span<const std::byte> app_icon_png() {
  for (std::size_t i = 0; i < embedded::images_files_count; ++i) {
    const auto& file = embedded::images_files[i];
    if (file.name == "app_icon.png") return {reinterpret_cast<const std::byte*>(file.data), file.size};
  }
  assert(false && "app_icon.png is embedded by CMakeLists.txt");
  // Reached only with assertions compiled out; callers then get an empty span.
  return {};
}

}  // namespace app::resources
