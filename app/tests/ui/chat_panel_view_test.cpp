// The chat panel built from chat states: which conversation it lists, what each kind of item shows and sends,
// which button stands beside the model's name and what it sends, the keys of the input box, and reference images
// of the whole panel and of its three buttons at rest and under the pointer in both appearances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixture.hpp"
#include "llm_chat/chat_state.hpp"
#include "state/chat_panel.hpp"
#include "state/state_message.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/chat_panel/chat_panel.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::chat_panel {
namespace {

using namespace toolkit;
using llm_chat::ChatItem;
using llm_chat::ChatItemKind;
using llm_chat::RestoreState;
namespace cpm = state::chat_panel_message;

// The size `simulate` uses unless a test passes its own; the close button test also measures the
// right edge from its width, so changing it moves that check along.
constexpr Size kPanel{320, 640};
constexpr const char* kReferenceFolder = "app/tests/reference";
// Besides being an expected text, this marks the end of the list in the item kinds test, which
// works only while the input is empty and the placeholder is drawn after the items.
constexpr const char* kPlaceholder = "@ to include context";

// One text draw call taken apart. The tests click a few units right of and below `at` to land on
// the text, and compare `color` as a string, so its case and its alpha digits count.
struct Drawn {
  std::string text;
  Point at;
  std::string color;
};

// The texts a frame draws, with where and in which colour ("#rrggbbaa"), in drawing order.
std::vector<Drawn> drawn_texts(toolkit::testing::Simulator& sim) {
  std::vector<Drawn> out;
  for (const auto& call : sim.draw_calls()) {
    if (!call.starts_with("text \"")) continue;
    // The last `" at ` is the separator, so a drawn text that contains those characters itself
    // stays whole. For `text "hi" at 12,30 #ffffffff`, `close` is 8, the text is the 2 characters
    // from 6, and the numbers start at 13.
    const std::size_t close = call.rfind("\" at ");
    Drawn drawn;
    drawn.text = call.substr(6, close - 6);
    float x = 0, y = 0;
    // The width in `%15s` leaves room for the terminating zero; "#rrggbbaa" takes 9 characters. If
    // nothing is parsed, the zeroed buffer yields an empty colour.
    char color[16] = {};
    std::sscanf(call.c_str() + close + 5, "%f,%f %15s", &x, &y, color);
    drawn.at = {x, y};
    drawn.color = color;
    out.push_back(std::move(drawn));
  }
  return out;
}

// The non-empty texts (the editor draws its empty first line too).
std::vector<std::string> texts_of(const std::vector<Drawn>& drawn) {
  std::vector<std::string> out;
  for (const auto& d : drawn) {
    if (!d.text.empty()) out.push_back(d.text);
  }
  return out;
}

// Matches the whole text of a draw call, so "⟲ Restore" does not find "⟲ Restore failed". When a
// text is drawn more than once, the first in drawing order wins.
std::optional<Drawn> find_text(toolkit::testing::Simulator& sim, std::string_view text) {
  for (auto& d : drawn_texts(sim)) {
    if (d.text == text) return d;
  }
  return std::nullopt;
}

// The chat panel's messages a simulator collected, unwrapped from the state message.
std::vector<state::ChatPanelMessage> panel_messages(toolkit::testing::Simulator& sim) {
  // The Enter test calls this twice on one simulator and expects the second result to hold just
  // the messages sent since the first.
  std::vector<state::ChatPanelMessage> out;
  for (auto& message : sim.messages<state::StateMessage>()) {
    const auto* chat = message.get_if<state::state_message::ChatPanelMessage>();
    // A message of another kind fails the test with its index but is then skipped, so the
    // comparison of the remaining panel messages still runs.
    EXPECT_NE(chat, nullptr) << "state message " << message.index();
    if (chat != nullptr) out.push_back(chat->message);
  }
  return out;
}

state::ChatPanelMessage panel_message(state::ChatPanelMessage::Value value) { return {std::move(value)}; }

ChatItem user(std::string text) { return {std::move(text), {ChatItemKind::User{}}}; }
ChatItem assistant(std::string text) { return {std::move(text), {ChatItemKind::Assistant{}}}; }
ChatItem notice(std::string text) { return {std::move(text), {ChatItemKind::Notice{}}}; }
// The item's text and the name in its kind differ on purpose: the list is expected to build its
// label from the name and leave this text out.
ChatItem tool_running(std::string name) { return {"Calling " + name + "...", {ChatItemKind::ToolRunning{name}}}; }
// Leaves the second value of `ToolDone` at its default, which the tests expect to show as "✓"; the
// failed call in the item kinds test passes false to get "✗".
ChatItem tool_done(std::string name) { return {name + " completed", {ChatItemKind::ToolDone{name}}}; }
ChatItem restore_point(std::string conversation, std::uint64_t key, RestoreState state) {
  return {"", {ChatItemKind::RestorePoint{std::move(conversation), key, state}}};
}

// The id "c-1" is the one most tests file their items under. A test that lists items under another
// id relies on the fallback to the first conversation.
state::ChatPanelState panel_state(std::string input = "", std::string model = "gpt-test") {
  state::ChatPanelState panel;
  panel.conversation_id = "c-1";
  panel.selected_model = std::move(model);
  panel.input = text_editing::Content(input);
  return panel;
}

// The dark mode switch outlives a test, so `TearDown` puts it back to light; without that, tests
// expecting light colours would depend on which test ran before them.
class ChatPanelView : public ::testing::Test {
 protected:
  void SetUp() override { test::register_bundled_fonts(); }
  void TearDown() override { ui_extensions::set_dark_mode(false); }

