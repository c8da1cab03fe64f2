#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/resolved_pos.hpp>

namespace editor_core::model::base_commands {

MarkList inherited_marks(const Transaction& tr, std::size_t pos) {
  ResolvedPos resolved = tr.doc().resolve(pos);
  const std::optional<Node>& before = resolved.node_before;
  const std::optional<Node>& after = resolved.node_after;
  if (before && before->is_text()) {
    MarkList inherited;
    for (const Mark& mark : before->marks()) {
      // A mark that does not continue at its edge (a link) carries on only when the text
      // after the position has it too.
      bool continues = mark.type->inclusive || (after && after->is_text() && after->has_mark(mark.name()));
      if (continues) inherited.push_back(mark);
    }
    return inherited;
  }
  if (after && after->is_text()) return after->marks();
  return {};
}

bool toggle_mark_command(std::string_view mark_name, const EditorState& state, Transaction* tr) {
  if (!state.schema().find_mark_type(mark_name)) return false;
  auto [from, to] = state.selection().range();
  if (from == to) return false;
  if (tr == nullptr) return true;
  if (state.doc().range_has_mark(from, to, mark_name, 0)) {
    (void)tr->step(RemoveMarkStep{std::string(mark_name), from, to});
  } else {
    (void)tr->step(AddMarkStep{std::string(mark_name), from, to, std::nullopt});
  }
  return true;
}

namespace {

// A block whose children are all inline: a node of the group "block" (or a group that
// names it) whose type holds inline content. Leaf blocks (an image, a rule) hold none and
// stay as they are.
bool is_convertible_textblock(const Node& node) {
  const NodeType& type = node.type();
  if (!type.group || type.group->find("block") == std::string::npos || !type.is_textblock()) return false;
  for (const Node& child : node.content()) {
    if (!child.is_text() && !child.type().is_inline) return false;
  }
  return true;
}

void collect_convertible(const Node& node, std::size_t start, std::size_t from, std::size_t to,
                         std::vector<PlacedNode>& out) {
  const Fragment& children = node.content();
  std::size_t content_start = start + 1;
  std::size_t index = from > content_start ? children.index_after(from - content_start - 1) : 0;
  for (; index < children.child_count(); ++index) {
    const Node& child = children.child(index);
    std::size_t child_start = content_start + children.offset_of(index);
    if (child_start > to) break;
    if (child.is_text()) continue;
    std::size_t size = child.node_size();
    if (is_convertible_textblock(child)) {
      if (from <= child_start + size - 1 && to >= child_start + 1) out.push_back({child_start, child});
    } else if (from <= child_start + size) {
      collect_convertible(child, child_start, from, to, out);
    }
  }
}

}  // namespace

NamedBlockType named_block_type(std::string name, Attrs attrs) { return {std::move(name), std::move(attrs)}; }

bool set_block_type(const NamedBlockType& block_type, const EditorState& state, Transaction* tr) {
  NodeTypePtr type = state.schema().find_node_type(block_type.name);
  if (!type) return false;
  auto [from, to] = state.selection().range();
  std::vector<PlacedNode> blocks;
  collect_convertible(state.doc(), 0, from, to, blocks);
  if (blocks.empty()) return false;
  // A dry run converts on a scratch transaction: the content rules of the parents decide.
  std::optional<Transaction> scratch;
  if (tr == nullptr) tr = &scratch.emplace(state.tr());
  Attrs attrs = type->default_attrs;
  for (const auto& [key, value] : block_type.attrs) attrs.insert_or_assign(key, value);
  bool is_converted = false;
  // Last to first, so that the positions of the blocks not yet replaced stay valid.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    Node replacement = Node::make(type, attrs, it->node.content());
    if (tr->step(ReplaceStep{it->start, it->start + it->node.node_size(), Fragment({std::move(replacement)})})) {
      is_converted = true;
    }
  }
  if (!is_converted) return false;
  // A replacement keeps the children and so the size of the block it replaces: every
  // position, the head included, is where it was.
  tr->set_selection(Selection::cursor(state.selection().head()));
  return true;
}

Keymap base_keymap() {
  Keymap keymap;
  keymap.bind("ArrowLeft", cursor_left)
      .bind("ArrowRight", cursor_right)
      .bind("ArrowUp", cursor_up)
      .bind("ArrowDown", cursor_down)
      .bind("Shift-ArrowLeft", extend_left)
      .bind("Shift-ArrowRight", extend_right)
      .bind("Shift-ArrowUp", extend_up)
      .bind("Shift-ArrowDown", extend_down)
      .bind("Alt-ArrowLeft", word_left)
      .bind("Alt-ArrowRight", word_right)
      .bind("Shift-Alt-ArrowLeft", extend_word_left)
      .bind("Shift-Alt-ArrowRight", extend_word_right)
      .bind("Mod-ArrowLeft", line_start)
      .bind("Mod-ArrowRight", line_end)
      .bind("Shift-Mod-ArrowLeft", extend_line_start)
      .bind("Shift-Mod-ArrowRight", extend_line_end)
      .bind("Enter", split_block)
      .bind("Alt-Backspace", delete_word_backward)
      .bind("Mod-Backspace", delete_line_backward)
      .bind("Backspace", backspace);
  return keymap;
}

}  // namespace editor_core::model::base_commands
