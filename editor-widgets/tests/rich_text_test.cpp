// The rich text widget in the headless harness: what presses, drags, hovers and links report, the carets and name
// tags it draws, where it writes the caret, and when it shapes its paragraph again.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor_widgets/rich_text.hpp"
#include "fixture.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::rich_text {
namespace {

using toolkit::Color;
using toolkit::Point;
using toolkit::Span;

// What the handlers publish.
struct Report {
  // Only Link reports fill in the link, and they leave the offset at 0; the other kinds carry an
  // offset and an empty link. The defaulted comparison lets a test check a whole sequence of
  // reports, order included.
  enum class Kind { Press, Drag, Hover, Link } kind;
  std::size_t offset = 0;
  std::string link;
  friend bool operator==(const Report&, const Report&) = default;
};

// The two floats passed along with the offset are dropped, so expectations do not depend on
// pointer coordinates. The report travels as std::any and is picked out again by type with
// messages<Report>().
PointerHandler reporter(Report::Kind kind) {
  return [kind](std::size_t offset, float, float) { return std::any{Report{kind, offset, {}}}; };
}

// The absolute line height makes vertical positions predictable: the first line covers y 0 to 24
// and the second 24 to 48, so the tests aim at 12 and 36.
RichText reporting(std::vector<Span> spans) {
  return RichText(std::move(spans))
      .size(16.0f)
      .line_height(toolkit::LineHeight::absolute(24.0f))
      .on_press(reporter(Report::Kind::Press))
      .on_drag(reporter(Report::Kind::Drag))
      .on_hover(reporter(Report::Kind::Hover))
      .on_link_click([](const std::string& link) { return std::any{Report{Report::Kind::Link, 0, link}}; });
}

// The node passed in must be the rich text's own. When the widget sits in a column or container,
// that is a child of the simulator's root, as in state_of(sim.tree().children[0]).
const RichTextState& state_of(const toolkit::Tree& tree) { return tree.state.get<RichTextState>(); }

// The x of the caret before byte `offset`, as the widget's own paragraph places it on its first line.
float x_at(const toolkit::Tree& tree, std::size_t offset) { return state_of(tree).paragraph->caret_x(0, offset); }

const Color ink = Color::from_rgb8(0x20, 0x20, 0x24);
const Color code_background = Color::from_rgb8(0xEE, 0xEE, 0xF0);

class RichTextWidgetTest : public ::testing::Test {
 protected:
  // Runs once per suite, before any paragraph is shaped, so "Nunito" resolves to the bundled font
  // instead of whatever the machine has installed.
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }
  const toolkit::Font font{"Nunito", 500};
};

TEST_F(RichTextWidgetTest, PressesDragsAndHoversReportByteOffsets) {
  // Fixed box taller than the one line, so there is empty space below the text.
  toolkit::testing::Simulator sim{reporting({Span{.text = "héllo "}, Span{.text = "wörld"}})
                                      .width(toolkit::fixed(300))
                                      .height(toolkit::fixed(100)),
                                  {400, 200}, font};
  // The two spans are 7 and 6 bytes long, since "é" and "ö" take two bytes each, so the end of the
  // text is offset 13.
  const float x_after_wo = x_at(sim.tree(), 10);  // "héllo wö" is 10 bytes
  sim.move_to({x_after_wo + 0.5f, 12});
  EXPECT_EQ(sim.messages<Report>(), (std::vector<Report>{{Report::Kind::Hover, 10, {}}}));
  // Below the last line no character is hit: no hover.
  sim.move_to({20, 80});
  // Also shows that reading messages empties the queue: the hover checked above is gone, so each
  // check sees just what happened since the last one.
  EXPECT_TRUE(sim.take_messages().empty());
  // A press on empty space reports the end of the text.
  sim.press();
  EXPECT_EQ(sim.messages<Report>(), (std::vector<Report>{{Report::Kind::Press, 13, {}}}));
  // A press below the text is still consumed by the widget, because the box is taller than its one
  // line.
  EXPECT_EQ(sim.last_outcome().statuses.front(), toolkit::Status::Captured);
  // Half a pixel left of the boundary still reports 10, as half a pixel right of it did for the
  // hover: a hit goes to the nearest caret position. The next move, below the text, reports the
  // end, 13, where a hover reported nothing.
  sim.move_to({x_after_wo - 0.5f, 12});
  sim.move_to({20, 90});
  sim.release();
  // With the button up again, the same kind of move is a hover, not a drag.
  sim.move_to({1, 12});
  EXPECT_EQ(sim.messages<Report>(), (std::vector<Report>{{Report::Kind::Drag, 10, {}},
                                                          {Report::Kind::Drag, 13, {}},
                                                          {Report::Kind::Hover, 0, {}}}));
}

