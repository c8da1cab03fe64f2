// The drawn check box by its recorded shapes: where the box and the mark land for square and wide bounds, the
// outline alone when unchecked, nothing for bounds under a pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/testing.hpp"
#include "ui/checkbox_canvas.hpp"

namespace app::ui {
namespace {

using namespace toolkit;

constexpr Color box_blue = Color::from_rgb8(0x38, 0x74, 0x9C);
constexpr Color mark_white = Color::from_rgb8(0xFF, 0xFF, 0xFF);

std::vector<std::string> checkbox_calls(bool checked, float width, float height) {
  toolkit::testing::Simulator sim{canvas(CheckboxCanvas{box_blue, mark_white, checked}).width(fixed(width)).height(fixed(height)),
                         {60, 40}};
  return sim.draw_calls();
}

TEST(CheckboxCanvas, CheckedBoxIsFilledOutlinedAndMarked) {
  EXPECT_EQ(checkbox_calls(true, 25, 25),
            (std::vector<std::string>{
                "fill #38749cff at 0,0: rectangle 3.5,3.5 18x18 r=3,3,3,3",
                "stroke #38749cff 1.5 butt miter at 0,0: rectangle 3.5,3.5 18x18 r=3,3,3,3",
                "stroke #ffffffff 2 round round at 0,0: M 7.5,12.5 L 11,16 L 17.5,8.5",
            }));
}

TEST(CheckboxCanvas, WideBoundsCentreTheBoxOnTheShorterSide) {
  const auto calls = checkbox_calls(true, 40, 20);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "fill #38749cff at 0,0: rectangle 12.8,2.8 14.4x14.4 r=3,3,3,3");
  // The mark scales with the box: a unit of 14.4 / 18 = 0.8.
  EXPECT_EQ(calls[2], "stroke #ffffffff 2 round round at 0,0: M 16,10 L 18.8,12.8 L 24,6.8");
}

TEST(CheckboxCanvas, UncheckedIsTheOutlineAloneAndTinyBoundsDrawNothing) {
  EXPECT_EQ(checkbox_calls(false, 25, 25),
            (std::vector<std::string>{"stroke #38749cff 1.5 butt miter at 0,0: rectangle 3.5,3.5 18x18 r=3,3,3,3"}));
  EXPECT_TRUE(checkbox_calls(true, 0.5f, 25).empty());
  EXPECT_TRUE(checkbox_calls(true, 25, 0.9f).empty());
  // The program itself refuses such bounds too, whoever draws it.
  RecordingRenderer renderer;
  const CheckboxCanvas box{box_blue, mark_white, true};
  EXPECT_TRUE(box.draw({}, renderer, Theme::light(), Rectangle{0, 0, 30, 0.5f}, Cursor::unavailable()).empty());
  EXPECT_EQ(box.draw({}, renderer, Theme::light(), Rectangle{0, 0, 1, 1}, Cursor::unavailable()).size(), 1u);
}

}  // namespace
}  // namespace app::ui
