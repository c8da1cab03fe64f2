/*
 * Supplies one scrollbar look, its sizes and its status-dependent colours, and a scroll area that
 * already has both applied.
 */
#include "ui/scrollbar_style.hpp"

namespace app::ui {

using namespace toolkit;

ScrollArea::Scrollbar shared_scrollbar() { return ScrollArea::Scrollbar{.width = 6, .margin = 2, .scroller_width = 6}; }

ScrollableStyle shared_scrollbar_style(const Theme&, ScrollableStatus status) {
  auto rail = [&](bool is_this_bar) {
    // At rest the alpha stays 0, so the scroller is still drawn, only unseen.
    float alpha = 0;
    switch (status.kind) {
      case ScrollableStatus::Kind::Active:
        break;
      case ScrollableStatus::Kind::Hovered:
        alpha = is_this_bar ? 0.55f : 0.3f;
        break;
      case ScrollableStatus::Kind::Dragged:
        alpha = is_this_bar ? 0.7f : 0.4f;
        break;
    }
    return RailStyle{Background{Color::transparent()}, Border{},
                     ScrollerStyle{Color::black().with_alpha(alpha), Border::rounded(4)}};
  };
  // Each bar asks its own flag: with the pointer on the vertical bar, that one gets 0.55 and the
  // horizontal one 0.3.
  return ScrollableStyle{BoxStyle{}, rail(status.is_vertical_scrollbar), rail(status.is_horizontal_scrollbar)};
}

ScrollArea shared_scroll_area(Element content) {
  return scrollable(std::move(content)).scrollbar(shared_scrollbar()).style(shared_scrollbar_style);
}

}  // namespace app::ui
