// List repair after deletions. A deletion that crosses blocks can leave list items whose
// first block is gone, items without children and lists without items; these passes
// restore a shape the schema accepts. They act only where the edit happened: lists far
// from it (a collaborator's fresh empty item, an empty checklist template) are kept.
// They replace the handle they are given with a new tree; safe from any thread.
#pragma once

#include <editor_core/model/node.hpp>

#include <cstddef>

namespace editor_core::model {

// The positions of the new document that an edit touched: [from, to], where the old
// document's deleted range closed up.
struct Seam {
  std::size_t from = 0;
  std::size_t to = 0;
};

// Which empty items at the seam a repair removes.
enum class EmptyItems {
  // Only from a list that keeps an item with content: deleting all the text of a list
  // leaves its items to type in.
  KeepWhenAllEmpty,
  // All of them, and the list with them when none is left: after a deletion command has
  // moved the item holding the cursor out of its list, what the deletion emptied goes.
  Remove,
};

// Children first, within the lists and items that meet the seam: items whose first child
// is not a paragraph are dissolved (the items of their nested lists take their place),
// items without children are dropped, empty items are removed as `empty_items` says, and
// lists left without children are dropped. An item is empty when it holds neither
// non-empty text nor a leaf block (an image, a rule).
void repair_lists(Node& root, Seam seam, EmptyItems empty_items);
// Drops every list without children, anywhere in the tree. Such a list holds nothing and
// never passes the content check.
void remove_empty_lists(Node& root);

// Whether deleting [from, to) of `doc` can break list structure: it does unless both ends
// lie in the same textblock.
bool needs_list_repair(const Node& doc, std::size_t from, std::size_t to);

// A childless node whose type takes no children: an image or a horizontal rule.
bool is_leaf_block(const Node& node);

// "bullet_list", "ordered_list" or "task_list".
bool is_list_type_name(std::string_view name);
// "list_item" or "task_item".
bool is_item_type_name(std::string_view name);

}  // namespace editor_core::model
