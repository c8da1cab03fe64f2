// The store's contract, checked alike against the SQLite file store and the in-memory
// store that the layers above use in their tests.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kv_test_support.hpp"
#include "sync_stack_local/file_kv_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace sync_stack_local {
namespace {

using namespace sync_stack_local::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the same expectations against both store kinds through one shared pointer, so a test body
// rarely needs to know which store it drives. The fixture builds an empty store before each test
// and keeps extra handles, a file path or a typed memory pointer, for the one job that differs:
// making a write fail. Read checks are data: a case lists writes, a query and the expected text,
// and results are rendered to text before they are compared. Error texts and table names are
// checked without a store.
enum class StoreKind { File, Memory };

// The result becomes the last part of the test's name, as in
// BothStores/KvStoreTest.ReadCases/File. GoogleTest needs these suffixes to be unique and made of
// letters and digits.
std::string kind_name(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::File ? "File" : "Memory";
}

class KvStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  // A fatal failure inside SetUp makes GoogleTest skip the test body, so a body does not start on
  // a store that failed to open.
  void SetUp() override { reopen_fresh(); }

  // A new, empty store (a new file for the file store).
  void reopen_fresh() {
    // In a memory run both pointers own the same object, so both must let go before the old store
    // can be destroyed.
    store_.reset();
    memory_.reset();
    if (GetParam() == StoreKind::File) {
      // The counter rises before it is used, giving store-1.db, then store-2.db. A new name on
      // each call keeps rows of an earlier case out of the next one.
      path_ = dir_.path() / fmt::format("store-{}.db", ++file_count_);
      auto opened = FileKvStore::open(path_);
      // The streamed message is evaluated only when the assertion fails, so error() is read only
      // from a result that holds no value. The other checks here rely on the same rule.
      ASSERT_TRUE(opened.has_value()) << opened.error().display();
      store_ = std::make_shared<FileKvStore>(std::move(*opened));
    } else {
      memory_ = std::make_shared<MemoryKvStore>();
      // One object under two types: tests call the contract through store_, while memory_ keeps
      // the injection methods within reach.
      store_ = memory_;
    }
  }

  // Makes every later write of `key` in `table` fail with "storage error: refused": in the
  // file through a trigger added by the sqlite3 shell, in memory by injection.
  void refuse_writes_of(KvTable table, const Bytes& key) {
    if (GetParam() == StoreKind::File) {
      // For the key "bad" in Tags this creates the trigger refuse_626164 on tags, matching
      // X'626164'; hex keeps the trigger name a valid identifier for any key bytes. ABORT undoes
      // only the failing statement, so taking back a batch's earlier steps is left to the store.
      // The trigger watches inserts, not deletes, so tests that run on both stores should use it
      // to refuse puts.
      sqlite3_shell(path_, fmt::format("CREATE TRIGGER refuse_{0} BEFORE INSERT ON {1} "
                                       "WHEN NEW.key = X'{0}' BEGIN SELECT RAISE(ABORT, "
                                       "'refused'); END;",
                                       hex(key), table_name(table)));
    } else {
      // The kind and text match what the trigger leads to, so one expected string serves both
      // stores.
      memory_->fail_writes_of(table, key, StoreError::storage("refused"));
    }
  }

  // A failed scan marks the test as failed and yields an empty list, so the caller can go on. An
  // IsEmpty check may then match, but the test has already failed.
  std::vector<std::string> scan(KvTable table) {
    auto entries = store_->scan_all(table);
    EXPECT_TRUE(entries.has_value()) << entries.error().display();
    return entries ? show(*entries) : std::vector<std::string>{};
  }

  // The outer result tells whether the read worked, the inner optional whether the key exists. A
  // failed read also returns nullopt, after recording the failure.
  std::optional<Bytes> get(KvTable table, const Bytes& key) {
    auto value = store_->get(table, key);
    EXPECT_TRUE(value.has_value()) << value.error().display();
    return value ? *value : std::nullopt;
  }

  // Declared first and so destroyed last: the folder is removed only after the fixture has dropped
  // its store pointers.
  TempDir dir_;
  int file_count_ = 0;
  // Set only in a file run, where the sqlite3 shell opens the same file while the store is still
  // in use.
  std::filesystem::path path_;
  // Stays null in a file run, so use it only behind a check of GetParam().
  std::shared_ptr<MemoryKvStore> memory_;
  SharedKvStore store_;
};

