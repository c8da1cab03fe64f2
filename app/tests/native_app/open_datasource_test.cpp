// Opening a table from a fetched snapshot, on a database built through the engine over a store in memory: stale
// answers, the attempts without a snapshot, installation and reopening (the table that was shown, the row page), a
// skipped installation, and refused files that leave the table usable.
#include "native_app/open_datasource.hpp"

#include <unistd.h>

#include <algorithm>
#include <any>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "support/snapshot_files.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/memory_kv_store.hpp"
#include "native_app/app_message.hpp"

namespace app::native_app {
namespace {

namespace fs = std::filesystem;

// Runs open_datasource on real snapshot files and a real table controller in a temporary folder,
// then reads back the shown table, its rows, its stored meta values and the returned task. The
// fixture creates a database with two tables over an in-memory store but opens neither, so tests
// that need an open table call load_datasource first. The helper fetched builds a download result,
// and the tests vary its table, cursor and content. The other helpers turn state into plain
// strings, with separate texts for the ways a value can be missing.
class OpenDatasourceTest : public ::testing::Test {
 protected:
  OpenDatasourceTest()
      : folder(fs::temp_directory_path() / fmt::format("open-datasource-test-{}-{}", ::getpid(), ++count)),
        sync_manager(std::make_shared<state::SyncManager>(sync_lib::SyncClient::open(memory).value())) {
    fs::create_directories(folder / "scratch");
    app.sync_manager = sync_manager;
    database.controller.emplace(folder, store());
    database_id = store()->create_database("col-1", "Projects", "org-1").value();
    // Creating the database also creates a table. Its id is read before the second table is added,
    // so front() cannot return the wrong one.
    first_table = sync_lib::local_store::list_datasources(*store(), database_id).value().front().id;
    second_table = "table-second";
    EXPECT_TRUE(store()->submit_op(
        op_schema::Op{op_schema::CreateDatasource{second_table, database_id, "Second", 5.0}}, "g"));
    app.open_database_id = database_id;
  }
  ~OpenDatasourceTest() override {
    // The members are destroyed only after this body has run, so without the reset the controller
    // would still hold its table files while the folder is being removed.
    database.controller.reset();
    fs::remove_all(folder);
  }

  const sync_lib::SharedLocalStore& store() const { return sync_manager->local_store(); }

  // A fetch result for the open database's table, with a snapshot made by the sqlite3 tool.
  sync_lib::DatasourceSnapshotFetched fetched(const std::string& table_id, std::int64_t cursor,
                                              testing::SnapshotSpec spec) {
    // Overrides whatever the caller put in the spec, so the file and the fetch result name the
    // same table.
    spec.datasource_id = table_id;
    // The counter gives each call a new file name, so a test can build several snapshots without
    // meeting an earlier file.
    const auto path = folder / "scratch" / fmt::format("snapshot-{}.sqlite", ++snapshots);
    auto bytes = testing::make_snapshot_file(path, spec);
    // The zero is the attempt number, which the retry test counts up.
    return {database_id, table_id, 0,
            sync_lib::DatasourceSnapshotFetched::Snapshot{
                std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), cursor}};
  }

  std::vector<std::string> row_ids() const {
    std::vector<std::string> ids;
    for (const auto& row : database.rows) ids.push_back(row.id);
    return ids;
  }
  std::string shown_table() const { return database.current_table ? database.current_table->id : "none"; }
  // Reads through the connection the controller has open, so it shows the table in use. A missing
  // key gives "absent", which stays distinct from having no table open at all.
  std::string active_meta(std::string_view key) const {
    if (!database.controller || !database.controller->active()) return "no active table";
    return sync_lib::datasource_store::get_meta(*database.controller->active()->store.connection, key)
        .value()
        .value_or("absent");
  }
  // The row a ready task names when it reopens a row page; empty for no task.
  static std::string reopened_row(toolkit::Task& task) {
    // Each layer that does not match returns its own text, so a failed comparison tells how far
    // the task was from a reopening message.
    if (task.is_none()) return "";
    auto* message = std::get_if<toolkit::Task::Message>(&task.actions().front().kind);
    if (message == nullptr) return "not a ready message";
    const auto* carried = std::any_cast<AppMessage>(&message->value);
    const auto* view = carried != nullptr ? carried->get_if<app_message::View>() : nullptr;
    const auto* table = view != nullptr ? std::get_if<DatabaseViewMessage>(&view->message.value) : nullptr;
    if (table == nullptr) return "not a database message";
    const auto* opened = std::get_if<database_view_message::OpenSlideOut>(&table->value);
    return opened != nullptr ? opened->row_id : "another message";
  }

