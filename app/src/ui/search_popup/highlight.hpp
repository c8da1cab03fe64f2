// The query's matches coloured in a hit's title, excerpt and tag chips, and the tag colours of the workspace.
// Matching ignores letter case the way people read it: the text is lower-cased whole and every match is carried
// back to the characters it covers in the text as shown, so a letter whose lower case is longer ("İ") shifts
// nothing after it and a match never cuts a character. The pieces and the colour are pure and safe on any thread;
// the elements are main thread only, like every widget.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/geometry.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::search_popup {

// One stretch of a highlighted text: a view into it.
struct HighlightPiece {
  std::string_view text;
  bool is_match = false;
  friend bool operator==(const HighlightPiece&, const HighlightPiece&) = default;
};

// `text` cut at the non-overlapping matches of `lowered_query` (already lower-cased whole), left to right, without
// empty pieces. Nothing for an empty text; the whole text unmatched for an empty query.
std::vector<HighlightPiece> highlight_pieces(std::string_view text, std::string_view lowered_query);

// `text` with the matches of `query` (trimmed) in blue on the base colour (#212121 for a title, #6B6B6B else), at
// `size` with line height 1.3. Without a query, plain text in the base colour, a title in Figtree SemiBold.
toolkit::Element highlight_text(std::string_view text, std::string_view query, bool is_title, float size);
// The same with the query already trimmed and lower-cased, the unmatched text in `base`, and `plain_font` for a
// text without matches to colour (the default font when empty).
toolkit::Element highlighted_text(std::string_view text, std::string_view lowered_query, toolkit::Color base,
                                  float size, toolkit::Font plain_font = {});

// What the tag chips match: `query` trimmed and lower-cased, without its leading '#' characters.
std::string tag_query(std::string_view query);
// The tags whose lower-case form contains `lowered_tag_query`, in their order (all of them for an empty one).
std::vector<std::string_view> matching_tags(const std::vector<std::string>& tags, std::string_view lowered_tag_query);

// "#AABBCC" (any number of leading '#'), opaque; none for anything else.
std::optional<toolkit::Color> parse_hex_color(std::string_view text);

}  // namespace app::ui::search_popup
