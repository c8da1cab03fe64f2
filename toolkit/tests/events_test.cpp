#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "probe.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

enum class Msg { Press, Release, Dismiss, Content, Enter, Exit, Right };

Element box(float w, float h) { return space(fixed(w), fixed(h)); }

TEST(Button, PublishesOnReleaseOverItAndCapturesThePress) {
  testing::Simulator sim{column(button(box(80, 20)).on_press(Msg::Press)), {200, 100}};
  // The button is 100 × 30 with its default padding.
  EXPECT_EQ(sim.click({50, 15}), Status::Captured);
  EXPECT_EQ(sim.messages<Msg>(), std::vector{Msg::Press});
  EXPECT_EQ(sim.click({150, 15}), Status::Ignored);
  EXPECT_TRUE(sim.messages<Msg>().empty());
}

TEST(Button, PressDraggedOffBeforeReleaseIsAbandoned) {
  testing::Simulator sim{button(box(80, 20)).on_press(Msg::Press), {200, 100}};
  sim.move_to({10, 10});
  sim.press();
  sim.move_to({150, 80});
  sim.release();
  EXPECT_TRUE(sim.messages<Msg>().empty());
}

TEST(Button, WithoutAMessageIsDisabled) {
  testing::Simulator sim{button(box(80, 20)), {200, 100}};
  EXPECT_EQ(sim.click({10, 10}), Status::Ignored);
  EXPECT_EQ(sim.mouse_interaction(), Interaction::None);
}

TEST(Button, DrawsItsStatus) {
  auto style = [](const Theme&, Button::Status status) {
    Button::Appearance a;
    float shade = status == Button::Status::Active ? 0.0f : status == Button::Status::Hovered ? 0.5f : 1.0f;
    a.background = Background{Color{shade, 0, 0, 1}};
    return a;
  };
  testing::Simulator sim{button(box(80, 20)).on_press(Msg::Press).style(style), {200, 100}};
  EXPECT_EQ(sim.draw_calls().front(), "quad 0,0 100x30 #000000ff");
  sim.move_to({10, 10});
  EXPECT_EQ(sim.draw_calls().front(), "quad 0,0 100x30 #800000ff");
  sim.press();
  EXPECT_EQ(sim.draw_calls().front(), "quad 0,0 100x30 #ff0000ff");
}

TEST(Routing, WrapperActsOnlyWhenItsContentDidNotCapture) {
  // The mouse area inside the button takes the press; the button never sees it as its own.
  testing::Simulator sim{button(mouse_area(box(80, 20)).on_press(Msg::Content)).on_press(Msg::Press), {200, 100}};
  sim.click({50, 15});
  EXPECT_EQ(sim.messages<Msg>(), std::vector{Msg::Content});
}

TEST(Routing, EveryChildOfAColumnSeesTheEventWhateverWasCaptured) {
  // Each area hears the moves over it; the probe's capture does not hide the press from the rest.
  testing::Simulator sim{column(mouse_area(box(100, 20)).on_move([](Point p) { return p.x; }),
                                mouse_area(box(100, 20)).on_move([](Point p) { return p.x + 1000; }),
                                test::Probe{100, 20}),
                         {200, 100}};
  sim.move_to({10, 5});
  sim.move_to({10, 25});
  EXPECT_EQ(sim.messages<float>(), (std::vector<float>{10, 1010}));
  // A capture by one child does not stop the next one from seeing a press.
  sim.move_to({10, 45});
  EXPECT_EQ(sim.press(), Status::Captured);
  EXPECT_EQ(test::presses(sim.tree().children[2]), 1);
}