// What a case reads after its writes.
struct Query {
  enum class Kind { Get, ScanAll, Range } kind;
  KvTable table;
  Bytes first;   // the key of get; the start of range
  Bytes second;  // the end of range
};

struct ReadCase {
  std::string name;
  std::vector<BatchOp> writes;
  Query query;
  // For a get, an empty list means the key is absent, while a list holding one empty string means
  // it is present with an empty value.
  std::vector<std::string> expected;  // key=value lines; a get shows the value alone
};

// Fills from the last byte backwards. For 256, byte 7 gets 0 and the number becomes 1, then byte 6
// gets 1 and the rest stay 0. With a fixed width of eight bytes, byte order equals numeric order;
// with the low byte first, 256 would sort before 1. The index is signed so that the loop can end
// below zero.
Bytes big_endian(std::uint64_t number) {
  Bytes bytes(8);
  for (int index = 7; index >= 0; --index) {
    bytes[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(number & 0xff);
    number >>= 8;
  }
  return bytes;
}

BatchOp put(KvTable table, Bytes key, Bytes value) {
  return BatchOp::put(table, std::move(key), std::move(value));
}
BatchOp del(KvTable table, Bytes key) { return BatchOp::remove(table, std::move(key)); }

// The second key stays empty here because run_query does not read it for a get; a scan ignores
// both keys.
Query get_of(KvTable table, Bytes key) { return {Query::Kind::Get, table, std::move(key), {}}; }
Query scan_of(KvTable table) { return {Query::Kind::ScanAll, table, {}, {}}; }
Query range_of(KvTable table, Bytes start, Bytes end) {
  return {Query::Kind::Range, table, std::move(start), std::move(end)};
}

// Built on the first call and then shared by reference, so both passes of ReadCases walk the same
// cases. They must stay unmodified between passes.
const std::vector<ReadCase>& read_cases() {
  using enum KvTable;
  // Two ranges here deserve care. From "d1\0" up to "d1\1" covers the keys that start with d1 and
  // a zero byte: bare "d1" is shorter than the start, and "d10" has 0x30 where the end has 0x01.
  // From "doc" up to "doc\0" holds just the key "doc", since no other key sorts between them. That
  // value has 1,048,576 bytes, each shown as four characters.
  static const std::vector<ReadCase> cases = {
      {"a sorts before a\\0, which sorts before ab, whatever the writing order",
       {put(Tags, "ab"_b, "3"_b), put(Tags, "a\0"_b, "2"_b), put(Tags, "a"_b, "1"_b)},
       scan_of(Tags),
       {"a=1", "a\\x00=2", "ab=3"}},
      {"bytes compare unsigned",
       {put(Tags, "\xff"_b, "ff"_b), put(Tags, "\x80"_b, "80"_b), put(Tags, "\x7f"_b, "7f"_b),
        put(Tags, "\x00"_b, "00"_b)},
       scan_of(Tags),
       {"\\x00=00", "\\x7f=7f", "\\x80=80", "\\xff=ff"}},
      {"big-endian integer keys list in numeric order",
       {put(OpLog, big_endian(256), "256"_b), put(OpLog, big_endian(2), "2"_b),
        put(OpLog, big_endian(1), "1"_b)},
       scan_of(OpLog),
       {"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x01=1", "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02=2",
        "\\x00\\x00\\x00\\x00\\x00\\x00\\x01\\x00=256"}},
      {"the empty key and empty values are entries like any other",
       {put(Meta, "k"_b, ""_b), put(Meta, ""_b, ""_b)},
       scan_of(Meta),
       {"=", "k="}},
      {"get of the empty key", {put(Meta, ""_b, "v"_b)}, get_of(Meta, ""_b), {"v"}},
      {"get of an empty value is present, not absent",
       {put(Meta, "k"_b, ""_b)},
       get_of(Meta, "k"_b),
       {""}},
      {"get of a key never written is absent", {}, get_of(Documents, "nope"_b), {}},
      {"a second put replaces the value",
       {put(Documents, "d"_b, "old"_b), put(Documents, "d"_b, "new"_b)},
       get_of(Documents, "d"_b),
       {"new"}},
      {"delete of a key never written succeeds", {del(Documents, "nope"_b)}, scan_of(Documents), {}},
      {"a put followed by a delete of the same key leaves no entry",
       {put(Documents, "d"_b, "v"_b), del(Documents, "d"_b)},
       get_of(Documents, "d"_b),
       {}},
      {"a scan of an empty table is empty", {}, scan_of(Users), {}},
      {"tables do not share keys",
       {put(Documents, "k"_b, "doc"_b), put(Tags, "k"_b, "tag"_b)},
       scan_of(Documents),
       {"k=doc"}},
      {"range includes its start and excludes its end",
       {put(Spaces, "a"_b, "1"_b), put(Spaces, "b"_b, "2"_b), put(Spaces, "c"_b, "3"_b),
        put(Spaces, "d"_b, "4"_b)},
       range_of(Spaces, "b"_b, "d"_b),
       {"b=2", "c=3"}},
      {"range from the empty key includes the empty key",
       {put(Spaces, ""_b, "0"_b), put(Spaces, "b"_b, "2"_b)},
       range_of(Spaces, ""_b, "b"_b),
       {"=0"}},
      {"range whose start equals its end is empty",
       {put(Spaces, "a"_b, "1"_b), put(Spaces, "b"_b, "2"_b)},
       range_of(Spaces, "a"_b, "a"_b),
       {}},
      {"range whose start is above its end is empty",
       {put(Spaces, "a"_b, "1"_b), put(Spaces, "b"_b, "2"_b)},
       range_of(Spaces, "b"_b, "a"_b),
       {}},
      {"range whose end is a proper prefix of its start is empty",
       {put(Spaces, "a"_b, "1"_b), put(Spaces, "ab"_b, "2"_b)},
       range_of(Spaces, "ab"_b, "a"_b),
       {}},
      {"a prefix range over document_tags lists d1's tags and none of d10's",
       {put(DocumentTags, "d10\0t1"_b, ""_b), put(DocumentTags, "d1\0t2"_b, ""_b),
        put(DocumentTags, "d1"_b, ""_b), put(DocumentTags, "d1\0t1"_b, ""_b),
        put(DocumentTags, "d2\0t1"_b, ""_b)},
       range_of(DocumentTags, "d1\0"_b, "d1\1"_b),
       {"d1\\x00t1=", "d1\\x00t2="}},
      {"a large value comes back whole",
       {put(DocumentContent, "doc"_b, Bytes(1 << 20, 0xab))},
       range_of(DocumentContent, "doc"_b, "doc\0"_b),
       {"doc=" + show(Bytes(1 << 20, 0xab))}},
  };
  return cases;
}

// Turns each kind of answer into text lines so that a single comparison fits every case. A failed
// call is recorded and gives an empty list.
std::vector<std::string> run_query(const KvStore& store, const Query& query) {
  switch (query.kind) {
    case Query::Kind::Get: {
      auto value = store.get(query.table, query.first);
      EXPECT_TRUE(value.has_value()) << value.error().display();
      // Covers both a failed read and an absent key; the order matters, because the optional may
      // be looked at only when the call succeeded.
      if (!value || !*value) {
        return {};
      }
      return {show(**value)};
    }
    case Query::Kind::ScanAll: {
      auto entries = store.scan_all(query.table);
      EXPECT_TRUE(entries.has_value()) << entries.error().display();
      return entries ? show(*entries) : std::vector<std::string>{};
    }
    case Query::Kind::Range: {
      auto entries = store.range(query.table, query.first, query.second);
      EXPECT_TRUE(entries.has_value()) << entries.error().display();
      return entries ? show(*entries) : std::vector<std::string>{};
    }
  }
  // Reached only if kind holds a value outside its enumerators, as each case above returns.
  return {};
}

// Every case twice: its writes as separate calls, and as one batch (where a later step
// must see the effect of an earlier one).
TEST_P(KvStoreTest, ReadCases) {
  for (const bool as_batch : {false, true}) {
    for (const ReadCase& read_case : read_cases()) {
      SCOPED_TRACE(fmt::format("{} ({})", read_case.name, as_batch ? "one batch" : "single calls"));
      // Cases reuse tables and keys, such as "d" in Documents, so leftovers from one would change
      // the answer of the next.
      reopen_fresh();
      if (as_batch) {
        auto written = store_->write_batch(read_case.writes);
        ASSERT_TRUE(written.has_value()) << written.error().display();
      } else {
        for (const BatchOp& write : read_case.writes) {
          // The visitor picks the call from the type held in the step: a Put goes to put, anything
          // else to remove. A new kind of step would therefore need its own branch here.
          const auto written = std::visit(
              [&](const auto& op) -> KvResult<void> {
                if constexpr (std::is_same_v<std::decay_t<decltype(op)>, BatchOp::Put>) {
                  return store_->put(op.table, op.key, op.value);
                } else {
                  return store_->remove(op.table, op.key);
                }
              },
              write.step);
          ASSERT_TRUE(written.has_value()) << written.error().display();
        }
      }
      // A non-fatal check, so one wrong case does not hide the results of those after it.
      EXPECT_EQ(run_query(*store_, read_case.query), read_case.expected);
    }
  }
}

TEST_P(KvStoreTest, BatchWhoseThirdStepFailsLeavesNothingBehind) {
  using enum KvTable;
  // An entry from before the batch is needed to show that a replaced value returns, not just that
  // added keys vanish.
  ASSERT_TRUE(store_->put(Documents, "d0"_b, "old"_b));
  refuse_writes_of(Tags, "bad"_b);

  // The refused step stands third of four, so two steps have already run when it fails. Without a
  // rollback the scans below would show d0=new and d1=v; if the batch went on past the failure,
  // t=y would appear.
  const auto result = store_->write_batch({
      put(Documents, "d0"_b, "new"_b),
      put(Documents, "d1"_b, "v"_b),
      put(Tags, "bad"_b, "x"_b),
      put(Tags, "t"_b, "y"_b),
  });

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "storage error: refused");
  EXPECT_EQ(result.error().kind(), StoreError::Kind::Storage);
  EXPECT_THAT(scan(Documents), ElementsAre("d0=old"));
  EXPECT_THAT(scan(Tags), IsEmpty());

  // A single refused put changes nothing either, and the store stays usable.
  const auto single = store_->put(Tags, "bad"_b, "x"_b);
  ASSERT_FALSE(single.has_value());
  EXPECT_EQ(single.error().display(), "storage error: refused");
  // The refusal of "bad" is still in force. Another key in the same table goes through, so the
  // failure has not blocked the table or left a transaction open.
  ASSERT_TRUE(store_->write_batch({put(Tags, "t"_b, "y"_b), del(Documents, "d0"_b)}));
  EXPECT_THAT(scan(Tags), ElementsAre("t=y"));
  EXPECT_THAT(scan(Documents), IsEmpty());
}

