// The pop-ups of the table's cells and rows: which options the picker lists and when it offers "Create", what each
// of its controls and the option editor's send, where the editor goes beside its row, the person picker's states,
// the link editor's field and actions, the row menu's entries and where it hangs, the cell rectangle the table
// hangs them from, and their pictures in both appearances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fixture.hpp"
#include "state/database_state.hpp"
#include "support/appearance_scope.hpp"
#include "support/column_def.hpp"
#include "support/draw_calls.hpp"
#include "support/popup_window.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_pickers.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/table_grid.hpp"
#include "ui/database_view/table_palette.hpp"

namespace app::ui::database_view {
namespace {

using namespace toolkit;
using toolkit::testing::Simulator;
using M = DatabaseMessage;
using app_test::call_positions;
using app_test::column_def;
using app_test::text_position;
using app_test::text_positions;

// The picker and option editor tests depend on this order and spelling. options[2] and options[3]
// are addressed by index, the first three labels contain an "o" and the fourth does not, and the
// fourth pairs a non-ASCII label with a colour in capitals. Listings hold pointers into this
// vector, so it has to outlive them.
const std::vector<sync_lib::SelectOption> options{{"o1", "Done", "#bfe0c4"},
                                                  {"o2", "In progress", "#f5e0a0"},
                                                  {"o3", "Blocked", "#f0c0c0"},
                                                  {"o4", "\u00e9t\u00e9", "#E0CFC4"}};

// Copies the labels out of the listing's option pointers, so that a whole listing, order included,
// compares with a plain list of strings.
std::vector<std::string> labels_of(const OptionListing& listing) {
  std::vector<std::string> labels;
  for (const auto* option : listing.listed) labels.push_back(option->label);
  return labels;
}

// Counts only texts drawn whole: "Person 1" does not count "Person 10", because the prefix
// searched for includes the closing quote. The result is an int so that it compares with plain
// literals without a signedness mismatch.
int times_drawn(const std::vector<std::string>& calls, std::string_view content) {
  return static_cast<int>(text_positions(calls, content).size());
}

// The top edges of every drawing of a named icon.
std::vector<float> icon_tops(const std::vector<std::string>& calls, std::string_view icon) {
  std::vector<float> tops;
  // A recorded "svg" call gives the byte length of the icon's document and not its name, so the
  // length stands in for the name. Two icons of equal length are counted together, which matters
  // wherever a test expects an exact number.
  for (const auto point : call_positions(calls, fmt::format("svg {} bytes in ", icon_svg(icon).bytes().size()))) {
    tops.push_back(point.y);
  }
  return tops;
}

// The check mark stands on the text's line: their vertical middles within a few pixels.
bool on_line_of(float icon_top, Point text) { return std::abs((icon_top + 7) - (text.y + 9)) < 6; }

using Popup = app_test::PopupWindow;

// ---- Option picker ----

TEST(OptionPickerListing, FilterAndCreateEntry) {
  struct Case {
    const char* search;
    std::vector<std::string> listed;
    // True when the trimmed search is not blank and equals no label, ignoring ASCII case. Listing
    // an option does not rule it out: "PrOG" finds "In progress" by a part of its label and still
    // offers a new option.
    bool offers_create;
    const char* trimmed;
  };
  const std::vector<std::string> all{"Done", "In progress", "Blocked", "\u00e9t\u00e9"};
  // Matching is by part of the label and "Create" goes by the whole label. "done" equals "Done"
  // without regard to case, so nothing is left to create, while "o" lies within three labels and
  // equals none. The blanks around "  blocked  " are dropped before either comparison.
  const std::vector<Case> cases{
      {"", all, false, ""},
      {"   \t", all, false, ""},
      {"PrOG", {"In progress"}, true, "PrOG"},
      {"done", {"Done"}, false, "done"},
      {"  blocked  ", {"Blocked"}, false, "blocked"},
      // Full lower-casing finds the label; the ASCII comparison of "Create" does not equate É and é.
      {"\u00c9T\u00c9", {"\u00e9t\u00e9"}, true, "\u00c9T\u00c9"},
      {"o", {"Done", "In progress", "Blocked"}, true, "o"},
      {" New thing ", {}, true, "New thing"},
  };
  for (const auto& c : cases) {
    const auto listing = list_options(options, c.search);
    EXPECT_EQ(labels_of(listing), c.listed) << c.search;
    EXPECT_EQ(listing.offers_create, c.offers_create) << c.search;
    EXPECT_EQ(listing.trimmed, c.trimmed) << c.search;
  }
  // Comparing addresses shows that the result points into the list passed in and is not a copy. An
  // unknown id and an empty list both give null.
  EXPECT_EQ(find_option(options, "o3"), &options[2]);
  EXPECT_EQ(find_option(options, "gone"), nullptr);
  EXPECT_EQ(find_option({}, "o1"), nullptr);
}

// Both strings and ids are parameters that are gone by the time the caller draws the element, so
// the element must not depend on views into them. The option list, by contrast, lives as long as
// the program.
Element picker(std::vector<std::string> chosen, std::string search, bool is_multi_select) {
  const auto& palette = TablePalette::light();
  return option_picker(palette, palette[20], options, chosen, search, is_multi_select);
}

TEST(OptionPickerView, ChipsOnlyForMultiSelectCellsWithKnownIds) {
  test::register_bundled_fonts();
  struct Case {
    const char* name;
    std::vector<std::string> chosen;
    bool is_multi_select;
    // The number of chips expected, which is the number of chosen ids that have an option: {"o2",
    // "gone", "o1"} gives 2. A single-select cell has none even with a known id chosen.
    int chips;
  };
  const std::vector<Case> cases{
      {"multi-select, an unknown id among known ones", {"o2", "gone", "o1"}, true, 2},
      {"multi-select, only unknown ids", {"gone"}, true, 0},
      {"multi-select, nothing chosen", {}, true, 0},
      {"select", {"o2"}, false, 0},
  };
  for (const auto& c : cases) {
    Popup popup{picker(c.chosen, "", c.is_multi_select)};
    const auto calls = popup.calls();
    // Each chip carries one cross, so counting crosses counts chips. Counting labels would not do,
    // since the rows of the list draw the same labels.
    EXPECT_EQ(times_drawn(calls, "\u2715"), c.chips) << c.name;
    // Without chips the search field's placeholder is the first line of the card.
    if (c.chips == 0) {
      // An empty row of chips left in the card would push the field down, so a placeholder near
      // the top edge shows that the row is left out altogether.
      EXPECT_LT(text_position(calls, "Search for an option...")->y, 30) << c.name;
    }
  }

  // The chips follow the cell's order; each "✕" takes its option back.
  Popup popup{picker({"o2", "gone", "o1"}, "", true)};
  const auto calls = popup.calls();
  // "In progress" is drawn twice, on its chip and on its row. text_position gives the first
  // drawing, which is the chip as long as the chips are drawn before the list.
  const auto first = text_position(calls, "In progress");
  ASSERT_TRUE(first);
  EXPECT_LT(first->y, text_position(calls, "Search for an option...")->y) << "the chip comes first";
  // click_text presses the first cross, and that belongs to "o2" because the cell lists it before
  // "o1", although the option list has them the other way round. Taking an option back sends the
  // same PickOption as choosing it.
  EXPECT_EQ(popup.click_text("\u2715"), (std::vector<M>{M{M::PickOption{"o2"}}}));
}

TEST(OptionPickerView, RowsPickMenuButtonsEditAndChecksMarkTheChosen) {
  test::register_bundled_fonts();
  Popup popup{picker({"o1", "o3"}, "", true)};
  const auto calls = popup.calls();
  // Two chips above the list: the last drawing of a label is its row.
  const auto row_text = [&](std::string_view label) { return text_positions(calls, label).back(); };
  const auto checks = icon_tops(calls, "check-circle");
  // The count is asserted before the elements are read. The tops come in drawing order, so the
  // first check is compared with "Done" and the second with "Blocked", as the options are listed.
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_TRUE(on_line_of(checks[0], row_text("Done")));
  EXPECT_TRUE(on_line_of(checks[1], row_text("Blocked")));
  // One menu button for each of the four options, chosen or not.
  EXPECT_EQ(icon_tops(calls, "ellipsis-v").size(), options.size());

  const Point progress = row_text("In progress");
  // Four pixels right and six down from the label's origin is inside the text. Each read of the
  // messages is expected to hold only what arrived since the previous read, so the two clicks can
  // be checked one after the other.
  popup.sim.click({progress.x + 4, progress.y + 6});
  EXPECT_EQ(popup.sim.messages<M>(), (std::vector<M>{M{M::PickOption{"o2"}}})) << "the row";
  // The menu button lies left of the chip (chip padding 8, row spacing 6): it alone answers.
  popup.sim.click({progress.x - 8 - 6 - 6, progress.y + 6});
  // The list has to hold EditOption alone: a press that also reached the row underneath would add
  // a PickOption and change the cell when the user only wanted the menu.
  EXPECT_EQ(popup.sim.messages<M>(), (std::vector<M>{M{M::EditOption{"o2"}}})) << "the menu button";
}

TEST(OptionPickerView, TypingSearchesAndReturnOrCreateSubmits) {
  test::register_bundled_fonts();
  std::string search;
  Popup popup{picker({}, search, false)};
  // Clicking the placeholder gives the search field the focus; the keys typed below go to the
  // field that has it.
  popup.click_text("Search for an option...");
  std::vector<M> sent;
  for (const char* character : {"N", "e"}) {
    popup.type(character);
    // The test plays the program's part here: it keeps the text of the latest change and hands it
    // to the next picker, since the picker shows the search it is given.
    for (auto& message : popup.sim.messages<M>()) {
      if (const auto* changed = std::get_if<M::OptionSearchChanged>(&message.value)) search = changed->text;
      sent.push_back(std::move(message));
    }
    // The second message is expected to be "Ne", so the field must already hold "N" when "e" is
    // typed. Rebuilding within the same simulator also keeps the field's focus between the keys.
    popup.sim.rebuild(picker({}, search, false));
  }
  EXPECT_EQ(sent, (std::vector<M>{M{M::OptionSearchChanged{"N"}}, M{M::OptionSearchChanged{"Ne"}}}));
  // Return sends no text along. Whoever handles the submission has to use the search text it kept
  // from the earlier change messages.
  EXPECT_EQ(popup.enter(), (std::vector<M>{M{M::SubmitOptionSearch{}}}));

  // "Ne" lists "Done" alone and offers to create "Ne".
  const auto calls = popup.calls();
  // "ne" occurs in "Done" and in no other label. The label is drawn once because nothing is chosen
  // and a single-select picker has no chips, which leaves only the row.
  EXPECT_EQ(times_drawn(calls, "Done"), 1);
  for (const auto& label : {"In progress", "Blocked", "\u00e9t\u00e9"}) EXPECT_EQ(times_drawn(calls, label), 0) << label;
  ASSERT_EQ(times_drawn(calls, "Create"), 1);
  // "Create" sends the same message as Return, so both ways of submitting end in one handler.
  EXPECT_EQ(popup.click_text("Create"), (std::vector<M>{M{M::SubmitOptionSearch{}}}));
}

// ---- Option editor ----

TEST(OptionEditorView, ColoursNameAndDelete) {
  test::register_bundled_fonts();
  const auto& palette = TablePalette::light();
  // A stored colour in capitals still marks its entry.
  const sync_lib::SelectOption& option = options[3];
  // The name field's text is passed apart from the option, so that an edit in progress can differ
  // from the stored label. Here both are the same.
  Popup popup{option_editor(palette, palette[20], option, "\u00e9t\u00e9")};
  const auto calls = popup.calls();
  for (const auto& entry : OPTION_COLORS) EXPECT_EQ(times_drawn(calls, entry.name), 1) << entry.name;
  const auto checks = icon_tops(calls, "check-circle");
  ASSERT_EQ(checks.size(), 1u);
  // The stored "#E0CFC4" is expected to mark "Brown", and being the only check it also shows that
  // no second colour is taken for the current one.
  EXPECT_TRUE(on_line_of(checks[0], *text_position(calls, "Brown")));

  // Both messages name the option by its id and not by its label, so they still reach the right
  // option while its name is being edited.
  EXPECT_EQ(popup.click_text("Red"), (std::vector<M>{M{M::SetOptionColor{"o4", "#f0c0c0"}}}));
  EXPECT_EQ(popup.click_text("Delete"), (std::vector<M>{M{M::DeleteOption{"o4"}}}));
  popup.click_text("\u00e9t\u00e9");
  // The click lands two pixels into the text and may leave the caret near its start. End moves it
  // behind the last letter, so that "!" is appended.
  popup.sim.key_press(keyboard::Key{keyboard::Named::End});
  // Throws away whatever the click and the End key sent, so that the next read holds the typed
  // change alone.
  popup.sim.messages<M>();
  popup.type("!");
  EXPECT_EQ(popup.sim.messages<M>(), (std::vector<M>{M{M::OptionNameChanged{"\u00e9t\u00e9!"}}}));
  EXPECT_EQ(popup.enter(), (std::vector<M>{M{M::RenameOption{}}}));
}

// ---- Person picker ----

const std::vector<state::PersonEntry> known{{"u1", "Ada Lovelace", std::nullopt}, {"u2", "Grace Hopper", std::nullopt}};

TEST(PersonPickerView, ResolvesChosenIdsThroughTheKnownPeople) {
  const std::vector<std::string> ids{"u2", "someone-else", "u1"};
  // The result follows the order of the ids and not that of the known people, and an id nobody is
  // known for keeps its place with the id as its name. Dropping it would hide a person the cell
  // still contains.
  const auto people = resolve_people(ids, known);
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ(people[0].name, "Grace Hopper");
  EXPECT_EQ(people[1].user_id, "someone-else");
  EXPECT_EQ(people[1].name, "someone-else");
  EXPECT_FALSE(people[1].avatar);
  EXPECT_EQ(people[2].name, "Ada Lovelace");
}

// The chosen ids go in twice: resolved into people, which gives the chips their names, and as
// plain ids, which tell the picker whose result rows to mark.
Element person_popup(std::vector<std::string> chosen, std::vector<state::PersonEntry> results, std::string search,
                     bool is_searching) {
  const auto& palette = TablePalette::light();
  return person_picker(palette, palette[20], resolve_people(chosen, known), chosen, results, search, is_searching);
}

TEST(PersonPickerView, WhatFollowsTheSearchField) {
  test::register_bundled_fonts();
  constexpr const char* hint = "Type at least one character to search";
  constexpr const char* searching = "Searching\u2026";
  constexpr const char* none = "No people found";
  struct Case {
    const char* name;
    std::vector<std::string> chosen;
    std::vector<state::PersonEntry> results;
    const char* search;
    bool is_searching;
    // The texts that must be drawn, out of the four the loop looks for. The others must be absent,
    // so an empty list means that none of them shows.
    std::vector<const char*> shown;
  };
  // The order of precedence shows in the mixed cases. A blank search gives the hint even while
  // is_searching is set, having someone chosen removes the hint, and results already there win
  // over "Searching…" when another search runs.
  const std::vector<Case> cases{
      {"blank, nobody chosen", {}, {}, "", false, {hint}},
      {"spaces, nobody chosen", {}, {}, "   ", true, {hint}},
      {"blank, people chosen", {"u1"}, {}, "", false, {}},
      {"searching, nothing yet", {}, {}, "gr", true, {searching}},
      {"finished, nothing found", {}, {}, "gr", false, {none}},
      {"results while another search runs", {}, {known[1]}, "gr", true, {"Grace Hopper"}},
  };
  for (const auto& c : cases) {
    Popup popup{person_popup(c.chosen, c.results, c.search, c.is_searching)};
    const auto calls = popup.calls();
    for (const char* text : {hint, searching, none, "Grace Hopper"}) {
      // Searching with a string_view compares the characters. Searching with the const char*
      // itself would compare addresses, which says nothing certain about equal text.
      const bool expected = std::ranges::find(c.shown, std::string_view{text}) != c.shown.end();
      EXPECT_EQ(times_drawn(calls, text), expected ? 1 : 0) << c.name << ": " << text;
    }
  }
}

TEST(PersonPickerView, ChipsAndRowsToggleChecksFollowTheCellAndReturnSendsNothing) {
  test::register_bundled_fonts();
  // "u2" is both chosen and among the results, "ghost" is only chosen and "u1" is only a result,
  // so chip, row and check can be told apart by how often each name is drawn.
  Popup popup{person_popup({"u2", "ghost"}, known, "a", false)};
  const auto calls = popup.calls();
  EXPECT_EQ(times_drawn(calls, "ghost"), 1) << "an unknown id's chip shows the id";
  EXPECT_EQ(times_drawn(calls, "Grace Hopper"), 2) << "its chip and its result row";
  EXPECT_EQ(times_drawn(calls, "Ada Lovelace"), 1);
  const auto checks = icon_tops(calls, "check-circle");
  ASSERT_EQ(checks.size(), 1u);
  const auto ada = *text_position(calls, "Ada Lovelace");
  // Ada is drawn once, on her result row, and the results keep the order of the known people,
  // which puts Grace's row under hers.
  EXPECT_GT(checks[0], ada.y) << "the check stands on Grace's row, below Ada's";

  EXPECT_EQ(popup.click_text("ghost"), (std::vector<M>{M{M::TogglePerson{"ghost"}}})) << "a chip";
  EXPECT_EQ(popup.click_text("Ada Lovelace"), (std::vector<M>{M{M::TogglePerson{"u1"}}})) << "a result row";
  // Focuses the search field by its text "a". The offset is one pixel because the text is a single
  // narrow letter. Without the focus, Return would prove nothing about the field.
  popup.click_text("a", 1);
  popup.sim.messages<M>();
  EXPECT_TRUE(popup.enter().empty());
}

TEST(PersonPickerView, ManyResultsScrollWithin220Pixels) {
  test::register_bundled_fonts();
  std::vector<state::PersonEntry> results;
  for (int i = 0; i < 30; ++i) results.push_back({fmt::format("p{}", i), fmt::format("Person {}", i), std::nullopt});
  Popup popup{person_popup({}, results, "person", false)};
  // The card: padding 8, the field, 8, the list at most 220 high, padding 8.
  const std::string card_color = to_hex(TablePalette::light()[6]);
  std::optional<float> card_height;
  for (const auto& call : popup.calls()) {
    float x = 0, y = 0, width = 0, height = 0;
    // Takes the first quad in the card's colour, whose call reads "quad x,y WIDTHxHEIGHT" before
    // its other details. Later quads in the same colour are ignored, so the card has to be drawn
    // before its contents.
    if (!card_height && call.starts_with("quad ") && call.find(card_color) != std::string::npos &&
        std::sscanf(call.c_str(), "quad %f,%f %fx%f", &x, &y, &width, &height) == 4) {
      card_height = height;
    }
  }
  ASSERT_TRUE(card_height);
  // The bounds are 246 and 284 px and allow for a field between 30 and 40 px high. The lower one
  // shows that the list fills its space, the upper one that thirty rows do not stretch the card.
  EXPECT_GT(*card_height, 8 + 30 + 8 + 200);
  EXPECT_LE(*card_height, 8 + 40 + 8 + 220 + 8);

  const auto first = text_position(popup.calls(), "Person 1");
  ASSERT_TRUE(first);
  // The wheel acts on what lies under the pointer, so the pointer is moved onto a row before
  // turning it.
  popup.sim.move_to({first->x, first->y + 4});
  popup.sim.wheel(0, -300);
  const auto scrolled = text_position(popup.calls(), "Person 1");
  // A scrolled row may still be drawn higher up or may have left the list and not be drawn at all;
  // either one counts as scrolled.
  EXPECT_TRUE(!scrolled || scrolled->y < first->y) << "a wheel scrolls the list";
}

// ---- Link editor ----

TEST(LinkEditorView, TypingSendsEachTextReturnCommitsAndTheActionsCarryTheBuffer) {
  test::register_bundled_fonts();
  const auto& palette = TablePalette::light();
  // "r1" and "link" are the row and column the editor belongs to. Of the messages checked below,
  // only ClearLink carries them.
  const auto editor = [&](std::string_view buffer) { return link_editor(palette, palette[20], buffer, "r1", "link"); };
  {
    Popup empty{editor("")};
    EXPECT_TRUE(text_position(empty.calls(), "https://example.com")) << "the placeholder";
    // The button answers with an empty buffer too, so the handler of OpenLink has to expect an
    // empty address.
    EXPECT_EQ(empty.click_text("Open link"), (std::vector<M>{M{M::OpenLink{""}}}));
  }
  std::string buffer = "a.io";
  Popup popup{editor(buffer)};
  popup.click_text("a.io");
  popup.sim.key_press(keyboard::Key{keyboard::Named::End});
  popup.sim.messages<M>();
  std::vector<M> sent;
  // The backslash and the quote have to arrive as typed. Any escaping on the way to the message or
  // back into the field would show in the expected texts, which grow by one character each time.
  for (const char* character : {"/", "\\", "\""}) {
    popup.type(character);
    for (auto& message : popup.sim.messages<M>()) {
      if (const auto* changed = std::get_if<M::LinkTextChanged>(&message.value)) buffer = changed->text;
      sent.push_back(std::move(message));
    }
    // Gives the field the text just reported, so that the next key adds to it: "a.io/" has to be
    // in place before the backslash makes it "a.io/\".
    popup.sim.rebuild(editor(buffer));
  }
  EXPECT_EQ(sent, (std::vector<M>{M{M::LinkTextChanged{"a.io/"}}, M{M::LinkTextChanged{"a.io/\\"}},
                                  M{M::LinkTextChanged{"a.io/\\\""}}}));
  EXPECT_EQ(popup.enter(), (std::vector<M>{M{M::CommitLink{}}}));
  // Open and Copy carry the text as edited so far, without waiting for a commit.
  EXPECT_EQ(popup.click_text("Open link"), (std::vector<M>{M{M::OpenLink{"a.io/\\\""}}}));
  EXPECT_EQ(popup.click_text("Copy"), (std::vector<M>{M{M::CopyLink{"a.io/\\\""}}}));
  EXPECT_EQ(popup.click_text("Clear"), (std::vector<M>{M{M::ClearLink{"r1", "link"}}}));
  // Icons are recognised by their length, so a count of one also requires that no other icon drawn
  // here has a document of the same length.
  for (const char* icon : {"link", "file-copy-line", "trash"}) EXPECT_EQ(icon_tops(popup.calls(), icon).size(), 1u) << icon;
}

// ---- Row menu ----

TEST(RowMenuView, EntriesIconsMessagesAndTheRedDeleteInBothAppearances) {
  test::register_bundled_fonts();
  struct Entry {
    const char* label;
    const char* icon;
    M message;
  };
  // The entries stand in the order they are expected from top to bottom. The loop relies on this
  // when it compares each label's height with the one before.
  const std::vector<Entry> entries{{"Add row above", "arrow-up", M{M::AddRowAbove{"r7"}}},
                                   {"Add row below", "arrow-down", M{M::AddRowBelow{"r7"}}},
                                   {"Access control", "user-plus", M{M::OpenRowAccess{"r7"}}},
                                   {"Delete row", "trash", M{M::DeleteRow{"r7"}}}};
  for (const auto* palette : {&TablePalette::light(), &TablePalette::dark()}) {
    Popup popup{row_menu(*palette, (*palette)[20], "r7")};
    const auto calls = popup.calls();
    // Starts below zero so that a first label at the very top would pass as well.
    float last_y = -1;
    for (const auto& entry : entries) {
      const bool is_delete = std::string_view{entry.label} == "Delete row";
      const auto at = text_position(calls, entry.label);
      ASSERT_TRUE(at) << entry.label;
      EXPECT_GT(at->y, last_y) << entry.label << " in order";
      last_y = at->y;
      const auto label_color = to_hex(is_delete ? Color::from_rgb8(220, 54, 69) : (*palette)[7]);
      // Rebuilds the whole recorded call, because the colour stands after the position. The
      // coordinates must be printed just as the recorder prints them, or the search finds nothing
      // even when the colour is right.
      EXPECT_NE(std::ranges::find(calls, fmt::format("text \"{}\" at {:g},{:g} {}", entry.label, at->x, at->y,
                                                     label_color)),
                calls.end())
          << entry.label;
      // "arrow-up" and "arrow-down" are documents of one length: some drawing of the icon stands on the line.
      const auto tops = icon_tops(calls, entry.icon);
      EXPECT_TRUE(std::ranges::any_of(tops, [&](float top) { return on_line_of(top, *at); })) << entry.icon;
      const auto icon_color = to_hex(is_delete ? Color::from_rgb8(220, 54, 69) : (*palette)[9]);
      EXPECT_TRUE(std::ranges::any_of(calls, [&](const std::string& call) {
        return call.starts_with(fmt::format("svg {} bytes in ", icon_svg(entry.icon).bytes().size())) &&
               call.find("tint=" + icon_color) != std::string::npos;
      })) << entry.icon;
      // The entries can be pressed one after another on the same popup because nothing here
      // handles the messages, so the menu stays as it is.
      EXPECT_EQ(popup.click_text(entry.label), (std::vector<M>{entry.message})) << entry.label;
    }
    // The divider between the insertions and the rest: a full-width line in P20 inside the 180 px column.
    const auto divider = std::ranges::find_if(calls, [&](const std::string& call) {
      // "x1 " followed by the colour picks out a quad one pixel high in that palette entry; its
      // position and width are read from the same call below.
      return call.starts_with("quad ") && call.find("x1 " + to_hex((*palette)[20])) != std::string::npos;
    });
    ASSERT_NE(divider, calls.end());
    float x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(divider->c_str(), "quad %f,%f %fx%f", &x, &y, &width, &height), 4);
    EXPECT_EQ(width, 180);
    EXPECT_GT(y, text_position(calls, "Add row below")->y);
    EXPECT_LT(y, text_position(calls, "Access control")->y);
  }
}

// ---- Geometry ----

TEST(CellAnchorGeometry, RectanglesExtentsGroupOffsetsAndTheEditorsCorner) {
  state::DatabaseState state;
  state.current_table = op_schema::DatasourceEntity{};
  state.columns = {column_def("a", "A", "text", 0), column_def("b", "B", "text", 1), column_def("c", "C", "text", 2)};
  for (const char* id : {"r0", "r1", "r2", "r3"}) {
    sync_lib::DatasourceRow row;
    row.id = id;
    state.rows.push_back(row);
  }
  // A laid-out grid by hand: "b" without a width of its own, "r3" without an extent.
  GridLayout grid;
  // The grid points into state.columns, so that vector must not grow or be replaced while the grid
  // is in use. The second column leaves out its width to reach the fallback of 150.
  grid.columns = {GridColumn{&state.columns[0], {}, false, 100}, GridColumn{&state.columns[1], {}, false},
                  GridColumn{&state.columns[2], {}, false, 80}};
  // One pixel separates the rows: 0 + 40 + 1 = 41 and 41 + 78 + 1 = 120. There are three entries
  // for four rows, which leaves "r3" without an extent.
  grid.rows.tops = {0, 41, 120};
  grid.rows.heights = {40, 78, 40};

  struct Case {
    const char* name;
    const char* row;
    const char* column;
    Rectangle expected;
  };
  // Columns start 22 px in and each takes its width plus 5. Column "c" therefore begins at 22 +
  // 105 + 155 = 282, with 150 standing in for the missing width of "b". An unknown column falls
  // back to the first position with width 150, a row without an extent to top 0 and height 40.
  const std::vector<Case> cases{
      {"first column", "r0", "a", {22, 0, 100, 40}},
      {"after a column without a width", "r1", "c", {22 + 105 + 155, 41, 80, 78}},
      {"the column without a width", "r2", "b", {22 + 105, 120, 150, 40}},
      {"a column that does not show", "r1", "hidden", {22, 41, 150, 78}},
      {"a row without an extent", "r3", "a", {22, 0, 100, 40}},
      {"a row not in the table", "gone", "c", {22 + 105 + 155, 0, 80, 40}},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_anchor_rect(state, grid, c.row, c.column), c.expected) << c.name;
  EXPECT_EQ(row_extent(state, grid, "r1"), (std::pair{41.0f, 78.0f}));
  EXPECT_EQ(row_extent(state, grid, "r3"), (std::pair{0.0f, 40.0f}));

  // Grouped: rows 0 and 2 in a scrolled group, 1 in one without an offset, 3 in none.
  EXPECT_EQ(row_group_scroll(state, "r0"), 0) << "ungrouped";
  state.group_column_id = "a";
  // Groups list their rows by index into state.rows, so {0, 2} means "r0" and "r2". "r3" is left
  // out on purpose.
  state.groups = {sync_lib::group_engine::RowGroup{"g1", "g1", {0, 2}, std::nullopt},
                  sync_lib::group_engine::RowGroup{"g2", "g2", {1}, std::nullopt}};
  state.group_scroll_offsets_a = {{"g1", 30}};
  EXPECT_EQ(row_group_scroll(state, "r2"), 30);
  EXPECT_EQ(row_group_scroll(state, "r1"), 0) << "a group without an offset";
  EXPECT_EQ(row_group_scroll(state, "r3"), 0) << "a row in no group";
  EXPECT_EQ(row_group_scroll(state, "gone"), 0) << "an unknown row";
  // The group's offset moves the cell sideways only: 282 - 30 = 252, while top and size stay as
  // they are.
  EXPECT_EQ(cell_anchor_rect(state, grid, "r2", "c"), (Rectangle{22 + 105 + 155 - 30, 120, 80, 40}));

  struct Room {
    const char* name;
    double viewport;
    double scrolled;
    float top;
    float corner_y;
  };
  // The editor needs 202 px under the row. With the top at 358 the row ends at 398, leaving 600 -
  // 398 = 202, and it goes below at 480. One pixel lower leaves 201, and it goes above at 359 -
  // 202 + 80 = 237. Scrolling counts when measuring the room (1159 - 800 = 359), but the corner
  // stays in the content's coordinates.
  const std::vector<Room> rooms{
      {"plenty below", 600, 0, 100, 100 + 40 + 2 + 80},
      {"202 below", 600, 0, 358, 358 + 40 + 2 + 80},
      {"201 below: above the row", 600, 0, 359, 359 - 202 + 80},
      {"no room either side: below", 300, 0, 150, 150 + 40 + 2 + 80},
      {"scrolled down, room below", 600, 800, 1000, 1000 + 40 + 2 + 80},
      {"scrolled, 201 below", 600, 800, 1159, 1159 - 202 + 80},
  };
  for (const auto& r : rooms) {
    state.viewport_height = static_cast<float>(r.viewport);
    state.scroll_offset = r.scrolled;
    EXPECT_EQ(option_editor_corner(state, Rectangle{60, r.top, 150, 40}), (Point{60 + 296, r.corner_y})) << r.name;
  }
}

// ---- In the table ----

state::DatabaseState task_table() {
  // The third option's colour is in capitals, and the rows below also hold the id "gone", which no
  // option here has, so the table is drawn with both irregularities present.
  constexpr const char* config =
      R"({"width":220,"options":[{"id":"o1","label":"Done","color":"#bfe0c4"},{"id":"o2","label":"In progress","color":"#f5e0a0"},{"id":"o3","label":"Blocked","color":"#E0CFC4"}]})";
  state::DatabaseState state;
  state.current_table = op_schema::DatasourceEntity{};
  state.current_table->id = "t1";
  state.columns = {column_def("name", "Name", "text", 0, R"({"width":160})", true),
                   column_def("tags", "Tags", "multi_select", 1, config),
                   column_def("owner", "Owner", "person", 2, R"({"width":200})")};
  // The owner cells store ids only; the names come from this cache.
  state.people_cache = known;
  for (int r = 0; r < 8; ++r) {
    sync_lib::DatasourceRow row;
    row.id = fmt::format("r{}", r);
    row.document_id = "doc-" + row.id;
    row.cells = {{"name", fmt::format(R"({{"type":"Text","value":"Task {}"}})", r)},
                 {"tags", R"({"type":"MultiSelect","value":["o1","gone","o3"]})"},
                 {"owner", R"({"type":"Person","value":["u1","u2"]})"}};
    state.rows.push_back(std::move(row));
  }
  state.viewport_height = 700;
  return state;
}

TEST(CellPickersInTheTable, TheEditorGoesBesideThePickerOnlyWhileItsOptionExists) {
  test::register_bundled_fonts();
  // view takes no palette, unlike the pop-ups built above, so the appearance is set for the
  // process before the first view is built and stays until the test ends.
  app_test::Appearance light{false};
  auto state = task_table();
  state.select_editor_cell = state::CellRef{"r1", "tags"};
  state.editing_option_id = "o3";
  state.option_label_text = "Blocked";
  {
    Simulator sim{view(state, 16), {1000, 800}, test::font()};
    const auto calls = sim.draw_calls();
    // "Colors" is a text of the option editor, which makes it the sign that the editor is open.
    EXPECT_EQ(times_drawn(calls, "Colors"), 1);
    EXPECT_EQ(icon_tops(calls, "trash").size(), 1u);
    // The table starts 48 in; the tags column 22 + 165 further; the editor 296 right of the cell.
    const auto colors = text_position(calls, "Colors");
    // The sum is 531, where 165 is the name column's 160 plus 5. The label may lie further right
    // because of the editor's own padding, hence the lower bound.
    EXPECT_GE(colors->x, 48 + 22 + 165 + 296);
  }
  // The cell stays open for picking while the id names no option of the column, as when the option
  // was removed in the meantime. The editor then has nothing to edit and must not be drawn.
  state.editing_option_id = "deleted-elsewhere";
  Simulator sim{view(state, 16), {1000, 800}, test::font()};
  EXPECT_EQ(times_drawn(sim.draw_calls(), "Colors"), 0);
}

TEST(CellPopupsInTheTable, TheLinkEditorCarriesTheEditedTextAndTheRowMenuFollowsItsRow) {
  test::register_bundled_fonts();
  app_test::Appearance light{false};
  auto state = task_table();
  state.columns.push_back(column_def("link", "Link", "url", 3, R"({"width":180})"));
  for (auto& row : state.rows) row.cells.push_back({"link", R"({"type":"Url","value":"https://stored.example"})"});
  state.url_editor_cell = state::CellRef{"r1", "link"};
  // Differs from the address stored in every row, so the copied text tells which of the two the
  // editor used.
  state.url_editor_text = "https://edited.example";
  {
    Simulator sim{view(state, 16), {1000, 800}, test::font()};
    const auto copy = text_position(sim.draw_calls(), "Copy");
    ASSERT_TRUE(copy);
    sim.click({copy->x + 2, copy->y + 6});
    // The pointer also crosses a row on its way: only the copy is looked at.
    std::vector<M> copies;
    for (auto& message : sim.messages<M>()) {
      if (std::holds_alternative<M::CopyLink>(message.value)) copies.push_back(std::move(message));
    }
    EXPECT_EQ(copies, (std::vector<M>{M{M::CopyLink{"https://edited.example"}}}));
  }

  // The row menu hangs from the gutter, 4 px in less the group's sideways offset, 22 wide; above the row near the
  // window's bottom. The table area is 48 px in; its body starts below the padding 32, the tabs bar (a 13 px tab text
  // of line height 1.3 in 6 px of padding above and below), the space 12 and the header with its line, 37.
  constexpr float body_top = 32 + (1.3f * 13 + 12) + 12 + 37;
  // Closes the link editor, so that the row menu is the only pop-up in the cases that follow.
  state.url_editor_cell.reset();
  struct Case {
    const char* name;
    const char* row;
    float group_offset;
    float window_height;
    bool is_above;
  };
  const std::vector<Case> cases{
      {"below its row", "r1", 0, 800, false},
      {"in a group scrolled sideways", "r1", 30, 800, false},
      {"near the window's bottom", "r7", 0, 420, true},
  };
  for (const auto& c : cases) {
    auto menu_state = state;
    menu_state.row_menu_row_id = c.row;
    // An offset of zero leaves the table ungrouped. Otherwise all eight rows go into one group, so
    // the row asked for is inside the scrolled one.
    if (c.group_offset > 0) {
      menu_state.group_column_id = "name";
      menu_state.groups = {sync_lib::group_engine::RowGroup{"g", "g", {0, 1, 2, 3, 4, 5, 6, 7}, std::nullopt}};
      menu_state.group_scroll_offsets_a = {{"g", c.group_offset}};
    }
    Simulator sim{view(menu_state, 16), {1000, c.window_height}, test::font()};
    const auto calls = sim.draw_calls();
    const auto label = text_position(calls, "Add row above");
    ASSERT_TRUE(label) << c.name;
    // The label sits right of the card's padding 6, the entry's 12, the icon 14 and the spacing 10.
    EXPECT_NEAR(label->x, 48 + 4 - c.group_offset + 6 + 12 + 14 + 10, 2) << c.name;
    // Lays out the same state with the same text size as the view above, since the row's place
    // cannot be read from the menu's own draw calls.
    const auto grid = lay_out_grid(menu_state, table_text_sizes(16), 8);
    const auto [top, height] = row_extent(menu_state, grid, c.row);
    // body_top adds up the parts of an ungrouped table, so the grouped case is checked for its
    // sideways place only.
    if (c.group_offset > 0) continue;
    if (c.is_above) {
      // Only the label is compared, not the card's edges: it has to be above the row's top here,
      // and below the row's bottom in the other case.
      EXPECT_LT(label->y, body_top + top) << c.name;
    } else {
      EXPECT_GT(label->y, body_top + top + height) << c.name;
    }
  }
}

TEST(CellPickersReferenceImages, PickersInBothAppearances) {
  test::register_bundled_fonts();
  // The four states are built before the loop, which keeps pointers to them and draws each one
  // twice.
  auto options_open = task_table();
  options_open.select_editor_cell = state::CellRef{"r1", "tags"};
  // "o" keeps all three of the column's options listed and equals none of them, so the picture
  // shows the full list together with "Create".
  options_open.option_input_text = "o";
  options_open.editing_option_id = "o3";
  options_open.option_label_text = "Blocked";
  auto people_open = task_table();
  people_open.person_editor_cell = state::CellRef{"r1", "owner"};
  people_open.person_search_text = "a";
  people_open.person_search_results = known;
  auto link_open = task_table();
  link_open.columns.push_back(column_def("link", "Link", "url", 3, R"({"width":180})"));
  link_open.url_editor_cell = state::CellRef{"r1", "link"};
  link_open.url_editor_text = "https://example.com/launch";
  auto row_menu_open = task_table();
  row_menu_open.row_menu_row_id = "r2";
  for (const bool dark : {false, true}) {
    // Appearance and theme are set from the same flag, because the view and the simulator each
    // have their own setting. The appearance goes back at the end of each round.
    app_test::Appearance appearance{dark};
    const std::string suffix = dark ? "dark.png" : "light.png";
    for (const auto& [state, name] : {std::pair{&options_open, "option_picker_"}, std::pair{&people_open, "person_picker_"},
                                      std::pair{&link_open, "link_editor_"}, std::pair{&row_menu_open, "row_menu_"}}) {
      Simulator sim{view(*state, 16), {1000, 700}, test::font()};
      sim.set_theme(dark ? Theme::dark() : Theme::light());
      // The file name joins both parts, for example "option_picker_dark.png", which makes eight
      // pictures in all. A new state needs a reference for each appearance.
      test::expect_matches_reference(sim.render(), name + suffix, "app/tests/reference");
    }
  }
}

}  // namespace
}  // namespace app::ui::database_view
