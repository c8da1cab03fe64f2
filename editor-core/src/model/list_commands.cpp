/*
 * Edits lists: moves items out of a list or under the item above, splits an item at the cursor,
 * turns blocks and lists into a given kind of list, and joins items on backspace. Item commands
 * look up the item around the selection head, copy it with its surroundings into an ItemContext
 * and hand an edit to `commit`, which gives it a scratch transaction. An edit rebuilds the
 * affected nodes, replaces their old range and then places the cursor by counting node sizes. The
 * counting relies on an item's first child being its text block, whose content starts two
 * positions after the item.
 */
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/list_commands.hpp>
#include <editor_core/model/repair.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include "command_support.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace editor_core::model::list_commands {

namespace {

// The item a command acts on, with its list and, for a nested list, the item holding it.
struct ItemContext {
  std::size_t head = 0;
  Node item;
  std::size_t item_pos = 0;
  // Whether the item's parent is the document itself (a document that breaks the schema).
  bool is_root_child = true;
  Node list;
  std::size_t list_pos = 0;
  std::size_t index = 0;  // the item's index in the list
  std::optional<Node> grand;
  std::size_t grand_pos = 0;
  std::size_t list_index = 0;  // the list's index in the grandparent

  std::size_t block_start() const { return item_pos + 2; }
  // The head's offset into the item's first block (0 before it).
  std::size_t head_offset() const { return head > block_start() ? head - block_start() : 0; }
  std::size_t list_end() const { return list_pos + list.node_size(); }
  bool is_nested() const {
    return grand && is_list_type(list.type()) && is_item_type_name(grand->type_name());
  }
};

// Walks from the innermost node around the head outward and takes the first one whose name fits,
// so in nested lists the deepest item wins. The document at depth 0 is never tried, which keeps
// `depth - 1` valid. Nodes are copied, so the context does not depend on the resolved position.
template <class Matches>
std::optional<ItemContext> find_item(const EditorState& state, Matches matches) {
  std::size_t head = state.selection().head();
  ResolvedPos resolved = state.doc().resolve(head);
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    const Node& item = resolved.path[depth];
    if (!matches(item.type_name())) continue;
    // An item without children ends the search, so code that holds a context can take child 0
    // without a check.
    if (item.child_count() == 0) return std::nullopt;
    bool has_grand = depth >= 2;
    return ItemContext{.head = head,
                       .item = item,
                       .item_pos = resolved.starts[depth],
                       .is_root_child = depth == 1,
                       .list = resolved.path[depth - 1],
                       .list_pos = resolved.starts[depth - 1],
                       .index = resolved.indices[depth - 1],
                       .grand = has_grand ? std::optional<Node>(resolved.path[depth - 2]) : std::nullopt,
                       .grand_pos = has_grand ? resolved.starts[depth - 2] : 0,
                       .list_index = has_grand ? resolved.indices[depth - 2] : 0};
  }
  return std::nullopt;
}

std::optional<ItemContext> find_named_item(const EditorState& state, std::string_view item_type_name) {
  return find_item(state, [&](std::string_view name) { return name == item_type_name; });
}

using command_support::commit;
using command_support::join_inline;
using command_support::replace;

std::vector<Node> children_of(const Node& node, std::size_t first = 0) {
  auto all = node.content().nodes();
  return first >= all.size() ? std::vector<Node>() : std::vector<Node>(all.begin() + first, all.end());
}

// Whether `child` is a nested list whose items are of the kind `item_type_name`, so that
// they can join a list of such items.
bool is_list_of(const Node& child, std::string_view item_type_name) {
  return is_list_type(child.type()) && is_list_item_type(child.content()) &&
         child.child(0).type_name() == item_type_name;
}

// `root` (at `root_pos`) with its descendant at `target_pos` replaced by `replacement`.
Node replace_descendant(const Node& root, std::size_t root_pos, std::size_t target_pos, Node replacement) {
  if (root_pos == target_pos) return replacement;
  const Fragment& children = root.content();
  std::size_t content_start = root_pos + 1;
  // The position is made relative to the content to pick the child that holds it. Only the nodes
  // on the way down to the target are rebuilt; their siblings are taken over as they are.
  std::size_t index = children.index_after(target_pos - content_start);
  Node child = replace_descendant(children.child(index), content_start + children.offset_of(index), target_pos,
                                  std::move(replacement));
  return root.with_content(Fragment::splice(children, index, index + 1, {std::move(child)}));
}

