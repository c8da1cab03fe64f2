// The overlay store against the in-memory store doing the same operations directly: every
// read through the overlay answers as the direct store does, nothing held reaches the
// store beneath before commit, and commit leaves it exactly as the direct store is.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "overlay_kv_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace sync_lib::testing {
namespace {

using detail::OverlayKvStore;
using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::KvOperation;
using sync_stack_local::KvPair;
using sync_stack_local::KvStore;
using sync_stack_local::KvTable;
using sync_stack_local::MemoryKvStore;
using sync_stack_local::StoreError;

// Copies the characters of the text into a byte vector, so keys and values in the cases below read
// as words.
Bytes b(std::string_view text) { return {text.begin(), text.end()}; }
// Spells bytes out as numbers, for keys such as a lone zero or 0xff that ordinary text does not
// give.
Bytes raw(std::initializer_list<std::uint8_t> bytes) { return bytes; }

// Tables written through the overlay, and one nothing writes.
constexpr KvTable held = KvTable::Documents;
constexpr KvTable other_held = KvTable::Tags;
constexpr KvTable third_held = KvTable::DocumentReadState;
constexpr KvTable untouched = KvTable::Users;
// The first three tables take writes in the cases; Users is only seeded, so a write that strayed
// into the wrong table would show up there as a difference.
const std::vector<KvTable> checked_tables = {held, other_held, third_held, untouched};

// Keys around the byte order's edges: the empty key, a zero byte, a proper prefix, 0xff.
const std::vector<Bytes> probe_keys = {
    Bytes{}, raw({0x00}), b("a"), b("a\0b"), b("ab"), b("b"), b("c"), b("d"), b("e"),
    raw({0x7f}), raw({0x80}), raw({0xff}), raw({0xff, 0x00}),
};

// Writes the same rows to whichever store it is given, so two stores seeded by it start equal. It
// returns void because ASSERT_TRUE can only be used in a function that does.
void seed(const KvStore& store) {
  for (const auto& [table, key, value] :
       std::vector<std::tuple<KvTable, Bytes, Bytes>>{
           {held, b("a"), b("1")}, {held, b("b"), b("2")}, {held, b("d"), b("4")},
           {held, raw({0xff}), b("high")}, {held, b("a\0b"), b("zero")},
           {other_held, b("x"), b("X")}, {third_held, b("r"), b("old")}, {untouched, b("u"), b("U")}}) {
    ASSERT_TRUE(store.put(table, key, value));
  }
}

// Takes a snapshot by scanning each table in the library's own list, not just the checked ones, so
// two snapshots compare equal only when the whole stores match.
std::vector<std::vector<KvPair>> every_table(const KvStore& store) {
  std::vector<std::vector<KvPair>> tables;
  for (const auto table : sync_stack_local::all_kv_tables) {
    tables.push_back(store.scan_all(table).value());
  }
  return tables;
}

// Every read the interface has, over the probe keys and every range between two of them.
void expect_same_reads(const KvStore& overlay, const KvStore& direct) {
  // Thirteen probe keys make 13 gets and 169 ranges for each table. The pairs include a key with
  // itself and a start that sorts after its end, so empty and reversed ranges have to agree as
  // well.
  for (const auto table : checked_tables) {
    SCOPED_TRACE(sync_stack_local::table_name(table));
    EXPECT_EQ(overlay.scan_all(table).value(), direct.scan_all(table).value());
    for (const auto& key : probe_keys) {
      // A missing key reads as nullopt on both sides, so this also proves that removed and absent
      // keys look the same through the overlay.
      EXPECT_EQ(overlay.get(table, key).value(), direct.get(table, key).value());
      for (const auto& end : probe_keys) {
        EXPECT_EQ(overlay.range(table, key, end).value(), direct.range(table, key, end).value());
      }
    }
  }
}

// One sequence of writes. It takes the KvStore interface, so the same function drives the
// in-memory store and the overlay with identical operations.
struct OverlayCase {
  std::string name;
  std::function<void(const KvStore&)> run;
};

const std::vector<OverlayCase>& cases() {
  static const std::vector<OverlayCase> all = {
      {"puts over stored and new keys",
       [](const KvStore& s) {
         // The key b is stored beneath, so the held value has to hide the stored one; c is new and
         // has to be merged into its place in the scan order.
         ASSERT_TRUE(s.put(held, b("b"), b("two")));
         ASSERT_TRUE(s.put(held, b("c"), b("3")));
         // The empty key sorts before every other one.
         ASSERT_TRUE(s.put(held, Bytes{}, b("empty key")));
         // The value is empty here: a key holding no bytes must still read as present, not as
         // removed.
         ASSERT_TRUE(s.put(held, raw({0xff, 0x00}), Bytes{}));
       }},
      {"removes of stored, absent and freshly put keys",
       [](const KvStore& s) {
         ASSERT_TRUE(s.remove(held, b("a")));
         // Removing a key that neither store has is a success, not an error.
         ASSERT_TRUE(s.remove(held, b("zz")));
         ASSERT_TRUE(s.put(held, b("c"), b("3")));
         // The key c exists only as a held write, so after this it must be absent from reads and
         // from the store beneath after commit.
         ASSERT_TRUE(s.remove(held, b("c")));
       }},
      {"a removed key put again",
       [](const KvStore& s) {
         ASSERT_TRUE(s.remove(held, b("d")));
         // The later put has to replace the held removal; if the removal still counted, d would
         // read as missing and commit would delete it.
         ASSERT_TRUE(s.put(held, b("d"), b("back")));
       }},
      {"a clear, then puts, one over a key the store beneath holds",
       [](const KvStore& s) {
         ASSERT_TRUE(s.clear_table(held));
         // After the clear the stored "2" under b no longer counts, and the new value does. Once
         // committed, the table holds just b and e.
         ASSERT_TRUE(s.put(held, b("b"), b("new b")));
         ASSERT_TRUE(s.put(held, b("e"), b("5")));
       }},
      {"a clear, a put, then that key removed",
       [](const KvStore& s) {
         ASSERT_TRUE(s.clear_table(held));
         ASSERT_TRUE(s.put(held, b("a"), b("1 again")));
         // Dropping the held put is not enough here: the value stored beneath under a must not
         // show through again, because the clear still covers it.
         ASSERT_TRUE(s.remove(held, b("a")));
         // The key d was only ever stored beneath and is already gone through the clear, so
         // removing it must change nothing.
         ASSERT_TRUE(s.remove(held, b("d")));
       }},
      {"writes made before a clear are dropped by it",
       [](const KvStore& s) {
         ASSERT_TRUE(s.put(held, b("c"), b("3")));
         ASSERT_TRUE(s.remove(held, b("a")));
         // Both the put of c and the removal of a come before the clear, so c must not reappear
         // afterwards.
         ASSERT_TRUE(s.clear_table(held));
         // A write to another table shows that the clear is confined to its own table.
         ASSERT_TRUE(s.put(other_held, b("y"), b("Y")));
       }},
      {"a clear of a table the store beneath holds nothing in",
       [](const KvStore& s) {
         // The seed puts no row in Spaces, so the clear has nothing to delete and only the put
         // that follows leaves a trace.
         ASSERT_TRUE(s.clear_table(KvTable::Spaces));
         ASSERT_TRUE(s.put(KvTable::Spaces, b("s"), b("S")));
       }},
      {"a batch whose later steps see the earlier ones",
       [](const KvStore& s) {
         std::vector<BatchOp> batch;
         // Steps apply in order: c is put and then removed, so it ends absent, while b is removed
         // and then put, so it ends as "batched b". Applying all puts before all removes would
         // lose b.
         batch.push_back(BatchOp::put(held, b("c"), b("3")));
         batch.push_back(BatchOp::remove(held, b("c")));
         batch.push_back(BatchOp::remove(held, b("b")));
         batch.push_back(BatchOp::put(held, b("b"), b("batched b")));
         batch.push_back(BatchOp::put(other_held, b("x"), b("batched X")));
         batch.push_back(BatchOp::remove(held, raw({0xff})));
         ASSERT_TRUE(s.write_batch(std::move(batch)));
       }},
      {"a batch over several tables",
       [](const KvStore& s) {
         std::vector<BatchOp> batch;
         batch.push_back(BatchOp::put(third_held, b("r"), b("new")));
         batch.push_back(BatchOp::put(held, b("c"), b("3")));
         batch.push_back(BatchOp::put(third_held, b("s"), b("S")));
         // This removes the s put one step earlier in the same batch, so third_held ends with only
         // r, now "new" instead of the seeded "old".
         batch.push_back(BatchOp::remove(third_held, b("s")));
         ASSERT_TRUE(s.write_batch(std::move(batch)));
       }},
      {"a table written, cleared and written again",
       [](const KvStore& s) {
         ASSERT_TRUE(s.put(third_held, b("q"), b("Q")));
         // The clear drops both the held q and the seeded r, leaving p as the table's only row
         // after the next put.
         ASSERT_TRUE(s.clear_table(third_held));
         ASSERT_TRUE(s.put(third_held, b("p"), b("P")));
         ASSERT_TRUE(s.remove(third_held, b("zz")));
       }},
      {"an empty batch", [](const KvStore& s) { ASSERT_TRUE(s.write_batch({})); }},
  };
  return all;
}

TEST(OverlayKvStoreTest, ReadsAndCommitMatchTheSameOperationsMadeDirectly) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    auto direct = std::make_shared<MemoryKvStore>();
    auto beneath = std::make_shared<MemoryKvStore>();
    seed(*direct);
    seed(*beneath);
    // Taken before the overlay exists, this is what the store beneath must still equal until
    // commit.
    const auto seeded = every_table(*beneath);
    OverlayKvStore overlay(beneath);

