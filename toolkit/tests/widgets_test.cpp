// Buttons, mouse areas, rules and the default styles: statuses as the styles see them, click counting, crossings.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

using namespace std::chrono_literals;

// Drives small element trees through a simulated window and compares what comes out: draw calls
// recorded as text, layout bounds, and messages in the order the handlers sent them. Each Msg
// value stands for the handler that fired, so a missing, extra or misplaced message fails the
// comparison. A simulator carries its pointer position, held button and collected messages from
// one step to the next, so the order of the steps inside a test matters. The click counter and the
// default styles are also called directly, without a simulator.
enum class Msg { Press, Double, Enter, Exit, Menu };

Element box(float w, float h) { return space(fixed(w), fixed(h)); }

// The first recorded quad's background, or "none".
std::string first_background(const std::vector<std::string>& calls) {
  for (const auto& call : calls) {
    // The nine characters are '#' and eight hex digits, alpha last: "quad 0,30 150x30 #ececeeff"
    // gives "#ececeeff". A quad without a '#' would make substr throw, because find then returns
    // npos.
    if (call.starts_with("quad ")) return call.substr(call.find('#'), 9);
  }
  return "none";
}

// A context menu's row: a background only while hovered, none while the button is held down on it.
Button::Appearance menu_row_style(Color hover_background, Color text, Button::Status status) {
  Button::Appearance a;
  // Pressed gets no branch of its own: like each status other than Hovered it leaves the
  // background unset, and the draw calls then hold no quad for the row.
  if (status == Button::Status::Hovered) a.background = Background{hover_background};
  a.text_color = text;
  a.border = Border::rounded(4);
  return a;
}

TEST(ButtonStatus, AMenuRowShowsItsBackgroundOnlyWhileHovered) {
  const Color hover = Color::from_rgb8(0xEC, 0xEC, 0xEE);
  auto style = [=](const Theme&, Button::Status s) { return menu_row_style(hover, Color::black(), s); };
  // Both rows come out 30 high, the 20 of the box plus the button's default padding, so y = 10 and
  // 12 fall in the first row and y = 40 in the second.
  testing::Simulator sim{column(button(box(100, 20)).on_press(Msg::Menu).width(Fill).style(style),
                                button(box(100, 20)).on_press(Msg::Press).width(Fill).style(style))
                             .width(fixed(150)),
                         {200, 100}};
  // The actions capture the simulator by reference and run in list order, each starting from the
  // state the last one left. The press in the third step is held until the fifth.
  struct Step {
    std::function<void()> act;
    std::string expected;
    const char* what;
  };
  const std::vector<Step> steps{
      {[&] { sim.move_to({180, 90}); }, "none", "pointer elsewhere"},
      {[&] { sim.move_to({10, 10}); }, "#ececeeff", "hovered"},
      {[&] { sim.press(); }, "none", "held down"},
      {[&] { sim.move_to({10, 12}); }, "none", "still held"},
      {[&] { sim.release(); }, "#ececeeff", "released over it"},
      {[&] { sim.move_to({10, 40}); }, "#ececeeff", "the other row"},
  };
  for (const auto& step : steps) {
    step.act();
    auto calls = sim.draw_calls();
    EXPECT_EQ(first_background(calls), step.expected) << step.what;
  }
  // The hover moved to the second row: the first row draws nothing, the second its background.
  auto calls = sim.draw_calls();
  // The front call being the quad at y = 30 is what shows that the first row drew none, since its
  // quad would come earlier.
  EXPECT_TRUE(calls.front().starts_with("quad 0,30 150x30 #ececeeff")) << calls.front();
  // The one press and release happened on the first row, and hovering the second sends nothing.
  EXPECT_EQ(sim.messages<Msg>(), std::vector{Msg::Menu});
}

