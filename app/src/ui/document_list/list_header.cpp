/*
 * Builds the top of the document list from plain inputs and keeps no state of its own. header_bar
 * is the outer entry: it picks the palette, sets header's result on a gradient band, lays out the
 * filter controls and chip_line in the bar below, and returns the parts separately so the caller
 * can place them. Open menus, filter text and selected tags arrive as arguments and a press only
 * publishes a message, so a change shows once the caller has stored it and built the elements
 * again.
 */
#include "ui/document_list/list_header.hpp"

#include <numbers>

#include <fmt/format.h>

#include "toolkit/rgb_hex.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_list/document_list_message.hpp"
#include "ui/icons.hpp"
#include "ui/view_colors.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"
#include "ui_extensions/drop_down.hpp"

namespace app::ui::document_list {

using namespace toolkit;
using ui_extensions::drop_down::drop_down;
using ui_extensions::drop_down::DropDownAlignment;
using M = DocumentListMessage;

namespace {

// The band behind the header block fades from this into the page colour.
Color band_colour(bool is_dark) { return is_dark ? rgb_hex(0x1A2430) : rgb_hex(0xEEEEEE); }
// The layout button that is not the active one.
Color inactive_layout_colour(bool is_dark) { return is_dark ? rgb_hex(0x424A52) : rgb_hex(0xCCCCCE); }

// `resting` at rest (none: no background), `hovered` while the pointer is over the button; the text colour is
// opaque black, which never shows since every label sets its own.
Button::StyleFn button_style(std::optional<Color> resting, Color hovered, Border border) {
  return [resting, hovered, border](const Theme&, Button::Status status) {
    Button::Appearance appearance;
    // Hover is tested first and wins over `resting`; each other status falls back to the resting
    // fill, or to no background when `resting` is empty. A caller that wants no hover effect
    // passes a transparent `hovered`, as layout_toggle does.
    if (status == Button::Status::Hovered) {
      appearance.background = Background{hovered};
    } else if (resting) {
      appearance.background = Background{*resting};
    }
    appearance.border = border;
    return appearance;
  };
}

Border outline(Color color, float radius) { return Border{color, 1, {radius, radius, radius, radius}}; }

// "Mark all as read", invite and New: the page colour with a hairline, the hover fill while hovered.
Button::StyleFn header_button_style(const ViewColors& colors) {
  return button_style(colors.page_background, colors.hover_fill, outline(colors.border, 6));
}

BoxStyle menu_panel(const ViewColors& colors) {
  BoxStyle style;
  style.background = Background{colors.page_background};
  style.border = outline(colors.border, 8);
  style.shadow = Shadow{Color{0, 0, 0, 0.12f}, {0, 2}, 8};
  return style;
}

Element header_action(Icon shape, std::string text, M message, const ViewColors& colors) {
  auto content = row(icon(shape, 14, colors.text), space(fixed(5), Shrink), label(std::move(text), 15, colors.text, figtree()))
                     .align_items(Alignment::Center);
  return Element{button(Element{std::move(content)})
                     .padding(Padding{5, 12, 5, 10})
                     .style(header_button_style(colors))
                     .on_press(std::move(message))};
}

// The item fills the menu's width, so a press anywhere along the row counts and not only one on
// the words.
Element new_menu_item(Icon shape, std::string text, M message, const ViewColors& colors) {
  auto content = row(icon(shape, 14, colors.text), space(fixed(8), Shrink), label(std::move(text), 13, colors.text, figtree()))
                     .align_items(Alignment::Center);
  return Element{button(Element{std::move(content)})
                     .width(Fill)
                     .padding(Padding{8, 12, 8, 12})
                     .style(button_style(colors.page_background, colors.hover_fill, Border{}))
                     .on_press(std::move(message))};
}

Element new_drop_down(bool new_menu_open, const ViewColors& colors) {
  auto underlay = button(Element{row(label("+", 15, colors.text), space(fixed(4), Shrink),
                                     label("New", 13, colors.text, figtree()))
                                     .align_items(Alignment::Center)})
                      .padding(Padding{5, 12, 5, 10})
                      .style(header_button_style(colors))
                      .on_press(M{M::ToggleNewMenu{}});
  // drop_down takes an overlay in either state, so a zero-sized element stands in while the menu
  // is closed and the two items are built only when they can be seen.
  Element overlay{space(fixed(0), fixed(0))};
  if (new_menu_open) {
    overlay = Element{container(Element{column(new_menu_item(Icon::FileText, "Document", M{M::NewDocument{}}, colors),
                                               new_menu_item(Icon::TableGrid, "Database", M{M::NewDatabase{}}, colors))})
                          .padding(Padding{4, 0, 4, 0})
                          .style(box(menu_panel(colors)))};
  }
  auto menu = drop_down(Element{std::move(underlay)}, std::move(overlay), new_menu_open)
                  .width(fixed(160))
                  .offset({5, 5})
                  .alignment(DropDownAlignment::Below);
  // Dismissal is attached only while the menu is open. It publishes CloseNewMenu rather than the
  // toggle, so the message names the state it wants. The setter's result is dropped, so the line
  // counts on it changing `menu` in place.
  if (new_menu_open) (void)std::move(menu).on_dismiss(M{M::CloseNewMenu{}});
  return Element{std::move(menu)};
}

// Two layers of the same 35 height, both aligned to the bottom: first the 1-high line across the
// full width, then the tab. Later layers of a stack are drawn over earlier ones, so the tab lies
// on the line, and equal heights keep their lower edges together.
Element tab_strip(const ViewColors& colors) {
  BoxStyle divider;
  divider.background = Background{colors.divider};
  BoxStyle tab;
  tab.background = Background{colors.page_background};
  tab.border = Border{colors.divider, 1, {6, 6, 0, 0}};
  auto line = container(Element{space(Fill, Shrink)}).width(Fill).height(fixed(1)).style(box(divider));
  auto all = container(label("All", 13, colors.text, figtree(700))).padding(Padding{6, 14, 6, 14}).style(box(tab));
  return Element{stack(container(Element{std::move(line)}).width(Fill).height(fixed(35)).align_y(Alignment::End),
                       container(Element{std::move(all)}).width(Fill).height(fixed(35)).align_y(Alignment::End))};
}

// The comparison is case-sensitive: "My space" gets a line, "my space" gets none, and header then
// adds no row at all. A change to either title's wording where it is produced has to be repeated
// here, or the description disappears.
std::optional<std::string> description(const std::string& title) {
  if (title == "My space") return "Your exclusive space for documents and drafts";
  if (title == "Shared with me") return "Documents shared to you from others' exclusive spaces";
  return std::nullopt;
}

// header_bar asks for a fixed width of 240 in the narrow layout and for Fill when the field
// becomes the panel heading in the wide one.
Element title_filter_field(const std::string& filter_text, Length width, const ViewColors& colors) {
  namespace cti = ui_extensions::clipped_text_input;
  auto input = cti::clipped_text_input("Filter by title...", filter_text)
                   .font(figtree())
                   .size(14)
                   .padding(Padding{6, 4, 6, 4})
                   .style([colors = &colors](const Theme&, InputStatus) {
                     // `colors` is captured as a pointer, so the ViewColors object must outlive
                     // the input; the colours are read again at each call.
                     TextInputStyle style;
                     style.icon_color = colors->secondary_text;
                     style.placeholder_color = colors->secondary_text;
                     style.value_color = colors->text;
                     style.selection_color = colors->accent.with_alpha(0.3f);
                     return style;
                   })
                   .on_input([](std::string text) { return M{M::SetTitleFilter{std::move(text)}}; });
  Flex line = row(icon(Icon::MagnifyingGlass, 14, colors.secondary_text), std::move(input)).align_items(Alignment::Center);
  // An empty filter has nothing to clear, so the button appears only once there is text. It
  // publishes the same ClearTitleFilter as the search chip in chip_line.
  if (!filter_text.empty()) {
    line.push(Element{button(Element{icon(Icon::XMark, 12, colors.secondary_text)})
                          .padding(Padding{4})
                          .style(button_style(colors.page_background, colors.hover_fill, Border::rounded(4)))
                          .on_press(M{M::ClearTitleFilter{}})});
  }
  BoxStyle frame;
  frame.background = Background{colors.page_background};
  frame.border = outline(colors.border, 6);
  return Element{container(Element{std::move(line)}).width(width).padding(Padding{0, 8, 0, 8}).style(box(frame))};
}

Element layout_toggle(bool list_layout, const ViewColors& colors, bool is_dark) {
  const Color inactive = inactive_layout_colour(is_dark);
  // `is_active` affects only the icon's colour, while `is_list` is the value published. With
  // `list_layout` true, the squares are drawn inactive and send SetListLayout{false}, and the list
  // icon takes the accent colour and sends true. Pressing the active button therefore repeats the
  // current layout instead of flipping it.
  const auto layout_button = [&](Icon shape, bool is_active, bool is_list) {
    return button(Element{icon(shape, 16, is_active ? colors.accent : inactive)})
        .padding(Padding{8, 6, 8, 6})
        .style(button_style(std::nullopt, Color::transparent(), Border{}))
        .on_press(M{M::SetListLayout{is_list}});
  };
  return Element{row(layout_button(Icon::FourSquares, !list_layout, false),
                     layout_button(Icon::BulletList, list_layout, true))};
}

// The content comes from the caller and is moved into the overlay. When it is missing, an empty
// placeholder is used whatever `menu_open` says, so an open menu needs `menu_content` to show
// anything.
Element tag_filter_drop_down(bool menu_open, std::optional<Element> menu_content, const ViewColors& colors) {
  auto underlay = button(Element{row(icon(Icon::FilterHash, 16, colors.secondary_text), space(fixed(4), Shrink),
                                     label("Filter by Tag", 13, colors.text, figtree()))
                                     .align_items(Alignment::Center)})
                      .padding(Padding{6, 12, 6, 12})
                      .style(header_button_style(colors))
                      .on_press(M{M::ToggleTagFilterMenu{}});
  Element overlay = menu_content ? std::move(*menu_content) : Element{space(fixed(0), fixed(0))};
  auto menu = drop_down(Element{std::move(underlay)}, std::move(overlay), menu_open)
                  .width(fixed(260))
                  .offset({5, 5})
                  .alignment(DropDownAlignment::Below);
  if (menu_open) (void)std::move(menu).on_dismiss(M{M::CloseTagFilterMenu{}});
  return Element{std::move(menu)};
}

// The whole chip is one button and the cross is just an icon in it, so a press on the text counts
// as well.
Element removable_chip(std::string text, M message, const ViewColors& colors) {
  auto content = row(label(std::move(text), 12, colors.text, figtree()), icon(Icon::XMark, 10, colors.secondary_text))
                     .spacing(4)
                     .align_items(Alignment::Center);
  return Element{button(Element{std::move(content)})
                     .padding(Padding{4, 8, 4, 10})
                     .style(button_style(colors.panel, colors.hover_fill, Border::rounded(12)))
                     .on_press(std::move(message))};
}

}  // namespace

std::string document_count_text(std::uint32_t count) {
  return fmt::format("{} document{}", count, count == 1 ? "" : "s");
}

Element header(const std::string& title, std::uint32_t unread_count, bool show_invite, std::uint32_t member_count,
               bool can_create, bool new_menu_open) {
  const auto& colors = ViewColors::current();
  Flex actions = row().spacing(8).align_items(Alignment::Center);
  // Push order is the left-to-right order: mark as read, invite, New. When none of the three is
  // wanted the row is still added to the title line, just empty.
  if (unread_count > 0) actions.push(header_action(Icon::CircleCheck, "Mark all as read", M{M::MarkAllAsRead{}}, colors));
  if (show_invite) {
    actions.push(header_action(Icon::UserPlus, std::to_string(member_count), M{M::InviteToCollection{}}, colors));
  }
  if (can_create) actions.push(new_drop_down(new_menu_open, colors));

  auto title_row = row(icon(Icon::PaperClip, 28, colors.accent), space(fixed(10), Shrink),
                       label(title, 26, colors.text, figtree(700)), horizontal_space(), std::move(actions))
                       .align_items(Alignment::Center);
  Flex block = column(std::move(title_row));
  // The left padding of 38 is the 28 icon plus the 10 gap of the title row, which lines the
  // description up with the title; change one and the other must follow.
  if (auto line = description(title)) {
    block.push(Element{container(label(std::move(*line), 14, colors.secondary_text, figtree())).padding(Padding{2, 0, 0, 38})});
  }
  block.push(Element{space(Shrink, fixed(8))});
  block.push(tab_strip(colors));
  // The bottom padding is 0, so the tab strip's line rests on the block's lower edge.
  return Element{container(Element{std::move(block)}).width(Fill).padding(Padding{20, 24, 0, 24})};
}

std::optional<Element> chip_line(const std::vector<std::string>& pinned, const std::string& filter_text,
                                 const std::set<std::string>& selected, const std::optional<std::string>& view_tag,
                                 std::uint32_t document_count) {
  if (pinned.empty() && filter_text.empty() && selected.empty()) return std::nullopt;
  const auto& colors = ViewColors::current();
  Flex line = row().spacing(6).align_items(Alignment::Center);
  // Pins keep the caller's order, while selected tags come out in the set's sorted order. With
  // pins a and b, b selected and the filter x, the line reads #a, Search: "x", #b and then the
  // count: a selected pin is skipped here because it appears further on as a chip.
  for (const auto& tag : pinned) {
    if (selected.contains(tag)) continue;
    auto content = row(icon(Icon::Pin, 10, colors.secondary_text), label(" #" + tag, 12, colors.secondary_text, figtree()))
                       .align_items(Alignment::Center);
    line.push(Element{button(Element{std::move(content)})
                          .padding(Padding{4, 10, 4, 10})
                          .style(button_style(std::nullopt, colors.hover_fill, outline(colors.border, 12)))
                          .on_press(M{M::AddPinnedTagToFilter{tag}})});
  }
  if (!filter_text.empty()) {
    line.push(removable_chip(fmt::format("Search: \"{}\"", filter_text), M{M::ClearTitleFilter{}}, colors));
  }
  for (const auto& tag : selected) {
    // The view's own tag gets a plain container, which publishes nothing, so it cannot be removed
    // from here.
    if (view_tag && tag == *view_tag) {
      BoxStyle chip;
      chip.background = Background{colors.panel};
      chip.border = Border::rounded(12);
      // Padded like the removable chips, so it reads as one of them.
      line.push(Element{container(label("#" + tag, 12, colors.text, figtree())).padding(Padding{4, 10, 4, 10}).style(box(chip))});
    } else {
      line.push(removable_chip("#" + tag, M{M::RemoveFilterTag{tag}}, colors));
    }
  }
  line.push(Element{horizontal_space()});
  line.push(Element{label(document_count_text(document_count), 12, colors.secondary_text, figtree())});
  return Element{container(Element{std::move(line)}).width(Fill).padding(Padding{4, 16, 4, 16})};
}

HeaderBar header_bar(HeaderBarInputs inputs) {
  // Read once, so that the band, the layout toggle and this function's palette follow the same
  // appearance.
  const bool is_dark = ui_extensions::is_dark_mode();
  const auto& colors = ViewColors::of(is_dark);

  BoxStyle band;
  // The last gradient stop is the page colour that also fills the filter bar, so the band can run
  // into the bar without a visible edge.
  band.background = Background{LinearGradient{std::numbers::pi_v<float>,
                                              {{0, band_colour(is_dark)}, {1, colors.page_background}}}};
  auto block = container(header(inputs.title, inputs.unread_count, inputs.show_invite, inputs.member_count,
                                inputs.can_create, inputs.new_menu_open))
                   .width(Fill)
                   .style(box(band));

  Flex top = row(layout_toggle(inputs.list_layout, colors, is_dark)).align_items(Alignment::Center);
  // Only the narrow layout puts the field and the tag drop-down in this row; the wide one builds
  // the field as `panel_heading` instead and leaves `menu_content` unused.
  if (!inputs.wide) {
    top.push(Element{horizontal_space()});
    top.push(title_filter_field(inputs.filter_text, fixed(240), colors));
    top.push(Element{space(fixed(8), Shrink)});
    top.push(tag_filter_drop_down(inputs.menu_open, std::move(inputs.menu_content), colors));
  }
  Flex bar = column(container(Element{std::move(top)}).width(Fill).padding(Padding{12, 16, 4, 16}));
  // `pinned` and `selected` are dereferenced here in both layouts, so neither may be null. When
  // chip_line returns nothing, the bar holds the toggle row alone.
  if (auto chips = chip_line(*inputs.pinned, inputs.filter_text, *inputs.selected, inputs.view_tag,
                             inputs.document_count)) {
    bar.push(std::move(*chips));
  }
  BoxStyle page;
  page.background = Background{colors.page_background};

  HeaderBar parts{Element{std::move(block)}, Element{container(Element{std::move(bar)}).width(Fill).style(box(page))},
                  std::nullopt};
  if (inputs.wide) {
    parts.panel_heading = Element{container(title_filter_field(inputs.filter_text, Fill, colors))
                                      .width(Fill)
                                      .padding(Padding{12, 12, 8, 12})};
  }
  return parts;
}

}  // namespace app::ui::document_list
