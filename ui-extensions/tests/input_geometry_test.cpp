// Where the clipped text input puts its text and what the pointer hits there: drags by characters and by words,
// the icon and the alignments, and hit tests after edits that no new view has laid out yet. Positions are taken
// from the same shaping the input uses, so the presses land on known character boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/testing.hpp"
#include "test_font.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace ui_extensions::clipped_text_input {
namespace {

using namespace toolkit;
using namespace std::chrono_literals;
using toolkit::testing::Simulator;
using Messages = std::vector<std::string>;

const std::string& family() { return test::test_family(); }

// The x of the caret before character `i` of `text` (ASCII) in the input's font, from the text's start.
float x_of(const std::string& text, std::size_t i) {
  RecordingRenderer renderer{Font{family()}};
  TextSpec spec;
  spec.content = text;
  spec.font = Font{family()};
  spec.wrapping = Wrapping::None;
  return renderer.make_paragraph(spec)->caret_position(0, i).x;
}

float width_of(const std::string& text) { return x_of(text, text.size()); }

constexpr float padding = 5;  // the input's default
constexpr keyboard::Modifiers ctrl{.logo = true};

ClippedTextInput input(const std::string& text) {
  return std::move(clipped_text_input("", text)
                       .width(fixed(300))
                       .on_input([](std::string t) { return "input " + t; })
                       .on_cursor_move([](std::size_t p) { return fmt::format("cursor {}", p); }));
}

struct Field {
  Simulator sim;
  explicit Field(Element element) : sim(std::move(element), Size{400, 60}, Font{family()}) {}

  void press(float x) {
    sim.advance(1s);  // a press of its own, never a double
    sim.move_to({x, 15});
    sim.press();
  }
  // The input follows the modifiers from their own events, as the platform sends them.
  std::string copied() {
    sim.send(keyboard::Event{keyboard::ModifiersChanged{ctrl}});
    sim.key_press(std::string{"c"}, ctrl);
    sim.send(keyboard::Event{keyboard::ModifiersChanged{}});
    return sim.clipboard().read(Clipboard::Kind::Standard).value_or("");
  }
  void type(const std::string& text) {
    for (char c : text) sim.key_press(std::string(1, c), {}, std::string(1, c));
  }
};

TEST(ClippedTextInput, DragsSelectByCharactersOrByWords) {
  const std::string text = "one two three four";
  auto at = [&](std::size_t i) { return padding + x_of(text, i) + 1; };
  Field f{input(text)};
  // By characters, from the press to wherever the pointer is; the release ends the drag.
  f.press(at(4));
  f.sim.move_to({at(11), 15});
  f.sim.release();
  EXPECT_EQ(f.copied(), "two thr");
  f.sim.move_to({at(16), 15});
  EXPECT_EQ(f.copied(), "two thr");

  // A double press selects the word and drags by whole words, either way from it.
  f.press(at(5));
  f.sim.advance(100ms);
  f.sim.press();
  EXPECT_EQ(f.copied(), "two");
  f.sim.move_to({at(15), 15});
  EXPECT_EQ(f.copied(), "two three four");
  f.sim.move_to({at(1), 15});
  EXPECT_EQ(f.copied(), "one two");
  f.sim.release();
}

TEST(ClippedTextInput, AlignedTextIsDrawnAndHitWhereItShows) {
  const std::string text = "ab";
  const float room = 300 - 2 * padding;
  struct Case {
    Alignment alignment;
    float start;  // the text's x
  };
  for (auto [alignment, start] : {Case{Alignment::Start, padding}, Case{Alignment::Center, padding + (room - width_of(text)) / 2},
                                  Case{Alignment::End, padding + room - width_of(text)}}) {
    SCOPED_TRACE(static_cast<int>(alignment));
    Field f{input(text).alignment(alignment)};
    auto calls = f.sim.draw_calls();
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [&](const std::string& c) { return c.starts_with(fmt::format("text \"ab\" at {:g},", start)); }),
              calls.end())
        << fmt::format("{}", fmt::join(calls, "\n"));
    f.press(start + x_of(text, 1) + 1);
    f.press(start + 1);
    EXPECT_EQ(f.sim.messages<std::string>(), (Messages{"cursor 1", "cursor 0"}));
  }
}

TEST(ClippedTextInput, AnIconTakesItsPlaceBesideTheText) {
  const std::string text = "ab";
  const float icon = width_of("@");
  const float spacing = 4;
  struct Case {
    Icon::Side side;
    float icon_x;
    float text_x;
  };
  for (auto [side, icon_x, text_x] : {Case{Icon::Side::Left, padding, padding + icon + spacing},
                                      Case{Icon::Side::Right, 300 - padding - icon, padding}}) {
    SCOPED_TRACE(static_cast<int>(side));
    Field f{input(text).icon(Icon{Font{family()}, U'@', std::nullopt, spacing, side})};
    auto calls = f.sim.draw_calls();
    auto drawn_at = [&](const std::string& content, float x) {
      return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) {
               return c.starts_with(fmt::format("text \"{}\" at {:g},", content, x));
             }) != calls.end();
    };
    EXPECT_TRUE(drawn_at("@", icon_x)) << fmt::format("{}", fmt::join(calls, "\n"));
    EXPECT_TRUE(drawn_at("ab", text_x)) << fmt::format("{}", fmt::join(calls, "\n"));
    // Presses count from where the text starts.
    f.press(text_x + x_of(text, 1) + 1);
    EXPECT_EQ(f.sim.messages<std::string>(), (Messages{"cursor 1"}));
  }
}

TEST(ClippedTextInput, EditsBeforeTheNextViewAreHitTestedAsTheyNowAre) {
  // Nothing rebuilds the view here: every event after the first edit meets text that no layout has shaped.
  Field f{input("abc")};
  f.press(padding + width_of("abc") + 20);
  f.type("WWWW");
  const std::string now = "abcWWWW";
  f.press(padding + x_of(now, 5) + 1);
  f.type("Z");
  EXPECT_EQ(f.sim.messages<std::string>(),
            (Messages{"cursor 3", "input abcW", "input abcWW", "input abcWWW", "input abcWWWW", "cursor 5",
                      "input abcWWZWW"}));
  // The caret is drawn where the text now has it.
  f.sim.frame();
  auto calls = f.sim.draw_calls();
  const std::string caret = fmt::format("quad {:g},5 1x20.8 ", std::floor(padding + x_of("abcWWZWW", 6)));
  EXPECT_NE(std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(caret); }),
            calls.end())
      << fmt::format("{}", fmt::join(calls, "\n"));
}

}  // namespace
}  // namespace ui_extensions::clipped_text_input
