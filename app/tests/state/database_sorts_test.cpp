// The view's sort and grouping as the table stores them, and rows added inside a group, on a real controller and
// local store.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "native_app/database_edits.hpp"
#include "state/database_state_fixture.hpp"
#include "state/sync_handler.hpp"
#include "sync_lib/datasource_store.hpp"

namespace app::state {
namespace {

using namespace test;
using sync_lib::RowSort;
using ::testing::ElementsAre;

class DatabaseSortsTest : public DatabaseStateTest {
 protected:
  // Reads the value from the open datasource's own connection, past anything the state holds in
  // memory, so a test sees what was really written. It needs an open datasource: do not call it
  // after close_active_datasource or once the controller is reset.
  std::optional<std::string> stored(std::string_view key) {
    return sync_lib::datasource_store::get_meta(*state.controller->active()->store.connection, key).value();
  }
};

TEST_F(DatabaseSortsTest, SortsAreStoredByteForByteAndReadBack) {
  load();
  const std::string amount = add_column("Amount", "number");
  const std::string notes = add_column("Notes", "text");
  struct Case {
    // The flag in a RowSort means descending: true is stored as "desc" and false as "asc".
    std::vector<RowSort> sorts;
    std::string stored;
  };
  // The order of the list is kept, as it ranks the sorts. The id with a quote and a backslash
  // names no column, yet it must be escaped, stored and read back unchanged. An empty list is
  // stored as "[]".
  const std::vector<Case> cases = {
      {{{amount, true}}, fmt::format(R"([{{"column_id":"{}","direction":"desc"}}])", amount)},
      {{{notes, false}, {amount, true}},
       fmt::format(R"([{{"column_id":"{}","direction":"asc"}},{{"column_id":"{}","direction":"desc"}}])", notes,
                   amount)},
      {{{"a \"quoted\\ id", false}}, R"([{"column_id":"a \"quoted\\ id","direction":"asc"}])"},
      {{}, "[]"},
  };
  for (const auto& [sorts, text] : cases) {
    SCOPED_TRACE(text);
    // Gives the redo stack something to lose, so that finding it empty below proves the new step
    // dropped it.
    state.redo_stack.push_back(UndoEntry{UndoEntry::Group{"dropped"}});
    const std::size_t entries = state.undo_stack.size();
    // The caller changes sort_specs first; set_sort_specs takes no argument and stores whatever is
    // there.
    state.sort_specs = sorts;
    EXPECT_TRUE(state.set_sort_specs());
    EXPECT_EQ(stored("sort_specs"), text);
    EXPECT_EQ(state.undo_stack.size(), entries + 1);
    EXPECT_TRUE(state.redo_stack.empty());
    // Cleared first so that the comparison sees what was loaded from the store and not the list
    // just assigned.
    state.sort_specs.clear();
    state.load_sort_specs();
    EXPECT_EQ(state.sort_specs, sorts);
  }
}

// Two failures at different stages: an id that cannot be serialized never reaches the store, and a
// sound one finds no open datasource. Both answer false and leave no undo step, so undo never
// offers a change that was not stored.
TEST_F(DatabaseSortsTest, ASortThatCannotBeStoredAnswersFalse) {
  load();
  const std::string amount = add_column("Amount", "number");
  set_meta("sort_specs", "[]");
  const std::size_t logged = logged_entries();
  base::LogCapture capture("error");

  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so this id cannot be written as JSON
  // text.
  state.sort_specs = {{std::string("\xff\xfe"), false}};
  EXPECT_FALSE(state.set_sort_specs());
  state.sort_specs = {{amount, true}};
  state.controller->close_active_datasource();
  EXPECT_FALSE(state.set_sort_specs());
  EXPECT_THAT(capture.lines(),
              ElementsAre("ERROR app::state::database_state: Failed to serialize sort specs: column id is not valid "
                          "UTF-8",
                          "ERROR app::state::database_state: Failed to persist sort specs: Invalid operation: No "
                          "datasource is open"));
  state.controller.reset();
  EXPECT_FALSE(state.set_sort_specs());
  // Compared with the count taken after set_meta, so only the failed calls could have raised it.
  EXPECT_EQ(logged_entries(), logged);
  EXPECT_TRUE(state.undo_stack.empty());
}

