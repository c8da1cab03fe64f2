// The ranges a double or triple press selects, and which side of a position the caret takes after a press.
#include <algorithm>
#include <cmath>
#include <string_view>

#include <base/unicode.hpp>
#include <base/utf8.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include "editor_widgets/editor.hpp"

namespace editor_widgets {

using editor_core::model::Node;

namespace editor {

bool is_word_char(char32_t c) { return c == U'-' || base::unicode::is_word_character(c); }

// Gives the word around a position, or the run of white space when no word character touches it.
// Between two punctuation marks the range is empty, not `nullopt`; that is kept for positions
// outside a textblock's content.
std::optional<std::pair<std::size_t, std::size_t>> word_range_at(const Node& doc, std::size_t position) {
  const auto resolved = doc.resolve(position);
  if (resolved.path.empty() || !resolved.parent().type().is_textblock() || position < resolved.content_start()) {
    return std::nullopt;
  }
  std::string text;
  for (const Node& child : resolved.parent().content()) text += child.text_view();
  const std::u32string chars = base::utf8::to_code_points(text);
  const std::size_t start = resolved.content_start();
  const std::size_t index = std::min(position - start, chars.size());

  // Grows both ways from `index`. In "foo bar", index 3 sits between "o" and the space and still
  // gives 0 to 3, because the word is tried before the white space.
  const auto extend = [&](auto&& belongs) {
    std::size_t from = index;
    std::size_t to = index;
    while (from > 0 && belongs(chars[from - 1])) --from;
    while (to < chars.size() && belongs(chars[to])) ++to;
    return std::pair{from, to};
  };
  auto [from, to] = extend(is_word_char);
  if (from == to) std::tie(from, to) = extend(base::unicode::is_white_space);
  return std::pair{start + from, start + to};
}

// Searches from the innermost node outwards and stops above depth 0, so the document itself is
// never the answer.
std::optional<std::pair<std::size_t, std::size_t>> block_content_range_at(const Node& doc, std::size_t position) {
  const auto resolved = doc.resolve(position);
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    const Node& node = resolved.path[depth];
    const std::string& name = node.type_name();
    if (node.type().is_block() || name == "heading" || name == "paragraph" || name == "blockquote" ||
        name == "code_block") {
      const std::size_t start = resolved.starts[depth];
      // Leaves out the node's opening and closing positions: a block starting at 4 with size 7
      // gives 5 to 10.
      return std::pair{start + 1, start + node.node_size() - 1};
    }
  }
  return std::nullopt;
}

}  // namespace editor

// True draws the caret at the start of the line after a soft wrap, false at the end of the line
// before it.
bool Editor::click_caret_bias(Position p, float y) const {
  const auto& layout = *caret_line_info;
  if (!layout) return true;
  const auto resolved = state.doc().resolve(p);
  std::size_t offset = 0;
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    const auto& type = resolved.path[depth].type();
    if (type.is_textblock() || type.code) {
      const std::size_t content_start = resolved.starts[depth] + 1;
      offset = p > content_start ? p - content_start : 0;
      break;
    }
  }
  const std::u32string chars = base::utf8::to_code_points(layout->text_map.text);
  if (offset < chars.size() && chars[offset] == U'\n') return false;
  const auto wrap = std::ranges::find(layout->wrap_offsets, offset);
  if (wrap == layout->wrap_offsets.end() || layout->line_height <= 0.0f) return true;
  const auto line = static_cast<std::size_t>(wrap - layout->wrap_offsets.begin());
  return static_cast<double>(line) < std::floor(static_cast<double>(y) / layout->line_height);
}

}  // namespace editor_widgets
