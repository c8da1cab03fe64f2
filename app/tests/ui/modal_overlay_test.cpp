// The modal overlay: which presses close a dialog and which stay on it, the half-black backdrop at any size, and
// the dialog centred in the room, clamped to it when wider, never clipped or scrolled.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/modal_overlay.hpp"

namespace app::ui::main_view {
namespace {

using namespace toolkit;
using toolkit::testing::Simulator;

constexpr const char* dialog_ground = "#123456ff";

// A dialog of `width` × `height` with padding 20: a label, then a 60 × 30 button.
Element dialog(float width, float height) {
  auto content = column(text("Title").size(14).line_height(LineHeight::relative(1.3f)),
                        button(text("Act")).width(fixed(60)).height(fixed(30)).on_press(std::string{"act"}));
  return Element{container(Element{std::move(content)})
                     .padding(20)
                     .width(fixed(width))
                     .height(fixed(height))
                     .style([](const Theme&) {
                       BoxStyle style;
                       style.background = Background{Color::from_rgb8(0x12, 0x34, 0x56)};
                       return style;
                     })};
}

Element overlaid(float width, float height) {
  return modal_overlay(dialog(width, height), std::string{"dismiss"}, std::string{"content"});
}

// The bounds of the first quad drawn in `color`.
std::optional<Rectangle> quad_of(Simulator& sim, const std::string& color) {
  for (const auto& call : sim.draw_calls()) {
    if (!call.starts_with("quad ") || !call.contains(color)) continue;
    Rectangle r;
    if (std::sscanf(call.c_str(), "quad %f,%f %fx%f", &r.x, &r.y, &r.width, &r.height) == 4) return r;
  }
  return std::nullopt;
}

TEST(ModalOverlay, OnlyPressesOutsideTheDialogDismissIt) {
  // In 600 × 400 the 200 × 100 dialog lies from (200, 150) to (400, 250); its button from (220, 188.2).
  struct Case {
    const char* what;
    Point at;
    std::vector<std::string> sent;
  };
  for (const auto& c : std::vector<Case>{
           {"one pixel left of the dialog", {199, 200}, {"dismiss"}},
           {"one pixel above the dialog", {300, 149}, {"dismiss"}},
           {"one pixel right of the dialog", {401, 200}, {"dismiss"}},
           {"a far corner", {2, 398}, {"dismiss"}},
           {"the dialog's left edge", {200.5f, 200}, {"content"}},
           {"its padding", {205, 155}, {"content"}},
           {"its label", {225, 160}, {"content"}},
           {"its button", {250, 200}, {"act"}},
       }) {
    Simulator sim{overlaid(200, 100), {600, 400}, test::font()};
    sim.click(c.at);
    EXPECT_EQ(sim.messages<std::string>(), c.sent) << c.what;
  }
}

TEST(ModalOverlay, BackdropIsHalfBlackOverTheWholeRoom) {
  for (const Size size : {Size{120, 90}, Size{640, 480}, Size{1600, 1000}}) {
    Simulator sim{overlaid(100, 60), size, test::font()};
    const auto backdrop = quad_of(sim, "#00000080");
    ASSERT_TRUE(backdrop.has_value()) << size.width;
    EXPECT_EQ(*backdrop, (Rectangle{0, 0, size.width, size.height}));
  }
}

TEST(ModalOverlay, TheDialogIsCentredAndAWiderOneClampedToTheRoom) {
  struct Case {
    Size window;
    Size dialog;
    Rectangle placed;
  };
  for (const auto& c : std::vector<Case>{
           {{600, 400}, {200, 100}, {200, 150, 200, 100}},
           {{900, 700}, {200, 100}, {350, 300, 200, 100}},
           {{201, 101}, {200, 100}, {0.5f, 0.5f, 200, 100}},
           {{400, 300}, {520, 200}, {0, 50, 400, 200}},
       }) {
    Simulator sim{overlaid(c.dialog.width, c.dialog.height), c.window, test::font()};
    EXPECT_EQ(quad_of(sim, dialog_ground), c.placed) << c.window.width << "x" << c.window.height;
    // Nothing scrolls: the wheel over the dialog leaves it where it is.
    sim.move_to({c.window.width / 2, c.window.height / 2});
    sim.wheel(0, -120);
    EXPECT_EQ(quad_of(sim, dialog_ground), c.placed);
  }
}

}  // namespace
}  // namespace app::ui::main_view
