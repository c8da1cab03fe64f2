// Installing a table's file from a server snapshot, on files the sqlite3 tool makes: the
// skip rule, what an installed table holds, the files refused, old journals, and the
// process killed at each step of an installation.
#include "state/datasource_open.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <python_oracle.hpp>
#include <shell_command.hpp>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "support/snapshot_files.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/row_query.hpp"

namespace app::state::database_state {
namespace {

namespace fs = std::filesystem;
using test_peers::run_command;

// 2023-11-14 in milliseconds, and a stamp of the clock's form at a millisecond.
constexpr std::uint64_t kStartMs = 1'700'000'000'000;
// Milliseconds sit above the low 16 bits, which are left zero for a counter. Adding 2 to a stamp
// therefore stays in the same millisecond, and shifting right by 16 gives the milliseconds back.
constexpr std::uint64_t stamp_at(std::uint64_t ms) { return ms << 16; }

using testing::read_bytes;

// Gives each test a table folder of its own, with a scratch folder inside for files that are not
// part of the table. The member order matters: scratch is built from folder, and clock from wall.
class DatasourceOpenTest : public ::testing::Test {
 public:
  // Creates the table folder as well, being the parent of scratch.
  DatasourceOpenTest() { fs::create_directories(scratch); }
  ~DatasourceOpenTest() override { fs::remove_all(folder); }

  std::string sqlite(const fs::path& file, std::string_view sql) { return testing::run_sqlite(file, sql); }

  // A snapshot of table t1 made by the sqlite3 tool: `rows` rows with a name cell each
  // (consecutive stamps from kStartMs + 1001 ms on), and `extra` SQL.
  std::vector<std::uint8_t> snapshot(int rows, std::string_view snapshot_cursor, std::string_view extra = "") {
    // The counter gives each snapshot a new file name, so a test can make several without writing
    // into an earlier one.
    return testing::make_snapshot_file(scratch / fmt::format("snapshot-{}.sqlite", ++snapshots_),
                                       {"t1", std::string(snapshot_cursor), rows, stamp_at(kStartMs + 1001),
                                        std::string(extra)});
  }

  // The table's file as this client keeps it: opened by the engine, one row, and the given
  // snapshot cursor (none when empty).
  void local_table(std::string_view snapshot_cursor) {
    {
      // The inner block ends the store's life before the sqlite3 tool opens the file below and
      // before tests take its bytes for comparison. A failing ASSERT here leaves only this helper,
      // and the calling test goes on.
      auto store = sync_lib::datasource_store::open(table().string(), "t1").value();
      ASSERT_TRUE(sync_lib::datasource_store::apply_op(
          store, op_schema::Op{op_schema::CreateRow{"t1", "local-row", 1.0, "", "doc-local"}}, stamp_at(kStartMs), "u"));
      // An empty argument leaves the key out altogether; it doesn't store an empty value.
      if (!snapshot_cursor.empty()) {
        ASSERT_TRUE(sync_lib::datasource_store::set_meta(*store.connection, "snapshot_cursor", snapshot_cursor));
      }
    }
    ASSERT_EQ(sqlite(table(), "PRAGMA integrity_check;"), "ok\n");
  }

  // The cursor is passed apart from the file's content, so a test has to give the same number here
  // as in snapshot().
  sync_lib::SyncResult<SnapshotInstall> install(const std::vector<std::uint8_t>& content, std::int64_t cursor,
                                                const InstallHook& hook = {}) {
    return install_snapshot(folder, "t1", content, cursor, clock, hook);
  }

  fs::path table() const { return folder / "t1.sqlite"; }
  fs::path baseline() const { return folder / "t1.sqlite.base"; }

  // The live row ids through the engine's own open, as the view reads the table next.
  std::vector<std::string> engine_rows() {
    // A failure comes back as a single list entry with the error's text, so the comparison in the
    // test fails and shows the reason.
    auto store = sync_lib::datasource_store::open(table().string(), "t1");
    if (!store) return {"cannot open: " + store.error().to_string()};
    std::vector<std::string> ids;
    const auto rows = sync_lib::datasource_store::query_rows(*store->connection, {});
    if (!rows) return {"cannot read: " + rows.error().to_string()};
    for (const auto& row : *rows) ids.push_back(row.id);
    return ids;
  }

  // The names come as a set, because a directory lists its entries in no fixed order. Tests
  // compare the whole set, so a leftover temporary file or journal makes them fail.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path() != scratch) names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The process id keeps parallel test runs apart, and the counter keeps apart the fixtures within
  // one process.
  fs::path folder = fs::temp_directory_path() / fmt::format("datasource-open-test-{}-{}", ::getpid(), counter()++);
  fs::path scratch = folder / "scratch";
  base::ManualClock wall{std::chrono::system_clock::time_point{std::chrono::milliseconds{kStartMs}}};
  sync_lib::Hlc clock{wall};

