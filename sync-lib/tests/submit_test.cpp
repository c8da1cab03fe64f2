// Operation submission: the next sequence number, the logged entry, apply after the log,
// and eight threads submitting at once.
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "op_schema/local_log_entry.hpp"
#include "store_fixture.hpp"
#include "sync_lib/entity_reads.hpp"

namespace sync_lib::testing {
namespace {

using Kind = SyncError::Kind;
using namespace op_schema;
using sync_stack_local::KvOperation;
using sync_stack_local::StoreError;

Bytes seq_key(std::uint64_t seq) {
  const auto key = LocalLogEntry::key(seq);
  return {key.begin(), key.end()};
}

Op create_org(std::string id) { return Op{CreateOrg{std::move(id), "Name", "slug"}}; }

LocalLogEntry logged(MemoryKvStore& memory, std::uint64_t seq) {
  const auto value = memory.get(KvTable::OpLog, seq_key(seq)).value();
  EXPECT_TRUE(value.has_value()) << "no entry " << seq;
  return LocalLogEntry::decode(value.value_or(Bytes{})).value();
}

class SubmitTest : public StoreFixture {
 public:
  void SetUp() override {
    auto opened = LocalStore::open(memory, std::make_shared<Hlc>(wall));
    ASSERT_TRUE(opened.has_value());
    store = std::move(*opened);
  }
  base::ManualClock wall;
};

TEST_F(SubmitTest, NextLocalSeqIsTheLargestEightByteKeyPlusOne) {
  EXPECT_EQ(local_store::next_local_seq(*store).value(), 1u);
  for (const std::uint64_t seq : {1, 2, 7}) ASSERT_TRUE(memory->put(KvTable::OpLog, seq_key(seq), {}));
  ASSERT_TRUE(memory->put(KvTable::OpLog, Bytes{0xff, 0xff, 0xff, 0xff}, {}));
  EXPECT_EQ(local_store::next_local_seq(*store).value(), 8u);
  EXPECT_EQ(store->submit_op(create_org("o"), "").value(), 8u);
  EXPECT_EQ(store->submit_op(create_org("o2"), "").value(), 9u);
}

TEST_F(SubmitTest, TheEntryIsLoggedWithItsIdentityThenApplied) {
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
  EXPECT_EQ(entry.entry.timestamp_hlc, static_cast<std::uint64_t>(wall.unix_millis()) << 16);
  EXPECT_EQ(entry.entry.op, create_org("o-1"));
  EXPECT_EQ(local_store::get_organization(*store, "o-1").value()->effective_role, "owner");

  const auto second = store->submit_op(create_org("o-2"), "").value();
  EXPECT_EQ(logged(*memory, second).entry.timestamp_hlc, entry.entry.timestamp_hlc + 1);
  EXPECT_EQ(logged(*memory, second).entry.undo_group_id, "");
}

TEST_F(SubmitTest, WithoutAUserTheClientStandsInAndOwnsWhatItCreates) {
  const auto seq = store->submit_op(create_org("o-1"), "").value();
  EXPECT_EQ(logged(*memory, seq).entry.user_id, store->client_id());
  EXPECT_EQ(local_store::get_organization(*store, "o-1").value()->effective_role, "owner");
}

TEST_F(SubmitTest, AFailedApplyLeavesTheEntryLogged) {
  EXPECT_TRUE(fails_with(store->submit_op(Op{}, ""), Kind::Other, "Op missing variant"));
  EXPECT_FALSE(logged(*memory, 1).entry.op->op.has_value());
  EXPECT_FALSE(logged(*memory, 1).acknowledged);
}

TEST_F(SubmitTest, StoreFailuresAreOtherAndNothingIsApplied) {
  memory->fail_call(KvOperation::ScanAll, 1, StoreError::storage("scan"));
  EXPECT_TRUE(fails_with(store->submit_op(create_org("o-1"), ""), Kind::Other, "storage error: scan"));
  memory->fail_call(KvOperation::Put, 1, StoreError::storage("put"));
  EXPECT_TRUE(fails_with(store->submit_op(create_org("o-1"), ""), Kind::Other, "storage error: put"));
  EXPECT_EQ(local_store::get_organization(*store, "o-1").value(), std::nullopt);
  EXPECT_EQ(table_size(KvTable::OpLog), 0u);
  EXPECT_EQ(store->submit_op(create_org("o-1"), "").value(), 2u) << "a failed write skips its number";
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
  EXPECT_EQ(stamps.size(), entries.size());
}

}  // namespace
}  // namespace sync_lib::testing
