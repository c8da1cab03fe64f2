// A local store over the in-memory key-value store, with verbs for seeding tables and
// reading raw bytes back, shared by the local store's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "op_schema/codec.hpp"
#include "op_schema/local_log_entry.hpp"
#include "op_schema/records.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace sync_lib::testing {

using sync_stack_local::Bytes;
using sync_stack_local::KvTable;
using sync_stack_local::MemoryKvStore;

inline Bytes bytes(std::string_view text) { return sync_stack_local::to_bytes(text); }
inline std::string text(const Bytes& value) { return {value.begin(), value.end()}; }

// The key of the local log entry numbered `seq`.
inline Bytes seq_key(std::uint64_t seq) {
  const auto key = op_schema::LocalLogEntry::key(seq);
  return {key.begin(), key.end()};
}

// A value no record decodes from: a length-delimited field longer than the input.
inline Bytes corrupt_record() { return {0x0a, 0x05, 'a'}; }

// The signed-in user of the apply tests' stores.
inline constexpr std::string_view me = "u-me";

// A log entry of another installation carrying one operation.
inline op_schema::LogEntry entry_of(op_schema::op::Variant kind, std::uint64_t stamp = 100,
                                    std::string user = std::string(me),
                                    std::string client = "client-other") {
  op_schema::LogEntry entry;
  entry.schema_version = 1;
  entry.op_id = "op";
  entry.client_id = std::move(client);
  entry.user_id = std::move(user);
  entry.timestamp_hlc = stamp;
  entry.op = op_schema::Op{std::move(kind)};
  return entry;
}

// Every table's contents, to compare whole stores.
using Dump = std::map<std::string, std::vector<sync_stack_local::KvPair>>;
inline Dump dump(const MemoryKvStore& memory) {
  Dump out;
  for (const auto table : sync_stack_local::all_kv_tables) {
    out[std::string(sync_stack_local::table_name(table))] = memory.scan_all(table).value();
  }
  return out;
}

class StoreFixture : public ::testing::Test {
 public:
  void SetUp() override { reopen(); }

  // Opens a fresh LocalStore over the same memory (as the next start of the application).
  void reopen() {
    auto opened = LocalStore::open(memory);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    store = std::move(*opened);
  }

  void raw_put(KvTable table, std::string_view key, const Bytes& value) {
    ASSERT_TRUE(memory->put(table, bytes(key), value));
  }
  std::optional<Bytes> raw_get(KvTable table, std::string_view key) {
    return memory->get(table, bytes(key)).value();
  }
  std::size_t count_calls(sync_stack_local::KvOperation operation) {
    const auto calls = memory->call_log();
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [&](const auto& call) { return call.operation == operation; }));
  }
  std::size_t table_size(KvTable table) { return memory->scan_all(table).value().size(); }

  template <class R>
  void seed(KvTable table, const R& record) {
    raw_put(table, record.id, op_schema::encode(record));
  }

  std::shared_ptr<MemoryKvStore> memory = std::make_shared<MemoryKvStore>();
  std::shared_ptr<LocalStore> store;
};

// Checks a failed result against the exact kind and message (the payload text).
template <class T>
::testing::AssertionResult fails_with(const SyncResult<T>& result, SyncError::Kind kind,
                                      std::string_view message = {}) {
  if (result.has_value()) return ::testing::AssertionFailure() << "succeeded";
  const bool message_matches = message.empty() || result.error().text() == message;
  if (result.error().kind() != kind || !message_matches) {
    return ::testing::AssertionFailure() << "failed with " << result.error().debug_string();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace sync_lib::testing
