// A colour written as 0xRRGGBB, as palettes give them.
#pragma once

#include <cstdint>

#include "toolkit/geometry.hpp"

namespace toolkit {

constexpr Color rgb_hex(std::uint32_t rgb, float alpha = 1) {
  return Color::from_rgb8(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                          static_cast<std::uint8_t>(rgb), alpha);
}

}  // namespace toolkit