TEST(ButtonStatus, TheSendButtonFadesWhileHoveredAndAnInertTwinDrawsNothing) {
  const Color accent = Color::from_rgb8(0x38, 0x74, 0x9C);
  auto send_style = [=](const Theme&, Button::Status s) {
    Button::Appearance a;
    // An alpha of 0.85 is 216.75 of 255, recorded as d9; full alpha is recorded as ff.
    a.background = Background{accent.with_alpha(s == Button::Status::Hovered ? 0.85f : 1.0f)};
    a.text_color = Color::white();
    a.border = Border::rounded(8);
    return a;
  };
  auto inert_style = [](const Theme&, Button::Status) { return Button::Appearance{std::nullopt, Color::transparent()}; };
  auto view = [&] {
    // The padding is 6 above and below and 9 at each side, so a 20x20 box makes a 38x32 button.
    // The second button has no on_press, which is what disables it.
    return row(button(box(20, 20)).padding(Padding{6, 9}).on_press(Msg::Press).style(send_style),
               button(box(20, 20)).padding(Padding{6, 9}).style(inert_style));
  };
  testing::Simulator sim{view(), {200, 100}};
  struct Case {
    Point at;
    bool pressed;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {{150, 90}, false, {"quad 0,0 38x32 #38749cff radius=8,8,8,8"}},
      {{10, 10}, false, {"quad 0,0 38x32 #38749cd9 radius=8,8,8,8"}},
      {{10, 10}, true, {"quad 0,0 38x32 #38749cff radius=8,8,8,8"}},
      // The inert twin is disabled: no hover, no background, the same size.
      {{50, 10}, false, {"quad 0,0 38x32 #38749cff radius=8,8,8,8"}},
  };
  for (const auto& c : cases) {
    sim.move_to(c.at);
    if (c.pressed) sim.press();
    // The whole list is compared, so a quad drawn by the twin would fail the case even with the
    // first button's colour right. The calls are read before the release, while the button is
    // still held.
    EXPECT_EQ(sim.draw_calls(), c.expected) << c.at.x << (c.pressed ? " pressed" : "");
    if (c.pressed) sim.release();
    // The twin begins at x = 38, so only the cases at x = 10 expect the pointer cursor.
    EXPECT_EQ(sim.mouse_interaction(), c.at.x >= 38 ? Interaction::None : Interaction::Pointer);
  }
  EXPECT_EQ(sim.layout().children[1].bounds, (Rectangle{38, 0, 38, 32}));
}

// With its padding the button is 18x18 and covers x from 82 to 100 at the top of the cell, so x =
// 90 is over both layers. Moving there and back must add neither an Exit nor a second Enter.
TEST(MouseArea, AHoverAreaUnderAStackedButtonStaysEntered) {
  // A table cell: its hover area, and a menu button stacked over its top-right corner.
  testing::Simulator sim{stack(mouse_area(box(100, 40)).on_enter(Msg::Enter).on_exit(Msg::Exit),
                               container(button(box(10, 10)).padding(4).on_press(Msg::Menu))
                                   .width(Fill)
                                   .height(Fill)
                                   .align_x(Alignment::End)),
                         {200, 100}};
  sim.move_to({10, 10});   // into the cell
  sim.move_to({90, 10});   // onto the button above it
  sim.click({90, 10});     // pressing the button is the button's
  sim.move_to({10, 30});   // back onto the cell
  sim.move_to({150, 30});  // out
  EXPECT_EQ(sim.messages<Msg>(), (std::vector{Msg::Enter, Msg::Menu, Msg::Exit}));
}

TEST(MouseArea, EntersAndExitsOncePerCrossing) {
  testing::Simulator sim{row(box(20, 20), mouse_area(box(50, 20)).on_enter(Msg::Enter).on_exit(Msg::Exit)),
                         {200, 100}};
  for (int crossing = 0; crossing < 3; ++crossing) {
    // The area spans x from 20 to 70. Each pass enters at 21, stays inside through 69 and is out
    // again by 150, which gives one Enter and one Exit; jumping back to 5 for the next pass adds
    // nothing.
    for (float x : {5.0f, 21.0f, 40.0f, 69.0f, 70.0f, 150.0f}) sim.move_to({x, 10});
  }
  sim.move_to({30, 10});
  // No move to an outside position precedes this event, so the last Exit has to come from the
  // event itself.
  sim.send(mouse::Event{mouse::CursorLeft{}});  // the pointer leaves the window
  EXPECT_EQ(sim.messages<Msg>(), (std::vector{Msg::Enter, Msg::Exit, Msg::Enter, Msg::Exit, Msg::Enter, Msg::Exit,
                                              Msg::Enter, Msg::Exit}));
}

