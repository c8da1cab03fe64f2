// The column menu and its submenus, the table tabs with their rename field, the add-property pop-up, the bottom
// bar and the group sections with their estimated positions: what each shows, what each control sends, and where
// the pop-ups sit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fixture.hpp"
#include "state/database_state.hpp"
#include "support/appearance_scope.hpp"
#include "support/column_def.hpp"
#include "support/table_view_fixture.hpp"
#include "toolkit/testing.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/column_menu.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/table_bars.hpp"
#include "ui/database_view/table_grid.hpp"
#include "ui/database_view/table_palette.hpp"

namespace app::ui::database_view {
namespace {

using namespace toolkit;
using toolkit::testing::Simulator;
using M = DatabaseMessage;
using app_test::column_def;
using app_test::database_messages;
using app_test::open_table;
using app_test::row_of;
using app_test::text_json;
using app_test::text_position;
using app_test::texts_drawn;
using sync_lib::group_engine::RowGroup;

// A title, a select, a URL and a date column at stored widths, so that positions are round numbers.
state::DatabaseState four_columns(std::size_t rows = 3) {
  // Each column takes five pixels more than its stored width in the grid, after a lead of 22, so
  // the columns end at 22 + 205 + 105 + 135 + 125 = 592. The pop-up anchors expected further down
  // are built from these sums, so a changed width or column order has to be carried into them.
  return open_table({column_def("name", "Name", "text", 0, R"({"width":200})", true),
                     column_def("status", "Status", "select", 1, R"({"width":100})"),
                     column_def("link", "Link", "url", 2, R"({"width":130})"),
                     column_def("due", "Due", "date", 3, R"({"width":120})")},
                    rows);
}

// The order counts: an owner's menu on the "due" column is compared with this whole list, so it
// has to follow the order in which the menu draws its items. It also serves as the filter that
// separates menu items from the other text of the view.
const std::vector<std::string> menu_labels{"Change type",  "Access control",     "Sort",           "Group",
                                           "Insert left",  "Insert right",       "Duplicate property",
                                           "Delete property"};

// Keeps the drawing order and repeated texts, so comparing the result with a list checks order and
// number as well as presence. A text has to equal a label entirely: "+ New row" or a column header
// never passes for a menu item.
std::vector<std::string> shown_among(const std::vector<std::string>& texts, const std::vector<std::string>& labels) {
  std::vector<std::string> shown;
  for (const auto& text : texts) {
    if (std::ranges::find(labels, text) != labels.end()) shown.push_back(text);
  }
  return shown;
}

// Presses the middle of the first text drawn with `label` and returns what the view published.
std::vector<DatabaseMessage> press_text(Simulator& sim, std::string_view label) {
  // A label that is not drawn records a failure and gives an empty list. Callers that expect no
  // message therefore cannot pass just because the control is absent.
  const auto at = text_position(sim.draw_calls(), label);
  EXPECT_TRUE(at) << label;
  if (!at) return {};
  // Far apart in time, so that no two presses make a double press.
  sim.advance(std::chrono::seconds(1));
  // The press lands 3 right of and 5 below the text's reported position. Messages are taken
  // afterwards, so a caller that starts with none pending gets those of this press alone.
  sim.click({at->x + 3, at->y + 5});
  return database_messages(sim.take_messages());
}

// The top-left corners of the pop-up cards drawn (P6 with a border), in drawing order.
std::vector<Point> cards_drawn(const std::vector<std::string>& calls) {
  // The colour is read from the current palette at the time of the call, so the appearance must
  // still be the one the view was built under, or no card matches.
  const auto card = to_hex(TablePalette::current()[6]);
  std::vector<Point> cards;
  for (const auto& call : calls) {
    float x = 0, y = 0;
    // The fill colour alone is not enough, since a plain quad may share it; the border requirement
    // narrows the match to cards. With a column menu and a submenu open, the menu comes first and
    // the submenu second.
    if (call.starts_with("quad ") && call.find(card) != std::string::npos && call.find("border=") != std::string::npos &&
        std::sscanf(call.c_str(), "quad %f,%f", &x, &y) == 2) {
      cards.push_back({x, y});
    }
  }
  return cards;
}

// How far sideways the first drawing of the text shows from where its content lays it out.
float sideways_shift(const std::vector<std::string>& calls, std::string_view content) {
  // Scrolling moves what is shown but not where the content is laid out, so the difference is the
  // scroll offset with its sign turned: a section scrolled 40 to the right gives -40. A missing
  // text also returns 0, which is a valid answer, so the expectation below is what tells the two
  // apart.
  const auto laid_out = text_position(calls, content);
  const auto shown = app_test::shown_position(calls, fmt::format("text \"{}\" at ", content));
  EXPECT_TRUE(laid_out && shown) << content;
  return laid_out && shown ? shown->x - laid_out->x : 0;
}

// Counts over the whole view, not just the open menu. A test that uses the count for check marks
// relies on no other icon carrying the same tint.
std::size_t svgs_tinted(const std::vector<std::string>& calls, Color tint) {
  const auto hex = fmt::format("tint={}", to_hex(tint));
  return static_cast<std::size_t>(std::ranges::count_if(calls, [&](const std::string& call) {
    return call.starts_with("svg ") && call.find(hex) != std::string::npos;
  }));
}

// ---- Column menu ----

TEST(ColumnMenu, ItemsByColumnAndRole) {
  test::register_bundled_fonts();
  struct Case {
    const char* column;
    const char* role_slug;
    std::vector<std::string> shown;
  };
  // Two things vary. The column decides most items: the primary "name" column can be neither
  // retyped, grouped, duplicated nor deleted, and the URL column lacks "Group". The role slug
  // decides "Access control", which is absent when the slug is empty, as "status" shows.
  const std::vector<Case> cases{
      {"name", "member", {"Sort", "Insert left", "Insert right"}},
      {"link", "member", {"Change type", "Access control", "Sort", "Insert left", "Insert right", "Duplicate property",
                          "Delete property"}},
      {"status", "", {"Change type", "Sort", "Group", "Insert left", "Insert right", "Duplicate property",
                      "Delete property"}},
      {"due", "owner", menu_labels},
      // A column that does not show is offered as a text column.
      {"gone", "", {"Change type", "Sort", "Group", "Insert left", "Insert right", "Duplicate property",
                    "Delete property"}},
  };
  for (const auto& c : cases) {
    auto state = four_columns();
    state.column_menu_column_id = c.column;
    state.my_role_slug = c.role_slug;
    Simulator sim{view(state, 16), {1000, 700}, test::font()};
    EXPECT_EQ(shown_among(texts_drawn(sim.draw_calls()), menu_labels), c.shown) << c.column;
  }
}

TEST(ColumnMenu, EachItemAndTheRenameFieldSendTheirMessage) {
  test::register_bundled_fonts();
  auto state = four_columns();
  state.column_menu_column_id = "due";
  state.column_rename_text = "Due date";
  state.my_role_slug = "owner";
  Simulator sim{view(state, 16), {1000, 700}, test::font()};
  const std::vector<std::pair<std::string, DatabaseMessage>> items{
      {"Change type", M{M::ToggleTypeMenu{}}},       {"Access control", M{M::ToggleAccessMenu{}}},
      {"Sort", M{M::ToggleSortMenu{}}},              {"Group", M{M::GroupByColumn{"due"}}},
      {"Insert left", M{M::InsertColumnLeft{}}},     {"Insert right", M{M::InsertColumnRight{}}},
      {"Duplicate property", M{M::DuplicateColumn{}}}, {"Delete property", M{M::DeleteColumn{}}},
  };
  // Published messages are collected and never applied to the state, and the view is not rebuilt.
  // The menu therefore stays open as it was, and one simulator serves for every item in turn.
  for (const auto& [label, message] : items) {
    EXPECT_EQ(press_text(sim, label), std::vector<DatabaseMessage>{message}) << label;
  }
  // The rename field holds the rename text: typing sends the whole new text, Enter the rename.
  EXPECT_TRUE(press_text(sim, "Due date").empty());
  // The press before this gave the field the focus. End puts the cursor behind the last character,
  // so that "!" gives "Due date!" wherever in the text the press landed.
  sim.key_press(keyboard::Key{keyboard::Named::End});
  sim.key_press(keyboard::Key{std::string{"!"}}, {}, std::string{"!"});
  EXPECT_EQ(database_messages(sim.take_messages()), std::vector<DatabaseMessage>{M{M::ColumnNameChanged{"Due date!"}}});
  // The rename message carries no text. The name to be applies comes from the earlier change
  // messages, which is why each edit has to send the whole text.
  sim.key_press(keyboard::Key{keyboard::Named::Enter});
  EXPECT_EQ(database_messages(sim.take_messages()), std::vector<DatabaseMessage>{M{M::RenameColumn{}}});
}

TEST(ColumnMenu, SubmenusSitBesideTheMenuLevelWithTheirItem) {
  const auto base = four_columns();
  const auto grid = lay_out_grid(base, table_text_sizes(16), 8);
  // The placement is computed from this anchor without drawing anything. The horizontal result is
  // the same for every submenu: 100 + 276 = 376.
  const Rectangle anchor{100, 40, 120, 36};
  struct Case {
    const char* name;
    const char* column;
    const char* slug;
    std::function<void(state::DatabaseState&)> open;
    // Empty when no submenu is open, so the function's "nothing to place" answer is compared in
    // the same way as a position.
    std::optional<SubmenuPlacement> placement;
  };
  using K = ColumnSubmenu;
  // The first item's submenu starts at 40 + 36 + 44 = 120, and each item above the opening one
  // adds 31: access is at 151 and sort at 182. Items that are not shown take no room, so sort
  // moves up to 151 when the access item is missing and to 120 on the primary column, which has
  // neither of the two above it.
  const std::vector<Case> cases{
      {"no submenu", "due", "member", [](auto&) {}, std::nullopt},
      {"type", "due", "member", [](auto& s) { s.type_menu_open = true; }, SubmenuPlacement{K::Type, {376, 120}}},
      {"access", "due", "member", [](auto& s) { s.access_menu_open = true; },
       SubmenuPlacement{K::Access, {376, 151}}},
      {"sort under type and access", "due", "member", [](auto& s) { s.sort_menu_open = true; },
       SubmenuPlacement{K::Sort, {376, 182}}},
      {"sort without a role slug", "due", "", [](auto& s) { s.sort_menu_open = true; },
       SubmenuPlacement{K::Sort, {376, 151}}},
      {"sort of the primary column", "name", "member", [](auto& s) { s.sort_menu_open = true; },
       SubmenuPlacement{K::Sort, {376, 120}}},
  };
  for (const auto& c : cases) {
    auto state = base;
    state.column_menu_column_id = c.column;
    state.my_role_slug = c.slug;
    c.open(state);
    EXPECT_EQ(column_submenu_placement(state, grid, anchor), c.placement) << c.name;
  }

  // Drawn: the submenu's corner is 276 right of the menu's anchor and 36 + 44 + 62 below it; the menu itself
  // hangs 2 px below its 36 px high anchor.
  test::register_bundled_fonts();
  auto state = base;
  state.column_menu_column_id = "due";
  state.my_role_slug = "member";
  state.sort_menu_open = true;
  Simulator sim{view(state, 16), {1200, 800}, test::font()};
  const auto cards = cards_drawn(sim.draw_calls());
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_FLOAT_EQ(cards[1].x - cards[0].x, 276);
  // Both cards are measured from the same anchor: the submenu is 36 + 44 + 62 = 142 below its top
  // and the menu 36 + 2 = 38, which leaves 104 between them. Taking the difference keeps the check
  // free of where the table itself starts in the window.
  EXPECT_FLOAT_EQ(cards[1].y - cards[0].y, 36 + 44 + 62 - 38);
}

TEST(ColumnMenu, AccessSubmenuListsTwentyRolesAndOnlyAnOwnerChangesThem) {
  test::register_bundled_fonts();
  auto state = four_columns();
  state.column_menu_column_id = "due";
  state.my_role_slug = "owner";
  state.access_menu_open = true;
  {
    Simulator sim{view(state, 16), {1200, 1600}, test::font()};
    EXPECT_TRUE(std::ranges::count(texts_drawn(sim.draw_calls()), "Loading roles...") == 1) << "no roles yet";
  }
  // Twenty-five roles, so that the cut after twenty can be seen. The first four are replaced
  // below, which leaves "Role 4" to "Role 19" as the sixteen plainly named ones inside the limit
  // and "Role 20" as the first one outside it.
  for (int i = 0; i < 25; ++i) state.roles.push_back({fmt::format("role{}", i), fmt::format("Role {}", i), "custom"});
  state.roles[0] = {"owner-id", "Owner", "owner"};
  state.roles[1] = {"viewer-id", "Viewer", "viewer"};
  state.roles[2] = {"hidden-id", "Hider", "custom"};
  state.roles[3] = {"odd-id", "Odd", "custom"};
  using L = state::AccessLevel;
  // A rule of another column and rules of this one; none for "Role 4" and after.
  state.column_access.rules = {{"t1", "status", "role4", L::Hidden}, {"t1", "due", "viewer-id", L::View},
                               {"t1", "due", "hidden-id", L::Hidden}, {"t1", "due", "odd-id", L::Edit},
                               {"t1", "due", "owner-id", L::Hidden}};

  // The role slug stays "owner" in both passes and only this flag changes. The flag is thus what
  // lets a press change access, while the drawn list has to be the same either way.
  for (const bool is_owner : {true, false}) {
    state.column_access.is_owner = is_owner;
    Simulator sim{view(state, 16), {1200, 1600}, test::font()};
    const auto texts = texts_drawn(sim.draw_calls());
    EXPECT_EQ(std::ranges::count(texts, "Role 19"), 1);
    EXPECT_EQ(std::ranges::count(texts, "Role 20"), 0) << "only the first 20 roles";
    EXPECT_EQ(std::ranges::count(texts, "Loading roles..."), 0);
    EXPECT_EQ(std::ranges::count(texts, "Owners always have full edit access"), 1);
    // Owner (locked) "Edit", Role 4 to 19 "Edit", Odd "Edit"; Viewer "View"; Hider "Hidden".
    EXPECT_EQ(std::ranges::count(texts, "Edit"), 1 + 16 + 1);
    EXPECT_EQ(std::ranges::count(texts, "View"), 1);
    // The count of one also proves that rules are matched by column: "Role 4" has a Hidden rule
    // for "status", and if that one leaked into the menu of "due" there would be two. The owner's
    // own Hidden rule is overruled by the locked row in the same way.
    EXPECT_EQ(std::ranges::count(texts, "Hidden"), 1);

    // Each press asks for the level after the one shown, in the cycle edit, view, hidden, edit.
    // "Role 7" has no rule, counts as edit and so moves to view. The owner's row is locked and
    // sends nothing, whoever presses it.
    const std::vector<std::pair<std::string, std::optional<M>>> presses{
        {"Owner", std::nullopt},
        {"Viewer", M{M::SetColumnAccess{"viewer-id", "hidden"}}},
        {"Hider", M{M::SetColumnAccess{"hidden-id", "edit"}}},
        {"Odd", M{M::SetColumnAccess{"odd-id", "view"}}},
        {"Role 7", M{M::SetColumnAccess{"role7", "view"}}},
    };
    for (const auto& [label, message] : presses) {
      const auto published = press_text(sim, label);
      if (message && is_owner) {
        EXPECT_EQ(published, std::vector<DatabaseMessage>{*message}) << label;
      } else {
        EXPECT_TRUE(published.empty()) << label << (is_owner ? "" : " pressed by someone who is no owner");
      }
    }
  }
}

TEST(ColumnMenu, AccessLevelCycleAndLabels) {
  struct Case {
    const char* level;
    const char* next;
    const char* label;
  };
  // The last three are not valid levels. They read as "Edit", and their next level is "edit"
  // rather than "view", so a first press on an unknown value settles it at a known one. Matching
  // is exact: "viewer" does not count as "view", and the capitalised "Edit" does not count as
  // "edit".
  for (const auto& c : {Case{"edit", "view", "Edit"}, Case{"view", "hidden", "View"}, Case{"hidden", "edit", "Hidden"},
                        Case{"viewer", "edit", "Edit"}, Case{"", "edit", "Edit"}, Case{"Edit", "edit", "Edit"}}) {
    EXPECT_EQ(next_access_level(c.level), c.next) << c.level;
    EXPECT_EQ(access_level_label(c.level), c.label) << c.level;
  }
}

TEST(ColumnMenu, CheckMarksAndRemoveSort) {
  test::register_bundled_fonts();
  const Color accent = TablePalette::current()[11];
  struct Case {
    const char* name;
    std::function<void(state::DatabaseState&)> open;
    std::size_t checks;
    bool has_remove_sort;
  };
  // In a sort entry, true stands for descending. The descending case puts "status" second behind
  // "name", so a column that is merely a secondary sort key still gets its check mark and "Remove
  // sort". The grouping cases open no submenu, because that mark sits on the menu's own "Group"
  // item.
  const std::vector<Case> cases{
      {"type submenu marks the column's type", [](auto& s) { s.type_menu_open = true; }, 1, false},
      {"not sorted", [](auto& s) { s.sort_menu_open = true; }, 0, false},
      {"sorted by another column",
       [](auto& s) {
         s.sort_menu_open = true;
         s.sort_specs = {{"name", true}};
       },
       0, false},
      {"sorted by this column descending",
       [](auto& s) {
         s.sort_menu_open = true;
         s.sort_specs = {{"name", false}, {"status", true}};
       },
       1, true},
      {"grouped by this column", [](auto& s) { s.group_column_id = "status"; }, 1, false},
      {"grouped by another column", [](auto& s) { s.group_column_id = "due"; }, 0, false},
  };
  for (const auto& c : cases) {
    auto state = four_columns();
    state.column_menu_column_id = "status";
    c.open(state);
    Simulator sim{view(state, 16), {1200, 900}, test::font()};
    const auto calls = sim.draw_calls();
    // The cases expecting zero matter as much as the others: they show that the rest of the view
    // draws no icon in the accent colour, so a count of one can only come from the check mark.
    EXPECT_EQ(svgs_tinted(calls, accent), c.checks) << c.name;
    EXPECT_EQ(std::ranges::count(texts_drawn(calls), "Remove sort"), c.has_remove_sort ? 1 : 0) << c.name;
  }

  // Which row holds the check: the descending one, and "Select" among the types.
  auto state = four_columns();
  state.column_menu_column_id = "status";
  state.sort_menu_open = true;
  state.sort_specs = {{"status", true}};
  Simulator sim{view(state, 16), {1200, 900}, test::font()};
  // This order is already in force, and pressing it still sends its message; the view does not
  // filter out choices that would change nothing.
  EXPECT_EQ(press_text(sim, "Sort descending"), std::vector<DatabaseMessage>{M{M::SortDescending{}}});
  EXPECT_EQ(press_text(sim, "Sort ascending"), std::vector<DatabaseMessage>{M{M::SortAscending{}}});
  EXPECT_EQ(press_text(sim, "Remove sort"), std::vector<DatabaseMessage>{M{M::RemoveSort{}}});
  state.sort_menu_open = false;
  state.type_menu_open = true;
  // The same simulator gets a new view in which the type submenu replaces the sort one. Presses
  // after this look up positions in the new drawing.
  sim.rebuild(view(state, 16));
  for (const auto& choice : column_type_choices) {
    EXPECT_EQ(press_text(sim, choice.label), std::vector<DatabaseMessage>{M{M::ChangeColumnType{std::string{choice.key}}}})
        << choice.label;
  }
}

// ---- Tabs, add-property and the bottom bar ----

TEST(TableTabs, TabsRenameFieldAndCreateButton) {
  test::register_bundled_fonts();
  // The expected colours below come from the light palette, while the view picks its palette from
  // the appearance. This object has to live until the last view of the test is built, so it needs
  // a name.
  app_test::Appearance light{false};
  const auto& palette = TablePalette::light();
  auto state = four_columns();
  state.current_table->name = "Tasks";
  {
    // No table list yet: the open table alone.
    Simulator sim{view(state, 16), {1000, 400}, test::font()};
    const auto texts = texts_drawn(sim.draw_calls());
    EXPECT_EQ(std::ranges::count(texts, "⊞ Tasks"), 1);
  }
  // The first entry is a copy of the open table and so has the same id, which makes its tab the
  // active one. The second entry needs no more than an id and a name to get a tab.
  state.tables = {*state.current_table, op_schema::DatasourceEntity{}};
  state.tables[1].id = "t2";
  state.tables[1].name = "Ideas";
  Simulator sim{view(state, 16), {1000, 400}, test::font()};
  const auto calls = sim.draw_calls();
  const auto colour_of = [&](std::string_view label) {
    const auto prefix = fmt::format("text \"{}\"", label);
    const auto found = std::ranges::find_if(calls, [&](const std::string& call) { return call.starts_with(prefix); });
    // A text's drawing line ends with its colour, so whatever follows the last space is the
    // colour. A tab that is not drawn gives an empty string, which equals no colour and fails the
    // comparison.
    return found == calls.end() ? std::string{} : found->substr(found->rfind(' ') + 1);
  };
  EXPECT_EQ(colour_of("⊞ Tasks"), to_hex(palette[11])) << "the active tab";
  EXPECT_EQ(colour_of("⊞ Ideas"), to_hex(palette[9]));
  // Only the active tab has its tinted ground.
  EXPECT_EQ(std::ranges::count_if(calls, [&](const std::string& call) {
              return call.starts_with("quad ") && call.find(to_hex(palette[11].with_alpha(0.08f))) != std::string::npos;
            }),
            1);

  EXPECT_EQ(press_text(sim, "⊞ Ideas"), std::vector<DatabaseMessage>{M{M::SwitchTable{"t2"}}});
  // A second press soon after at the same place is a double press.
  const auto at = text_position(calls, "⊞ Ideas");
  // The press just made was at this same place. Without the pause, the first click here would pair
  // with it as a double press and the rename message would come one click early.
  sim.advance(std::chrono::seconds(1));
  sim.click({at->x + 3, at->y + 5});
  sim.advance(std::chrono::milliseconds(100));
  sim.click({at->x + 3, at->y + 5});
  // Both clicks of a double press still switch the table, and the rename follows as a third
  // message. Whoever handles these must therefore accept a switch to the table that is already
  // open.
  EXPECT_EQ(database_messages(sim.take_messages()),
            (std::vector<DatabaseMessage>{M{M::SwitchTable{"t2"}}, M{M::SwitchTable{"t2"}}, M{M::BeginTableRename{"t2"}}}));

  // The create button follows the last tab: the highest icon of the view.
  std::optional<Point> plus;
  for (const auto& call : calls) {
    float x = 0, y = 0;
    // An icon's line holds its bounds after " in ", so the numbers are read from four characters
    // past the start of that mark. Lines that do not yield both coordinates are skipped.
    if (!call.starts_with("svg ") || std::sscanf(call.c_str() + call.find(" in ") + 4, "%f,%f", &x, &y) != 2) continue;
    if (!plus || y < plus->y) plus = Point{x, y};
  }
  ASSERT_TRUE(plus);
  EXPECT_GT(plus->x, text_position(calls, "⊞ Ideas")->x);
  sim.advance(std::chrono::seconds(1));
  // The position found is the icon's top-left corner; seven pixels in both directions put the
  // click inside it.
  sim.click({plus->x + 7, plus->y + 7});
  EXPECT_EQ(database_messages(sim.take_messages()), std::vector<DatabaseMessage>{M{M::CreateTable{}}});

  // Renaming: the tab is the rename field with the rename text; typing and Enter send their messages.
  state.renaming_table_id = "t2";
  // The double press only published a message, so the state that handling it would produce is set
  // by hand here and the view is rebuilt from it.
  state.table_rename_text = "Ideas";
  sim.rebuild(view(state, 16));
  // An ordinary tab draws its name behind a "⊞ " prefix and the rename field draws the bare text.
  // No prefixed name together with a pressable "Ideas" means the field has taken the tab's place.
  EXPECT_EQ(std::ranges::count(texts_drawn(sim.draw_calls()), "⊞ Ideas"), 0);
  EXPECT_TRUE(press_text(sim, "Ideas").empty());
  sim.key_press(keyboard::Key{keyboard::Named::End});
  sim.key_press(keyboard::Key{std::string{"!"}}, {}, std::string{"!"});
  sim.key_press(keyboard::Key{keyboard::Named::Enter});
  EXPECT_EQ(database_messages(sim.take_messages()),
            (std::vector<DatabaseMessage>{M{M::TableNameChanged{"Ideas!"}}, M{M::RenameTable{}}}));
}

TEST(TableTabs, AddPropertyPopupAndBottomBar) {
  test::register_bundled_fonts();
  auto state = four_columns();
  {
    Simulator sim{view(state, 16), {1200, 700}, test::font()};
    EXPECT_EQ(press_text(sim, "+ New row"), std::vector<DatabaseMessage>{M{M::AddRow{}}});
    EXPECT_EQ(press_text(sim, "Paste table"), std::vector<DatabaseMessage>{M{M::PasteTable{}}});
  }
  state.add_column_open = true;
  state.new_column_name = "Budget";
  // The grid is laid out from the state with the pop-up already open, since the pop-up's family is
  // looked up from that same state.
  const auto grid = lay_out_grid(state, table_text_sizes(16), 8);
  const auto family = popup_family(state, grid);
  ASSERT_TRUE(family);
  // The anchor begins where the last column ends, at 592, and has the header row's height of 36.
  // Its top is 0 because it is measured within the table, not the window.
  EXPECT_EQ(family->anchor, (Rectangle{22 + 205 + 105 + 135 + 125, 0, 150, 36}));

  Simulator sim{view(state, 16), {1200, 700}, test::font()};
  const auto calls = sim.draw_calls();
  const auto cards = cards_drawn(calls);
  ASSERT_EQ(cards.size(), 1u);
  const auto add_property = text_position(calls, "+ Add property");
  ASSERT_TRUE(add_property);
  // The button's text stands 12 inside its left edge, so subtracting 12 from the text's position
  // gives the edge the card has to line up with.
  EXPECT_FLOAT_EQ(cards[0].x, add_property->x - 12) << "at the button's left edge";
  // The message carries the type's key and not the typed name. The name travels separately through
  // the change messages of the field, as the last lines of this test show.
  for (const auto& choice : column_type_choices) {
    EXPECT_EQ(press_text(sim, choice.label), std::vector<DatabaseMessage>{M{M::AddProperty{std::string{choice.key}}}})
        << choice.label;
  }
  EXPECT_EQ(press_text(sim, "Cancel"), std::vector<DatabaseMessage>{M{M::CloseAddProperty{}}});
  EXPECT_TRUE(press_text(sim, "Budget").empty());
  sim.key_press(keyboard::Key{keyboard::Named::End});
  sim.key_press(keyboard::Key{std::string{"s"}}, {}, std::string{"s"});
  EXPECT_EQ(database_messages(sim.take_messages()), std::vector<DatabaseMessage>{M{M::PropertyNameChanged{"Budgets"}}});
}

// ---- Group sections ----

TEST(GroupHeader, LabelColourByLuminance) {
  struct Case {
    const char* color;
    float luminance;
    bool is_dark_label;
  };
  // A pair of digits that is missing or not hexadecimal counts as 128. "#ff" thus gives 76.245 +
  // 75.136 + 14.592 = 165.973 and a dark label, while "##336699", whose doubled hash is accepted,
  // gives 15.249 + 59.874 + 17.442 = 92.565 and a white one. The limit between the two inks lies
  // somewhere between those values.
  for (const auto& c : {Case{"#ffffff", 255, true}, Case{"#000000", 0, false},
                        Case{"##336699", 0.299f * 0x33 + 0.587f * 0x66 + 0.114f * 0x99, false},
                        Case{"#zz0000", 0.299f * 128, false}, Case{"#zzffff", 0.299f * 128 + 0.587f * 255 + 0.114f * 255, true},
                        Case{"#ff", 0.299f * 255 + 0.587f * 128 + 0.114f * 128, true}}) {
    EXPECT_NEAR(group_color_luminance(c.color), c.luminance, 1e-3) << c.color;
    test::register_bundled_fonts();
    const auto& palette = TablePalette::light();
    RowGroup group{"k", "Label", {0, 1}, std::string{c.color}};
    Simulator sim{group_header(group, false, palette, table_text_sizes(16)), {600, 60}, test::font()};
    const auto calls = sim.draw_calls();
    const auto label = std::ranges::find_if(calls, [](const std::string& call) { return call.starts_with("text \"Label\""); });
    ASSERT_NE(label, calls.end());
    const auto ink = c.is_dark_label ? Color{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1} : Color::white();
    EXPECT_TRUE(label->ends_with(to_hex(ink))) << c.color << ": " << *label;
  }
}

TEST(GroupHeader, PiecesAndTheirMessages) {
  test::register_bundled_fonts();
  const auto& palette = TablePalette::light();
  const auto sizes = table_text_sizes(16);
  // Fifty characters past the limit, so the label has to be cut. The limit includes the ellipsis:
  // 199 letters and "…" make 200 characters, although the ellipsis takes three bytes in UTF-8. A
  // cut that counted bytes would give another text.
  const std::string long_label(250, 'x');
  for (const bool collapsed : {false, true}) {
    // Without a colour the label has no chip to contrast with, so it takes the palette's muted ink
    // instead of one chosen by luminance.
    RowGroup group{"g1", long_label, {0, 1, 2}, std::nullopt};
    // Wide enough for the long label and the buttons after it.
    Simulator sim{group_header(group, collapsed, palette, sizes), {2400, 60}, test::font()};
    const auto calls = sim.draw_calls();
    const auto label = std::string(199, 'x') + "…";
    const auto found = std::ranges::find_if(calls, [&](const std::string& call) {
      return call.starts_with(fmt::format("text \"{}\"", label));
    });
    ASSERT_NE(found, calls.end()) << "the label capped at 200 characters";
    EXPECT_TRUE(found->ends_with(to_hex(palette[9]))) << "no colour: plain muted text";
    EXPECT_EQ(std::ranges::count(texts_drawn(calls), "(3)"), 1);
    EXPECT_EQ(press_text(sim, "Select"), std::vector<DatabaseMessage>{M{M::SelectGroupRows{"g1"}}});
    // The chevron leads the row, "+" closes it.
    sim.advance(std::chrono::seconds(1));
    // Neither button has a text to look for, so both are pressed by position: the chevron at 12 +
    // 4 + 6 = 22 from the left, and the "+" at 12 + 10 = 22 from the right, which is x = 2378
    // here. Changing the header's padding or icon sizes moves these points.
    sim.click({12 + 4 + 6, 19});
    sim.advance(std::chrono::seconds(1));
    sim.click({2400 - 12 - 10, 19});
    EXPECT_EQ(database_messages(sim.take_messages()),
              (std::vector<DatabaseMessage>{M{M::ToggleGroupCollapsed{"g1"}}, M{M::AddRowInGroup{"g1"}}}));
  }
  // Chevron artwork: down when expanded, right when collapsed (the drawings differ in size by a byte).
  const auto drawn = [](const std::vector<std::string>& calls, std::string_view icon) {
    const auto prefix = fmt::format("svg {} bytes", icon_svg(icon).bytes().size());
    return std::ranges::count_if(calls, [&](const std::string& call) { return call.starts_with(prefix); });
  };
  // A drawn icon is recognised by nothing but its byte count. If new artwork made the two chevrons
  // equally long, the counts below could not tell them apart, so the test stops here instead.
  ASSERT_NE(icon_svg("chevron-down").bytes().size(), icon_svg("chevron-right").bytes().size());
  RowGroup group{"g1", "A", {}, std::nullopt};
  Simulator open{group_header(group, false, palette, sizes), {600, 60}, test::font()};
  Simulator shut{group_header(group, true, palette, sizes), {600, 60}, test::font()};
  EXPECT_EQ(drawn(open.draw_calls(), "chevron-down"), 1);
  EXPECT_EQ(drawn(open.draw_calls(), "chevron-right"), 0);
  EXPECT_EQ(drawn(shut.draw_calls(), "chevron-right"), 1);
  // The boundary case: exactly 200 characters are within the limit and have to be drawn whole,
  // without an ellipsis.
  RowGroup exact{"g2", std::string(200, 'y'), {}, std::nullopt};
  Simulator whole{group_header(exact, false, palette, sizes), {2400, 60}, test::font()};
  EXPECT_EQ(std::ranges::count(texts_drawn(whole.draw_calls()), std::string(200, 'y')), 1);
}

// A table grouped by "status" with three groups: "a" (rows 0, 2), "b" (row 1, collapsed), "c" (rows 3, 4).
state::DatabaseState grouped(const char* grouping = "status") {
  // The grouping argument changes nothing but the column the state names as grouped by. The three
  // groups stay the same, so tests that vary it see the effect of that column's type alone.
  auto state = four_columns(5);
  state.group_column_id = grouping;
  // The numbers are positions in the table's rows, not row ids, and a group's need not be
  // adjacent: "a" holds 0 and 2. The colours cover a light chip, none and a dark chip.
  state.groups = {RowGroup{"a", "Alpha", {0, 2}, std::string{"#bfe0c4"}}, RowGroup{"b", "Bravo", {1}, std::nullopt},
                  RowGroup{"c", "Charlie", {3, 4}, std::string{"#203040"}}};
  state.collapsed_groups = {"b"};
  return state;
}

TEST(GroupSections, NewGroupOnlyForSelectGroupingAndCollapsedGroupsShowTheirHeader) {
  test::register_bundled_fonts();
  struct Case {
    const char* grouping;
    bool hidden;
    bool has_new_group;
  };
  // "+ New group" depends on the type of the grouped column: a select has it, a date and a URL do
  // not. The second case hides "status" from the viewer's role and still expects the button, so
  // the type must be found even when the column itself does not show.
  for (const auto& c : {Case{"status", false, true}, Case{"status", true, true}, Case{"due", false, false},
                        Case{"link", false, false}}) {
    auto state = grouped(c.grouping);
    if (c.hidden) {
      state.column_access.role_id = "member";
      state.column_access.levels = {{"status", state::AccessLevel::Hidden}};
    }
    Simulator sim{view(state, 16), {1000, 1200}, test::font()};
    const auto texts = texts_drawn(sim.draw_calls());
    EXPECT_EQ(std::ranges::count(texts, "+ New group"), c.has_new_group ? 1 : 0) << c.grouping << c.hidden;
    EXPECT_EQ(std::ranges::count(texts, "Paste table"), 0) << "no bottom bar when grouped";
    // Two expanded sections with a header row and "+ New row" each; the collapsed one has only its header.
    EXPECT_EQ(std::ranges::count(texts, "+ New row"), 2);
    EXPECT_EQ(std::ranges::count(texts, "+ Add property"), 2);
    EXPECT_EQ(std::ranges::count(texts, "Bravo"), 1);
    // Texts are compared as a whole, so this looks for exactly "Row 1", the one row of the
    // collapsed group "b".
    EXPECT_EQ(std::ranges::count(texts, "Row 1"), 0) << "rows of a collapsed group are not built";
    EXPECT_EQ(std::ranges::count(texts, "Row 4"), 1);
    if (c.has_new_group) {
      EXPECT_EQ(press_text(sim, "+ New group"), std::vector<DatabaseMessage>{M{M::CreateGroup{}}});
    }
  }
  auto state = grouped();
  Simulator sim{view(state, 16), {1000, 1200}, test::font()};
  // The header cells of a section open the menu in that section; its "+ New row" adds a row to it.
  EXPECT_EQ(press_text(sim, "Due"), (std::vector<DatabaseMessage>{M{M::OpenGroupColumnMenu{"due", "a"}}}));
  // Every expanded section draws this label and the column names. The first one drawn belongs to
  // "a", hence that group's key in both expected messages; reordering the groups would change
  // them.
  EXPECT_EQ(press_text(sim, "+ New row"), std::vector<DatabaseMessage>{M{M::AddRowInGroup{"a"}}});
}

TEST(GroupSections, EstimatesAreWhereRowsAndHeaderRowsAreLaidOut) {
  test::register_bundled_fonts();
  // Text heights follow the font size while the rows keep their fixed 41 and 37 steps. Several
  // sizes show that the estimate scales the former and leaves the latter alone.
  for (const double font_size : {15.0, 16.0, 18.0}) {
    auto state = grouped();
    const auto sizes = table_text_sizes(font_size);
    const auto grid = lay_out_grid(state, sizes, 8);
    // A group header is as high as a line of tab text but at least 20, plus 16 of padding. The
    // floor keeps it at 36 or more at small font sizes.
    const float header = std::max(1.3f * sizes.tab, 20.0f) + 16;
    const float new_row = 1.3f * sizes.header + 16;
    ASSERT_EQ(grid.groups.size(), 3u);
    EXPECT_FLOAT_EQ(*grid.groups[0].header_row_top, header);
    // The header row takes 37, one more than the 36 used for pop-up anchors, and each table row
    // takes 41, one more than its own height of 40.
    EXPECT_FLOAT_EQ(grid.rows.tops[0], header + 37);
    EXPECT_FLOAT_EQ(grid.rows.tops[2], header + 37 + 41);
    EXPECT_FALSE(grid.groups[1].header_row_top) << "collapsed";
    // Read from the top: section "a" has its header, header row, two rows, the new-row line and 10
    // more; then come a gap of 8, the bare header of the collapsed "b", another gap of 8 and the
    // header of "c". The fixed parts add up to 37 + 82 + 10 + 8 + 8 = 145, on top of three headers
    // and one new-row line.
    const float third = header + 37 + 2 * 41 + new_row + 10 + 8 + header + 8 + header;
    EXPECT_FLOAT_EQ(*grid.groups[2].header_row_top, third);
    EXPECT_FLOAT_EQ(grid.rows.tops[3], third + 37);
    EXPECT_FLOAT_EQ(grid.rows.tops[4], third + 37 + 41);

    // Laid out: every built row's title sits at its estimate plus the same distance from its row's top.
    Simulator sim{view(state, font_size), {1000, 1400}, test::font()};
    const auto calls = sim.draw_calls();
    const auto first = text_position(calls, "Row 0");
    ASSERT_TRUE(first);
    // Position 0 is the reference and position 1 lies in the collapsed group, so it is never
    // drawn.
    for (const std::size_t position : {2u, 3u, 4u}) {
      const auto at = text_position(calls, fmt::format("Row {}", position));
      ASSERT_TRUE(at) << position;
      // Distances between titles are compared, not positions. The tabs above the table and the
      // title's place within its row are the same on both sides and drop out.
      EXPECT_NEAR(at->y - first->y, grid.rows.tops[position] - grid.rows.tops[0], 0.01) << font_size << " " << position;
    }
  }
}

TEST(GroupSections, TwentyGroupsOfFiveHundredRowsBuildOnlyTheFirstTwoHundredPositions) {
  test::register_bundled_fonts();
  auto state = four_columns(10'000);
  state.group_column_id = "status";
  // Group g holds every 20th row from g: positions g, g + 20, …
  for (std::size_t g = 0; g < 20; ++g) {
    RowGroup group{fmt::format("g{}", g), fmt::format("Group {}", g), {}, std::nullopt};
    for (std::size_t position = g; position < 10'000; position += 20) group.row_indices.push_back(position);
    state.groups.push_back(std::move(group));
  }
  // This row lies far beyond the first 200 positions but is being edited, so it is built all the
  // same. It belongs to group 5, since 5005 = 250 × 20 + 5.
  state.editing_row_id = "r5005";
  // The current match is the other exception to the limit. Position 9999 leaves 19 when divided by
  // 20, which puts it into the last group, the one whose menu is open.
  state.search_matches = {state::SearchMatch{"name", "Row", 9999, 0, 3}};
  state.current_match_index = 0;
  state.column_menu_column_id = "due";
  state.column_menu_group_id = "g19";
  // Only the section with the open menu is scrolled sideways, so that the anchor has to take up
  // that section's own offset.
  state.group_scroll_offsets_a = {{"g19", 25}};
  const auto sizes = table_text_sizes(16);
  const auto grid = lay_out_grid(state, sizes, 8);

  // Group 19 builds positions 19, 39, …, 199 (10 rows) and the current match's row 9999.
  const float header = std::max(1.3f * sizes.tab, 20.0f) + 16;
  const float new_row = 1.3f * sizes.header + 16;
  // Groups 0 to 18: 10 rows each below 200, group 5 also the focused row 5005.
  const float sections_before = 19 * (header + 37 + 10 * 41 + new_row + 10 + 8) + 41;
  ASSERT_TRUE(grid.groups[19].header_row_top);
  EXPECT_FLOAT_EQ(*grid.groups[19].header_row_top, sections_before + header);
  // The match is the eleventh row built in its group, so its top is ten row steps below the first
  // one, however many unbuilt positions lie between them in the data.
  EXPECT_FLOAT_EQ(grid.rows.tops[9999], sections_before + header + 37 + 10 * 41);

  const auto family = popup_family(state, grid);
  ASSERT_TRUE(family);
  EXPECT_EQ(family->layer, PopupLayer::Body);
  // The "due" column starts at 22 + 205 + 105 + 135 = 467 and the section is scrolled by 25, so
  // the anchor is at 442. Ignoring the offset would hang the menu beside its header cell.
  EXPECT_EQ(family->anchor, (Rectangle{22 + 205 + 105 + 135 - 25, *grid.groups[19].header_row_top, 120, 36}));

  Simulator sim{view(state, 16), {1000, 20'000}, test::font()};
  const auto calls = sim.draw_calls();
  const auto texts = texts_drawn(calls);
  const auto rows = std::ranges::count_if(texts, [](const std::string& text) { return text.starts_with("Row "); });
  // Ten rows in each of the twenty groups, plus the edited row and the current match. The limit
  // goes by position in the table, so 200 holds for all groups together and not for each one.
  EXPECT_EQ(rows, 200 + 2);
  EXPECT_EQ(std::ranges::count(texts, "Row 199"), 1);
  EXPECT_EQ(std::ranges::count(texts, "Row 200"), 0);
  EXPECT_EQ(std::ranges::count(texts, "Row 5005"), 1);
  EXPECT_EQ(std::ranges::count(texts, "Row 9999"), 1);
  // The menu's card hangs 2 px below the laid-out header row of the last group. A title's text stands in the
  // middle of its 40 px row.
  const float title_inset = (default_row_height - 1.3f * sizes.base) / 2;
  const auto first_title = text_position(calls, "Row 0");
  const auto cards = cards_drawn(calls);
  ASSERT_TRUE(first_title);
  ASSERT_FALSE(cards.empty());
  // Both sides are measured from the top of row 0: the card as drawn on the left, the estimated
  // header row with its 36 of height and 2 of gap on the right. This ties the estimate to the real
  // layout without needing to know where the table begins.
  EXPECT_NEAR(cards[0].y - (first_title->y - title_inset), *grid.groups[19].header_row_top + 36 + 2 - grid.rows.tops[0],
              0.01);
}

TEST(GroupSections, EachSectionKeepsItsOwnOffsetAndEdges) {
  auto state = grouped();
  state.viewport_width = 0;
  // Group "b" has no entry in either map, which makes it the case that has to fall back on the
  // view's common width. "a" and "c" differ only in being scrolled or not, and that alone switches
  // the first flag.
  state.group_scroll_offsets_a = {{"a", 50}, {"c", 0}};
  state.group_scroll_offsets_b = {{"a", 300}, {"c", 300}};
  const auto grid = lay_out_grid(state, table_text_sizes(16), 8);
  EXPECT_EQ(group_edge_flags(state, "a", grid.columns_width), (EdgeFlags{true, true}));
  EXPECT_EQ(group_edge_flags(state, "c", grid.columns_width), (EdgeFlags{false, true}));
  EXPECT_EQ(group_edge_flags(state, "b", grid.columns_width), (EdgeFlags{})) << "no viewport anywhere";
  // With a width set, the section without its own entry is judged by 800 - 96 = 704. The columns
  // fit into that, so it still shows no edge, this time because nothing overflows and not because
  // the width is unknown.
  state.viewport_width = 800;
  EXPECT_EQ(group_edge_flags(state, "b", grid.columns_width), (EdgeFlags{})) << "the table fits 800 − 96";

  // Scrolling one section sideways reports that group; another keeps its place when a group appears above it.
  test::register_bundled_fonts();
  // At 400 wide the columns do not fit, so there is something to scroll. A wider window could
  // leave the wheel without effect.
  Simulator sim{view(state, 16), {400, 1200}, test::font()};
  const auto before = text_position(sim.draw_calls(), "Row 3");
  ASSERT_TRUE(before);
  // The wheel goes to whatever is under the pointer. "Row 3" belongs to group "c", so the pointer
  // has to be moved there first for that section to scroll.
  sim.move_to({before->x, before->y + 5});
  sim.wheel(-40, 0);
  const auto published = database_messages(sim.take_messages());
  ASSERT_FALSE(published.empty());
  // The pointer refers into the list of published messages, so that list must stay alive and
  // unchanged while it is used.
  const auto* scrolled = std::get_if<M::GroupScrolled>(&published.back().value);
  ASSERT_NE(scrolled, nullptr);
  EXPECT_EQ(scrolled->group_id, "c");
  EXPECT_GT(scrolled->offset, 0);
  // The shift shows without a rebuild, so the section moves its content itself and the message
  // merely reports it. The stored offsets do not drive the drawing either: "a" has 50 in the state
  // and is still expected to stand at 0 below.
  const float moved = sideways_shift(sim.draw_calls(), "Row 3");
  EXPECT_FLOAT_EQ(moved, -scrolled->offset);
  EXPECT_FLOAT_EQ(sideways_shift(sim.draw_calls(), "Row 0"), 0) << "the other sections stay";
  // The insertion moves "c" from third to fourth place while its entry in the state still says 0.
  // Keeping the shift after the rebuild therefore means that a section is recognised by its group
  // and not by its place in the list; by place, the offset would pass to a neighbour.
  state.groups.insert(state.groups.begin(), RowGroup{"new", "New", {}, std::nullopt});
  sim.rebuild(view(state, 16));
  EXPECT_FLOAT_EQ(sideways_shift(sim.draw_calls(), "Row 3"), moved) << "the section kept its offset";
}

// ---- Reference images ----

TEST(TableMenusReferenceImages, MenusTabsAddPropertyAndGroupsInBothAppearances) {
  test::register_bundled_fonts();
  struct Scene {
    const char* name;
    std::function<void(state::DatabaseState&)> open;
  };
  // A scene's name is the first part of its image's file name, as in "grouped_view_dark.png", so
  // renaming one requires its two reference images to be renamed as well.
  const std::vector<Scene> scenes{
      {"column_menu_type", [](auto& s) { s.type_menu_open = true; }},
      {"column_menu_access", [](auto& s) { s.access_menu_open = true; }},
      {"column_menu_sort", [](auto& s) { s.sort_menu_open = true; }},
      {"table_tabs_add_property",
       [](auto& s) {
         s.column_menu_column_id.reset();
         s.renaming_table_id = "t2";
         s.table_rename_text = "Ideas";
         s.add_column_open = true;
       }},
      {"grouped_view",
       [](auto& s) {
         s.column_menu_column_id.reset();
         s.group_column_id = "status";
         s.groups = {RowGroup{"a", "Alpha", {0, 2}, std::string{"#bfe0c4"}}, RowGroup{"b", "Bravo", {1}, std::nullopt},
                     RowGroup{"c", "Charlie", {3}, std::string{"#203040"}}};
         s.collapsed_groups = {"b"};
       }},
  };
  for (const auto& scene : scenes) {
    auto state = four_columns(4);
    state.current_table->name = "Tasks";
    state.tables = {*state.current_table, op_schema::DatasourceEntity{}};
    state.tables[1].id = "t2";
    state.tables[1].name = "Ideas";
    state.column_menu_column_id = "status";
    state.my_role_slug = "owner";
    state.column_access.is_owner = true;
    state.roles = {{"o", "Owner", "owner"}, {"e", "Editor", "editor"}, {"v", "Viewer", "viewer"}};
    state.column_access.rules = {{"t1", "status", "v", state::AccessLevel::Hidden}};
    state.sort_specs = {{"status", false}};
    // Runs after the common setup, because a scene may undo part of it: the tabs and grouped
    // scenes close the column menu that was opened above.
    scene.open(state);
    for (const bool dark : {false, true}) {
      // Has to come before the view is built, which takes its table colours from the current
      // appearance. The theme set on the simulator is a separate setting, and the two must agree
      // or the image would mix light and dark.
      app_test::Appearance appearance{dark};
      Simulator sim{view(state, 16), {1000, 640}, test::font()};
      sim.set_theme(dark ? Theme::dark() : Theme::light());
      test::expect_matches_reference(sim.render(), fmt::format("{}_{}.png", scene.name, dark ? "dark" : "light"),
                                     "app/tests/reference");
    }
  }
}

}  // namespace
}  // namespace app::ui::database_view
