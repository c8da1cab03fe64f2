// What an image handle was made from, for code that hands the original on (saving a picture as the file it came
// from) rather than drawing it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "toolkit/image.hpp"

namespace toolkit {

// Pixels as given to `ImageHandle::from_rgba`, unchecked: the buffer may be shorter than width × height × 4.
struct RgbaSource {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;
};

// RGBA pixels, encoded bytes or a file path. Views into the handle's data: valid while the handle (or a copy) lives.
using ImageSource = std::variant<RgbaSource, std::span<const std::uint8_t>, std::string_view>;

ImageSource image_source(const ImageHandle& handle);

}  // namespace toolkit