// Moves the item one level up. A nested item goes after the item that held its list; the only item
// of an outer list gives way to its own blocks; any other item becomes plain blocks next to the
// remaining list.
bool lift_item(const ItemContext& c, Transaction& tr) {
  const Node& item = c.item;
  if (c.is_nested()) {
    // The item leaves its list and follows the item that held the list, as it is.
    std::vector<Node> rest = children_of(c.list);
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(c.index));
    std::vector<Node> kept;
    // A list that has lost its only item is left out, because an empty `kept` splices in nothing.
    // Otherwise the siblings stay together in the old list.
    if (!rest.empty()) kept.push_back(c.list.with_content(Fragment(std::move(rest))));
    Node grand = c.grand->with_content(Fragment::splice(c.grand->content(), c.list_index, c.list_index + 1, kept));
    // Counted from the rebuilt parent item, which has shrunk: with that item at 2 and a new size
    // of 5, the moved item opens at 7 and its text starts at 9.
    std::size_t moved_pos = c.grand_pos + grand.node_size();
    if (!replace(tr, c.grand_pos, c.grand_pos + c.grand->node_size(), {grand, item})) return false;
    tr.set_selection(Selection::cursor(moved_pos + 2 + c.head_offset()));
    return true;
  }
  if (c.is_root_child || !is_list_type(c.list.type())) return false;
  if (c.list.child_count() == 1) {
    // The item's blocks, its nested lists among them, take the list's place in order.
    if (!replace(tr, c.list_pos, c.list_end(), children_of(item))) return false;
    tr.set_selection(Selection::cursor(c.list_pos + 1));
    return true;
  }
  // The first block leaves the list with the item's other blocks; the items of a nested
  // list right after the first block take the item's place in the list.
  std::vector<Node> lifted{item.child(0)};
  std::vector<Node> items = children_of(c.list);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(c.index));
  // After the erase the index names the gap the item left, so its nested items land between its
  // old neighbours. Lifting B, which holds B1 and B2, from between A and C leaves the list A, B1,
  // B2, C.
  auto insert_at = items.begin() + static_cast<std::ptrdiff_t>(c.index);
  for (std::size_t i = 1; i < item.child_count(); ++i) {
    const Node& child = item.child(i);
    if (i == 1 && is_list_of(child, item.type_name())) {
      insert_at = items.insert(insert_at, child.content().begin(), child.content().end());
    } else {
      lifted.push_back(child);
    }
  }
  Node list = c.list.with_content(Fragment(std::move(items)));
  // The lifted blocks open at the list's old position or just past the rebuilt list. With the list
  // at 1 and a new size of 10, the content of the first lifted block starts at 12.
  std::size_t cursor = c.index == 0 ? c.list_pos + 1 : c.list_pos + list.node_size() + 1;
  std::vector<Node> content;
  if (c.index == 0) {
    content = std::move(lifted);
    content.push_back(std::move(list));
  } else {
    content.push_back(std::move(list));
    content.insert(content.end(), lifted.begin(), lifted.end());
  }
  if (!replace(tr, c.list_pos, c.list_end(), std::move(content))) return false;
  tr.set_selection(Selection::cursor(cursor));
  return true;
}

