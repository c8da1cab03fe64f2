// The sync tasks the dispatch starts: sign-out, the forced resynchronisation (with a failing clear and the table
// files of the datasource folder), the re-login, and the choice and pacing of the snapshot install.
#include "native_app/sync_tasks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "native_app/open_datasource.hpp"
#include "runtime/runtime.hpp"
#include "state/sync_manager_fixture.hpp"
#include "sync_lib/datasource_snapshot.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_engine.hpp"

namespace app::native_app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using sync_stack_local::KvTable;

// Each test gets a folder and a one-worker runtime of its own, on top of the store and sync
// manager the base fixture supplies. The tests run a task to its end with `rt.block_on`, then look
// at the returned message, the tables in `memory`, the files left in `folder` and the captured
// log.
class SyncTasksTest : public state::testing::SyncManagerFixture {
 protected:
  // The process id keeps test processes running side by side apart, and the counter does the same
  // for the tests within one process, so no test sees another's files.
  SyncTasksTest() : folder(fs::temp_directory_path() / fmt::format("sync-tasks-test-{}-{}", ::getpid(), ++count)) {
    fs::create_directories(folder);
  }
  ~SyncTasksTest() override {
    // The manager belongs to the base fixture and outlives `rt`, so it has to be stopped here,
    // while the runtime that can run the stop still exists.
    rt.block_on(sync_manager->stop());
    fs::remove_all(folder);
  }

  // The temporary stream closes at the end of the statement, so the file is complete on disk when
  // this returns.
  void touch(const std::string& name) const { std::ofstream(folder / name) << "x"; }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order; sorted names can be compared with a literal list,
    // in which ".sqlite" comes before the letters.
    std::ranges::sort(names);
    return names;
  }
  bool is_empty(KvTable table) const { return memory->scan_all(table).value().empty(); }

  static inline int count = 0;
  fs::path folder;
  // Declared ahead of `entered`, so the guard is released before the runtime it refers to is
  // destroyed.
  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 1}};
  // The engine starts on the runtime current on the calling thread, as on the main thread inside the loop.
  runtime::EnterGuard entered{rt.handle().enter()};
};

TEST_F(SyncTasksTest, SignOutStopsTheEngineAndHandsTheManagerBack) {
  // The manager is passed as a parameter because a coroutine copies its parameters into its own
  // frame, while captures would stay behind in the lambda object.
  rt.block_on([](state::SharedSyncManager manager) -> runtime::Task<void> {
    manager->client()->start_engine();
    co_return;
  }(sync_manager));
  ASSERT_TRUE(sync_manager->client()->engine()->is_running());
  for (int round = 0; round < 2; ++round) {  // the second with the engine already stopped
    auto message = rt.block_on(sign_out(sync_manager));
    const auto* state = message.get_if<app_message::State>();
    ASSERT_NE(state, nullptr);
    const auto* minimal = state->message.get_if<state::state_message::MinimalSyncInitialized>();
    ASSERT_NE(minimal, nullptr);
    // Compares pointers: sign-out must return the very manager it was given, still usable, not a
    // fresh one.
    EXPECT_EQ(minimal->manager, sync_manager);
    EXPECT_FALSE(sync_manager->client()->engine()->is_running());
  }
}

