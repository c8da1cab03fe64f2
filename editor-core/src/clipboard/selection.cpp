/*
 * Cuts the part between two positions out of a document tree. A node that is not a text takes one
 * position before its children and one after them, a text takes one for each scalar, and `from` is
 * included while `to` is not. collect_selection picks the treatment by node type and recurses with
 * each child's own start. Lists and items are rebuilt round what was selected, textblocks have
 * their texts cut, and other containers are taken whole or replaced by their selected children.
 */
#include <editor_core/clipboard/selection.hpp>

#include <algorithm>
#include <string_view>
#include <utility>

namespace editor_core::clipboard {

namespace {

using model::Node;

bool is_list_name(std::string_view name) {
  return name == "bullet_list" || name == "ordered_list" || name == "task_list";
}

// The horizontal rule is flagged inline but stands as a block of its own (group
// "block"); taken for inline content it would be dropped from copies, and a quote that
// starts with one would be read as a textblock and lose its paragraphs.
bool is_inline_content(const Node& node) {
  return node.is_text() || (node.type().is_inline && !node.type().is_block());
}

bool is_textblock(const Node& node) {
  // The first child alone decides. A block without children is not a textblock and is handled by
  // its own branch in collect_selection.
  return is_inline_content(node) || (node.child_count() > 0 && is_inline_content(node.child(0)));
}

// Calls `visit(child, child_start)` for each child of `node` (which starts at `start`)
// that starts before `to` and ends after `from`.
template <class Visit>
void for_each_touched_child(const Node& node, std::size_t from, std::size_t to, std::size_t start, Visit&& visit) {
  // The first child starts one position after its parent. Starts only grow, so the loop can end at
  // the first child at or behind `to`. A child that ends exactly at `from` is not visited: a text
  // at 1 to 4 is left out when `from` is 4.
  std::size_t child_start = start + 1;
  for (const Node& child : node.content()) {
    if (child_start >= to) break;
    std::size_t child_end = child_start + child.node_size();
    if (child_end > from) visit(child, child_start);
    child_start = child_end;
  }
}

void collect_children(const Node& node, std::size_t from, std::size_t to, std::size_t start, std::vector<Node>& out) {
  for_each_touched_child(node, from, to, start, [&](const Node& child, std::size_t child_start) {
    collect_selection(child, from, to, child_start, out);
  });
}

bool is_outside(const Node& node, std::size_t from, std::size_t to, std::size_t start) {
  return start >= to || from >= start + node.node_size();
}

void collect_item(const Node& item, std::size_t from, std::size_t to, std::size_t start, std::vector<Node>& out) {
  if (is_outside(item, from, to, start)) return;
  std::vector<Node> content;
  for_each_touched_child(item, from, to, start, [&](const Node& child, std::size_t child_start) {
    if (is_list_name(child.type_name())) {
      collect_selection(child, from, to, child_start, content);
      return;
    }
    std::vector<Node> parts;
    collect_selection(child, from, to, child_start, parts);
    if (parts.empty()) return;
    // Bare inline parts cannot stand in an item by themselves, so they are wrapped in a node of
    // the child's type and attributes. Parts that are already blocks are moved over as they are.
    if (is_inline_content(parts.front())) {
      content.push_back(Node::make(child.type_ptr(), child.attrs(), model::Fragment(std::move(parts))));
    } else {
      std::move(parts.begin(), parts.end(), std::back_inserter(content));
    }
  });
  // An item with nothing selected in it disappears instead of leaving an empty one.
  if (!content.empty()) out.push_back(Node::make(item.type_ptr(), item.attrs(), model::Fragment(std::move(content))));
}

void collect_textblock(const Node& block, std::size_t from, std::size_t to, std::size_t start, std::vector<Node>& out) {
  if (is_outside(block, from, to, start)) return;
  std::vector<Node> texts;
  for_each_touched_child(block, from, to, start, [&](const Node& child, std::size_t child_start) {
    if (!child.is_text()) return;
    std::size_t child_end = child_start + child.node_size();
    // The range is clipped to the child and made relative to it. For "hello" starting at 5, with
    // `from` 7 and `to` 9, `first` is 2 and `last` is 4, which cuts out "ll".
    std::size_t first = std::max(from, child_start) - child_start;
    std::size_t last = std::min(to, child_end) - child_start;
    if (first >= last) return;
    if (first == 0 && last == child.node_size()) {
      // A fully selected text is passed on as the same node, which the is_same test below relies
      // on.
      texts.push_back(child);
      return;
    }
    std::string_view text = child.text_view();
    // Positions count scalars but substr counts bytes: in "éa" the scalar offset 1 is the byte
    // offset 2.
    std::size_t begin = model::byte_offset_of_scalar(text, first);
    std::size_t end = model::byte_offset_of_scalar(text, last);
    texts.push_back(Node::text(child.type_ptr(), std::string(text.substr(begin, end - begin)), child.marks()));
  });
  if (texts.empty()) return;
  // A block selected whole is shared rather than rebuilt, which keeps copying a long
  // document cheap.
  bool is_whole = texts.size() == block.child_count() && block.marks().empty();
  for (std::size_t i = 0; is_whole && i < texts.size(); ++i) is_whole = texts[i].is_same(block.child(i));
  out.push_back(is_whole ? block : Node::make(block.type_ptr(), block.attrs(), model::Fragment(std::move(texts))));
}

// A copy of type, attributes and content, without marks.
Node copy_of(const Node& node) {
  return node.marks().empty() ? node : Node::make(node.type_ptr(), node.attrs(), node.content());
}

}  // namespace

void collect_selection(const Node& node, std::size_t from, std::size_t to, std::size_t start, std::vector<Node>& out) {
  const std::string& name = node.type_name();
  if (node.is_text()) return;  // its textblock cuts it
  if (name == "doc" || name == "document") {
    collect_children(node, from, to, start, out);
  } else if (is_list_name(name)) {
    std::vector<Node> items;
    collect_children(node, from, to, start, items);
    if (!items.empty()) out.push_back(Node::make(node.type_ptr(), node.attrs(), model::Fragment(std::move(items))));
  } else if (name == "list_item" || name == "task_item") {
    collect_item(node, from, to, start, out);
  } else if (node.child_count() == 0 && !is_inline_content(node)) {
    // A block without children, such as an empty paragraph or a horizontal rule, has no text to
    // cut and is copied if the range touches it.
    if (!is_outside(node, from, to, start)) out.push_back(Node::make(node.type_ptr(), node.attrs(), model::Fragment()));
  } else if (is_textblock(node)) {
    collect_textblock(node, from, to, start, out);
  } else if (node.child_count() > 0) {
    // These are the positions just before the first child and just after the last one.
    auto first = first_text_position(node, start + 1);
    auto last = last_text_end(node, start + node.node_size() - 1);
    // The container is kept when all its text is selected, even if the range stops short of its
    // edges. A quote at 0 holding the paragraph "ab" has its text from 2 to 4, so the range 2 to 4
    // copies the quote. The range 3 to 4 gives only the paragraph "b", without the quote.
    if (first && last && *first >= from && *last <= to) {
      out.push_back(copy_of(node));
    } else {
      collect_children(node, from, to, start, out);
    }
  }
}

// `first_child` is the position of the first child, not of the node. Empty texts are passed over,
// and the result is empty when there is no text below the node.
std::optional<std::size_t> first_text_position(const Node& node, std::size_t first_child) {
  std::size_t child_start = first_child;
  for (const Node& child : node.content()) {
    if (child.is_text()) {
      if (child.node_size() > 0) return child_start;
    } else if (auto found = first_text_position(child, child_start + 1)) {
      return found;
    }
    child_start += child.node_size();
  }
  return std::nullopt;
}

std::optional<std::size_t> last_text_end(const Node& node, std::size_t after_last_child) {
  std::size_t child_end = after_last_child;
  const model::Fragment& children = node.content();
  // Counting down inside the condition ends the loop properly for an unsigned index and for a node
  // without children.
  for (std::size_t i = children.child_count(); i-- > 0;) {
    const Node& child = children.child(i);
    if (child.is_text()) {
      // The mirror of first_text_position: the walk goes backwards from the end, and stepping into
      // a child subtracts one for the position that closes it.
      if (child.node_size() > 0) return child_end;
    } else if (auto found = last_text_end(child, child_end - 1)) {
      return found;
    }
    child_end -= child.node_size();
  }
  return std::nullopt;
}

}  // namespace editor_core::clipboard
