/*
 * Defines the horizontal rule node with its Markdown form, and the command that inserts a rule
 * followed by an empty paragraph for the cursor. The command replaces an empty enclosing block and
 * otherwise inserts after the block, in a single step.
 */
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/horizontal_rule.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include "model/command_support.hpp"

namespace editor_core::model::horizontal_rule {

std::vector<NodeTypePtr> node_types() {
  // Being inline, a rule is passed over when `enclosing_block` looks for the block around a
  // position.
  return {NodeType::make({.name = "horizontal_rule", .group = "block", .markdown_writer = to_markdown, .is_inline = true})};
}

void to_markdown(const Node&, std::string& out, std::size_t) { out += "---\n\n"; }

}  // namespace editor_core::model::horizontal_rule

namespace editor_core::model::commands {

bool insert_horizontal_rule(const EditorState& state, Transaction& tr) {
  const Schema& schema = state.schema();
  NodeTypePtr rule_type = schema.find_node_type("horizontal_rule");
  NodeTypePtr paragraph_type = schema.find_node_type("paragraph");
  NodeTypePtr text_type = schema.find_node_type("text");
  if (!rule_type || !paragraph_type || !text_type) return false;

  // Only the start of a selected range decides the place; the selected content is not deleted as
  // such.
  std::size_t pos = state.selection().range().first;
  std::optional<base_commands::PlacedNode> block = command_support::enclosing_block(state.doc(), pos);

  Fragment content({NodeType::create(rule_type), NodeType::create(paragraph_type, {}, {Node::text(text_type, "")})});
  // Without an enclosing block, the content goes in at the position itself.
  std::size_t from = pos;
  std::size_t to = pos;
  std::size_t cursor = pos + 3;
  if (block && command_support::is_empty_block(block->node)) {
    from = block->start;
    to = block->start + block->node.node_size();
    // The new paragraph's opening boundary, which resolves inside it.
    cursor = block->start + 2;
  } else if (block) {
    // The rule takes two positions and the paragraph's opening one: after a block ending at 5, the
    // rule stands at 5, the paragraph at 7 and the cursor at 8.
    from = to = block->start + block->node.node_size();
    cursor = from + 3;
  }
  if (!tr.step(ReplaceStep{from, to, std::move(content)})) return false;
  tr.set_selection(Selection::cursor(cursor));
  return true;
}

}  // namespace editor_core::model::commands
