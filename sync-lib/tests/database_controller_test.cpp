// The database controller: opening and switching, the replay of the log into the
// datasource file (what counts as consumed, what moves the cursors), the rebuild from
// baselines that the sqlite3 tool made, the clock after activation, and the bookkeeping
// after an operation.
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "controller_fixture.hpp"
#include "datasource_fixture.hpp"
#include "op_schema/codec.hpp"
#include "store_fixture.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/entity_reads.hpp"

namespace sync_lib {
namespace {

using namespace op_schema;
using testing::ControllerFixture;
using testing::controller_start_ms;
using testing::fails_with;
using testing::run_command;

// A stamp holds milliseconds above 16 low bits of counter, so stamp_at(1, 2) is 65536 + 2 = 65538.
// A counter of 65536 or more would be ORed into the millisecond part, so keep it below that.
std::uint64_t stamp_at(std::uint64_t ms, std::uint64_t counter = 0) { return (ms << 16) | counter; }

class DatabaseControllerTest : public ControllerFixture {
 public:
  // db-1 (document doc-db) with ds-a 1.0 and ds-b 2.0; db-2 with ds-other.
  void seed_two_databases() {
    // This stores the link to doc-db but not the document itself; a test that reads the document
    // must also call seed_document.
    seed_database("db-1", "doc-db");
    seed_datasource("ds-a", "db-1", 1.0);
    // The column id differs from the default c-name, so the switch test can tell whose columns
    // came back.
    seed_datasource("ds-b", "db-1", 2.0, {column("c-b", true)});
    seed_database("db-2");
    seed_datasource("ds-other", "db-2");
  }
};

TEST_F(DatabaseControllerTest, OpeningSortsTheDatasourcesAndActivatesTheFirst) {
  seed_database("db-1");
  // Stored in id order: ds-1 (2.0), ds-2 (1.0), ds-3 (1.0).
  seed_datasource("ds-1", "db-1", 2.0);
  // Shares order key 1.0 with ds-3, so the two can only be told apart by the stored order. The
  // second column makes the count differ from the one-column default.
  seed_datasource("ds-2", "db-1", 1.0, {column("c-2", true), column("c-2b")});
  seed_datasource("ds-3", "db-1", 1.0);
  base::LogCapture capture("sync_lib::database_controller=debug");

  const auto opened = controller->open_database("db-1");
  ASSERT_TRUE(opened) << opened.error().to_string();
  std::vector<std::string> order;
  for (const auto& datasource : opened->datasources) order.push_back(datasource.id);
  // Sorted by order key, with ties left in id order: ds-2 and ds-3 at 1.0 come first, then ds-1 at
  // 2.0, although ds-1 is stored first.
  EXPECT_EQ(order, (std::vector<std::string>{"ds-2", "ds-3", "ds-1"}));
  EXPECT_EQ(opened->active_datasource.id, "ds-2");
  EXPECT_EQ(opened->columns.size(), 2U) << "the entity's columns, not the file's";
  EXPECT_EQ(opened->columns[1].edit_role, "editor");
  EXPECT_TRUE(opened->rows.empty());
  EXPECT_EQ(controller->active()->database_id, "db-1");

  // The missing file was created; nothing was replayed, so no cursor was written.
  EXPECT_TRUE(std::filesystem::exists(file_of("ds-2")));
  // The whole list is compared, so a second line at debug level or above from the controller would
  // fail here too.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "DEBUG sync_lib::database_controller: activate_datasource: datasource=ds-2 replayed 0 "
                                 "ops, 0 rows, 2 columns"}));
  // A cursor stored for an empty log would add a key to this list.
  EXPECT_EQ(sql("SELECT key FROM _meta ORDER BY key"), "datasource_id\n");
}

