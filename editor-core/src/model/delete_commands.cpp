// The deleting commands of the base keymap. Every command works on a copy of the
// transaction that it hands back only when all of its steps were accepted, so a dry run
// answers exactly what the real run does; the blocks that survive a join keep their
// attributes and marks.
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/list_commands.hpp>
#include <editor_core/model/repair.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include "command_support.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace editor_core::model::base_commands {

namespace {

using command_support::commit;
using command_support::fresh_paragraph;
using command_support::join_inline;
using command_support::replace;
using command_support::with_children;

bool delete_range(Transaction& tr, std::size_t from, std::size_t to) {
  return tr.step(ReplaceStep{from, to, Fragment()}).has_value();
}

// Where the text of the last block with inline content before `pos` ends.
std::optional<std::size_t> end_of_text_before(const Node& doc, std::size_t pos) {
  auto block = last_inline_container_before(doc, pos);
  if (!block) return std::nullopt;
  return block->start + 1 + block->node.content_size();
}

// Deletes [from, to) and keeps lists well formed. The item the deletion emptied at `from`
// moves out of its list before the repair runs, which would otherwise drop it as empty;
// then the lists the deletion cut are repaired, and the items it emptied go.
bool delete_and_clean_up(Transaction& tr, std::size_t from, std::size_t to) {
  bool cuts_lists = needs_list_repair(tr.doc(), from, to);
  Seam seam = tr.step_unchecked(ReplaceStep{from, to, Fragment()});
  tr.set_selection(Selection::cursor(from));
  std::size_t lift_first = tr.maps().size();
  if (auto selection = lift_emptied_list_item(tr, from)) tr.set_selection(*selection);
  if (cuts_lists) {
    auto lift_maps = std::span<const StepMap>(tr.maps()).subspan(lift_first);
    seam = Seam{StepMap::map_through(lift_maps, seam.from), StepMap::map_through(lift_maps, seam.to)};
    std::size_t repair_first = tr.maps().size();
    tr.repair_lists_at(seam, EmptyItems::Remove);
    auto repair_maps = std::span<const StepMap>(tr.maps()).subspan(repair_first);
    tr.set_selection(Selection::cursor(StepMap::map_through(repair_maps, tr.selection()->head())));
  }
  return tr.check().has_value();
}

// An empty list item whose first block holds the cursor leaves its list: its first block
// stands before or after the rest of the list, the items of its nested lists of the same
// kind take its place in the list, and its other blocks go with its first block.
bool remove_empty_item(const ResolvedPos& resolved, std::size_t depth, Transaction& tr) {
  const Node& item = resolved.path[depth];
  if (depth < 2 || !is_list_type_name(resolved.path[depth - 1].type_name())) return false;
  const Node& list = resolved.path[depth - 1];
  std::size_t list_pos = resolved.starts[depth - 1];
  std::size_t list_end = list_pos + list.node_size();
  std::size_t index = resolved.indices[depth - 1];
  if (list.child_count() == 1) {
    std::vector<Node> blocks(item.content().begin(), item.content().end());
    if (!replace(tr, list_pos, list_end, std::move(blocks))) return false;
    tr.set_selection(Selection::cursor(list_pos + 1));
    return true;
  }
  std::vector<Node> items(list.content().begin(), list.content().end());
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  auto insert_at = items.begin() + static_cast<std::ptrdiff_t>(index);
  std::vector<Node> carried{item.child(0)};
  for (std::size_t i = 1; i < item.child_count(); ++i) {
    const Node& child = item.child(i);
    if (is_list_type_name(child.type_name()) && child.child_count() > 0 &&
        child.child(0).type_name() == item.type_name()) {
      insert_at = items.insert(insert_at, child.content().begin(), child.content().end());
      insert_at += static_cast<std::ptrdiff_t>(child.child_count());
    } else {
      carried.push_back(child);
    }
  }
  Node rest = list.with_content(Fragment(std::move(items)));
  std::size_t cursor = index == 0 ? list_pos + 1 : list_pos + rest.node_size() + 1;
  std::vector<Node> content;
  if (index == 0) {
    content = std::move(carried);
    content.push_back(std::move(rest));
  } else {
    content.push_back(std::move(rest));
    content.insert(content.end(), carried.begin(), carried.end());
  }
  if (!replace(tr, list_pos, list_end, std::move(content))) return false;
  tr.set_selection(Selection::cursor(cursor));
  return true;
}

bool has_inline_expression(const NodeType& type) {
  return type.content && type.content->find("inline") != std::string::npos;
}

bool expression_begins_with(const NodeType& type, std::string_view word) {
  return type.content && type.content->size() >= word.size() + 1 && type.content->starts_with(word);
}

// The empty textblock holding the head (code blocks are not among them, their own
// Backspace handles them).
bool remove_empty_textblock(const EditorState& state, const ResolvedPos& resolved, Transaction& tr) {
  const Node& doc = state.doc();
  std::size_t depth = resolved.path.size();
  while (--depth > 0 && !has_inline_expression(resolved.path[depth].type())) {
  }
  if (depth == 0) return false;
  const Node& block = resolved.path[depth];
  if (block.has_text()) return false;
  std::size_t start = resolved.starts[depth];
  std::size_t end = start + block.node_size();
  std::size_t index = resolved.indices[depth - 1];

  if (depth == 1 && index > 0 && is_leaf_block(doc.child(index - 1))) {
    std::size_t leaf_start = start - doc.child(index - 1).node_size();
    if (!delete_range(tr, leaf_start, start)) return false;
    tr.set_selection(Selection::cursor(leaf_start + 1));
    return true;
  }

  if (depth >= 2 && resolved.path[depth - 1].type().defining) {
    const Node& container = resolved.path[depth - 1];
    std::size_t container_start = resolved.starts[depth - 1];
    if (index > 0) {
      std::optional<std::size_t> cursor = end_of_text_before(doc, start);
      if (!cursor || !delete_range(tr, start, end)) return false;
      tr.set_selection(Selection::cursor(*cursor));
      return true;
    }
    if (container.child_count() != 1) return false;
    auto paragraph = fresh_paragraph(state.schema());
    if (!paragraph || !replace(tr, container_start, container_start + container.node_size(), {*paragraph})) {
      return false;
    }
    tr.set_selection(Selection::cursor(container_start + 1));
    return true;
  }

  // The title is no entry of the textblock list: an empty title stays.
  if (!is_listed_textblock(block.type())) return false;
  if (auto previous = last_listed_textblock_before(doc, start)) {
    if (!delete_range(tr, start, end)) return false;
    tr.set_selection(Selection::cursor(previous->start + 1 + previous->node.content_size()));
    return true;
  }
  if (first_listed_textblock_from(doc, end)) return false;
  auto paragraph = fresh_paragraph(state.schema());
  if (!paragraph || !replace(tr, start, end, {*paragraph})) return false;
  tr.set_selection(Selection::cursor(start + 1));
  return true;
}

// Backspace at the start of a block nested in a quote or a table cell joins it into its
// previous sibling when both hold inline content. Answers none when the join does not
// apply here and the top-level rules decide.
std::optional<bool> join_nested(const EditorState& state, const ResolvedPos& resolved, Transaction* tr) {
  std::size_t depth = resolved.path.size() - 1;
  if (depth < 2) return std::nullopt;
  const Node& block = resolved.path[depth];
  const Node& parent = resolved.path[depth - 1];
  std::size_t start = resolved.starts[depth];
  if (!block.type().is_block() || parent.child_count() == 0 || !expression_begins_with(parent.type(), "block") ||
      resolved.pos != start + 1) {
    return std::nullopt;
  }
  std::size_t index = resolved.indices[depth - 1];
  if (index == 0) return false;
  const Node& previous = parent.child(index - 1);
  if (previous.type_name() != block.type_name() &&
      !(expression_begins_with(previous.type(), "inline") && expression_begins_with(block.type(), "inline"))) {
    return std::nullopt;
  }
  std::size_t previous_start = start - previous.node_size();
  Node joined = with_children(previous, join_inline(previous.content(), block.content(), state.schema()));
  std::size_t cursor = previous_start + 1 + previous.content_size();
  bool is_joined = commit(state, tr, [&](Transaction& scratch) {
    if (!replace(scratch, previous_start, start + block.node_size(), {std::move(joined)})) return false;
    scratch.set_selection(Selection::cursor(cursor));
    return true;
  });
  if (!is_joined) return std::nullopt;
  return true;
}

}  // namespace