  // The view is built once from the two states as they are now. A test that changes a state
  // afterwards has to call `rebuild` to see the effect.
  static toolkit::testing::Simulator simulate(const llm_chat::ChatState& chat, const state::ChatPanelState& panel,
                                              Size size = kPanel) {
    return toolkit::testing::Simulator{view(chat, panel), size, Font{"Figtree"}};
  }
};

// The texts of the panel with nothing in the list: title, close glyph, placeholder, model and the button's glyph.
TEST_F(ChatPanelView, AnEmptyOrMissingConversationListsNothing) {
  struct Case {
    const char* name;
    llm_chat::ChatState chat;
  };
  std::vector<Case> cases(2);
  cases[0].name = "no conversation";
  cases[1].name = "an empty conversation";
  // Files an empty list under the very id the panel selects, so this case finds its conversation,
  // while the case before it finds none at all.
  cases[1].chat.conversations["c-1"] = {};
  for (const auto& c : cases) {
    auto sim = simulate(c.chat, panel_state());
    // The whole list is compared in drawing order, so a stray label fails too. The "↑" is there
    // although the input is empty, because the blank button still draws its glyph, in a clear
    // colour.
    EXPECT_EQ(texts_of(drawn_texts(sim)), (std::vector<std::string>{"Tavo AI", "✕", kPlaceholder, "gpt-test", "↑"}))
        << c.name;
  }
}

TEST_F(ChatPanelView, ShowsTheConversationSendingAppendsToElseTheFirst) {
  llm_chat::ChatState chat;
  chat.conversations["a"] = {user("from a")};
  chat.conversations["b"] = {user("from b")};
  struct Case {
    const char* conversation_id;
    const char* shown;
  };
  // "b" shows that the id decides and not the position; the unknown id falls back to "a".
  for (const auto& c : {Case{"b", "from b"}, Case{"a", "from a"}, Case{"not yet started", "from a"}}) {
    auto panel = panel_state();
    panel.conversation_id = c.conversation_id;
    auto sim = simulate(chat, panel);
    const auto texts = texts_of(drawn_texts(sim));
    EXPECT_NE(std::ranges::find(texts, c.shown), texts.end()) << c.conversation_id;
    // Counts the items of both conversations, so showing the right one together with the other
    // also fails.
    EXPECT_EQ(std::ranges::count_if(texts, [](const std::string& t) { return t.starts_with("from "); }), 1)
        << c.conversation_id;
  }
}

TEST_F(ChatPanelView, EachItemKindShowsItsLabelAndTextInItsColour) {
  llm_chat::ChatState chat;
  chat.conversations["c-1"] = {user("Find **it**"),
                               assistant("Looking"),
                               tool_running("search_documents"),
                               tool_done("search_documents"),
                               {"insert_content failed", {llm_chat::ChatItemKind::ToolDone{"insert_content", false}}},
                               notice("Tool call limit reached."),
                               restore_point("c-1", 1, RestoreState::Restoring),
                               restore_point("c-1", 2, RestoreState::Failed),
                               restore_point("c-1", 3, RestoreState::Reverted)};
  struct Case {
    bool dark;
    const char* accent;
    const char* secondary;
    const char* primary;
  };
  for (const auto& c : {Case{false, "#38749cff", "#88888eff", "#202024ff"},
                        Case{true, "#50a0e6ff", "#788c9eff", "#d2dae2ff"}}) {
    // Set before the view is built. No theme is given to the simulator here, so the expected label
    // colours follow from this switch.
    ui_extensions::set_dark_mode(c.dark);
    auto sim = simulate(chat, panel_state());
    const auto drawn = drawn_texts(sim);
    // Empty texts are not filtered out here, so they would count towards the total checked below.
    std::vector<std::pair<std::string, std::string>> list;  // between the title's row and the input box
    for (const auto& d : drawn) {
      if (d.text == kPlaceholder) break;
      if (d.text != "Tavo AI" && d.text != "✕") list.emplace_back(d.text, d.color);
    }
    // The user and assistant items give two texts each, a label and a message; the three tool
    // items, the notice and the three restore points give one each: 4 + 3 + 1 + 3 = 11.
    ASSERT_EQ(list.size(), 11u) << c.dark;
    const std::vector<std::pair<std::string, std::string>> labels{
        {"You", c.accent}, {"Tavo", c.secondary}, {"⚡ search_documents", c.secondary},
        {"✓ search_documents", c.secondary}, {"✗ insert_content", c.secondary}, {"⟲ Restoring…", c.secondary}, {"⟲ Restore failed", c.secondary},
        {"⟲ Reverted", c.secondary}};
    // Text and colour are looked up as a pair, so a right label in the wrong colour fails.
    for (const auto& label : labels) EXPECT_NE(std::ranges::find(list, label), list.end()) << label.first;
    const auto texts = texts_of(drawn);
    // "Find it" is looked up without its asterisks and as one text, although its bold word is a
    // span of its own.
    for (const char* message : {"Find it", "Looking", "Tool call limit reached."}) {
      EXPECT_NE(std::ranges::find(texts, message), texts.end()) << message;
    }
    EXPECT_EQ(std::ranges::find(texts, std::string("✓ insert_content")), texts.end());
    // These are the stored texts of the tool items, which their labels replace.
    for (const char* hidden : {"Calling search_documents...", "search_documents completed", "insert_content failed"}) {
      EXPECT_EQ(std::ranges::find(texts, hidden), texts.end()) << hidden;
    }
  }
}

// The states are cast from raw numbers, and each is expected to offer the button. The item names
// "c-7" while it is listed under "c-1", which proves that the message takes its conversation from
// the item and not from the panel.
TEST_F(ChatPanelView, ARestorableStatusShowsTheButtonThatSendsItsConversationAndKey) {
  for (const auto status : {std::uint8_t{0}, std::uint8_t{4}, std::uint8_t{200}}) {
    llm_chat::ChatState chat;
    chat.conversations["c-1"] = {user("hi"), restore_point("c-7", 42, static_cast<RestoreState>(status))};
    auto sim = simulate(chat, panel_state());
    const auto restore = find_text(sim, "⟲ Restore");
    ASSERT_TRUE(restore.has_value()) << int{status};
    sim.click({restore->at.x + 10, restore->at.y + 6});
    EXPECT_EQ(panel_messages(sim), (std::vector{panel_message(cpm::Restore{"c-7", 42})})) << int{status};
  }
}

// Which button stands beside the model's name, and what pressing it sends.
TEST_F(ChatPanelView, StopWhileStreamingSendForTextAnInertBlankOtherwise) {
  // One row per situation; an empty `pressed` means that the click must send nothing.
  struct Case {
    bool streaming;
    const char* input;
    const char* glyph;
    std::string color;
    std::vector<state::ChatPanelMessage> pressed;
  };
  const std::string white = "#ffffffff";
  // Zero alpha: the blank button's glyph is drawn but invisible, which lets the test find its
  // place and click it like the others.
  const std::string clear = "#00000000";
  // Streaming wins over the input, with or without text. Otherwise one visible character is enough
  // to send, while spaces, tabs, line feeds, the ideographic space and the no-break space together
  // count as blank.
  const std::vector<Case> cases{
      {true, "", "■", white, {panel_message(cpm::Stop{})}},
      {true, "ask more", "■", white, {panel_message(cpm::Stop{})}},
      {false, "ask", "↑", white, {panel_message(cpm::Send{})}},
      {false, "  x  ", "↑", white, {panel_message(cpm::Send{})}},
      {false, "", "↑", clear, {}},
      {false, " \t\n\n ", "↑", clear, {}},
      {false, "\u3000\u00A0", "↑", clear, {}},
  };
  for (const auto& c : cases) {
    llm_chat::ChatState chat;
    chat.streaming = c.streaming;
    auto sim = simulate(chat, panel_state(c.input));
    const auto glyph = find_text(sim, c.glyph);
    ASSERT_TRUE(glyph.has_value()) << c.input;
    EXPECT_EQ(glyph->color, c.color) << c.input;
    sim.click({glyph->at.x + 4, glyph->at.y + 6});
    EXPECT_EQ(panel_messages(sim), c.pressed) << c.input;
  }
}

// The input box's bounds: the quad drawn with its 1-wide border and radius 10.
Rectangle input_box(toolkit::testing::Simulator& sim) {
  // Relies on the draw call's form `quad x,y WxH ...`, whose first 5 characters are skipped before
  // parsing. The first quad with this radius and border is taken as the box.
  for (const auto& call : sim.draw_calls()) {
    if (!call.starts_with("quad ") || call.find("radius=10,10,10,10 border=1") == std::string::npos) continue;
    Rectangle r;
    std::sscanf(call.c_str() + 5, "%f,%f %fx%f", &r.x, &r.y, &r.width, &r.height);
    return r;
  }
  // The failure is recorded but the caller goes on with a zero rectangle, so its later checks may
  // fail as a consequence.
  ADD_FAILURE() << "no input box drawn";
  return {};
}

// Unlike the button, Enter sends even when the input is blank or a reply is streaming; the view
// leaves the decision to whoever handles the message.
TEST_F(ChatPanelView, EnterSendsWhateverTheInputHoldsAndShiftEnterAddsALine) {
  struct Case {
    bool streaming;
    const char* input;
  };
  // Font size times line spacing, 16.9 units: the growth expected of the box for one added line.
  constexpr float line_height = 13 * 1.3f;
  for (const auto& c : {Case{false, ""}, Case{false, " \t\n "}, Case{false, "hello"}, Case{true, "hello"},
                        Case{true, ""}}) {
    llm_chat::ChatState chat;
    chat.streaming = c.streaming;
    auto panel = panel_state(c.input);
    auto sim = simulate(chat, panel);
    const Rectangle before = input_box(sim);
    // Messages caused by this click are dropped right after it, so that the checks below see only
    // what the keys send.
    sim.click({before.x + 20, before.y + 12});  // focuses the editor
    (void)sim.take_messages();

    sim.key_press(keyboard::Named::Enter);
    EXPECT_EQ(panel_messages(sim), (std::vector{panel_message(cpm::Send{})})) << c.input;

    constexpr keyboard::Modifiers shift{.shift = true};
    // The change of modifiers is announced before the key press, as a keyboard would do it, and
    // the press carries them too. Shift then stays down until the simulator is discarded with the
    // case.
    sim.send(keyboard::Event{keyboard::ModifiersChanged{shift}});
    sim.key_press(keyboard::Named::Enter, shift);
    const auto edits = panel_messages(sim);
    // An assertion rather than an expectation, because the first edit is dereferenced below.
    ASSERT_EQ(edits, (std::vector{panel_message(cpm::EditInput{text_editing::Edit{text_editing::edit::Enter{}}})}))
        << c.input;
    // The view only reports the edit. The test applies it to the state itself and rebuilds,
    // standing in for the program's update step.
    panel.input.perform(edits[0].get_if<cpm::EditInput>()->action);
    sim.rebuild(view(chat, panel));
    const Rectangle after = input_box(sim);
    // The box grows upwards: it becomes one line taller, its top rises by as much and its bottom
    // edge stays exactly where it was.
    EXPECT_NEAR(after.height - before.height, line_height, 0.5f) << c.input;
    EXPECT_NEAR(before.y - after.y, line_height, 0.5f) << c.input;
    EXPECT_EQ(after.y + after.height, before.y + before.height) << c.input;
  }
}

TEST_F(ChatPanelView, TheModelLabelAndTheCloseButton) {
  // An empty model name is replaced by a fixed label; a name with dots and dashes is shown
  // unchanged.
  for (const auto& [model, shown] : {std::pair{"", "No model"}, std::pair{"openai.gpt-oss-120b", "openai.gpt-oss-120b"}}) {
    auto sim = simulate({}, panel_state("", model));
    const auto label = find_text(sim, shown);
    ASSERT_TRUE(label.has_value()) << shown;
    EXPECT_EQ(label->color, "#88888eff");
  }
  auto sim = simulate({}, panel_state());
  const auto close = find_text(sim, "✕");
  ASSERT_TRUE(close.has_value());
  const auto title = find_text(sim, "Tavo AI");
  ASSERT_TRUE(title.has_value());
  // The close glyph sits at the panel's right edge, on the title's line.
  EXPECT_GT(close->at.x, kPanel.width - 12 - 6 - 20);
  // With a panel 320 wide, the check above wants the glyph beyond x = 282. This one allows 4 units
  // between the two texts' heights, since they need not start at exactly the same y.
  EXPECT_NEAR(close->at.y + 6, title->at.y + 6, 4);
  sim.click({close->at.x + 4, close->at.y + 6});
  EXPECT_EQ(panel_messages(sim), (std::vector{panel_message(cpm::ClosePanel{})}));
}

// A conversation with every kind of item and the formatting the list knows.
llm_chat::ChatState reference_conversation() {
  llm_chat::ChatState chat;
  // Filed under the id `panel_state` selects. The messages include nested and unclosed markers, a
  // link, markers inside code, the three list bullets and an empty line, so a change in any of
  // these shows up in the picture.
  chat.conversations["c-1"] = {
      user("Summarise the **roadmap** and list `open` items"),
      tool_running("search_documents"),
      tool_done("search_documents"),
      restore_point("c-1", 0, RestoreState::Available),
      assistant("# Roadmap\n## Q3 goals\n### Later\nWe ship *three* things, one **very *soon***:\n- faster **sync**\n"
                "2. a [new editor](https://example.com/editor)\n+ `code *kept* as is`\n   indented line\n\nDone *"),
      notice("Tool call limit reached."),
      restore_point("c-1", 1, RestoreState::Restoring),
      restore_point("c-1", 2, RestoreState::Failed),
      restore_point("c-1", 3, RestoreState::Reverted)};
  return chat;
}

// The rows of `image` from `top` to the bottom.
RgbaImage rows_from(const RgbaImage& image, int top) {
  RgbaImage out{image.width, image.height - top, {}};
  // Four bytes per pixel, with rows stored one after another from the top. At a width of 320 a row
  // takes 1280 bytes, so a `top` of 100 skips the first 128000.
  const auto row_bytes = static_cast<std::size_t>(image.width) * 4;
  out.pixels.assign(image.pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes * static_cast<std::size_t>(top)),
                    image.pixels.end());
  return out;
}

