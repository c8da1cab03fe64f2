/*
 * Repairs list structure around a range of positions, the seam. `repair_lists` goes down just into
 * children that overlap it and repairs them before their parent, so a list that ran empty is
 * removed one level up. Seam positions refer to the tree before any repair. A subtree with nothing
 * to repair comes back as the same node, and parents use that identity to skip rebuilding.
 * `remove_empty_lists` instead walks the whole tree.
 */
#include <editor_core/model/repair.hpp>

#include <editor_core/model/resolved_pos.hpp>

#include <vector>

namespace editor_core::model {

namespace {

// Strict on both ends: a node at 5 of size 4 meets an empty seam at 7, but not one at 5 or at 9.
bool meets(std::size_t start, std::size_t size, Seam seam) { return start < seam.to && seam.from < start + size; }

bool is_list(const Node& node) { return is_list_type_name(node.type_name()); }
bool is_item(const Node& node) { return is_item_type_name(node.type_name()); }

// Text counts as content, and so does a leaf block: an item holding only an image is
// not empty.
bool has_content(const Node& node) {
  if (node.is_text()) return !node.text_view().empty();
  if (is_leaf_block(node)) return true;
  for (const Node& child : node.content()) {
    if (has_content(child)) return true;
  }
  return false;
}

bool is_empty_item(const Node& node) { return is_item(node) && !has_content(node); }

// `meets_seam` travels with the node because indices shift during the rebuild; a list child
// without it is kept as it is.
struct Child {
  Node node;
  bool meets_seam;
};

// Rebuilds a list's children: dissolves broken items, drops childless ones and then the
// empty ones, all among the children at the seam.
std::vector<Child> repair_list_children(const std::vector<Child>& children, EmptyItems empty_items) {
  std::vector<Child> rebuilt;
  rebuilt.reserve(children.size());
  for (const Child& child : children) {
    if (!child.meets_seam || !is_item(child.node)) {
      rebuilt.push_back(child);
      continue;
    }
    // Has to come before `child(0)` is read below.
    if (child.node.child_count() == 0) continue;
    if (child.node.child(0).type_name() == "paragraph") {
      rebuilt.push_back(child);
      continue;
    }
    // The items of the inner lists take the broken item's place: item(list(a, b)) becomes a, b.
    // They are marked as meeting the seam, so empty ones among them can be dropped below.
    for (const Node& inner : child.node.content()) {
      if (!is_list(inner)) continue;
      for (const Node& lifted : inner.content()) rebuilt.push_back({lifted, true});
    }
  }
  bool has_non_empty = false;
  for (const Child& child : rebuilt) has_non_empty = has_non_empty || !is_empty_item(child.node);
  // In this mode empty items stay when the list has at most one child or nothing but empty items.
  // One child that is not an empty item, even away from the seam, is enough for the empty ones at
  // the seam to go.
  if (empty_items == EmptyItems::KeepWhenAllEmpty && (rebuilt.size() <= 1 || !has_non_empty)) return rebuilt;
  std::vector<Child> kept;
  kept.reserve(rebuilt.size());
  for (Child& child : rebuilt) {
    if (child.meets_seam && is_empty_item(child.node)) continue;
    kept.push_back(std::move(child));
  }
  return kept;
}

Node repair_at(const Node& node, std::size_t start, Seam seam, EmptyItems empty_items) {
  if (node.is_text() || node.child_count() == 0) return node;
  const Fragment& children = node.content();
  std::size_t content_start = start + 1;
  // Only the children that meet the seam are looked at; which ones do is decided on the
  // document as the step left it.
  std::size_t first = seam.from >= content_start ? children.index_after(seam.from - content_start) : 0;
  // With content starting at 1, child end offsets 4, 6, 9 and a seam from 5 to 7, `first` is 1 and
  // `last` becomes 2, so child 1 alone is repaired.
  std::size_t last = first;
  while (last < children.child_count() && content_start + children.offset_of(last) < seam.to) ++last;
  if (first >= last) return node;

  bool changed = false;
  std::vector<Child> window;
  window.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    const Node& child = children.child(i);
    std::size_t child_start = content_start + children.offset_of(i);
    if (meets(child_start, child.node_size(), seam)) {
      Node repaired = repair_at(child, child_start, seam, empty_items);
      changed = changed || !repaired.is_same(child);
      window.push_back({std::move(repaired), true});
    } else {
      window.push_back({child, false});
    }
  }

