// The main window's frame: a bar 44 high holding the back and forward chevrons and the search entry, and beneath it
// the main content with its four corners rounded off, all set in the bar's colour (6 wide left, right and below).
// Keeps no state: built from its arguments on every frame. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native_app/app_message.hpp"
#include "toolkit/geometry.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::main_view {

// Which corner of the content a mask rounds off.
enum class Corner : std::uint8_t { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

// The bar's colour (also the frame and the corner masks): #E8E8E8 light, #161C24 dark.
toolkit::Color title_bar_color(bool dark);

// The SVG document of one corner mask: a 10 by 10 square filled with `color` outside a disc of radius 10 centred on
// the square's corner that faces the middle of the content. Each channel is written as 0 to 255, cut toward zero.
// The bar draws the same shape as a path (QtSvg draws no masks); this text is what the shape is checked against.
std::string corner_mask_svg(Corner corner, toolkit::Color color);

// The back and forward chevrons' tint: the muted icon colour when the control is offered, else that colour at 35%
// over the bar's colour.
toolkit::Color chevron_color(bool is_offered, bool dark);

// The search entry's label: "Search within {name} (Ctrl+P)", or "Search your notes (Ctrl+P)" without a name; the
// shortcut reads "⌘P" on macOS.
std::string search_entry_label(std::optional<std::string_view> workspace_name);

// The bar above `content`, framed. `back` and `forward` are sent by their chevrons and leave them inert when absent;
// `search` is sent by a press anywhere on the search entry, whose label names `workspace_name` when there is one.
toolkit::Element title_bar(toolkit::Element content, native_app::AppMessage search,
                           std::optional<native_app::AppMessage> back, std::optional<native_app::AppMessage> forward,
                           std::optional<std::string_view> workspace_name, bool dark);

}  // namespace app::ui::main_view