TEST_F(DatabaseControllerTest, OpeningAndSwitchingRefuseWhatTheyCannotOpen) {
  seed_two_databases();
  seed_database("db-empty");
  seed_database("db-bad");
  // Joined to the folder unchecked, this id would name a file beside the folder instead of inside
  // it.
  seed_datasource("../escape", "db-bad");

  // Must run before the first successful open, since switching looks for the datasource within the
  // open database.
  EXPECT_TRUE(fails_with(controller->switch_datasource("ds-a"), SyncError::Kind::InvalidOp, "No database is open"));
  EXPECT_TRUE(fails_with(controller->open_database("db-x"), SyncError::Kind::NotFound, "Database not found: db-x"));
  EXPECT_TRUE(fails_with(controller->open_database("db-empty"), SyncError::Kind::NotFound,
                         "No datasource found for database: db-empty"));
  EXPECT_TRUE(fails_with(controller->open_database("db-bad"), SyncError::Kind::InvalidOp,
                         "Invalid datasource id: ../escape"));
  // The refusal has to come before the file is created; an error returned afterwards would still
  // leave escape.sqlite in the parent folder.
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape.sqlite"));
  // None of the failed opens may leave a half-activated datasource behind.
  EXPECT_FALSE(controller->active().has_value());

  ASSERT_TRUE(controller->open_database("db-1"));
  EXPECT_TRUE(fails_with(controller->switch_datasource("ds-x"), SyncError::Kind::NotFound,
                         "Datasource not found: ds-x"));
  // ds-other exists, but under db-2, hence InvalidOp here and NotFound for the unknown ds-x.
  EXPECT_TRUE(fails_with(controller->switch_datasource("ds-other"), SyncError::Kind::InvalidOp,
                         "Datasource ds-other does not belong to the open database db-1"));
  EXPECT_EQ(controller->active()->datasource_id, "ds-a") << "a refused switch leaves the active datasource";

  const auto switched = controller->switch_datasource("ds-b");
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->datasource.id, "ds-b");
  EXPECT_EQ(switched->columns.front().id, "c-b");
  EXPECT_EQ(controller->active()->datasource_id, "ds-b");
  EXPECT_TRUE(controller->switch_datasource("ds-b")) << "switching to the active datasource reactivates it";
}

TEST_F(DatabaseControllerTest, DatasourceIdsThatCannotNameAFileAreRefused) {
  // The lengths 64 and 65 mark the limit on either side. The id with a zero byte is built with an
  // explicit length of 3; from a plain literal it would end at the zero byte and become "a", which
  // is an acceptable name.
  const struct {
    std::string id;
    bool accepted;
  } cases[] = {{"ds-1", true},
               {"0b3c6f0e-4a7d-4b8e-9c1d-2e3f4a5b6c7d", true},
               {"Table_2", true},
               {std::string(64, 'a'), true},
               {std::string(65, 'a'), false},
               {"", false},
               {"..", false},
               {"a/b", false},
               {"a\\b", false},
               {"x.sqlite", false},
               {std::string("a\0b", 3), false},
               {"file:x", false},
               {"é", false}};
  for (const auto& item : cases) {
    const auto path = datasource_store::file_path(folder, item.id);
    EXPECT_EQ(path.has_value(), item.accepted) << item.id;
    if (!item.accepted) {
      // The message repeats the id as given, in full, even when it is empty or contains a zero
      // byte.
      EXPECT_TRUE(fails_with(path, SyncError::Kind::InvalidOp, fmt::format("Invalid datasource id: {}", item.id)));
      // The baseline's name is built from the same id, so it has to refuse the same inputs.
      EXPECT_FALSE(datasource_store::baseline_path(folder, item.id).has_value());
    }
  }
}

