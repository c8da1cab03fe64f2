// Pieces the sidebar's column and its three menus share: the button that only shows
// a background while hovered, the raised menu panel and one menu entry. Internal to the sidebar's views; main
// thread only, like the widgets they build.
#pragma once

#include <string>

#include "toolkit/widgets.hpp"
#include "ui/icons.hpp"
#include "ui/sidebar_message.hpp"
#include "ui/view_colors.hpp"
#include "ui/view_text.hpp"

namespace app::ui::sidebar {

// A button with no background but `hover` while hovered, corners rounded by `radius`.
toolkit::Button::StyleFn hover_only_style(toolkit::Color hover, float radius, toolkit::Color text);

// The panel of a drop-down menu: the panel colour, a 1-wide border, corners of 8 and a black shadow at the
// appearance's alpha, cast by `offset` and blurred by `blur`.
toolkit::BoxStyle menu_panel_style(const ViewColors& colors, toolkit::Vector offset, float blur);

// One entry of a menu: a 14 × 14 icon in the muted icon colour beside its label (by default the default font at
// 14), on a button `width` wide that shows the hover fill while hovered and sends `message` when pressed.
toolkit::Element menu_entry(Icon shape, std::string text, SidebarMessage message, toolkit::Length width,
                            const ViewColors& colors, float text_size = 14, toolkit::Font font = {},
                            toolkit::Padding padding = {6, 12});

}  // namespace app::ui::sidebar