// Makes the item the last entry of a list inside the item above it. One replacement swaps both old
// items for the new version of the upper one, so its range runs from `previous_pos` to the end of
// the moved item.
bool sink_item(const ItemContext& c, std::string_view item_type_name, const Schema& schema, Transaction& tr) {
  if (c.is_root_child || c.index == 0) return false;
  NodeTypePtr list_type = schema.find_node_type(c.list.type_name());
  NodeTypePtr item_type = schema.find_node_type(item_type_name);
  if (!list_type || !item_type) return false;
  const Node& previous = c.list.child(c.index - 1);
  std::size_t previous_pos = c.list_pos + 1 + c.list.content().offset_of(c.index - 1);
  std::vector<Node> children = children_of(previous);
  std::vector<Node> nested_items;
  std::optional<Node> joined_list;
  // A list of the same type at the end of the upper item takes the moved item in and keeps its own
  // attributes; otherwise a new list is made.
  if (!children.empty() && children.back().type_name() == c.list.type_name()) {
    joined_list = children.back();
    nested_items = children_of(children.back());
    children.pop_back();
  }
  nested_items.push_back(c.item);
  Node nested = joined_list ? joined_list->with_content(Fragment(std::move(nested_items)))
                            : NodeType::create(list_type, {}, std::move(nested_items));
  // `children` must not hold the nested list yet, because their size tells where it opens. With
  // the upper item at 2 and one block of size 3, the list opens at 6, the moved item at 7 and its
  // text at 9.
  std::size_t nested_pos = previous_pos + 1 + Fragment(children).size();
  std::size_t moved_pos = nested_pos + 1 + nested.content().offset_of(nested.child_count() - 1);
  children.push_back(std::move(nested));
  // The item above keeps its own attributes: a checked task stays checked.
  const Attrs& attrs = previous.type_name() == item_type->name ? previous.attrs() : item_type->default_attrs;
  Node new_previous = Node::make(item_type, attrs, Fragment(std::move(children)));
  if (!replace(tr, previous_pos, c.item_pos + c.item.node_size(), {std::move(new_previous)})) return false;
  tr.set_selection(Selection::cursor(moved_pos + 2 + c.head_offset()));
  return true;
}

// Splits the item's first block at the head. An item of a list whose first block is empty leaves
// the list instead.
bool split_item(const ItemContext& c, std::string_view item_type_name, const Schema& schema, Transaction& tr) {
  const Node& first = c.item.child(0);
  std::size_t length = first.content().text_length();
  // A head before the first block's content counts as its start, and one in a later block of the
  // item as its end.
  std::size_t offset = std::min(c.head_offset(), length);
  if (length == 0 && !c.is_root_child && is_list_type(c.list.type())) {
    if (c.index == 0 || c.index + 1 == c.list.child_count()) return lift_item(c, tr);
    // An empty middle item splits its list; its blocks stand between the two halves.
    auto all = c.list.content().nodes();
    Node before = c.list.with_content(Fragment(std::vector<Node>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.index))));
    Node after =
        c.list.with_content(Fragment(std::vector<Node>(all.begin() + static_cast<std::ptrdiff_t>(c.index) + 1, all.end())));
    // Both halves have items, since the index lies strictly inside the list. With the list at 1
    // and `before` of size 7, the item's first block opens at 8 and the cursor goes to 9.
    std::size_t cursor = c.list_pos + before.node_size() + 1;
    std::vector<Node> content{std::move(before)};
    for (const Node& child : c.item.content()) content.push_back(child);
    content.push_back(std::move(after));
    if (!replace(tr, c.list_pos, c.list_end(), std::move(content))) return false;
    tr.set_selection(Selection::cursor(cursor));
    return true;
  }
  NodeTypePtr block_type = schema.default_block_type();
  NodeTypePtr text_type = schema.text_type();
  NodeTypePtr item_type = schema.find_node_type(item_type_name);
  if (!block_type || !text_type || !item_type) return false;
  // Both halves become default blocks, whatever type the first block had, and an empty half gets
  // an empty text node so that neither block is without children.
  auto [left, right] = base_commands::cut_inline_content(first, offset);
  if (left.empty()) left.push_back(Node::text(text_type, ""));
  if (right.empty()) right.push_back(Node::text(text_type, ""));
  Node first_block = NodeType::create(block_type, {}, std::move(left));
  // The text after the cursor takes the item's other blocks and nested lists with it.
  std::vector<Node> second_children{NodeType::create(block_type, {}, std::move(right))};
  for (std::size_t i = 1; i < c.item.child_count(); ++i) second_children.push_back(c.item.child(i));
  // The item keeps its attributes on the side that keeps its text: the second half at the
  // very start, else the first.
  Node first_item = offset > 0 ? Node::make(item_type, c.item.attrs(), Fragment({std::move(first_block)}))
                               : NodeType::create(item_type, {}, {std::move(first_block)});
  Node second_item = offset > 0 ? NodeType::create(item_type, {}, std::move(second_children))
                                : Node::make(item_type, c.item.attrs(), Fragment(std::move(second_children)));
  // With the item at 2 and "abcd" split after "a", the first item has size 5, so the second opens
  // at 7 and its text starts at 9.
  std::size_t cursor = c.item_pos + first_item.node_size() + 2;
  if (!replace(tr, c.item_pos, c.item_pos + c.item.node_size(), {std::move(first_item), std::move(second_item)})) {
    return false;
  }
  tr.set_selection(Selection::cursor(cursor));
  return true;
}

}  // namespace