TEST_P(KvStoreTest, EmptyBatchSucceedsAndChangesNothing) {
  ASSERT_TRUE(store_->put(KvTable::Meta, "k"_b, "v"_b));
  ASSERT_TRUE(store_->write_batch({}));
  EXPECT_THAT(scan(KvTable::Meta), ElementsAre("k=v"));
}

TEST_P(KvStoreTest, ClearTableTouchesOnlyItsTable) {
  ASSERT_TRUE(store_->clear_table(KvTable::Tags)) << "clearing an empty table";
  for (const KvTable table : all_kv_tables) {
    // Each table gets its own name as a key plus "second". No table is called "second", so every
    // table holds two entries.
    ASSERT_TRUE(store_->put(table, to_bytes(table_name(table)), "1"_b));
    ASSERT_TRUE(store_->put(table, "second"_b, "2"_b));
  }

  ASSERT_TRUE(store_->clear_table(KvTable::Tags));

  for (const KvTable table : all_kv_tables) {
    SCOPED_TRACE(table_name(table));
    if (table == KvTable::Tags) {
      EXPECT_THAT(scan(table), IsEmpty());
    } else {
      EXPECT_THAT(scan(table).size(), 2u);
    }
  }
  // Clearing must empty the table, not remove it: a later put has to work.
  ASSERT_TRUE(store_->put(KvTable::Tags, "after"_b, "v"_b));
  EXPECT_THAT(scan(KvTable::Tags), ElementsAre("after=v"));
}