    c.run(*direct);
    // The overlay gets the very operations the direct store just got, which makes the direct store
    // the expected answer for every comparison that follows.
    c.run(overlay);
    expect_same_reads(overlay, *direct);
    EXPECT_EQ(every_table(*beneath), seeded) << "nothing reaches the store beneath before commit";

    ASSERT_TRUE(overlay.commit());
    EXPECT_EQ(every_table(*beneath), every_table(*direct));
    // Nothing is held any more: the overlay now reads as the store beneath.
    expect_same_reads(overlay, *direct);
    // With nothing held, a second commit must still succeed and leave the store as the first one
    // did.
    ASSERT_TRUE(overlay.commit());
    EXPECT_EQ(every_table(*beneath), every_table(*direct));
  }
}

TEST(OverlayKvStoreTest, CommitIsOneBatchAndDroppingTheOverlayDiscardsEverything) {
  auto beneath = std::make_shared<MemoryKvStore>();
  seed(*beneath);
  const auto seeded = every_table(*beneath);
  {
    // This overlay goes out of scope without a commit, so its clear, put and removal must all
    // vanish with it.
    OverlayKvStore overlay(beneath);
    ASSERT_TRUE(overlay.clear_table(held));
    ASSERT_TRUE(overlay.put(held, b("n"), b("N")));
    ASSERT_TRUE(overlay.remove(other_held, b("x")));
  }
  EXPECT_EQ(every_table(*beneath), seeded);

  OverlayKvStore overlay(beneath);
  ASSERT_TRUE(overlay.clear_table(held));
  ASSERT_TRUE(overlay.put(held, b("b"), b("kept")));
  ASSERT_TRUE(overlay.remove(other_held, b("x")));
  // The seeding went through put, and those calls would trip the checks on the log below, so the
  // log is emptied just before commit.
  beneath->clear_call_log();
  ASSERT_TRUE(overlay.commit());
  std::size_t batches = 0;
  for (const auto& call : beneath->call_log()) {
    // Commit may read the store beneath, but single writes are ruled out: a failure between two of
    // them would leave the store half changed. All changes have to travel in one batch.
    EXPECT_NE(call.operation, KvOperation::Put);
    EXPECT_NE(call.operation, KvOperation::Delete);
    EXPECT_NE(call.operation, KvOperation::ClearTable);
    if (call.operation == KvOperation::WriteBatch) ++batches;
  }
  EXPECT_EQ(batches, 1u);
  // The key b was stored before the clear and put again after it. The batch must therefore not end
  // with b deleted, while the other seeded rows go.
  EXPECT_EQ(beneath->scan_all(held).value(), (std::vector<KvPair>{{b("b"), b("kept")}}));
  // The seed gives this table only x, so its removal leaves the table empty.
  EXPECT_TRUE(beneath->scan_all(other_held).value().empty());
}