bool is_list_type(const NodeType& type) { return is_list_type_name(type.name); }

bool is_list_item_type(const Fragment& nodes) {
  return !nodes.empty() && is_item_type_name(nodes.child(0).type_name());
}

// Follows the first non-empty list after the text block to its last item, level by level, until an
// item has no such list. `pos` must be the position of `item` itself, as the returned position is
// counted from it. Backspace joins text onto the item found here.
std::pair<Node, std::size_t> deepest_last_item(const Node& item, std::size_t pos) {
  Node current = item;
  std::size_t current_pos = pos;
  while (true) {
    const Fragment& children = current.content();
    std::size_t list_index = 0;
    // Child 0 is skipped as the item's text block, which leaves index 0 free to mean that no list
    // was found.
    for (std::size_t i = 1; i < children.child_count(); ++i) {
      const Node& child = children.child(i);
      if (is_list_type_name(child.type_name()) && child.child_count() > 0) {
        list_index = i;
        break;
      }
    }
    if (list_index == 0) return {current, current_pos};
    const Node& list = children.child(list_index);
    std::size_t list_pos = current_pos + 1 + children.offset_of(list_index);
    std::size_t last = list.child_count() - 1;
    current_pos = list_pos + 1 + list.content().offset_of(last);
    current = list.child(last);
  }
}

// Rebuilds the item and, by recursion, the items of its nested lists with the new types, taking
// other blocks over unchanged. Attributes of the old items and lists are not carried over.
// Openings and closings stay equal in number, which toggle_list relies on for the cursor.
Node convert_list_item(const Node& item, const NodeTypePtr& item_type, const NodeTypePtr& list_type) {
  std::vector<Node> children;
  children.reserve(item.child_count());
  for (const Node& child : item.content()) {
    if (!is_list_type(child.type())) {
      children.push_back(child);
      continue;
    }
    std::vector<Node> items;
    items.reserve(child.child_count());
    for (const Node& nested : child.content()) items.push_back(convert_list_item(nested, item_type, list_type));
    children.push_back(NodeType::create(list_type, {}, std::move(items)));
  }
  return NodeType::create(item_type, {}, std::move(children));
}

ListTypeNames list_type_names(std::string_view list_type_name, std::string_view item_type_name) {
  return {std::string(list_type_name), std::string(item_type_name)};
}

// Returns false when the head is in no item of this type; a deeper item of another type is passed
// over.
bool lift_list_item(std::string_view item_type_name, const EditorState& state, Transaction* tr) {
  auto c = find_named_item(state, item_type_name);
  if (!c) return false;
  return commit(state, tr, [&](Transaction& scratch) { return lift_item(*c, scratch); });
}

bool sink_list_item(std::string_view item_type_name, const EditorState& state, Transaction* tr) {
  auto c = find_named_item(state, item_type_name);
  if (!c) return false;
  return commit(state, tr, [&](Transaction& scratch) { return sink_item(*c, item_type_name, state.schema(), scratch); });
}

bool split_list_item(std::string_view item_type_name, const EditorState& state, Transaction* tr) {
  auto c = find_named_item(state, item_type_name);
  if (!c) return false;
  return commit(state, tr,
                [&](Transaction& scratch) { return split_item(*c, item_type_name, state.schema(), scratch); });
}

