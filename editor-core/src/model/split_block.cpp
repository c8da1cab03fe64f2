/*
 * Splits the block at the selection head in two and puts the cursor into the second half.
 * split_block_at goes down from the document to the block whose text holds the head, divides its
 * children with cut_inline_content and swaps the block for both halves in one replace step.
 * split_block sets the selection only after that step has succeeded.
 */
#include <editor_core/model/base_commands.hpp>

namespace editor_core::model::base_commands {

// k counts characters from the start of the block's text. A child that ends at k goes left whole,
// and only a text with k strictly inside is cut: "abc", "de" at 4 gives "abc", "d" on the left and
// "e" on the right.
std::pair<std::vector<Node>, std::vector<Node>> cut_inline_content(const Node& block, std::size_t k) {
  std::vector<Node> left;
  std::vector<Node> right;
  std::size_t offset = 0;
  for (const Node& child : block.content()) {
    std::size_t length = child.is_text() ? child.node_size() : 0;
    if (offset + length <= k) {
      left.push_back(child);
    } else if (child.is_text() && offset < k) {
      std::string_view text = child.text_view();
      std::size_t cut = byte_offset_of_scalar(text, k - offset);
      left.push_back(child.with_text(std::string(text.substr(0, cut))));
      right.push_back(child.with_text(std::string(text.substr(cut))));
    } else {
      right.push_back(child);
    }
    offset += length;
  }
  return {std::move(left), std::move(right)};
}

std::optional<std::size_t> split_block_at(const Node& node, std::size_t head, std::size_t start, Transaction& tr,
                                          const Schema& schema) {
  if (node.is_text()) return std::nullopt;
  const NodeType& type = node.type();
  std::size_t text_start = start + 1;
  if (type.is_block()) {
    std::size_t length = node.content().text_length();
    if (text_start <= head && head <= text_start + length) {
      NodeTypePtr default_type = schema.default_block_type();
      NodeTypePtr text_type = schema.text_type();
      if (!default_type || !text_type) return std::nullopt;
      auto [left_children, right_children] = cut_inline_content(node, head - text_start);
      if (left_children.empty()) left_children.push_back(Node::text(text_type, ""));
      if (right_children.empty()) right_children.push_back(Node::text(text_type, ""));
      auto keep = [&](std::vector<Node> children) {
        return Node::make(node.type_ptr(), node.attrs(), Fragment(std::move(children)));
      };
      auto fresh = [&](std::vector<Node> children) {
        return NodeType::create(default_type, {}, std::move(children));
      };
      // A defining block keeps its type and attributes on one side: a heading "Title" split after
      // "Ti" becomes a heading "Ti" and a default block "tle". A block that is not defining turns
      // into two default blocks.
      Node left = !type.defining || head == text_start ? fresh(std::move(left_children)) : keep(std::move(left_children));
      // At the very start of a defining block (a heading) the block stays whole after a
      // fresh one.
      Node right = type.defining && head == text_start ? keep(std::move(right_children)) : fresh(std::move(right_children));
      // Read before left is moved into the fragment below. For a block at 1 with "abcd" split
      // after "ab", left has size 4 and the cursor is 6, just inside the right block.
      std::size_t cursor = start + left.node_size() + 1;
      if (!tr.step(ReplaceStep{start, start + node.node_size(), Fragment({std::move(left), std::move(right)})})) {
        return std::nullopt;
      }
      return cursor;
    }
  }
  // Only the child whose range holds the head can hold a block to split: a block's text
  // lies strictly inside it.
  const Fragment& children = node.content();
  // The first test also keeps head - text_start from wrapping below zero.
  if (head < text_start || children.empty()) return std::nullopt;
  std::size_t index = children.index_after(head - text_start);
  if (index == children.child_count()) return std::nullopt;
  return split_block_at(children.child(index), head, text_start + children.offset_of(index), tr, schema);
}

bool split_block(const EditorState& state, Transaction* tr) {
  std::size_t head = state.selection().head();
  // Without a transaction this is a dry run: the split is carried out on a scratch one, so the
  // answer comes from the same path as the real command.
  if (tr == nullptr) {
    Transaction scratch = state.tr();
    return split_block_at(state.doc(), head, 0, scratch, state.schema()).has_value();
  }
  auto cursor = split_block_at(state.doc(), head, 0, *tr, state.schema());
  if (!cursor) return false;
  tr->set_selection(Selection::cursor(*cursor));
  return true;
}

}  // namespace editor_core::model::base_commands