 private:
  static int& counter() {
    static int value = 0;
    return value;
  }
  int snapshots_ = 0;
};

// With no local file there is nothing to skip for, so this is the plain path: table and baseline
// written, cursors set, clock raised.
TEST_F(DatasourceOpenTest, InstallsTheSnapshotWithItsCursorsABaselineCopyAndTheClockRaised) {
  base::LogCapture capture("app::state::database_state=debug");
  const auto installed = install(snapshot(3, "42"), 42);
  ASSERT_TRUE(installed) << installed.error().to_string();
  EXPECT_EQ(*installed, SnapshotInstall::Installed);

  // cmp prints nothing and succeeds only for equal files, so "same" appears just when table and
  // baseline match byte for byte.
  EXPECT_EQ(run_command(fmt::format("cmp '{}' '{}' && echo same", table().string(), baseline().string())), "same\n");
  // The snapshot's cursor 42 must appear as the server log cursor too, with the local sequence at
  // 0.
  EXPECT_EQ(sqlite(table(), "PRAGMA integrity_check; SELECT key || '=' || value FROM _meta ORDER BY key;"),
            "ok\ndatasource_id=t1\nlog_cursor_local_seq=0\nlog_cursor_server=42\nsnapshot_cursor=42\n");
  EXPECT_EQ(files(), (std::set<std::string>{"t1.sqlite", "t1.sqlite.base"})) << "no temporary file or journal left";
  EXPECT_EQ(engine_rows(), (std::vector<std::string>{"s1", "s2", "s3"}));

  // Three rows carry consecutive stamps from the base on, so the newest is the base plus 2.
  const std::uint64_t newest = stamp_at(kStartMs + 1001) + 2;
  EXPECT_EQ(clock.current(), newest);
  // The wall clock stands 1001 ms before the snapshot's first stamp. Without the raise, the next
  // local stamp would be older than the cells just installed.
  EXPECT_GT(clock.now(), newest);
  std::vector<std::string> lines;
  for (const auto& event : capture.events()) lines.push_back(event.message);
  EXPECT_EQ(lines, (std::vector<std::string>{fmt::format("install_snapshot: advanced HLC to {} from snapshot cells", newest)}))
      << "no local file: nothing to compare with";
}

TEST_F(DatasourceOpenTest, TheClockRisesAtMostADayPastTheWallClock) {
  const std::uint64_t far = kStartMs + 3ULL * 24 * 3600 * 1000;
  // The snapshot has no rows of its own, so this one cell, stamped three days ahead, alone decides
  // how far the clock would go.
  ASSERT_TRUE(install(snapshot(0, "1", fmt::format("INSERT INTO _cells VALUES ('x', 'c-name', NULL, {});", stamp_at(far))), 1));
  // Of the 259,200,000 ms the cell is ahead, the clock takes 86,400,000, one day. The shift drops
  // the counter bits, so only the milliseconds are compared.
  EXPECT_EQ(clock.current() >> 16, kStartMs + 24ULL * 3600 * 1000);
}

// A local cursor equal to or above the snapshot's means the table already holds that state, and
// installation is skipped. A cursor that is missing or doesn't parse never skips.
TEST_F(DatasourceOpenTest, TheLocalBaselineDecidesWhetherToInstall) {
  struct Case {
    std::string local_cursor;  // empty: the key is not there
    std::int64_t snapshot_cursor;
    bool skipped;
  };
  // "50" against 50 skips, since equal is enough, and "+50" reads as the same number. "12x" is not
  // read as 12 but as no baseline. "0" against -1 skips because 0 is the greater.
  const std::vector<Case> cases = {{"50", 50, true}, {"70", 50, true},  {"+50", 50, true}, {"10", 50, false},
                                   {"12x", 50, false}, {"", 50, false}, {"-3", 0, false},  {"0", -1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("local '{}' vs {}", c.local_cursor, c.snapshot_cursor));
    // Clears the previous case's table and baseline, either of which would change the result or
    // the files found.
    fs::remove_all(folder);
    fs::create_directories(scratch);
    local_table(c.local_cursor);
    const auto before = read_bytes(table());
    // Starts after the local table is made and ends with the case, so event 0 is the
    // installation's own first message.
    base::LogCapture capture("app::state::database_state=debug");

    const auto result = install(snapshot(2, std::to_string(c.snapshot_cursor)), c.snapshot_cursor);
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(*result, c.skipped ? SnapshotInstall::Skipped : SnapshotInstall::Installed);
    ASSERT_FALSE(capture.events().empty());
    // Uses the engine's own parser to build the expected message. The skip branch below may
    // dereference the result, as a skip needs a baseline that parsed.
    const auto parsed = sync_lib::datasource_store::parse_cursor(c.local_cursor);
    EXPECT_EQ(capture.events()[0].message,
              fmt::format("install_snapshot: local baseline={} (1 rows) vs snapshot_cursor={}",
                          parsed ? std::to_string(*parsed) : "none", c.snapshot_cursor));
    if (c.skipped) {
      // A skip may not even rewrite the same rows: the bytes have to match.
      EXPECT_EQ(read_bytes(table()), before) << "the file is untouched";
      EXPECT_FALSE(fs::exists(baseline()));
      EXPECT_EQ(capture.events()[1].message,
                fmt::format("install_snapshot: skipping (local baseline {} >= snapshot {})", *parsed, c.snapshot_cursor));
      EXPECT_EQ(engine_rows(), (std::vector<std::string>{"local-row"}));
    } else {
      // The snapshot replaces the table and is not merged into it, so "local-row" is gone.
      EXPECT_EQ(engine_rows(), (std::vector<std::string>{"s1", "s2"}));
      EXPECT_TRUE(fs::exists(baseline()));
    }
  }
}

// A refused file must leave no trace: the same table bytes, no baseline and no temporary file,
// whichever check turned it down.
TEST_F(DatasourceOpenTest, RefusedFilesLeaveTheTableAsItWas) {
  const auto valid = snapshot(300, "9");
  std::vector<std::uint8_t> garbage(8192, 'x');
  struct Case {
    std::string name;
    std::vector<std::uint8_t> content;
    // Only the start is compared, because the rest can be SQLite's own wording.
    std::string error_start;
  };
  // A trigger would run inside the engine's own writes: this one would empty _rows at the first
  // new cell. The empty file fails later than the others, with another message, because SQLite
  // takes a file of zero bytes for an empty database and only the missing datasource_id gives it
  // away.
  const std::vector<Case> cases = {
      {"a trigger", snapshot(1, "9", "CREATE TRIGGER wipe AFTER INSERT ON _cells BEGIN DELETE FROM _rows; END;"),
       "Other error: Failed to write snapshot: the file holds a trigger (wipe), which is not allowed"},
      {"a view", snapshot(1, "9", "CREATE VIEW everything AS SELECT * FROM _rows;"),
       "Other error: Failed to write snapshot: the file holds a view (everything), which is not allowed"},
      {"a truncated file", std::vector<std::uint8_t>(valid.begin(), valid.begin() + valid.size() / 2),
       "Other error: Failed to write snapshot: "},
      {"no database at all", garbage, "Other error: Failed to write snapshot: "},
      {"an empty file", {}, "Other error: Failed to read datasource_id: "},
  };
  ASSERT_GT(valid.size(), 16384u) << "the truncated file must lose whole pages";
  // Cursor 5 is below the snapshot's 9, so the skip rule can't step in and hide a refusal.
  local_table("5");
  const auto before = read_bytes(table());
  for (const auto& c : cases) {
    const auto result = install(c.content, 9);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().to_string().starts_with(c.error_start)) << c.name << ": " << result.error().to_string();
    EXPECT_EQ(read_bytes(table()), before) << c.name;
    EXPECT_EQ(files(), (std::set<std::string>{"t1.sqlite"})) << c.name;
  }
  EXPECT_EQ(engine_rows(), (std::vector<std::string>{"local-row"}));
  EXPECT_EQ(sqlite(table(), "PRAGMA integrity_check;"), "ok\n");
}

TEST_F(DatasourceOpenTest, AnIdThatCannotNameAFileIsRefusedBeforeAnyPath) {
  // Joined to the folder, this id would name a file in the parent directory. The check must come
  // before any path is built from it, so the test also looks in the parent for an incoming file.
  const auto result = install_snapshot(folder, "../t1", snapshot(1, "9"), 9, clock);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "Invalid operation: Invalid datasource id: ../t1");
  EXPECT_TRUE(files().empty());
  EXPECT_FALSE(fs::exists(folder.parent_path() / "t1.sqlite.incoming"));
}

