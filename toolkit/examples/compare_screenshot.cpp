// Compares an X window dump (xwd, 24 or 32 bits a pixel, true colour) with a reference PNG, as the reference-image
// tests do: exits 0 when at most `max_share` of the pixels differ by more than `tolerance` in a channel.
//   compare_screenshot shot.xwd reference.png [tolerance] [max_share] [diff.png]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/testing.hpp"

namespace {

using toolkit::RgbaImage;

// Reads the four bytes from `at` with the first as the highest, so 00 00 01 02 gives 258. Nothing
// checks the range here: the caller must make sure that `at + 3` is inside `bytes`.
std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         std::uint32_t{bytes[at + 3]};
}

// Counts the zero bits below the mask's lowest set bit: 0x00ff00 gives 8. A zero mask gives 0,
// since the loop would otherwise never end.
int shift_of(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// The header is 25 big-endian 32-bit fields, then the window name, then `ncolors` 12-byte colour entries, then the
// rows.
std::optional<RgbaImage> read_xwd(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // 25 fields of 4 bytes; this also keeps every `field` call below in range, the highest being
  // field 19 at bytes 76 to 79.
  if (bytes.size() < 100) return std::nullopt;
  auto field = [&](int i) { return big_endian(bytes, static_cast<std::size_t>(i) * 4); };
  const std::uint32_t header_size = field(0), version = field(1), format = field(2);
  const std::uint32_t width = field(4), height = field(5), byte_order = field(7);
  const std::uint32_t bits_per_pixel = field(11), bytes_per_line = field(12);
  const std::uint32_t red_mask = field(14), green_mask = field(15), blue_mask = field(16), colors = field(19);
  if (version != 7 || format != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24)) return std::nullopt;
  // `header_size` already includes the window name, so only the colour entries are left to skip.
  const std::size_t data = header_size + static_cast<std::size_t>(colors) * 12;
  if (bytes.size() < data + static_cast<std::size_t>(bytes_per_line) * height) return std::nullopt;
  RgbaImage image{static_cast<int>(width), static_cast<int>(height), {}};
  image.pixels.reserve(static_cast<std::size_t>(width) * height * 4);
  const std::size_t step = bits_per_pixel / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Rows start `bytes_per_line` apart, which can be more than `width * step` when they are
      // padded.
      std::size_t at = data + static_cast<std::size_t>(y) * bytes_per_line + x * step;
      std::uint32_t pixel = 0;
      for (std::size_t b = 0; b < step; ++b) {
        // Takes the most significant byte first in either order: with 32 bits and order 0, the
        // bytes 33 22 11 00 are read from the last back and give 0x00112233.
        std::size_t index = byte_order == 0 ? at + step - 1 - b : at + b;  // 0: least significant byte first
        pixel = pixel << 8 | bytes[index];
      }
      for (std::uint32_t mask : {red_mask, green_mask, blue_mask}) {
        // From 0x00112233, the mask 0xff0000 leaves 0x110000, and the shift by 16 makes it 0x11.
        image.pixels.push_back(static_cast<std::uint8_t>((pixel & mask) >> shift_of(mask)));
      }
      // Alpha is always opaque; bits of the pixel outside the three masks are dropped.
      image.pixels.push_back(255);
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s shot.xwd reference.png [tolerance] [max_share] [diff.png]\n", argv[0]);
    return 2;
  }
  const int tolerance = argc > 3 ? std::atoi(argv[3]) : 24;
  // A fraction, not a percentage: 0.01 lets 100 pixels of a 100x100 image differ.
  const double max_share = argc > 4 ? std::atof(argv[4]) : 0.01;
  auto shot = read_xwd(argv[1]);
  auto reference = toolkit::testing::load_png(argv[2]);
  if (!shot || !reference) {
    std::fprintf(stderr, "cannot read %s\n", !shot ? argv[1] : argv[2]);
    // 2 means that no comparison took place, which keeps it apart from the 1 of images that differ
    // too much.
    return 2;
  }
  if (argc > 5) toolkit::testing::save_png(*shot, argv[5]);
  const double share = toolkit::testing::differing_pixels(*shot, *reference, tolerance);
  std::printf("%dx%d against %dx%d: %.4f of the pixels differ (at most %.4f allowed)\n", shot->width, shot->height,
              reference->width, reference->height, share, max_share);
  return share <= max_share ? 0 : 1;
}
