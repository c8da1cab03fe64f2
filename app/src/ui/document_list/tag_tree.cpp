/*
 * Turns the tag tree into rows for either the tag filter's drop-down or the tag panel.
 * dropdown_rows and panel_rows differ only in the Place they hand to append_rows, which lets walk
 * choose the nodes and their flags and appends one element per node. leaf_row and parent_row
 * supply the lead and share tag_row for the rest, so both kinds act alike apart from the chevron.
 * Place travels down to the presses, where it decides which message type is sent.
 */
#include "ui/document_list/tag_tree.hpp"

#include <string>

#include "toolkit/widgets.hpp"
#include "ui/document_list/document_list_message.hpp"
#include "ui/ellipsis_text.hpp"
#include "ui/icons.hpp"
#include "ui/view_colors.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::tag_tree {

using namespace toolkit;
using document_list::DocumentListMessage;
using document_list::TagRowMessage;

namespace {

// Added to the base padding of 12 once per level: a row at depth 2 starts at 12 + 14 × 2 = 40.
constexpr float indent_per_level = 14;

// The two places publish unrelated types, so the result is a std::any and the code around the rows
// must expect the type that matches its Place. Both carry the full path, as a name alone could
// occur under several parents.
std::any toggle_message(Place place, const std::string& path) {
  if (place == Place::DropDown) return TagRowMessage{TagRowMessage::Toggle{path}};
  return DocumentListMessage{DocumentListMessage::ToggleFilterTag{path}};
}

std::any expand_message(Place place, const std::string& path) {
  if (place == Place::DropDown) return TagRowMessage{TagRowMessage::Expand{path}};
  return DocumentListMessage{DocumentListMessage::ToggleTagExpanded{path}};
}

// No background at rest, the panel colour while hovered; the labels set their own colours.
Button::StyleFn hover_panel_style(Color hover, float radius) {
  return [hover, radius](const Theme&, Button::Status status) {
    Button::Appearance appearance;
    if (status == Button::Status::Hovered) appearance.background = Background{hover};
    appearance.border = Border::rounded(radius);
    return appearance;
  };
}

// `lead` is the 20-wide space or the chevron with its gap.
Element tag_row(const state::TagTreeNode& node, Element lead, bool selected, bool locked, std::uint32_t depth,
                Place place) {
  const auto& colors = ViewColors::current();
  auto tag_icon = selected ? icon(Icon::CircleCheck, 11, colors.accent)
                           : icon(Icon::HashtagWide, 11, colors.secondary_text.with_alpha(0.35f));
  // Lower case is for display only; the messages carry the path as it is stored in the node.
  auto name = ellipsis_text::EllipsisText{figtree(), base::unicode::to_lower(node.name),
                                          selected ? colors.accent : colors.text, 13};
  auto line = row(std::move(lead), std::move(tag_icon), space(fixed(6), Shrink),
                  container(Element{std::move(name)}).width(Fill), space(fixed(6), Shrink),
                  label(std::to_string(node.count), 11, colors.secondary_text.with_alpha(0.7f), figtree()))
                  .align_items(Alignment::Center);
  BoxStyle background;
  background.background = Background{selected ? colors.panel : colors.page_background};
  auto framed = container(Element{std::move(line)})
                    .width(Fill)
                    .padding(Padding{5, 12, 5, 12 + indent_per_level * static_cast<float>(depth)})
                    .style(box(background));
  // Returning before the button is made is what leaves a locked tag without a press. A chevron is
  // a button of its own inside `lead`, so folding does not depend on this branch.
  if (locked) return Element{std::move(framed)};
  return Element{button(Element{std::move(framed)})
                     .width(Fill)
                     .padding(Padding{0})
                     .style(hover_panel_style(colors.panel, 0))
                     .on_press(toggle_message(place, node.full_path))};
}

void append_rows(std::span<const state::TagTreeNode> nodes, std::uint32_t depth, const std::set<std::string>& expanded,
                 const std::set<std::string>& selected, const std::optional<std::string>& view_tag, Place place,
                 std::vector<Element>& out) {
  walk(nodes, depth, expanded, selected, view_tag, [&](const state::TagTreeNode& node, RowFlags flags) {
    // An empty child list picks leaf_row, which takes no `expanded` argument because walk reports
    // false for a leaf.
    out.push_back(node.children.empty()
                      ? leaf_row(node, flags.selected, flags.locked, flags.depth, place)
                      : parent_row(node, flags.expanded, flags.selected, flags.locked, flags.depth, place));
  });
}

}  // namespace

Element leaf_row(const state::TagTreeNode& node, bool selected, bool locked, std::uint32_t depth, Place place) {
  // 20 is the chevron's 16 plus its gap of 4, so the tag icons of leaves and parents at one depth
  // line up.
  return tag_row(node, Element{space(fixed(20), Shrink)}, selected, locked, depth, place);
}

Element parent_row(const state::TagTreeNode& node, bool expanded, bool selected, bool locked, std::uint32_t depth,
                   Place place) {
  const auto& colors = ViewColors::current();
  auto chevron = button(Element{icon(expanded ? Icon::ChevronDown : Icon::ChevronRight, 12,
                                     colors.secondary_text.with_alpha(0.45f))})
                     .width(fixed(16))
                     .padding(Padding{0})
                     .style(hover_panel_style(colors.panel, 4))
                     .on_press(expand_message(place, node.full_path));
  return tag_row(node, Element{row(std::move(chevron), space(fixed(4), Shrink)).align_items(Alignment::Center)},
                 selected, locked, depth, place);
}

// `depth` is the level given to `nodes` themselves; rows are added after whatever `out` already
// holds.
void dropdown_rows(std::span<const state::TagTreeNode> nodes, std::uint32_t depth,
                   const std::set<std::string>& expanded, const std::set<std::string>& selected,
                   const std::optional<std::string>& view_tag, std::vector<Element>& out) {
  append_rows(nodes, depth, expanded, selected, view_tag, Place::DropDown, out);
}

void panel_rows(std::span<const state::TagTreeNode> nodes, std::uint32_t depth, const std::set<std::string>& expanded,
                const std::set<std::string>& selected, const std::optional<std::string>& view_tag,
                std::vector<Element>& out) {
  append_rows(nodes, depth, expanded, selected, view_tag, Place::Panel, out);
}

}  // namespace app::ui::tag_tree