std::optional<Selection> lift_emptied_list_item(Transaction& tr, std::size_t pos) {
  Node doc = tr.doc();
  ResolvedPos resolved = doc.resolve(pos);
  std::size_t depth = resolved.path.size();
  while (--depth > 0 && !is_item_type_name(resolved.path[depth].type_name())) {
  }
  if (depth == 0) return std::nullopt;
  const Node& item = resolved.path[depth];
  if (item.child_count() != 1 || item.child(0).has_text()) return std::nullopt;
  // Only a list at the top level is restructured; deeper, the cursor stays where the
  // deletion left it.
  if (depth != 2 || !is_list_type_name(resolved.path[1].type_name())) return std::nullopt;
  const Node& list = resolved.path[1];
  std::size_t list_pos = resolved.starts[1];
  if (list.child_count() == 1) {
    tr.step_unchecked(ReplaceStep{list_pos, list_pos + list.node_size(), Fragment({item.child(0)})});
    return Selection::cursor(list_pos + 1);
  }
  // Two steps, so that the rest of the list keeps its positions in the maps.
  std::size_t item_pos = resolved.starts[2];
  tr.step_unchecked(ReplaceStep{item_pos, item_pos + item.node_size(), Fragment()});
  std::size_t at = resolved.indices[1] == 0 ? list_pos : list_pos + list.node_size() - item.node_size();
  tr.step_unchecked(ReplaceStep{at, at, Fragment({item.child(0)})});
  return Selection::cursor(at + 1);
}

