// Caret movement on the document tree: by character, word, whole textblock "line", and up
// or down by code line or textblock, keeping the column as a character offset. Every
// search starts from the head and walks only the children on its way (binary search by
// position), so a move costs the same in a short and in a long document.
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include <base/unicode.hpp>
#include <base/utf8.hpp>

#include <algorithm>

namespace editor_core::model::base_commands {

namespace {

using Predicate = bool (*)(const NodeType&);

// Stricter than has_inline_content, which does not ask whether the type is a block.
bool is_textblock(const NodeType& type) { return type.is_block() && type.is_textblock(); }

// The first node in document order that satisfies `matches` and starts at or after `from`.
std::optional<PlacedNode> find_forward(const Node& node, std::size_t start, std::size_t from, Predicate matches) {
  if (node.is_text()) return std::nullopt;
  // The node is tested before its children, so a matching container wins over a match inside it.
  if (start >= from && matches(node.type())) return PlacedNode{start, node};
  const Fragment& children = node.content();
  std::size_t content_start = start + 1;
  // Children that end at or before `from` hold nothing that starts after it.
  std::size_t index = from > content_start ? children.index_after(from - content_start) : 0;
  for (; index < children.child_count(); ++index) {
    if (auto found = find_forward(children.child(index), content_start + children.offset_of(index), from, matches)) {
      return found;
    }
  }
  return std::nullopt;
}

// The last node in document order that satisfies `matches` and starts before `before`.
std::optional<PlacedNode> find_backward(const Node& node, std::size_t start, std::size_t before, Predicate matches) {
  // Everything inside a node starts after the node itself, so a node at or beyond `before` rules
  // out its whole subtree.
  if (node.is_text() || start >= before) return std::nullopt;
  const Fragment& children = node.content();
  std::size_t content_start = start + 1;
  if (before > content_start && children.child_count() > 0) {
    // index_after can answer with the child count when no child lies there; the clamp then starts
    // the search at the last child.
    std::size_t last = std::min(children.index_after(before - 1 - content_start), children.child_count() - 1);
    for (std::size_t index = last + 1; index-- > 0;) {
      if (auto found = find_backward(children.child(index), content_start + children.offset_of(index), before, matches)) {
        return found;
      }
    }
  }
  // The node comes last because it precedes its descendants in document order; a match among them
  // is the later one.
  if (matches(node.type())) return PlacedNode{start, node};
  return std::nullopt;
}

// The innermost ancestor of the resolved position (the root excluded) that satisfies `matches`.
std::optional<PlacedNode> innermost_ancestor(const ResolvedPos& resolved, Predicate matches) {
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    if (matches(resolved.path[depth].type())) return PlacedNode{resolved.starts[depth], resolved.path[depth]};
  }
  return std::nullopt;
}

bool has_inline_content(const NodeType& type) { return type.is_textblock(); }
bool is_code_block(const NodeType& type) { return type.code && type.name == "code_block"; }

// The index of the line that holds character offset `offset`, if any.
std::optional<std::size_t> line_holding(const std::vector<CodeLine>& lines, std::size_t offset) {
  // Both ends of a line are inclusive, yet no offset fits two lines, because the line feed takes
  // an offset of its own. In "ab\ncd" the lines cover 0 to 2 and 3 to 5.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].start <= offset && offset <= lines[i].start + lines[i].length) return i;
  }
  return std::nullopt;
}

// A code block around `head` and the line holding it.
struct CodePosition {
  std::size_t text_start = 0;  // T: the start of the block's text
  // Line starts are offsets from `text_start`, not document positions. `line` is an index into
  // this list, and `column` counts from the start of that line.
  std::vector<CodeLine> lines;
  std::size_t line = 0;
  std::size_t column = 0;
};

std::optional<CodePosition> code_position(const Node& doc, std::size_t head) {
  auto block = code_block_ancestor(doc, head);
  if (!block) return std::nullopt;
  CodePosition position;
  position.text_start = block->start + 1;
  // The block's opening boundary lies before its text and on no line.
  if (head < position.text_start) return std::nullopt;
  position.lines = code_lines(block->node);
  auto line = line_holding(position.lines, head - position.text_start);
  if (!line) return std::nullopt;
  position.line = *line;
  position.column = head - position.text_start - position.lines[*line].start;
  return position;
}