// The outermost list around the head decides: one already of this type has the innermost matching
// item lifted, one of another type is converted along with selected lists beside it. Outside a
// list, the paragraph or heading is wrapped.
bool toggle_list(const ListTypeNames& names, const EditorState& state, Transaction* tr) {
  auto [from, to] = state.selection().range();
  std::size_t head = state.selection().head();
  ResolvedPos resolved = state.doc().resolve(head);
  std::size_t outermost = 0;
  for (std::size_t depth = 1; depth < resolved.path.size() && outermost == 0; ++depth) {
    if (is_list_type(resolved.path[depth].type())) outermost = depth;
  }
  const Schema& schema = state.schema();
  if (outermost != 0) {
    const Node& list = resolved.path[outermost];
    if (list.type_name() == names.list) return lift_list_item(names.item, state, tr);
    NodeTypePtr list_type = schema.find_node_type(names.list);
    NodeTypePtr item_type = schema.find_node_type(names.item);
    if (!list_type || !item_type) return false;
    std::size_t list_pos = resolved.starts[outermost];
    const Node& parent = resolved.path[outermost - 1];
    std::size_t content_start = resolved.starts[outermost - 1] + 1;
    std::vector<base_commands::PlacedNode> targets;
    for (std::size_t i = 0; i < parent.child_count(); ++i) {
      const Node& child = parent.child(i);
      std::size_t start = content_start + parent.content().offset_of(i);
      // Picks the lists under the same parent that share positions with the selection: a list from
      // 1 to 10 is met by a selection from 9 to 15, but not by one from 10 to 15.
      if (is_list_type(child.type()) && child.type_name() != names.list && start < to &&
          from < start + child.node_size()) {
        targets.push_back({start, child});
      }
    }
    if (targets.empty()) targets.push_back({list_pos, list});
    return commit(state, tr, [&](Transaction& scratch) {
      std::size_t first_step = scratch.maps().size();
      auto steps_so_far = [&] {
        return std::span<const StepMap>(scratch.maps().begin() + static_cast<std::ptrdiff_t>(first_step),
                                        scratch.maps().end());
      };
      // Going from the last list to the first keeps each change behind the lists still to be
      // converted.
      for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
        std::vector<Node> items;
        for (const Node& item : it->node.content()) items.push_back(convert_list_item(item, item_type, list_type));
        Node converted = NodeType::create(list_type, {}, std::move(items));
        // Left-biased mapping: a list that ends where an already converted one starts
        // keeps its end before that list, which a mapping past the insertion would swallow.
        std::size_t start = StepMap::map_through(steps_so_far(), it->start);
        std::size_t end = StepMap::map_through(steps_so_far(), it->start + it->node.node_size());
        if (!replace(scratch, start, end, {std::move(converted)})) return false;
      }
      // Conversion swaps node types without changing sizes, so the head's distance from the list's
      // start still holds.
      scratch.set_selection(Selection::cursor(StepMap::map_through(steps_so_far(), list_pos) + (head - list_pos)));
      return true;
    });
  }
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    const Node& block = resolved.path[depth];
    if (block.type_name() != "paragraph" && block.type_name() != "heading") continue;
    NodeTypePtr list_type = schema.find_node_type(names.list);
    NodeTypePtr item_type = schema.find_node_type(names.item);
    if (!list_type || !item_type) return false;
    std::size_t start = resolved.starts[depth];
    Node wrapped = NodeType::create(list_type, {}, {NodeType::create(item_type, {}, {block})});
    return commit(state, tr, [&](Transaction& scratch) {
      if (!replace(scratch, start, start + block.node_size(), {std::move(wrapped)})) return false;
      // The new list and item add two openings before the block, so a head at 5 moves to 7.
      scratch.set_selection(Selection::cursor(head + 2));
      return true;
    });
  }
  return false;
}

}  // namespace editor_core::model::list_commands

