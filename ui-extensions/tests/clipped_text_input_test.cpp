// The clipped text input in a whole program (the harness, with its manual clock and clipboard): focus and blur,
// the caret report, typing, the clipboard shortcuts, clicks and drags, the secure and disabled rules, the blink,
// and the selection clipped to what shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "toolkit/program.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "test_font.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace ui_extensions::clipped_text_input {
namespace {

using namespace toolkit;
using namespace std::chrono_literals;

using test::test_family;

struct Typed {
  std::string text;
};
struct Focused {};
struct Blurred {};
struct Moved {
  std::size_t position;
};
struct Submitted {};
// Runs an operation, as an update that returns one does.
struct Operate {
  std::shared_ptr<Operation> operation;
};
struct Read {
  std::optional<std::string> text;
};
// The text taken in a turn after the input reported it, as a program that passes the input on through a ready task.
struct Stored {
  std::string text;
};
using Msg = std::variant<Typed, Focused, Blurred, Moved, Submitted, Operate, Read, Stored>;

struct Form {
  std::string text;
  std::vector<std::string> log;
  bool is_secure = false;
  bool is_disabled = false;
  bool stores_later = false;
};

Program<Form, Msg> form_program(std::string initial, bool secure = false, bool disabled = false) {
  Program<Form, Msg> p;
  p.boot = [=] { return std::pair{Form{initial, {}, secure, disabled}, Task::none()}; };
  p.update = [](Form& form, Msg m) {
    if (auto* run = std::get_if<Operate>(&m)) return Task::operate(run->operation);
    if (auto* stored = std::get_if<Stored>(&m)) {
      form.text = std::move(stored->text);
      return Task::none();
    }
    if (auto* typed = std::get_if<Typed>(&m); typed && form.stores_later) {
      form.log.push_back("input " + typed->text);
      return Task::done(Msg{Stored{typed->text}});
    }
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, Typed>) {
            form.text = v.text;
            form.log.push_back("input " + v.text);
          } else if constexpr (std::is_same_v<V, Focused>) {
            form.log.push_back("focus");
          } else if constexpr (std::is_same_v<V, Blurred>) {
            form.log.push_back("blur");
          } else if constexpr (std::is_same_v<V, Moved>) {
            form.log.push_back(fmt::format("cursor {}", v.position));
          } else if constexpr (std::is_same_v<V, Read>) {
            form.log.push_back("read " + v.text.value_or("nothing"));
          } else if constexpr (std::is_same_v<V, Operate> || std::is_same_v<V, Stored>) {
          } else {
            form.log.push_back("submit");
          }
        },
        m);
    return Task::none();
  };
  p.view = [](const Form& form) {
    auto input = clipped_text_input("Type here", form.text)
                     .id(Id{"field"})
                     .width(fixed(200))
                     .secure(form.is_secure)
                     .on_focus(Msg{Focused{}})
                     .on_blur(Msg{Blurred{}})
                     .on_submit(Msg{Submitted{}})
                     .on_cursor_move([](std::size_t p) { return Msg{Moved{p}}; });
    if (!form.is_disabled) std::move(input).on_input([](std::string t) { return Msg{Typed{std::move(t)}}; });
    // Below the input, room to press outside it.
    return Element{column(std::move(input), space(Fill, fixed(50)))};
  };
  return p;
}

using Harness = toolkit::testing::Harness<Form, Msg>;

struct Fixture {
  Harness h;
  explicit Fixture(std::string text, bool secure = false, bool disabled = false)
      : h(form_program(std::move(text), secure, disabled), {300, 100}, nullptr, Font{test_family()}) {}

  std::vector<std::string> take_log() { return std::exchange(h.state().log, {}); }
  void key(keyboard::Key key, keyboard::Modifiers modifiers = {}, std::optional<std::string> text = {}) {
    h.send(keyboard::Event{keyboard::ModifiersChanged{modifiers}});
    h.send(keyboard::Event{keyboard::KeyPressed{key, key, modifiers, std::move(text), false}});
    h.send(keyboard::Event{keyboard::KeyReleased{key, key, modifiers}});
    h.send(keyboard::Event{keyboard::ModifiersChanged{{}}});
  }
  void type(std::string_view text) {
    for (char c : text) key(std::string(1, c), {}, std::string(1, c));
  }
  // The x of a point inside the text at about character `i` of a monospaced guess is fragile: press by fractions of
  // the text width instead.
  void press_at(float x) { h.click({x, 15}); }
};