// Rows r-1 (remote, cursor 5) and r-2 (local) of ds-a, consumed by a first activation;
// then each case adds entries and reactivates or applies the pending ones.
TEST_F(DatabaseControllerTest, ReplayAppliesWhatTheFileHasNotConsumed) {
  seed_two_databases();
  remote(CreateRow{"ds-a", "r-1", 1.0, "", "d-1"}, 5);
  // The sequence number is kept because the local cursor is expected to equal it after the first
  // activation.
  const std::uint64_t local_seq = submit(CreateRow{"ds-a", "r-2", 2.0, "", "d-2"});
  base::LogCapture capture("sync_lib::database_controller=debug");
  const auto opened = controller->open_database("db-1");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->rows.size(), 2U);
  EXPECT_TRUE(capture.contains("DEBUG sync_lib::database_controller: activate_datasource: datasource=ds-a replayed 2 "
                               "ops, 2 rows, 1 columns"));
  // One cursor per kind of entry: the server cursor comes from r-1, the local one from the
  // sequence number of r-2.
  EXPECT_EQ(cursors(), (datasource_store::LogCursors{5, local_seq}));

  // Consumed entries are not applied again: a row removed behind the log's back stays away,
  // while the unacknowledged local entry is applied again (and changes nothing).
  ASSERT_TRUE(controller->active()->store.connection->execute_batch(
      "DELETE FROM _rows WHERE id = 'r-1'; UPDATE _rows SET modified_at = 42 WHERE id = 'r-2';"));
  // Drops the first activation's line, so the next check sees only what the reactivation logs.
  capture.clear();
  ASSERT_TRUE(controller->switch_datasource("ds-a"));
  // Of the two entries only r-2 is replayed: r-1 has cursor 5, which is not past the stored 5,
  // while r-2 has no acknowledgement yet.
  EXPECT_TRUE(capture.contains("DEBUG sync_lib::database_controller: activate_datasource: datasource=ds-a replayed 1 "
                               "ops, 1 rows, 1 columns"));
  EXPECT_EQ(live_row_ids(), "r-2\n");
  // Had the second insert replaced the row, modified_at would no longer be the 42 written by hand
  // above.
  EXPECT_EQ(sql("SELECT modified_at FROM _rows"), "42\n") << "the re-applied row insert is ignored";

  // Entries that change nothing here (another datasource's, a document's) leave the
  // cursors alone.
  submit(CreateRow{"ds-b", "r-b", 1.0, "", "d-b"});
  // If this document entry counted, the server cursor would jump from 5 to 50, and a later entry
  // of ds-a at cursor 6 would be taken for consumed.
  remote(CreateDoc{"d-9", "col-1", "Nine", "org", "page"}, 50);
  const auto before = cursors();
  ASSERT_TRUE(controller->apply_pending_ops());
  EXPECT_EQ(cursors(), before);
  EXPECT_EQ(live_row_ids(), "r-2\n");
}

// The replay names the operations it applied to this file, in order (a cell write that loses to a newer stamp
// included): not another datasource's entry, nor a document's; and nothing once all is consumed.
TEST_F(DatabaseControllerTest, TheReplayReturnsTheOperationsAppliedToTheFile) {
  seed_two_databases();
  // Opened while the log is still empty, so that everything logged below is pending for the replay
  // and not already consumed by the activation.
  ASSERT_TRUE(controller->open_database("db-1"));
  // The explicit stamps below are offsets from this reading, so both cell writes are newer than it
  // and differ only from each other.
  const std::uint64_t now = store->clock()->now();
  const UpdateCell newer{"ds-a", "r-1", "c-name", R"({"type":"Text","value":"new"})"};
  const UpdateCell older{"ds-a", "r-1", "c-name", R"({"type":"Text","value":"old"})"};
  remote(CreateRow{"ds-a", "r-1", 1.0, "", ""}, 3);
  remote(CreateRow{"ds-b", "r-b", 1.0, "", ""}, 4);
  remote(CreateDoc{"d-9", "col-1", "Nine", "org", "page"}, 5);
  remote(newer, 6, now + 100);
  // Arrives last, at cursor 7, yet carries the smaller stamp (now + 50 against now + 100). Log
  // order and stamp order disagree on purpose.
  remote(older, 7, now + 50);
  const auto replayed = controller->replay_pending_ops();
  ASSERT_TRUE(replayed) << replayed.error().to_string();
  // Cursors 3, 6 and 7 are returned; 4 belongs to ds-b and 5 to a document.
  ASSERT_EQ(replayed->size(), 3U);
  const auto* created = std::get_if<CreateRow>(&*(*replayed)[0].op);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->datasource_id, "ds-a");
  EXPECT_EQ(created->id, "r-1");
  // Both cell writes follow the row's creation, the losing one as well: the result says what was
  // replayed, not what changed a value.
  for (const std::size_t at : {1U, 2U}) {
    const auto* cell = std::get_if<UpdateCell>(&*(*replayed)[at].op);
    ASSERT_NE(cell, nullptr) << at;
    EXPECT_EQ(cell->datasource_id, "ds-a");
    EXPECT_EQ(cell->row_id, "r-1");
    EXPECT_EQ(cell->column_id, "c-name");
  }
  // The larger stamp decides the stored value, not the later arrival.
  EXPECT_EQ(sql("SELECT value_json FROM _cells"), newer.value_json + "\n");
  // All these entries are acknowledged, and the first replay moved the server cursor past them. An
  // empty list is a success here, not an error.
  EXPECT_EQ(controller->replay_pending_ops().value(), std::vector<Op>{});
}

