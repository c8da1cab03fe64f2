#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "toolkit/canvas.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

using drawing::Path;

constexpr Color box_blue = Color::from_rgb8(0x38, 0x74, 0x9C);

// A check box as the table view and the task items draw it: a rounded square, filled and marked when checked.
struct CheckBox {
  Color color = box_blue;
  Color mark_color = Color::white();
  bool checked = true;

  std::vector<drawing::Geometry> draw(const std::monostate&, Renderer&, const Theme&, const Rectangle& bounds,
                                     Cursor) const {
    drawing::Frame frame{bounds.size()};
    const float side = 0.72f * std::min(frame.width(), frame.height());
    const Point at{(frame.width() - side) / 2, (frame.height() - side) / 2};
    const Path box = Path::rounded_rectangle(at, {side, side}, 3);
    if (checked) frame.fill(box, color);
    frame.stroke(box, drawing::Stroke{color, 1.5f});
    if (checked) {
      const float u = side / 18;
      frame.stroke(Path::polyline({{at.x + 4 * u, at.y + 9 * u}, {at.x + 7.5f * u, at.y + 12.5f * u},
                                   {at.x + 14 * u, at.y + 5 * u}}),
                   drawing::Stroke{mark_color, 2, drawing::LineCap::Round, drawing::LineJoin::Round});
    }
    return {std::move(frame).into_geometry()};
  }
  // A press on the box toggles it: published and captured, with the pointing hand over it.
  CanvasAction update(std::monostate&, const Event& event, const Rectangle& bounds, Cursor cursor) const {
    const auto* mouse_event = std::get_if<mouse::Event>(&event);
    if (mouse_event != nullptr && std::holds_alternative<mouse::ButtonPressed>(*mouse_event) && cursor.is_over(bounds)) {
      return CanvasAction::publish(std::string{"toggle"}).and_capture();
    }
    return CanvasAction::none();
  }
  Interaction mouse_interaction(const std::monostate&, const Rectangle& bounds, Cursor cursor) const {
    return cursor.is_over(bounds) ? Interaction::Pointer : Interaction::None;
  }
};

// A loading spinner's frame at the start of its growing phase: a faint track and a bar of 22.5°, kept in a cache
// that every frame tick clears.
struct Spinner {
  struct State {
    drawing::Cache cache;
  };
  float bar_width = 3;
  float rotation = 0;  // in turns
  std::shared_ptr<int> builds = std::make_shared<int>(0);

  std::vector<drawing::Geometry> draw(const State& state, Renderer&, const Theme&, const Rectangle& bounds,
                                     Cursor) const {
    return {state.cache.draw(bounds.size(), [&](drawing::Frame& frame) {
      ++*builds;
      const float radius = frame.width() / 2 - bar_width;
      const float base = rotation * 2 * std::numbers::pi_v<float>;
      frame.stroke(Path::circle(frame.center(), radius), drawing::Stroke{Color{0, 0, 0, 0.1f}, bar_width});
      frame.stroke(Path::arc(frame.center(), radius, base, base + std::numbers::pi_v<float> / 8),
                   drawing::Stroke{Color::from_rgb8(0x5E, 0x82, 0xF5), bar_width});
    })};
  }
  CanvasAction update(State& state, const Event& event, const Rectangle&, Cursor) const {
    const auto* window_event = std::get_if<window::Event>(&event);
    if (window_event != nullptr && std::holds_alternative<window::RedrawRequested>(*window_event)) {
      state.cache.clear();
      return CanvasAction::none().and_redraw();
    }
    return CanvasAction::none();
  }
};

TEST(Canvas, ACheckBoxOf25ByDrawsABoxOf18At3Point5WithItsMark) {
  testing::Simulator sim{container(canvas(CheckBox{}).width(fixed(25)).height(fixed(25))).padding(10), {60, 60}};
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{
                                  "fill #38749cff at 10,10: rectangle 3.5,3.5 18x18 r=3,3,3,3",
                                  "stroke #38749cff 1.5 butt miter at 10,10: rectangle 3.5,3.5 18x18 r=3,3,3,3",
                                  "stroke #ffffffff 2 round round at 10,10: M 7.5,12.5 L 11,16 L 17.5,8.5",
                              }));
  sim.rebuild(container(canvas(CheckBox{.checked = false}).width(fixed(40)).height(fixed(20))).padding(10));
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{
                                  "stroke #38749cff 1.5 butt miter at 10,10: rectangle 12.8,2.8 14.4x14.4 r=3,3,3,3",
                              }));
}

TEST(Canvas, ASpinnerOfSize28AndBar3DrawsCirclesOfRadius11) {
  testing::Simulator sim{canvas(Spinner{}).width(fixed(28)).height(fixed(28)), {28, 28}};
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{
                                  "stroke #0000001a 3 butt miter at 0,0: circle 14,14 r=11",
                                  "stroke #5e82f5ff 3 butt miter at 0,0: arc 14,14 r=11 0..0.392699",
                              }));
}

