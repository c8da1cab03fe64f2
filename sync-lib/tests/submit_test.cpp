// Operation submission: the next sequence number, the logged entry and its apply as one
// batch, store failures that log nothing, threads submitting at once, and the clock
// resuming above the log after a restart.
#include <functional>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "op_schema/local_log_entry.hpp"
#include "store_fixture.hpp"
#include "sync_lib/apply.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/read_state.hpp"
#include "workload.hpp"

namespace sync_lib::testing {
namespace {

using Kind = SyncError::Kind;
using namespace op_schema;
using sync_stack_local::KvOperation;
using sync_stack_local::StoreError;

// Exercises submission through a LocalStore over in-memory tables: a test submits operations, then
// checks the outcome both through the store's own reads and by decoding raw log entries from the
// memory beneath it. The memory outlives the store object, so opening a second store over it plays
// the part of a restart. The clock is set by hand, which makes stamps predictable to the last bit.
// The longer tests also compare the tables with a rebuild from the log, so that a result which
// holds only until the next rebuild is caught.
Op create_org(std::string id) { return Op{CreateOrg{std::move(id), "Name", "slug"}}; }

// Reads the memory directly, so what is checked is the stored bytes and not the store's own view.
// A missing entry fails the expectation by number before empty bytes are decoded in its place.
LocalLogEntry logged(MemoryKvStore& memory, std::uint64_t seq) {
  const auto value = memory.get(KvTable::OpLog, seq_key(seq)).value();
  EXPECT_TRUE(value.has_value()) << "no entry " << seq;
  return LocalLogEntry::decode(value.value_or(Bytes{})).value();
}

class SubmitTest : public StoreFixture {
 public:
  // Replaces the base SetUp, whose reopen() would open the store without the hand-set clock. Tests
  // also call it midway as a restart: it swaps in a new LocalStore and keeps whatever `memory`
  // points to. A restart here must go through this method, not reopen().
  void SetUp() override {
    auto opened = LocalStore::open(memory, std::make_shared<Hlc>(wall));
    ASSERT_TRUE(opened.has_value());
    store = std::move(*opened);
  }
  base::ManualClock wall;
};

TEST_F(SubmitTest, NextLocalSeqIsTheLargestEightByteKeyPlusOne) {
  EXPECT_EQ(local_store::next_local_seq(*store).value(), 1u);
  // The values are empty because only the keys matter to the numbering.
  for (const std::uint64_t seq : {1, 2, 7}) ASSERT_TRUE(memory->put(KvTable::OpLog, seq_key(seq), {}));
  // A four-byte key is no sequence number, so it must not count: the answer stays 7 + 1 = 8,
  // whatever its bytes would give as a number.
  ASSERT_TRUE(memory->put(KvTable::OpLog, Bytes{0xff, 0xff, 0xff, 0xff}, {}));
  EXPECT_EQ(local_store::next_local_seq(*store).value(), 8u);
  SetUp();  // submission counts on from where opening found the log
  EXPECT_EQ(store->submit_op(create_org("o"), "").value(), 8u);
  EXPECT_EQ(store->submit_op(create_org("o2"), "").value(), 9u);
}

TEST_F(SubmitTest, TheEntryIsLoggedWithItsIdentityThenApplied) {
  // Has to come before the submission, since without a user the entry would carry the client id
  // instead.
  ASSERT_TRUE(store->adopt_snapshot_user("u-1"));
  const auto seq = store->submit_op(create_org("o-1"), "group-1").value();
  const LocalLogEntry entry = logged(*memory, seq);
  EXPECT_EQ(entry.local_seq, seq);
  EXPECT_FALSE(entry.acknowledged);
  EXPECT_FALSE(entry.undone);
  EXPECT_EQ(entry.server_cursor, std::nullopt);
  EXPECT_EQ(entry.entry.schema_version, 1u);
  EXPECT_TRUE(base::is_uuid_text(entry.entry.op_id));
  EXPECT_EQ(entry.entry.client_id, store->client_id());
  EXPECT_EQ(entry.entry.user_id, "u-1");
  EXPECT_EQ(entry.entry.undo_group_id, "group-1");
  // A stamp is the wall clock's milliseconds shifted left by 16 bits. The first stamp of a
  // millisecond leaves the low bits zero.
  EXPECT_EQ(entry.entry.timestamp_hlc, static_cast<std::uint64_t>(wall.unix_millis()) << 16);
  EXPECT_EQ(entry.entry.op, create_org("o-1"));
  // Only the apply step writes the organization table, so this read shows that the entry was
  // applied as well as logged.
  EXPECT_EQ(local_store::get_organization(*store, "o-1").value()->effective_role, "owner");

  const auto second = store->submit_op(create_org("o-2"), "").value();
  // The wall clock has not moved, so the second stamp differs from the first by one in the low
  // bits.
  EXPECT_EQ(logged(*memory, second).entry.timestamp_hlc, entry.entry.timestamp_hlc + 1);
  EXPECT_EQ(logged(*memory, second).entry.undo_group_id, "");
}

TEST_F(SubmitTest, WithoutAUserTheClientStandsInAndOwnsWhatItCreates) {
  const auto seq = store->submit_op(create_org("o-1"), "").value();
  EXPECT_EQ(logged(*memory, seq).entry.user_id, store->client_id());
  EXPECT_EQ(local_store::get_organization(*store, "o-1").value()->effective_role, "owner");
}

TEST_F(SubmitTest, AFailedApplyLeavesTheEntryLogged) {
  // An operation without a variant fails in the apply, not in the store. Unlike a store failure,
  // it returns an error and still leaves entry 1 in the log, so an error alone does not mean that
  // nothing was logged.
  EXPECT_TRUE(fails_with(store->submit_op(Op{}, ""), Kind::Other, "Op missing variant"));
  EXPECT_FALSE(logged(*memory, 1).entry.op->op.has_value());
  EXPECT_FALSE(logged(*memory, 1).acknowledged);
}

TEST_F(SubmitTest, StoreFailuresAreOtherAndNothingIsLogged) {
  memory->fail_call(KvOperation::Get, 1, StoreError::storage("get"));
  EXPECT_TRUE(fails_with(store->submit_op(create_org("o-1"), ""), Kind::Other, "storage error: get"));
  memory->fail_call(KvOperation::WriteBatch, 1, StoreError::storage("database or disk is full"));
  EXPECT_TRUE(fails_with(store->submit_op(create_org("o-1"), ""), Kind::Other,
                         "storage error: database or disk is full"));
  EXPECT_EQ(local_store::get_organization(*store, "o-1").value(), std::nullopt);
  EXPECT_EQ(table_size(KvTable::OpLog), 0u);
  // The two failures used up 1 and 2, so this submission gets 3 while the log holds a single
  // entry. Sequence numbers rise but may have gaps; code must not take the highest one for a
  // count.
  EXPECT_EQ(store->submit_op(create_org("o-1"), "").value(), 3u) << "a failed submission skips its number";
  EXPECT_EQ(table_size(KvTable::OpLog), 1u);
}

TEST_F(SubmitTest, EightThreadsSubmittingAtOnceLoseNoEntry) {
  constexpr int threads = 8;
  constexpr int per_thread = 50;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        ASSERT_TRUE(store->submit_op(Op{MarkDocRead{"d-" + std::to_string(t), i}}, ""));
      }
    });
  }
  for (auto& worker : workers) worker.join();
  const auto entries = memory->scan_all(KvTable::OpLog).value();
  // Two submissions given the same number would share a key and one would overwrite the other,
  // leaving fewer than 8 * 50 = 400 entries.
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(threads * per_thread));
  std::set<std::string> op_ids;
  std::set<std::uint64_t> stamps;
  for (const auto& [key, value] : entries) {
    const auto entry = LocalLogEntry::decode(value).value();
    EXPECT_EQ(LocalLogEntry::seq_from_key(key), entry.local_seq);
    op_ids.insert(entry.entry.op_id);
    stamps.insert(entry.entry.timestamp_hlc);
  }
  EXPECT_EQ(op_ids.size(), entries.size());
  // Sets drop duplicates, so equal sizes mean that no two threads drew the same stamp.
  EXPECT_EQ(stamps.size(), entries.size());
}