// Readers running beside a writer see whole batches only: two keys written together
// always carry the same value, and a write that returned is seen by the next read.
TEST_P(KvStoreTest, ReadsSeeOneCommittedStateWhileWritesRun) {
  using enum KvTable;
  constexpr int rounds = 50;
  // More readers than the file store keeps idle connections for, so that its pool both
  // grows and sheds connections.
  constexpr int reader_count = 9;
  // Both keys must exist before the readers start, because a reader counts any scan without
  // exactly two entries as a failure.
  ASSERT_TRUE(store_->write_batch({put(OrgCursors, "a"_b, "0"_b), put(OrgCursors, "b"_b, "0"_b)}));

  // Shared between threads, hence atomic. Readers only count what they see, and the main thread
  // checks the totals.
  std::atomic<bool> writing{true};
  std::atomic<int> torn_reads{0};
  std::atomic<int> failed_reads{0};
  std::vector<std::thread> readers;
  for (int reader = 0; reader < reader_count; ++reader) {
    readers.emplace_back([&] {
      while (writing.load()) {
        auto entries = store_->scan_all(OrgCursors);
        if (!entries || entries->size() != 2) {
          ++failed_reads;
          continue;
        }
        // Scans come in key order, so these are the values of a and b. Seeing a=7 beside b=6 would
        // mean that half a batch was visible.
        if ((*entries)[0].second != (*entries)[1].second) {
          ++torn_reads;
        }
        std::this_thread::yield();  // leave the writer room on a busy machine
      }
    });
  }
  for (int round = 1; round <= rounds; ++round) {
    const Bytes value = to_bytes(std::to_string(round));
    ASSERT_TRUE(store_->write_batch({put(OrgCursors, "a"_b, value), put(OrgCursors, "b"_b, value)}));
    // The batch has returned, so this read must find the new value even while the readers are
    // busy.
    ASSERT_EQ(get(OrgCursors, "b"_b), value);
  }
  // Must come before the joins, since the readers loop until they see it.
  writing = false;
  for (std::thread& reader : readers) {
    reader.join();
  }
  // After the joins no reader can add to the counters, so these totals are final.
  EXPECT_EQ(torn_reads.load(), 0);
  EXPECT_EQ(failed_reads.load(), 0);
}

