// The scrollbar most scroll areas of the main window share: a thin dark scroller on no rail, shown only while the
// pointer is over the area or the scroller is dragged, the same in both appearances. Main thread only, like the
// scroll areas it is handed to.
#pragma once

#include "toolkit/widgets.hpp"

namespace app::ui {

// 6 wide with a margin of 2, the scroller as wide as the rail.
toolkit::ScrollArea::Scrollbar shared_scrollbar();
// The scroller's black at 0.3 while the pointer is over the area, 0.55 over the scrollbar, 0.4 while dragged and
// 0.7 while its own bar is dragged; invisible at rest. Rails transparent and borderless, corners rounded by 4.
toolkit::ScrollableStyle shared_scrollbar_style(const toolkit::Theme& theme, toolkit::ScrollableStatus status);

// A vertical scroll area of `content` with both.
toolkit::ScrollArea shared_scroll_area(toolkit::Element content);

}  // namespace app::ui