// The head moved to the previous (direction -1) or next (+1) line of its code block, if
// it is in one and not on the first or last line.
std::optional<std::size_t> code_line_step(const Node& doc, std::size_t head, int direction) {
  auto position = code_position(doc, head);
  if (!position) return std::nullopt;
  // The edge lines yield nothing, which lets position_vertical go on to a neighbouring block.
  // These tests also keep the index below within the list.
  if (direction < 0 && position->line == 0) return std::nullopt;
  if (direction > 0 && position->line + 1 == position->lines.size()) return std::nullopt;
  const CodeLine& target = position->lines[direction < 0 ? position->line - 1 : position->line + 1];
  // The column is cut to the target's length: from column 5, a line of length 2 is entered at its
  // end.
  return position->text_start + target.start + std::min(target.length, position->column);
}

std::size_t text_length(const Node& node) { return node.content().text_length(); }

// The common last step of the caret commands. Without a target the command does not apply; without
// a transaction it only reports that it would. An extending move keeps the selection's `first` and
// moves the other end.
bool set_head(const EditorState& state, Transaction* tr, std::optional<std::size_t> head, bool extend) {
  if (!head) return false;
  if (tr != nullptr) {
    tr->set_selection(extend ? Selection::text(state.selection().first, *head) : Selection::cursor(*head));
  }
  return true;
}

// Steps one position back within the textblock, or else walks back to the nearest position inside
// another textblock's text. With the paragraphs "ab" (text 2 to 4) and "cd" (text 6 to 8), head 6
// goes to 4, passing over the boundary at 5. An extending move needs the head to be in a textblock
// to begin with.
std::optional<std::size_t> position_left(const Node& doc, std::size_t head, bool extend) {
  if (head < 2) return std::nullopt;
  auto range = textblock_range(doc, head);
  if (extend && !range) return std::nullopt;
  std::size_t i = head - 1;
  if (range && i >= range->start) return i;
  for (; i > 0; --i) {
    auto at = textblock_range(doc, i);
    // Positions between blocks are no place for a caret, so the position has to lie within the
    // text range found for it.
    if (at && at->start <= i && i <= at->end) return i;
  }
  return std::nullopt;
}

// The mirror of position_left: in the same two paragraphs head 4 goes to 6.
std::optional<std::size_t> position_right(const Node& doc, std::size_t head, bool extend) {
  std::size_t size = doc.node_size();
  std::size_t i = head + 1;
  if (i >= size) return std::nullopt;
  auto range = textblock_range(doc, head);
  if (extend && !range) return std::nullopt;
  if (range && range->end >= i) return i;
  // The last position of the document lies behind its last block, so the walk stops one short of
  // it. In the example the document has size 10, and 8, the end of "cd", is the last position
  // tried.
  for (; i + 1 < size; ++i) {
    auto at = textblock_range(doc, i);
    if (at && at->start <= i && i <= at->end) return i;
  }
  return std::nullopt;
}

// The block a vertical move leaves: the listed textblock holding the head, else its
// code block.
std::optional<PlacedNode> vertical_source(const Node& doc, std::size_t head) {
  ResolvedPos resolved = doc.resolve(head);
  if (auto listed = innermost_ancestor(resolved, is_listed_textblock)) return listed;
  return innermost_ancestor(resolved, is_code_block);
}

std::optional<std::size_t> position_vertical(const Node& doc, std::size_t head, int direction) {
  // A code block is first walked line by line; only from its first or last line does the search
  // for another block begin.
  if (auto in_block = code_line_step(doc, head, direction)) return in_block;
  auto source = vertical_source(doc, head);
  if (!source) return std::nullopt;
  std::size_t end = source->start + source->node.node_size();
  // Downward the search starts at the end of the source and upward before its start, so the source
  // cannot be found again.
  auto target = direction > 0 ? first_textblock_from(doc, end) : last_textblock_before(doc, source->start);
  if (!target) return std::nullopt;
  // A head on the block's opening boundary counts as column 0 instead of wrapping below zero.
  std::size_t column = head > source->start + 1 ? head - source->start - 1 : 0;
  std::size_t text_start = target->start + 1;
  // A code block is entered at the line nearest to the one left: the first when moving down, the
  // last when moving up. code_lines returns at least one line even for an empty block, so front
  // and back are valid.
  if (is_code_block(target->node.type())) {
    auto lines = code_lines(target->node);
    const CodeLine& line = direction > 0 ? lines.front() : lines.back();
    return text_start + line.start + std::min(line.length, column);
  }
  return text_start + std::min(text_length(target->node), column);
}