// Pins the prefix of each kind. An error made by other() has none, and an empty message still
// keeps the prefix with its trailing space. Formatting through fmt must give the same text as
// display().
TEST(StoreErrorTest, DisplayTexts) {
  using Kind = StoreError::Kind;
  const std::vector<std::pair<StoreError, std::string>> cases = {
      {StoreError(Kind::Storage, "disk I/O error"), "storage error: disk I/O error"},
      {StoreError::transaction("busy"), "transaction error: busy"},
      {StoreError::table_not_found("orgs"), "table not found: orgs"},
      {StoreError::unsupported("x"), "unsupported: x"},
      {StoreError::transport("Connection refused (os error 111)"),
       "transport error: Connection refused (os error 111)"},
      {StoreError::codec("bad frame"), "codec error: bad frame"},
      {StoreError::other("plain"), "plain"},
      {StoreError::storage(""), "storage error: "},
  };
  for (const auto& [error, display] : cases) {
    EXPECT_EQ(error.display(), display);
    EXPECT_EQ(fmt::format("{}", error), display);
  }
}

// The list fixes both the names and their order, so a renamed, moved or added table shows up here.
// It has 19 names, and counting from zero puts the last enumerator at 18.
TEST(KvTableTest, NamesInEnumerationOrder) {
  std::vector<std::string_view> names;
  for (const KvTable table : all_kv_tables) {
    names.push_back(table_name(table));
  }
  EXPECT_THAT(names,
              ElementsAre("orgs", "spaces", "collections", "documents", "tags", "document_tags",
                          "document_content", "users", "document_read_state",
                          "collection_read_marks", "document_subscriptions", "op_log", "meta",
                          "org_cursors", "databases", "datasources", "pending_database_refs",
                          "column_rbac_rules", "document_search_index"));
  EXPECT_EQ(static_cast<int>(KvTable::DocumentSearchIndex), 18);
}

// Runs each KvStoreTest body once per kind; the plain tests above run once.
INSTANTIATE_TEST_SUITE_P(BothStores, KvStoreTest,
                         ::testing::Values(StoreKind::File, StoreKind::Memory), kind_name);

}  // namespace
}  // namespace sync_stack_local
