// The operation log's readers and rewriters: replay and submission order, the cursor
// filter, one-batch group marks, first-match look-ups that stop before a damaged value,
// whole-log readers that refuse one, and writers running at the same time.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "op_schema/local_log_entry.hpp"
#include "store_fixture.hpp"
#include "sync_lib/op_log.hpp"

namespace sync_lib::testing {
namespace {

using Kind = SyncError::Kind;
using namespace op_schema;
using sync_stack_local::KvOperation;
using sync_stack_local::KvPair;
using sync_stack_local::StoreError;
using ::testing::ElementsAre;

// Describes a log entry by only the fields a test cares about. The sequence number has no default
// because it is also the key the entry is stored under.
struct Logged {
  std::uint64_t seq;
  std::uint64_t stamp = 0;
  std::string group;
  bool acknowledged = false;
  bool undone = false;
  std::optional<std::uint64_t> cursor;
  std::string op_id;  // "op-<seq>" when empty
};

// Expands a spec into a full entry. Fields not in the spec are fixed, so two calls with equal
// specs give equal entries and tests can compare whole records. With seq 3 and no op_id, the id
// becomes "op-3".
LocalLogEntry make_entry(const Logged& spec) {
  LocalLogEntry logged;
  logged.local_seq = spec.seq;
  logged.acknowledged = spec.acknowledged;
  logged.undone = spec.undone;
  logged.server_cursor = spec.cursor;
  logged.entry.schema_version = 1;
  logged.entry.op_id = spec.op_id.empty() ? "op-" + std::to_string(spec.seq) : spec.op_id;
  logged.entry.client_id = "client";
  logged.entry.timestamp_hlc = spec.stamp;
  logged.entry.undo_group_id = spec.group;
  logged.entry.op = Op{MarkDocRead{"doc", static_cast<std::int64_t>(spec.seq)}};
  return logged;
}

// Reduces entries to their sequence numbers in the order given, so that an expected order can be
// written as a short list.
std::vector<std::uint64_t> seqs(const std::vector<LocalLogEntry>& entries) {
  std::vector<std::uint64_t> result;
  for (const auto& entry : entries) result.push_back(entry.local_seq);
  return result;
}

// Entries are put through the store's own table handle but read back from the memory store beneath
// it, so the checks see what was really written.
class OpLogTest : public StoreFixture {
 public:
  void log(const Logged& spec) {
    ASSERT_TRUE(store->kv().put(KvTable::OpLog, seq_key(spec.seq), make_entry(spec).encode()));
  }
  // The key is well formed and only the value is damaged, so a call fails when it decodes this
  // value and not when it merely lists keys.
  void log_corrupt(std::uint64_t seq) {
    ASSERT_TRUE(store->kv().put(KvTable::OpLog, seq_key(seq), corrupt_record()));
  }
  // A missing entry is reported with its number. The expectation does not end the test, so
  // decoding then goes on with empty bytes.
  LocalLogEntry stored(std::uint64_t seq) {
    const auto value = memory->get(KvTable::OpLog, seq_key(seq)).value();
    EXPECT_TRUE(value.has_value()) << "no entry " << seq;
    return LocalLogEntry::decode(value.value_or(Bytes{})).value();
  }
  // Raw keys and values, undecoded, so that a log holding a damaged value can still be compared
  // before and after a call.
  std::vector<KvPair> log_bytes() { return memory->scan_all(KvTable::OpLog).value(); }
  // Adds single puts, deletes and batches since the call log was last cleared. A batch counts
  // once, however many steps it holds.
  std::size_t writes() {
    return count_calls(KvOperation::Put) + count_calls(KvOperation::Delete) +
           count_calls(KvOperation::WriteBatch);
  }
};

// Having nothing to mark, acknowledge or remove is a success, not an error, and it must not cost a
// write. The call log is cleared first so that writes made while opening the store do not count.
TEST_F(OpLogTest, EmptyLogReadsEmptyAndWritesNothing) {
  memory->clear_call_log();
  EXPECT_TRUE(local_store::load_op_log(*store).value().empty());
  EXPECT_TRUE(local_store::op_log_entries_after(*store, 10).value().empty());
  EXPECT_TRUE(op_log_reader::read_unsynced_entries(*store).value().empty());
  EXPECT_TRUE(op_log_reader::read_group_entries(*memory, "g").value().empty());
  EXPECT_FALSE(op_log_reader::find_entry(*store, "op-1").value().has_value());
  EXPECT_TRUE(local_store::mark_undo_group_undone(*store, "g"));
  EXPECT_TRUE(local_store::mark_undo_group_redone(*store, "g"));
  EXPECT_TRUE(op_log_reader::mark_acknowledged(*store, "op-1", 3));
  EXPECT_TRUE(op_log_reader::remove_entry(*store, "op-1"));
  EXPECT_EQ(writes(), 0u);
}

// Stamp 10 gives entry 5, stamp 30 gives 2 and 4, and stamp 50 gives 1 and 3, with ties settled by
// sequence number. Acknowledged and undone entries stay in.
TEST_F(OpLogTest, ReplayOrderIsByStampThenSequenceAndKeepsEveryEntry) {
  log({.seq = 1, .stamp = 50});
  log({.seq = 2, .stamp = 30, .acknowledged = true, .cursor = 4});
  log({.seq = 3, .stamp = 50, .undone = true});
  log({.seq = 4, .stamp = 30});
  log({.seq = 5, .stamp = 10});
  EXPECT_THAT(seqs(local_store::load_op_log(*store).value()), ElementsAre(5, 2, 4, 1, 3));
}

// An entry has to be neither acknowledged nor undone to be returned, which drops 2, 3 and 5. The
// rest keep sequence order although their stamps are 90, 20 and 70. Replay order would give 4, 6,
// 1.
TEST_F(OpLogTest, UnsyncedEntriesComeInSubmissionOrderWhateverTheirStamps) {
  log({.seq = 1, .stamp = 90});
  log({.seq = 2, .stamp = 10, .acknowledged = true, .cursor = 1});
  log({.seq = 3, .stamp = 50, .undone = true});
  log({.seq = 4, .stamp = 20});
  log({.seq = 5, .stamp = 5, .acknowledged = true, .undone = true, .cursor = 2});
  log({.seq = 6, .stamp = 70});
  EXPECT_THAT(seqs(op_log_reader::read_unsynced_entries(*store).value()), ElementsAre(1, 4, 6));
}

TEST_F(OpLogTest, EntriesAfterACursorSkipUndoneAndThoseAtOrBelowIt) {
  struct Case {
    std::string name;
    Logged entry;
    bool kept;
  };
  // The filter value is 10 throughout. An entry without a cursor is kept, an undone one is dropped
  // whatever its cursor, and the acknowledged flag plays no part.
  const std::vector<Case> cases = {
      {"cursor equal", {.seq = 1, .acknowledged = true, .cursor = 10}, false},
      {"cursor above", {.seq = 1, .acknowledged = true, .cursor = 11}, true},
      {"cursor below", {.seq = 1, .acknowledged = true, .cursor = 3}, false},
      {"no cursor", {.seq = 1}, true},
      {"undone above", {.seq = 1, .acknowledged = true, .undone = true, .cursor = 11}, false},
      {"undone without cursor", {.seq = 1, .undone = true}, false},
      // Compared as signed: a cursor past 2^63 reads as negative and is below 10.
      {"cursor past the signed range", {.seq = 1, .cursor = 1ull << 63}, false},
      {"cursor set, not acknowledged", {.seq = 1, .cursor = 12}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses sequence number 1, and the table is emptied between them, so the result size
    // is exactly one or zero.
    ASSERT_TRUE(store->kv().clear_table(KvTable::OpLog));
    log(c.entry);
    EXPECT_EQ(local_store::op_log_entries_after(*store, 10).value().size(), c.kept ? 1u : 0u);
  }
}

// Entry 4 is dropped because its cursor 1 is not above 10. Of the others, stamp 10 comes first,
// then 1 and 3 share stamp 40 and fall back to sequence order. Having a cursor does not affect the
// position.
TEST_F(OpLogTest, EntriesAfterACursorComeInReplayOrder) {
  log({.seq = 1, .stamp = 40, .cursor = 20});
  log({.seq = 2, .stamp = 10});
  log({.seq = 3, .stamp = 40});
  log({.seq = 4, .stamp = 5, .cursor = 1});
  EXPECT_THAT(seqs(local_store::op_log_entries_after(*store, 10).value()), ElementsAre(2, 1, 3));
}

// The group is spread between other entries, and its members differ in their flags, so a rewrite
// that loses a field or touches a neighbour shows up.
TEST_F(OpLogTest, AGroupMarkRewritesExactlyItsEntriesInOneBatch) {
  log({.seq = 1, .stamp = 1, .group = "g", .acknowledged = true, .cursor = 7});
  log({.seq = 2, .stamp = 2, .group = "other"});
  log({.seq = 3, .stamp = 3, .group = "g", .undone = true});
  log({.seq = 4, .stamp = 4, .group = "g2"});
  log({.seq = 5, .stamp = 5, .group = "g"});
  const auto untouched_2 = stored(2);
  const auto untouched_4 = stored(4);

  for (int round = 0; round < 2; ++round) {  // marking again rewrites again
    memory->clear_call_log();
    ASSERT_TRUE(local_store::mark_undo_group_undone(*store, "g"));
    ASSERT_EQ(count_calls(KvOperation::WriteBatch), 1u);
    ASSERT_EQ(count_calls(KvOperation::Put), 0u);
    // Three steps for entries 1, 3 and 5. Entry 3 was undone from the start and is still
    // rewritten, as are all three in the second round.
    EXPECT_EQ(memory->call_log().back().steps.size(), 3u);
  }
  // The expected entries are rebuilt from scratch instead of read back. Only the undone flag may
  // differ from what was logged, so entry 1 must still be acknowledged with cursor 7.
  for (const std::uint64_t seq : {1, 3, 5}) {
    auto expected = make_entry({.seq = seq, .stamp = seq, .group = "g"});
    expected.undone = true;
    expected.acknowledged = seq == 1;
    expected.server_cursor = seq == 1 ? std::optional<std::uint64_t>{7} : std::nullopt;
    EXPECT_EQ(stored(seq), expected) << seq;
  }
  EXPECT_EQ(stored(2), untouched_2);
  EXPECT_EQ(stored(4), untouched_4);

  // Redo clears the flag on the whole group, including entry 3, which was undone before any mark.
  // The earlier state is not remembered.
  ASSERT_TRUE(local_store::mark_undo_group_redone(*store, "g"));
  for (const std::uint64_t seq : {1, 3, 5}) EXPECT_FALSE(stored(seq).undone) << seq;
  EXPECT_TRUE(stored(1).acknowledged);
}

// Case, a trailing space and an empty group all count as different groups.
TEST_F(OpLogTest, AGroupIsMatchedByteForByte) {
  log({.seq = 1, .group = "g"});
  log({.seq = 2, .group = "G"});
  log({.seq = 3, .group = "g "});
  log({.seq = 4, .group = ""});
  memory->clear_call_log();
  // A group with no entries causes no batch at all, not even an empty one.
  ASSERT_TRUE(local_store::mark_undo_group_undone(*store, "nothing"));
  EXPECT_EQ(writes(), 0u);
  ASSERT_TRUE(local_store::mark_undo_group_undone(*store, "g"));
  EXPECT_TRUE(stored(1).undone);
  for (const std::uint64_t seq : {2, 3, 4}) EXPECT_FALSE(stored(seq).undone) << seq;
}

// All three entries belong to the group, so a batch applied in part would leave a visible
// difference in the raw bytes.
TEST_F(OpLogTest, AFailedMarkBatchChangesNoEntry) {
  for (std::uint64_t seq = 1; seq <= 3; ++seq) log({.seq = seq, .group = "g"});
  const auto before = log_bytes();
  memory->fail_call(KvOperation::WriteBatch, 1, StoreError::storage("disk full"));
  EXPECT_TRUE(fails_with(local_store::mark_undo_group_undone(*store, "g"), Kind::Other,
                         "storage error: disk full"));
  EXPECT_EQ(log_bytes(), before);
  // A refused write of one entry's key refuses the whole batch.
  memory->fail_writes_of(KvTable::OpLog, seq_key(3), StoreError::storage("bad sector"));
  EXPECT_FALSE(local_store::mark_undo_group_undone(*store, "g"));
  EXPECT_EQ(log_bytes(), before);
}

// The damaged value sits between two good ones. Whole-log calls must meet it, and the single-entry
// calls look for "last", which lies behind it, so they cannot answer without passing it either.
TEST_F(OpLogTest, ADamagedValueFailsEveryWholeLogCallWithoutWriting) {
  log({.seq = 1, .group = "g", .op_id = "first"});
  log_corrupt(2);
  log({.seq = 3, .group = "g", .op_id = "last"});
  const auto before = log_bytes();
  // The calls return different result types, so each is reduced to whether it succeeded and can
  // share one loop.
  const std::vector<std::pair<std::string, std::function<bool()>>> calls = {
      {"load", [&] { return local_store::load_op_log(*store).has_value(); }},
      {"after", [&] { return local_store::op_log_entries_after(*store, 0).has_value(); }},
      {"unsynced", [&] { return op_log_reader::read_unsynced_entries(*store).has_value(); }},
      {"group", [&] { return op_log_reader::read_group_entries(*memory, "g").has_value(); }},
      {"undo", [&] { return local_store::mark_undo_group_undone(*store, "g").has_value(); }},
      {"redo", [&] { return local_store::mark_undo_group_redone(*store, "g").has_value(); }},
      {"find after it", [&] { return op_log_reader::find_entry(*store, "last").has_value(); }},
      {"ack after it", [&] { return op_log_reader::mark_acknowledged(*store, "last", 1).has_value(); }},
      {"remove after it", [&] { return op_log_reader::remove_entry(*store, "last").has_value(); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    memory->clear_call_log();
    EXPECT_FALSE(call());
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(log_bytes(), before);
  }
  EXPECT_TRUE(fails_with(local_store::load_op_log(*store), Kind::Other, "Invalid LocalLogEntry format"));
}

// Two entries share the id "x" and the damage comes after both. Each call acts on entry 1 alone
// and succeeds, because nothing past the first match has to be decoded.
TEST_F(OpLogTest, SingleEntryCallsStopAtTheFirstMatchBeforeADamagedValue) {
  log({.seq = 1, .undone = true, .op_id = "x"});
  log({.seq = 2, .op_id = "x"});
  log_corrupt(3);

  const auto found = op_log_reader::find_entry(*store, "x").value();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->local_seq, 1u);

  ASSERT_TRUE(op_log_reader::mark_acknowledged(*store, "x", 42));
  // The acknowledgement sets the flag and the cursor and leaves the undone mark as it was. Entry
  // 2, with the same id, is not touched.
  auto expected = make_entry({.seq = 1, .undone = true, .op_id = "x"});
  expected.acknowledged = true;
  expected.server_cursor = 42;
  EXPECT_EQ(stored(1), expected);  // still undone
  EXPECT_EQ(stored(2), make_entry({.seq = 2, .op_id = "x"}));

  // Acknowledging an already acknowledged entry is allowed, and the later cursor 43 replaces 42.
  ASSERT_TRUE(op_log_reader::mark_acknowledged(*store, "x", 43));
  EXPECT_EQ(stored(1).server_cursor, 43u);

  // Only the first match is removed, so the duplicate id is still in the log under number 2.
  ASSERT_TRUE(op_log_reader::remove_entry(*store, "x"));
  EXPECT_FALSE(memory->get(KvTable::OpLog, seq_key(1)).value().has_value());
  EXPECT_EQ(stored(2), make_entry({.seq = 2, .op_id = "x"}));
}

TEST_F(OpLogTest, SingleEntryWritesReportStoreFailures) {
  log({.seq = 1, .op_id = "x"});
  const auto before = log_bytes();
  // The failure is tied to the key, not to a call count, so it meets both the rewrite and the
  // removal of this entry. It stays in force until the failures are cleared below.
  memory->fail_writes_of(KvTable::OpLog, seq_key(1), StoreError::storage("locked"));
  EXPECT_TRUE(fails_with(op_log_reader::mark_acknowledged(*store, "x", 1), Kind::Other,
                         "storage error: locked"));
  EXPECT_TRUE(fails_with(op_log_reader::remove_entry(*store, "x"), Kind::Other,
                         "storage error: locked"));
  EXPECT_EQ(log_bytes(), before);
  memory->clear_failures();
  // The entry is read by its position in the index, or by a scan when there is none.
  memory->fail_call(KvOperation::Get, 1, StoreError::storage("gone"));
  EXPECT_TRUE(fails_with(op_log_reader::find_entry(*store, "x"), Kind::Other, "storage error: gone"));
  // With a damaged value in the log the look-up goes through the scan, so a failed ScanAll now
  // surfaces where a failed Get did before.
  log_corrupt(2);
  memory->fail_call(KvOperation::ScanAll, 1, StoreError::storage("gone"));
  EXPECT_TRUE(fails_with(op_log_reader::find_entry(*store, "x"), Kind::Other, "storage error: gone"));
}

// By stamp the group would read 4, 3, 1, but the reader keeps sequence order. Undone and
// acknowledged entries are included, so callers that need only live ones must filter them.
TEST_F(OpLogTest, GroupEntriesComeInSequenceOrderUndoneOnesToo) {
  log({.seq = 1, .stamp = 9, .group = "g"});
  log({.seq = 2, .stamp = 1, .group = "h"});
  log({.seq = 3, .stamp = 2, .group = "g", .undone = true});
  log({.seq = 4, .stamp = 1, .group = "g", .acknowledged = true, .cursor = 5});
  EXPECT_THAT(seqs(op_log_reader::read_group_entries(*memory, "g").value()), ElementsAre(1, 3, 4));
  EXPECT_TRUE(op_log_reader::read_group_entries(*memory, "none").value().empty());
}

// Uses another client and user than local entries do, so the comparison below shows that the
// incoming entry is stored unchanged.
LogEntry remote_entry(std::string op_id) {
  LogEntry entry;
  entry.schema_version = 1;
  entry.op_id = std::move(op_id);
  entry.client_id = "other-client";
  entry.user_id = "other-user";
  entry.timestamp_hlc = 77;
  entry.op = Op{CreateOrg{"o", "Org", "org"}};
  return entry;
}

// The result is true when the entry was added and false when its op_id is already in the log. The
// new entry takes the next local number and is acknowledged at once, with the given cursor.
TEST_F(OpLogTest, ARemoteEntryIsLoggedOnceAsAcknowledged) {
  const auto entry = remote_entry("remote-1");
  ASSERT_TRUE(op_log_reader::record_remote_entry(*store, entry, 12).value());
  LocalLogEntry expected;
  expected.local_seq = 1;
  expected.acknowledged = true;
  expected.entry = entry;
  expected.server_cursor = 12;
  EXPECT_EQ(stored(1), expected);

  memory->clear_call_log();
  // The repeat arrives with cursor 13, but it is recognised by its id. Nothing is written and the
  // stored cursor remains 12.
  EXPECT_FALSE(op_log_reader::record_remote_entry(*store, entry, 13).value());
  EXPECT_EQ(writes(), 0u);

  // A local submission and the next remote entry take the following numbers.
  EXPECT_EQ(store->submit_op(Op{CreateOrg{"o2", "Org", "org2"}}, "").value(), 2u);
  ASSERT_TRUE(op_log_reader::record_remote_entry(*store, remote_entry("remote-2"), 14).value());
  // Local submissions and remote entries draw on one run of numbers: remote 1, local 2, remote 3.
  // Separate counters would make them overwrite each other's keys.
  EXPECT_EQ(stored(3).entry.op_id, "remote-2");
  EXPECT_FALSE(op_log_reader::record_remote_entry(*store, remote_entry("remote-2"), 14).value());
  EXPECT_EQ(table_size(KvTable::OpLog), 3u);
}

// If the look-up fails it is unknown whether the entry is already logged, so the error is returned
// and nothing is added. A failed put likewise leaves the table empty.
TEST_F(OpLogTest, ARemoteEntryIsNotLoggedWhenTheLookupOrThePutFails) {
  log_corrupt(1);
  EXPECT_TRUE(fails_with(op_log_reader::record_remote_entry(*store, remote_entry("r"), 1),
                         Kind::Other, "Invalid LocalLogEntry format"));
  ASSERT_TRUE(store->kv().clear_table(KvTable::OpLog));
  memory->fail_call(KvOperation::Put, 1, StoreError::storage("full"));
  EXPECT_TRUE(fails_with(op_log_reader::record_remote_entry(*store, remote_entry("r"), 1),
                         Kind::Other, "storage error: full"));
  EXPECT_EQ(table_size(KvTable::OpLog), 0u);
}

// Acknowledgements, group marks and submissions from three threads at once: every
// rewrite reads the whole log and writes some of it back, so without one writer at a time
// an ack written over a newer mark (or a mark batch over a newer ack) silently undoes it.
TEST_F(OpLogTest, ConcurrentAcksMarksAndSubmissionsLoseNothing) {
  constexpr int marked = 150;
  constexpr int submitted = 100;
  std::vector<std::string> op_ids;
  // The group is submitted before any thread starts, so op_ids is complete and is only read from
  // then on.
  for (int i = 0; i < marked; ++i) {
    const auto seq = store->submit_op(Op{MarkDocRead{"d", i}}, "g").value();
    op_ids.push_back(stored(seq).entry.op_id);
  }
  // A failed assertion inside a thread leaves only that lambda, so the joins below are still
  // reached. The cursors run from 1000 to 1149.
  std::thread acker([&] {
    for (int i = 0; i < marked; ++i) {
      ASSERT_TRUE(op_log_reader::mark_acknowledged(*store, op_ids[i], 1000 + i));
    }
  });
  // Forty undo and redo pairs are followed by one last undo. The group must therefore end undone
  // whichever thread finishes last, and the final check needs no knowledge of the interleaving.
  std::thread marker([&] {
    for (int round = 0; round < 40; ++round) {
      ASSERT_TRUE(local_store::mark_undo_group_undone(*store, "g"));
      ASSERT_TRUE(local_store::mark_undo_group_redone(*store, "g"));
    }
    ASSERT_TRUE(local_store::mark_undo_group_undone(*store, "g"));
  });
  // These entries belong to group "s", which is never marked or acknowledged. A flag on one of
  // them would mean a rewrite reached the wrong entry.
  std::thread submitter([&] {
    for (int i = 0; i < submitted; ++i) {
      ASSERT_TRUE(store->submit_op(Op{MarkDocRead{"d", i}}, "s"));
    }
  });
  acker.join();
  marker.join();
  submitter.join();

  // Read only after all three joins. 150 and 100 entries must give 250, since a sequence number
  // handed out twice would overwrite an entry and lower the count.
  const auto entries = local_store::load_op_log(*store).value();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(marked + submitted));
  for (const auto& entry : entries) {
    if (entry.entry.undo_group_id != "g") {
      EXPECT_FALSE(entry.undone || entry.acknowledged) << entry.local_seq;
      continue;
    }
    EXPECT_TRUE(entry.undone) << "lost mark on " << entry.local_seq;
    EXPECT_TRUE(entry.acknowledged) << "lost ack on " << entry.local_seq;
  }
}

}  // namespace
}  // namespace sync_lib::testing