// The second block has no press handler and adds 100 to its offsets, so a report shows which block
// sent it. The first block must stop reporting once the pointer leaves it, or a drag without the
// 100 would appear too.
TEST_F(RichTextWidgetTest, ADragBegunInOneBlockReportsFromEveryBlockItCrosses) {
  auto first = reporting({Span{.text = "first block"}});
  auto second = RichText({Span{.text = "second block"}})
                    .size(16.0f)
                    .line_height(toolkit::LineHeight::absolute(24.0f))
                    .on_drag([](std::size_t offset, float, float) { return std::any{Report{Report::Kind::Drag, offset + 100, {}}}; });
  toolkit::testing::Simulator sim{toolkit::column(std::move(first), std::move(second)), {400, 200}, font};
  sim.move_to({1, 12});
  sim.take_messages();
  sim.press();
  sim.move_to({1, 36});
  sim.release();
  // Moves to the same spot after the release: a drag that had not ended would add another report.
  sim.move_to({1, 36});
  const std::vector<Report> reports = sim.messages<Report>();
  EXPECT_EQ(reports, (std::vector<Report>{{Report::Kind::Press, 0, {}}, {Report::Kind::Drag, 100, {}}}));
}

// A press on a link gives no Press report, so a click there does not also place the caret. The
// link is reported at the release, and only if that lands on the span that was pressed.
TEST_F(RichTextWidgetTest, ALinkOpensOnlyWhenPressAndReleaseLandOnTheSameSpan) {
  toolkit::testing::Simulator sim{reporting({Span{.text = "go "}, Span{.text = "first", .link = "https://a.example"},
                                             Span{.text = " "}, Span{.text = "second", .link = "https://b.example"}}),
                                  {400, 100}, font};
  // The spans start at bytes 0, 3, 8 and 9, so offsets 5 and 12 lie inside the two links and 1
  // lies inside "go ".
  const float first = x_at(sim.tree(), 5);
  const float second = x_at(sim.tree(), 12);
  const float plain = x_at(sim.tree(), 1);

  struct Case {
    const char* name;
    float press_x;
    float release_x;
    std::vector<Report> expected;
  };
  const std::vector<Case> cases = {
      {"same link", first, first, {{Report::Kind::Link, 0, "https://a.example"}}},
      {"pressed on one link, released on another", first, second, {}},
      {"pressed on plain text, released on a link", plain, first, {{Report::Kind::Press, 1, {}}}},
      {"pressed on a link, released on plain text", second, plain, {}},
  };
  // One simulator serves every case, so state carried over would show: "first" pressed in the
  // second case must not open when the third case releases on it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.move_to({c.press_x, 12});
    // Drops the hover from reaching the starting point.
    sim.take_messages();
    sim.press();
    sim.send(toolkit::mouse::Event{toolkit::mouse::CursorMoved{{c.release_x, 12}}});
    sim.release();
    std::vector<Report> reports = sim.messages<Report>();
    // Moving between press and release can add drags and hovers, which are not what this test
    // checks.
    std::erase_if(reports, [](const Report& r) { return r.kind == Report::Kind::Drag || r.kind == Report::Kind::Hover; });
    EXPECT_EQ(reports, c.expected);
  }
}