TEST(Routing, StackGivesTheTopLayerTheFirstWordAndShieldsWhatIsBeneath) {
  // A dialog: a backdrop that dismisses, a centred panel whose presses stay its own.
  auto view = [] {
    return stack(mouse_area(space(Fill, Fill)).on_press(Msg::Dismiss),
                 container(mouse_area(container(box(80, 40)).padding(10)).on_press(Msg::Content)).center());
  };
  testing::Simulator sim{view(), {200, 100}};
  // The panel spans 50..150 × 20..80.
  struct Case {
    Point at;
    std::vector<Msg> expected;
  };
  for (const auto& c : std::vector<Case>{{{55, 25}, {Msg::Content}},    // on the panel's padding
                                         {{100, 50}, {Msg::Content}},   // in its middle
                                         {{49, 50}, {Msg::Dismiss}},    // one pixel outside
                                         {{150, 50}, {Msg::Dismiss}},   // the right edge is outside
                                         {{5, 5}, {Msg::Dismiss}}}) {
    sim.click(c.at);
    EXPECT_EQ(sim.messages<Msg>(), c.expected) << c.at.x << "," << c.at.y;
  }
}

TEST(Routing, ALayerAboveLeavesTheLayerBeneathALevitatingCursor) {
  auto style = [](const Theme&, Button::Status status) {
    Button::Appearance a;
    a.background = Background{status == Button::Status::Hovered ? Color{1, 0, 0, 1} : Color{0, 0, 1, 1}};
    return a;
  };
  // The covering area claims the pointer: the button beneath must not look hovered, and must not take the
  // press, while an area beneath still hears the pointer enter (levitating counts as over for that).
  testing::Simulator sim{stack(row(button(box(80, 20)).on_press(Msg::Press).style(style),
                                   mouse_area(box(50, 30)).on_enter(Msg::Enter)),
                               mouse_area(space(Fill, Fill)).on_press(Msg::Content)),
                         {150, 30}};
  sim.move_to({10, 10});
  EXPECT_EQ(sim.draw_calls().front(), "quad 0,0 100x30 #0000ffff");
  sim.move_to({120, 10});
  sim.click({10, 10});
  EXPECT_EQ(sim.messages<Msg>(), (std::vector{Msg::Enter, Msg::Content}));
}

TEST(Routing, MouseAreaEnterExitAndRightPress) {
  testing::Simulator sim{
      row(mouse_area(box(50, 50)).on_enter(Msg::Enter).on_exit(Msg::Exit).on_right_press(Msg::Right), box(50, 50)),
      {200, 100}};
  sim.move_to({10, 10});
  sim.move_to({20, 20});
  sim.press(mouse::Button::Right);
  sim.move_to({70, 10});
  EXPECT_EQ(sim.messages<Msg>(), (std::vector{Msg::Enter, Msg::Right, Msg::Exit}));
}

TEST(Routing, PointerShapeComesFromTheWidgetUnderTheCursor) {
  testing::Simulator sim{column(button(box(80, 20)).on_press(Msg::Press), mouse_area(box(100, 20)),
                                mouse_area(box(100, 20)).interaction(Interaction::Text), box(100, 20)),
                         {200, 200}};
  struct Case {
    Point at;
    Interaction expected;
  };
  for (const auto& c : std::vector<Case>{{{10, 10}, Interaction::Pointer},
                                         {{10, 35}, Interaction::Idle},
                                         {{10, 55}, Interaction::Text},
                                         {{10, 75}, Interaction::None},
                                         {{150, 10}, Interaction::None}}) {
    sim.move_to(c.at);
    EXPECT_EQ(sim.mouse_interaction(), c.expected) << c.at.y;
  }
}

TEST(Routing, MapChangesTheMessagesOfAPartOfTheView) {
  struct Outer {
    int value;
  };
  Element inner = button(box(80, 20)).on_press(7);
  testing::Simulator sim{std::move(inner).map([](int v) { return Outer{v * 2}; }), {200, 100}};
  sim.click({10, 10});
  auto messages = sim.messages<Outer>();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].value, 14);
}

TEST(Routing, ClippedContainerHidesWhatOverflowsFromThePointer) {
  testing::Simulator sim{container(row(box(50, 20), mouse_area(box(50, 20)).on_press(Msg::Press)))
                             .width(fixed(60))
                             .clip(true),
                         {200, 100}};
  sim.click({55, 10});  // inside the clip, on the area
  sim.click({80, 10});  // on the area, but clipped away
  EXPECT_EQ(sim.messages<Msg>(), std::vector{Msg::Press});
}

}  // namespace
}  // namespace toolkit