TEST_F(DatabaseControllerTest, AnotherWorkspacesCursorsHideNoEntryOfThisDatasource) {
  seed_two_databases();
  remote(CreateRow{"ds-a", "r-1", 1.0, "", ""}, 5);
  // Another organisation counts its own cursors, far ahead of this one's.
  remote(CreateRow{"ds-other", "r-x", 1.0, "", ""}, 900);
  // A document entry from the other organisation, so neither kind of foreign entry may move the
  // cursor of ds-a.
  remote(CreateDoc{"d-x", "col-x", "X", "org-x", "page"}, 901);
  ASSERT_TRUE(controller->open_database("db-1"));
  // The cursor follows the entries of ds-a alone. Taking the highest one in the log would give
  // 901.
  EXPECT_EQ(cursors().server, 5);

  // This organisation's next entry, cursor 6, still arrives.
  remote(CreateRow{"ds-a", "r-2", 2.0, "", ""}, 6);
  // With a stored cursor of 901, the entry at 6 would look consumed and r-2 would never reach the
  // file.
  ASSERT_TRUE(controller->apply_pending_ops());
  EXPECT_EQ(live_row_ids(), "r-1\nr-2\n");
  EXPECT_EQ(cursors().server, 6);
  ASSERT_TRUE(controller->switch_datasource("ds-a"));
  EXPECT_EQ(live_row_ids(), "r-1\nr-2\n");
}

TEST_F(DatabaseControllerTest, AFailingAcknowledgedEntryCountsAtActivationButStopsPendingOps) {
  seed_two_databases();
  // The file has to exist first, because the trigger is attached to its _rows table.
  ASSERT_TRUE(controller->open_database("db-1"));
  // The file refuses one row, as a full disk or a broken file would.
  const std::string refuse =
      "CREATE TRIGGER refuse BEFORE INSERT ON _rows WHEN NEW.id = 'r-bad' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
  // The trigger is stored in the file itself, so it outlives the reactivation below and refuses
  // r-bad there as well.
  ASSERT_TRUE(controller->active()->store.connection->execute_batch(refuse));
  remote(CreateRow{"ds-a", "r-1", 1.0, "", ""}, 3);
  // Placed between two good rows, so that the test can tell stopping at the failure (r-3 missing)
  // from stepping over it (r-3 present).
  remote(CreateRow{"ds-a", "r-bad", 2.0, "", ""}, 4);
  remote(CreateRow{"ds-a", "r-3", 3.0, "", ""}, 5);

  const auto before = cursors();
  // Pending operations report the first failure to the caller, with the name of the operation in
  // front of the storage error.
  EXPECT_TRUE(fails_with(controller->apply_pending_ops(), SyncError::Kind::Other,
                         "create_row failed: storage error: execute failed: refused"));
  EXPECT_EQ(cursors(), before) << "the walk stopped with the cursors unchanged";
  EXPECT_EQ(live_row_ids(), "r-1\n") << "entries before the failure stay applied";

  // An activation skips the failed entry and counts it as consumed.
  ASSERT_TRUE(controller->switch_datasource("ds-a"));
  // Since the failed walk left the cursors alone, entries 3, 4 and 5 are all replayed here: r-1 is
  // already present, r-bad is refused again and r-3 goes in.
  EXPECT_EQ(live_row_ids(), "r-1\nr-3\n");
  // The cursor passes 4 although that entry failed. Otherwise one bad entry would be replayed on
  // each activation.
  EXPECT_EQ(cursors().server, 5);
  // With the trigger gone an insert of r-bad would succeed, so its absence below shows that the
  // entry is not tried again.
  ASSERT_TRUE(controller->active()->store.connection->execute_batch("DROP TRIGGER refuse;"));
  ASSERT_TRUE(controller->switch_datasource("ds-a"));
  EXPECT_EQ(live_row_ids(), "r-1\nr-3\n") << "not retried";
}

