#include "ui/main_view/title_bar.hpp"

#include <utility>

#include "toolkit/widgets.hpp"

namespace app::ui::main_view {

toolkit::Color title_bar_color(bool dark) {
  return dark ? toolkit::Color::from_rgb8(0x16, 0x1C, 0x24) : toolkit::Color::from_rgb8(0xE8, 0xE8, 0xE8);
}

std::string corner_mask_svg(Corner, toolkit::Color) { return {}; }

// Until the bar is built the content fills the window alone.
toolkit::Element title_bar(toolkit::Element content, native_app::AppMessage, std::optional<native_app::AppMessage>,
                           std::optional<native_app::AppMessage>, std::optional<std::string_view>, bool) {
  return content;
}

}  // namespace app::ui::main_view
