// What the rich text of one block is given besides its spans: the carets it draws and the map from its
// concatenated span texts back to the block's own text. Value types.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/geometry.hpp"

namespace editor_widgets::rich_text {

// One caret drawn by the rich text.
struct CaretMarker {
  std::optional<std::size_t> position;  // the caret sits after this span's text; none: at the start of the text
  std::optional<std::string> label;     // a collaborator's name; none for the local caret
  toolkit::Color color;
  float width = 1.5f;
  bool visible = true;
  bool bias_forward = true;  // at a soft wrap: the start of the lower visual line
  friend bool operator==(const CaretMarker&, const CaretMarker&) = default;
};

// The bytes [rich_start, rich_end) of the concatenated span texts are the block text's bytes from text_offset.
struct TextSegment {
  std::size_t rich_start = 0;
  std::size_t rich_end = 0;
  std::size_t text_offset = 0;
  friend bool operator==(const TextSegment&, const TextSegment&) = default;
};

// The block's text (its text nodes concatenated) and where the spans that are document text put it. Spans that are
// not document text (the space of an empty block, zero-width spaces, the input method's text) have no segment.
struct TextMap {
  std::string text;
  std::vector<TextSegment> segments;
  friend bool operator==(const TextMap&, const TextMap&) = default;
};

}  // namespace editor_widgets::rich_text
