// The properties panel above an open row's page: its lines in the table's order without the primary column or
// columns hidden from the user, each value by type with its fallbacks, person chips wrapping at the panel's width,
// and reference images in both appearances.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fixture.hpp"
#include "support/appearance_scope.hpp"
#include "support/column_def.hpp"
#include "state/database_state.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/row_properties.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::database_view {
namespace {

using namespace toolkit;
using toolkit::testing::Simulator;

using app_test::Appearance;

using app_test::column_def;

// Shared by the "status" and "tags" columns, so the ids o1 and o2 mean the same labels in both
// cells.
constexpr const char* status_options =
    R"({"options":[{"id":"o1","label":"Done","color":"#bfe0c4"},{"id":"o2","label":"In progress","color":"#f5e0a0"}]})";

// A table of every type, its columns listed out of order; "Salary" is hidden from the user's role.
state::DatabaseState table_state() {
  state::DatabaseState state;
  // The number after the type is the column's place in the table. Status is listed second but has
  // place 3, so a panel that followed the list order would put it before Notes and Budget. The
  // trailing true marks the primary column.
  state.columns = {
      column_def("name", "Name", "text", 0, "{}", true),
      column_def("status", "Status", "select", 3, status_options),
      column_def("notes", "Notes", "text", 1),
      column_def("budget", "Budget", "number", 2),
      column_def("tags", "Tags", "multi_select", 4, status_options),
      column_def("salary", "Salary", "number", 4),
      column_def("done", "Done", "checkbox", 5),
      column_def("due", "Due", "date", 6, R"({"date_format":"mdy"})"),
      column_def("link", "Link", "url", 7),
      column_def("owner", "Owner", "person", 8),
      column_def("mood", "Mood", "rating", 9),
  };
  sync_lib::DatasourceRow row;
  row.id = "r1";
  // Tests reach cells by index in this list, which differs from the order of the columns: 1 is
  // notes, 2 budget, 3 status, 4 tags and 9 owner. Several values are partly unusable: the option
  // "gone" does not exist, 7 is no person id, and "mood" holds no JSON.
  row.cells = {
      {"name", R"({"type":"Text","value":"Launch"})"},
      {"notes", R"({"type":"Text","value":"hello"})"},
      {"budget", R"({"type":"Number","value":12.5})"},
      {"status", R"({"type":"Select","value":"o2"})"},
      {"tags", R"({"type":"MultiSelect","value":["o2","gone","o1"]})"},
      {"salary", R"({"type":"Number","value":99000})"},
      {"done", R"({"type":"Checkbox","value":true})"},
      {"due", R"({"type":"Date","value":{"iso":"2024-03-05T09:30:00","include_time":true}})"},
      {"link", R"({"type":"Url","value":"https://example.com/a/long/address"})"},
      {"owner", R"({"type":"Person","value":["u1",7,"0123456789abcdef"]})"},
      {"mood", "not json"},
  };
  state.rows.push_back(std::move(row));
  // Knows u1 alone, so the other id in the owner cell has no name and is shown as it is.
  state.people_cache = {{"u1", "Ada Lovelace", std::nullopt}};
  state.column_access.role_id = "member";
  // Hidden removes the Salary line, while View leaves Budget listed. The other columns have no
  // entry and are listed too.
  state.column_access.levels = {{"salary", state::AccessLevel::Hidden}, {"budget", state::AccessLevel::View}};
  state.open_row_page_row_id = "r1";
  return state;
}

// texts and positions run in parallel: both get one entry per text call, so positions[i] belongs
// to texts[i]. check_boxes takes in whatever fill and stroke calls the panel makes.
struct Drawn {
  std::vector<std::string> texts;  // "hello #202024ff"
  std::vector<std::string> check_boxes;
  std::vector<std::pair<float, float>> positions;
};

// Draws the panel and takes the simulator's draw calls apart as strings, so it depends on their
// exact wording.
Drawn draw(const state::DatabaseState& state, Size size = {520, 420}) {
  Simulator sim{row_properties(state), size, test::font()};
  Drawn drawn;
  for (const auto& call : sim.draw_calls()) {
    if (call.starts_with("text \"")) {
      // The opening is six characters long, hence the 6. In a call such as: text "hello" at 176,40
      // #202024ff, the closing quote is at 11, so five characters from 6 give hello, and what
      // follows the last space is the colour.
      const auto end = call.find("\" at ");
      drawn.texts.push_back(call.substr(6, end - 6) + " " + call.substr(call.rfind(' ') + 1));
      float x = 0, y = 0;
      // Starts five characters after the closing quote, just past the word at and its spaces,
      // where the two coordinates stand.
      std::sscanf(call.substr(end + 5).c_str(), "%f,%f", &x, &y);
      drawn.positions.emplace_back(x, y);
    } else if (call.starts_with("fill ") || call.starts_with("stroke ")) {
      // Cuts the position off, so a check box compares equal wherever the layout puts it.
      drawn.check_boxes.push_back(call.substr(0, call.find(" at ")));
    }
  }
  return drawn;
}

// Starts with a space so that t("hello", ink) equals the "hello #202024ff" that draw() builds.
// These colours are those of the light appearance, so tests using them set it first.
constexpr const char* ink = " #202024ff";
constexpr const char* muted = " #88888eff";
constexpr const char* chip_ink = " #3a2a2aff";
// The calls in drawing order: the filled box, its outline, then the white mark. The tests compare
// whole lists, so a second box or a changed order fails.
const std::vector<std::string> checked_box{"fill #38749cff", "stroke #38749cff 1.5 butt miter",
                                           "stroke #ffffffff 2 round round"};
const std::vector<std::string> unchecked_box{"stroke #88888eff 1.5 butt miter"};

std::string t(const std::string& text, const char* color) { return text + color; }

TEST(RowProperties, EveryTypeInTheTableOrderWithoutThePrimaryOrHiddenColumns) {
  // A named object, so it lasts until the end of the test. It stands before draw() because the
  // colours are taken when the panel is built.
  Appearance light{false};
  const auto drawn = draw(table_state());
  // The list is compared whole, order included. The tags keep the order stored in the cell, o2
  // before o1, and drop "gone"; the owner's 7 is dropped as well. The muted "Done" is the check
  // box column's label, whose value adds no text. The "mdy" setting turns 2024-03-05 into
  // 03/05/2024.
  EXPECT_EQ(drawn.texts, (std::vector<std::string>{
                             t("Notes", muted), t("hello", ink),
                             t("Budget", muted), t("12.5", ink),
                             t("Status", muted), t("In progress", chip_ink),
                             t("Tags", muted), t("In progress", chip_ink), t("Done", chip_ink),
                             t("Done", muted),
                             t("Due", muted), t("03/05/2024 09:30", ink),
                             t("Link", muted), t("https://example.com/a/long/address", ink),
                             t("Owner", muted), t("Ada Lovelace", ink), t("0123456789abcdef", ink),
                             t("Mood", muted), t("not json", ink),
                         }));
  EXPECT_EQ(drawn.check_boxes, checked_box);
}

TEST(RowProperties, WithoutTheOwnersViewEveryColumnIsListed) {
  Appearance light{false};
  auto state = table_state();
  // The levels still mark salary as Hidden, so this shows that the owner flag outranks them.
  state.column_access.is_owner = true;
  const auto texts = draw(state).texts;
  EXPECT_NE(std::ranges::find(texts, t("Salary", muted)), texts.end());
  EXPECT_NE(std::ranges::find(texts, t("99000", ink)), texts.end());
}

TEST(RowProperties, FallbacksWhenValuesOrReferencesAreGone) {
  Appearance light{false};
  // A row id no row has: every value "Empty", the check box unchecked.
  {
    auto state = table_state();
    state.open_row_page_row_id = "deleted";
    const auto drawn = draw(state);
    std::size_t empties = 0;
    for (const auto& text : drawn.texts) empties += text == t("Empty", muted) ? 1 : 0;
    // Nine columns are listed once the primary and the hidden one are taken away, and the check
    // box draws a box instead of text, which leaves eight.
    EXPECT_EQ(empties, 8u);
    EXPECT_EQ(drawn.check_boxes, unchecked_box);
  }
  // A table of the primary column alone: no line at all.
  {
    auto state = table_state();
    // Keeps "name", the first in the list. The row still has its other cells, and these draw
    // nothing without a column.
    state.columns.resize(1);
    const auto drawn = draw(state);
    EXPECT_TRUE(drawn.texts.empty());
    EXPECT_TRUE(drawn.check_boxes.empty());
  }
  // Deleted options: a select shows "Empty", a multi-select an empty row; an empty multi-select shows "Empty".
  {
    auto state = table_state();
    // Leaves name, status, notes, budget and tags. The cells are not cut, so the indices below
    // follow the cell list: 3 is status there, while the fourth column is budget.
    state.columns.resize(5);
    auto& cells = state.rows[0].cells;
    cells[3].value_json = R"({"type":"Select","value":"gone"})";
    cells[4].value_json = R"({"type":"MultiSelect","value":["gone","lost"]})";
    // The last entry is the "Tags" label with nothing after it: a list of unknown options is not
    // the same as an empty list.
    EXPECT_EQ(draw(state).texts, (std::vector<std::string>{t("Notes", muted), t("hello", ink), t("Budget", muted),
                                                           t("12.5", ink), t("Status", muted), t("Empty", muted),
                                                           t("Tags", muted)}));
    cells[4].value_json = R"({"type":"MultiSelect","value":[]})";
    cells[1].value_json = R"({"type":"Text","value":""})";
    // A cell without a value is shown like one with an empty text.
    cells[2].value_json.reset();
    EXPECT_EQ(draw(state).texts, (std::vector<std::string>{t("Notes", muted), t("Empty", muted), t("Budget", muted),
                                                           t("Empty", muted), t("Status", muted), t("Empty", muted),
                                                           t("Tags", muted), t("Empty", muted)}));
  }
}

TEST(RowProperties, CheckBoxesDatesAndPeopleByTheirJson) {
  Appearance light{false};
  // Draws a table with the primary column and one column "C" of the given type, so the texts are
  // the label "C" followed by whatever the value draws.
  const auto only = [](std::string type, std::string json, std::string config = "{}") {
    state::DatabaseState state;
    state.columns = {column_def("name", "Name", "text", 0, "{}", true), column_def("c", "C", type, 1, config)};
    sync_lib::DatasourceRow row;
    row.id = "r1";
    row.cells = {{"c", json}};
    state.rows.push_back(std::move(row));
    state.open_row_page_row_id = "r1";
    return draw(state);
  };
  // The box is checked by a JSON true under "value" and by none of the others: not the number 1,
  // the string "true", a bare true, or broken JSON.
  for (const auto& [json, checked] : std::vector<std::pair<std::string, bool>>{
           {R"({"type":"Checkbox","value":true})", true},
           {R"({"type":"Checkbox","value":false})", false},
           {R"({"type":"Checkbox","value":1})", false},
           {R"({"type":"Checkbox","value":"true"})", false},
           {"true", false},
           {"{", false}}) {
    EXPECT_EQ(only("checkbox", json).check_boxes, checked ? checked_box : unchecked_box) << json;
  }
  // Without a date_format the date reads "Mar 5, 2024". The time is added for a JSON true alone,
  // so "yes" leaves it out. Text that is no date is shown unchanged, and an empty one gives
  // "Empty" even when the time is asked for.
  for (const auto& [json, shown] : std::vector<std::pair<std::string, std::string>>{
           {R"({"type":"Date","value":{"iso":"2024-03-05T09:30:00"}})", "Mar 5, 2024"},
           {R"({"type":"Date","value":{"iso":"2024-03-05T09:30:00","include_time":"yes"}})", "Mar 5, 2024"},
           {R"({"type":"Date","value":{"iso":"2024-03-05T09:30:00","include_time":true}})", "Mar 5, 2024 09:30"},
           {R"({"type":"Date","value":{"iso":"someday","include_time":false}})", "someday"},
           {R"({"type":"Date","value":{"iso":"","include_time":true}})", "Empty"}}) {
    const auto texts = only("date", json).texts;
    // Stops the test here, since texts[1] below would otherwise be read past the end.
    ASSERT_EQ(texts.size(), 2u) << json;
    EXPECT_EQ(texts[1], t(shown, shown == "Empty" ? muted : ink)) << json;
  }
  // Broken JSON gives "Empty" for a person, unlike the rating column above, which shows its raw
  // text.
  for (const auto& json : {std::string{R"({"type":"Person","value":[]})"}, std::string{R"({"type":"Person","value":"u1"})"},
                           std::string{R"({"type":"Person","value":[1,null]})"}, std::string{"[nope"}}) {
    EXPECT_EQ(only("person", json).texts, (std::vector<std::string>{t("C", muted), t("Empty", muted)})) << json;
  }
}

TEST(RowProperties, PersonChipsWrapAtThePanelsWidth) {
  Appearance light{false};
  state::DatabaseState state;
  state.columns = {column_def("name", "Name", "text", 0, "{}", true), column_def("owner", "Owners", "person", 1)};
  sync_lib::DatasourceRow row;
  row.id = "r1";
  row.cells = {{"owner", R"({"type":"Person","value":["u1","u2","u3","u4"]})"}};
  state.rows.push_back(std::move(row));
  state.people_cache = {{"u1", "Ada Lovelace", std::nullopt},
                        {"u2", "Grace Hopper", std::nullopt},
                        {"u3", "Katherine Johnson", std::nullopt},
                        {"u4", "Edsger Dijkstra", std::nullopt}};
  state.open_row_page_row_id = "r1";
  // Wide: one line. Narrow (160 for the label leaves 240): the chips take more lines, each starting at the left.
  const auto wide = draw(state, {1000, 300});
  // Five texts: index 0 is the label "Owners" and 1 to 4 are the names.
  ASSERT_EQ(wide.positions.size(), 5u);
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(wide.positions[i].second, wide.positions[1].second);
  const auto narrow = draw(state, {400, 300});
  ASSERT_EQ(narrow.positions.size(), 5u);
  EXPECT_GT(narrow.positions[4].second, narrow.positions[1].second);
  const float left = narrow.positions[1].first;
  for (std::size_t i = 2; i < 5; ++i) {
    // A name lower than the one before it begins a new line, so its x must equal that of the first
    // name.
    if (narrow.positions[i].second > narrow.positions[i - 1].second) {
      EXPECT_EQ(narrow.positions[i].first, left);
    }
  }
}

TEST(RowPropertiesReferenceImages, BothAppearances) {
  test::register_bundled_fonts();
  for (const bool dark : {false, true}) {
    // Made anew in each pass, before the palette is read and the panel is built, since both follow
    // the appearance.
    Appearance appearance{dark};
    const auto& palette = TablePalette::current();
    auto state = table_state();
    // The picture shows what a user sees: every owner a member, by name.
    state.rows[0].cells[9].value_json = R"({"type":"Person","value":["u1","u2"]})";
    // Without this entry u2 would be drawn as its bare id.
    state.people_cache.push_back({"u2", "Grace Hopper", std::nullopt});
    // The background is copied into the style function rather than reached through the palette
    // reference. The side padding of 16 leaves the panel 448 of the 480.
    Simulator sim{container(row_properties(state))
                      .padding({0, 16, 0, 16})
                      .width(Fill)
                      .height(Fill)
                      .style([background = palette[4]](const Theme&) {
                        BoxStyle style;
                        style.background = Background{background};
                        return style;
                      }),
                  {480, 380}, test::font()};
    sim.set_theme(dark ? Theme::dark() : Theme::light());
    test::expect_matches_reference(sim.render(), std::string{"row_properties_"} + (dark ? "dark" : "light") + ".png",
                                   "app/tests/reference");
  }
}

}  // namespace
}  // namespace app::ui::database_view
