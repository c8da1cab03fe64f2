// Vector icons. An SvgHandle names an SVG document: bytes that live as long as the program (embedded icons, known by
// their address), bytes the handle owns, or generated text (both known by their content, so equal documents share
// one parse and one set of rasters). Each thread parses a document once and keeps its rasters by content, pixel
// size and tint, so an icon drawn every frame costs one image blit. Handles are cheap to copy and safe to use from
// any thread. The `svg` widget (widgets.hpp) draws them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/geometry.hpp"

namespace toolkit {

class SvgHandle {
 public:
  // `bytes` must outlive every use of the handle (a string literal or embedded resource).
  static SvgHandle from_static(std::string_view bytes);
  static SvgHandle from_bytes(std::vector<std::uint8_t> bytes);
  static SvgHandle from_text(std::string text);

  std::string_view bytes() const;
  // The document's own size (its width and height, else its view box); 0 × 0 when it cannot be parsed.
  Size size() const;

  // What the parse and raster caches know the document by.
  struct Key {
    const void* address = nullptr;  // static bytes
    std::uint64_t hash = 0;         // owned bytes and generated text
    std::size_t length = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  const Key& key() const;

  struct Data;

 private:
  explicit SvgHandle(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  std::shared_ptr<const Data> data_;
};

// How many SVG documents were parsed in this process so far, on any thread (tests check that an icon is parsed once).
std::uint64_t svg_parse_count();
// How many SVG rasters were made in this process so far (tests check which draws reuse one).
std::uint64_t svg_raster_count();

}  // namespace toolkit