namespace editor_core::model::list_keymap {

using namespace list_commands;

// The order of the cases matters: an empty first item is lifted, and then a cursor away from the
// start of the item's text is declined. At the start, the text joins the item above or the parent
// item, and failing both the item is lifted.
bool backspace(const EditorState& state, Transaction* tr) {
  if (!state.selection().is_cursor()) return false;
  auto c = find_item(state, [](std::string_view name) { return is_item_type_name(name); });
  if (!c) return false;
  const Node& first = c->item.child(0);
  // Tested before the cursor position and the merge below, so an empty first item of a nested list
  // moves out one level instead of joining its parent item.
  if (!first.has_text() && c->index == 0) return lift_list_item(c->item.type_name(), state, tr);
  if (c->head != c->block_start()) return false;
  const Schema& schema = state.schema();

  if (c->index > 0 && !c->is_root_child) {
    // Join onto the deepest last item above; the item's other blocks follow its children.
    const Node& previous = c->list.child(c->index - 1);
    std::size_t previous_pos = c->list_pos + 1 + c->list.content().offset_of(c->index - 1);
    auto [target, target_pos] = deepest_last_item(previous, previous_pos);
    if (target.child_count() == 0) return false;
    const Node& target_block = target.child(0);
    std::vector<Node> children{
        command_support::with_children(target_block, join_inline(target_block.content(), first.content(), schema))};
    for (std::size_t i = 1; i < target.child_count(); ++i) children.push_back(target.child(i));
    for (std::size_t i = 1; i < c->item.child_count(); ++i) children.push_back(c->item.child(i));
    Node joined = Node::make(target.type_ptr(), target.attrs(), Fragment(std::move(children)));
    Node new_previous = replace_descendant(previous, previous_pos, target_pos, std::move(joined));
    // The cursor goes to the seam, measured by the target's old text: a target at 7 holding "ab"
    // puts it at 11.
    std::size_t cursor = target_pos + 2 + target_block.content().text_length();
    return commit(state, tr, [&](Transaction& scratch) {
      if (!replace(scratch, previous_pos, c->item_pos + c->item.node_size(), {std::move(new_previous)})) return false;
      scratch.set_selection(Selection::cursor(cursor));
      return true;
    });
  }

  if (c->index == 0 && c->is_nested()) {
    // Merge into the parent item: the text joins its first block, the nested items and the
    // later siblings form its list, the item's other blocks follow the merged block.
    const Node& grand = *c->grand;
    const Node& grand_block = grand.child(0);
    std::vector<Node> remaining;
    std::vector<Node> extra_blocks;
    for (std::size_t i = 1; i < c->item.child_count(); ++i) {
      const Node& child = c->item.child(i);
      // Nested lists with the same kind of item are opened up, their items coming before the later
      // siblings. Other lists stay whole among the extra blocks.
      if (is_list_of(child, c->item.type_name())) {
        remaining.insert(remaining.end(), child.content().begin(), child.content().end());
      } else {
        extra_blocks.push_back(child);
      }
    }
    for (std::size_t i = c->index + 1; i < c->list.child_count(); ++i) remaining.push_back(c->list.child(i));
    std::vector<Node> children{command_support::with_children(grand_block, join_inline(grand_block.content(), first.content(), schema))};
    children.insert(children.end(), extra_blocks.begin(), extra_blocks.end());
    for (std::size_t i = 1; i < grand.child_count(); ++i) {
      // The rebuilt list keeps its place among the parent's children and disappears when no items
      // remain. Backspace at A, which holds A1 and is followed by B, under the item P gives the
      // text "PA" with a list of A1 and B.
      if (i != c->list_index) {
        children.push_back(grand.child(i));
      } else if (!remaining.empty()) {
        children.push_back(c->list.with_content(Fragment(std::move(remaining))));
      }
    }
    Node merged = Node::make(grand.type_ptr(), grand.attrs(), Fragment(std::move(children)));
    std::size_t cursor = c->grand_pos + 2 + grand_block.content().text_length();
    return commit(state, tr, [&](Transaction& scratch) {
      if (!replace(scratch, c->grand_pos, c->grand_pos + grand.node_size(), {std::move(merged)})) return false;
      scratch.set_selection(Selection::cursor(cursor));
      return true;
    });
  }
  // What remains is the first item of a list that is not nested, or an item directly under the
  // document, for which lift_item returns false.
  return lift_list_item(c->item.type_name(), state, tr);
}

}  // namespace editor_core::model::list_keymap