// Extending moves go through the textblock list alone, so they pass over code blocks.
std::optional<std::size_t> position_extend_vertical(const Node& doc, std::size_t head, int direction) {
  if (auto in_block = code_line_step(doc, head, direction)) return in_block;
  auto current = innermost_ancestor(doc.resolve(head), is_listed_textblock);
  if (!current) return std::nullopt;
  // Here the target is another listed textblock and is treated as a single line, so the column is
  // measured and cut against its whole text.
  auto target = direction > 0 ? first_listed_textblock_from(doc, current->start + current->node.node_size())
                              : last_listed_textblock_before(doc, current->start);
  if (!target) return std::nullopt;
  std::size_t column = head > current->start + 1 ? head - current->start - 1 : 0;
  return target->start + 1 + std::min(text_length(target->node), column);
}

// Offsets into the code point text are added directly to the block's start, since a character
// takes one position. In "foo bar" the offset goes from 7 to 4 and then to 0; from 0 nothing
// changes, and position_left crosses into the block before.
std::optional<std::size_t> position_word_left(const Node& doc, std::size_t head, bool extend) {
  auto block = textblock_text(doc, head);
  if (!block) return std::nullopt;
  std::size_t k = head > block->start ? head - block->start : 0;
  std::size_t offset = word_start_before(block->text, k);
  if (block->start + offset != head) return block->start + offset;
  return position_left(doc, head, extend);
}

std::optional<std::size_t> position_word_right(const Node& doc, std::size_t head, bool extend) {
  auto block = textblock_text(doc, head);
  if (!block) return std::nullopt;
  std::size_t k = head > block->start ? head - block->start : 0;
  // No word is left in this block, so a plain step to the right leads into the next one. In "foo
  // bar" the offset goes 0, 4, 7 before this case applies.
  if (k >= block->text.size()) return position_right(doc, head, extend);
  std::size_t offset = word_start_after(block->text, k);
  if (block->start + offset == head) return position_right(doc, head, extend);
  return block->start + offset;
}

std::optional<std::size_t> position_line_edge(const Node& doc, std::size_t head, bool to_end) {
  // The code block is tried first because its lines are narrower than the block: textblock_range
  // would give the edges of the entire text.
  if (auto position = code_position(doc, head)) {
    const CodeLine& line = position->lines[position->line];
    return position->text_start + line.start + (to_end ? line.length : 0);
  }
  auto range = textblock_range(doc, head);
  if (!range) return std::nullopt;
  return to_end ? range->end : range->start;
}

}  // namespace

// Both ends are caret positions: `start` lies before the first character and `end` behind the
// last, so an empty block has the two equal.
std::optional<TextblockRange> textblock_range(const Node& doc, std::size_t pos) {
  auto block = innermost_ancestor(doc.resolve(pos), has_inline_content);
  if (!block) return std::nullopt;
  std::size_t start = block->start + 1;
  return TextblockRange{start, start + block->node.content_size()};
}

// Starts and lengths count code points, and the line feed belongs to neither of the lines it
// parts. "ab\n" gives a line at 0 of length 2 and a line at 3 of length 0.
std::vector<CodeLine> code_lines(const Node& code_block) {
  std::vector<CodeLine> lines;
  CodeLine line;
  std::size_t offset = 0;
  for (const Node& child : code_block.content()) {
    if (!child.is_text()) continue;
    for (char c : child.text_view()) {
      // UTF-8 continuation bytes have the form 10xxxxxx. Skipping them counts a character of
      // several bytes once, in step with document positions.
      if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
      if (c == '\n') {
        line.length = offset - line.start;
        lines.push_back(line);
        line.start = offset + 1;
      }
      ++offset;
    }
  }
  // The last line has no line feed to close it, so it is added here; this also gives a block
  // without text its single empty line.
  line.length = offset - line.start;
  lines.push_back(line);
  return lines;
}

std::optional<PlacedNode> code_block_ancestor(const Node& doc, std::size_t pos) {
  return innermost_ancestor(doc.resolve(pos), is_code_block);
}

// Decoding to code points makes an index into the text equal to a distance from the returned
// start; byte offsets would drift apart from positions after the first non-ASCII character.
std::optional<TextblockText> textblock_text(const Node& doc, std::size_t pos) {
  auto block = innermost_ancestor(doc.resolve(pos), has_inline_content);
  if (!block) return std::nullopt;
  std::string text;
  for (const Node& child : block->node.content()) text += child.text_view();
  return TextblockText{block->start + 1, base::utf8::to_code_points(text)};
}