// A key the store beneath gained after the clear is still deleted: the clear counts for
// what the table holds at commit, not at the time of the clear.
TEST(OverlayKvStoreTest, AClearedTableLosesWhatTheStoreBeneathGainedMeanwhile) {
  auto beneath = std::make_shared<MemoryKvStore>();
  seed(*beneath);
  OverlayKvStore overlay(beneath);
  ASSERT_TRUE(overlay.clear_table(held));
  ASSERT_TRUE(overlay.put(held, b("kept"), b("K")));
  // Written straight to the store beneath, so the overlay has no record of this key when it
  // commits.
  ASSERT_TRUE(beneath->put(held, b("meanwhile"), b("M")));
  ASSERT_TRUE(overlay.commit());
  EXPECT_EQ(beneath->scan_all(held).value(), (std::vector<KvPair>{{b("kept"), b("K")}}));
}

TEST(OverlayKvStoreTest, AFailureBeneathChangesNothingAndKeepsWhatIsHeld) {
  // Each entry arms one failure in the store beneath, at a different point on the way through
  // commit.
  struct Failure {
    std::string name;
    std::function<void(MemoryKvStore&)> arm;
  };
  const std::vector<Failure> failures = {
      {"the commit's batch", [](MemoryKvStore& m) {
         m.fail_call(KvOperation::WriteBatch, 1, StoreError::storage("disk full"));
       }},
      {"one key of the commit", [](MemoryKvStore& m) {
         // Only the write of c is refused, yet the clear and the removal of x in the same commit
         // must not take effect either.
         m.fail_writes_of(held, b("c"), StoreError::storage("disk full"));
       }},
      {"the scan of a cleared table", [](MemoryKvStore& m) {
         // Commit has to scan a cleared table to learn which keys to delete, so it can fail before
         // any write is tried.
         m.fail_call(KvOperation::ScanAll, 1, StoreError::storage("unreadable"));
       }},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    auto direct = std::make_shared<MemoryKvStore>();
    auto beneath = std::make_shared<MemoryKvStore>();
    seed(*direct);
    seed(*beneath);
    const auto seeded = every_table(*beneath);
    OverlayKvStore overlay(beneath);
    const auto run = [](const KvStore& s) {
      ASSERT_TRUE(s.clear_table(held));
      ASSERT_TRUE(s.put(held, b("c"), b("3")));
      ASSERT_TRUE(s.remove(other_held, b("x")));
    };
    run(*direct);
    run(overlay);
    // Armed only after the seeding, the snapshot and the held writes, so that the commit is the
    // first call to meet the failure.
    failure.arm(*beneath);
    // Holding writes has not met a failure beneath, so the flag is still down; the failed commit
    // is what raises it.
    EXPECT_FALSE(overlay.has_failed_beneath());
    EXPECT_FALSE(overlay.commit());
    EXPECT_TRUE(overlay.has_failed_beneath());
    // Checks that the failed commit wrote nothing, not even a part of its changes.
    EXPECT_EQ(every_table(*beneath), seeded);
    beneath->clear_failures();
    // The held writes survived the failure: reads still answer as if they had been applied, and
    // the next commit can simply be tried again.
    expect_same_reads(overlay, *direct);
    ASSERT_TRUE(overlay.commit());
    EXPECT_EQ(every_table(*beneath), every_table(*direct));
  }
}

