// The sidebar's small builders and the rules of its account button: the count badge, the pinned-tag rows, the
// divider, the avatar's initial, colour and mask, the status line, the chosen font size, and the message tags.
#include <gtest/gtest.h>

#include <python_oracle.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/sidebar.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::sidebar {
namespace {

using namespace toolkit;
using M = SidebarMessage;
namespace selection = state::view;

// The tags are written out as numbers instead of being taken from the variant's index, because the
// two part ways at the gap: 29 variants use the tags 0 to 25 and 27 to 29. A new variant must not
// shift an existing tag.
TEST(SidebarMessageTags, EachVariantKeepsItsTagAndTwentySixStaysUnused) {
  struct Case {
    M message;
    int tag;
  };
  const std::vector<Case> cases{
      {{M::ToggleSpace{"s1"}}, 0},
      {{M::SelectCollection{"c1"}}, 1},
      {{M::ApplyTagFilter{"tags", "urgent"}}, 2},
      {{M::NewDocumentFromSidebar{}}, 3},
      {{M::SelectTrash{}}, 4},
      {{M::SelectMySpace{}}, 5},
      {{M::SelectSharedWithMe{}}, 6},
      {{M::OpenSearchFromSidebar{}}, 7},
      {{M::SelectPinnedTag{"urgent", selection::MyDocuments{}}}, 8},
      {{M::ToggleWorkspaceMenu{}}, 9},
      {{M::CloseWorkspaceMenu{}}, 10},
      {{M::WorkspaceMenuAction{2}}, 11},
      {{M::OpenSpaceMenu{"s1"}}, 12},
      {{M::CloseSpaceMenu{}}, 13},
      {{M::ManageSpaceMembers{"s1"}}, 14},
      {{M::OpenCollectionMenu{"c1"}}, 15},
      {{M::CloseCollectionMenu{}}, 16},
      {{M::ManageCollectionMembers{"c1"}}, 17},
      {{M::HoverSpace{"s1"}}, 18},
      {{M::UnhoverSpace{}}, 19},
      {{M::HoverCollection{"c1"}}, 20},
      {{M::UnhoverCollection{}}, 21},
      {{M::ToggleAccountMenu{}}, 22},
      {{M::CloseAccountMenu{}}, 23},
      {{M::SetFontSize{16}}, 24},
      {{M::InstallUpdate{}}, 25},
      {{M::ForceResync{}}, 27},
      {{M::SignOut{}}, 28},
      {{M::OpenAssistant{}}, 29},
  };
  // Adding a variant without a row here fails at this line, before the tags are compared.
  ASSERT_EQ(cases.size(), std::variant_size_v<M::Value>);
  for (const auto& c : cases) EXPECT_EQ(c.message.tag(), c.tag) << "variant " << c.message.value.index();
}

TEST(CountBadge, ShowsTheCountBelowAHundredElseNinetyNinePlus) {
  // 99 and 100 are the two sides of the limit. UINT64_MAX would show a count narrowed to a smaller
  // or signed type on its way to the text.
  const std::vector<std::pair<std::uint64_t, std::string>> cases{
      {0, "0"}, {1, "1"}, {9, "9"}, {99, "99"}, {100, "99+"}, {101, "99+"}, {UINT64_MAX, "99+"}};
  for (const auto& [count, expected] : cases) EXPECT_EQ(count_badge_text(count), expected) << count;

  // White text on the red pill, whatever the appearance.
  for (const bool dark : {false, true}) {
    // The appearance is a setting outside the widget that outlives this test, so it is set before
    // the badge is built and put back to light at the end for the tests that follow.
    ui_extensions::set_dark_mode(dark);
    toolkit::testing::Simulator sim{count_badge(250), {80, 40}, test::font()};
    const auto calls = sim.draw_calls();
    ASSERT_FALSE(calls.empty());
    // The draw calls are searched as printed text, where colours appear as #rrggbbaa. The checks
    // therefore hold wherever the pill and its label are placed.
    std::ostringstream all;
    for (const auto& call : calls) all << call << '\n';
    EXPECT_NE(all.str().find("#ed4242ff"), std::string::npos) << all.str();
    EXPECT_NE(all.str().find("text \"99+\""), std::string::npos) << all.str();
    EXPECT_NE(all.str().find("#ffffffff"), std::string::npos) << all.str();
  }
  ui_extensions::set_dark_mode(false);
}

TEST(NestedItemRow, APressSendsTheLabelAsSlugWithTheRowsScope) {
  // The same slug under three lists sends three different scopes.
  const std::vector<state::ParentView> scopes{selection::MyDocuments{}, selection::SharedWithMe{},
                                              selection::Collection{"col-7"}};
  for (const auto& scope : scopes) {
    for (const bool selected : {false, true}) {
      // The fixed width of 240 fills the view, so a press at x = 120, y = 12 lands on the row,
      // halfway across.
      toolkit::testing::Simulator sim{
          column(nested_item_row("ideas/2026", selected, scope)).width(fixed(240)), {240, 60}, test::font()};
      sim.click({120, 12});
      // Comparing the whole list also demands exactly one message. The label is sent uncut, slash
      // included, and a row that is already selected sends it as well.
      EXPECT_EQ(sim.messages<M>(), (std::vector<M>{M{M::SelectPinnedTag{"ideas/2026", scope}}}))
          << "scope " << scope.index() << (selected ? " selected" : "");
    }
  }
}

TEST(NestedItemRow, TheSelectedRowIsDrawnInTheAccentOnItsBackground) {
  struct Case {
    bool dark;
    bool selected;
    std::string label_colour;
  };
  // Each appearance has its own pair of label colours, so a row that ignored either flag would
  // fail at least one of the four cases.
  for (const auto& c : std::vector<Case>{{false, false, "#202024ff"},
                                         {false, true, "#38749cff"},
                                         {true, false, "#d2dae2ff"},
                                         {true, true, "#50a0e6ff"}}) {
    ui_extensions::set_dark_mode(c.dark);
    toolkit::testing::Simulator sim{nested_item_row("draft", c.selected, selection::MyDocuments{}), {240, 40},
                                    test::font()};
    std::ostringstream all;
    for (const auto& call : sim.draw_calls()) all << call << '\n';
    EXPECT_NE(all.str().find("text \"draft\""), std::string::npos) << all.str();
    EXPECT_NE(all.str().find(c.label_colour), std::string::npos) << all.str();
    // In the light appearance the selected background is plain white, so the check below also
    // requires that an unselected light row draws nothing in #ffffffff.
    const std::string selected_fill = c.dark ? "#2a3440ff" : "#ffffffff";
    // The comparison works both ways: the fill must be there when the row is selected and absent
    // when it is not.
    EXPECT_EQ(all.str().find(selected_fill) != std::string::npos, c.selected) << all.str();
  }
  ui_extensions::set_dark_mode(false);
}

TEST(Divider, KeepsItsPaddingWhenTwoFollowEachOther) {
  // The rule's colour looked for at the end, #26303cff, is the one drawn in the dark appearance.
  ui_extensions::set_dark_mode(true);
  toolkit::testing::Simulator sim{column(divider(), divider()).width(fixed(200)), {200, 100}, test::font()};
  const auto& dividers = sim.layout().children;
  // ASSERT, because dividers[1] is read below and would be out of range with fewer children.
  ASSERT_EQ(dividers.size(), 2u);
  for (const auto& d : dividers) {
    EXPECT_FLOAT_EQ(d.bounds.width, 200);
    EXPECT_FLOAT_EQ(d.bounds.height, 17);  // the rule and 8 above and below
  }
  // The second divider starts where the first ends, so paddings add up and do not merge: the rules
  // lie at y = 8 and y = 17 + 8 = 25, with 16 between them.
  EXPECT_FLOAT_EQ(dividers[1].bounds.y, 17);
  std::ostringstream all;
  for (const auto& call : sim.draw_calls()) all << call << '\n';
  EXPECT_NE(all.str().find("#26303cff"), std::string::npos) << all.str();
  ui_extensions::set_dark_mode(false);
}

TEST(Avatar, InitialAndNameForAbsentEmptyAndMultiByteNames) {
  // Only an absent name is replaced by "User"; a name that is present but empty stays empty. The
  // initial is "U" in both cases, so it is the palette index that tells them apart.
  EXPECT_EQ(shown_name(std::nullopt), "User");
  EXPECT_EQ(shown_name(std::string{}), "");
  EXPECT_EQ(shown_name(std::string{"Ada"}), "Ada");
  struct Case {
    std::string name;
    std::string initial;
  };
  // An initial can be several bytes and even two letters, so neither its byte length nor its
  // character count may be taken as one. The ß literal is split because the a after it is a hex
  // digit and would be read into the escape.
  for (const auto& c : std::vector<Case>{{"User", "U"},
                                         {"", "U"},
                                         {"ada lovelace", "A"},
                                         {"\xC3\xA9mile", "\xC3\x89"},          // émile: É
                                         {"\xC3\x9F" "ach", "SS"},               // ß upper-cases to two letters
                                         {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5"},  // 日本: no case, kept
                                         {"\xF0\x9F\x98\x80 smile", "\xF0\x9F\x98\x80"},
                                         {"\xFFx", "\xEF\xBF\xBD"}}) {  // a stray byte reads as U+FFFD
    EXPECT_EQ(avatar_initial(c.name), c.initial) << c.name;
  }
  EXPECT_EQ(avatar_palette_index(""), 0u);
  // "User" hashes to 2645995, which gives index 5, while the empty name gives 0.
  EXPECT_EQ(avatar_palette_index(shown_name(std::nullopt)), name_hash("User") % 10);
}

// The hash starts at 0 and for each byte becomes h * 31 + byte, modulo 2^32; the palette index is
// its last decimal digit. It runs over UTF-8 bytes as values 0 to 255, not over characters or
// signed chars: é alone is 195 * 31 + 169 = 6214.
TEST(Avatar, TheNameHashMatchesAnIndependentComputation) {
  const std::vector<std::string> names{"User",
                                       "",
                                       "Ada Lovelace",
                                       "\xC3\xA9mile",
                                       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                       "\xF0\x9F\x98\x80",
                                       std::string(200, 'z'),  // wraps many times
                                       "Zo\xC3\xAB O'Brien-Smith"};
  std::string input;
  // One name a line, so no name may contain a newline. The empty name still makes a line of its
  // own and is answered with "0 0".
  for (const auto& name : names) input += name + "\n";
  // The input is read as bytes so that python3 hashes what C++ hashes, without decoding. The [:-1]
  // drops the empty piece after the last newline, which is not a name.
  const std::string script = R"(import sys
for line in open(sys.argv[1], 'rb').read().split(b'\n')[:-1]:
    h = 0
    for byte in line:
        h = (h * 31 + byte) % (1 << 32)
    print(h, h % 10)
)";
  std::istringstream answers{test_peers::run_python(script, input)};
  for (const auto& name : names) {
    std::uint64_t hash = 0;
    std::size_t index = 0;
    // Two numbers are read for each name, in the order the names were written. The names are not
    // echoed, so the spaces in some of them cannot upset the reading.
    ASSERT_TRUE(answers >> hash >> index) << name;
    EXPECT_EQ(name_hash(name), hash) << name;
    EXPECT_EQ(avatar_palette_index(name), index) << name;
  }
}

// The flag switches the palette but not the position in it: a name keeps its index in both
// appearances, and only the shade at that index changes.
TEST(Avatar, ColourFollowsTheAppearancesPalette) {
  // "" hashes to 0 and takes the first colour of each palette.
  // Compared as drawn: eight bits a channel.
  EXPECT_EQ(to_hex(avatar_color("", false)), "#b290dbff");
  EXPECT_EQ(to_hex(avatar_color("", true)), "#7a58a3ff");
  // "a" is 97: the eighth entry.
  EXPECT_EQ(to_hex(avatar_color("a", false)), "#bfdb87ff");
  EXPECT_EQ(to_hex(avatar_color("a", true)), "#87a34fff");
}

TEST(Avatar, TheMaskTextIsExact) {
  // In an SVG mask white shows and black hides, so the circle of radius 18 cuts a hole that
  // touches all four sides and only the corners of the square are painted. The raw strings need
  // the svg delimiter because the text itself contains a closing bracket followed by a quote,
  // which would end a plain raw string.
  EXPECT_EQ(avatar_mask_svg(Color::from_rgb8(0xF1, 0xF1, 0xF1)),
            R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="36" height="36" viewBox="0 0 36 36">)svg"
            R"svg(<defs><mask id="m"><rect width="36" height="36" fill="white"/>)svg"
            R"svg(<circle cx="18" cy="18" r="18" fill="black"/></mask></defs>)svg"
            R"svg(<rect width="36" height="36" fill="rgb(241,241,241)" mask="url(#m)"/></svg>)svg");
  // The three channels differ here, 0x18, 0x22 and 0x2E being 24, 34 and 46, so swapped channels
  // would show; the grey above could not reveal them.
  EXPECT_NE(avatar_mask_svg(Color::from_rgb8(0x18, 0x22, 0x2E)).find(R"svg(fill="rgb(24,34,46)")svg"), std::string::npos);
}

TEST(AccountButton, StatusTextAndDotForEachSyncStatus) {
  using sync_lib::SyncStatus;
  struct Case {
    SyncStatus status;
    std::string_view text;
    Color dot;
  };
  // Error is shown exactly like Disconnected, with the same text and the same grey dot, so the
  // button does not tell the two apart.
  for (const auto& c : std::vector<Case>{{SyncStatus::Disconnected, "Offline", Color::from_rgb8(0x80, 0x80, 0x80)},
                                         {SyncStatus::Connecting, "Connecting", Color::from_rgb8(0x00, 0xB2, 0xB2)},
                                         {SyncStatus::Syncing, "Syncing", Color::from_rgb8(0xFF, 0x80, 0x00)},
                                         {SyncStatus::Connected, "Online", Color::from_rgb8(0x00, 0xCC, 0x00)},
                                         {SyncStatus::Error, "Offline", Color::from_rgb8(0x80, 0x80, 0x80)}}) {
    const auto shown = connection_status(c.status);
    EXPECT_EQ(shown.text, c.text) << static_cast<int>(c.status);
    EXPECT_EQ(shown.dot, c.dot) << static_cast<int>(c.status);
  }
}

TEST(AccountButton, AFontSizeIsMarkedOnlyWithinHalfAPoint) {
  struct Case {
    float current;
    bool small, medium, large;
  };
  // A size is marked when it differs from the current one by strictly less than 0.5: 16.3 is 0.3
  // from 16 and marks it, while 17 is 1 from both 16 and 18 and marks none. The sizes 15 and 16
  // are only 1 apart, so the strict limit keeps 15.5 from marking both. A float holds 15.5
  // exactly, which makes this a true test of the boundary.
  for (const auto& c : std::vector<Case>{{15, true, false, false},
                                         {16, false, true, false},
                                         {16.3f, false, true, false},
                                         {15.5f, false, false, false},  // 0.5 from both, below neither
                                         {18, false, false, true},
                                         {17, false, false, false},
                                         {12, false, false, false}}) {
    EXPECT_EQ(is_font_size_selected(c.current, 15), c.small) << c.current;
    EXPECT_EQ(is_font_size_selected(c.current, 16), c.medium) << c.current;
    EXPECT_EQ(is_font_size_selected(c.current, 18), c.large) << c.current;
  }
}

}  // namespace
}  // namespace app::ui::sidebar
