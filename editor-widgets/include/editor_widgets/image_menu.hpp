// The rows and panel of the document pane's context menus: the image menu's "Save As" and "Copy Image" rows, the
// row style the table action menu shares with them (square-cornered), and the floating panel they sit in. Pure
// element builders and style functions; used on the thread that builds the view.
#pragma once

#include <string>
#include <string_view>

#include "editor_widgets/editor_message.hpp"
#include "toolkit/geometry.hpp"
#include "toolkit/style.hpp"
#include "toolkit/widget.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::image_menu {

struct MenuColors {
  toolkit::Color hover_background;  // a row's background while the pointer is over it
  toolkit::Color text;              // the label
  toolkit::Color icon;              // the icon's tint
};

// One row: a 16-pixel icon (`icon_svg`: an SVG document in the current colour that outlives the program's views,
// such as an embedded icon) and the label at size 14, as a button across the panel's width that publishes `message`
// when pressed.
toolkit::Element item(const MenuColors& colors, std::string_view icon_svg, std::string label, EditorMessage message);

// A row's look: `hover_background` only while hovered (not while pressed), rounded by 4.
toolkit::Button::Appearance menu_row_style(toolkit::Color hover_background, toolkit::Color text,
                                           toolkit::Button::Status status);
// The same with square corners (the table action menu's rows).
toolkit::Button::Appearance flat_menu_row_style(toolkit::Color hover_background, toolkit::Color text,
                                                toolkit::Button::Status status);
// The panel of a context menu: a 1-pixel border rounded by 8, a shadow 2 pixels down blurred by 8.
toolkit::BoxStyle menu_panel_style(toolkit::Color background, toolkit::Color border, toolkit::Color shadow);

}  // namespace editor_widgets::image_menu