// A read that fails beneath fails through the overlay; one the overlay can answer alone
// (a cleared table, a key it holds) does not reach the store beneath.
TEST(OverlayKvStoreTest, ReadFailuresBeneathPassThroughWhereTheStoreBeneathIsRead) {
  auto beneath = std::make_shared<MemoryKvStore>();
  seed(*beneath);
  OverlayKvStore overlay(beneath);
  ASSERT_TRUE(overlay.clear_table(held));
  ASSERT_TRUE(overlay.put(other_held, b("x"), b("held X")));
  // One failure waits for each kind of read. Any read below that wrongly went to the store beneath
  // would meet it and return an error instead of a value.
  beneath->fail_call(KvOperation::Get, 1, StoreError::storage("boom"));
  beneath->fail_call(KvOperation::ScanAll, 1, StoreError::storage("boom"));
  beneath->fail_call(KvOperation::Range, 1, StoreError::storage("boom"));
  // The table is cleared, so the overlay knows the answer is "absent" without asking.
  EXPECT_EQ(overlay.get(held, b("a")).value(), std::nullopt);
  EXPECT_EQ(overlay.get(other_held, b("x")).value(), b("held X"));
  EXPECT_TRUE(overlay.scan_all(held).value().empty());
  EXPECT_TRUE(overlay.range(held, b("a"), b("z")).value().empty());
  EXPECT_FALSE(overlay.has_failed_beneath()) << "answered without the store beneath";
  // The key y is not held and its table is not cleared, so the overlay must ask the store beneath
  // and pass its failure on.
  EXPECT_FALSE(overlay.get(other_held, b("y")).has_value());
  EXPECT_TRUE(overlay.has_failed_beneath());
  // One held key does not cover a whole table: scans and ranges must merge in the rows beneath, so
  // they fail although x itself is held.
  EXPECT_FALSE(overlay.scan_all(other_held).has_value());
  EXPECT_FALSE(overlay.range(other_held, b("a"), b("z")).has_value());
}

TEST(OverlayKvStoreTest, AForgottenKeyIsLeftBeneathAsItIs) {
  auto beneath = std::make_shared<MemoryKvStore>();
  seed(*beneath);
  OverlayKvStore overlay(beneath);
  ASSERT_TRUE(overlay.put(third_held, b("r"), b("held r")));
  ASSERT_TRUE(overlay.put(third_held, b("s"), b("held s")));
  ASSERT_TRUE(overlay.remove(third_held, b("t")));
  // Only puts are listed, in key order; the held removal of t does not appear.
  EXPECT_EQ(overlay.held_puts(third_held),
            (std::vector<KvPair>{{b("r"), b("held r")}, {b("s"), b("held s")}}));
  // Forgetting r drops the held write rather than recording a removal, so reads fall back to the
  // stored "old" and commit leaves that row alone.
  overlay.forget(third_held, b("r"));
  EXPECT_EQ(overlay.get(third_held, b("r")).value(), b("old"));
  ASSERT_TRUE(overlay.commit());
  EXPECT_EQ(beneath->scan_all(third_held).value(),
            (std::vector<KvPair>{{b("r"), b("old")}, {b("s"), b("held s")}}));
}

}  // namespace
}  // namespace sync_lib::testing