constexpr keyboard::Modifiers ctrl{.logo = true};

// The caret: a quad one wide and a line (16 × 1.3) high.
bool shows_caret(const std::vector<std::string>& calls) {
  return std::any_of(calls.begin(), calls.end(),
                     [](const std::string& c) { return c.starts_with("quad ") && c.find(" 1x20.8 ") != std::string::npos; });
}

TEST(ClippedTextInput, FocusAndBlurAreReportedOnceEach) {
  Fixture f{"hello"};
  f.press_at(1);  // at the very start: the caret stays at 0, the report still comes
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"focus", "cursor 0"}));
  f.h.advance(1s);  // a single press again, not a double click
  f.press_at(2);
  EXPECT_TRUE(f.take_log().empty());
  f.h.click({150, 80});  // outside
  f.h.click({150, 80});
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"blur"}));
  f.press_at(1);
  f.take_log();
  f.key(keyboard::Named::Escape);
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"blur"}));
  EXPECT_FALSE(shows_caret(f.h.draw_calls()));
}

TEST(ClippedTextInput, OperationsFocusMoveSelectAndReadWithoutMessages) {
  Fixture f{"hello"};
  f.h.deliver(Operate{operation::focus(Id{"field"})});
  f.h.deliver(Operate{operation::is_focused(Id{"field"}, [](bool focused) { return std::any{Msg{Read{focused ? "focused" : "not"}}}; })});
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"read focused"})) << "no focus message for an operation";
  f.type("!");  // the caret was put at the end
  f.h.deliver(Operate{operation::move_cursor_to_front(Id{"field"})});
  f.type("<");
  f.h.deliver(Operate{operation::select_range(Id{"field"}, 1, 3)});
  f.type("-");
  f.h.deliver(Operate{operation::read_text(Id{"field"}, [](std::optional<std::string> t) { return std::any{Msg{Read{t}}}; })});
  f.h.deliver(Operate{operation::read_text(Id{"other"}, [](std::optional<std::string> t) { return std::any{Msg{Read{t}}}; })});
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"input hello!", "input <hello!", "input <-llo!", "read <-llo!",
                                                     "read nothing"}));
  f.h.deliver(Operate{operation::unfocus()});
  f.type("x");
  EXPECT_TRUE(f.take_log().empty()) << "neither a blur message nor typing once unfocused";
}

TEST(ClippedTextInput, ACompositionIsHandedBackToTheInputMethodAndItsCommitTyped) {
  Fixture f{"a"};
  f.press_at(50);  // focused, the caret after "a"
  f.take_log();
  namespace im = input_method;
  using Range = std::pair<std::size_t, std::size_t>;
  f.h.send(im::Event{im::Opened{}});
  f.h.send(im::Event{im::Preedit{"ni", Range{0, 2}}});
  const auto& request = f.h.input_method();
  ASSERT_TRUE(request.enabled);
  ASSERT_TRUE(request.preedit.has_value());
  EXPECT_EQ(request.preedit->content, "ni");
  EXPECT_EQ(request.preedit->selection, (Range{0, 2}));
  EXPECT_EQ(request.purpose, InputMethod::Purpose::Normal);
  f.h.send(im::Event{im::Commit{"\xE4\xBD\xA0"}});
  f.h.send(im::Event{im::Closed{}});
  EXPECT_FALSE(f.h.input_method().preedit.has_value());
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"input a\xE4\xBD\xA0", "cursor 2"}));
}

TEST(ClippedTextInput, TypingReportsTheTextButNotTheCaret) {
  Fixture f{""};
  f.press_at(5);
  f.take_log();
  f.type("ab");
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"input a", "input ab"}));
  f.key(keyboard::Named::ArrowLeft);
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"cursor 1"}));
  f.key(keyboard::Named::Enter);
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"submit"}));
  f.key(keyboard::Named::Backspace, ctrl);  // a word back
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"input b", "cursor 0"}));
}