TEST_F(DatabaseControllerTest, ActivationLiftsTheClockToTheNewestCellOfTheFile) {
  seed_two_databases();
  const std::uint64_t hour_ahead = stamp_at(controller_start_ms + 3'600'000, 9);
  const std::uint64_t two_days_ahead = stamp_at(controller_start_ms + 2 * 86'400'000);
  // The order of the cases matters. They share one clock, which does not run backwards, so the
  // larger lift has to come second or the upper bound of the smaller one would fail.
  const struct {
    std::uint64_t cell_stamp;
    std::uint64_t clock_at_least;
    std::uint64_t clock_below;
  } cases[] = {
      {hour_ahead, hour_ahead, hour_ahead + 2},
      // Beyond a day past the wall clock only up to that bound.
      {two_days_ahead, stamp_at(controller_start_ms + 86'400'000), stamp_at(controller_start_ms + 86'400'001)},
  };
  for (const auto& item : cases) {
    // This first open only makes the file available for the write; the second open is the
    // activation that reads the cell's stamp.
    ASSERT_TRUE(controller->open_database("db-1"));
    // Another client's write, in the file but not in this log.
    ASSERT_TRUE(datasource_store::upsert_cell(*controller->active()->store.connection, "r-1", "c-name",
                                              R"({"type":"Text","value":"x"})", item.cell_stamp));
    ASSERT_TRUE(controller->open_database("db-1"));
    EXPECT_GE(store->clock()->current(), item.clock_at_least);
    // The range allows the clock to sit on the stamp or one tick past it in the first case, and
    // anywhere within the millisecond of the one-day bound in the second.
    EXPECT_LT(store->clock()->current(), item.clock_below);
    // The next local write must sort after the cell, or an edit made on this device would lose to
    // the value it replaces. Where the bound applies, the new stamp only has to exceed the bound.
    EXPECT_GT(store->clock()->now(), std::min(item.cell_stamp, item.clock_at_least));
  }
}