// Appending the pixels puts the images below each other only if they share one width, which is
// taken from the first and not checked. The list must not be empty.
RgbaImage stacked(const std::vector<RgbaImage>& images) {
  RgbaImage out{images.front().width, 0, {}};
  for (const auto& image : images) {
    out.height += image.height;
    out.pixels.insert(out.pixels.end(), image.pixels.begin(), image.pixels.end());
  }
  return out;
}

TEST_F(ChatPanelView, MatchesItsReferenceImages) {
  for (const bool dark : {false, true}) {
    // Both switches are needed for a full appearance: this one before the view is built, and the
    // theme on the simulator before it renders.
    ui_extensions::set_dark_mode(dark);
    const std::string appearance = dark ? "dark" : "light";
    auto sim = simulate(reference_conversation(), panel_state("Hello"), {320, 760});
    sim.set_theme(dark ? Theme::dark() : Theme::light());
    test::expect_matches_reference(sim.render(), "chat_panel_" + appearance + ".png", kReferenceFolder);

    // The input area under the stop, send and blank buttons, at rest and with the pointer on the button.
    std::vector<RgbaImage> buttons;
    // Three button states with two pictures each give six strips in one reference image, in this
    // order.
    for (const auto& [streaming, input] : {std::pair{true, "Hello"}, std::pair{false, "Hello"}, std::pair{false, ""}}) {
      llm_chat::ChatState chat;
      chat.streaming = streaming;
      auto area = simulate(chat, panel_state(input), {320, 200});
      area.set_theme(dark ? Theme::dark() : Theme::light());
      const Rectangle box = input_box(area);
      // Starts 12 units above the box, and is computed once so that the picture at rest and the
      // one under the pointer cover the same rows.
      const int top = static_cast<int>(box.y) - 12;
      buttons.push_back(rows_from(area.render(), top));
      const auto glyph = find_text(area, streaming ? "■" : "↑");
      ASSERT_TRUE(glyph.has_value());
      // Must come after the first render, which shows the button at rest; the next render then
      // shows it under the pointer.
      area.move_to({glyph->at.x + 4, glyph->at.y + 6});
      buttons.push_back(rows_from(area.render(), top));
    }
    test::expect_matches_reference(stacked(buttons), "chat_panel_buttons_" + appearance + ".png", kReferenceFolder);
  }
}

}  // namespace
}  // namespace app::ui::chat_panel