TEST_F(SyncTasksTest, ForcedResyncDeletesTablesWithTheirLogsAndKeepsTheRest) {
  // Of these eight, five go: the two tables "a.sqlite" and "b.sqlite" and their -wal, -shm and
  // -journal companions. "a.sqlite.base" goes on after the extension with something else, and
  // ".sqlite" has no name before it, so both stay along with the notes.
  for (const char* name : {"a.sqlite", "a.sqlite-wal", "a.sqlite-shm", "a.sqlite.base", "notes.txt", "b.sqlite",
                           "b.sqlite-journal", ".sqlite"}) {
    touch(name);
  }
  // The document, the logged op and the subscription are written first because the checks for
  // emptiness would prove nothing on a store that held nothing.
  put_document(document("d-1", 1));
  ASSERT_TRUE(sync_manager->local_store()->submit_op(op_schema::Op{op_schema::SubscribeDoc{"d-1"}}, ""));
  // The bytes of "d-1" serve as both key and value; the check below only asks whether the table
  // has an entry.
  const std::vector<std::uint8_t> key{'d', '-', '1'};
  ASSERT_TRUE(memory->put(KvTable::DocumentSubscriptions, key, key));
  base::LogCapture capture;
  const auto message = rt.block_on(force_resync({sync_manager, sync_manager->local_store(), folder}));
  EXPECT_TRUE(message.get_if<app_message::Noop>() != nullptr);
  EXPECT_THAT(files(), ElementsAre(".sqlite", "a.sqlite.base", "notes.txt"));
  EXPECT_TRUE(is_empty(KvTable::Documents));
  EXPECT_TRUE(is_empty(KvTable::OpLog));
  EXPECT_FALSE(is_empty(KvTable::DocumentSubscriptions)) << "the subscriptions stay";
  // The test itself never starts the engine, so this shows that the resync leaves it running.
  EXPECT_TRUE(sync_manager->client()->engine()->is_running());
  EXPECT_TRUE(capture.contains("INFO app::native_app: [FORCE_RESYNC] Cleared local cache and op log"));
  EXPECT_TRUE(capture.contains(fmt::format("INFO app::native_app: [FORCE_RESYNC] Deleted {}", (folder / "a.sqlite-wal").string())));
}

TEST_F(SyncTasksTest, AFailedClearSkipsTheLaterTablesButStillDeletesAndRestarts) {
  touch("a.sqlite");
  touch("a.sqlite-wal");
  ASSERT_TRUE(sync_manager->local_store()->submit_op(op_schema::Op{op_schema::SubscribeDoc{"d-1"}}, ""));
  // Creating a database fills both the Databases and the Datasources table, which gives the
  // skipped clears something to leave behind.
  auto database_id = sync_manager->local_store()->create_database("c-1", "Projects", "org-1");
  ASSERT_TRUE(database_id);
  // The entity tables, then read state, read marks, bodies and the search index come before the log.
  memory->fail_call(sync_stack_local::KvOperation::ClearTable, 14, sync_stack_local::StoreError::storage("disk gone"));
  base::LogCapture capture;
  rt.block_on(force_resync({sync_manager, sync_manager->local_store(), folder}));
  // These three were filled above and still hold their entries: the clearing stops at the call
  // that fails instead of going on to the tables after it.
  EXPECT_FALSE(is_empty(KvTable::OpLog));
  EXPECT_FALSE(is_empty(KvTable::Databases));
  EXPECT_FALSE(is_empty(KvTable::Datasources));
  EXPECT_TRUE(is_empty(KvTable::DocumentReadState));
  // One failure gives one error line, not a further one for each table that was skipped.
  int errors = 0;
  for (const auto& event : capture.events()) errors += event.level == base::LogLevel::Error ? 1 : 0;
  EXPECT_EQ(errors, 1);
  // Only the start and the end of the line are compared, which leaves the store free to word what
  // stands between them.
  bool names_the_error = false;
  for (const auto& line : capture.lines()) {
    names_the_error = names_the_error ||
                      (line.starts_with("ERROR app::native_app: [FORCE_RESYNC] Failed to clear local cache: ") &&
                       line.ends_with("disk gone"));
  }
  EXPECT_TRUE(names_the_error);
  // Deleting the files does not depend on the clear having succeeded.
  EXPECT_THAT(files(), ::testing::IsEmpty());
  EXPECT_TRUE(sync_manager->client()->engine()->is_running());
}