// A baseline as the server's snapshot arrives: the file copied by the sqlite3 tool, then
// changed by it.
class DatasourceRebuildTest : public DatabaseControllerTest {
 public:
  void SetUp() override {
    seed_two_databases();
    // Opening before anything is logged creates an empty ds-a file, so the copy taken from it
    // holds none of the rows logged below.
    ASSERT_TRUE(controller->open_database("db-1"));
    baseline = folder / "ds-a.sqlite.base";
    // The tool's backup command makes a consistent copy of a database that the controller still
    // has open, which copying the file's bytes would not ensure.
    run_command(fmt::format("sqlite3 '{}' \".backup '{}'\"", file_of("ds-a").string(), baseline.string()));
    // r-base exists only in the baseline, so finding it after a rebuild proves that the baseline
    // was used.
    run_command(fmt::format("sqlite3 '{}' \"INSERT INTO _rows (id, order_key, document_id, created_at, modified_at, "
                            "created_by, modified_by) VALUES ('r-base', 0.5, '', 1, 1, 'u', 'u');\"",
                            baseline.string()));
    // The log: r-old (in the snapshot, cursor 5), r-new (after it, cursor 9), r-local (not
    // acknowledged), r-undone (undone).
    remote(CreateRow{"ds-a", "r-old", 1.0, "", ""}, 5);
    // At cursor 9 this is the newest acknowledged entry, which is why each rebuild is expected to
    // end with a server cursor of 9.
    remote(CreateRow{"ds-a", "r-new", 2.0, "", ""}, 9);
    submit(CreateRow{"ds-a", "r-local", 3.0, "", ""});
    store->submit_op(Op{CreateRow{"ds-a", "r-undone", 4.0, "", ""}}, "undone-group").value();
    // The entry stays in the log but is marked undone, so r-undone appears in none of the expected
    // row lists.
    ASSERT_TRUE(local_store::mark_undo_group_undone(*store, "undone-group"));
    // What the view keeps in the file, and a row that no log entry explains.
    auto& connection = *controller->active()->store.connection;
    // Set after the baseline was copied, so the baseline has neither setting. They survive a
    // rebuild only if it carries them over from the current file.
    ASSERT_TRUE(datasource_store::set_meta(connection, "sort_specs", R"([{"column_id":"c-name","direction":"desc"}])"));
    ASSERT_TRUE(datasource_store::set_meta(connection, "group_spec", R"({"column_id":"c-name"})"));
    // A rebuild has to drop this row, as neither the baseline nor the log contains it. Its
    // presence would mean that the old file was merely added to.
    ASSERT_TRUE(connection.execute_batch(
        "INSERT INTO _rows (id, order_key, document_id, created_at, modified_at, created_by, modified_by) "
        "VALUES ('r-stray', 9.0, '', 1, 1, 'u', 'u');"));
  }

  void set_baseline_cursor(std::string_view value) {
    // The value is stored as text, which lets a case write something that is no number. Replacing
    // the key lets successive cases reuse the same baseline.
    run_command(fmt::format("sqlite3 '{}' \"INSERT OR REPLACE INTO _meta (key, value) VALUES ('snapshot_cursor', '{}');\"",
                            baseline.string(), value));
  }

  std::filesystem::path baseline;
};

