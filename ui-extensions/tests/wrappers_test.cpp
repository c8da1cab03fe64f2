// The wrappers that change where a content shows or what it hears: the sticky header, the top crop, the key
// interceptor and the measured block.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "spy.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/task.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/anchored_popups.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"
#include "ui_extensions/key_interceptor.hpp"
#include "ui_extensions/measured_block.hpp"
#include "ui_extensions/sticky.hpp"
#include "ui_extensions/top_crop.hpp"

namespace ui_extensions {
namespace {

using namespace toolkit;
using test::spy;
using toolkit::testing::Simulator;
using Messages = std::vector<std::string>;

constexpr Color red{1, 0, 0, 1};
constexpr Color green{0, 1, 0, 1};
constexpr Color blue{0, 0, 1, 1};

Point position_of(Simulator& sim, const std::string& name) {
  test::WhereIs where;
  sim.operate(where);
  return where.bounds().at(name).position();
}

std::array<int, 4> pixel(const RgbaImage& image, int x, int y) {
  auto p = image.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// The calls from the first that starts with `first`, `count` of them.
std::vector<std::string> calls_from(const std::vector<std::string>& calls, const std::string& first,
                                    std::size_t count) {
  auto found = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(first); });
  if (found == calls.end()) return {};
  return {found, found + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(count), calls.end() - found)};
}

// ---- Sticky ----

// A red 100 × 20 header over `rows` rows of 100 × 20.
sticky::Sticky section(int rows, float top_offset = 0) {
  auto body = column();
  for (int i = 0; i < rows; ++i) body.push(spy("row" + std::to_string(i), 100, 20));
  return std::move(sticky::sticky(spy("header", 100, 20, red), std::move(body))).top_offset(top_offset);
}

TEST(Sticky, PinsTheHeaderWhileItsSectionScrollsPast) {
  struct Case {
    const char* what;
    float viewport_y;
    float expected_offset;
    std::optional<std::string> layer;  // the header's clip, when it is shifted
    int rows = 5;
    float top_offset = 0;
  };
  // The section starts at y 50: header 50..70, body 70..170.
  const Case cases[] = {
      {"section below the pin line", 0, 0, std::nullopt},
      {"viewport top on the header's top", 50, 0, std::nullopt},
      {"pinned", 80, 30, "layer 0,80 100x20"},
      {"pinned below a top offset", 80, 40, "layer 0,90 100x20", 5, 10},
      {"at the body's end", 150, 100, "layer 0,150 100x20"},
      {"leaving with its section, partly outside", 160, 100, "layer 0,160 100x10"},
      {"wholly outside: clipped to itself", 300, 100, "layer 0,150 100x20"},
      {"empty body", 80, 0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto widget = section(c.rows, c.top_offset);
    RecordingRenderer recorder;
    Tree tree{widget};
    Node node = widget.layout(tree, recorder, Limits{{0, 0}, {200, infinity}});
    ASSERT_EQ(node.size(), (Size{100, 20.0f + 20.0f * static_cast<float>(c.rows)}));
    Theme theme = Theme::light();
    widget.draw(tree, recorder, theme, Style{}, Layout{node, {0, 50}}, Cursor::unavailable(),
                Rectangle{0, c.viewport_y, 200, 100});
    EXPECT_EQ(tree.state.get<sticky::StickyState>().offset, c.expected_offset);
    const auto& calls = recorder.calls();
    if (c.layer) {
      // Drawn after the body, in its layer, moved down by the offset and at its own coordinates.
      EXPECT_EQ(calls_from(calls, "layer", 5),
                (Messages{*c.layer, fmt::format("transform 0,{:g} scale 1", c.expected_offset),
                          "quad 0,50 100x20 #ff0000ff", "end transform", "end layer"}));
    } else {
      EXPECT_EQ(calls.back(), "quad 0,50 100x20 #ff0000ff");
      EXPECT_EQ(calls_from(calls, "layer", 1), Messages{});
    }
  }
}

// The section inside a scrollable 200 × 100, 50 below the content's start; the header may carry a pop-up.
Element scrolled_section(bool with_popup) {
  auto header = anchored_popups::anchored_popups(spy("header", 100, 20, red));
  if (with_popup) header.push({spy("popup", 30, 10), {60, 0, 0, 0}, true});
  auto body = column();
  for (int i = 0; i < 5; ++i) body.push(spy("row" + std::to_string(i), 100, 20));
  return scrollable(column(space(Fill, fixed(50)), sticky::sticky(std::move(header), std::move(body)),
                           space(Fill, fixed(200))))
      .id(Id{"list"})
      .height(Fill);
}

TEST(Sticky, APressOnThePinnedHeaderReachesItAndNotTheRowsBeneath) {
  Simulator sim{scrolled_section(false), {200, 100}};
  // The wheel is the pop-up's while it shows: scroll by the operation.
  sim.operate(*operation::scroll_to(Id{"list"}, {0, 80}));
  const auto calls = sim.draw_calls();  // records the offset: 30
  EXPECT_EQ(calls_from(calls, "layer 0,80", 3),
            (Messages{"layer 0,80 100x20", "transform 0,30 scale 1", "quad 0,50 100x20 #ff0000ff"}));
  // The header shows at the window's top (content y 80..100), over row 0 (content y 70..90): the body sees no
  // cursor there.
  EXPECT_EQ(sim.click({10, 5}), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"header:hit:1", "row0:unavailable", "row1:unavailable",
                                                   "row2:unavailable", "row3:unavailable", "row4:unavailable"}));
  EXPECT_EQ(sim.mouse_interaction(), Interaction::Pointer);
  // Below the header the rows have the pointer; the header's own place (content y 50..70) is not under it.
  EXPECT_EQ(sim.click({10, 50}), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"row3:hit:1"}));
  // A pop-up of the header moves with it.
  sim.rebuild(scrolled_section(true));
  EXPECT_EQ(position_of(sim, "popup"), (Point{60, 0}));
}

