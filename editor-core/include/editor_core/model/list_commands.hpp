// List commands and the helpers they share: outdent, indent, split and the list-aware
// Backspace of "list_item" and "task_item", and the list toggle of the toolbar.
//
// Each command commits all of its steps or none: it works on a copy of the transaction and
// hands the copy back only when every step was accepted. A dry run (no transaction) runs
// the command on a scratch transaction, so it answers true exactly when the real run
// applies. Used from one thread at a time; the helpers are pure.
#pragma once

#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/node.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace editor_core::model::list_commands {

// "bullet_list", "ordered_list" or "task_list".
bool is_list_type(const NodeType& type);

// Whether the run starts with a list item: tells a nested list by its first child.
bool is_list_item_type(const Fragment& nodes);

// The item a join into `item` (at `pos`) lands in: following the last item of the first
// non-empty nested list after the item's first block, level by level, down to an item
// without one. Answers the item and its position.
std::pair<Node, std::size_t> deepest_last_item(const Node& item, std::size_t pos);

// A copy of the item as a node of `item_type` (default attributes) in which every list
// among its children, at any depth, becomes a list of `list_type`.
Node convert_list_item(const Node& item, const NodeTypePtr& item_type, const NodeTypePtr& list_type);

// The list type and item type that the list toggle asks for.
struct ListTypeNames {
  std::string list;
  std::string item;
};
ListTypeNames list_type_names(std::string_view list_type_name, std::string_view item_type_name);

// Shift-Tab: moves the innermost item of the named type around the head one level out. A
// nested item follows its parent item; a top-level item's first block leaves the list.
bool lift_list_item(std::string_view item_type_name, const EditorState& state, Transaction* tr);
// Tab: moves the item into a nested list at the end of the item before it.
bool sink_list_item(std::string_view item_type_name, const EditorState& state, Transaction* tr);
// Enter: splits the item at the head; on an empty item, outdents it or splits its list.
bool split_list_item(std::string_view item_type_name, const EditorState& state, Transaction* tr);

// Wraps the paragraph at the cursor in a one-item list, converts the outermost list around
// the cursor (and its sibling lists that the selection meets) to the asked types, or, when
// that list has the asked type already, lifts the item at the cursor.
bool toggle_list(const ListTypeNames& names, const EditorState& state, Transaction* tr);

}  // namespace editor_core::model::list_commands

namespace editor_core::model::list_keymap {

// Backspace at the start of an item: joins it onto the item above (its deepest last item),
// merges a first nested item into its parent item, or lifts a first item. Only for a
// collapsed selection.
bool backspace(const EditorState& state, Transaction* tr);

}  // namespace editor_core::model::list_keymap