TEST_F(DatabaseSortsTest, GroupingByAColumnAgainUngroupsAndBothAreStored) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string done = add_column("Done", "checkbox");
  add_row({{status, select_value("o-todo")}, {done, R"({"type":"Checkbox","value":true})"}});
  add_row({{status, select_value("o-done")}});
  state.reload();
  // Planted before grouping to show that set_group_spec empties the set.
  state.collapsed_groups = {"o-todo"};

  state.set_group_spec(status);
  EXPECT_EQ(stored("group_spec"), fmt::format(R"({{"column_id":"{}"}})", status));
  EXPECT_EQ(state.group_column_id, status);
  EXPECT_EQ(state.groups.size(), 2u);
  EXPECT_TRUE(state.collapsed_groups.empty()) << "a new grouping starts expanded";

  state.collapsed_groups = {"o-todo"};
  // The same call with the current column acts as a toggle: it ungroups and stores "{}", which
  // load_group_spec reads back as no grouping.
  state.set_group_spec(status);
  EXPECT_EQ(stored("group_spec"), "{}");
  EXPECT_FALSE(state.group_column_id);
  EXPECT_TRUE(state.groups.empty());
  EXPECT_EQ(state.collapsed_groups.size(), 1u) << "ungrouping keeps them";
  state.load_group_spec();
  EXPECT_FALSE(state.group_column_id);

  // From the ungrouped state this groups by the checkbox, and the next call names another column,
  // so it switches the grouping and does not toggle it off.
  state.set_group_spec(done);
  state.set_group_spec(status);
  EXPECT_EQ(stored("group_spec"), fmt::format(R"({{"column_id":"{}"}})", status)) << "another column regroups";
  // One step for each of the four calls so far: group, ungroup, group by the checkbox, switch to
  // the status.
  EXPECT_EQ(state.undo_stack.size(), 4u);

  // A grouping that cannot be stored is still shown.
  state.controller->close_active_datasource();
  base::LogCapture capture("error");
  state.set_group_spec(done);
  EXPECT_THAT(capture.lines(), ElementsAre("ERROR app::state::database_state: Failed to persist group spec: Invalid "
                                           "operation: No datasource is open"));
  EXPECT_EQ(state.group_column_id, done);
  // One row is ticked and the other has no checkbox value, which makes two groups even though the
  // store is closed.
  EXPECT_EQ(state.groups.size(), 2u);
  // Still four: the grouping is shown, but as it was not stored it adds no undo step.
  EXPECT_EQ(state.undo_stack.size(), 4u);
}