// Each thread renames and moves the same document; whatever the interleaving, the document
// ends with the value of the last acknowledged rename and of the last acknowledged move.
TEST_F(SubmitTest, TwoThreadsChangingOneDocumentEndWithTheLastAcknowledgedValues) {
  ASSERT_TRUE(store->submit_op(Op{CreateDoc{"d", "c-0", "Start", "o", "regular"}}, ""));
  constexpr int per_thread = 1'000;
  struct Acknowledged {
    std::uint64_t seq = 0;
    std::string value;
  };
  std::array<Acknowledged, 2> last_title;
  std::array<Acknowledged, 2> last_collection;
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        const std::string value = std::to_string(t) + "-" + std::to_string(i);
        // The threads alternate in opposite phase: at i = 0 thread 0 renames while thread 1 moves,
        // at i = 1 the other way round. Each ends with 500 renames and 500 moves, the last renames
        // being "t0-998" and "t1-999".
        const bool renames = (i + t) % 2 == 0;
        auto seq = store->submit_op(renames ? Op{RenameDoc{"d", "t" + value}} : Op{MoveDoc{"d", "c" + value}}, "");
        ASSERT_TRUE(seq.has_value());
        (renames ? last_title : last_collection)[t] = {*seq, (renames ? "t" : "c") + value};
      }
    });
  }
  for (auto& worker : workers) worker.join();
  // Within a thread the last acknowledgement has its highest number, so the larger of the two
  // numbers marks the last change overall.
  const auto latest = [](const std::array<Acknowledged, 2>& both) {
    return both[0].seq > both[1].seq ? both[0].value : both[1].value;
  };
  const auto document = local_store::get_document(*store, "d").value().value();
  EXPECT_EQ(document.title, latest(last_title));
  EXPECT_EQ(document.collection_id, latest(last_collection));
  workload::expect_tables_as_rebuilt(*store);
}

