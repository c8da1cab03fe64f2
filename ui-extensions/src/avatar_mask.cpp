/*
 * Writes an SVG of a coloured square with a round hole, through which what lies beneath shows as a
 * circle, and hashes a name to a number.
 */
#include "ui_extensions/avatar_mask.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace ui_extensions {

std::string avatar_mask_svg(toolkit::Color ground, int size) {
  const auto channel = [](float value) { return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)); };
  const int radius = size / 2;
  // In an SVG mask white keeps and black removes, so the circle becomes the hole: size 40 gives
  // radius 20 around (20, 20).
  return fmt::format(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{0}" viewBox="0 0 {0} {0}">)svg"
      R"svg(<defs><mask id="m"><rect width="{0}" height="{0}" fill="white"/>)svg"
      R"svg(<circle cx="{1}" cy="{1}" r="{1}" fill="black"/></mask></defs>)svg"
      R"svg(<rect width="{0}" height="{0}" fill="rgb({2},{3},{4})" mask="url(#m)"/></svg>)svg",
      size, radius, channel(ground.r), channel(ground.g), channel(ground.b));
}

// Bytes count as unsigned and the sum wraps at 32 bits, so platforms agree: "ab" gives 97 * 31 +
// 98 = 3105.
std::uint32_t avatar_name_hash(std::string_view name) {
  std::uint32_t hash = 0;
  for (const char byte : name) hash = hash * 31u + static_cast<unsigned char>(byte);
  return hash;
}

}  // namespace ui_extensions