// ---- Top crop ----

// A crop 100 × 40 of a content 100 × 60 (red over blue), a green box below it.
Element cropped(Length height = fixed(40)) {
  return column(top_crop::top_crop(column(spy("top", 100, 30, red), spy("bottom", 100, 30, blue)), 100, height, 200),
                spy("below", 100, 50, green));
}

TEST(TopCrop, TheLowerPartIsNeitherDrawnNorReachable) {
  Simulator sim{cropped(), {200, 150}};
  EXPECT_EQ(position_of(sim, "below"), (Point{0, 40}));
  auto calls = sim.draw_calls();
  EXPECT_EQ(calls_from(calls, "layer 0,0", 4), (Messages{"layer 0,0 100x40", "quad 0,0 100x30 #ff0000ff",
                                                         "quad 0,30 100x30 #0000ffff", "end layer"}));
  auto image = sim.render();
  EXPECT_EQ(pixel(image, 10, 35), (std::array{0, 0, 255, 255}));
  EXPECT_EQ(pixel(image, 10, 45), (std::array{0, 255, 0, 255}));
  // Below the crop the pointer belongs to what lies there; the content sees no cursor.
  EXPECT_EQ(sim.click({10, 45}), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"top:unavailable", "bottom:unavailable", "below:hit:1"}));
  EXPECT_EQ(sim.click({10, 35}), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"bottom:hit:1"}));
}

TEST(TopCrop, TakesNoMoreThanTheRoomAndDrawsNothingOutOfView) {
  Simulator sim{cropped(fixed(400)), {200, 150}};
  EXPECT_EQ(position_of(sim, "below"), (Point{0, 150}));
  sim.rebuild(cropped(Fill));  // the room the column leaves it
  EXPECT_EQ(position_of(sim, "below"), (Point{0, 100}));

  auto widget = top_crop::top_crop(spy("content", 100, 60), 100, fixed(40), 200);
  RecordingRenderer recorder;
  Tree tree{widget};
  Node node = widget.layout(tree, recorder, Limits{{0, 0}, {200, 150}});
  Theme theme = Theme::light();
  widget.draw(tree, recorder, theme, Style{}, Layout{node}, Cursor::unavailable(), Rectangle{0, 40, 200, 100});
  EXPECT_EQ(recorder.calls(), Messages{});
}

// ---- Key interceptor ----