  static inline int count = 0;
  int snapshots = 0;
  fs::path folder;
  // Has to be declared before sync_manager: members are initialised in declaration order, and the
  // constructor opens the sync client on this store.
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  state::SharedSyncManager sync_manager;
  state::AppState app;
  // A reference into app, so it must come after app and sees whatever open_datasource changes
  // there.
  state::DatabaseState& database = app.database_state;
  std::string database_id;
  std::string first_table;
  std::string second_table;
};

// Puts the milliseconds above 16 low bits that are left at zero: 1000 ms becomes 65536000.
// Subtracting 1 from a stamp therefore lands in the millisecond before it, with all the low bits
// set.
std::uint64_t stamp_in(std::chrono::milliseconds from_now) {
  return static_cast<std::uint64_t>(base::real_clock().unix_millis() + from_now.count()) << 16;
}

TEST_F(OpenDatasourceTest, AnAnswerForAnotherDatabaseIsDropped) {
  ASSERT_TRUE(database.load_datasource(database_id));
  // Covers both ways an answer can be stale: another database has been opened since, or none is
  // open any more.
  for (const std::optional<std::string>& opening : {std::optional<std::string>("db-other"), std::optional<std::string>()}) {
    app.open_database_id = opening;
    auto task = open_datasource(app, fetched(first_table, 10, {.rows = 2}));
    EXPECT_TRUE(task.is_none());
    EXPECT_EQ(active_meta("snapshot_cursor"), "absent") << "the table stays open and untouched";
    // Installing a snapshot leaves a .base file beside the table, as a later test shows, so its
    // absence means that nothing was installed.
    EXPECT_FALSE(fs::exists(folder / (first_table + ".sqlite.base")));
  }
}

TEST_F(OpenDatasourceTest, WithoutASnapshotEachAttemptSchedulesTheNextUntilTheSixth) {
  runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 1}};
  // The guard keeps the runtime entered for the whole loop, so the retries are scheduled with it
  // in place. The tasks are not run here, so no attempt waits for the next.
  const auto entered = runtime.handle().enter();
  // Attempts count from zero, so attempt 5 is the sixth and last, which is why the final message
  // says 6.
  for (std::uint32_t attempt = 0; attempt <= 5; ++attempt) {
    // A new capture on each pass keeps earlier messages out, so exactly one event must come from
    // this attempt.
    base::LogCapture capture("app::native_app=debug");
    auto task = open_datasource(app, {database_id, first_table, attempt, std::nullopt});
    ASSERT_EQ(capture.events().size(), 1u);
    if (attempt < 5) {
      EXPECT_FALSE(task.is_none()) << attempt;
      EXPECT_EQ(capture.events()[0].message,
                fmt::format("snapshot for datasource {} not ready (attempt {}); retrying", first_table, attempt));
    } else {
      EXPECT_TRUE(task.is_none());
      EXPECT_EQ(capture.events()[0].level, base::LogLevel::Warn);
      EXPECT_EQ(capture.events()[0].message,
                fmt::format("Datasource {} still has no snapshot after 6 attempts; giving up", first_table));
    }
  }
  // Without a sync manager there is nothing to fetch with.
  app.sync_manager.reset();
  EXPECT_TRUE(open_datasource(app, {database_id, first_table, 0, std::nullopt}).is_none());
}

TEST_F(OpenDatasourceTest, InstallsThenShowsTheTableShownBeforeAndReopensItsRowPage) {
  ASSERT_TRUE(database.load_datasource(database_id));
  // Shows the table that is not the database's first, so falling back to the first after the
  // install would be noticed.
  database.switch_datasource(second_table);
  ASSERT_EQ(shown_table(), second_table);
  // Five minutes ahead of the real clock, so the store's clock can get there only by taking over
  // the stamps in the snapshot.
  const std::uint64_t newest = stamp_in(std::chrono::minutes(5));
  struct Case {
    std::string row_page;
    std::string reopened;
  };
  // Row "s2" is in the snapshot and its page reopens. Row "gone" is not, and an empty name means
  // no page was open, so both give no task.
  const std::vector<Case> cases = {{"s2", "s2"}, {"gone", ""}, {"", ""}};
  std::int64_t cursor = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row_page);
    database.open_row_page_row_id = c.row_page.empty() ? std::nullopt : std::optional(c.row_page);
    base::LogCapture capture("app::native_app=debug");
    // Each pass needs a higher cursor (11, 12, 13), because a snapshot no newer than the installed
    // one is skipped.
    ++cursor;
    auto task = open_datasource(app,
                                fetched(second_table, cursor,
                                        {.snapshot_cursor = std::to_string(cursor), .rows = 2, .first_stamp = newest - 1}));

    EXPECT_EQ(reopened_row(task), c.reopened);
    EXPECT_EQ(shown_table(), second_table) << "back on the table shown before, not the first";
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(active_meta("log_cursor_server"), std::to_string(cursor));
    EXPECT_GE(store()->clock()->current(), newest);
    ASSERT_FALSE(capture.events().empty());
    // Logged after the reopening, which opens the database's first table.
    EXPECT_TRUE(capture.events().back().message.starts_with(
        fmt::format("snapshot handled for {}: view has ", second_table)))
        << capture.events().back().message;
  }
}