// A write-ahead log that another database left beside the table's name (the table's file
// was deleted under a process that died before its checkpoint): played into the new file it
// would overwrite its pages.
TEST_F(DatasourceOpenTest, OldJournalsAreRemovedBeforeTheNewFileTakesTheName) {
  const fs::path other = scratch / "other.sqlite";
  // os._exit ends Python without closing the connection. A normal close of the last connection
  // would write the log back into the database and delete it, leaving nothing to copy. The
  // database path reaches the script as the content of its input file.
  test_peers::run_python(R"(
import os, sqlite3, sys
connection = sqlite3.connect(open(sys.argv[1]).read())
connection.execute('PRAGMA journal_mode=WAL')
connection.execute('CREATE TABLE x (a TEXT)')
connection.executemany('INSERT INTO x VALUES (?)', [('x' * 500,) for _ in range(50)])
connection.commit()
os._exit(0)
)",
                         other.string());
  ASSERT_TRUE(fs::exists(fs::path(other.string() + "-wal")));
  fs::copy_file(other.string() + "-wal", table().string() + "-wal");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // installation starts.
  std::ofstream(table().string() + "-journal") << "stale";

  ASSERT_TRUE(install(snapshot(2, "9"), 9));
  EXPECT_EQ(files(), (std::set<std::string>{"t1.sqlite", "t1.sqlite.base"}));
  // Table "x" exists only in the copied log, so a count of 0 shows that none of its pages got into
  // the new file.
  EXPECT_EQ(sqlite(table(), "PRAGMA integrity_check; SELECT count(*) FROM sqlite_master WHERE name = 'x';"), "ok\n0\n");
  EXPECT_EQ(engine_rows(), (std::vector<std::string>{"s1", "s2"}));
}