TEST_F(SyncTasksTest, ForcedResyncWithoutAFolderTouchesNoFile) {
  touch("a.sqlite");
  base::LogCapture capture;
  rt.block_on(force_resync({sync_manager, sync_manager->local_store(), std::nullopt}));
  EXPECT_THAT(files(), ElementsAre("a.sqlite"));
  // With no folder given, the deletion step is passed over silently: no file goes and no line
  // speaks of the folder.
  for (const auto& line : capture.lines()) EXPECT_EQ(line.find("db dir"), std::string::npos) << line;
  // Drops the lines of the first run so that the next check sees only the second.
  capture.clear();
  // A folder that is named but does not exist is a different case from none at all: it is reported
  // as a warning. The expected text takes its reason from the standard error code, so it follows
  // the platform's wording.
  rt.block_on(force_resync({sync_manager, sync_manager->local_store(), folder / "missing"}));
  EXPECT_TRUE(capture.contains(fmt::format("WARN app::native_app: [FORCE_RESYNC] Failed to read db dir {}: {}",
                                           (folder / "missing").string(),
                                           std::make_error_code(std::errc::no_such_file_or_directory).message())));
}

TEST_F(SyncTasksTest, ReloginBuildsANewManagerOrLeavesNone) {
  // The folder exists, so the database can be created in it and the message carries a manager.
  auto built = rt.block_on(relogin_reinit(folder / "sync-test.db"));
  const auto* state = built.get_if<app_message::State>();
  ASSERT_NE(state, nullptr);
  const auto* minimal = state->message.get_if<state::state_message::MinimalSyncInitialized>();
  ASSERT_NE(minimal, nullptr);
  EXPECT_NE(minimal->manager, nullptr);

  base::LogCapture capture;
  // The parent folder is missing, so opening the database fails; the task then answers with Noop,
  // which carries no manager, and logs the reason.
  auto failed = rt.block_on(relogin_reinit(folder / "no-such-folder" / "sync.db"));
  EXPECT_NE(failed.get_if<app_message::Noop>(), nullptr);
  bool logged = false;
  for (const auto& event : capture.events()) {
    logged = logged || event.message.starts_with("[RELOGIN] Failed to reinit minimal sync: ");
  }
  EXPECT_TRUE(logged);
}

TEST_F(SyncTasksTest, TheSnapshotWaitGrowsToEightSeconds) {
  // From attempt 1 the wait doubles from one second: attempt 3 gives 1000 * 2 * 2 = 4000. Attempt
  // 4 reaches 8000 and attempt 10 stays there, while attempt 0 does not wait.
  const std::vector<std::pair<std::uint32_t, std::int64_t>> delays = {{0, 0},    {1, 1000}, {2, 2000},
                                                                      {3, 4000}, {4, 8000}, {10, 8000}};
  for (const auto& [attempt, milliseconds] : delays) {
    EXPECT_EQ(sync_lib::snapshot_fetch_delay(attempt).count(), milliseconds) << attempt;
  }
}

TEST_F(SyncTasksTest, TheSnapshotIsFetchedForTheFirstTableByOrder) {
  state::AppState app;
  EXPECT_TRUE(snapshot_install_task(app, "db-1", 0).is_none()) << "no sync manager";
  app.sync_manager = sync_manager;
  EXPECT_FALSE(snapshot_datasource(app, "db-1"));
  EXPECT_TRUE(snapshot_install_task(app, "db-1", 0).is_none()) << "no table";
  // The table with the higher order key is stored first, so taking whichever was inserted first
  // would give the wrong answer; 1.0 before 2.5 makes it "ds-first".
  for (const auto& [id, order] : std::vector<std::pair<std::string, double>>{{"ds-late", 2.5}, {"ds-first", 1.0}}) {
    ASSERT_TRUE(store().put_datasource({.id = id, .database_id = "db-1", .name = id, .order_key = order}));
  }
  EXPECT_EQ(snapshot_datasource(app, "db-1"), "ds-first");
  // Checks only that there is a task now that a manager and a table exist; the test does not run
  // it.
  EXPECT_FALSE(snapshot_install_task(app, "db-1", 0).is_none());
}

}  // namespace
}  // namespace app::native_app