TEST(Canvas, TheCacheKeepsTheGeometryForEqualBoundsUntilAResizeOrAClear) {
  Spinner spinner;
  auto builds = spinner.builds;
  testing::Simulator sim{canvas(spinner).width(fixed(28)).height(fixed(28)), {40, 40}};
  sim.draw_calls();
  sim.draw_calls();
  EXPECT_EQ(*builds, 1);
  sim.rebuild(canvas(spinner).width(fixed(28)).height(fixed(28)));  // a new view keeps the state in place
  sim.draw_calls();
  EXPECT_EQ(*builds, 1);
  sim.rebuild(canvas(spinner).width(fixed(24)).height(fixed(24)));
  sim.draw_calls();
  EXPECT_EQ(*builds, 2);
  sim.frame();  // the program clears its cache on every frame tick, and asks for the next one
  EXPECT_TRUE(sim.last_outcome().redraw_now);
  sim.draw_calls();
  sim.draw_calls();
  EXPECT_EQ(*builds, 3);
}

TEST(Canvas, TheProgramHearsEventsAndChoosesThePointer) {
  testing::Simulator sim{container(canvas(CheckBox{}).width(fixed(25)).height(fixed(25))).padding(10), {60, 60}};
  sim.move_to({5, 5});
  EXPECT_EQ(sim.mouse_interaction(), Interaction::None);
  EXPECT_FALSE(sim.last_outcome().redraw_now);
  sim.move_to({20, 20});
  EXPECT_EQ(sim.mouse_interaction(), Interaction::Pointer);
  EXPECT_TRUE(sim.last_outcome().redraw_now);  // the pointer shape changed
  sim.move_to({21, 20});
  EXPECT_FALSE(sim.last_outcome().redraw_now);
  EXPECT_EQ(sim.press(), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), std::vector<std::string>{"toggle"});
  sim.move_to({50, 50});
  EXPECT_EQ(sim.press(), Status::Ignored);
  EXPECT_TRUE(sim.take_messages().empty());
}

// Straight-alpha channel values at a point of a 60 × 40 transparent canvas after `draw`.
RgbaImage drawn(const std::function<void(drawing::Frame&)>& build) {
  OffscreenCanvas target{{60, 40}, 1, Color::transparent()};
  drawing::Frame frame{{60, 40}};
  build(frame);
  target.renderer().draw_geometry(std::move(frame).into_geometry(), {0, 0});
  return target.finish();
}

TEST(Canvas, ArcsTurnFromPlusXTowardsPlusYAndDashesLeaveGaps) {
  ensure_gui_application();
  // A quarter arc from 0 to π/2 is the lower right quarter on screen.
  RgbaImage arc = drawn([](drawing::Frame& frame) {
    frame.stroke(Path::arc({20, 20}, 10, 0, std::numbers::pi_v<float> / 2), drawing::Stroke{Color::black(), 2});
  });
  EXPECT_GT(arc.pixel(27, 27)[3], 200);  // at 45°: (20 + 7.07, 20 + 7.07)
  EXPECT_EQ(arc.pixel(27, 12)[3], 0);    // the upper right quarter stays empty
  EXPECT_EQ(arc.pixel(12, 27)[3], 0);    // and so does the lower left one

  RgbaImage dashed = drawn([](drawing::Frame& frame) {
    frame.stroke(Path::line({0, 5}, {60, 5}), drawing::Stroke{.color = Color::black(), .width = 2, .dash = {6, 4}});
  });
  for (int x : {1, 5, 11, 15, 21}) EXPECT_EQ(dashed.pixel(x, 5)[3], 255) << x;
  for (int x : {7, 8, 17, 18}) EXPECT_EQ(dashed.pixel(x, 5)[3], 0) << x;

  // An even-odd fill of a square and a disc leaves the disc open: a ring drawn without a mask.
  RgbaImage ring = drawn([](drawing::Frame& frame) {
    frame.fill(Path::Builder{}.rounded_rectangle({0, 0}, {40, 40}, {0, 0, 0, 0}).circle({20, 20}, 10).build(),
               drawing::Fill{Color::black(), drawing::FillRule::EvenOdd});
  });
  EXPECT_EQ(ring.pixel(20, 20)[3], 0);
  EXPECT_EQ(ring.pixel(2, 2)[3], 255);
}

TEST(Canvas, CheckBoxesAndASpinnerMatchTheirReferenceImage) {
  auto view = row(canvas(CheckBox{}).width(fixed(25)).height(fixed(25)),
                  canvas(CheckBox{.checked = false}).width(fixed(25)).height(fixed(25)),
                  canvas(Spinner{.rotation = 0.3f}).width(fixed(28)).height(fixed(28)))
                  .spacing(4)
                  .padding(4);
  testing::Simulator sim{std::move(view), {94, 36}};
  test::expect_matches_reference(sim.render(2), "canvas.png");
}

}  // namespace
}  // namespace toolkit