TEST_F(RichTextWidgetTest, ThePointerIsAHandOverLinksAndATextCursorOverText) {
  toolkit::testing::Simulator sim{
      toolkit::column(reporting({Span{.text = "see "}, Span{.text = "this", .link = "https://a.example"}}),
                      RichText({Span{.text = "no handlers"}}).line_height(toolkit::LineHeight::absolute(24.0f))),
      {400, 100}, font};
  const float link = x_at(sim.tree().children[0], 6);
  sim.move_to({link, 12});
  EXPECT_EQ(sim.mouse_interaction(), toolkit::Interaction::Pointer);
  sim.move_to({2, 12});
  EXPECT_EQ(sim.mouse_interaction(), toolkit::Interaction::Text);
  // The second block lies at y 24 to 48. It has text but no handlers, so it asks for no cursor,
  // just like the empty area below both blocks.
  sim.move_to({2, 36});
  EXPECT_EQ(sim.mouse_interaction(), toolkit::Interaction::None);
  sim.move_to({390, 90});
  EXPECT_EQ(sim.mouse_interaction(), toolkit::Interaction::None);
}

// "hello " wraps before "world" at this width.
struct WrappedCaret : RichTextWidgetTest {
  // Shared with the widget, which writes into both cells while drawing. They stay empty until the
  // first draw, so a test has to call draw_calls() before reading them.
  CaretBoundsCell caret_bounds = std::make_shared<std::optional<toolkit::Rectangle>>();
  CaretLineInfoCell caret_line_info = std::make_shared<std::optional<CaretLineInfo>>();

  // The left padding of 20 leaves 60 of the 80 pixels for text and puts its origin at (20, 10). A
  // marker's position is a span index, not a byte offset: position 0 puts the caret after the
  // first span, at byte 6, which is exactly where the line wraps.
  toolkit::Element wrapped(bool bias_forward, std::shared_ptr<const TextMap> map = nullptr) {
    return toolkit::container(RichText({Span{.text = "hello "}, Span{.text = "world"}})
                         .size(16.0f)
                         .line_height(toolkit::LineHeight::absolute(24.0f))
                         .markers({CaretMarker{.position = 0, .color = ink, .bias_forward = bias_forward}})
                         .text_map(std::move(map))
                         .caret_bounds(caret_bounds)
                         .caret_line_info(caret_line_info))
        .width(toolkit::fixed(80))
        .padding(toolkit::Padding{10, 0, 0, 20});
  }
};

TEST_F(WrappedCaret, AtASoftWrapTheBiasPicksTheUpperOrTheLowerLine) {
  toolkit::testing::Simulator sim{wrapped(false), {400, 200}, font};
  const RichTextState& state = state_of(sim.tree().children[0]);
  const auto& lines = state.paragraph->visual_lines();
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[1].start, 6u);
  const float upper_end = state.paragraph->caret_x(0, 6);
  // Keeps the two answers clearly apart: the upper caret is more than 30 pixels from the left
  // edge, the lower one is at 0.
  ASSERT_GT(upper_end, 30.0f);

  // Byte 6 is both the end of the upper line and the start of the lower one, so the offset alone
  // cannot decide. The result is x, y and height relative to the paragraph.
  EXPECT_EQ(caret_position(*state.paragraph, state.line_starts, 6, false, 24.0f), (CaretPlace{upper_end, 0, 24}));
  EXPECT_EQ(caret_position(*state.paragraph, state.line_starts, 6, true, 24.0f), (CaretPlace{0, 24, 24}));
  // Called for its side effect: drawing is what writes caret_bounds.
  sim.draw_calls();
  // The cell holds window coordinates: the text's origin (20, 10) is added, and x is rounded to a
  // whole pixel. With the forward bias the caret moves to the lower line, at y 10 + 24 = 34.
  EXPECT_EQ(*caret_bounds, (toolkit::Rectangle{std::round(20 + upper_end), 10, 1, 24}));
  sim.rebuild(wrapped(true));
  sim.draw_calls();
  EXPECT_EQ(*caret_bounds, (toolkit::Rectangle{20, 34, 1, 24}));
}

