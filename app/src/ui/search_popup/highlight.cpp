/*
 * Cuts text at a query's matches and builds coloured elements from the pieces. Data runs from
 * highlight_text, which prepares the raw query, through highlighted_text to highlight_pieces,
 * which does the cutting. The pieces are views into the text passed in, and highlighted_text
 * copies them into spans before it returns. The tag helpers prepare a query for tag names, filter
 * by it and read tag colours.
 */
#include "ui/search_popup/highlight.hpp"

#include "base/text_search.hpp"
#include "base/unicode.hpp"
#include "toolkit/widgets.hpp"
#include "ui/search_popup/popup_colors.hpp"
#include "ui/view_text.hpp"

namespace app::ui::search_popup {

using namespace toolkit;

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// `from` marks the end of what has been emitted, so each match first releases the gap before it
// and the tail follows the loop. "Foo bar" with "foo" gives "Foo" matched, then " bar" unmatched.
// The pieces are valid only as long as the storage behind `text`.
std::vector<HighlightPiece> highlight_pieces(std::string_view text, std::string_view lowered_query) {
  std::vector<HighlightPiece> pieces;
  std::size_t from = 0;
  if (!lowered_query.empty()) {
    for (const auto& match : base::text_search::find_lowered(text, lowered_query)) {
      if (match.start > from) pieces.push_back({text.substr(from, match.start - from), false});
      pieces.push_back({text.substr(match.start, match.end - match.start), true});
      from = match.end;
    }
  }
  if (from < text.size()) pieces.push_back({text.substr(from), false});
  return pieces;
}

Element highlighted_text(std::string_view text, std::string_view lowered_query, Color base, float size,
                         Font plain_font) {
  // `plain_font` is used only in this branch; with a query the text goes out as spans, even when a
  // single unmatched piece covers all of it.
  if (lowered_query.empty()) return Element{label(std::string(text), size, base, std::move(plain_font))};
  const auto pieces = highlight_pieces(text, lowered_query);
  if (pieces.empty()) return Element{label(std::string(text), size, base)};
  std::vector<Span> spans;
  spans.reserve(pieces.size());
  for (const auto& piece : pieces) {
    Span span;
    span.text = std::string(piece.text);
    span.color = piece.is_match ? colors::kMatch : base;
    spans.push_back(std::move(span));
  }
  return Element{rich_text(std::move(spans)).size(size).line_height(LineHeight::relative(1.3f)).color(base)};
}

Element highlight_text(std::string_view text, std::string_view query, bool is_title, float size) {
  const std::string lowered = base::unicode::to_lower(base::unicode::trim_white_space(query));
  return highlighted_text(text, lowered, is_title ? colors::kDark : colors::kExcerpt, size,
                          is_title ? figtree(600) : Font{});
}

std::string tag_query(std::string_view query) {
  std::string lowered = base::unicode::to_lower(base::unicode::trim_white_space(query));
  // For an empty string or one of '#' alone the search yields npos, which the minimum turns into
  // the size, so everything is erased. "##Work" becomes "work".
  lowered.erase(0, std::min(lowered.find_first_not_of('#'), lowered.size()));
  return lowered;
}

std::vector<std::string_view> matching_tags(const std::vector<std::string>& tags, std::string_view lowered_tag_query) {
  std::vector<std::string_view> matching;
  for (const auto& tag : tags) {
    // The views put into the result point into `tags`, so the caller must keep that vector alive
    // and unchanged while using them.
    if (lowered_tag_query.empty() || base::unicode::to_lower(tag).find(lowered_tag_query) != std::string::npos) {
      matching.push_back(tag);
    }
  }
  return matching;
}

std::optional<Color> parse_hex_color(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of('#'), text.size()));
  // Exactly six characters must remain, which keeps the indexes below within 0 to 5; "#FFF" gives
  // no colour.
  if (text.size() != 6) return std::nullopt;
  std::uint8_t channels[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits in 0 to 15 give at most 15 * 16 + 15 = 255, so the cast loses nothing: "F2" is 15
    // * 16 + 2 = 242.
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Color::from_rgb8(channels[0], channels[1], channels[2]);
}

}  // namespace app::ui::search_popup
