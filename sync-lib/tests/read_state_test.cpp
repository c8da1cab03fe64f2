// Read stamps and read marks: forward-only advances, merges from a snapshot, whole-table
// loads, and advances racing on one id.
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "sync_lib/read_state.hpp"

namespace sync_lib::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = SyncError::Kind;
using namespace sync_lib::local_store;

// Builds the stored form of a stamp: eight bytes, lowest first. For example, 5 becomes 05 followed
// by seven zero bytes, and -3 becomes fd followed by seven ff bytes.
Bytes le(std::int64_t value) {
  Bytes out(8);
  // The shifts are done on the unsigned value, so a negative stamp keeps its bit pattern and zeros
  // move in from the top.
  auto bits = static_cast<std::uint64_t>(value);
  for (auto& byte : out) {
    byte = static_cast<std::uint8_t>(bits);
    bits >>= 8;
  }
  return out;
}

// The same rules hold for documents and collections; each case runs on both tables.
struct Flavour {
  std::string_view name;
  KvTable table;
  // Plain function pointers, so the two tables' functions must keep identical signatures to share
  // these tests.
  SyncResult<void> (*advance)(const LocalStore&, std::string_view, std::int64_t);
  SyncResult<void> (*merge)(const LocalStore&, const std::vector<ReadStampEntry>&);
  SyncResult<ReadStamps> (*load)(const LocalStore&);
  std::string_view format_error;
};

const Flavour flavours[] = {
    {"documents", KvTable::DocumentReadState, advance_document_read_state,
     merge_document_read_states, load_document_read_states, "Invalid read state format"},
    {"collections", KvTable::CollectionReadMarks, advance_collection_read_mark,
     merge_collection_read_marks, load_collection_read_marks, "Invalid read mark format"},
};

using ReadStateTest = StoreFixture;

TEST_F(ReadStateTest, AdvancesOnlyMoveForward) {
  struct Step {
    std::optional<Bytes> stored;  // before the advance; none = absent
    std::int64_t stamp;
    std::optional<Bytes> after;
  };
  // An absent value counts as 0, which is why stamps 0 and -1 write no row at all. A stored
  // negative value counts as itself, so -9 may advance to -8. The INT64 limits check that the
  // comparison does not overflow.
  const std::vector<Step> steps = {
      {std::nullopt, 5, le(5)},
      {le(5), 3, le(5)},
      {le(5), 5, le(5)},
      {le(5), 6, le(6)},
      {std::nullopt, 0, std::nullopt},
      {std::nullopt, -1, std::nullopt},
      {le(0), -7, le(0)},
      {le(-9), -8, le(-8)},
      {Bytes{1, 2, 3, 4}, 1, le(1)},      // a malformed value counts as 0 and is repaired
      {Bytes{1, 2, 3, 4}, 0, Bytes{1, 2, 3, 4}},
      {le(INT64_MAX - 1), INT64_MAX, le(INT64_MAX)},
      {le(1), INT64_MIN, le(1)},
  };
  for (const auto& flavour : flavours) {
    for (const auto& step : steps) {
      SCOPED_TRACE(::testing::Message() << flavour.name << " stamp " << step.stamp);
      // All steps use the one key "x", so what the previous step left has to go first; otherwise a
      // step that starts absent would see an old stamp.
      ASSERT_TRUE(memory->remove(flavour.table, bytes("x")));
      if (step.stored) raw_put(flavour.table, "x", *step.stored);
      ASSERT_TRUE(flavour.advance(*store, "x", step.stamp));
      EXPECT_EQ(raw_get(flavour.table, "x"), step.after);
    }
  }
}

TEST_F(ReadStateTest, MergesWriteOneBatchOfTheEntriesThatAdvance) {
  for (const auto& flavour : flavours) {
    SCOPED_TRACE(flavour.name);
    const auto table = std::string(sync_stack_local::table_name(flavour.table));
    memory->clear_call_log();
    ASSERT_TRUE(flavour.merge(*store, {}));
    EXPECT_THAT(memory->call_log(), IsEmpty()) << "an empty merge reads nothing";

    raw_put(flavour.table, "a", le(10));
    raw_put(flavour.table, "b", le(10));
    memory->clear_call_log();
    // 9 is below the stored 10 and 10 only equals it, so neither entry advances and not even an
    // empty batch may be written.
    ASSERT_TRUE(flavour.merge(*store, {{"a", 9}, {"b", 10}}));
    EXPECT_EQ(count_calls(sync_stack_local::KvOperation::WriteBatch), 0u) << "nothing advanced";

    memory->clear_call_log();
    // Each entry is compared with what was stored before the merge, so both "c" entries
    // advance and the later one remains.
    ASSERT_TRUE(flavour.merge(*store, {{"c", 4}, {"a", 11}, {"b", 2}, {"c", 3}}));
    EXPECT_EQ(count_calls(sync_stack_local::KvOperation::WriteBatch), 1u);
    // From a stored 10, a moves to 11 while b ignores the 2.
    EXPECT_EQ(raw_get(flavour.table, "a"), le(11));
    EXPECT_EQ(raw_get(flavour.table, "b"), le(10));
    EXPECT_EQ(raw_get(flavour.table, "c"), le(3));
    EXPECT_EQ(flavour.load(*store).value(), (ReadStamps{{"a", 11}, {"b", 10}, {"c", 3}}));
    ASSERT_TRUE(memory->clear_table(flavour.table));
  }
}

