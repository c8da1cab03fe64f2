/*
 * Builds the account button and its drop-down panel from the inputs and the current colours,
 * keeping no state between calls. The button shows the avatar, name and status line; the panel
 * lists the font sizes and two commands. Presses are published as SidebarMessage values, and their
 * effect shows only when the caller builds the elements again with changed inputs. The status dot
 * and the status line both come from connection_status, so they agree.
 */
#include "ui/account_menu.hpp"

#include <algorithm>
#include <utility>

#include "ui/icons.hpp"
#include "ui/sidebar.hpp"
#include "ui/sidebar_styles.hpp"
#include "ui/view_colors.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/drop_down.hpp"

namespace app::ui::sidebar {

using namespace toolkit;
using ui_extensions::drop_down::DropDownAlignment;

namespace {

using M = SidebarMessage;

// Shared by the picture, its corner mask, the initial's circle and the layer that places the dot,
// which must stay the same size to line up.
constexpr float avatar_size = 36;

BoxStyle round_fill(Color fill, float radius, Border border = {}) {
  BoxStyle style;
  style.background = Background{fill};
  style.border = border;
  // Set after the border is assigned, since that assignment would overwrite the radius. A caller's
  // own border radius is therefore ignored.
  style.border.radius = {radius, radius, radius, radius};
  return style;
}

Element rule(const ViewColors& colors) {
  // Copied so that the style closure, which runs later, holds no reference to `colors`.
  const Color color = colors.divider;
  return Element{horizontal_rule(1).style([color](const Theme&) { return RuleStyle{color, 0}; })};
}

// Built on each call of account_menu, also while the menu is closed; the drop-down gets the open
// flag separately.
Element panel(const AccountMenuInputs& inputs, const ViewColors& colors) {
  Flex entries = column().width(Fill);
  entries.push(Element{container(label("Font Size", 11, colors.secondary_text, figtree())).padding(Padding{6, 10, 4, 10})});
  // One entry for each row of font_size_entries, so a size added to that table appears here
  // without further changes.
  for (const auto& entry : font_size_entries) {
    entries.push(font_size_option(std::string{entry.label}, std::string{entry.sample}, entry.size, inputs.font_size,
                                  colors.accent, colors.text));
  }
  entries.push(rule(colors));
  entries.push(menu_entry(Icon::Refresh, "Force Resync", M{M::ForceResync{}}, Fill, colors, 13, figtree(), {6, 10}));
  entries.push(rule(colors));
  entries.push(menu_entry(Icon::Lock, "Sign out", M{M::SignOut{}}, Fill, colors, 13, figtree(), {6, 10}));
  return Element{container(std::move(entries))
                     .width(Fill)
                     .padding(Padding{2, 0})
                     .style(box(menu_panel_style(colors, {0, -4}, 12)))};
}

}  // namespace

std::vector<drawing::Geometry> AvatarCorners::draw(const std::monostate&, Renderer&, const Theme&,
                                                   const Rectangle& bounds, Cursor) const {
  // The shorter side keeps the circle inside the box. A box of 48 × 36 gives radius 18 around (24,
  // 18), and the strips left and right of the circle are painted too.
  const float side = std::min(bounds.width, bounds.height);
  // The square with the circle cut out of it: even-odd leaves only the corners.
  drawing::Path::Builder path;
  // Coordinates start at 0, 0 because the frame has its own origin; the position in `bounds` is
  // not used. Zero radii make the outer shape a plain rectangle.
  path.rounded_rectangle({0, 0}, bounds.size(), {0, 0, 0, 0}).circle({bounds.width / 2, bounds.height / 2}, side / 2);
  drawing::Frame frame{bounds.size()};
  frame.fill(path.build(), drawing::Fill{background, drawing::FillRule::EvenOdd});
  return {std::move(frame).into_geometry()};
}

// Stacks the status dot over a picture or, when there is none, over a coloured circle with the
// name's initial. The picture is cropped to fill its square, then AvatarCorners covers the corners
// in the sidebar's colour. Initial and circle colour both derive from the shown name, so they also
// work for the fallback name.
Element avatar(const AccountMenuInputs& inputs) {
  const ViewColors& colors = ViewColors::current();
  const std::string_view name = shown_name(inputs.display_name);
  Element picture = inputs.avatar
                        ? Element{stack(Element{image(*inputs.avatar)
                                                    .width(fixed(avatar_size))
                                                    .height(fixed(avatar_size))
                                                    .content_fit(ContentFit::Cover)},
                                        Element{canvas(AvatarCorners{colors.sidebar_background})
                                                    .width(fixed(avatar_size))
                                                    .height(fixed(avatar_size))})}
                        : Element{container(label(avatar_initial(name), 16, Color::white(), figtree(700)))
                                      .width(fixed(avatar_size))
                                      .height(fixed(avatar_size))
                                      .center()
                                      .style(box(round_fill(avatar_color(name, ui_extensions::is_dark_mode()),
                                                            avatar_size / 2)))};
  const ConnectionStatus status = connection_status(inputs.status);
  // Radius 7 on a 14 square makes a circle, and the border in the sidebar's colour sets it off
  // from the picture. Both layers below measure 40: the picture's 36 plus 4 of padding, and 36 + 4
  // for the dot's box. Aligned to the end, the dot covers 26 to 40 on both axes.
  auto dot = container(Element{space(Fill, Fill)})
                 .width(fixed(14))
                 .height(fixed(14))
                 .style(box(round_fill(status.dot, 7, Border{colors.sidebar_background, 2, {}})));
  // The dot overlaps the avatar's lower right, 4 past its edges.
  return Element{stack(Element{container(std::move(picture)).padding(Padding{0, 4, 4, 0})},
                       Element{container(Element{std::move(dot)})
                                   .width(fixed(avatar_size + 4))
                                   .height(fixed(avatar_size + 4))
                                   .align_x(Alignment::End)
                                   .align_y(Alignment::End)})};
}

Element font_size_option(std::string label_text, std::string sample, float size, float current_size, Color selected,
                         Color unselected) {
  // The sizes on offer are at least 1 apart, so at most one entry is marked. A current size of
  // 15.2 marks Small, while 17 is a full point from both Medium and Large and marks none.
  const bool is_selected = is_font_size_selected(current_size, size);
  const Color ink = is_selected ? selected : unselected;
  auto content = row(icon(Icon::Font, 14, ink).width(fixed(14)), space(fixed(2), Shrink),
                     label(std::move(sample), 11, ink, Font{"IBM Plex Mono"}), space(fixed(6), Shrink),
                     label(std::move(label_text), 13, ink, figtree()))
                     .align_items(Alignment::Center)
                     .width(Fill);
  // The flexible space takes up the rest of the row and pushes the mark to the right edge.
  if (is_selected) {
    content.push(Element{horizontal_space()});
    content.push(Element{label("✓", 13, selected)});
  }
  const ViewColors& colors = ViewColors::current();
  return Element{button(std::move(content))
                     .width(Fill)
                     .padding(Padding{6, 10})
                     .style(hover_only_style(colors.hover_fill, 4, unselected))
                     .on_press(M{M::SetFontSize{size}})};
}

// Whether the menu is open is decided outside: a press publishes ToggleAccountMenu, a dismissal
// publishes CloseAccountMenu, and `account_menu_open` brings the result back on the next build.
Element account_menu(const AccountMenuInputs& inputs) {
  const ViewColors& colors = ViewColors::current();
  const ConnectionStatus status = connection_status(inputs.status);
  // The name is kept on one line, so a long one does not make the button taller. Filling the width
  // keeps the gear at the right edge.
  auto texts = column(label(std::string{shown_name(inputs.display_name)}, 13, colors.text, figtree(600))
                          .wrapping(Wrapping::None),
                      label(std::string{status.text}, 12, colors.secondary_text))
                   .width(Fill);
  auto content = row(avatar(inputs), space(fixed(8), Shrink), std::move(texts),
                     icon(Icon::Gear, 18, colors.muted_icon).width(fixed(18)))
                     .align_items(Alignment::Center)
                     .width(Fill);
  auto toggle = button(std::move(content))
                    .width(Fill)
                    .padding(Padding{5, 10})
                    .style(hover_only_style(colors.sidebar_hover, 6, colors.text))
                    .on_press(M{M::ToggleAccountMenu{}});
  auto menu = ui_extensions::drop_down::drop_down(Element{std::move(toggle)}, panel(inputs, colors),
                                                  inputs.account_menu_open)
                  .width(fixed(180))
                  .alignment(DropDownAlignment::Above)
                  .offset({0, 2})
                  .on_dismiss(M{M::CloseAccountMenu{}});
  return Element{container(Element{std::move(menu)}).width(Fill).padding(Padding{2, 6, 6, 6})};
}

}  // namespace app::ui::sidebar