TEST(KeyInterceptor, TurnsUndoAndRedoIntoMessages) {
  struct Case {
    const char* what;
    keyboard::Key key;
    keyboard::Modifiers modifiers;
    std::string expected;  // the one message published
    bool has_undo = true;
  };
  const Case cases[] = {
      {"Mod+Z", std::string{"z"}, {.logo = true}, "undo"},
      {"Mod+Shift+Z", std::string{"z"}, {.shift = true, .logo = true}, "redo"},
      {"Mod+Y", std::string{"y"}, {.logo = true}, "redo-alternate"},
      {"Mod+Alt+Z counts as Mod+Z", std::string{"z"}, {.alt = true, .logo = true}, "undo"},
      {"Mod+Shift+Y passes", std::string{"y"}, {.shift = true, .logo = true}, "content:key:y"},
      {"Z without Mod passes", std::string{"z"}, {}, "content:key:z"},
      {"Super+Z passes", std::string{"z"}, {.control = true}, "content:key:z"},
      {"unset undo passes", std::string{"z"}, {.logo = true}, "content:key:z", false},
      {"a key of several bytes passes", std::string{"ź"}, {.logo = true}, "content:key:ź"},
      {"a named key passes", keyboard::Named::Enter, {.logo = true}, "content:key:named"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto widget = key_interceptor::key_interceptor(spy("content", 50, 20))
                      .on_redo(std::string{"redo"})
                      .on_redo_alternate(std::string{"redo-alternate"});
    Simulator sim{c.has_undo ? Element{std::move(widget).on_undo(std::string{"undo"})} : Element{std::move(widget)},
                  {100, 50}};
    const bool intercepted = !c.expected.starts_with("content");
    EXPECT_EQ(sim.key_press(c.key, c.modifiers), intercepted ? Status::Captured : Status::Ignored);
    EXPECT_EQ(sim.messages<std::string>(), Messages{c.expected});
  }
}

TEST(KeyInterceptor, WaitingForFocusLeavesTheKeysAloneUntilAFieldHasIt) {
  auto field = clipped_text_input::clipped_text_input("", "text").id(Id{"field"}).on_input([](std::string value) {
    return "input:" + value;
  });
  Simulator sim{key_interceptor::key_interceptor(column().push(spy("other", 50, 20)).push(std::move(field)))
                    .only_while_focused()
                    .on_undo(std::string{"undo"})
                    .on_redo(std::string{"redo"}),
                {200, 80}};
  EXPECT_EQ(sim.key_press(std::string{"z"}, {.logo = true}), Status::Ignored);
  EXPECT_EQ(sim.messages<std::string>(), Messages{"other:key:z"});

  auto focus = operation::focus(Id{"field"});
  sim.operate(*focus);
  EXPECT_EQ(sim.key_press(std::string{"z"}, {.shift = true, .logo = true}), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), Messages{"redo"});
}

// ---- Measured block ----

Element measured(const measured_block::SharedBlockHeights& heights, std::vector<float> block_heights) {
  auto blocks = column();
  for (float h : block_heights) blocks.push(measured_block::measured_block(spy("block", 100, h), heights, 7));
  blocks.push(spy("after", 10, 10));
  return blocks;
}

TEST(MeasuredBlock, RecordsTheContentsHeightUnlessItMovedLessThanHalfAUnit) {
  auto heights = measured_block::make_block_heights();
  Simulator sim{measured(heights, {20}), {200, 150}};
  EXPECT_EQ(heights->height(7), 20.0f);
  EXPECT_EQ(position_of(sim, "after"), (Point{0, 20}));  // nothing added around the content
  struct Step {
    float laid_out;
    float recorded;
  };
  for (auto [laid_out, recorded] : {Step{20.4f, 20}, Step{20.5f, 20.5f}, Step{20.1f, 20.5f}, Step{19.9f, 19.9f}}) {
    sim.rebuild(measured(heights, {laid_out}));
    EXPECT_EQ(heights->height(7), recorded) << "laid out at " << laid_out;
  }
  // Two blocks under one key: the one laid out last wins.
  sim.rebuild(measured(heights, {10, 30}));
  EXPECT_EQ(heights->height(7), 30.0f);
  EXPECT_EQ(heights->borrow()->size(), 1u);
}

TEST(MeasuredBlockDeathTest, ABorrowHeldDuringLayoutStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto heights = measured_block::make_block_heights();
  auto lay_out_while_reading = [&] {
    auto held = heights->borrow();
    Simulator sim(measured(heights, {20}), Size{200, 150});
  };
  EXPECT_DEATH(lay_out_while_reading(), "block heights borrowed for writing while another borrow is held");
}

}  // namespace
}  // namespace ui_extensions
