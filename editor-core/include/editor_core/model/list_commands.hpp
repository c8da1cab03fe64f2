// List helpers shared by the editing commands. Pure functions over immutable trees; safe
// from any thread.
#pragma once

#include <editor_core/model/node.hpp>

#include <cstddef>
#include <utility>

namespace editor_core::model::list_commands {

// Whether the run starts with a list item: tells a nested list by its first child.
bool is_list_item_type(const Fragment& nodes);

// The item a join into `item` (at `pos`) lands in: following the last item of the first
// non-empty nested list after the item's first block, level by level, down to an item
// without one. Answers the item and its position.
std::pair<Node, std::size_t> deepest_last_item(const Node& item, std::size_t pos);

}  // namespace editor_core::model::list_commands
