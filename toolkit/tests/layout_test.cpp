/*
 * Checks where the layout engine puts things by building a small view, laying it out in a
 * simulated window and comparing the bounds of one node with numbers worked out by hand. Most
 * rules are rows of a table, each with a view, a window size and a path to the node of interest.
 * Text has separate tests that use the embedded test font, and they check exact heights but only
 * bounds on widths, because widths depend on the shaped glyphs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

// Bounds of the node reached by following child indexes from the root, relative to the root.
Rectangle at(const Node& root, std::vector<std::size_t> path) {
  // Descends one child per index, so an empty path returns the root itself. Each index must exist
  // in the laid out tree, which mirrors the nesting of the view: {0, 2} is the third child of the
  // first child.
  Layout layout{root};
  for (auto i : path) layout = layout.child(i);
  return layout.bounds();
}

struct LayoutCase {
  std::string name;
  // A function instead of an Element, since the parameter is const and the simulator takes over a
  // freshly built view for each run.
  std::function<Element()> view;
  Size window;
  // Child indexes from the root to the node whose bounds are compared; empty for the root.
  std::vector<std::size_t> path;
  Rectangle expected;
};

// The leading colons are needed: inside this namespace a plain `testing` means toolkit::testing,
// where Simulator lives.
class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTable, PlacesTheNodeWhereTheRulesSay) {
  const auto& c = GetParam();
  testing::Simulator sim{c.view(), c.window, test::font()};
  EXPECT_EQ(at(sim.layout(), c.path), c.expected);
}

// Rectangles are x, y, width, height. For the padded column the size is 20 + 2 * 5 = 30 by 10 + 3
// + 20 + 2 * 5 = 43, and the second child starts at y = 5 + 10 + 3 = 18. Padding{1, 2, 3, 4} adds
// 2 + 4 to the width and 1 + 3 to the height, giving 16x14.
INSTANTIATE_TEST_SUITE_P(
    Lengths, LayoutTable,
    ::testing::Values(
        // Portions share the room left after non-filling siblings: 35/65 of 1000 − 100.
        LayoutCase{"portions",
                   [] {
                     // The room to share is 900: the first portion gets 315, so the second starts
                     // at 100 + 315 = 415 and is 585 wide.
                     return Element{row(space(fixed(100), fixed(10)), space(fill_portion(35), fixed(10)),
                                        space(fill_portion(65), fixed(10)))};
                   },
                   {1000, 100}, {2}, {415, 0, 585, 10}},
        // A fixed 210 child inside a 210 wide button with 10 of padding each side is laid out 190 wide.
        LayoutCase{"fixed clamped by the parent",
                   [] { return Element{button(space(fixed(210), fixed(20))).width(fixed(210)).padding(Padding{0, 10})}; },
                   {800, 600}, {0}, {10, 0, 190, 20}},
        LayoutCase{"fixed clamped by the window",
                   [] { return Element{space(fixed(500), fixed(10))}; }, {200, 100}, {}, {0, 0, 200, 10}},
        // The first layer sets the stack's size; later layers get exactly that size.
        LayoutCase{"stack sized by its first layer",
                   [] {
                     // The second layer asks to fill, but what it fills is the 100x50 of the first
                     // layer, not the 800x600 window.
                     return Element{stack(space(fixed(100), fixed(50)), container(space(fixed(10), fixed(10))).width(Fill).height(Fill))};
                   },
                   {800, 600}, {1}, {0, 0, 100, 50}},
        LayoutCase{"stack never enlarged by a later layer",
                   [] { return Element{stack(space(fixed(100), fixed(50)), space(fixed(300), fixed(300)))}; },
                   {800, 600}, {}, {0, 0, 100, 50}},
        // A shrinking row gives its filling child only what the child's content needs.
        LayoutCase{"shrink row compresses a fill child",
                   [] {
                     // Were the filling container given all the remaining room it would be 760
                     // wide; in a shrinking row it gets the 30 its content needs.
                     return Element{row(space(fixed(40), fixed(10)), container(space(fixed(30), fixed(10))).width(Fill))
                                        .width(Shrink)};
                   },
                   {800, 600}, {1}, {40, 0, 30, 10}},
        // A box of a fixed size is filled by its filling child, even inside a shrinking row.
        LayoutCase{"fixed box inside a shrink row is filled",
                   [] {
                     // The path {0, 0} goes through the container to the space inside it, which
                     // must take the full 48x48 although the row around it shrinks.
                     return Element{row(container(space(Fill, Fill)).width(fixed(48)).height(fixed(48)))};
                   },
                   {800, 600}, {0, 0}, {0, 0, 48, 48}},
        LayoutCase{"fill takes the rest of a column",
                   [] { return Element{column(space(Fill, fixed(10)), space(Fill, Fill))}; }, {200, 100}, {1},
                   {0, 10, 200, 90}},
        // Padding shrinks the room and is added back; spacing goes between children only.
        LayoutCase{"column padding and spacing: size",
                   [] { return Element{column(space(fixed(10), fixed(10)), space(fixed(20), fixed(20))).padding(5).spacing(3)}; },
                   {800, 600}, {}, {0, 0, 30, 43}},
        LayoutCase{"column padding and spacing: second child",
                   [] { return Element{column(space(fixed(10), fixed(10)), space(fixed(20), fixed(20))).padding(5).spacing(3)}; },
                   {800, 600}, {1}, {5, 18, 20, 20}},
        LayoutCase{"row padding per side",
                   [] { return Element{row(space(fixed(10), fixed(10))).padding(Padding{1, 2, 3, 4})}; }, {800, 600}, {},
                   {0, 0, 16, 14}},
        LayoutCase{"container centres its content",
                   [] { return Element{container(space(fixed(10), fixed(10))).width(fixed(100)).height(fixed(50)).center()}; },
                   {800, 600}, {0}, {45, 20, 10, 10}},
        LayoutCase{"container aligns to the end",
                   [] {
                     // The end position leaves the padding free: x = 100 - 5 - 10 = 85 and y = 50
                     // - 5 - 10 = 35.
                     return Element{container(space(fixed(10), fixed(10)))
                                        .width(fixed(100))
                                        .height(fixed(50))
                                        .padding(5)
                                        .align_x(Alignment::End)
                                        .align_y(Alignment::End)};
                   },
                   {800, 600}, {0}, {85, 35, 10, 10}},
        LayoutCase{"row aligns items on the cross axis",
                   [] {
                     // The taller child makes the row 30 high, so the 10 high one is centred at y
                     // = (30 - 10) / 2 = 10.
                     return Element{row(space(fixed(10), fixed(10)), space(fixed(10), fixed(30))).align_items(Alignment::Center)};
                   },
                   {800, 600}, {0}, {0, 10, 10, 10}},
        LayoutCase{"container max width caps a fill child",
                   [] { return Element{container(space(Fill, fixed(10))).max_width(120)}; }, {800, 600}, {0},
                   {0, 0, 120, 10}},
        // A container around a filling child fills too, unless told otherwise.
        LayoutCase{"container follows a filling child",
                   [] { return Element{row(container(space(Fill, fixed(10))), space(fixed(50), fixed(10)))}; },
                   {400, 100}, {0}, {0, 0, 350, 10}},
        // A wrapping row starts a new line, `spacing` below, when the next child would pass the right edge.
        LayoutCase{"wrapping row breaks the line",
                   [] {
                     // Two children take 40 + 5 + 40 = 85, and a third would reach 130, past the
                     // limit of 100. It starts the next line at y = 20 + 5 = 25, below the tallest
                     // child of the first line.
                     return Element{container(row(space(fixed(40), fixed(10)), space(fixed(40), fixed(20)),
                                                  space(fixed(40), fixed(10)))
                                                  .spacing(5)
                                                  .wrap())
                                        .width(fixed(100))};
                   },
                   {800, 600}, {0, 2}, {0, 25, 40, 10}},
        LayoutCase{"wrapping row size",
                   [] {
                     // The row is as wide as its longest line, 85, and not the 100 on offer. Its
                     // height is 20 + 5 + 10 = 35, each line counting its tallest child.
                     return Element{container(row(space(fixed(40), fixed(10)), space(fixed(40), fixed(20)),
                                                  space(fixed(40), fixed(10)))
                                                  .spacing(5)
                                                  .wrap())
                                        .width(fixed(100))};
                   },
                   {800, 600}, {0}, {0, 0, 85, 35}},
        LayoutCase{"button default padding 5 and 10",
                   [] { return Element{button(space(fixed(30), fixed(10)))}; }, {800, 600}, {}, {0, 0, 50, 20}}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores here, and names must still differ
      // after the replacement. That is why the two column padding rows end in different words.
      std::string name = info.param.name;
      for (auto& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(TextLayout, TakesTheLineHeightAndTheShapedWidth) {
  testing::Simulator sim{column(text("Hello"), text("Hello world")), {800, 600}, test::font()};
  Rectangle short_text = at(sim.layout(), {0});
  Rectangle long_text = at(sim.layout(), {1});
  // Text defaults to size 16 with a relative line height of 1.3, so one line is 20.8 high whatever
  // the glyphs measure.
  EXPECT_FLOAT_EQ(short_text.height, 16 * 1.3f);
  EXPECT_GT(short_text.width, 20);
  EXPECT_GT(long_text.width, short_text.width);
  // The column has no spacing, so the second text starts exactly where the first line ends.
  EXPECT_FLOAT_EQ(long_text.y, 16 * 1.3f);
}

TEST(TextLayout, WrapsWithinItsWidthAndCountsHardLines) {
  std::string words = "one two three four five six seven eight nine ten";
  testing::Simulator narrow{container(text(words)).width(fixed(80)), {800, 600}, test::font()};
  testing::Simulator lines{text("a\nb\nc"), {800, 600}, test::font()};
  // More than 3 * 20.8 = 62.4 means at least four lines. The exact number is left open because it
  // depends on the font's widths.
  EXPECT_GT(at(narrow.layout(), {0}).height, 3 * 16 * 1.3f);
  EXPECT_LE(at(narrow.layout(), {0}).width, 80);
  // Hard breaks split the text even with plenty of room, and here the count is exact: three lines.
  EXPECT_FLOAT_EQ(at(lines.layout(), {}).height, 3 * 16 * 1.3f);
}

TEST(TextLayout, AbsoluteLineHeightAndSize) {
  testing::Simulator sim{text("x").size(10).line_height(LineHeight::absolute(14)), {800, 600}, test::font()};
  // An absolute line height ignores the text size: the relative default would give 10 * 1.3 = 13
  // instead of 14.
  EXPECT_FLOAT_EQ(at(sim.layout(), {}).height, 14);
}

}  // namespace
}  // namespace toolkit