// Keys reach a real loop faster than it settles: each is delivered in a turn of its own, before the turn that
// applies what the one before it made ready. None may be typed into the text of an older view.
TEST(ClippedTextInput, KeysTypedBeforeTheLoopSettlesAreAllKept) {
  struct Case {
    bool stores_later;
    std::string initial;
  };
  for (const Case& c : {Case{false, ""}, Case{true, ""}, Case{true, "old"}}) {
    SCOPED_TRACE(fmt::format("stores later {}, initially \"{}\"", c.stores_later, c.initial));
    Fixture f{c.initial};
    f.h.state().stores_later = c.stores_later;
    f.press_at(5);
    auto send = [&](keyboard::Event event) { f.h.send_in_one_turn(std::move(event)); };
    // A key's release comes in the turn of its press (its own turn would let the loop settle).
    auto press = [&](keyboard::Key key, keyboard::Modifiers modifiers, std::optional<std::string> text) {
      send(keyboard::KeyPressed{key, key, modifiers, std::move(text), false});
    };
    // Select everything and clear it, then type at once.
    send(keyboard::ModifiersChanged{ctrl});
    press(std::string("a"), ctrl, std::nullopt);
    send(keyboard::ModifiersChanged{{}});
    press(keyboard::Named::Backspace, {}, std::nullopt);
    for (char ch : std::string_view{"orbitlantern"}) press(std::string(1, ch), {}, std::string(1, ch));
    f.h.run_until_idle();
    EXPECT_EQ(f.h.state().text, "orbitlantern");
  }
}

TEST(ClippedTextInput, ClipboardShortcuts) {
  Fixture f{"abc"};
  f.press_at(1);
  f.h.clipboard().write(Clipboard::Kind::Standard, "kept");
  f.take_log();
  f.key(std::string{"x"}, ctrl);  // no selection: the next character goes, the clipboard stays
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"input bc"}));
  EXPECT_EQ(f.h.clipboard().read(Clipboard::Kind::Standard), "kept");

  // Held Ctrl+V repeats the text read at the first press; control characters never enter.
  f.h.clipboard().write(Clipboard::Kind::Standard, "1\n2\t");
  f.h.send(keyboard::Event{keyboard::ModifiersChanged{ctrl}});
  f.h.send(keyboard::Event{keyboard::KeyPressed{std::string{"v"}, std::string{"v"}, ctrl, std::nullopt, false}});
  f.h.clipboard().write(Clipboard::Kind::Standard, "changed");
  f.h.send(keyboard::Event{keyboard::KeyPressed{std::string{"v"}, std::string{"v"}, ctrl, std::nullopt, true}});
  f.h.send(keyboard::Event{keyboard::KeyReleased{std::string{"v"}, std::string{"v"}, ctrl}});
  f.h.send(keyboard::Event{keyboard::KeyPressed{std::string{"v"}, std::string{"v"}, ctrl, std::nullopt, false}});
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"input 12bc", "input 1212bc", "input 1212changedbc"}));

  f.key(std::string{"a"}, ctrl);
  f.key(std::string{"c"}, ctrl);
  EXPECT_EQ(f.h.clipboard().read(Clipboard::Kind::Standard), "1212changedbc");
}

TEST(ClippedTextInput, SecureInputsKeepTheirText) {
  Fixture f{"secret", true};
  f.h.clipboard().write(Clipboard::Kind::Standard, "kept");
  f.press_at(20);
  f.h.click({20, 15});  // a double click selects everything, not a word
  f.key(std::string{"c"}, ctrl);
  f.key(std::string{"x"}, ctrl);
  EXPECT_EQ(f.h.clipboard().read(Clipboard::Kind::Standard), "kept");
  f.key(keyboard::Named::End);
  f.key(keyboard::Named::ArrowLeft, {.alt = true});  // jumps to the start
  f.take_log();
  f.key(keyboard::Named::ArrowRight);
  EXPECT_EQ(f.take_log(), (std::vector<std::string>{"cursor 1"}));
}

TEST(ClippedTextInput, ADisabledInputFocusesButTakesNoEdits) {
  Fixture f{"fixed", false, true};
  f.press_at(1);
  f.type("zz");
  f.key(keyboard::Named::Backspace);
  f.key(keyboard::Named::Delete);
  f.h.clipboard().write(Clipboard::Kind::Standard, "paste");
  f.key(std::string{"v"}, ctrl);
  f.key(std::string{"x"}, ctrl);
  for (const auto& entry : f.take_log()) EXPECT_FALSE(entry.starts_with("input")) << entry;
  EXPECT_EQ(f.h.state().text, "fixed");
}

