// The document header as the view builds it: which chips, texts, icons and buttons it shows for the document's
// tags, scope, tag field and meta data, what a press on each publishes, the colours of both appearances, the
// avatar disc against librsvg's rendering of its mask overlay, and "Untitled" in place of an empty title.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <base/clock.hpp>
#include <editor_core/core/editor_core.hpp>
#include <editor_core_test/builders.hpp>
#include <shell_command.hpp>

#include "app_resources/icons.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_header.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/appearance.hpp"

namespace editor_widgets::editor {
namespace {

namespace t = editor_core::test;
using app::resources::Icon;
using editor_core::model::EditorState;
using editor_core::model::Node;
using editor_core::model::Selection;
using toolkit::Point;
using toolkit::Rectangle;
using M = EditorMessage;
using namespace std::chrono_literals;

// EditorState::create takes the document and the schema but no selection, so the caret is placed
// by a transaction. The editor is built from the state that applying it yields, which means the
// first view already sees the wanted selection.
Editor header_editor(const Node& doc, Selection selection, const base::Clock& clock) {
  auto state = EditorState::create(doc, t::schema());
  auto tr = state.tr();
  tr.set_selection(selection);
  return Editor::create(state.apply(tr), {}, EditorStyle{}, editor_core::extensions::default_extensions(), clock);
}

// Rounds the channels to the nearest byte instead of cutting them off: 0.698 × 255 = 177.99 gives
// b2, so Color{0.698, 0.565, 0.859, 1} reads "#b290dbff". The ten chars hold the hash, eight
// digits and the closing zero, which assumes channels from 0 to 1.
std::string hex(toolkit::Color c) {
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  char out[10];
  std::snprintf(out, sizeof out, "#%02x%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
  return out;
}

// A text the recording renderer saw: `text "content" at x,y #rrggbbaa`.
struct DrawnText {
  std::string content;
  Point at;
  std::string color;
};

// Keeps the order in which the renderer was called, so comparisons against a list check the
// drawing order too. In `text "AL" at 3,4 #ffffffff` the closing quote is at index 8: the content
// is the 2 characters from index 6, and the numbers start at 8 + 5 = 13.
std::vector<DrawnText> texts(const std::vector<std::string>& calls) {
  std::vector<DrawnText> out;
  for (const auto& call : calls) {
    if (!call.starts_with("text \"")) continue;
    // Searching from the end finds the quote that closes the text even when the text itself
    // contains `" at `.
    const auto close = call.rfind("\" at ");
    DrawnText drawn{call.substr(6, close - 6), {}, {}};
    char color[16] = {};
    // The width of 15 leaves room for the terminating zero in the 16-char buffer. The buffer
    // starts zeroed, so a call without a colour gives an empty string.
    std::sscanf(call.c_str() + close + 5, "%f,%f %15s", &drawn.at.x, &drawn.at.y, color);
    drawn.color = color;
    out.push_back(drawn);
  }
  return out;
}

// Drops positions and colours but keeps the drawing order, so an ASSERT_EQ on the result fixes
// both which texts appear and in what sequence. Tests run it before indexing into the drawn texts.
std::vector<std::string> contents(const std::vector<DrawnText>& drawn) {
  std::vector<std::string> out;
  for (const auto& d : drawn) out.push_back(d.content);
  return out;
}

// Where each drawing of `icon` landed (`svg N bytes in x,y wxh tint=#…`), with its tint.
struct DrawnIcon {
  Rectangle bounds;
  std::string tint;
  // The point the tests press. An icon sits inside the padding of its button, so its middle hits
  // the button whatever the padding is.
  Point centre() const { return {bounds.x + bounds.width / 2, bounds.y + bounds.height / 2}; }
};

// A recorded call names a drawing by its byte count and not by its icon, so the lookup goes by the
// length of the icon's SVG. Icons that a test wants to tell apart must therefore differ in length.
std::vector<DrawnIcon> icons(const std::vector<std::string>& calls, Icon icon) {
  const std::string prefix = "svg " + std::to_string(app::resources::icon_svg(icon).size()) + " bytes in ";
  std::vector<DrawnIcon> out;
  for (const auto& call : calls) {
    if (!call.starts_with(prefix)) continue;
    DrawnIcon drawn;
    char tint[16] = {};
    std::sscanf(call.c_str() + prefix.size(), "%f,%f %fx%f tint=%15s", &drawn.bounds.x, &drawn.bounds.y,
                &drawn.bounds.width, &drawn.bounds.height, tint);
    drawn.tint = tint;
    out.push_back(drawn);
  }
  return out;
}

// Reading the messages also empties the simulator's queue, so the result holds what this one press
// published and a following press starts from nothing.
std::vector<M> press_at(toolkit::testing::Simulator& sim, Point at) {
  sim.click(at);
  return sim.messages<M>();
}

// Dark mode is a process-wide switch, which is why it is set back to light both before and after a
// test: a test that turns it on, or stops half-way, leaves the next one in the light appearance.
// Fonts are registered once for the suite, before anything is laid out.
class HeaderViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }
  void SetUp() override { ui_extensions::set_dark_mode(false); }
  void TearDown() override { ui_extensions::set_dark_mode(false); }

