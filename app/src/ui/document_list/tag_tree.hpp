// The walk over the view's tag tree that the tag filter's drop-down and the tag panel both list: a pre-order of the
// nodes whose ancestors are all expanded, each with its depth and whether it is selected, locked by the view's own
// tag, and expanded; and the rows built from it. The walk is pure and safe on any thread; the rows are widgets,
// main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "state/tag_list.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::tag_tree {

struct RowFlags {
  std::uint32_t depth = 0;
  // The node's path is a selected tag (exact text).
  bool selected = false;
  // The node is the selected view's own tag (compared in lower case): the filter always keeps it.
  bool locked = false;
  // A node with children shows them; always false for a leaf.
  bool expanded = false;
};

namespace detail {

template <class Visit>
void walk_level(std::span<const state::TagTreeNode> nodes, std::uint32_t depth, const std::set<std::string>& expanded,
                const std::set<std::string>& selected, const std::optional<std::string>& lower_view_tag,
                Visit& visit) {
  for (const auto& node : nodes) {
    RowFlags flags{.depth = depth,
                   .selected = selected.contains(node.full_path),
                   .locked = lower_view_tag && base::unicode::to_lower(node.full_path) == *lower_view_tag,
                   .expanded = !node.children.empty() && expanded.contains(node.full_path)};
    visit(node, flags);
    if (flags.expanded) walk_level(node.children, depth + 1, expanded, selected, lower_view_tag, visit);
  }
}

}  // namespace detail

// Calls `visit(const TagTreeNode&, RowFlags)` for each node to list, in the tree's own order: a node's children
// follow it only while its path is in `expanded`, so hidden paths may stay expanded for later.
template <class Visit>
void walk(std::span<const state::TagTreeNode> nodes, std::uint32_t depth, const std::set<std::string>& expanded,
          const std::set<std::string>& selected, const std::optional<std::string>& view_tag, Visit&& visit) {
  std::optional<std::string> lower_view_tag;
  if (view_tag) lower_view_tag = base::unicode::to_lower(*view_tag);
  detail::walk_level(nodes, depth, expanded, selected, lower_view_tag, visit);
}

// Where a row is shown: the drop-down's rows publish `TagRowMessage`, the tag panel's `DocumentListMessage`.
enum class Place : std::uint8_t { DropDown, Panel };

// A tag without children: a 20-wide lead, the tag icon (a check mark when selected), the lower-cased name cut with
// "…" to the row's width, and the count kept whole. Its content starts 12 + 14 × depth from the left. Pressing it
// toggles the tag's path in the filter unless it is locked (the view's own tag), which makes it a bare container.
toolkit::Element leaf_row(const state::TagTreeNode& node, bool selected, bool locked, std::uint32_t depth,
                          Place place = Place::Panel);
// A tag with children: the lead is a chevron, pointing down while expanded, that folds or unfolds the node; it
// works on a locked row too.
toolkit::Element parent_row(const state::TagTreeNode& node, bool expanded, bool selected, bool locked,
                            std::uint32_t depth, Place place = Place::Panel);

// One row per listed node of `nodes` appended to `out`, in the walk's order.
void dropdown_rows(std::span<const state::TagTreeNode> nodes, std::uint32_t depth,
                   const std::set<std::string>& expanded, const std::set<std::string>& selected,
                   const std::optional<std::string>& view_tag, std::vector<toolkit::Element>& out);
void panel_rows(std::span<const state::TagTreeNode> nodes, std::uint32_t depth, const std::set<std::string>& expanded,
                const std::set<std::string>& selected, const std::optional<std::string>& view_tag,
                std::vector<toolkit::Element>& out);

}  // namespace app::ui::tag_tree
