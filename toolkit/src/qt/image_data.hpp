// What an image handle holds: its source and, once someone asked, its decoded pixels; and the copy of Qt's pixels
// into the toolkit's image form.
#pragma once

#include <QtGui/QImage>

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/image.hpp"

namespace toolkit {

struct ImageHandle::Data {
  struct Rgba {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;
  };
  std::uint64_t id = 0;
  std::variant<Rgba, std::vector<std::uint8_t>, std::string> source;  // pixels, encoded bytes or a path

  // Decoded on first use, once, whichever thread asks first; a null image when it cannot be decoded.
  const QImage& decoded() const;

 private:
  mutable std::once_flag decoded_once;
  mutable QImage pixels;
};

// The image's pixels as straight-alpha RGBA rows; an empty image for a null one.
RgbaImage to_rgba_image(const QImage& image);

}  // namespace toolkit