// Every key-value call of a submission made to fail in turn: the submission reports the
// store's error and the store is exactly as before (nothing logged, nothing applied), so
// that submitting again cannot send the operation twice.
TEST_F(SubmitTest, AStoreFailureAnywhereLeavesTheWholeOperationOutOrIn) {
  struct Case {
    std::string name;
    std::function<Op()> op;
    std::string group;
  };
  const std::vector<Case> cases = {
      {"a rename", [] { return Op{RenameDoc{"d-1", "Renamed"}}; }, "g-new"},
      {"a tag link with its search record", [] { return Op{AddTagToDoc{"d-1", "blue"}}; }, "g-new"},
      {"a read mark", [] { return Op{MarkDocRead{"d-1", 99}}; }, "g-new"},
      {"an Undo with its marks and rebuild", [] { return Op{Undo{"g-1"}}; }, "g-1"},
      {"a Redo with its marks and rebuild", [] { return Op{Redo{"g-2"}}; }, "g-2"},
  };
  // g-1: a tag, its link and a rename, all undone together; g-2: a rename already undone.
  const auto prepare = [&] {
    // A new memory for each trial, so that neither data nor armed failures carry over from the one
    // before.
    memory = std::make_shared<MemoryKvStore>();
    SetUp();
    workload::seed(*store);
    ASSERT_TRUE(store->submit_op(Op{CreateDoc{"d-1", "c-1", "Doc", "o", "regular"}}, ""));
    ASSERT_TRUE(store->submit_op(Op{CreateTag{"c-1", "red", "red", "", "o"}}, "g-1"));
    ASSERT_TRUE(store->submit_op(Op{CreateTag{"c-1", "blue", "blue", "", "o"}}, ""));
    ASSERT_TRUE(store->submit_op(Op{AddTagToDoc{"d-1", "red"}}, "g-1"));
    ASSERT_TRUE(store->submit_op(Op{RenameDoc{"d-1", "Once"}}, "g-1"));
    ASSERT_TRUE(store->submit_op(Op{RenameDoc{"d-1", "Twice"}}, "g-2"));
    // Leaves g-2 undone, which gives the Redo case something to bring back.
    ASSERT_TRUE(store->submit_op(Op{Undo{"g-2"}}, "g-2"));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare();
    const Dump before = dump(*memory);
    // Drops the calls made by the preparation and the dump, leaving just those of the submission
    // under test.
    memory->clear_call_log();
    ASSERT_TRUE(store->submit_op(c.op(), c.group));
    // Copied before the rebuild check below, which makes store calls of its own.
    const auto calls = memory->call_log();
    // An operation that changed nothing would pass the unchanged comparisons below without proving
    // anything.
    ASSERT_FALSE(dump(*memory) == before);
    workload::expect_tables_as_rebuilt(*store);

    std::map<KvOperation, std::size_t> seen;
    for (const auto& call : calls) {
      // Failures are armed by kind and count, so the log is turned into such pairs: Get, Get,
      // WriteBatch becomes Get 1, Get 2, WriteBatch 1.
      const std::size_t nth = ++seen[call.operation];
      prepare();
      // Taken anew for each trial, because operation ids differ from one preparation to the next
      // and `before` would not match.
      const Dump unchanged = dump(*memory);
      // Armed only after the preparation and the dump, so that their calls are not the ones
      // counted or failed.
      memory->fail_call(call.operation, nth, StoreError::storage("database or disk is full"));
      EXPECT_TRUE(fails_with(store->submit_op(c.op(), c.group), Kind::Other,
                             "storage error: database or disk is full"))
          << describe(call);
      // A failure still armed could otherwise hit the dump that follows.
      memory->clear_failures();
      EXPECT_TRUE(dump(*memory) == unchanged) << "the store changed after the failure of " << describe(call);
    }
  }
}

