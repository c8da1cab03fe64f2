// The in-memory store's test aids: failures injected on the nth call of an operation or
// on writes of one key, and the call log that layers above assert against.
#include <functional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kv_test_support.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace sync_stack_local {
namespace {

using namespace sync_stack_local::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the in-memory store's own test aids rather than the storage contract. Failures are armed
// on a store, calls are made, and the tests then look at the returned error, the entries left
// behind and the recorded calls. A failure armed by call number is used up when it strikes, while
// a refused key stays refused until failures are cleared. Arming, calling and checking share one
// store, so their order decides which call is hit.
TEST(MemoryKvStoreTest, TheNthCallOfAnOperationFailsAndChangesNothing) {
  MemoryKvStore store;
  ASSERT_TRUE(store.put(KvTable::Meta, "before"_b, "0"_b));
  // Counting begins when the failure is armed: the put of "before" does not count, "first" is call
  // one and "second" is call two.
  store.fail_call(KvOperation::Put, 2, StoreError::storage("disk full"));

  EXPECT_TRUE(store.put(KvTable::Meta, "first"_b, "1"_b));
  const auto second = store.put(KvTable::Meta, "second"_b, "2"_b);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), StoreError::storage("disk full"));
  EXPECT_TRUE(store.put(KvTable::Meta, "third"_b, "3"_b)) << "a failure strikes once";
  EXPECT_TRUE(store.get(KvTable::Meta, "first"_b)) << "gets are counted apart from puts";

  // The missing "second" shows that the failed put stored nothing, while the puts around it did.
  EXPECT_THAT(show(store.scan_all(KvTable::Meta).value()),
              ElementsAre("before=0", "first=1", "third=3"));
}

TEST(MemoryKvStoreTest, EveryOperationCanBeMadeToFail) {
  using enum KvTable;
  const StoreError error = StoreError::other("injected");
  struct Case {
    KvOperation operation;
    // Takes the store as const because even its writing methods can be called on a const store.
    std::function<bool(const KvStore&)> call;  // true when the call succeeded
  };
  const std::vector<Case> cases = {
      {KvOperation::Get, [](const KvStore& s) { return s.get(Tags, "t"_b).has_value(); }},
      {KvOperation::Put, [](const KvStore& s) { return s.put(Tags, "n"_b, "v"_b).has_value(); }},
      {KvOperation::Delete, [](const KvStore& s) { return s.remove(Tags, "t"_b).has_value(); }},
      {KvOperation::ScanAll, [](const KvStore& s) { return s.scan_all(Tags).has_value(); }},
      {KvOperation::Range,
       [](const KvStore& s) { return s.range(Tags, "a"_b, "z"_b).has_value(); }},
      {KvOperation::WriteBatch,
       [](const KvStore& s) {
         return s.write_batch({BatchOp::remove(Tags, "t"_b), BatchOp::put(Tags, "n"_b, "v"_b)})
             .has_value();
       }},
      {KvOperation::ClearTable, [](const KvStore& s) { return s.clear_table(Tags).has_value(); }},
  };
  // A new store for each case keeps the entries and the log positions below the same for every
  // operation.
  for (const Case& failing : cases) {
    MemoryKvStore store;
    ASSERT_TRUE(store.put(Tags, "t"_b, "v"_b));
    store.fail_call(failing.operation, 1, error);
    EXPECT_FALSE(failing.call(store));
    // This scan must follow the failing call. In the ScanAll case it would otherwise use up the
    // armed failure itself. The batch case would have removed t and added n, so t=v shows that
    // neither step stayed.
    EXPECT_THAT(show(store.scan_all(Tags).value()), ElementsAre("t=v"));
    // Entry 0 is the put that filled the table, entry 1 the call that failed; the scan just above
    // comes after both.
    EXPECT_EQ(store.call_log().at(1).error, error);
    EXPECT_TRUE(failing.call(store)) << "only the armed call fails";
  }
}

TEST(MemoryKvStoreTest, WritesOfARefusedKeyFailAloneAndInsideBatches) {
  using enum KvTable;
  MemoryKvStore store;
  ASSERT_TRUE(store.write_batch({BatchOp::put(Documents, "d"_b, "old"_b),
                                 BatchOp::put(Tags, "t"_b, "1"_b)}));
  // Tied to the table and key, not to a call count, so it hits the lone remove as well as the put
  // inside the batch.
  store.fail_writes_of(Tags, "t"_b, StoreError::storage("locked row"));

  EXPECT_EQ(store.remove(Tags, "t"_b).error().display(), "storage error: locked row");
  // Earlier steps that replaced, added and removed entries are all taken back.
  const auto batch = store.write_batch({BatchOp::put(Documents, "d"_b, "new"_b),
                                        BatchOp::put(Documents, "e"_b, "added"_b),
                                        BatchOp::remove(Documents, "d"_b),
                                        BatchOp::put(Tags, "t"_b, "2"_b)});
  EXPECT_EQ(batch.error().display(), "storage error: locked row");
  // The batch turns d from old to new and then removes it before the last step is refused. Undoing
  // must lead back to "old", not to the value in between, and must also drop e.
  EXPECT_THAT(show(store.scan_all(Documents).value()), ElementsAre("d=old"));
  EXPECT_THAT(show(store.scan_all(Tags).value()), ElementsAre("t=1"));

  // Needed before the same remove can succeed.
  store.clear_failures();
  EXPECT_TRUE(store.remove(Tags, "t"_b));
}

TEST(MemoryKvStoreTest, CallLogRecordsEachCallWithItsOutcome) {
  using enum KvTable;
  MemoryKvStore store;
  store.fail_call(KvOperation::ScanAll, 1, StoreError::storage("boom"));

  (void)store.get(Meta, "client_id"_b);
  (void)store.put(DocumentTags, "d1\0t\"1\\"_b, ""_b);
  (void)store.range(DocumentTags, "d1\0"_b, "d1\1"_b);
  (void)store.scan_all(OpLog);
  (void)store.write_batch(
      {BatchOp::put(OpLog, "\0\0\0\0\0\0\0\x2a"_b, "\xff"_b), BatchOp::remove(Meta, "x"_b)});
  (void)store.remove(Users, "u"_b);
  (void)store.clear_table(Tags);

  // Calls appear in the order made, the failed one included, with its error after an arrow. Quotes
  // and backslashes get a backslash and unprintable bytes become \x escapes; the byte 0x2a is
  // printable, so that key ends in a plain asterisk.
  EXPECT_THAT(store.described_call_log(),
              ElementsAre(R"(get meta "client_id")",
                          R"(put document_tags "d1\x00t\"1\\" "")",
                          R"(range document_tags "d1\x00" "d1\x01")",
                          "scan_all op_log -> storage error: boom",
                          R"(write_batch [put op_log "\x00\x00\x00\x00\x00\x00\x00*" "\xff", delete meta "x"])",
                          R"(delete users "u")",
                          "clear_table tags"));
  const std::vector<KvCall> calls = store.call_log();
  EXPECT_EQ(calls[1].operation, KvOperation::Put);
  EXPECT_EQ(calls[1].table, DocumentTags);
  // The record keeps the raw key bytes; escaping belongs only to the described form.
  EXPECT_EQ(calls[1].key, "d1\0t\"1\\"_b);
  // A batch is one entry in the log, with its steps held inside it.
  EXPECT_EQ(calls[4].steps.size(), 2u);

  store.clear_call_log();
  EXPECT_THAT(store.call_log(), IsEmpty());
}

}  // namespace
}  // namespace sync_stack_local
