// The table view's messages through native_app::update over a real database controller: what each writes, logs and
// records for undo, the pending cell edit and its pause, the person picker's pause, and the row focus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <scripted_http.hpp>

#include "base/log.hpp"
#include "fixture.hpp"
#include "native_app/database_view_tasks.hpp"
#include "native_app/table_dispatch_fixture.hpp"
#include "state/sync_manager.hpp"
#include "support/draw_calls.hpp"
#include "sync_lib/entity_reads.hpp"
#include "toolkit/testing.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/main_view/content_messages.hpp"

namespace app::native_app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace dv = database_view_message;

// The undo steps of operations that record their own history are not counted here.
constexpr std::size_t kUncheckedUndoSteps = static_cast<std::size_t>(-1);

// Fixture for the message tests: it adds one row and a url, a date and a person column, and the
// tests then drive the app by sending messages and reading state or stored cells back. Set-up goes
// straight to the controller, so the reload at its end is what brings the new columns into the
// state that the tests read.
class DatabaseViewRoutingTest : public test::TableDispatchTest {
 public:
  DatabaseViewRoutingTest() {
    row = add_row("First");
    url_column = database().controller->add_column("Link", "url")->column.id;
    date_column = database().controller->add_column("Due", "date")->column.id;
    person_column = database().controller->add_column("Owner", "person")->column.id;
    database().reload();
  }

  // Keeps the state's column order, which the checks rely on: front() is the primary column "Name"
  // and back() is the column added last.
  std::vector<std::string> column_names() const {
    std::vector<std::string> names;
    for (const auto& column : app.app_state.database_state.columns) names.push_back(column.name);
    return names;
  }

  // The pending edit's pause: the messages its timers yield, handed back to the dispatch.
  std::size_t settle(std::vector<toolkit::Task> timers) {
    // Returns how many messages the timers gave, so a test can tell the number of ticks from the
    // number of writes: three ticks may end in a single write.
    auto settled = yielded(std::move(timers), kEditSettleDelay);
    for (auto& message : settled) send(std::move(message));
    return settled.size();
  }

  std::string row;
  // Both counts are taken by the case loop after a case is arranged and before its message goes
  // out, so a check can state its result as a difference such as rows_before + 1.
  std::size_t columns_before = 0;
  std::size_t rows_before = 0;
  std::string url_column;
  std::string date_column;
  std::string person_column;
};