TEST_F(DatasourceRebuildTest, StartsFromTheBaselineOrTheWholeLog) {
  // The cases run in order on one fixture, each starting from the files the previous one left. The
  // case without a snapshot cursor must be first, because nothing removes the key once it is set.
  // With cursor 7, r-old at 5 is skipped as already in the snapshot and r-new at 9 is replayed;
  // with 0 or -3 both are. r-local is not acknowledged, so it is replayed regardless.
  const struct {
    const char* what;
    std::function<void(DatasourceRebuildTest&)> prepare;
    const char* rows;
    const char* event;
    std::int64_t server_cursor;
  } cases[] = {
      {"no snapshot cursor", [](DatasourceRebuildTest&) {}, "r-base\nr-local\nr-new\nr-old\n",
       "DEBUG sync_lib::database_controller: rebuild_active_datasource: baseline restored but no snapshot_cursor, "
       "replaying all",
       9},
      {"snapshot cursor 7", [](DatasourceRebuildTest& t) { t.set_baseline_cursor("7"); }, "r-base\nr-local\nr-new\n",
       "DEBUG sync_lib::database_controller: rebuild_active_datasource: restored from baseline, snapshot_cursor=7", 9},
      {"a snapshot cursor that is no number", [](DatasourceRebuildTest& t) { t.set_baseline_cursor("12x"); },
       "r-base\nr-local\nr-new\nr-old\n",
       "DEBUG sync_lib::database_controller: rebuild_active_datasource: restored from baseline, snapshot_cursor=0", 9},
      {"a negative snapshot cursor", [](DatasourceRebuildTest& t) { t.set_baseline_cursor("-3"); },
       "r-base\nr-local\nr-new\nr-old\n",
       "DEBUG sync_lib::database_controller: rebuild_active_datasource: restored from baseline, snapshot_cursor=-3", 9},
      {"no baseline", [](DatasourceRebuildTest& t) { std::filesystem::remove(t.baseline); }, "r-local\nr-new\nr-old\n", nullptr,
       9},
      {"an unreadable baseline",
       [](DatasourceRebuildTest& t) { std::ofstream(t.baseline, std::ios::trunc) << std::string(4096, 'x'); },
       "r-local\nr-new\nr-old\n",
       "WARN sync_lib::database_controller: rebuild_active_datasource: baseline restore failed (Failed to attach "
       "baseline: storage error: execute failed: file is not a database), falling back to full replay",
       9},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    // Changes the baseline before the log capture starts and before the rebuild looks for it.
    item.prepare(*this);
    base::LogCapture capture("sync_lib::database_controller=debug");
    const auto rows = controller->rebuild_active_datasource();
    ASSERT_TRUE(rows) << rows.error().to_string();
    EXPECT_EQ(live_row_ids(), item.rows);
    // The expected text has one line per row, so its newlines give the number of rows the rebuild
    // must return, for example 4 for the first case.
    EXPECT_EQ(rows->size(), static_cast<std::size_t>(std::count(item.rows, item.rows + std::strlen(item.rows), '\n')));
    if (item.event != nullptr) {
      EXPECT_EQ(capture.lines(), std::vector<std::string>{item.event});
    } else {
      // A missing baseline is an ordinary situation and is replayed from the whole log without a
      // message, unlike an unreadable one, which warns.
      EXPECT_TRUE(capture.lines().empty());
    }
    EXPECT_EQ(cursors().server, item.server_cursor);
    auto& connection = *controller->active()->store.connection;
    // Checked after each case, so the view settings must last through a restored baseline, a full
    // replay and a failed restore alike.
    EXPECT_EQ(datasource_store::get_meta(connection, "sort_specs").value(),
              R"([{"column_id":"c-name","direction":"desc"}])");
    EXPECT_EQ(datasource_store::get_meta(connection, "group_spec").value(), R"({"column_id":"c-name"})");
    EXPECT_EQ(datasource_store::get_meta(connection, "datasource_id").value(), "ds-a");
  }
}

TEST_F(DatabaseControllerTest, WithoutAnActiveDatasourceTheFileOperationsRefuse) {
  EXPECT_TRUE(fails_with(controller->apply_pending_ops(), SyncError::Kind::InvalidOp, "No datasource is open"));
  EXPECT_TRUE(fails_with(controller->rebuild_active_datasource(), SyncError::Kind::InvalidOp, "No datasource is open"));
  EXPECT_TRUE(fails_with(controller->active_columns(), SyncError::Kind::InvalidOp, "No datasource is open"));
  // The arguments name nothing that exists; the missing datasource has to be noticed before any of
  // them is looked up.
  EXPECT_TRUE(fails_with(controller->open_row_document("r", "d", "t", "o"), SyncError::Kind::InvalidOp,
                         "No datasource is open"));
}

TEST_F(DatabaseControllerTest, PendingOpsAndActiveColumnsSeeTheLogsLatestChanges) {
  seed_two_databases();
  ASSERT_TRUE(controller->open_database("db-1"));
  // The new column is in the log but not yet in the file, whose column list is still empty. The
  // seeded c-name belongs to the stored entity only.
  submit(AddColumn{"ds-a", "c-num", "Amount", "number", "{}", 2.0, false, "viewer", "editor"});
  remote(UpdateCell{"ds-a", "r-1", "c-num", R"({"type":"Number","value":3})"}, 4);
  ASSERT_TRUE(controller->apply_pending_ops());
  const auto columns = controller->active_columns();
  ASSERT_TRUE(columns);
  // One column and not two: active_columns answers from the file, where the replay added c-num,
  // and not from the entity with its c-name.
  ASSERT_EQ(columns->size(), 1U);
  EXPECT_EQ(columns->front().id, "c-num");
  // Row r-1 was never created, yet its cell is stored: a cell write does not depend on the row
  // being there.
  EXPECT_EQ(sql("SELECT row_id, value_json FROM _cells"), "r-1|{\"type\":\"Number\",\"value\":3}\n");
  EXPECT_EQ(cursors().server, 4);
}

