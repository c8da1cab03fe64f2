// Image handles and how an image fits a box. A handle names an image (RGBA pixels, encoded bytes or a file) and
// carries an identity: copies share it and its bytes, and the pixels are decoded once per identity, the first
// time anyone asks for them, on whichever thread that is (the window and the thumbnail worker share the result).
// Handles are cheap to copy and safe to use from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/geometry.hpp"

namespace toolkit {

// An RGBA image with straight alpha, 8 bits a channel, rows top to bottom without padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::array<std::uint8_t, 4> pixel(int x, int y) const {
    auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
};

class ImageHandle {
 public:
  // Straight-alpha RGBA rows, width × height × 4 bytes; each call is a new identity.
  static ImageHandle from_rgba(int width, int height, std::vector<std::uint8_t> pixels);
  // Encoded bytes (PNG, JPEG, GIF, BMP; WebP through the system's image format plugins), decoded when first drawn.
  static ImageHandle from_bytes(std::vector<std::uint8_t> bytes);
  // A file, read and decoded when first drawn.
  static ImageHandle from_path(std::string path);

  std::uint64_t id() const;
  // The image's size in pixels; 0 × 0 when it cannot be read or decoded. Decodes the image if nobody has yet.
  Size size() const;
  // The decoded pixels as straight RGBA rows; empty when the image cannot be read or decoded.
  RgbaImage rgba() const;
  friend bool operator==(const ImageHandle& a, const ImageHandle& b) { return a.id() == b.id(); }

  struct Data;
  const Data& data() const { return *data_; }

 private:
  explicit ImageHandle(std::shared_ptr<Data> data) : data_(std::move(data)) {}
  std::shared_ptr<Data> data_;
};

// How many images were decoded in this process so far (tests check that an identity is decoded once).
std::uint64_t image_decode_count();
// How many scaled copies of images were made for drawing so far, on any thread (tests check which draws reuse one).
std::uint64_t image_scale_count();

// Contain: the whole image inside the box, its aspect kept; Cover: the box filled, its aspect kept, the overflow
// cropped. Either way the image is centred.
enum class ContentFit : std::uint8_t { Contain, Cover };

// Where an image of `image` size is drawn to fit `box` (for Cover, partly outside it).
Rectangle fit(ContentFit content_fit, Size image, const Rectangle& box);

}  // namespace toolkit
