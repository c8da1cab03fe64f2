/*
 * Orders the ends of a selection and finds a place for the cursor near a given position.
 */
#include <editor_core/model/resolved_pos.hpp>
#include <editor_core/model/selection.hpp>

#include <algorithm>

namespace editor_core::model {

namespace {

// A cursor may stand inside a textblock, after the block's opening boundary.
bool is_cursor_position(const Node& doc, std::size_t pos) {
  ResolvedPos resolved = doc.resolve(pos);
  return resolved.depth > 0 && resolved.parent().type().is_textblock() && pos > resolved.parent_start();
}

}  // namespace

// A node selection stores its start and its size, so first 4 and second 3 cover 4..7. The other
// kinds store two ends, which may come in either order.
std::pair<std::size_t, std::size_t> Selection::range() const {
  if (kind == SelectionKind::Node) return {first, first + second};
  return {std::min(first, second), std::max(first, second)};
}

// Searches outwards one position at a time, so direction only settles which side is tried first at
// equal distance: from 5 with a negative direction it tries 4, 6, 3, 7. If the document has no
// cursor position, the clamped start is returned although it is not one.
std::size_t Selection::nearest_cursor_position(const Node& doc, std::size_t pos, int direction) {
  std::size_t size = doc.node_size();
  if (size == 0) return 0;
  std::size_t last = size - 1;
  std::size_t start = pos == 0 ? 1 : std::min(pos, last);
  if (is_cursor_position(doc, start)) return start;
  for (std::size_t k = 1; k < last; ++k) {
    bool has_before = start >= k + 1;  // start - k >= 1
    bool has_after = start + k <= last;
    if (!has_before && !has_after) break;
    if (direction < 0) {
      if (has_before && is_cursor_position(doc, start - k)) return start - k;
      if (has_after && is_cursor_position(doc, start + k)) return start + k;
    } else {
      if (has_after && is_cursor_position(doc, start + k)) return start + k;
      if (has_before && is_cursor_position(doc, start - k)) return start - k;
    }
  }
  return start;
}

}  // namespace editor_core::model
