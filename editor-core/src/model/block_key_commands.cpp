/*
 * Gives Enter and Backspace their special meaning inside code blocks, blockquotes and the document
 * title. Each command first looks at where the head stands and returns false when the key is not
 * its concern, before it touches the transaction. The code block and quote commands make their
 * edits inside a callback passed to commit, replacing whole nodes and then placing the cursor by
 * counting from the start of the replaced node. The title commands only move the cursor.
 */
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/block_key_commands.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include "command_support.hpp"

#include <optional>
#include <vector>

namespace editor_core::model {

namespace {

// The innermost ancestor of the head (the root excluded) that is defining and has `name`.
std::optional<base_commands::PlacedNode> defining_ancestor(const EditorState& state, std::string_view name) {
  // The path runs from the root at depth 0 inward, so counting down meets the innermost node
  // first, and stopping before 0 leaves the root out.
  ResolvedPos resolved = state.doc().resolve(state.selection().head());
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    const Node& node = resolved.path[depth];
    if (node.type().defining && node.type_name() == name) return base_commands::PlacedNode{resolved.starts[depth], node};
  }
  return std::nullopt;
}

using command_support::commit;
using command_support::fresh_paragraph;
using command_support::replace;

// Zero stands for "no title": a title counts only as the document's first child.
std::size_t title_size(const Node& doc) {
  return doc.child_count() > 0 && doc.child(0).type_name() == "title" ? doc.child(0).node_size() : 0;
}

}  // namespace

namespace code_block {

bool insert_newline(const EditorState& state, Transaction* tr) {
  if (!defining_ancestor(state, "code_block")) return false;
  if (!state.schema().text_type()) return false;
  std::size_t head = state.selection().head();
  // The cursor goes one position further because the line feed takes one character position.
  return commit(state, tr, [&](Transaction& scratch) {
    if (!scratch.insert_text(head, "\n")) return false;
    scratch.set_selection(Selection::cursor(head + 1));
    return true;
  });
}

bool backspace(const EditorState& state, Transaction* tr) {
  auto block = defining_ancestor(state, "code_block");
  // Only an empty block with the head at its first text position is turned into a paragraph;
  // otherwise the key is left to others.
  if (!block || block->node.has_text() || state.selection().head() != block->start + 1) return false;
  auto paragraph = fresh_paragraph(state.schema());
  if (!paragraph) return false;
  return commit(state, tr, [&](Transaction& scratch) {
    if (!replace(scratch, block->start, block->start + block->node.node_size(), {*paragraph})) return false;
    scratch.set_selection(Selection::cursor(block->start + 1));
    return true;
  });
}

}  // namespace code_block

namespace blockquote {

bool enter(const EditorState& state, Transaction* tr) {
  auto quote = defining_ancestor(state, "blockquote");
  if (!quote) return false;
  auto paragraph = fresh_paragraph(state.schema());
  if (!paragraph) return false;
  std::size_t head = state.selection().head();
  const Node& q = quote->node;
  std::size_t c = quote->start;
  std::size_t quote_end = c + q.node_size();
  const Fragment& children = q.content();
  // Keeps the unsigned subtraction in the next statement from wrapping when the head lies before
  // the quote's content.
  if (head < c + 1) return false;
  std::size_t index = children.index_after(head - c - 1);
  if (index == children.child_count()) return false;
  const Node& line = children.child(index);
  // A list or a table inside the quote has an Enter of its own; its content stays whole.
  if (!line.type().is_textblock()) return false;
  std::size_t line_start = c + 1 + children.offset_of(index);
  std::size_t length = line.content().text_length();
  NodeTypePtr quote_type = q.type_ptr();

  return commit(state, tr, [&](Transaction& scratch) {
    // Enter on an empty line leaves the quote: the line is taken out and a paragraph follows the
    // remaining quote, or replaces the quote when that was its only line. If the replacement is
    // refused, control falls through to the cases below.
    if (length == 0) {
      std::vector<Node> rest = std::vector<Node>(children.begin(), children.end());
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(index));
      if (rest.empty()) {
        if (replace(scratch, c, quote_end, {*paragraph})) {
          scratch.set_selection(Selection::cursor(c + 1));
          return true;
        }
      } else {
        Node kept = NodeType::create(quote_type, {}, std::move(rest));
        std::size_t cursor = c + kept.node_size() + 1;
        if (replace(scratch, c, quote_end, {std::move(kept), *paragraph})) {
          scratch.set_selection(Selection::cursor(cursor));
          return true;
        }
      }
    }
    // At the end of the last line nothing has to be split: the quote stays untouched and the
    // paragraph is inserted right behind it.
    if (index + 1 == children.child_count() && head == line_start + 1 + length) {
      if (replace(scratch, quote_end, quote_end, {*paragraph})) {
        scratch.set_selection(Selection::cursor(quote_end + 1));
        return true;
      }
    }
    // The head can sit on the line's opening boundary, which counts as offset 0. With a quote at
    // 10 holding only "abcd", the line starts at 11 and its text at 12, so head 14 gives offset 2
    // and the halves "ab" and "cd".
    std::size_t offset = head > line_start + 1 ? head - line_start - 1 : 0;
    auto [left, right] = base_commands::cut_inline_content(line, offset);
    NodeTypePtr text_type = state.schema().text_type();
    // A cut at either edge leaves one half without nodes; an empty text node fills it.
    if (left.empty()) left.push_back(Node::text(text_type, ""));
    if (right.empty()) right.push_back(Node::text(text_type, ""));
    std::vector<Node> before(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(index));
    before.push_back(NodeType::create(line.type_ptr(), {}, std::move(left)));
    Node first_quote = NodeType::create(quote_type, {}, std::move(before));
    // The new paragraph starts where the first quote ends, and its text one position later. In the
    // example above the first quote has size 6, so the cursor lands at 10 + 6 + 1 = 17.
    std::size_t cursor = c + first_quote.node_size() + 1;
    std::vector<Node> content{std::move(first_quote),
                              NodeType::create(state.schema().default_block_type(), {}, std::move(right))};
    // The quote's later children stay quoted, in a second quote after the new paragraph.
    if (index + 1 < children.child_count()) {
      content.push_back(NodeType::create(
          quote_type, {}, std::vector<Node>(children.begin() + static_cast<std::ptrdiff_t>(index) + 1, children.end())));
    }
    if (!replace(scratch, c, quote_end, std::move(content))) return false;
    scratch.set_selection(Selection::cursor(cursor));
    return true;
  });
}

}  // namespace blockquote

namespace title {

bool enter(const EditorState& state, Transaction* tr) {
  std::size_t size = title_size(state.doc());
  std::size_t head = state.selection().head();
  // The title starts at position 1, so its text ends at `size` and the text of the next block
  // begins at `size + 2`. For the title "Hello" the size is 7: the text spans 2 to 7, and Enter
  // moves to 9 without splitting the title.
  if (size == 0 || head < 1 || head > size) return false;
  if (tr != nullptr) tr->set_selection(Selection::cursor(size + 2));
  return true;
}

bool backspace(const EditorState& state, Transaction* tr) {
  std::size_t size = title_size(state.doc());
  // The reverse of enter: from the first text position after the title the cursor returns to the
  // title's end, and the two blocks are not joined.
  if (size == 0 || state.selection().head() != size + 2) return false;
  if (tr != nullptr) tr->set_selection(Selection::cursor(size));
  return true;
}

}  // namespace title

}  // namespace editor_core::model
