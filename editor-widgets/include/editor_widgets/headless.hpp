// Pages drawn off screen into PNG thumbnails: the document's blocks through the editor's own renderers, a grey
// stand-in for the page header after the title, on the page's background in the light or dark appearance
// (`ui_extensions::DARK_MODE` at the time of the call), optionally shrunk with a Lanczos-3 filter, encoded as an
// 8-bit RGBA PNG holding only its header, data and end chunks.
//
// Thread-safety: `render_thumbnail` reads the editor only and may run on any thread, several at once, each with an
// editor of its own, once the GUI application exists (`toolkit::ensure_gui_application`, on the main thread).
// The thumbnail fonts are registered with the toolkit on the first call; later calls only look them up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "editor_widgets/document_images.hpp"
#include "toolkit/image.hpp"
#include "toolkit/widget.hpp"

namespace editor_widgets {

class Editor;

namespace headless {

struct ThumbnailError {
  std::string message;
  const std::string& text() const { return message; }
};

// The page at `width` × `height` pixels; with `scale` below 1 shrunk to (scale × width, scale × height), each
// truncated. Pictures whose bytes the editor does not hold are drawn as not loaded.
std::expected<std::vector<std::uint8_t>, ThumbnailError> render_thumbnail(const Editor& editor, std::uint32_t width,
                                                                          std::uint32_t height, float scale);

// The header's stand-in: a rule, a row of grey circles, bars and separators, and another rule, across the width.
toolkit::Element header_placeholder();

// Borrowed rows of straight-alpha pixels, four 8-bit channels each in any order, rows `stride` bytes apart.
struct PixelRows {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  // The part of the rows the picture covers, in their own pixels, when a decoder that shrank it rounded its size up
  // so that a column (row) at one end stands partly beyond it: it begins `left` (`top`) into the rows and spans
  // `extent_width` (`extent_height`); an extent of 0 covers them all.
  double left = 0;
  double top = 0;
  double extent_width = 0;
  double extent_height = 0;
};

// `image` resampled to `width` × `height` with a separable Lanczos-3 filter (each source row horizontally into
// floats, then the rows vertically). A source without pixels gives a blank image of the target size; the same size
// gives a copy. The rows' form keeps the channels in their order: BGRA in, BGRA out.
toolkit::RgbaImage shrink_lanczos3(const toolkit::RgbaImage& image, int width, int height);
toolkit::RgbaImage shrink_lanczos3(const PixelRows& image, int width, int height);

// The PNG of `image`: signature, IHDR (8-bit RGBA, not interlaced), one IDAT with adaptively filtered rows at zlib's
// default level, IEND. An image of no width or height, or whose pixels fall short of its size, cannot be encoded.
std::expected<std::vector<std::uint8_t>, ThumbnailError> encode_png(const toolkit::RgbaImage& image);

}  // namespace headless
}  // namespace editor_widgets