TEST_F(WrappedCaret, TheCaretLineGivesWrapsAsCharactersAndHitsOnlyNearTheText) {
  // Rich bytes: "hello " (0..6) then "world" (6..11); the block text has "ü" (two bytes) in front of both.
  auto map = std::make_shared<const TextMap>(TextMap{"üühello world", {{0, 11, 4}}});
  toolkit::testing::Simulator sim{wrapped(true, map), {400, 200}, font};
  sim.draw_calls();
  ASSERT_TRUE(caret_line_info->has_value());
  const CaretLineInfo& info = **caret_line_info;
  EXPECT_EQ(info.text_map, *map);
  // The wrap is at rich byte 6, which the map turns into block byte 10. Counted in characters that
  // is 8, because each "ü" is two bytes but one character.
  EXPECT_EQ(info.wrap_offsets, (std::vector<std::size_t>{8}));  // "üühello " is 8 characters
  EXPECT_FLOAT_EQ(info.line_height, 24.0f);

  // The text spans y 10..58; left of it, x is clamped into it.
  struct Case {
    Point point;
    std::optional<std::size_t> offset;
  };
  // Points are in window coordinates and the answers are rich byte offsets, not block ones. Two
  // pixels of slack above and below the text still hit the nearest line, so y 8.5 and 60 count
  // while 7.9 and 60.1 do not. Far to the right, x is held at the line's end, 11.
  for (const Case& c : std::vector<Case>{{{0, 12}, 0},
                                         {{0, 40}, 6},
                                         {{0, 8.5f}, 0},
                                         {{0, 60}, 6},
                                         {{0, 7.9f}, std::nullopt},
                                         {{0, 60.1f}, std::nullopt},
                                         {{300, 40}, 11}}) {
    EXPECT_EQ(info.hit_test(c.point), c.offset) << c.point.x << "," << c.point.y;
  }
}

TEST(RichTextHitOffsetTest, HardLinesCountFromTheirStartAndTheEndIsCapped) {
  // No simulator is created in this test, so the application is set up here before anything is
  // shaped.
  toolkit::ensure_gui_application();
  toolkit::TextSpec spec;
  spec.content = "ab\ncd";
  spec.line_height = toolkit::LineHeight::absolute(20.0f);
  const auto paragraph = toolkit::shape_paragraph(spec, toolkit::Font{});
  // Byte offsets at which the hard lines start; "ab" and its newline take three bytes. A hit is
  // found within its line first, then the line's start is added.
  const std::vector<std::size_t> line_starts{0, 3};
  EXPECT_EQ(hit_offset(*paragraph, line_starts, 5, {0, 25}), 3u);
  // Far right on the second line is 2 within the line plus its start 3, giving 5. The next check
  // caps the same hit at a text length of 4. Only the extremes x 0 and 500 are used, so glyph
  // widths do not matter.
  EXPECT_EQ(hit_offset(*paragraph, line_starts, 5, {500, 25}), 5u);
  EXPECT_EQ(hit_offset(*paragraph, line_starts, 4, {500, 25}), 4u);
  EXPECT_EQ(hit_offset(*paragraph, std::vector<std::size_t>{0}, 5, {500, 25}), 2u);  // no start known: from 0
  // Two lines of 20 end at y 40, so 45 is below the text and hits nothing.
  EXPECT_EQ(hit_offset(*paragraph, line_starts, 5, {0, 45}), std::nullopt);
  // A caret on the empty last line sits on that line, not at the top.
  spec.content = "ab\n";
  const auto trailing = toolkit::shape_paragraph(spec, toolkit::Font{});
  EXPECT_EQ(caret_position(*trailing, std::vector<std::size_t>{0, 3}, 3, true, 20.0f), (CaretPlace{0, 20, 20}));
}

// ---- Recorded draw calls