// Runs the table of cases one after another on one fixture. Rows, columns and sorts left by
// earlier cases stay in place, so the checks compare with counts taken just before the message
// instead of with fixed totals.
TEST_F(DatabaseViewRoutingTest, EachKindCallsItsOperationLogsAndRecordsUndo) {
  struct Case {
    const char* name;
    // Runs before the counts, the undo size and the log capture are taken, so messages it sends
    // itself are not charged to the case.
    std::function<void(DatabaseViewRoutingTest&)> arrange;
    DatabaseViewMessage::Value message;
    std::function<void(DatabaseViewRoutingTest&)> check;
    // Growth of the undo stack caused by the message alone; kUncheckedUndoSteps skips the
    // comparison.
    std::size_t undo_steps;
    std::vector<std::string> log;  // each line holds its text
  };
  const auto none = [](DatabaseViewRoutingTest&) {};
  // Takes a pointer to a member because the column ids belong to the fixture: the id is read from
  // the fixture passed in when the case is arranged. A member inherited from the base, such as
  // primary_column, converts to this pointer type as well.
  const auto menu_on = [](std::string DatabaseViewRoutingTest::*column) {
    return [column](DatabaseViewRoutingTest& t) { t.database().column_menu_column_id = t.*column; };
  };
  // The order of the cases matters where one leaves something behind: the case with an empty
  // clipboard follows one that filled it and depends on the reset at the top of the loop.
  const std::vector<Case> cases = {
      {"a column without a name is \"Property\"", none, dv::AddColumn{"text"},
       [](DatabaseViewRoutingTest& t) { EXPECT_EQ(t.column_names().back(), "Property"); }, 1, {}},
      {"a column takes the typed name",
       [](DatabaseViewRoutingTest& t) { t.database().new_column_name = "Budget"; }, dv::AddColumn{"number"},
       [](DatabaseViewRoutingTest& t) {
         EXPECT_EQ(t.column_names().back(), "Budget");
         EXPECT_FALSE(t.database().add_column_open);
       },
       1, {}},
      {"a row", none, dv::AddRow{},
       [](DatabaseViewRoutingTest& t) { EXPECT_EQ(t.database().rows.size(), t.rows_before + 1); }, 1, {}},
      {"the primary column cannot go: logged, and the menu closes all the same",
       [](DatabaseViewRoutingTest& t) {
         // The column menu and its type submenu are both opened here, so the check can see that a
         // refused delete still closes the two of them.
         t.database().column_menu_column_id = t.primary_column;
         t.database().type_menu_open = true;
       },
       dv::DeleteColumn{},
       [](DatabaseViewRoutingTest& t) {
         EXPECT_EQ(t.database().column_menu_column_id, std::nullopt);
         EXPECT_FALSE(t.database().type_menu_open);
         EXPECT_EQ(t.column_names().front(), "Name");
       },
       0, {"Failed to delete column: "}},
      {"a column menu action without its column only closes the menu",
       [](DatabaseViewRoutingTest& t) { t.database().column_menu_column_id = "gone"; }, dv::DuplicateColumn{},
       [](DatabaseViewRoutingTest& t) {
         // An id that matches no column is dropped quietly: the menu closes, the column count
         // stays, and neither a log line nor an undo step appears.
         EXPECT_EQ(t.database().column_menu_column_id, std::nullopt);
         EXPECT_EQ(t.column_names().size(), t.columns_before);
       },
       0, {}},
      {"the menu's column duplicated", menu_on(&DatabaseViewRoutingTest::url_column), dv::DuplicateColumn{},
       [](DatabaseViewRoutingTest& t) { EXPECT_EQ(t.column_names().size(), t.columns_before + 1); }, 1, {}},
      {"a column inserted left", menu_on(&DatabaseViewRoutingTest::url_column), dv::InsertColumnLeft{},
       [](DatabaseViewRoutingTest& t) { EXPECT_EQ(t.column_names().size(), t.columns_before + 1); }, 1, {}},
      {"a date cleared keeps include_time false",
       [](DatabaseViewRoutingTest& t) { t.database().date_editor_cell.emplace(t.row, t.date_column); }, dv::ClearDate{},
       [](DatabaseViewRoutingTest& t) {
         // A cleared date is still stored as a Date value, with an empty iso string, rather than
         // as a missing cell.
         EXPECT_EQ(t.cell_of(t.row, t.date_column), R"({"type":"Date","value":{"iso":"","include_time":false}})");
       },
       1, {}},
      {"a link written",
       [](DatabaseViewRoutingTest& t) {
         // The message carries no cell of its own; the row and column to write come from
         // url_editor_cell, so it has to be set first.
         t.database().url_editor_cell.emplace(t.row, t.url_column);
         // The quote inside the link is there to test escaping: put into the cell's JSON
         // unescaped, it would end the string early.
         t.database().url_editor_text = "https://example.com/a\"b";
       },
       dv::CommitUrl{},
       [](DatabaseViewRoutingTest& t) {
         // In a raw literal the backslash is a real character, so the expected cell holds a
         // backslash followed by a quote, which is the escaped form in JSON.
         EXPECT_EQ(t.cell_of(t.row, t.url_column), R"({"type":"Url","value":"https://example.com/a\"b"})");
       },
       1, {}},
      {"a link cleared", [](DatabaseViewRoutingTest& t) { t.database().url_editor_cell.emplace(t.row, t.url_column); },
       dv::ClearUrl{},
       [](DatabaseViewRoutingTest& t) { EXPECT_EQ(t.cell_of(t.row, t.url_column), R"({"type":"Url","value":""})"); }, 1,
       {}},
      {"people toggled in and out",
       [](DatabaseViewRoutingTest& t) {
         // Two toggles put u-1 and u-2 into the cell, then the case's own message toggles u-1
         // again and takes it out, leaving ["u-2"]. The first two happen during arranging, so the
         // case counts one undo step and not three.
         t.database().person_editor_cell.emplace(t.row, t.person_column);
         t.send(dv::TogglePerson{"u-1"});
         t.send(dv::TogglePerson{"u-2"});
       },
       dv::TogglePerson{"u-1"},
       [](DatabaseViewRoutingTest& t) {
         EXPECT_EQ(t.cell_of(t.row, t.person_column), R"({"type":"Person","value":["u-2"]})");
       },
       1, {}},
      {"paste without tabs warns", [](DatabaseViewRoutingTest& t) { t.clipboard->text = "just words"; }, dv::Paste{},
       [](DatabaseViewRoutingTest& t) { EXPECT_EQ(t.database().rows.size(), t.rows_before); }, 0,
       {"WARN app::native_app: Paste: clipboard had no tabular text"}},
      {"paste of a table", [](DatabaseViewRoutingTest& t) { t.clipboard->text = "Name\tLink\nSecond\thttps://b\n"; },
       dv::Paste{}, [](DatabaseViewRoutingTest& t) { EXPECT_EQ(t.database().rows.size(), t.rows_before + 1); },
       kUncheckedUndoSteps,
       {"INFO app::native_app: Pasted 1 row(s) into database"}},
      {"paste with nothing on the clipboard", none, dv::Paste{}, none, 0,
       {"ERROR app::native_app: Paste: failed to read clipboard: no text on the clipboard"}},
      {"copy of the selection", [](DatabaseViewRoutingTest& t) { t.database().select_all_cells(); }, dv::CopySelection{},
       [](DatabaseViewRoutingTest& t) { EXPECT_THAT(t.clipboard->text.value_or(""), HasSubstr("First")); }, 0,
       {"INFO app::native_app: Copied table selection to clipboard ("}},
      {"copy the clipboard refuses",
       [](DatabaseViewRoutingTest& t) {
         // Something has to be selected for the copy to reach the clipboard, where the write is
         // then refused. The case has no state to check; its one error line is the expected
         // result.
         t.database().select_all_cells();
         t.clipboard->fails_writes = true;
       },
       dv::CopySelection{}, none, 0, {"ERROR app::native_app: Copy: failed to write clipboard: clipboard is locked"}},
      {"sorted by the menu's column, descending", menu_on(&DatabaseViewRoutingTest::primary_column),
       dv::SortDescending{},
       [](DatabaseViewRoutingTest& t) {
         // The size is asserted before the element is read. A failed ASSERT inside a lambda leaves
         // just that lambda, so the loop's own checks still run afterwards.
         ASSERT_EQ(t.database().sort_specs.size(), 1U);
         EXPECT_TRUE(t.database().sort_specs[0].descending);
       },
       kUncheckedUndoSteps, {}},
      {"a new table", none, dv::CreateTable{},
       [](DatabaseViewRoutingTest& t) { EXPECT_EQ(t.database().tables.size(), 2U); }, kUncheckedUndoSteps, {}},
      {"a group's new option needs a name", none, dv::CreateGroupOption{}, none, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset the text pasted by one case would still be there for the next, and
    // "nothing on the clipboard" would paste a table.
    clipboard->text.reset();
    // Undoes the refusal set by the failing copy case, so that it cannot spread to cases after it.
    clipboard->fails_writes = false;
    database().undo_stack.clear();
    c.arrange(*this);
    // Taken after arranging, since arranging may itself record steps. The sizes are unsigned, so
    // if a message shrank the stack the difference would wrap to a huge number and fail the
    // comparison.
    const auto undo_before = database().undo_stack.size();
    columns_before = database().columns.size();
    // Pasting two lines of text, "Name" and "Link" as headings and one line of values, is expected
    // to give rows_before + 1, because the heading line does not become a row.
    rows_before = database().rows.size();
    // Made inside the loop and after arranging, so the lines read below belong to this case's
    // message.
    const base::LogCapture capture("app::native_app=info");
    send(c.message);
    c.check(*this);
    if (c.undo_steps != kUncheckedUndoSteps) {
      EXPECT_EQ(database().undo_stack.size() - undo_before, c.undo_steps);
    }
    EXPECT_TRUE(database().redo_stack.empty());
    const auto lines = capture.lines();
    // Comparing the counts first keeps the index into the expected lines within range, and it also
    // makes an empty list mean that nothing was logged. A mismatch ends the whole test, so later
    // cases do not run.
    ASSERT_EQ(lines.size(), c.log.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], HasSubstr(c.log[i]));
  }
}

// Each CellInput returns a timer task. The test holds these tasks back and runs them later through
// settle, which lets it look at the stored cell before the pause is over.
TEST_F(DatabaseViewRoutingTest, QuickKeystrokesWriteOnceForTheLastTextAfterThePause) {
  std::vector<toolkit::Task> timers;
  for (const char* typed : {"F", "Fi", "Fix"}) {
    timers.push_back(send(dv::CellInput{row, primary_column, test::text_cell(typed)}));
  }
  EXPECT_EQ(cell_of(row, primary_column), test::text_cell("First")) << "nothing is written before the pause";
  // All three timers still deliver their message; typing again does not withdraw an earlier one.
  // The ticks that are out of date have to be ignored when they arrive.
  EXPECT_EQ(settle(std::move(timers)), 3U);
  EXPECT_EQ(cell_of(row, primary_column), test::text_cell("Fix"));
  EXPECT_EQ(database().undo_stack.size(), 1U) << "three ticks, one write";
  ASSERT_TRUE(database().pending_cell_edit.has_value()) << "the edit stays open after its write";

  // Typed back to what is stored: the pause writes nothing.
  timers.clear();
  // "Fixe" differs from the stored text, but its tick comes after "Fix" was typed. What counts is
  // the text pending when the pause ends, and that equals the stored one, so the undo stack stays
  // at one step.
  timers.push_back(send(dv::CellInput{row, primary_column, test::text_cell("Fixe")}));
  timers.push_back(send(dv::CellInput{row, primary_column, test::text_cell("Fix")}));
  settle(std::move(timers));
  EXPECT_EQ(database().undo_stack.size(), 1U);

  // A tick of an older generation writes nothing, even with a changed text.
  send(dv::CellInput{row, primary_column, test::text_cell("Fixed")});
  // The tick is made by hand with the generation before the current one, as if a timer from an
  // earlier keystroke had come late. The real timer of "Fixed" is dropped, so the edit stays
  // unwritten until the cell is left.
  send(dv::EditSettled{database().edit_generation - 1});
  EXPECT_EQ(cell_of(row, primary_column), test::text_cell("Fix"));

  // Leaving the cell writes at once.
  send(dv::CellLeft{row, primary_column});
  EXPECT_EQ(cell_of(row, primary_column), test::text_cell("Fixed"));
  EXPECT_FALSE(database().pending_cell_edit.has_value());
}

// One caret at a time: a cell taking the keyboard hides the row page's caret beside the table.
TEST_F(DatabaseViewRoutingTest, ACellTakingTheKeyboardHidesTheDocumentsCaret) {
  using namespace editor_core::test;
  app.slide_out_note_state.editor =
      app_test::offline_editor_over(doc(title(text("Row")), p(text("Body"))), editor_core::model::Selection::text(3, 3));
  // The lines below dereference the editor, so the test has to stop here if none was made.
  ASSERT_NE(app.slide_out_note_state.editor, nullptr);
  // Both flags are set by hand so that finding them false afterwards can be put down to
  // BeginCellEdit.
  app.slide_out_note_state.editor->focused = true;
  app.slide_out_note_state.editor->caret_visible = true;
  send(dv::BeginCellEdit{row, primary_column});
  EXPECT_FALSE(app.slide_out_note_state.editor->focused);
  EXPECT_FALSE(app.slide_out_note_state.editor->caret_visible);
}

// No timer is run in these rounds, so the text can reach the store only through the message that
// replaces the edit, not through the end of the pause.
TEST_F(DatabaseViewRoutingTest, APendingEditIsCommittedBeforeWhatReplacesIt) {
  const std::string second = add_row("Second");
  struct Case {
    const char* name;
    // A function rather than a finished message, because some cases need ids from the fixture,
    // such as that of the current table, at the moment of sending.
    std::function<DatabaseViewMessage::Value(DatabaseViewRoutingTest&)> message;
    // True where the message starts an edit in the second row, which must then be the pending one.
    // For false the loop makes no claim about what is pending.
    bool keeps_pending_of_other_cell;
  };
  const std::vector<Case> cases = {
      {"editing another cell", [&](auto&) { return dv::BeginCellEdit{second, primary_column}; }, true},
      {"typing in another cell", [&](auto&) { return dv::CellInput{second, primary_column, test::text_cell("S2")}; },
       true},
      {"leaving the cell", [&](auto& t) { return dv::CellLeft{t.row, t.primary_column}; }, false},
      {"switching the table", [&](auto& t) { return dv::SwitchTable{t.database().current_table->id}; }, false},
      {"opening the row's page", [&](auto&) { return dv::OpenSlideOut{second}; }, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text differs in each round, "Edit 1" to "Edit 5", so a value stored by an earlier round
    // cannot make a later one pass.
    const std::string typed = "Edit " + std::to_string(++round);
    send(dv::BeginCellEdit{row, primary_column});
    send(dv::CellInput{row, primary_column, test::text_cell(typed)});
    send(c.message(*this));
    EXPECT_EQ(cell_of(row, primary_column), test::text_cell(typed));
    if (c.keeps_pending_of_other_cell) {
      ASSERT_TRUE(database().pending_cell_edit.has_value());
      EXPECT_EQ(database().pending_cell_edit->row_id, second);
    }
    // Drops the second row's edit that some rounds leave open, so the next round starts with
    // nothing pending.
    database().pending_cell_edit.reset();
  }
  // Leaving a cell that is not the edited one commits nothing.
  send(dv::CellInput{row, primary_column, test::text_cell("Kept")});
  // The message names the second row while the pending edit belongs to the first, so it must be
  // recognised as not concerning that edit.
  send(dv::CellLeft{second, primary_column});
  EXPECT_TRUE(database().pending_cell_edit.has_value());
}

TEST_F(DatabaseViewRoutingTest, ThePersonPickerSearchesOnceAfterThePauseAndOfflineFiltersTheMembers) {
  // With no sync manager set up by this test, the candidates come from these people. "b" would
  // find Bob, while "an" is in "Ann Lee" and "Joanna", so the two searches cannot be confused.
  database().people_cache = {{"u-1", "Ann Lee", std::nullopt}, {"u-2", "Bob", std::nullopt},
                             {"u-3", "Joanna", std::nullopt}};
  send(dv::OpenPersonPicker{row, person_column});
  std::vector<toolkit::Task> pauses;
  pauses.push_back(send(dv::PersonSearchChanged{"b"}));
  // The blanks and capitals check that the text is trimmed and compared without regard to case.
  pauses.push_back(send(dv::PersonSearchChanged{" AN "}));
  // The searching mark is set as soon as text is typed, before the pause has passed, and stays
  // until the current search has its answer.
  EXPECT_TRUE(database().person_searching);
  auto settled = yielded(std::move(pauses), kPersonSearchDelay);
  ASSERT_EQ(settled.size(), 2U);
  const auto settled_text = [](const AppMessage& message) {
    // Unwraps the application message down to the table's own message. std::get throws if either
    // variant holds another kind, so an unexpected message fails the test instead of being read
    // wrongly.
    const auto& table = std::get<DatabaseViewMessage>(message.get_if<app_message::View>()->message.value);
    return std::get<dv::PersonSearchSettled>(table.value).text;
  };
  // The two pauses may finish in either order. Putting "b" first makes sure the outdated text is
  // handled while the newer search is still open.
  if (settled_text(settled[0]) != "b") std::swap(settled[0], settled[1]);
  ASSERT_EQ(settled_text(settled[0]), "b");
  send(std::move(settled[0]));
  EXPECT_TRUE(database().person_search_results.empty()) << "the first text is no longer the picker's";
  EXPECT_TRUE(database().person_searching);
  send(std::move(settled[1]));
  std::vector<std::string> names;
  for (const auto& person : database().person_search_results) names.push_back(person.name);
  EXPECT_THAT(names, ElementsAre("Ann Lee", "Joanna"));
  EXPECT_FALSE(database().person_searching);

  // A server's answer for an older text changes nothing; one for the current text replaces the candidates and
  // joins the table's people.
  send(dv::PersonSearchResults{"b", {{"u-9", "Old", std::nullopt}}});
  EXPECT_EQ(database().person_search_results.size(), 2U);
  // The answer names "AN" though " AN " was typed, so it counts as current only if it is matched
  // against the trimmed text.
  send(dv::PersonSearchResults{"AN", {{"u-4", "Anders", std::string("https://pictures/u-4.png")}}});
  ASSERT_EQ(database().person_search_results.size(), 1U);
  EXPECT_EQ(database().person_search_results[0].name, "Anders");
  // Three people plus Anders make four. The person from the outdated answer was not added either,
  // or there would be five.
  EXPECT_EQ(database().people_cache.size(), 4U);

  // Blank text: no search, no candidates.
  EXPECT_TRUE(send(dv::PersonSearchChanged{"   "}).is_none());
  // An empty task means that no pause was started, and the earlier candidate and the searching
  // mark are cleared at once.
  EXPECT_TRUE(database().person_search_results.empty());
  EXPECT_FALSE(database().person_searching);
}

TEST_F(DatabaseViewRoutingTest, OnlineThePersonSearchAsksTheServerWithinTheWorkspace) {
  test_peers::ScriptedHttp server;
  auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>(), {}).value();
  // The lambda is a temporary that lives until the end of this full expression, and block_on waits
  // for the coroutine within it, so the captures stay valid while the coroutine runs.
  rt.block_on([&]() -> runtime::Task<void> {
    co_await client->set_auth_token("tok");
    co_await client->set_server_url("ws://" + server.base_url().substr(7) + "/sync");
  }());
  // The manager, the organisation and the Connected status together put the app online. The
  // organisation id comes back below as org_id in the request's query.
  app.app_state.sync_manager = std::make_shared<state::SyncManager>(client);
  app.app_state.current_org_id = "org-1";
  app.app_state.sync_status = sync_lib::SyncStatus::Connected;
  database().people_cache = {{"u-1", "Ann Lee", std::nullopt}};

  send(dv::OpenPersonPicker{row, person_column});
  (void)send(dv::PersonSearchChanged{"jo"});
  // The reply is scripted before the search starts, so that the server has an answer ready when
  // the request arrives.
  server.script(nlohmann::json::array(
      {{{"status", 200}, {"body", R"([{"id":"u-7","name":"Joanna","email":"j@x","picture":"https://p/j.png"}])"}}}));
  std::vector<toolkit::Task> search;
  // Sent by hand in place of waiting for the pause; the timer task from the typing above was
  // discarded. The task returned here is the request itself.
  search.push_back(send(dv::PersonSearchSettled{"jo"}));
  EXPECT_TRUE(database().person_searching) << "the answer is still on its way";
  // No delay has to be passed this time: the task waits for the server's answer and yields it as
  // one message.
  auto answers = yielded(std::move(search), 0ms);
  ASSERT_EQ(answers.size(), 1U);
  send(std::move(answers[0]));

  EXPECT_EQ(server.requests().at(0)["path"], "/api/users/search?q=jo&org_id=org-1");
  ASSERT_EQ(database().person_search_results.size(), 1U);
  EXPECT_EQ(database().person_search_results[0].name, "Joanna");
  ASSERT_TRUE(database().person_search_results[0].avatar.has_value());
  // The picture link of the answer is kept as the string alternative of the avatar variant; the
  // pixels are not fetched in this test.
  EXPECT_EQ(std::get<std::string>(*database().person_search_results[0].avatar), "https://p/j.png");
  EXPECT_FALSE(database().person_searching);
  EXPECT_EQ(database().people_cache.size(), 2U) << "the found person joins the table's people";
}

TEST_F(DatabaseViewRoutingTest, RowFocusOpensTheRowOrWarnsWhyNot) {
  struct Case {
    const char* name;
    // Gives the row id first and the table id second, the order in which pending_row_focus holds
    // them.
    std::function<std::pair<std::string, std::string>(DatabaseViewRoutingTest&)> focus;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"a deleted row", [](auto& t) { return std::pair{std::string("row-gone"), t.database().current_table->id}; },
       {"WARN app::native_app: Row focus row_id not found in loaded rows; clearing focus (row may be deleted)"}},
      {"a table of another database", [](auto& t) { return std::pair{t.row, std::string("table-elsewhere")}; },
       {"WARN app::native_app: Row focus datasource table-elsewhere not found in database; clearing focus"}},
      {"the row", [](auto& t) { return std::pair{t.row, t.database().current_table->id}; },
       {"INFO app::native_app: Row focus triggered for row_id=" + row}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    database().pending_row_focus = c.focus(*this);
    const base::LogCapture capture("app::native_app=info");
    send(dv::FocusPendingRow{});
    // The request is used up whichever way it ends, so a focus that failed cannot fire again
    // later.
    EXPECT_FALSE(database().pending_row_focus.has_value());
    const auto lines = capture.lines();
    // Opening a row may log further lines, so just the first one is compared, and there has to be
    // at least one to read.
    ASSERT_GE(lines.size(), 1U);
    EXPECT_EQ(lines[0], c.log[0]);
  }
  // Checked once after the loop, which relies on the case that does open the row being the last in
  // the table.
  EXPECT_EQ(database().open_row_page_row_id, row);
  // Without a pending focus nothing happens.
  EXPECT_TRUE(send(dv::FocusPendingRow{}).is_none());
}

TEST_F(DatabaseViewRoutingTest, TheRowsPageCreatesItsDocumentTitledUntitledWhenTheTitleIsEmpty) {
  const std::string blank = add_row("");
  // The line about the opened page is logged at debug level, so the info filter used by the other
  // tests would miss it.
  const base::LogCapture capture("app::native_app=debug");
  send(dv::OpenSlideOut{blank});
  ASSERT_TRUE(database().open_row_page_document_id.has_value());
  const auto document = sync_lib::local_store::get_document(*store, *database().open_row_page_document_id);
  // Two layers are checked: the read itself succeeded, and it found a document.
  ASSERT_TRUE(document && *document);
  EXPECT_EQ((*document)->title, "Untitled");
  EXPECT_TRUE(capture.contains(fmt::format("DEBUG app::native_app: Opened slideout for row_id={}, document_id={}, new=true",
                                           blank, *database().open_row_page_document_id)));
  // Creating the page has to store a body along with the document's own entry, since the two are
  // read separately.
  const auto body = sync_lib::local_store::get_document_content(*store, *database().open_row_page_document_id);
  ASSERT_TRUE(body && *body);

  send(dv::CloseSlideOut{});
  EXPECT_FALSE(database().open_row_page_row_id.has_value());
  EXPECT_FALSE(database().open_row_page_document_id.has_value());
}

TEST_F(DatabaseViewRoutingTest, ScrollsAndWidthsAreStoredAsTheViewReportsThem) {
  send(dv::VerticalScrolled{120.5, 400, 900});
  send(dv::HorizontalScrolled{30, 700});
  send(dv::GroupScrolled{"g-1", 12, 640});
  // Names the column by its index, so the list of widths must have grown to at least three entries
  // before index 2 is read.
  send(dv::ColumnWidthDragged{2, 180});
  EXPECT_EQ(database().scroll_offset, 120.5);
  EXPECT_EQ(database().viewport_height, 400);
  EXPECT_EQ(database().horizontal_offset, 30);
  EXPECT_EQ(database().table_viewport_width, 700);
  // The one message is split over two maps under the same group key: 12 goes to
  // group_scroll_offsets_a and 640 to group_scroll_offsets_b.
  EXPECT_EQ(database().group_scroll_offsets_a["g-1"], 12);
  EXPECT_EQ(database().group_scroll_offsets_b["g-1"], 640);
  ASSERT_GE(database().column_widths.size(), 3U);
  EXPECT_EQ(database().column_widths[2], 180);
}

// The table drawn from the application's state, its messages handed to native_app::update the way the main window
// hands them over, and the next frame drawn from the state they left.
class TableOnScreen {
 public:
  // The first frame is built right here from the state as it stands; later changes to the state
  // appear on screen after the next settle.
  explicit TableOnScreen(NativeApp& app)
      : app_(app), sim_(element(), {900, 500}, toolkit::test::font()) {}

  toolkit::testing::Simulator& sim() { return sim_; }
  std::vector<std::string> draw_calls() { return sim_.draw_calls(); }

  // Delivers what the view published since the last call; the database messages among them, in order.
  std::vector<ui::database_view::DatabaseMessage> settle() {
    std::vector<ui::database_view::DatabaseMessage> published;
    for (auto& message : sim_.take_messages()) {
      // The pointer form of any_cast gives null for another type instead of throwing, so messages
      // that are not the table's are skipped.
      const auto* table = std::any_cast<ui::database_view::DatabaseMessage>(&message);
      if (table == nullptr) continue;
      published.push_back(*table);
      (void)update(app_, ui::main_view::from_database(*table, app_.app_state.database_state.editing_option_id));
    }
    // The view is rebuilt after the whole batch has been handled, so messages published together
    // all come from the same old frame, even if the first of them already changed the state.
    sim_.rebuild(element());
    sim_.draw_calls();
    return published;
  }

 private:
  toolkit::Element element() const { return ui::database_view::view(app_.app_state.database_state, 16); }

  // Must stay declared before sim_: members are initialised in order of declaration, and building
  // sim_ calls element(), which reads app_.
  NativeApp& app_;
  toolkit::testing::Simulator sim_;
};

// Adds a drawn table to the routing fixture, so that clicks and pointer moves go the whole way
// from the view through the update to the next frame.
class TableOnScreenTest : public DatabaseViewRoutingTest {
 public:
  TableOnScreenTest() {
    toolkit::test::register_bundled_fonts();
    second_row = add_row("Second");
    // What the main window's scroll area reports: rows are built only near what shows.
    send(dv::VerticalScrolled{0, 500, 900});
    // The screen member was built before this constructor's body ran, so its first frame lacks the
    // second row. This call draws the table again with both rows.
    screen.settle();
  }

  // Finds a text in what was last drawn. It yields nothing when the text is not on screen, so it
  // serves both to aim the pointer and to check that something is shown or gone.
  std::optional<toolkit::Point> shown(std::string_view text) { return app_test::text_position(screen.draw_calls(), text); }

  std::string second_row;
  TableOnScreen screen{app};
};

TEST_F(TableOnScreenTest, TheHoveredRowShowsItsGutterButtonWhichOpensTheRowMenu) {
  const auto first = shown("First");
  const auto second = shown("Second");
  ASSERT_TRUE(first && second);
  // The gutter is the 22 px before the first cell, after the table area's 48 px of padding.
  const float gutter_x = 48 + 11;

  screen.sim().move_to({first->x + 5, first->y + 5});
  screen.settle();
  EXPECT_EQ(database().hovered_row_id, row);
  screen.sim().move_to({second->x + 5, second->y + 5});
  screen.settle();
  EXPECT_EQ(database().hovered_row_id, second_row);
  // Up from the lower row: the row entered reports before the row left, in one move; the entered one stays.
  screen.sim().move_to({first->x + 5, first->y + 5});
  screen.settle();
  EXPECT_EQ(database().hovered_row_id, row);

  // x is 59, the middle of the strip from 48 to 70. The move is settled before the click because
  // the button is drawn for a hovered row, so the frame with the button has to exist first.
  screen.sim().move_to({gutter_x, first->y + 5});
  screen.settle();
  screen.sim().click({gutter_x, first->y + 5});
  screen.settle();
  EXPECT_EQ(database().row_menu_row_id, row);
  EXPECT_TRUE(shown("Add row above")) << "the row menu is drawn";

  // Out of the table: no row is hovered, and no gutter button stays behind.
  database().row_menu_row_id.reset();
  screen.sim().move_to({890, 490});
  screen.settle();
  EXPECT_EQ(database().hovered_row_id, std::nullopt);
}

TEST_F(TableOnScreenTest, ChoosingASortOrAGroupingClosesTheColumnMenu) {
  const auto name_header = shown("Name");
  const auto due_header = shown("Due");
  ASSERT_TRUE(name_header && due_header);
  // Presses slightly inside the text's position and settles at once, so the menu opened by one
  // press is on screen before the next text is looked up.
  const auto press = [&](toolkit::Point at) {
    screen.sim().click({at.x + 2, at.y + 2});
    screen.settle();
  };
  const auto press_text = [&](std::string_view text) {
    const auto at = shown(text);
    // On failure this leaves the lambda without pressing; the test itself goes on, and the
    // expectations after it fail in turn.
    ASSERT_TRUE(at) << text;
    press(*at);
  };

  press(*name_header);
  ASSERT_EQ(database().column_menu_column_id, primary_column);
  press_text("Sort");
  ASSERT_TRUE(database().sort_menu_open);
  press_text("Sort ascending");
  EXPECT_EQ(database().sort_specs, (std::vector<sync_lib::RowSort>{{primary_column, false}}));
  EXPECT_EQ(database().column_menu_column_id, std::nullopt);
  EXPECT_FALSE(database().sort_menu_open);
  EXPECT_FALSE(shown("Sort ascending")) << "the menu is gone from the screen";

  press(*name_header);
  press_text("Sort");
  press_text("Sort descending");
  // The expected list has one entry: the second choice replaces the ascending sort on that column
  // instead of being added behind it.
  EXPECT_EQ(database().sort_specs, (std::vector<sync_lib::RowSort>{{primary_column, true}}));
  EXPECT_EQ(database().column_menu_column_id, std::nullopt);

  press(*due_header);
  ASSERT_EQ(database().column_menu_column_id, date_column);
  press_text("Group");
  EXPECT_EQ(database().group_column_id, date_column);
  EXPECT_EQ(database().column_menu_column_id, std::nullopt);
  EXPECT_FALSE(shown("Insert left")) << "the menu is gone from the screen";
}

TEST_F(DatabaseViewRoutingTest, ASortTheStoreRefusesLeavesThePreviousSort) {
  const std::vector<sync_lib::RowSort> before{{primary_column, false}};
  database().sort_specs = before;
  // The earlier sort is really stored here, while writes still succeed, so there is a valid state
  // to fall back to.
  ASSERT_TRUE(database().set_sort_specs());
  database().column_menu_column_id = date_column;
  database().sort_menu_open = true;
  const base::LogCapture capture("warn");
  // Set up after the write above and right before the message, so the write that fails is the one
  // made for the new sort.
  memory->fail_call(sync_stack_local::KvOperation::WriteBatch, 1, sync_stack_local::StoreError::storage("disk full"));

  send(dv::SortDescending{});
  EXPECT_EQ(database().sort_specs, before);
  EXPECT_EQ(database().column_menu_column_id, std::nullopt) << "the menu closes all the same";
  EXPECT_FALSE(database().sort_menu_open);
  // ElementsAre with a single matcher also demands that this is the only line captured, so a
  // failed write is reported once.
  EXPECT_THAT(capture.lines(), ElementsAre(HasSubstr("Failed to persist sort specs: ")));
}

TEST_F(DatabaseViewRoutingTest, TheTypedTimeIsTheTimeOfTheWrittenDate) {
  send(dv::OpenDateEditor{row, date_column});
  // The editor opens without a time, so one toggle switches it on; this is why the written cells
  // have include_time true.
  send(dv::ToggleIncludeTime{});
  send(dv::DateDraftChanged{"2026-02-06"});
  struct Case {
    const char* typed;
    const char* iso;
  };
  // "9:5" is padded to 09:05:00, and "24:00" becomes midnight at the start of the same date, not
  // of the following day.
  for (const auto& c : {Case{"9:5", "2026-02-06T09:05:00"}, Case{"18:30", "2026-02-06T18:30:00"},
                        Case{"24:00", "2026-02-06T00:00:00"}}) {
    SCOPED_TRACE(c.typed);
    send(dv::TimeTextChanged{c.typed});
    // The field keeps the text as typed, "9:5" and not "09:05"; the padded form appears just in
    // the written cell.
    EXPECT_EQ(database().time_text, c.typed);
    // The editor is not opened again between rounds, so a commit has to leave the cell and the
    // draft date usable for the next one.
    send(dv::CommitDateDraft{});
    // Doubled braces are how fmt writes a literal brace; the single pair takes the iso text.
    EXPECT_EQ(cell_of(row, date_column), fmt::format(R"({{"type":"Date","value":{{"iso":"{}","include_time":true}}}})", c.iso));
  }
}

TEST(ScrollToRowOffsetTest, KeepsRoomAboveTheRowOrCentresItNeverBeforeTheStart) {
  struct Case {
    float row_top;
    float viewport_height;
    bool centre;
    float offset;
  };
  // Without centring, 80 is taken off the row's top: 500 gives 420, and 30 would give -50 and is
  // held at 0. With centring in a 400 high view, 180 is taken off: 1000 gives 820, 180 gives
  // exactly 0 and 181 gives 1, which pins the edge where scrolling begins.
  for (const auto& c : {Case{30, 400, false, 0}, Case{500, 400, false, 420}, Case{1000, 400, true, 820},
                        Case{100, 400, true, 0}, Case{180, 400, true, 0}, Case{181, 400, true, 1}}) {
    EXPECT_EQ(scroll_to_row_offset(c.row_top, c.viewport_height, c.centre), c.offset)
        << c.row_top << " " << c.viewport_height << " " << c.centre;
  }
}

}  // namespace
}  // namespace app::native_app