// ---- After an operation ----

TEST_F(DatabaseControllerTest, TheUndoListKeepsTheLatestHundredGroupsAndANewOneEmptiesRedo) {
  seed_two_databases();
  // Called with nothing open, this has no undo list to add to and must simply return.
  controller->touch_parent_after_op("before-open");
  ASSERT_TRUE(controller->open_database("db-1"));
  // Filled by hand, so that the check at the end has something to see emptied.
  controller->active()->redo_group_ids = {"redo-1", "redo-2"};
  // g0 to g100 are 101 groups, one more than the list keeps, so g0 falls off the front and g1
  // becomes the oldest.
  for (int index = 0; index <= 100; ++index) controller->touch_parent_after_op(fmt::format("g{}", index));
  const auto& undo = controller->active()->undo_group_ids;
  ASSERT_EQ(undo.size(), 100U);
  EXPECT_EQ(undo.front(), "g1");
  EXPECT_EQ(undo.back(), "g100");
  EXPECT_TRUE(controller->active()->redo_group_ids.empty());
}

TEST_F(DatabaseControllerTest, TheParentDocumentIsMarkedModifiedNowByTheActingUser) {
  seed_two_databases();
  seed_document("doc-db");
  // Reads the stored document anew on each call, so a copy taken before a touch can be compared
  // with the state after it.
  auto read_document = [&] { return local_store::get_document(*store, "doc-db").value().value(); };

  // Without an active datasource nothing is touched.
  controller->touch_parent_after_op("g0");
  EXPECT_EQ(read_document().modified, 1);

  ASSERT_TRUE(controller->open_database("db-1"));
  // Five seconds back: a modification time taken straight from the wall clock would now be lower
  // than stamps already given out.
  wall.set_system(std::chrono::system_clock::time_point{std::chrono::milliseconds{controller_start_ms - 5000}});
  const std::uint64_t earlier = store->clock()->now();
  controller->touch_parent_after_op("g1");
  const auto touched = read_document();
  // The modification time is compared with a full clock stamp, counter bits included, and not with
  // plain milliseconds.
  EXPECT_GT(static_cast<std::uint64_t>(touched.modified), earlier) << "even with the wall clock set back";
  EXPECT_EQ(touched.modified_by, store->client_id()) << "nobody is signed in";
  EXPECT_EQ(touched.title, "Doc");
  // From here on a user is known, and that id takes the place of the client id as the one who
  // modified the document.
  ASSERT_TRUE(store->adopt_snapshot_user("u-7"));
  controller->touch_parent_document();
  EXPECT_EQ(read_document().modified_by, "u-7");
  // The wall clock has not moved between the two touches, so the increase comes from the logical
  // clock alone.
  EXPECT_GT(read_document().modified, touched.modified);
}

TEST_F(DatabaseControllerTest, ADatabaseWithoutDocumentTouchesNothing) {
  seed_database("db-1", "");
  seed_datasource("ds-a", "db-1");
  // The document exists but db-1 does not refer to it, so a touch that reached it anyway would
  // show up in the dump.
  seed_document("doc-db");
  ASSERT_TRUE(controller->open_database("db-1"));
  // Taken after the open, so that the comparison covers the effect of the touch and nothing
  // earlier.
  const auto before = testing::dump(*memory);
  base::LogCapture capture;
  controller->touch_parent_after_op("g1");
  EXPECT_EQ(testing::dump(*memory), before);
  EXPECT_TRUE(capture.lines().empty());
  // The undo group is recorded even though there is no document to mark: the two steps do not
  // depend on each other.
  EXPECT_EQ(controller->active()->undo_group_ids, std::vector<std::string>{"g1"});
}

}  // namespace
}  // namespace sync_lib