std::string quad(toolkit::Rectangle r, Color c, std::string_view radius = {}) {
  // The g format drops trailing zeros and keeps six significant digits, so expected positions must
  // be formatted this way too before they are compared as strings.
  std::string line = fmt::format("quad {:g},{:g} {:g}x{:g} {}", r.x, r.y, r.width, r.height, toolkit::to_hex(c));
  if (!radius.empty()) line += fmt::format(" radius={}", radius);
  return line;
}

TEST_F(RichTextWidgetTest, AdjacentCodeSpansDrawAsOneBoxAndSquareHighlightsStayApart) {
  const toolkit::Highlight code{code_background, toolkit::Border::rounded(4.0f)};
  const toolkit::Highlight square{code_background, {}};
  // Negative top and bottom padding takes a pixel off each edge of the 24-pixel line, leaving 22
  // from y 1. The sides grow by 2 each, which adds 4 to the width.
  const toolkit::Padding pad{-1.0f, 2.0f, -1.0f, 2.0f};
  toolkit::testing::Simulator sim{
      RichText({Span{.text = "a "}, Span{.text = "foo", .highlight = code, .padding = pad},
                 Span{.text = "bar", .highlight = code, .padding = pad}, Span{.text = " "},
                 Span{.text = "x", .highlight = square}, Span{.text = "y", .highlight = square}})
          .size(16.0f)
          .line_height(toolkit::LineHeight::absolute(24.0f)),
      {400, 100}, font};
  const auto x = [&](std::size_t offset) { return x_at(sim.tree(), offset); };
  const std::vector<std::string> calls = sim.draw_calls();
  ASSERT_GE(calls.size(), 4u);
  // Bytes 2 to 5 are "foo" and 5 to 8 are "bar". Each box keeps its rounded corners on its outer
  // side only, and their side paddings overlap where they meet, so the pair looks like one box.
  EXPECT_EQ(calls[0], quad({x(2) - 2, 1, x(5) - x(2) + 4, 22}, code_background, "4,0,0,4"));
  EXPECT_EQ(calls[1], quad({x(5) - 2, 1, x(8) - x(5) + 4, 22}, code_background, "0,4,4,0"));
  // Without a radius there is nothing to join: "x" and "y" get separate boxes of the full line
  // height.
  EXPECT_EQ(calls[2], quad({x(9), 0, x(10) - x(9), 24}, code_background));
  EXPECT_EQ(calls[3], quad({x(10), 0, x(11) - x(10), 24}, code_background));
}

TEST_F(RichTextWidgetTest, UnderlineAndStrikethroughSitAtTheirFractionsOfTheSize) {
  const Color red = Color::from_rgb8(0xB3, 0x26, 0x26);
  toolkit::testing::Simulator sim{
      toolkit::container(RichText({Span{.text = "under", .underline = true},
                                    Span{.text = "struck", .size = 14.4f, .color = red, .strikethrough = true}})
                             .size(16.0f)
                             .line_height(toolkit::LineHeight::absolute(24.0f))
                             .style([](const toolkit::Theme&) { return toolkit::TextStyle{ink}; }))
          .padding(10),
      {400, 100}, font};
  const auto x = [&](std::size_t offset) { return x_at(sim.tree().children[0], offset); };
  // baseline = top + size + (line height − size) / 2
  const float under_baseline = 10 + 16 + (24 - 16) / 2.0f;
  // Each span uses its own size: the baselines come out at 10 + 16 + 4 = 30 and 10 + 14.4 + 4.8 =
  // 29.2. The underline is then at 30 − 1.28 = 28.72 and the strikethrough at 29.2 − 7.2 = 22.
  const float struck_baseline = 10 + 14.4f + (24 - 14.4f) / 2.0f;
  const std::vector<std::string> calls = sim.draw_calls();
  ASSERT_GE(calls.size(), 2u);
  // The first span sets no colour, so its line takes the ink from the style; the second uses its
  // own red.
  EXPECT_EQ(calls[0], quad({10 + x(0), under_baseline - 0.08f * 16, x(5) - x(0), 1}, ink));
  EXPECT_EQ(calls[1], quad({10 + x(5), struck_baseline - 0.5f * 14.4f, x(11) - x(5), 1}, red));
}