TEST_F(DatabaseSortsTest, ARowAddedInAGroupTakesTheGroupsValue) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  // The key is the group's text form and the cell is what the new row must hold for it; no value
  // means the cell stays empty.
  struct Case {
    std::string type;
    std::string key;
    std::optional<std::string> cell;
  };
  // The key is converted for the column's type: "2.5" becomes the number 2.5, while "o-1" becomes
  // a list of one for a multi-select. The cell stays empty for an empty select key, for "many",
  // which is not a number, and for a url column.
  const std::vector<Case> cases = {
      {"select", "o-done", R"({"type":"Select","value":"o-done"})"},
      {"select", "", std::nullopt},
      {"checkbox", "true", R"({"type":"Checkbox","value":true})"},
      {"checkbox", "false", R"({"type":"Checkbox","value":false})"},
      {"number", "2.5", R"({"type":"Number","value":2.5})"},
      {"number", "many", std::nullopt},
      {"text", "a \"b\"", R"({"type":"Text","value":"a \"b\""})"},
      {"multi_select", "o-1", R"({"type":"MultiSelect","value":["o-1"]})"},
      {"date", "2024-03-05", R"({"type":"Date","value":{"iso":"2024-03-05","include_time":false}})"},
      {"person", "u-1", R"({"type":"Person","value":["u-1"]})"},
      {"url", "https://example.com", std::nullopt},
  };
  // Seeded with the status column so that the select cases use one that has options. The other
  // types get one column each, shared by cases of the same type.
  std::map<std::string, std::string> column_of_type = {{"select", status}};
  for (const auto& [type, key, cell] : cases) {
    if (!column_of_type.contains(type)) column_of_type[type] = add_column(type, type);
  }
  state.reload();
  for (const auto& [type, key, cell] : cases) {
    SCOPED_TRACE(fmt::format("{} '{}'", type, key));
    const std::string& column = column_of_type[type];
    // Naming the current column again would ungroup the table, so the call is made only when the
    // column changes, as between the two select cases it does not.
    if (state.group_column_id != column) state.set_group_spec(column);
    // A copy, because adding the row changes state.rows.
    const auto before = state.rows;
    const std::size_t entries = state.undo_stack.size();
    native_app::add_row_in_group(state, key);
    ASSERT_EQ(state.rows.size(), before.size() + 1);
    // The new row is the one whose id was not there before, so the test does not assume where in
    // the list it lands.
    const auto added = std::ranges::find_if(state.rows, [&](const sync_lib::DatasourceRow& row) {
      return std::ranges::find(before, row.id, &sync_lib::DatasourceRow::id) == before.end();
    });
    ASSERT_NE(added, state.rows.end());
    const std::string value = cell_of(added->id, column);
    // cell_of gives "" for a row without a cell, which is turned into no value to match the
    // expected form.
    EXPECT_EQ(value.empty() ? std::nullopt : std::optional(value), cell);
    // One step: the row's creation, which takes the value with it.
    EXPECT_EQ(state.undo_stack.size(), entries + 1);
    const auto position = static_cast<std::size_t>(added - state.rows.begin());
    const auto group = std::ranges::find_if(state.groups, [&](const auto& g) {
      return std::ranges::find(g.row_indices, position) != g.row_indices.end();
    });
    ASSERT_NE(group, state.groups.end());
    // Every new row must be in some group, as checked above, but its key is compared only where a
    // value was written, and not for numbers and dates.
    if (cell && type != "number" && type != "date") {
      EXPECT_EQ(group->key, key);
    }
  }

  state.controller->close_active_datasource();
  base::LogCapture capture("error");
  // The failure is logged once and the function returns normally, with no result for the caller to
  // test.
  native_app::add_row_in_group(state, "o-done");
  EXPECT_THAT(capture.lines(), ElementsAre("ERROR app::native_app: Failed to add row in group: Invalid operation: No "
                                           "datasource is open"));
}

// Another device's edits arrive as a change of the table: a row whose grouping cell changed there moves to its new
// group here, and its chip and its group agree.
TEST_F(DatabaseSortsTest, ARemoteChangeRegroupsTheRows) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string first = add_row({{status, select_value("o-todo")}});
  const std::string second = add_row({{status, select_value("o-todo")}});
  state.reload();
  state.set_group_spec(status);
  // Finds the row's position, then the group that lists it. The groups store positions in
  // state.rows, so rows and groups have to come from the same load for the answer to mean
  // anything.
  const auto group_of = [&](const std::string& row_id) -> std::string {
    const auto row = std::ranges::find(state.rows, row_id, &sync_lib::DatasourceRow::id);
    const auto position = static_cast<std::size_t>(row - state.rows.begin());
    for (const auto& group : state.groups) {
      if (std::ranges::find(group.row_indices, position) != group.row_indices.end()) return group.key;
    }
    return "none";
  };
  // Fixes the starting point, so that the later "o-done" is known to come from the event.
  ASSERT_EQ(group_of(first), "o-todo");

  // The other device's cell edit, logged here as the sync engine logs it, then announced.
  ASSERT_TRUE(store->submit_op(
      op_schema::Op{op_schema::UpdateCell{first_table, first, status, select_value("o-done")}}, "remote"));
  // The edit went straight to the store, past the state, so the event is what makes the state read
  // the table again. Both cell and group must follow: a new cell with old groups would leave the
  // row under the wrong heading.
  sync_handler::handle_sync_event(app, sync_lib::SyncEvent{sync_lib::sync_event::DatasourceChanged{first_table}});
  EXPECT_EQ(cell_of(first, status), select_value("o-done"));
  EXPECT_EQ(group_of(first), "o-done");
  // The untouched row keeps its group, so the change moved one row and not the whole group.
  EXPECT_EQ(group_of(second), "o-todo");
}

}  // namespace
}  // namespace app::state