// Each step, the process killed there: the table is the old one or the new one, whole, and
// the next installation cleans up after the dead one.
TEST_F(DatasourceOpenTest, AKillAtAnyStepLeavesAUsableTable) {
  // The "fast" style forks and runs the statement in the child, which then works in this fixture's
  // folder. The "threadsafe" style would start the test anew under another process id, with
  // another folder, and the checks below would look at an untouched table.
  GTEST_FLAG_SET(death_test_style, "fast");
  const auto content = snapshot(200, "9");
  // The flag says whether the table is the new one after a kill at that step. It turns true only
  // once the file has taken the table's name, and the baseline is saved before that.
  const std::vector<std::pair<InstallStep, bool>> steps = {
      {InstallStep::IncomingPartlyWritten, false}, {InstallStep::IncomingChecked, false},
      {InstallStep::BaselinePartlyWritten, false}, {InstallStep::BaselineSaved, false},
      {InstallStep::OldJournalsRemoved, false},    {InstallStep::TableReplaced, true}};
  std::vector<std::string> snapshot_rows;
  for (int row = 1; row <= 200; ++row) snapshot_rows.push_back(fmt::format("s{}", row));
  // Sorted as text, "s10" comes before "s2". The engine's rows are sorted the same way below, so
  // their order in the query doesn't matter.
  std::ranges::sort(snapshot_rows);
  for (const auto& [step, is_new] : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    fs::remove_all(folder);
    fs::create_directories(scratch);
    local_table("1");
    // If the step is never reached, the child leaves through _Exit with code 0 and the expected
    // signal is missing, so a hook that isn't called fails the test.
    EXPECT_EXIT(
        {
          (void)install(content, 9, [at = step](InstallStep reached) {
            // SIGKILL can't be caught and runs no destructors, so the files stay exactly as they
            // were at this step.
            if (reached == at) std::raise(SIGKILL);
          });
          std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");

    // Checked only for the new table: killed earlier, the baseline may be absent or half written.
    if (is_new) {
      EXPECT_EQ(run_command(fmt::format("cmp '{}' '{}' && echo same", table().string(), baseline().string())),
                "same\n");
    }
    EXPECT_EQ(sqlite(table(), "PRAGMA integrity_check;"), "ok\n");
    auto rows = engine_rows();
    std::ranges::sort(rows);
    EXPECT_EQ(rows, is_new ? snapshot_rows : std::vector<std::string>{"local-row"});

    // Runs in the parent over whatever the child left. After the last step the table already has
    // cursor 9, and 9 against 9 skips; before it the local cursor is still 1, so the snapshot is
    // installed.
    const auto again = install(content, 9);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, is_new ? SnapshotInstall::Skipped : SnapshotInstall::Installed);
    if (!is_new) {
      EXPECT_EQ(run_command(fmt::format("cmp '{}' '{}' && echo same", table().string(), baseline().string())),
                "same\n");
    }
    // Holds for the skipped case as well, where the table and the baseline are both from the
    // killed run.
    EXPECT_EQ(files(), (std::set<std::string>{"t1.sqlite", "t1.sqlite.base"}))
        << "the next installation removes what a dead one left";
  }
}

}  // namespace
}  // namespace app::state::database_state