bool backspace(const EditorState& state, Transaction* tr) {
  if (backspace_empty_block(state, nullptr)) return tr == nullptr || backspace_empty_block(state, tr);
  return delete_backward(state, tr);
}

bool backspace_empty_block(const EditorState& state, Transaction* tr) {
  // With a range selected, Backspace deletes the range, wherever the head is.
  if (!state.selection().is_cursor()) return false;
  ResolvedPos resolved = state.doc().resolve(state.selection().head());
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    const Node& item = resolved.path[depth];
    if (!is_item_type_name(item.type_name())) continue;
    // In a later block of the item the empty-block rules below apply.
    if (item.child_count() == 0 || depth + 1 >= resolved.path.size() || resolved.indices[depth] != 0) break;
    if (item.child(0).has_text()) return false;
    return commit(state, tr, [&](Transaction& scratch) { return remove_empty_item(resolved, depth, scratch); });
  }
  return commit(state, tr, [&](Transaction& scratch) { return remove_empty_textblock(state, resolved, scratch); });
}

bool delete_backward(const EditorState& state, Transaction* tr) {
  const Node& doc = state.doc();
  const Selection& selection = state.selection();
  if (!selection.is_cursor()) {
    auto [from, to] = selection.range();
    if (from != 1 || to + 1 != doc.node_size()) return delete_selection(state, tr);
    return commit(state, tr, [&](Transaction& scratch) {
      if (!scratch.delete_range(from, to)) return false;
      scratch.set_selection(Selection::cursor(2));
      return true;
    });
  }
  std::size_t anchor = selection.first;
  if (anchor < 2) return false;
  ResolvedPos resolved = doc.resolve(anchor);
  if (auto joined = join_nested(state, resolved, tr)) return *joined;
  if (resolved.path.size() < 2) return false;

  const Node& block = resolved.path[1];
  std::size_t block_start = resolved.starts[1];
  if (anchor != block_start && anchor != block_start + 1) {
    // At the start of a nested block that no join took there is no character to delete.
    if (anchor == resolved.content_start()) return false;
    // An inline node before the cursor goes whole.
    std::size_t width = resolved.node_before && !resolved.node_before->is_text() ? resolved.node_before->node_size() : 1;
    return commit(state, tr, [&](Transaction& scratch) {
      if (!delete_range(scratch, anchor - width, anchor)) return false;
      scratch.set_selection(Selection::cursor(anchor - width));
      return true;
    });
  }

  std::size_t index = resolved.indices[0];
  if (index > 0 && is_leaf_block(doc.child(index - 1))) {
    std::size_t leaf_start = block_start - doc.child(index - 1).node_size();
    std::size_t cursor = end_of_text_before(doc, leaf_start).value_or(leaf_start + 1);
    bool is_removed = commit(state, tr, [&](Transaction& scratch) {
      if (!delete_range(scratch, leaf_start, block_start)) return false;
      scratch.set_selection(Selection::cursor(cursor));
      return true;
    });
    if (is_removed) return true;
  }

  if (join_backward_top_level(state, tr)) return true;

  // A block that cannot join the one before becomes a paragraph; a paragraph stays.
  NodeTypePtr block_type = state.schema().default_block_type();
  if (block.type_name() == "paragraph" || !block.type().is_textblock() || !block_type) return false;
  std::vector<Node> children;
  for (const Node& child : block.content()) {
    if (child.is_text() || child.type().is_inline) children.push_back(child);
  }
  if (children.empty()) {
    if (NodeTypePtr text_type = state.schema().text_type()) children.push_back(Node::text(text_type, ""));
  }
  Node converted = NodeType::create(block_type, {}, std::move(children));
  return commit(state, tr, [&](Transaction& scratch) {
    if (!replace(scratch, block_start, block_start + block.node_size(), {std::move(converted)})) return false;
    scratch.set_selection(Selection::cursor(block_start + 1));
    return true;
  });
}