TEST_F(RichTextWidgetTest, CaretsAreWholePixelsWideAndTagsOpenLeftPastTheMiddle) {
  const Color ann = Color::from_rgb8(0xC0, 0x30, 0x70);
  const std::vector<Span> spans{Span{.text = "ab"}, Span{.text = " and a much longer tail of words"}};
  // Positions are span indices: 0 puts the caret after "ab", at byte 2, and 1 puts it at the end
  // of the text, byte 34.
  const std::vector<CaretMarker> markers{
      CaretMarker{.position = 0, .color = ink, .width = 1.5f},
      CaretMarker{.position = 0, .color = ink, .width = 0.4f},
      CaretMarker{.position = 0, .color = ink, .width = 1.5f, .visible = false},
      CaretMarker{.position = 0, .label = "Ann", .color = ann, .width = 2.0f},
      CaretMarker{.position = 1, .label = "Bo", .color = ann, .width = 2.0f},
  };
  const auto element = [&](CursorLabels labels) {
    return RichText(spans)
        .size(16.0f)
        .line_height(toolkit::LineHeight::absolute(24.0f))
        .markers(markers)
        .cursor_labels(std::move(labels));
  };
  toolkit::testing::Simulator sim{element(nullptr), {400, 100}, font};
  const float a = x_at(sim.tree(), 2);
  const float end = x_at(sim.tree(), 34);
  // The left-opening tag is only exercised if the last caret is past the middle of the widget, so
  // the test insists on that first.
  ASSERT_GT(end, sim.layout().bounds.width / 2);
  std::vector<std::string> calls = sim.draw_calls();
  const auto layer = std::ranges::find(calls, "layer 0,0 400x100");
  // Without this stop, a missing layer would have std::next step past the end of the list.
  ASSERT_NE(layer, calls.end());
  std::vector<std::string> markers_drawn(std::next(layer), calls.end());
  // Three bare carets at most would come first, but the invisible one draws nothing. That leaves
  // two plain carets, then caret, tag box and tag text for Ann and for Bo, and the closing "end
  // layer": 2 + 3 + 3 + 1.
  ASSERT_EQ(markers_drawn.size(), 9u);
  // The width is rounded and is at least one pixel, so 1.5 becomes 2 and 0.4 becomes 1. Centring
  // uses the width as given: half of 1.5 is the 0.75 subtracted here.
  EXPECT_EQ(markers_drawn[0], quad({std::round(a - 0.75f), 0, 2, 24}, ink));
  EXPECT_EQ(markers_drawn[1], quad({std::round(a - 0.2f), 0, 1, 24}, ink));
  EXPECT_EQ(markers_drawn[2], quad({std::round(a - 1.0f), 0, 2, 24}, ann));
  // The tag sits directly above the line and starts at the caret's unrounded x. Bo's tag is 20
  // wide and ends at its caret instead, so it starts at end − 20.
  EXPECT_EQ(markers_drawn[3], quad({a, -16, 26, 16}, ann, "3,3,3,3"));
  EXPECT_TRUE(markers_drawn[4].starts_with("text \"Ann\" at ")) << markers_drawn[4];
  EXPECT_TRUE(markers_drawn[4].ends_with(" #ffffffff")) << markers_drawn[4];
  EXPECT_EQ(markers_drawn[5], quad({std::round(end - 1.0f), 0, 2, 24}, ann));
  EXPECT_EQ(markers_drawn[6], quad({end - 20, -16, 20, 16}, ann, "3,3,3,3"));
  EXPECT_EQ(markers_drawn[8], "end layer");

  // With a list to collect them, the tags are handed over instead of drawn.
  auto labels = std::make_shared<std::vector<CursorLabel>>();
  sim.rebuild(element(labels));
  calls = sim.draw_calls();
  EXPECT_EQ(std::ranges::count_if(calls, [](const std::string& c) { return c.find("radius=3") != std::string::npos; }),
            0);
  // The collected rectangles are the same ones the tags were drawn at above.
  EXPECT_EQ(*labels, (std::vector<CursorLabel>{{"Ann", ann, {a, -16, 26, 16}, 10.0f},
                                               {"Bo", ann, {end - 20, -16, 20, 16}, 10.0f}}));
}