TEST_F(ReadStateTest, LoadsReadTheWholeTableAndRefuseAMalformedValue) {
  for (const auto& flavour : flavours) {
    SCOPED_TRACE(flavour.name);
    EXPECT_THAT(flavour.load(*store).value(), IsEmpty());
    raw_put(flavour.table, "d-1", le(-3));
    // The key ends in a byte that is not valid UTF-8. Loading must not fail on it; the byte comes
    // back as the replacement character, EF BF BD.
    raw_put(flavour.table, std::string("d-\xff", 3), le(1LL << 40));
    EXPECT_EQ(flavour.load(*store).value(),
              (ReadStamps{{"d-1", -3}, {"d-\xEF\xBF\xBD", 1LL << 40}}));

    // Four bytes instead of eight: a single bad row makes the whole load fail, even though the
    // other rows are readable.
    raw_put(flavour.table, "d-2", Bytes{1, 2, 3, 4});
    EXPECT_TRUE(fails_with(flavour.load(*store), Kind::Other, flavour.format_error));
    ASSERT_TRUE(flavour.advance(*store, "d-2", 1));
    EXPECT_EQ(flavour.load(*store).value().at("d-2"), 1) << "an advance repairs the value";
    ASSERT_TRUE(memory->clear_table(flavour.table));
  }
}

TEST_F(ReadStateTest, ConcurrentAdvancesOfOneIdKeepTheLargestStamp) {
  // Each thread advances through its own interleaved run of stamps; whatever the
  // interleaving, the stored stamp must end at the overall maximum and never go back.
  constexpr int threads = 8;
  // The stamps are i * 8 + t, so the threads share none of them and together cover 0 to 1599. The
  // largest comes from i = 199 on thread 7: 199 * 8 + 7 = 1599.
  constexpr int stamps_per_thread = 200;
  for (const auto& flavour : flavours) {
    SCOPED_TRACE(flavour.name);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      // The thread number is copied because the loop goes on changing t; the rest may be captured
      // by reference since the workers are joined before it goes away.
      workers.emplace_back([&, t] {
        for (int i = 0; i < stamps_per_thread; ++i) {
          const std::int64_t stamp = static_cast<std::int64_t>(i) * threads + t;
          // Alternating the two ways of writing makes single advances race with merges as well as
          // with each other.
          if (i % 2 == 0) {
            ASSERT_TRUE(flavour.advance(*store, "shared", stamp));
          } else {
            ASSERT_TRUE(flavour.merge(*store, {{"shared", stamp}}));
          }
        }
      });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(raw_get(flavour.table, "shared"), le(threads * stamps_per_thread - 1));

    // Every write recorded in the call log moved the stamp forward.
    std::int64_t last = -1;
    // The log may also hold calls for the other table, so writes are picked out by table before
    // their order is judged.
    for (const auto& call : memory->call_log()) {
      std::optional<Bytes> written;
      if (call.operation == sync_stack_local::KvOperation::Put && call.table == flavour.table) {
        written = call.value;
      } else if (call.operation == sync_stack_local::KvOperation::WriteBatch) {
        // Each merge here carries one entry, so its batch has a single put as its first step.
        const auto& put = std::get<sync_stack_local::BatchOp::Put>(call.steps.at(0).step);
        if (put.table == flavour.table) written = put.value;
      }
      if (!written) continue;
      std::int64_t value = 0;
      // Reads the bytes from the highest, index 7, down to index 0, undoing what le does.
      for (std::size_t i = 8; i-- > 0;) value = (value << 8) | (*written)[i];
      // Strictly greater: writing an equal stamp again would fail too, as would a thread
      // overwriting a newer stamp after comparing with an old one.
      EXPECT_GT(value, last);
      last = value;
    }
  }
}

}  // namespace
}  // namespace sync_lib::testing