bool join_backward_top_level(const EditorState& state, Transaction* tr) {
  const Node& doc = state.doc();
  std::size_t head = state.selection().head();
  ResolvedPos resolved = doc.resolve(head);
  if (resolved.path.size() < 2) return false;
  const Node& block = resolved.path[1];
  std::size_t block_start = resolved.starts[1];
  std::size_t index = resolved.indices[0];
  // Only inline content can join the end of another block.
  if (head != block_start + 1 || index == 0 || !block.type().is_textblock()) return false;
  const Node& previous = doc.child(index - 1);
  std::size_t previous_start = block_start - previous.node_size();
  const Schema& schema = state.schema();

  if (!list_commands::is_list_item_type(previous.content())) {
    if (!previous.type().is_textblock()) return false;
    // One step over both blocks: the top-level child list is rebuilt once.
    Node joined = with_children(previous, join_inline(previous.content(), block.content(), schema));
    std::size_t cursor = previous_start + 1 + previous.content_size();
    return commit(state, tr, [&](Transaction& scratch) {
      if (!replace(scratch, previous_start, block_start + block.node_size(), {std::move(joined)})) return false;
      scratch.set_selection(Selection::cursor(cursor));
      return true;
    });
  }
  // Into the first block of the deepest last item; the block then goes.
  std::size_t last = previous.child_count() - 1;
  auto [item, item_pos] =
      list_commands::deepest_last_item(previous.child(last), previous_start + 1 + previous.content().offset_of(last));
  if (item.child_count() == 0 || !item.child(0).type().is_textblock()) return false;
  const Node& target = item.child(0);
  std::size_t target_start = item_pos + 1;
  Node joined = with_children(target, join_inline(target.content(), block.content(), schema));
  std::size_t cursor = target_start + 1 + target.content_size();
  return commit(state, tr, [&](Transaction& scratch) {
    if (!replace(scratch, target_start, target_start + target.node_size(), {joined})) return false;
    // Everything after the target moved by what it gained.
    std::size_t moved_start = block_start + joined.node_size() - target.node_size();
    if (!delete_range(scratch, moved_start, moved_start + block.node_size())) return false;
    scratch.set_selection(Selection::cursor(cursor));
    return true;
  });
}

bool delete_word_backward(const EditorState& state, Transaction* tr) {
  if (!state.selection().is_cursor()) return delete_selection(state, tr);
  std::size_t head = state.selection().head();
  auto block = textblock_text(state.doc(), head);
  if (!block) return false;
  std::size_t word_start = block->start + word_start_before(block->text, head - block->start);
  if (word_start >= head) return delete_backward(state, tr);
  return commit(state, tr, [&](Transaction& scratch) {
    if (!delete_range(scratch, word_start, head)) return false;
    scratch.set_selection(Selection::cursor(word_start));
    return true;
  });
}

bool delete_line_backward(const EditorState& state, Transaction* tr) {
  if (!state.selection().is_cursor()) return delete_selection(state, tr);
  std::size_t head = state.selection().head();
  auto range = textblock_range(state.doc(), head);
  if (!range) return false;
  if (range->start >= head) return delete_backward(state, tr);
  return commit(state, tr, [&](Transaction& scratch) {
    if (!delete_range(scratch, range->start, head)) return false;
    scratch.set_selection(Selection::cursor(range->start));
    return true;
  });
}

bool delete_selection(const EditorState& state, Transaction* tr) {
  auto [from, to] = state.selection().range();
  if (from == to) return false;
  return commit(state, tr, [&](Transaction& scratch) { return delete_and_clean_up(scratch, from, to); });
}

}  // namespace editor_core::model::base_commands
