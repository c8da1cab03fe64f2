/*
 * Applies replace and mark changes to a document tree without altering the given nodes, and
 * carries positions across such changes. Both kinds of change walk down with the absolute start of
 * each node, rebuild the containers on the way to the range and reuse the other children. A
 * container spends one position on its opening boundary and one on its closing one, which is why
 * its content begins at start + 1. StepMap describes how a replace moves positions, and
 * replace_between goes the other way, deriving one replace step from two trees.
 */
#include <editor_core/model/step.hpp>

#include <cstdint>

namespace editor_core::model {

namespace {

// A piece [from_scalar, to_scalar) of a text node, keeping its marks.
Node text_piece(const Node& text_node, std::size_t from_scalar, std::size_t to_scalar) {
  std::string_view text = text_node.text_view();
  std::size_t begin = byte_offset_of_scalar(text, from_scalar);
  std::size_t end = byte_offset_of_scalar(text, to_scalar);
  return text_node.with_text(std::string(text.substr(begin, end - begin)));
}

void append_content(std::vector<Node>& out, const Fragment& content) {
  out.insert(out.end(), content.begin(), content.end());
}

// Ranges that only touch do not overlap: a node at 2 with size 3 ends at 5 and is missed by a
// range that begins at 5.
bool overlaps(std::size_t start, std::size_t size, std::size_t from, std::size_t to) {
  return start < to && from < start + size;
}

// Applies `change` to the mark list of the text that overlaps [from, to), splitting the
// text node at the range's ends. `change` returns nullopt when the marks stay as they are.
template <class Change>
void mark_text_child(const Node& text_node, std::size_t start, std::size_t from, std::size_t to, Change&& change,
                     std::vector<Node>& out, bool& changed) {
  std::size_t size = text_node.node_size();
  std::optional<MarkList> marks;
  if (overlaps(start, size, from, to)) marks = change(text_node.marks());
  if (!marks) {
    out.push_back(text_node);
    return;
  }
  changed = true;
  // The range clipped to this text, in characters from its start. A text at 10 with size 6 and a
  // range 12..14 give head 2 and tail 4, so three pieces come out and only the middle one gets the
  // new marks. The overlap ensures that to is greater than start, so the subtraction cannot wrap.
  std::size_t head = from > start ? from - start : 0;
  std::size_t tail = to - start < size ? to - start : size;
  if (head == 0 && tail == size) {
    out.push_back(text_node.with_marks(std::move(*marks)));
    return;
  }
  if (head > 0) out.push_back(text_piece(text_node, 0, head));
  out.push_back(text_piece(text_node, head, tail).with_marks(std::move(*marks)));
  if (tail < size) out.push_back(text_piece(text_node, tail, size));
}

template <class Change>
Node apply_mark_change(const Node& node, std::size_t from, std::size_t to, std::size_t start, Change& change) {
  if (node.is_text()) {
    if (!overlaps(start, node.node_size(), from, to)) return node;
    std::optional<MarkList> marks = change(node.marks());
    return marks ? node.with_marks(std::move(*marks)) : node;
  }
  // Containers that the range does not reach are shared as they are: only the nodes on
  // the way to the marked text are rebuilt.
  if (!overlaps(start, node.node_size(), from, to) || node.child_count() == 0) return node;
  const Fragment& children = node.content();
  std::size_t content_start = start + 1;
  // The children that overlap [from, to): from the first that ends after `from` to the
  // last that starts before `to`.
  std::size_t first = from > content_start ? children.index_after(from - content_start) : 0;
  std::size_t last = first;
  while (last < children.child_count() && content_start + children.offset_of(last) < to) ++last;
  std::vector<Node> middle;
  middle.reserve(last - first + 2);
  bool changed = false;
  for (std::size_t i = first; i < last; ++i) {
    const Node& child = children.child(i);
    std::size_t child_start = content_start + children.offset_of(i);
    if (child.is_text()) {
      mark_text_child(child, child_start, from, to, change, middle, changed);
    } else {
      Node rebuilt = apply_mark_change(child, from, to, child_start, change);
      // A child that comes back as the same node is no change, so a mark step without effect
      // returns the original node all the way up.
      changed = changed || !rebuilt.is_same(child);
      middle.push_back(std::move(rebuilt));
    }
  }
  return changed ? node.with_content(Fragment::splice(children, first, last, std::move(middle))) : node;
}

// Returns the rebuilt node and whether the content has found its place, which the caller hands on
// to the next child. A range over several containers trims them but does not join them: from
// inside one paragraph to inside the next, two paragraphs remain.
ReplaceResult replace_in(const Node& node, std::size_t from, std::size_t to, const Fragment& content, std::size_t start,
                         bool is_placed) {
  if (node.is_text()) return {node, is_placed};
  const Fragment& children = node.content();
  std::size_t content_start = start + 1;
  std::size_t content_end = content_start + children.size();
  // An empty range counts at both edges of the content, so that something can be inserted into an
  // empty container; a range with a length has to reach inside.
  bool touches = (from == to && content_start <= from && from <= content_end) || (content_start < to && from < content_end);
  if (!touches) return {node, is_placed};

  // Children that end before `from` or start after `to` stay as they are; only the
  // window [first, last) between them is walked.
  std::size_t count = children.child_count();
  std::size_t first = 0;
  {
    // The first child whose end is not before `from`.
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
      std::size_t mid = (low + high) / 2;
      std::size_t mid_end = content_start + children.offset_of(mid) + children.child(mid).node_size();
      // Strict, so a child that ends exactly at `from` stays in the window: content inserted at
      // the end of a text is placed while that text is visited.
      if (mid_end < from) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    first = low;
  }
  // The first child that starts after `to`.
  std::size_t last = first;
  {
    std::size_t low = first;
    std::size_t high = count;
    while (low < high) {
      std::size_t mid = (low + high) / 2;
      if (content_start + children.offset_of(mid) > to) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    last = low;
  }

  std::vector<Node> middle;
  middle.reserve(last - first + content.child_count() + 4);
  // The neighbours of the window join it so that texts meeting across its edges merge.
  std::size_t window_first = first > 0 ? first - 1 : 0;
  std::size_t window_last = last < count ? last + 1 : count;
  for (std::size_t i = window_first; i < first; ++i) middle.push_back(children.child(i));
  std::size_t child_start = content_start + children.offset_of(first);
  for (std::size_t i = first; i < last; ++i) {
    const Node& child = children.child(i);
    std::size_t size = child.node_size();
    std::size_t child_end = child_start + size;
    if (child_end < from || to < child_start) {
      middle.push_back(child);
    } else if (from == to && from == child_start && !is_placed) {
      // An insertion right before this child. If the child to its left is a text, it has already
      // taken the content; a container there has left it unplaced for this branch.
      append_content(middle, content);
      middle.push_back(child);
      is_placed = true;
    } else if (child_start < from || to < child_end) {
      if (child.is_text()) {
        if (child_start < from) middle.push_back(text_piece(child, 0, from - child_start));
        if (child_start <= from && from <= child_end && !is_placed) {
          append_content(middle, content);
          is_placed = true;
        }
        if (to - child_start < size) middle.push_back(text_piece(child, to - child_start, size));
      } else {
        // Once the content has a place it is not placed again further on, so a range
        // that spans several containers receives it exactly once.
        ReplaceResult inner = replace_in(child, from, to, content, child_start, is_placed);
        middle.push_back(std::move(inner.node));
        is_placed = inner.placed;
      }
    } else if (!is_placed) {
      // The child lies wholly inside the range and is dropped; the content takes its place unless
      // it was placed earlier.
      append_content(middle, content);
      is_placed = true;
    }
    child_start = child_end;
  }
  // Reached when the insertion point lies behind the last child, as in an empty container or after
  // the last block.
  if (!is_placed && from == to && from >= content_end) {
    append_content(middle, content);
    is_placed = true;
  }
  for (std::size_t i = last; i < window_last; ++i) middle.push_back(children.child(i));

  // In a normalized list only texts around the change can have become mergeable, so merging the
  // window is enough.
  if (children.is_normalized()) {
    merge_adjacent_text(middle);
    return {node.with_content(Fragment::splice(children, window_first, window_last, std::move(middle))), is_placed};
  }
  // Texts left unmerged by a mark step merge now, wherever they are in the child list.
  std::vector<Node> all(children.begin(), children.begin() + window_first);
  all.insert(all.end(), middle.begin(), middle.end());
  all.insert(all.end(), children.begin() + window_last, children.end());
  merge_adjacent_text(all);
  return {node.with_content(Fragment(std::move(all))), is_placed};
}

}  // namespace

// Joins runs of neighbouring texts with equal marks: a bold "ab" and "cd" followed by a plain "e"
// become "abcd" and "e". The first scan leaves the vector untouched when there is no run. A joined
// node is derived from the first node of its run.
void merge_adjacent_text(std::vector<Node>& nodes) {
  bool has_run = false;
  for (std::size_t i = 1; i < nodes.size() && !has_run; ++i) {
    has_run = nodes[i].is_text() && nodes[i - 1].is_text() && marks_equal(nodes[i - 1].marks(), nodes[i].marks());
  }
  if (!has_run) return;
  std::vector<Node> merged;
  merged.reserve(nodes.size());
  std::size_t i = 0;
  bool changed = false;
  while (i < nodes.size()) {
    std::size_t run_end = i + 1;
    if (nodes[i].is_text()) {
      while (run_end < nodes.size() && nodes[run_end].is_text() &&
             marks_equal(nodes[i].marks(), nodes[run_end].marks())) {
        ++run_end;
      }
    }
    if (run_end - i == 1) {
      merged.push_back(nodes[i]);
    } else {
      std::string text;
      for (std::size_t k = i; k < run_end; ++k) text += nodes[k].text_view();
      merged.push_back(nodes[i].with_text(std::move(text)));
      changed = true;
    }
    i = run_end;
  }
  if (changed) nodes = std::move(merged);
}

// Only a replace moves positions; another step gives an empty map, which leaves positions as they
// are.
StepMap StepMap::of(const Step& step) {
  StepMap map;
  if (const auto* replace = std::get_if<ReplaceStep>(&step)) {
    map.ranges.push_back({replace->from, replace->to, replace->content.size()});
  }
  return map;
}

// Within one map, p is compared in the coordinates before the step and the shift is added once its
// ranges are done, so the ranges have to be in ascending order. Replacing 5..8 with content of
// size 5 keeps 5 in place, sends 7 and 8 to 5, and sends 9 to 11.
std::size_t StepMap::map_through(std::span<const StepMap> maps, std::size_t pos) {
  // Positions stay below 2^31; signed arithmetic lets the shift go negative.
  auto p = static_cast<std::int64_t>(pos);
  for (const StepMap& map : maps) {
    std::int64_t shift = 0;
    for (const StepRange& range : map.ranges) {
      auto start = static_cast<std::int64_t>(range.start);
      auto old_end = static_cast<std::int64_t>(range.old_end);
      if (p <= start) break;
      if (p <= old_end) {
        p = start;
        break;
      }
      shift += static_cast<std::int64_t>(range.new_size) - (old_end - start);
    }
    p += shift;
  }
  return static_cast<std::size_t>(p);
}

// Differs from map_through at the edges of a range: a position at its start or end lands behind
// the new content. Replacing 5..8 with content of size 5 sends 5 and 8 to 10, 7 to 5, and 9 to 11.
std::size_t StepMap::map_after_insert(std::span<const StepMap> maps, std::size_t pos) {
  auto p = static_cast<std::int64_t>(pos);
  for (const StepMap& map : maps) {
    std::int64_t shift = 0;
    // Stays -1 when no range settles the position, which then takes the whole shift.
    std::int64_t result = -1;
    for (const StepRange& range : map.ranges) {
      auto start = static_cast<std::int64_t>(range.start);
      auto old_end = static_cast<std::int64_t>(range.old_end);
      auto new_size = static_cast<std::int64_t>(range.new_size);
      if (p < start) {
        result = p + shift;
        break;
      }
      if (p == start || p == old_end) {
        result = start + shift + new_size;
        break;
      }
      if (p < old_end) {
        result = start + shift;
        break;
      }
      shift += new_size - (old_end - start);
    }
    p = result >= 0 ? result : p + shift;
  }
  return static_cast<std::size_t>(p);
}

// Narrows the difference down with is_same, descending while a single pair of containers differs
// and agrees in type, attributes and marks. In a document with the paragraphs "x", "ab" and "y"
// where "ab" becomes "abc", the second paragraph starts at 4 and the result replaces 5..7 with the
// text "abc".
std::optional<ReplaceStep> replace_between(const Node& before, const Node& after) {
  if (before.is_same(after)) return std::nullopt;
  Node old_node = before;
  Node new_node = after;
  std::size_t start = 0;
  while (true) {
    const Fragment& old_children = old_node.content();
    const Fragment& new_children = new_node.content();
    std::size_t old_count = old_children.child_count();
    std::size_t new_count = new_children.child_count();
    std::size_t prefix = 0;
    while (prefix < old_count && prefix < new_count && old_children.child(prefix).is_same(new_children.child(prefix))) {
      ++prefix;
    }
    std::size_t suffix = 0;
    // Limited to what the prefix left over, so that no child is counted twice when one node occurs
    // repeatedly: from [a] to [a, a] the prefix is 1 and the suffix 0.
    while (suffix < old_count - prefix && suffix < new_count - prefix &&
           old_children.child(old_count - 1 - suffix).is_same(new_children.child(new_count - 1 - suffix))) {
      ++suffix;
    }
    std::size_t content_start = start + 1;
    if (old_count - prefix - suffix == 1 && new_count - prefix - suffix == 1) {
      const Node& old_child = old_children.child(prefix);
      const Node& new_child = new_children.child(prefix);
      if (!old_child.is_text() && !new_child.is_text() && old_child.type_ptr() == new_child.type_ptr() &&
          old_child.attrs() == new_child.attrs() && marks_equal(old_child.marks(), new_child.marks())) {
        start = content_start + old_children.offset_of(prefix);
        old_node = old_child;
        new_node = new_child;
        continue;
      }
    }
    auto changed = new_children.nodes().subspan(prefix, new_count - prefix - suffix);
    // The positions are those of the old document. When children are added at the end, prefix
    // equals old_count, and offset_of must then give the end of the content.
    return ReplaceStep{content_start + old_children.offset_of(prefix),
                       content_start + old_children.offset_of(old_count - suffix),
                       Fragment(std::vector<Node>(changed.begin(), changed.end()))};
  }
}

ReplaceResult apply_replace(const Node& node, std::size_t from, std::size_t to, const Fragment& content,
                            std::size_t start) {
  return replace_in(node, from, to, content, start, false);
}

Node apply_add_mark(const Node& node, std::size_t from, std::size_t to, std::string_view mark_name,
                    const MarkAttrs* attrs, std::span<const MarkTypePtr> mark_types, std::size_t start) {
  MarkTypePtr mark_type;
  for (const auto& type : mark_types) {
    if (type->name == mark_name) {
      mark_type = type;
      break;
    }
  }
  if (!mark_type) return node;
  auto change = [&](const MarkList& marks) -> std::optional<MarkList> {
    for (const Mark& mark : marks) {
      // A text that already carries the mark keeps it with its present attributes, even if attrs
      // differs.
      if (mark.name() == mark_name) return std::nullopt;
    }
    MarkList added = marks;
    added.push_back(Mark{mark_type, attrs ? *attrs : MarkAttrs{}});
    return added;
  };
  return apply_mark_change(node, from, to, start, change);
}

Node apply_remove_mark(const Node& node, std::size_t from, std::size_t to, std::string_view mark_name,
                       std::size_t start) {
  auto change = [&](const MarkList& marks) -> std::optional<MarkList> {
    MarkList kept;
    for (const Mark& mark : marks) {
      if (mark.name() != mark_name) kept.push_back(mark);
    }
    if (kept.size() == marks.size()) return std::nullopt;
    return kept;
  };
  return apply_mark_change(node, from, to, start, change);
}

}  // namespace editor_core::model
