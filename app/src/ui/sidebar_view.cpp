/*
 * Turns one `SidebarInputs` into the sidebar's widget tree. A short-lived `Builder` first groups
 * the collections by space and the pinned tags by list, then `build` stacks the header, the
 * scrolling navigation, the update banner, the assistant entry and the account menu. Within the
 * navigation an expanded space adds its collection rows, and each list is followed by its pinned
 * tags. Selection, hover and open menus are read from the inputs, while presses and pointer moves
 * leave as `SidebarMessage`s, so a row changes when the caller builds the view again with new
 * inputs.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/canvas.hpp"
#include "ui/icons.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/sidebar.hpp"
#include "ui/sidebar_styles.hpp"
#include "ui/view_colors.hpp"
#include "ui/workspace_menu.hpp"
#include "ui_extensions/drop_down.hpp"

namespace app::ui::sidebar {

using namespace toolkit;
using ui_extensions::drop_down::drop_down;
namespace view_kind = state::view;

namespace {

using M = SidebarMessage;

constexpr Color update_green = Color::from_rgb8(0x2E, 0x8C, 0x57);
constexpr Color update_green_hovered = Color::from_rgb8(0x38, 0x99, 0x61);
// Collections and their pinned tags sit indented under their space.
constexpr float collection_indent = 14;

// The space row's disclosure triangle, drawn on the 24-unit box of the outline icons: pointing right while the
// space is collapsed, down while it is expanded.
struct DisclosureTriangle {
  Color color;
  bool is_expanded = false;

  std::vector<drawing::Geometry> draw(const std::monostate&, Renderer&, const Theme&, const Rectangle& bounds,
                                      Cursor) const {
    // The shorter side sets the scale and the rest is split evenly, so the triangle stays
    // undistorted and centred. Bounds of 28 × 14 give a unit of 14/24, a left offset of 7 and a
    // top offset of 0.
    const float unit = std::min(bounds.width, bounds.height) / 24;
    const float left = (bounds.width - 24 * unit) / 2;
    const float top = (bounds.height - 24 * unit) / 2;
    // Maps a point of the 24-unit box into the frame. The frame has its own origin, so the
    // position of `bounds` is not added.
    const auto at = [&](float x, float y) { return Point{left + x * unit, top + y * unit}; };
    drawing::Path::Builder path;
    if (is_expanded) {
      // The two shapes are each other with x and y swapped: the tip at (12, 16) here is the tip at
      // (16, 12) in the collapsed one, so the triangle keeps its size when it turns.
      path.move_to(at(6, 9)).line_to(at(18, 9)).line_to(at(12, 16)).close();
    } else {
      path.move_to(at(9, 6)).line_to(at(16, 12)).line_to(at(9, 18)).close();
    }
    drawing::Frame frame{bounds.size()};
    frame.fill(path.build(), color);
    return {std::move(frame).into_geometry()};
  }
};

// A row's rounded background; a transparent fill draws none. Captures one colour, so that the style of each of
// hundreds of rows fits in the function object without an allocation.
std::function<BoxStyle(const Theme&)> row_background(Color fill) {
  return [fill](const Theme&) {
    BoxStyle style;
    if (fill.a > 0) style.background = Background{fill};
    style.border = Border::rounded(6);
    return style;
  };
}

// A row's own button, which never shows a background (its row does).
Button::StyleFn plain_row_style(Color text_color) {
  return [text_color](const Theme&, Button::Status) {
    Button::Appearance appearance;
    appearance.text_color = text_color;
    appearance.border = Border::rounded(6);
    return appearance;
  };
}

// An absent value matches nothing, not even an empty id, so no row counts as hovered or open when
// none is.
bool equals(const std::optional<std::string_view>& value, std::string_view id) { return value && *value == id; }

class Builder {
 public:
  // Collections by space and the current workspace's pinned tags by list are gathered once, so a workspace of
  // many spaces and collections is walked in one pass rather than once per space and per collection.
  explicit Builder(const SidebarInputs& in) : in_(in), colors_(ViewColors::current()) {
    // The first collection of a space creates its group, and within a group the input order is
    // kept. A collection whose space is not among `spaces` is grouped but gets no row.
    for (const auto& collection : in_.collections) collections_by_space_[collection.space_id].push_back(&collection);
    for (const auto& pinned : in_.pinned_tags) {
      // Tags of other workspaces are dropped here, so the later lookups by list need not check the
      // workspace again.
      if (pinned.org_id == in_.current_workspace_id) pinned_by_context_[pinned.view_context].push_back(&pinned);
    }
  }

  Element build() {
    Flex column_ = column().width(Fill).height(Fill);
    if (in_.workspace_name) column_.push(header());
    // The navigation fills the height left over, which pushes the parts after it to the foot
    // whether or not the banner is among them.
    column_.push(Element{shared_scroll_area(navigation()).width(Fill).height(Fill)});
    if (in_.update_version) column_.push(update_banner());
    column_.push(assistant_entry());
    column_.push(account_menu(in_.account));
    BoxStyle background;
    background.background = Background{colors_.sidebar_background};
    return container(std::move(column_)).width(Fill).height(Fill).style(box(background));
  }

 private:
  // Compares the kind of view only, and a null selection matches no kind. A selected pinned tag is
  // a kind of its own, so choosing one under "My space" unmarks the "My space" row itself.
  template <class V>
  bool selection_is() const {
    return in_.selected_view != nullptr && std::holds_alternative<V>(*in_.selected_view);
  }
  bool is_collection_selected(std::string_view id) const {
    const auto* collection = in_.selected_view ? std::get_if<view_kind::Collection>(in_.selected_view) : nullptr;
    return collection != nullptr && collection->collection_id == id;
  }
  // Both the slug and the parent list must match; otherwise a tag pinned under two lists would be
  // marked in both places.
  bool is_tag_selected(std::string_view slug, const state::ParentView& scope) const {
    const auto* tag = in_.selected_view ? std::get_if<view_kind::Tag>(in_.selected_view) : nullptr;
    return tag != nullptr && tag->tag_slug == slug && tag->parent == scope;
  }
  // Looked up only for an entry that is not selected: the open list needs no reminder of its own count.
  std::uint64_t count(const std::string& key, bool is_selected) const {
    // Zero covers a selected entry, missing counts and an unknown key alike, and callers leave the
    // badge out for it.
    if (is_selected || in_.counts == nullptr || in_.counts->empty()) return 0;
    const auto found = in_.counts->find(key);
    return found == in_.counts->end() ? 0 : found->second;
  }

  // Reads `workspace_name` without a check, so it may be called only when a name is present, as
  // `build` does.
  Element header() {
    auto title = row(label(std::string{*in_.workspace_name}, 16, colors_.text, figtree(700)), space(fixed(5), Shrink),
                     icon(in_.workspace_menu_open ? Icon::ChevronDown : Icon::ChevronRight, 14, colors_.muted_icon)
                         .width(fixed(14)))
                     .align_items(Alignment::Center);
    auto toggle = button(std::move(title))
                      .padding(Padding{5, 10})
                      .style(hover_only_style(colors_.sidebar_hover, 6, colors_.text))
                      .on_press(M{M::ToggleWorkspaceMenu{}});
    // The menu is handed over in either state and the flag from the inputs decides whether it
    // shows. Pressing the toggle or dismissing the menu merely publishes a message, so the caller
    // has to flip the flag.
    auto menu = drop_down(Element{std::move(toggle)}, main_view::workspace_menu(in_.workspace_menu_flag),
                          in_.workspace_menu_open)
                    .width(fixed(238))
                    .offset({0, 2})
                    .on_dismiss(M{M::CloseWorkspaceMenu{}});
    return container(Element{std::move(menu)}).padding(Padding{8, 8, 8, 12});
  }

  Element navigation() {
    Flex list = column().width(Fill).padding(Padding{0, 6});
    const bool is_my_space = selection_is<view_kind::MyDocuments>();
    list.push(nav_entry(Icon::FileTextThin, "My space", 15, is_my_space, count("my_documents", is_my_space),
                        M{M::SelectMySpace{}}));
    // The text is the key under which the tags were grouped, and the second argument is the scope
    // their rows compare and send. Both must name the same list, or the rows would select the tag
    // in another one.
    pinned_tags(list, "my_documents", view_kind::MyDocuments{});
    const bool is_shared = selection_is<view_kind::SharedWithMe>();
    list.push(nav_entry(Icon::FileUp, "Shared with me", 16, is_shared, count("shared_with_me", is_shared),
                        M{M::SelectSharedWithMe{}}));
    pinned_tags(list, "shared_with_me", view_kind::SharedWithMe{});
    list.push(divider());
    // The heading is left out together with the blocks when there are no spaces; the dividers
    // around them are pushed in any case.
    if (!in_.spaces.empty()) {
      list.push(Element{container(label("Spaces", 11, colors_.secondary_text)).padding(Padding{8, 0, 4, 16})});
      for (const auto& space : in_.spaces) space_block(list, space);
    }
    list.push(divider());
    list.push(trash());
    return Element{std::move(list)};
  }

  // `is_selected` colours the label and fixes the background, while the icon stays muted. A
  // `badge` of 0 adds no widget.
  Element nav_entry(Icon shape, std::string text, float size, bool is_selected, std::uint64_t badge, M message) {
    // The label fills the row, so a badge sits at its right end; spacing rather than spacer widgets keeps the
    // rows of a large workspace light.
    auto content = row(icon(shape, 16, colors_.muted_icon).width(fixed(16)),
                       label(std::move(text), size, is_selected ? colors_.accent : colors_.text, figtree()).width(Fill))
                       .spacing(6)
                       .align_items(Alignment::Center)
                       .width(Fill);
    if (badge > 0) content.push(count_badge(badge));
    return button(std::move(content))
        .width(Fill)
        .padding(Padding{6, 6, 6, 12})
        .style(nav_button_style(is_selected))
        .on_press(std::move(message));
  }

  void pinned_tags(Flex& list, std::string_view context, const state::ParentView& scope, float indent = 0) {
    // `find` leaves the table as it is when a list has no tags. The key is only compared during
    // the call, so `context` may view a string that the caller reuses afterwards.
    const auto found = pinned_by_context_.find(context);
    if (found == pinned_by_context_.end()) return;
    for (const auto* pinned : found->second) {
      Element entry = nested_item_row(pinned->tag_slug, is_tag_selected(pinned->tag_slug, scope), scope);
      // A wrapper is added only for a real indent, which keeps the rows under "My space" and
      // "Shared with me" one widget lighter.
      if (indent > 0) entry = Element{container(std::move(entry)).width(Fill).padding(Padding{0, 0, 0, indent})};
      list.push(std::move(entry));
    }
  }

  // The more button and its one-entry menu, shown at the right of a hovered row or one whose menu is open.
  Element more_menu(M open, M manage, M close, bool is_open) {
    auto more = button(Element{icon(Icon::EllipsisVertical, 14, colors_.muted_icon).width(fixed(14))})
                    .padding(Padding{4})
                    .style(hover_only_style(colors_.sidebar_hover, 4, colors_.text))
                    .on_press(std::move(open));
    // The panel is built even while the menu is closed, because `is_open` alone tells the
    // drop-down what to show. Callers save that work by making no menu at all for a row that is
    // neither hovered nor open.
    auto panel = container(menu_entry(Icon::UserPlus, "Manage Members", std::move(manage), Fill, colors_))
                     .width(Fill)
                     .padding(Padding{4})
                     .style(box(menu_panel_style(colors_, {0, 2}, 8)));
    return Element{drop_down(Element{std::move(more)}, Element{std::move(panel)}, is_open)
                       .width(fixed(220))
                       .on_dismiss(std::move(close))};
  }

  // The row's button and, while the row is hovered or its menu open, its "more" menu. The button keeps its place
  // in the tree either way: a hover that arrives between a press and its release must not reset the button's
  // state, or the release would not count as a click.
  static Element with_more_button(Element row_button, std::optional<Element> more) {
    // An empty space of no size stands in for the absent menu, so the row has two children in both
    // cases.
    Element trailing = more ? std::move(*more) : Element{space(fixed(0), fixed(0))};
    return Element{row(std::move(row_button), std::move(trailing)).align_items(Alignment::Center).width(Fill)};
  }

  // The space's row, its collections and their tags are pushed one after another into the same
  // flat list. The nesting is visible through left padding alone, not through nested columns.
  void space_block(Flex& list, const op_schema::Space& space) {
    const bool is_expanded = in_.expanded_spaces != nullptr && in_.expanded_spaces->contains(space.id);
    const bool is_hovered = equals(in_.hovered_space, space.id);
    const bool is_menu_open = equals(in_.space_menu_open, space.id);
    const bool is_active = equals(in_.active_space_id, space.id);
    auto title = row(Element{canvas(DisclosureTriangle{colors_.muted_icon, is_expanded}).width(fixed(14)).height(fixed(14))},
                     label(space.name, 14, colors_.text, figtree(600)))
                     .spacing(6)
                     .align_items(Alignment::Center);
    auto toggle = button(std::move(title))
                      .width(Fill)
                      .style(plain_row_style(colors_.text))
                      .on_press(M{M::ToggleSpace{space.id}});
    std::optional<Element> more;
    // The open menu counts as well as the hover: the drop-down belongs to the button, so with
    // hover alone the menu would vanish as soon as the pointer left the row.
    if (is_hovered || is_menu_open) {
      more = more_menu(M{M::OpenSpaceMenu{space.id}}, M{M::ManageSpaceMembers{space.id}}, M{M::CloseSpaceMenu{}},
                       is_menu_open);
    }
    Element line = with_more_button(Element{std::move(toggle)}, std::move(more));
    // The three states share one fill, so an active space looks hovered all the time and shows no
    // further change under the pointer.
    const bool is_highlighted = is_active || is_menu_open || is_hovered;
    // The mouse area encloses the "more" button too, so moving from the title to that button does
    // not leave the row.
    list.push(Element{container(Element{mouse_area(std::move(line))
                                            .on_enter(M{M::HoverSpace{space.id}})
                                            .on_exit(M{M::UnhoverSpace{}})})
                          .width(Fill)
                          .style(row_background(is_highlighted ? colors_.sidebar_hover : Color::transparent()))});
    // The row is already in the list at this point, so a collapsed space, or one without
    // collections, still shows its title.
    if (!is_expanded) return;
    const auto collections = collections_by_space_.find(space.id);
    if (collections == collections_by_space_.end()) return;
    // One string is reused for all keys, so its storage can serve each collection in turn. A
    // collection with the id "c1" looks up "collection:c1", which has to equal the `view_context`
    // of its tags.
    std::string context;
    for (const auto* collection : collections->second) {
      collection_row(list, *collection);
      context.assign("collection:").append(collection->id);
      pinned_tags(list, context, view_kind::Collection{collection->id}, collection_indent);
    }
  }

  void collection_row(Flex& list, const op_schema::Collection& collection) {
    const bool is_selected = is_collection_selected(collection.id);
    const bool is_hovered = equals(in_.hovered_collection, collection.id);
    const bool is_menu_open = equals(in_.collection_menu_open, collection.id);
    // Compared by name, unlike the flags above, which compare ids. It replaces the label alone;
    // the messages still carry the collection's id.
    const bool is_personal = equals(in_.personal_collection_name, collection.name);
    auto content = row(icon(Icon::PaperClip, 16, colors_.muted_icon).width(fixed(16)),
                       label(is_personal ? std::string{"personal"} : collection.name, 16,
                             is_selected ? colors_.accent : colors_.text, figtree())
                           .width(Fill))
                       .spacing(6)
                       .align_items(Alignment::Center)
                       .width(Fill);
    // Counts are keyed by the bare collection id, without the "collection:" prefix of the pinned
    // tags. The label before it fills the row, so the badge lands at the right end.
    if (const auto badge = count(collection.id, is_selected); badge > 0) content.push(count_badge(badge));
    auto select = button(std::move(content))
                      .width(Fill)
                      .style(plain_row_style(is_selected ? colors_.accent : colors_.text))
                      .on_press(M{M::SelectCollection{collection.id}});
    std::optional<Element> more;
    if (is_hovered || is_menu_open) {
      more = more_menu(M{M::OpenCollectionMenu{collection.id}}, M{M::ManageCollectionMembers{collection.id}},
                       M{M::CloseCollectionMenu{}}, is_menu_open);
    }
    Element line = with_more_button(Element{std::move(select)}, std::move(more));
    Color fill = Color::transparent();
    // Selection is tested first, so a selected collection keeps its fill while hovered or while
    // its menu is open.
    if (is_selected) {
      fill = colors_.sidebar_selected;
    } else if (is_menu_open || is_hovered) {
      fill = colors_.sidebar_hover;
    }
    // The inner container paints the fill and the outer one adds the indent, so the rounded
    // background starts 14 units in. The mouse area lies inside both, so the pointer over the
    // indent does not count as hovering the row.
    list.push(Element{container(Element{container(Element{mouse_area(std::move(line))
                                                              .on_enter(M{M::HoverCollection{collection.id}})
                                                              .on_exit(M{M::UnhoverCollection{}})})
                                            .width(Fill)
                                            .style(row_background(fill))})
                          .width(Fill)
                          .padding(Padding{0, 0, 0, collection_indent})});
  }

  // Built apart from `nav_entry` because here the icon takes the accent colour along with the
  // label when selected, and there is no badge.
  Element trash() {
    const bool is_selected = selection_is<view_kind::Trash>();
    const Color ink = is_selected ? colors_.accent : colors_.text;
    auto content = row(icon(Icon::Trash, 16, is_selected ? colors_.accent : colors_.muted_icon).width(fixed(16)),
                       space(fixed(6), Shrink), label("Trash", 15, ink, figtree()))
                       .align_items(Alignment::Center);
    return button(std::move(content))
        .width(Fill)
        .padding(Padding{6, 12})
        .style(nav_button_style(is_selected))
        .on_press(M{M::SelectTrash{}});
  }

  // Reads `update_version` without a check, so `build` calls it only while a version is present.
  // The prefix is added here: "1.2" shows as "Update to v1.2".
  Element update_banner() {
    auto content = row(icon(Icon::Download, 14, Color::white()).width(fixed(14)), space(fixed(6), Shrink),
                       label("Update to v" + std::string{*in_.update_version}, 12, Color::white()))
                       .align_items(Alignment::Center);
    auto banner = button(std::move(content))
                      .width(Fill)
                      .padding(Padding{4, 8})
                      .style([](const Theme&, Button::Status status) {
                        Button::Appearance appearance;
                        appearance.background =
                            Background{status == Button::Status::Hovered ? update_green_hovered : update_green};
                        appearance.text_color = Color::white();
                        appearance.border = Border::rounded(6);
                        return appearance;
                      })
                      .on_press(M{M::InstallUpdate{}});
    return Element{container(Element{std::move(banner)}).width(Fill).padding(Padding{4, 8})};
  }

  // Uses the hover-only style rather than `nav_button_style`, since this entry has no selected
  // state to show.
  Element assistant_entry() {
    auto content = row(icon(Icon::ChatSpark, 16, colors_.muted_icon).width(fixed(16)), space(fixed(6), Shrink),
                       label("Tavo AI Assistant", 15, colors_.text, figtree()))
                       .align_items(Alignment::Center);
    auto entry = button(std::move(content))
                     .width(Fill)
                     .padding(Padding{6, 12})
                     .style(hover_only_style(colors_.sidebar_hover, 6, colors_.text))
                     .on_press(M{M::OpenAssistant{}});
    return Element{container(Element{std::move(entry)}).width(Fill).padding(Padding{2, 6})};
  }

  // The inputs are borrowed, not copied, so they must outlive the builder.
  const SidebarInputs& in_;
  const ViewColors& colors_;
  // The keys are views of text in the inputs and the values point at elements of their spans.
  // Changing or freeing those collections or tags before `build` has returned would leave both
  // tables dangling.
  std::unordered_map<std::string_view, std::vector<const op_schema::Collection*>> collections_by_space_;
  std::unordered_map<std::string_view, std::vector<const state::PinnedTagState*>> pinned_by_context_;
};

}  // namespace

// The builder is a temporary that ends with this expression. The closures its methods create
// capture colours by value and not the builder, so the returned element does not reach back into
// it through them.
Element view(const SidebarInputs& inputs) { return Builder{inputs}.build(); }

}  // namespace app::ui::sidebar
