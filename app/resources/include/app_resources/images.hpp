// The raster images the application ships, compiled into the program (images/README.md). Constant data: safe to
// read from any thread.
#pragma once

#include <cstddef>
#include <span>

namespace app::resources {

// The application's icon: a 1024 x 1024 PNG.
std::span<const std::byte> app_icon_png();

}  // namespace app::resources