  bool is_list_node = is_list(node);
  std::size_t keep_first = first;
  std::size_t keep_last = last;
  if (is_list_node) {
    // The emptiness rule looks at the whole list, so the whole list is rebuilt.
    std::vector<Child> all;
    all.reserve(children.child_count());
    for (std::size_t i = 0; i < first; ++i) all.push_back({children.child(i), false});
    for (Child& child : window) all.push_back(std::move(child));
    for (std::size_t i = last; i < children.child_count(); ++i) all.push_back({children.child(i), false});
    std::vector<Child> rebuilt = repair_list_children(all, empty_items);
    bool same = rebuilt.size() == all.size();
    for (std::size_t i = 0; same && i < rebuilt.size(); ++i) same = rebuilt[i].node.is_same(all[i].node);
    changed = changed || !same;
    window = std::move(rebuilt);
    // The rebuilt window now stands for all the children, so the splice range widens to match.
    keep_first = 0;
    keep_last = children.child_count();
  }

  std::vector<Node> kept;
  kept.reserve(window.size());
  for (Child& child : window) {
    if (child.meets_seam && is_list(child.node) && child.node.child_count() == 0) {
      changed = true;
      continue;
    }
    kept.push_back(std::move(child.node));
  }
  if (!changed) return node;
  return node.with_content(Fragment::splice(children, keep_first, keep_last, std::move(kept)));
}

// Works from the leaves up, testing each child after its own subtree is done. The node passed in
// is returned even if it is an empty list itself.
Node remove_empty_lists_at(const Node& node) {
  if (node.is_text() || node.child_count() == 0) return node;
  std::vector<Node> kept;
  kept.reserve(node.child_count());
  bool changed = false;
  for (const Node& child : node.content()) {
    Node repaired = remove_empty_lists_at(child);
    if (is_list(repaired) && repaired.child_count() == 0) {
      changed = true;
      continue;
    }
    changed = changed || !repaired.is_same(child);
    kept.push_back(std::move(repaired));
  }
  if (!changed) return node;
  return node.with_content(Fragment(std::move(kept)));
}

}  // namespace

// Being childless is not enough: an empty paragraph whose type has the content "inline*" does not
// count, because its type takes children.
bool is_leaf_block(const Node& node) {
  const auto& content = node.type().content;
  return !node.is_text() && node.child_count() == 0 && (!content || content->empty());
}

bool is_list_type_name(std::string_view name) {
  return name == "bullet_list" || name == "ordered_list" || name == "task_list";
}

bool is_item_type_name(std::string_view name) { return name == "list_item" || name == "task_item"; }

void repair_lists(Node& root, Seam seam, EmptyItems empty_items) { root = repair_at(root, 0, seam, empty_items); }

// False when both positions lie in one textblock, recognised by the same parent start. Depth 0
// means there is no parent to ask, so repair is assumed to be needed.
bool needs_list_repair(const Node& doc, std::size_t from, std::size_t to) {
  ResolvedPos start = doc.resolve(from);
  ResolvedPos end = doc.resolve(to);
  if (start.depth == 0 || end.depth == 0) return true;
  return !(start.parent().type().is_textblock() && end.parent().type().is_textblock() &&
           start.parent_start() == end.parent_start());
}

void remove_empty_lists(Node& root) { root = remove_empty_lists_at(root); }

}  // namespace editor_core::model
