// The shared scrollbar as a scroll area draws it: invisible at rest, then darker as the pointer comes over the
// area, over the scrollbar, and drags the scroller.
#include <gtest/gtest.h>

#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/scrollbar_style.hpp"

namespace app::ui {
namespace {

using namespace toolkit;

TEST(SharedScrollbar, TheScrollerDarkensWithThePointer) {
  constexpr Size window{100, 100};
  auto white = [](const Theme&) {
    BoxStyle s;
    s.background = Background{Color::white()};
    return s;
  };
  // Content three times the window's height, on white, so the scroller is a third of the rail at the top.
  auto list = shared_scroll_area(Element{container(space(Fill, fixed(300))).width(Fill).style(white)})
                  .width(Fill)
                  .height(Fill);
  toolkit::testing::Simulator sim{Element{std::move(list)}, window};
  // The rail is 6 wide with a margin of 2 from the right edge: x 92 to 98. The scroller starts at the top.
  const Point on_scroller{95, 10};
  auto scroller_red = [&] {
    const auto image = sim.render();
    return static_cast<int>(image.pixels[(static_cast<std::size_t>(on_scroller.y) * image.width + 95) * 4]);
  };
  auto white_under = [](float alpha) { return static_cast<int>(std::lround(255 * (1 - alpha))); };

  sim.move_to({-10, -10});
  EXPECT_EQ(scroller_red(), 255) << "at rest";
  sim.move_to({40, 50});
  EXPECT_NEAR(scroller_red(), white_under(0.3f), 2) << "over the area";
  sim.move_to(on_scroller);
  EXPECT_NEAR(scroller_red(), white_under(0.55f), 2) << "over the scrollbar";
  sim.press();
  EXPECT_NEAR(scroller_red(), white_under(0.7f), 2) << "dragged";
  sim.release();
  // The scroller's ends are rounded by 4: its top-right corner pixel shows the white behind it.
  const auto image = sim.render();
  EXPECT_GT(image.pixels[(static_cast<std::size_t>(0) * image.width + 97) * 4], 200);
}

}  // namespace
}  // namespace app::ui