// Moves back over the gap before `k`, then over the word in front of it. In "foo, bar" 8 gives 5,
// and 5 gives 0. Without any word on the left the result is 0, and a `k` beyond the text counts as
// its end.
std::size_t word_start_before(std::u32string_view text, std::size_t k) {
  std::size_t i = std::min(k, text.size());
  while (i > 0 && !base::unicode::is_word_character(text[i - 1])) --i;
  while (i > 0 && base::unicode::is_word_character(text[i - 1])) --i;
  return i;
}

// Passes the rest of the current word and then the gap behind it, so it stops at the next word's
// start and not at this word's end. In "foo, bar" 1 gives 5, and 5 gives 8, the text size, as no
// word follows.
std::size_t word_start_after(std::u32string_view text, std::size_t k) {
  if (k >= text.size()) return text.size();
  std::size_t i = k;
  while (i < text.size() && base::unicode::is_word_character(text[i])) ++i;
  while (i < text.size() && !base::unicode::is_word_character(text[i])) ++i;
  return i;
}

// Strictly before: a block that starts exactly at `pos` is not found, so a caller can pass a
// block's own start.
std::optional<PlacedNode> last_listed_textblock_before(const Node& doc, std::size_t pos) {
  return find_backward(doc, 0, pos, is_listed_textblock);
}

// Inclusive, unlike the backward searches: a block starting exactly at `pos` is found, so a caller
// passes the end of the current block to reach the next.
std::optional<PlacedNode> first_listed_textblock_from(const Node& doc, std::size_t pos) {
  return find_forward(doc, 0, pos, is_listed_textblock);
}

// Takes whatever type holds inline content, whether or not it is a block or a listed textblock.
std::optional<PlacedNode> last_inline_container_before(const Node& doc, std::size_t pos) {
  return find_backward(doc, 0, pos, has_inline_content);
}

std::optional<PlacedNode> first_textblock_from(const Node& doc, std::size_t pos) {
  return find_forward(doc, 0, pos, is_textblock);
}

std::optional<PlacedNode> last_textblock_before(const Node& doc, std::size_t pos) {
  return find_backward(doc, 0, pos, is_textblock);
}

// The first flag lets the move begin outside a textblock, and the second collapses the selection
// to a cursor. The target is counted from the head, so a selected range is not first reduced to
// its left edge.
bool cursor_left(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_left(state.doc(), state.selection().head(), false), false);
}

bool cursor_right(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_right(state.doc(), state.selection().head(), false), false);
}

bool cursor_up(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_vertical(state.doc(), state.selection().head(), -1), false);
}

bool cursor_down(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_vertical(state.doc(), state.selection().head(), 1), false);
}

// With extension on, the command returns false when the head is in no textblock, while cursor_left
// would still search for one.
bool extend_left(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_left(state.doc(), state.selection().head(), true), true);
}

bool extend_right(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_right(state.doc(), state.selection().head(), true), true);
}

// Uses the extending search rather than that of cursor_up, so the two can land in different blocks
// from the same head.
bool extend_up(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_extend_vertical(state.doc(), state.selection().head(), -1), true);
}

bool extend_down(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_extend_vertical(state.doc(), state.selection().head(), 1), true);
}

// The flag matters only when the move leaves the block, where it is passed on to position_left.
bool word_left(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_word_left(state.doc(), state.selection().head(), false), false);
}

bool word_right(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_word_right(state.doc(), state.selection().head(), false), false);
}

bool extend_word_left(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_word_left(state.doc(), state.selection().head(), true), true);
}

bool extend_word_right(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_word_right(state.doc(), state.selection().head(), true), true);
}

// Succeeds even when the head is already at the edge, because the edge is returned without being
// compared with the head.
bool line_start(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_line_edge(state.doc(), state.selection().head(), false), false);
}

bool line_end(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_line_edge(state.doc(), state.selection().head(), true), false);
}

// The final flag is what differs from line_start: the edge is the same, but the selection's
// `first` stays where it was.
bool extend_line_start(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_line_edge(state.doc(), state.selection().head(), false), true);
}

bool extend_line_end(const EditorState& state, Transaction* tr) {
  return set_head(state, tr, position_line_edge(state.doc(), state.selection().head(), true), true);
}

}  // namespace editor_core::model::base_commands