TEST_F(RichTextWidgetTest, NothingIsDrawnOutsideTheViewport) {
  auto caret_bounds = std::make_shared<std::optional<toolkit::Rectangle>>();
  toolkit::Flex blocks = toolkit::column();
  for (int i = 0; i < 20; ++i) {
    blocks.push(RichText({Span{.text = fmt::format("block {}", i), .underline = true}})
                    .size(16.0f)
                    .line_height(toolkit::LineHeight::absolute(24.0f))
                    .markers({CaretMarker{.position = 0, .color = ink}})
                    .caret_bounds(i == 10 ? caret_bounds : nullptr));
  }
  // At 24 pixels a block, block 4 covers y 96 to 120 and is still partly visible, while block 5
  // starts at 120, past the 100-pixel window.
  toolkit::testing::Simulator sim{std::move(blocks), {400, 100}, font};
  const std::vector<std::string> calls = sim.draw_calls();
  // Blocks 0 to 4 reach into the 100 pixels; block 10 is far below and writes nothing either.
  EXPECT_EQ(std::ranges::count_if(calls, [](const std::string& c) { return c.starts_with("text "); }), 5);
  EXPECT_EQ(std::ranges::count(calls, "end layer"), 5);
  EXPECT_FALSE(caret_bounds->has_value());
}

// ---- Shaping

TEST_F(RichTextWidgetTest, OnlyAChangedSpanReshapesAndOnlyItsParagraph) {
  // Two calls differ at most in the column's width and in the second span of paragraph 2, so any
  // extra shaping can be traced to one of those.
  const auto view = [](float width, std::string changed) {
    toolkit::Flex blocks = toolkit::column();
    for (int i = 0; i < 5; ++i) {
      blocks.push(RichText({Span{.text = fmt::format("paragraph {} with some words to wrap", i)},
                             Span{.text = i == 2 ? changed : "tail"}})
                      .size(16.0f)
                      .markers({CaretMarker{.position = 1, .label = "Ann", .color = ink}}));
    }
    return toolkit::container(std::move(blocks)).width(toolkit::fixed(width));
  };
  toolkit::testing::Simulator sim{view(600, "tail"), {800, 600}, font};
  sim.draw_calls();
  // Read after the first draw, so the initial shaping is already included. Later checks compare
  // against this value rather than a fixed number.
  const std::size_t shaped = toolkit::shaped_paragraph_count();
  for (int frame = 0; frame < 10; ++frame) {
    // Every rebuild makes new widgets with equal content, so the paragraphs have to be carried
    // over in the tree's state. The "Ann" tags are drawn in each frame too and must not add to the
    // count.
    sim.rebuild(view(600, "tail"));
    sim.draw_calls();
  }
  EXPECT_EQ(toolkit::shaped_paragraph_count(), shaped) << "identical frames";

  const float one_line = sim.layout().bounds.height;
  // A new width only breaks the lines again; the height grows while the count stays where it was.
  sim.rebuild(view(120, "tail"));
  EXPECT_GT(sim.layout().bounds.height, one_line) << "the narrower column wraps";
  EXPECT_EQ(toolkit::shaped_paragraph_count(), shaped) << "a width change";

  sim.rebuild(view(120, "changed"));
  // Exactly one more: the other four paragraphs keep theirs although the whole view was rebuilt.
  EXPECT_EQ(toolkit::shaped_paragraph_count(), shaped + 1) << "one changed span";
}

}  // namespace
}  // namespace editor_widgets::rich_text