// A wall clock set an hour back between two runs: the new run's stamps still follow the
// logged ones, so its changes win now and after any rebuild. Stamps far ahead in the
// log or in the rebuild base (another device's, logged as they came) count as well.
TEST_F(SubmitTest, ReopeningResumesTheClockAboveTheLogAndTheRebuildBase) {
  using std::chrono::system_clock;
  const auto at = [](std::int64_t millis) { return system_clock::time_point{std::chrono::milliseconds{millis}}; };
  constexpr std::int64_t now_ms = 1'700'000'000'000;
  constexpr std::int64_t hour_ms = 3'600'000;
  // The same layout as a logged stamp: milliseconds above 16 low bits.
  const auto stamp_at = [](std::int64_t millis) { return static_cast<std::uint64_t>(millis) << 16; };
  struct Case {
    std::string name;
    std::function<void(LocalStore&)> before_restart;
    std::uint64_t highest_stamp;
  };
  const std::vector<Case> cases = {
      {"our own entries, the wall clock then an hour back",
       [&](LocalStore& s) {
         // The document's creation took stamp_at(now_ms), so this rename gets + 1 and the move
         // after it + 2, the highest stamp expected.
         ASSERT_TRUE(s.submit_op(Op{RenameDoc{"d", "Before"}}, ""));
         ASSERT_TRUE(s.submit_op(Op{MoveDoc{"d", "c-before"}}, ""));
       },
       stamp_at(now_ms) + 2},
      {"a remote entry two days ahead",
       [&](LocalStore& s) {
         auto remote = entry_of(RenameDoc{"d", "Remote"}, stamp_at(now_ms + 48 * hour_ms));
         remote.op_id = "remote";
         // Applying changes the tables and recording writes the log; a remote entry needs both for
         // its stamp to be found again on reopening.
         ASSERT_TRUE(local_store::apply_log_entry(s, remote));
         ASSERT_TRUE(op_log_reader::record_remote_entry(s, remote, 7));
       },
       stamp_at(now_ms + 48 * hour_ms)},
      {"a rebuild base's document two days ahead",
       [&](LocalStore& s) {
         Snapshot snapshot;
         Document document = local_store::get_document(s, "d").value().value();
         document.title = "Snapshot";
         // The stamp ahead of time sits in the document alone; no log entry carries it, so reading
         // the log would not be enough to resume the clock.
         document.modified = static_cast<std::int64_t>(stamp_at(now_ms + 48 * hour_ms));
         snapshot.documents.push_back(document);
         ASSERT_TRUE(s.put_document(document));
         ASSERT_TRUE(local_store::save_rebuild_base(s, snapshot));
       },
       stamp_at(now_ms + 48 * hour_ms)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory = std::make_shared<MemoryKvStore>();
    // The case before left the wall clock an hour back, so it is set again before the store opens.
    wall.set_system(at(now_ms));
    SetUp();
    ASSERT_TRUE(store->submit_op(Op{CreateDoc{"d", "c-0", "Start", "o", "regular"}}, ""));
    c.before_restart(*store);

    wall.set_system(at(now_ms - hour_ms));
    SetUp();
    // Checked before any new submission: opening by itself must lift the clock to the highest
    // stamp, though the wall clock now reads lower.
    EXPECT_EQ(store->clock()->current(), c.highest_stamp);
    const auto seq = store->submit_op(Op{RenameDoc{"d", "After"}}, "").value();
    ASSERT_TRUE(store->submit_op(Op{MoveDoc{"d", "c-after"}}, ""));
    EXPECT_EQ(logged(*memory, seq).entry.timestamp_hlc, c.highest_stamp + 1);
    // The tables are checked first as the submissions left them, then after a rebuild, where the
    // stamps of old and new changes are weighed again.
    for (const bool rebuilt : {false, true}) {
      if (rebuilt) {
        ASSERT_TRUE(local_store::rebuild_tables_from_op_log(*store));
      }
      const auto document = local_store::get_document(*store, "d").value().value();
      EXPECT_EQ(document.title, "After") << (rebuilt ? "after a rebuild" : "");
      EXPECT_EQ(document.collection_id, "c-after") << (rebuilt ? "after a rebuild" : "");
    }
  }
}

}  // namespace
}  // namespace sync_lib::testing
