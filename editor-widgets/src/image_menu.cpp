/*
 * Builds the rows of a popup menu and the looks of its rows and panel. A row made by `item` is a
 * full-width button that sends the given message when pressed and gets its look from
 * `menu_row_style` for each button status. `flat_menu_row_style` starts from that same look, so a
 * change there reaches both. All colours come from the caller; the theme handed to the style
 * closures is ignored.
 */
#include "editor_widgets/image_menu.hpp"

#include <utility>

#include "toolkit/svg.hpp"

namespace editor_widgets::image_menu {

using toolkit::Button;
using toolkit::Color;

toolkit::Element item(const MenuColors& colors, std::string_view icon_svg, std::string label, EditorMessage message) {
  // The style closure captures this copy rather than the `colors` reference, which need not live
  // as long as the element.
  const Color tint = colors.icon;
  toolkit::Element icon = toolkit::svg(toolkit::SvgHandle::from_static(icon_svg))
                              .width(toolkit::fixed(16))
                              .height(toolkit::fixed(16))
                              .style([tint](const toolkit::Theme&, toolkit::IconStatus) { return toolkit::IconStyle{tint}; });
  // The line height is relative to the text size: 14 × 1.3 = 18.2.
  toolkit::Element text =
      toolkit::text(std::move(label)).size(14).line_height(toolkit::LineHeight::relative(1.3f));
  const Color hover = colors.hover_background;
  const Color text_color = colors.text;
  return toolkit::button(toolkit::row(std::move(icon), std::move(text))
                             .spacing(10)
                             .align_items(toolkit::Alignment::Center))
      .on_press(std::move(message))
      .width(toolkit::Fill)
      .padding(toolkit::Padding{8, 10})
      .style([hover, text_color](const toolkit::Theme&, Button::Status status) {
        return menu_row_style(hover, text_color, status);
      });
}

Button::Appearance menu_row_style(Color hover_background, Color text, Button::Status status) {
  Button::Appearance appearance;
  // Hovered is the only status that sets a background; the others keep that of a fresh Appearance.
  if (status == Button::Status::Hovered) appearance.background = toolkit::Background{hover_background};
  appearance.text_color = text;
  // With no width and no colour, the border contributes only its corner radius, which
  // `flat_menu_row_style` sets back to 0.
  appearance.border = toolkit::Border{Color::transparent(), 0, {4, 4, 4, 4}};
  return appearance;
}

Button::Appearance flat_menu_row_style(Color hover_background, Color text, Button::Status status) {
  Button::Appearance appearance = menu_row_style(hover_background, text, status);
  appearance.border.radius = {0, 0, 0, 0};
  return appearance;
}

toolkit::BoxStyle menu_panel_style(Color background, Color border, Color shadow) {
  toolkit::BoxStyle style;
  style.background = background;
  style.border = toolkit::Border{border, 1, {8, 8, 8, 8}};
  style.shadow = toolkit::Shadow{shadow, {0, 2}, 8};
  return style;
}

}  // namespace editor_widgets::image_menu
