#include "ui/modal_overlay.hpp"

#include "toolkit/widgets.hpp"
#include "ui/view_colors.hpp"

namespace app::ui::main_view {

using namespace toolkit;

namespace {

BoxStyle backdrop_style(const Theme&) {
  BoxStyle style;
  style.background = Background{Color{0, 0, 0, 0.5f}};
  return style;
}

}  // namespace

Element modal_overlay(Element content, std::any dismiss, std::any content_message) {
  // MouseArea stores what it is given in a std::any; an any handed to it stays the message itself, not wrapped.
  auto backdrop =
      mouse_area(Element{container(space(Fill, Fill)).width(Fill).height(Fill).padding(0).style(backdrop_style)})
          .on_press(std::move(dismiss));
  auto dialog = container(Element{mouse_area(std::move(content)).on_press(std::move(content_message))})
                    .width(Fill)
                    .height(Fill)
                    .padding(0)
                    .center();
  return Element{stack(std::move(backdrop), std::move(dialog)).width(Fill).height(Fill)};
}

BoxStyle window_background(const Theme&) {
  BoxStyle style;
  style.background = Background{ViewColors::current().page_background};
  return style;
}

}  // namespace app::ui::main_view