TEST_F(OpenDatasourceTest, WithNoTableShownTheInstalledOneIsShown) {
  // No table was loaded beforehand, so there is nothing to go back to and the installed table
  // itself must come up.
  auto task = open_datasource(app, fetched(second_table, 7, {.snapshot_cursor = "7", .rows = 1}));
  EXPECT_TRUE(task.is_none());
  EXPECT_EQ(shown_table(), second_table);
  EXPECT_EQ(row_ids(), (std::vector<std::string>{"s1"}));
  EXPECT_TRUE(fs::exists(folder / (second_table + ".sqlite.base")));
}

TEST_F(OpenDatasourceTest, ASnapshotNoNewerThanTheTableIsSkippedAndTheTableReopened) {
  ASSERT_TRUE(database.load_datasource(database_id));
  // One row of its own against three in the snapshot lets the row count tell which content is
  // shown.
  ASSERT_TRUE(database.controller->create_row());
  // Sets the stored cursor equal to the snapshot's. 50 against 50 already counts as not newer, so
  // this tests the exact limit.
  ASSERT_TRUE(sync_lib::datasource_store::set_meta(*database.controller->active()->store.connection,
                                                   "snapshot_cursor", "50"));
  // Captures more widely than the other tests do, so other lines may be present and the expected
  // one is searched for, not taken by position.
  base::LogCapture capture("app=debug");

  auto task = open_datasource(app, fetched(first_table, 50, {.snapshot_cursor = "50", .rows = 3}));
  EXPECT_TRUE(task.is_none());
  EXPECT_EQ(shown_table(), first_table);
  EXPECT_EQ(database.rows.size(), 1u) << "the table's own row, not the snapshot's";
  EXPECT_EQ(active_meta("snapshot_cursor"), "50");
  EXPECT_FALSE(fs::exists(folder / (first_table + ".sqlite.base")));
  std::vector<std::string> lines;
  for (const auto& event : capture.events()) lines.push_back(event.message);
  EXPECT_NE(std::ranges::find(lines, "install_snapshot: skipping (local baseline 50 >= snapshot 50)"), lines.end());
}

TEST_F(OpenDatasourceTest, ARefusedSnapshotLeavesAUsableTable) {
  struct Case {
    std::string name;
    std::string extra;
    bool truncate;
    std::string error;
  };
  // The trigger case gives the whole reason for the refusal. The truncated case gives just the
  // start of the message, which is enough because the comparison is by prefix.
  const std::vector<Case> cases = {
      {"a trigger", "CREATE TRIGGER wipe AFTER INSERT ON _cells BEGIN DELETE FROM _rows; END;", false,
       "Other error: Failed to write snapshot: the file holds a trigger (wipe), which is not allowed"},
      {"a truncated file", "", true, "Other error: Failed to write snapshot: "},
  };
  ASSERT_TRUE(database.load_datasource(database_id));
  ASSERT_TRUE(database.controller->create_row());
  database.refresh_rows();
  const auto before = row_ids();
  ASSERT_EQ(before.size(), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = fetched(first_table, 9, {.snapshot_cursor = "9", .rows = 300, .extra = c.extra});
    if (c.truncate) {
      const auto& bytes = *result.snapshot->content;
      // Keeps the first half of the bytes. The reference still points into the old buffer, which
      // stays alive until the copy is complete and the assignment replaces it.
      result.snapshot->content = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.begin() + bytes.size() / 2);
    }
    base::LogCapture capture("app::native_app=error");
    auto task = open_datasource(app, std::move(result));
    EXPECT_TRUE(task.is_none());
    ASSERT_EQ(capture.events().size(), 1u);
    EXPECT_TRUE(capture.events()[0].message.starts_with(
        fmt::format("Snapshot install failed for {}: {}", first_table, c.error)))
        << capture.events()[0].message;
    EXPECT_EQ(shown_table(), first_table);
    EXPECT_EQ(row_ids(), before);
    ASSERT_TRUE(database.controller->create_row()) << "the reopened table takes writes";
    // row_ids reads the loaded rows, not the file, so a row written directly through the
    // controller shows only after a refresh.
    database.refresh_rows();
    EXPECT_EQ(row_ids().size(), before.size() + 1);
    // Removes the row just added, so the next case again starts from the rows held in before.
    ASSERT_TRUE(database.controller->delete_row(row_ids().back()));
    database.refresh_rows();
  }
}

TEST_F(OpenDatasourceTest, WithoutAControllerNothingHappens) {
  database.controller.reset();
  auto task = open_datasource(app, fetched(first_table, 9, {.snapshot_cursor = "9", .rows = 1}));
  EXPECT_TRUE(task.is_none());
  // With no controller there is nothing to install into, so not even the table's own file may
  // appear in the folder.
  EXPECT_FALSE(fs::exists(folder / (first_table + ".sqlite")));
}

}  // namespace
}  // namespace app::native_app