  // The default width of 720 is the number the right-edge checks of the meta row measure against,
  // so changing it means changing them too.
  toolkit::testing::Simulator simulate(toolkit::Element element, toolkit::Size size = {720, 160}) {
    return toolkit::testing::Simulator{std::move(element), size, toolkit::Font{"Figtree"}};
  }

  // Must stay declared above the editor: members are initialised in declaration order, and the
  // editor's initialiser is handed this clock. Being a manual clock it stands still, so ages
  // computed from it are exact.
  base::ManualClock clock;
  Editor editor = header_editor(t::doc(t::title("T"), t::p("x")), Selection::cursor(2), clock);
};

// ---- Which chips

TEST(TagChips, FollowTheScopedListOrTheTagsAndSortByteByByte) {
  // A scoped list that is present decides the chips alone, even when it is empty; without one, the
  // tags are taken and given the common scope. Sorting compares bytes of the name: "B" is 0x42,
  // "a" is 0x61, "z" is 0x7A and "é" starts with 0xC3, hence Beta, al, alpha, zeta, été. Ties keep
  // their input order, so the sort has to be stable.
  struct Case {
    const char* what;
    std::vector<std::string> tags;
    TagScope scope;
    std::vector<ScopedTag> chips;
  };
  const std::vector<Case> cases{
      {"names byte by byte: upper case first, a prefix first, é after z",
       {"zeta", "\u00e9t\u00e9", "Beta", "alpha", "al"},
       {},
       {{"Beta", {}}, {"al", {}}, {"alpha", {}}, {"zeta", {}}, {"\u00e9t\u00e9", {}}}},
      {"every tag takes the scope", {"b", "a"}, {.scope = "team"}, {{"a", "team"}, {"b", "team"}}},
      {"the list's own scopes, the tags unread",
       {"ignored"},
       {.scope = "team", .scoped_tags = std::vector<ScopedTag>{{"y", "ops"}, {"x", std::nullopt}}},
       {{"x", std::nullopt}, {"y", "ops"}}},
      {"a present but empty list gives none", {"a", "b"}, {.scoped_tags = std::vector<ScopedTag>{}}, {}},
      {"equal names keep their order",
       {},
       {.scoped_tags = std::vector<ScopedTag>{{"x", "b"}, {"w", {}}, {"x", "a"}}},
       {{"w", {}}, {"x", "b"}, {"x", "a"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(tag_chips(c.tags, c.scope), c.chips) << c.what;
}

// ---- The tag row

TEST_F(HeaderViewTest, WithoutTagsAndWithTheFieldClosedTheRowOffersToAddTags) {
  // The scoped list is not consulted then, even when it has entries.
  const TagScope scope{.scoped_tags = std::vector<ScopedTag>{{"x", "team"}}};
  // The null meta leaves out the meta row, so the texts found below come from the tag row alone.
  auto sim = simulate(header_view(editor, nullptr, {}, {}, scope, false));
  const auto calls = sim.draw_calls();
  const auto drawn = texts(calls);
  // "x" from the scoped list is absent here, which shows that the empty tag list decides before
  // the scoped list is looked at.
  ASSERT_EQ(contents(drawn), (std::vector<std::string>{"Add tags"}));
  EXPECT_EQ(drawn[0].color, hex(EditorPalette::light()[9]));
  const auto plus = icons(calls, Icon::Plus);
  ASSERT_EQ(plus.size(), 1u);
  EXPECT_EQ(plus[0].bounds.width, 12);
  EXPECT_EQ(plus[0].tint, hex(EditorPalette::light()[9]));

  // The icon and the label are pressed separately because both belong to one button and have to
  // publish the same message.
  EXPECT_EQ(press_at(sim, plus[0].centre()), (std::vector<M>{M{M::ShowTagInput{}}}));
  EXPECT_EQ(press_at(sim, {drawn[0].at.x + 5, drawn[0].at.y + 5}), (std::vector<M>{M{M::ShowTagInput{}}}));
}

TEST_F(HeaderViewTest, ChipsShowTheirScopeAndRemoveByNameAlone) {
  // Given out of order on purpose of the sort: "Z" is 0x5A, "p" 0x70 and "x" 0x78, so the chips
  // come out as Zed, plan, x. The indices into `drawn` and `crosses` below follow that order, not
  // this one.
  const std::vector<std::string> tags{"x", "plan", "Zed"};
  auto sim = simulate(header_view(editor, nullptr, tags, {}, {.scope = "team"}, false));
  const auto calls = sim.draw_calls();
  const auto drawn = texts(calls);
  ASSERT_EQ(contents(drawn), (std::vector<std::string>{"team/Zed", "team/plan", "team/x"}));
  EXPECT_LT(drawn[0].at.x, drawn[1].at.x);
  EXPECT_LT(drawn[1].at.x, drawn[2].at.x);
  for (const auto& d : drawn) EXPECT_EQ(d.color, hex(EditorPalette::light()[7])) << d.content;

  const auto hashes = icons(calls, Icon::HashtagWide);
  const auto crosses = icons(calls, Icon::XMark);
  ASSERT_EQ(hashes.size(), 3u);
  ASSERT_EQ(crosses.size(), 3u);
  for (const auto& icon : hashes) EXPECT_EQ(icon.tint, hex(EditorPalette::light()[23]));
  // Each chip is a rounded box of entry 5.
  int chips = 0;
  // Colour and corner radius are both required, so a quad that shares just one of them with a chip
  // is not counted.
  for (const auto& call : calls) {
    if (call.starts_with("quad") && call.find(hex(EditorPalette::light()[5])) != std::string::npos &&
        call.find("radius=12,12,12,12") != std::string::npos) {
      ++chips;
    }
  }
  EXPECT_EQ(chips, 3);

  // The third cross belongs to "x" and the first to "Zed". The message carries the bare name
  // although the chip reads "team/x", so whoever handles it must look the tag up without its
  // scope.
  EXPECT_EQ(press_at(sim, crosses[2].centre()), (std::vector<M>{M{M::RemoveTag{"x"}}}));
  EXPECT_EQ(press_at(sim, crosses[0].centre()), (std::vector<M>{M{M::RemoveTag{"Zed"}}}));
  // The label itself publishes nothing.
  EXPECT_TRUE(press_at(sim, {drawn[1].at.x + 4, drawn[1].at.y + 4}).empty());

  // After the chips, the plus opens the field.
  const auto plus = icons(calls, Icon::Plus);
  ASSERT_EQ(plus.size(), 1u);
  EXPECT_GT(plus[0].bounds.x, crosses[2].bounds.x);
  EXPECT_EQ(plus[0].tint, hex(EditorPalette::light()[23]));
  EXPECT_EQ(press_at(sim, plus[0].centre()), (std::vector<M>{M{M::ShowTagInput{}}}));
}

TEST_F(HeaderViewTest, ChipsWrapOntoFurtherLinesWhenTheRowIsTooWide) {
  const std::vector<std::string> tags{"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
  // 300 pixels are too few for seven chips side by side, while the default 720 might hold them.
  auto sim = simulate(header_view(editor, nullptr, tags, {}, {}, false), {300, 200});
  const auto drawn = texts(sim.draw_calls());
  ASSERT_EQ(drawn.size(), tags.size());
  EXPECT_EQ(drawn.front().at.y, drawn[1].at.y);
  // The first two chips share a line, so the row breaks by width and not after each chip. The
  // margin of 20 pixels asks for a real further line, not a small shift within the same one.
  EXPECT_GT(drawn.back().at.y, drawn.front().at.y + 20);
  for (const auto& d : drawn) EXPECT_LT(d.at.x, 300) << d.content;
}

TEST_F(HeaderViewTest, AnEmptyScopedListShowsOnlyThePlus) {
  const std::vector<std::string> tags{"a"};
  // The tag "a" keeps the row from its "Add tags" form, and the present but empty scoped list then
  // yields no chips. What remains is the plus.
  auto sim = simulate(header_view(editor, nullptr, tags, {}, {.scoped_tags = std::vector<ScopedTag>{}}, false));
  const auto calls = sim.draw_calls();
  EXPECT_TRUE(texts(calls).empty());
  EXPECT_TRUE(icons(calls, Icon::HashtagWide).empty());
  EXPECT_EQ(icons(calls, Icon::Plus).size(), 1u);
}

TEST_F(HeaderViewTest, TheOpenFieldPublishesEditsAndSubmit) {
  // The field shows the text it is given in TagInputState, so a test has to play the application's
  // part: take the published text, build the view again with it, and go on typing.
  auto view = [&](const TagInputState& input) {
    return header_view(editor, nullptr, {}, input, {}, false);
  };
  auto sim = simulate(view({.text = "", .visible = true}));
  const auto drawn = texts(sim.draw_calls());
  ASSERT_EQ(contents(drawn), (std::vector<std::string>{"tag name\u2026"}));
  EXPECT_EQ(drawn[0].color, hex(EditorPalette::light()[9]));
  EXPECT_TRUE(icons(sim.draw_calls(), Icon::Plus).empty());

  // The click gives the field the focus it needs to receive keys. The messages are then read and
  // dropped, so that the next comparison sees the key press alone.
  sim.click({drawn[0].at.x + 10, drawn[0].at.y + 5});
  sim.messages<M>();
  sim.key_press(std::string{"a"}, {}, std::string{"a"});
  EXPECT_EQ(sim.messages<M>(), (std::vector<M>{M{M::TagInputChanged{"a"}}}));
  // With "a" handed back in, the next key reports "ab": the message carries the whole new text of
  // the field and not the character typed.
  sim.rebuild(view({.text = "a", .visible = true}));
  sim.key_press(std::string{"b"}, {}, std::string{"b"});
  EXPECT_EQ(sim.messages<M>(), (std::vector<M>{M{M::TagInputChanged{"ab"}}}));
  sim.rebuild(view({.text = "ab", .visible = true}));
  const auto typed = texts(sim.draw_calls());
  ASSERT_EQ(contents(typed), (std::vector<std::string>{"ab"}));
  // Typed text takes entry 7, while the placeholder above took the muted entry 9.
  EXPECT_EQ(typed[0].color, hex(EditorPalette::light()[7]));
  sim.key_press(toolkit::keyboard::Named::Enter);
  EXPECT_EQ(sim.messages<M>(), (std::vector<M>{M{M::TagInputSubmitted{}}}));
}

// ---- The meta row

TEST_F(HeaderViewTest, TheMetaRowReadsItsDataAndItsButtonsPublish) {
  // The last editor shows as an avatar only.
  HeaderMeta meta{.author_name = "ada lovelace",
                  .last_editor_name = "Grace",
                  .collection_name = "Engines",
                  .last_update = clock.system_now() - 3h - 59min};
  // The same data is drawn in both forms. The texts are the same in both; the difference lies in
  // the history button and so in where the share button ends up.
  for (const bool header_only : {false, true}) {
    auto sim = simulate(header_view(editor, &meta, {}, {}, {}, header_only));
    const auto calls = sim.draw_calls();
    const auto drawn = texts(calls);
    // The two avatars contribute their initials "AL" and "G" as texts. The age of 3 h 59 min is
    // rounded down to "3h ago", and "Add tags" comes last because the tag row is built without
    // tags.
    ASSERT_EQ(contents(drawn),
              (std::vector<std::string>{"AL", "ada lovelace", "G", "3h ago", "Engines", "Add tags"}));
    // Indices 1, 3 and 4 are the author's name, the age and the collection. The initials at 0 and
    // 2 are left out because they are drawn on the avatar colours instead.
    for (const std::size_t i : {1, 3, 4}) EXPECT_EQ(drawn[i].color, hex(EditorPalette::light()[7])) << drawn[i].content;
    EXPECT_EQ(drawn[0].color, "#ffffffff");
    // The tag row sits below the meta row.
    EXPECT_GT(drawn.back().at.y, drawn[1].at.y + 20);

    const auto share = icons(calls, Icon::UserPlus);
    const auto history = icons(calls, Icon::HistoryClock);
    ASSERT_EQ(share.size(), 1u);
    EXPECT_EQ(share[0].bounds.width, 16);
    EXPECT_EQ(share[0].tint, hex(EditorPalette::light()[23]));
    EXPECT_EQ(press_at(sim, share[0].centre()), (std::vector<M>{M{M::ShowShare{}}}));
    if (header_only) {
      // Without the history button the share button is the last one in the row: icon start + 16 of
      // icon + 10 of padding reaches 720, so the icon starts at about 694.
      EXPECT_TRUE(history.empty());
      // The share button moves to the right edge.
      EXPECT_NEAR(share[0].bounds.x + 16 + 10, 720, 0.5);
    } else {
      ASSERT_EQ(history.size(), 1u);
      EXPECT_NEAR(history[0].bounds.x + 16 + 10, 720, 0.5);
      EXPECT_EQ(press_at(sim, history[0].centre()), (std::vector<M>{M{M::ShowHistory{}}}));
    }
  }

  // Without a collection, a muted "No collection"; an edit stamped in the future reads "just now".
  meta.collection_name.reset();
  meta.last_update = clock.system_now() + 1h;
  auto sim = simulate(header_view(editor, &meta, {}, {}, {}, false));
  const auto drawn = texts(sim.draw_calls());
  // Still six texts: a missing collection is replaced by a muted text and not left out, so the
  // indices stay the same as above.
  ASSERT_EQ(drawn.size(), 6u);
  EXPECT_EQ(drawn[3].content, "just now");
  EXPECT_EQ(drawn[4].content, "No collection");
  EXPECT_EQ(drawn[4].color, hex(EditorPalette::light()[9]));
}

TEST_F(HeaderViewTest, ButtonsShowAGroundOnlyUnderThePointer) {
  HeaderMeta meta{.author_name = "a", .last_editor_name = "b"};
  auto sim = simulate(header_view(editor, &meta, {}, {}, {}, false));
  const auto share = icons(sim.draw_calls(), Icon::UserPlus)[0];
  const std::string hover = hex(EditorPalette::light()[21]);
  // Draws anew on each call, so the same check can be made before and after the pointer moves.
  auto has_hover_ground = [&] {
    for (const auto& call : sim.draw_calls()) {
      if (call.starts_with("quad") && call.find(hover) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_FALSE(has_hover_ground());
  // Moves the pointer without pressing, since the ground depends on hovering alone.
  sim.move_to(share.centre());
  EXPECT_TRUE(has_hover_ground());
  const auto calls = sim.draw_calls();
  const auto ground = std::ranges::find_if(calls, [&](const auto& c) { return c.find(hover) != std::string::npos; });
  // Padding 5 above and below the 16-pixel icon, 10 to each side; corners of 4.
  EXPECT_NE(ground->find(" 36x26 "), std::string::npos) << *ground;
  EXPECT_NE(ground->find("radius=4,4,4,4"), std::string::npos) << *ground;
}

TEST_F(HeaderViewTest, TheDarkAppearanceTakesTheDarkEntries) {
  // Set before the view is built and drawn. TearDown switches it back, so the test need not do so
  // itself.
  ui_extensions::set_dark_mode(true);
  HeaderMeta meta{.author_name = "a", .last_editor_name = "b", .last_update = clock.system_now()};
  const std::vector<std::string> tags{"x"};
  auto sim = simulate(header_view(editor, &meta, tags, {}, {}, false));
  const auto calls = sim.draw_calls();
  const EditorPalette& dark = EditorPalette::dark();
  const auto drawn = texts(calls);
  ASSERT_EQ(contents(drawn), (std::vector<std::string>{"A", "a", "B", "just now", "No collection", "x"}));
  EXPECT_EQ(drawn[1].color, hex(dark[7]));
  EXPECT_EQ(drawn[4].color, hex(dark[9]));
  EXPECT_EQ(icons(calls, Icon::XMark)[0].tint, hex(dark[23]));
  EXPECT_EQ(icons(calls, Icon::HistoryClock)[0].tint, hex(dark[23]));
  // Initials on the dark avatar colour; the chip and the dividers in dark entries 5 and 19.
  const auto has_quad = [&](const std::string& color) {
    return std::ranges::any_of(calls, [&](const auto& c) { return c.starts_with("quad") && c.find(color) != std::string::npos; });
  };
  EXPECT_TRUE(has_quad(hex(AVATAR_COLORS.dark[avatar_color_index("a")])));
  EXPECT_TRUE(has_quad(hex(dark[5])));
  EXPECT_TRUE(has_quad(hex(dark[19])));
  // Together with the checks above this rules out a mixture, in which some chip ground still came
  // from the light palette.
  EXPECT_FALSE(has_quad(hex(EditorPalette::light()[5])));
}

TEST_F(HeaderViewTest, HeaderSizesFollowTheTextSize) {
  // The sizes are given for a text size of 16 and scale with it, rounded to whole pixels: 20 × 13
  // / 16 = 16.25 gives 16, 20 × 14 / 16 = 17.5 gives 18, and 12 × 20 / 16 = 15 exactly.
  EXPECT_EQ(scaled(16, 13), 13);
  EXPECT_EQ(scaled(20, 13), 16);  // 16.25
  EXPECT_EQ(scaled(20, 14), 18);  // 17.5 rounds up
  EXPECT_EQ(scaled(12, 20), 15);
  EditorStyle style;
  // With the default style the heights are 88 and 40: passing true adds 2 × 24 to what false
  // gives.
  EXPECT_FLOAT_EQ(header_height(style, true), 2 * 24 + 24 + 16);
  EXPECT_FLOAT_EQ(header_height(style, false), 24 + 16);

  // Changed on the fixture's editor before the view is built, since the header takes its sizes
  // from the editor's style. The 12-pixel cross becomes 12 × 20 / 16 = 15.
  editor.style.font_size = 20;
  HeaderMeta meta{.author_name = "a", .last_editor_name = "b"};
  const std::vector<std::string> tags{"x"};
  auto sim = simulate(header_view(editor, &meta, tags, {}, {}, false));
  const auto calls = sim.draw_calls();
  EXPECT_EQ(icons(calls, Icon::XMark)[0].bounds.width, 15);
  // The avatars are s20 = 25 across.
  EXPECT_TRUE(std::ranges::any_of(calls, [](const auto& c) { return c.find(" 25x25 ") != std::string::npos; }));
}

// ---- Avatars and the divider

TEST_F(HeaderViewTest, InitialsSitOnTheirColourInADisc) {
  auto sim = simulate(avatar("ada lovelace", std::nullopt, 20), {40, 40});
  const auto calls = sim.draw_calls();
  ASSERT_FALSE(calls.empty());
  const std::string ground = hex(AVATAR_COLORS.light[avatar_color_index("ada lovelace")]);
  // Being the first call matters: the ground has to be drawn before the initials or it would cover
  // them. A radius of 10 on a 20-pixel square makes it a disc.
  EXPECT_TRUE(calls[0].starts_with("quad 0,0 20x20 " + ground)) << calls[0];
  EXPECT_NE(calls[0].find("radius=10,10,10,10"), std::string::npos) << calls[0];
  const auto drawn = texts(calls);
  ASSERT_EQ(contents(drawn), (std::vector<std::string>{"AL"}));

  // An empty name hashes to 0 and so takes the first colour. The disc is still drawn, just without
  // initials.
  auto empty = simulate(avatar("", std::nullopt, 20), {40, 40});
  EXPECT_TRUE(empty.draw_calls()[0].starts_with("quad 0,0 20x20 " + hex(AVATAR_COLORS.light[0])));
}

TEST_F(HeaderViewTest, TheMaskOverlayIsKeptAsText) {
  // White parts of a mask let the rectangle through and black parts hide it, so the overlay paints
  // the ground in the corners and leaves a round hole for the picture below.
  EXPECT_EQ(avatar_mask_svg(20, false),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
            "<defs><mask id=\"m\"><rect width=\"20\" height=\"20\" fill=\"white\"/>"
            "<circle cx=\"10\" cy=\"10\" r=\"10\" fill=\"black\"/></mask></defs>"
            "<rect width=\"20\" height=\"20\" fill=\"rgb(249,249,249)\" mask=\"url(#m)\"/></svg>");
  // Centre and radius are halves in whole numbers: 25 / 2 gives 12, not 12.5.
  const std::string dark = avatar_mask_svg(25, true);
  EXPECT_NE(dark.find("fill=\"rgb(30,30,32)\""), std::string::npos) << dark;
  EXPECT_NE(dark.find("<circle cx=\"12\" cy=\"12\" r=\"12\""), std::string::npos) << dark;
}

// The picture clipped to a disc on the avatar ground draws what the mask overlay drawn over the picture shows,
// by librsvg (which draws masks): ground in the corners, the picture inside the disc.
TEST_F(HeaderViewTest, APictureShowsAsTheMaskOverlayShowsIt) {
  // The process id keeps test processes that run at the same time from writing into each other's
  // folder.
  const auto folder = std::filesystem::temp_directory_path() / ("varlo_avatar_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  constexpr int size = 25;
  constexpr std::uint8_t red[] = {0xE0, 0x20, 0x30};
  std::vector<std::uint8_t> pixels;
  // 25 × 25 opaque pixels of a single colour, so a pixel read back is plainly either picture or
  // ground.
  for (int i = 0; i < size * size; ++i) pixels.insert(pixels.end(), {red[0], red[1], red[2], 0xFF});
  const auto picture = toolkit::ImageHandle::from_rgba(size, size, pixels);

  std::string script;
  for (const bool dark : {false, true}) {
    const auto svg = folder / (dark ? "dark.svg" : "light.svg");
    std::ofstream(svg, std::ios::binary) << avatar_mask_svg(size, dark);
    // The background given to rsvg-convert is the colour of `red`, so the hole in the overlay
    // shows what the picture would show. The commands are chained with &&, so one that fails stops
    // the rest.
    script += "rsvg-convert -w " + std::to_string(size) + " -h " + std::to_string(size) + " -b '#E02030' -o '" +
              (folder / (dark ? "dark.png" : "light.png")).string() + "' '" + svg.string() + "' && ";
  }
  // The closing "true" completes the && left behind by the last command of the loop.
  test_peers::run_command(script + "true");

  for (const bool dark : {false, true}) {
    // The avatar takes its ground from the appearance, so the switch has to match the reference
    // image of this pass.
    ui_extensions::set_dark_mode(dark);
    const auto png = folder / (dark ? "dark.png" : "light.png");
    const auto reference = toolkit::testing::load_png(png.string());
    ASSERT_TRUE(reference.has_value());

    auto sim = simulate(avatar("ada", picture, size), {size, size});
    const auto drawn = sim.render();
    ASSERT_EQ(drawn.width, reference->width);
    // Edges are anti-aliased differently by the two rasterisers; away from the rim they agree exactly.
    EXPECT_LT(toolkit::testing::differing_pixels(drawn, *reference, 40), 0.06) << (dark ? "dark" : "light");
    const auto at = [&](const toolkit::RgbaImage& image, int x, int y) {
      // Rows follow one another at four bytes a pixel: (12, 12) starts at byte (12 × 25 + 12) × 4
      // = 1248. The alpha byte is left out of the comparison.
      const auto* p = &image.pixels[static_cast<std::size_t>((y * size + x) * 4)];
      return std::vector<int>{p[0], p[1], p[2]};
    };
    // Entry 3 of the palette has to stay equal to the fill written into avatar_mask_svg, as the
    // corners of both images are compared with it.
    const toolkit::Color ground = EditorPalette::of(dark)[3];
    const std::vector<int> ground_bytes{static_cast<int>(std::lround(ground.r * 255)),
                                        static_cast<int>(std::lround(ground.g * 255)),
                                        static_cast<int>(std::lround(ground.b * 255))};
    for (const auto& image : {drawn, *reference}) {
      EXPECT_EQ(at(image, 0, 0), ground_bytes);
      EXPECT_EQ(at(image, size - 1, 0), ground_bytes);
      EXPECT_EQ(at(image, 12, 12), (std::vector<int>{red[0], red[1], red[2]}));
    }
  }
  std::filesystem::remove_all(folder);
}

TEST_F(HeaderViewTest, TheDividerIsOnePixelOfEntry19) {
  // The space offered is larger than the divider, so the 1x16 in the call is the divider's own
  // size. Comparing the whole list also shows that nothing else is drawn.
  auto sim = simulate(meta_separator(), {10, 20});
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{"quad 0,0 1x16 " + hex(EditorPalette::light()[19])}));
}

// ---- "Untitled"

TEST_F(HeaderViewTest, UntitledStandsForAnEmptyTitleUnlessTheSelectionStartsInIt) {
  // The empty title has the single inner position 2, and "Body" runs from 4 to 8. With the title
  // "Plan" the title's text runs from 2 to 6 and "Body" from 8 to 12.
  const Node empty = t::doc(t::title(), t::p("Body"), t::p());
  const Node titled = t::doc(t::title("Plan"), t::p("Body"), t::p());
  struct Case {
    const Node* doc;
    Selection selection;
    bool shown;
  };
  // What counts is the smaller end of the selection: text(6, 2) starts at 2, inside the title, and
  // hides the word, while text(4, 8) starts in the body and shows it. With a title that has text
  // the word is absent wherever the caret is.
  const std::vector<Case> cases{
      {&empty, Selection::cursor(2), false},   // the caret inside the empty title
      {&empty, Selection::cursor(4), true},    // in the body
      {&empty, Selection::text(6, 2), false},  // a range starting in it, whichever way it was made
      {&empty, Selection::text(4, 8), true},
      {&empty, Selection::node(3, 6), true},  // a node selection starts at its position
      {&titled, Selection::cursor(9), false},
      {&titled, Selection::cursor(3), false},
  };
  for (const auto& c : cases) {
    const Editor page_editor = header_editor(*c.doc, c.selection, clock);
    auto sim = simulate(page_editor.view(nullptr, {}, {}, {}, false, true), {720, 300});
    const auto drawn = contents(texts(sim.draw_calls()));
    // Counting instead of searching also catches the word being drawn twice.
    EXPECT_EQ(std::ranges::count(drawn, "Untitled"), c.shown ? 1 : 0)
        << (c.doc == &empty ? "empty " : "titled ") << c.selection.first << ".." << c.selection.second;
  }
}

TEST_F(HeaderViewTest, UntitledIsMutedMetropolisAndAPressPutsTheCaretInTheTitle) {
  for (const bool dark : {false, true}) {
    // The appearance stays light in both passes, so in the dark pass the expected colour can come
    // from the editor's palette and from nowhere else.
    editor.apply_palette(EditorPalette::of(dark));
    auto sim = simulate(untitled_placeholder(editor), {720, 80});
    const auto calls = sim.draw_calls();
    const auto drawn = texts(calls);
    ASSERT_EQ(contents(drawn), (std::vector<std::string>{"Untitled"}));
    // The editor's own palette, not the appearance's.
    EXPECT_EQ(drawn[0].color, hex(EditorPalette::of(dark)[9]));
    // Line height 2 × 16 × 1.5, then the block spacing below.
    EXPECT_EQ(sim.layout().bounds.height, 48 + 12);
    // x = 600 lies far to the right of the word, so the press shows that the row reacts across its
    // width and not just on the letters.
    EXPECT_EQ(press_at(sim, {600, 20}), (std::vector<M>{M{M::TextPressed{0.0f, 1, 0}}}));
  }
}

}  // namespace
}  // namespace editor_widgets::editor