TEST(MouseArea, CountsClicksByTimeDistanceAndButton) {
  struct Press {
    // The delay counts from the previous press, not from the start of the case.
    std::chrono::milliseconds after;
    Point at;
    mouse::Button button = mouse::Button::Left;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<Msg> expected;
  };
  // The limits differ at their edges: exactly 300 ms still makes a double click, while a distance
  // of exactly 6 does not. Every left press sends Press, and a double adds Double after it. In the
  // last case the two left presses are only 100 ms apart, yet the right press between them breaks
  // the series and sends nothing itself.
  const std::vector<Case> cases{
      {"299 ms apart", {{0ms, {10, 10}}, {299ms, {10, 10}}}, {Msg::Press, Msg::Press, Msg::Double}},
      {"300 ms apart", {{0ms, {10, 10}}, {300ms, {10, 10}}}, {Msg::Press, Msg::Press, Msg::Double}},
      {"301 ms apart", {{0ms, {10, 10}}, {301ms, {10, 10}}}, {Msg::Press, Msg::Press}},
      {"5.9 apart", {{0ms, {10, 10}}, {50ms, {15.9f, 10}}}, {Msg::Press, Msg::Press, Msg::Double}},
      {"6.1 apart", {{0ms, {10, 10}}, {50ms, {16.1f, 10}}}, {Msg::Press, Msg::Press}},
      {"6.0 apart", {{0ms, {10, 10}}, {50ms, {10, 16}}}, {Msg::Press, Msg::Press}},
      // Single, double, triple, and the fourth is a double again.
      {"four quick presses",
       {{0ms, {10, 10}}, {100ms, {10, 10}}, {100ms, {10, 10}}, {100ms, {10, 10}}},
       {Msg::Press, Msg::Press, Msg::Double, Msg::Press, Msg::Press, Msg::Double}},
      {"another button between",
       {{0ms, {10, 10}}, {50ms, {10, 10}, mouse::Button::Right}, {50ms, {10, 10}}},
       {Msg::Press, Msg::Press}},
  };
  for (const auto& c : cases) {
    // A fresh simulator for each case keeps the last click of one case from counting towards the
    // next.
    testing::Simulator sim{mouse_area(box(100, 100)).on_press(Msg::Press).on_double_click(Msg::Double), {200, 200}};
    sim.advance(1h);  // far from the clock's start, like a running program
    for (const auto& p : c.presses) {
      sim.advance(p.after);
      sim.move_to(p.at);
      sim.press(p.button);
      sim.release(p.button);
    }
    EXPECT_EQ(sim.messages<Msg>(), c.expected) << c.name;
  }
}

TEST(MouseArea, TheClickCounterNamesTheTripleClick) {
  Instant t0{};
  // Without a previous click the series starts at Single. Each later call is handed the click
  // before it, which holds the kind, time and place it is measured against.
  auto first = mouse::Click::next({0, 0}, mouse::Button::Left, t0, std::nullopt);
  auto second = mouse::Click::next({1, 1}, mouse::Button::Left, t0 + 100ms, first);
  auto third = mouse::Click::next({1, 1}, mouse::Button::Left, t0 + 200ms, second);
  auto fourth = mouse::Click::next({1, 1}, mouse::Button::Left, t0 + 300ms, third);
  EXPECT_EQ(first.kind(), mouse::Click::Kind::Single);
  EXPECT_EQ(second.kind(), mouse::Click::Kind::Double);
  EXPECT_EQ(third.kind(), mouse::Click::Kind::Triple);
  EXPECT_EQ(fourth.kind(), mouse::Click::Kind::Double);
  // The series runs from press to press, not from its first press.
  EXPECT_EQ(mouse::Click::next({1, 1}, mouse::Button::Left, t0 + 550ms, fourth).kind(), mouse::Click::Kind::Triple);
}

TEST(Rule, FillsItsWidthInTheThemesRuleColourOrItsOwn) {
  // The first rule is 1 thick and the box 10 high, which puts the second rule at y = 11. The box
  // itself records no draw call.
  testing::Simulator sim{column(horizontal_rule(), box(10, 10),
                                horizontal_rule(2).width(fixed(50)).style([](const Theme&) {
                                  return RuleStyle{Color{1, 0, 0, 1}, 1};
                                }))
                             .width(fixed(120)),
                         {200, 100}};
  // Taken from the theme rather than written out, so a change of palette does not break the test.
  const std::string strong = to_hex(Theme::light().extended().background.strong.color);
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{"quad 0,0 120x1 " + strong, "quad 0,11 50x2 #ff0000ff radius=1,1,1,1"}));
}

TEST(DefaultStyles, TextInputsAndPickListsShowTheirStatusInTheBorder) {
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    const auto& e = theme.extended();
    auto active = default_text_input_style(theme, InputStatus::active());
    EXPECT_EQ(active.border, (Border{e.background.strong.color, 1, {2, 2, 2, 2}}));
    EXPECT_EQ(active.value_color, theme.palette().text);
    EXPECT_EQ(active.selection_color, e.primary.weak.color);
    EXPECT_FALSE(active.caret_color.has_value());
    EXPECT_EQ(active.caret_width, 1);
    EXPECT_EQ(default_text_input_style(theme, InputStatus::hovered()).border.color, theme.palette().text.with_alpha(0.5f));
    // Focus decides the border whether or not the pointer is over the input, so both flags must
    // give the same colour.
    for (bool hovered : {false, true}) {
      auto focused = default_text_input_style(theme, InputStatus::focused(hovered));
      EXPECT_EQ(focused.border.color, e.primary.strong.color);
    }
    auto disabled = default_text_input_style(theme, InputStatus::disabled());
    // A disabled input shows its value in the placeholder's colour.
    EXPECT_EQ(disabled.value_color, disabled.placeholder_color);
    // An opened pick list takes the same border colour as a focused text input.
    EXPECT_EQ(default_pick_list_style(theme, PickListStatus::Opened).border.color, e.primary.strong.color);
    EXPECT_EQ(default_pick_list_style(theme, PickListStatus::Active).handle_color, theme.palette().text);
  }
}

}  // namespace
}  // namespace toolkit