TEST(ClippedTextInput, ClicksPlaceSelectAWordOrEverything) {
  Fixture f{"one two three"};
  // Find where "two" lies by pressing along the text until the caret reaches it.
  float x_of_two = 0;
  for (float x = 1; x < 200; x += 2) {
    f.h.advance(1s);  // every press single
    f.press_at(x);
    auto log = f.take_log();
    if (!log.empty() && log.back() == "cursor 5") {
      x_of_two = x;
      break;
    }
  }
  ASSERT_GT(x_of_two, 0);
  f.h.advance(1s);
  f.press_at(x_of_two);
  f.h.advance(100ms);
  f.press_at(x_of_two);  // double: the word
  f.key(std::string{"c"}, ctrl);
  EXPECT_EQ(f.h.clipboard().read(Clipboard::Kind::Standard), "two");
  f.h.advance(100ms);
  f.press_at(x_of_two);  // triple: everything
  f.key(std::string{"c"}, ctrl);
  EXPECT_EQ(f.h.clipboard().read(Clipboard::Kind::Standard), "one two three");
  // Shift extends from the caret; a drag by characters too.
  f.h.advance(1s);
  f.press_at(1);
  f.h.send(keyboard::Event{keyboard::ModifiersChanged{{.shift = true}}});
  f.h.advance(1s);
  f.press_at(x_of_two);
  f.h.send(keyboard::Event{keyboard::ModifiersChanged{{}}});
  f.key(std::string{"c"}, ctrl);
  EXPECT_EQ(f.h.clipboard().read(Clipboard::Kind::Standard), "one t");
}

TEST(ClippedTextInput, TheCaretBlinksInHalfSecondsAndTakesItsStyle) {
  Fixture f{"ab"};
  f.press_at(1);
  auto caret = [&] { return shows_caret(f.h.draw_calls()); };
  EXPECT_TRUE(caret());
  f.h.advance(499ms);
  EXPECT_TRUE(caret());
  f.h.advance(1ms);  // the frame asked for at the boundary
  EXPECT_FALSE(caret());
  f.h.advance(500ms);
  EXPECT_TRUE(caret());
  f.type("c");  // an edit restarts the blink
  EXPECT_TRUE(caret());
}

TEST(ClippedTextInput, ASelectionIsClippedToWhatShowsOfAScrolledInput) {
  // An input at the start of a wide row inside a horizontal scroll area, scrolled 100 to the right: its text area
  // (5 to 195 in the content) shows from 100 on.
  auto table = scrollable(row(clipped_text_input("", "a selected cell text").width(fixed(200)).on_input([](std::string) { return 0; }),
                              space(fixed(300), fixed(30))))
                   .direction(ScrollArea::Direction::Horizontal)
                   .width(fixed(250));
  toolkit::testing::Simulator sim{std::move(table), {300, 100}, Font{test_family()}};
  sim.click({150, 15});
  sim.send(keyboard::Event{keyboard::ModifiersChanged{ctrl}});
  sim.key_press(std::string{"a"}, ctrl);
  sim.send(keyboard::Event{keyboard::ModifiersChanged{{}}});
  sim.wheel(-100, 0);
  sim.frame();
  auto calls = sim.draw_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "layer 100,5 95x20.8"), calls.end()) << fmt::format("{}", fmt::join(calls, "\n"));
  // Without a selection nothing is layered.
  sim.send(keyboard::Event{keyboard::KeyPressed{keyboard::Named::End, keyboard::Named::End, {}, std::nullopt, false}});
  calls = sim.draw_calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("layer "); }), 1)
      << "only the scroll area's own layer";
}

TEST(ClippedTextInput, TheCaretTakesTheValueColourUnlessStyledAndItsWidth) {
  auto style = [](const Theme& theme, InputStatus status) {
    TextInputStyle look = default_text_input_style(theme, status);
    look.value_color = Color{0, 0, 1, 1};
    look.caret_width = 1.5f;
    return look;
  };
  toolkit::testing::Simulator sim{clipped_text_input("", "ab").on_input([](std::string) { return 0; }).style(style), {300, 100},
                         Font{test_family()}};
  sim.click({1, 10});
  sim.frame();
  auto calls = sim.draw_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "quad 5,5 1.5x20.8 #0000ffff"), calls.end())
      << fmt::format("{}", fmt::join(calls, "\n"));
}

}  // namespace
}  // namespace ui_extensions::clipped_text_input
