// SyncClient::wait_for_document_synced over a real key-value store file whose log entries
// were encoded by protobufjs: which entries hold a caller back, how the budget is spent,
// an acknowledgement recorded by another thread, and an unreadable log.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <peer_process.hpp>
#include <unistd.h>

#include "base/log.hpp"
#include "fake_transport.hpp"
#include "op_schema/local_log_entry.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/file_kv_store.hpp"
#include "varlo_test/paths.hpp"

namespace sync_lib::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using sync_stack_local::Bytes;
using sync_stack_local::KvTable;

// What protobufjs writes for each entry, as hex.
std::vector<std::string> peer_log_entries(const json& entries) {
  // The process id in the file name keeps test processes that run at the same time from
  // overwriting each other's input.
  const auto input = std::filesystem::temp_directory_path() / fmt::format("log-entries-{}.json", ::getpid());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before node reads it.
  std::ofstream(input) << entries.dump();
  const std::string out = test_peers::run_node(fmt::format("{} {} {}", test_peers::peer_script("log_entry_bytes.mjs"),
                                                           varlo_test::source_dir() + "/op-schema/tests/sync_schema.proto",
                                                           input.string()));
  std::filesystem::remove(input);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only text that ends in a newline becomes a line: "0a\n0b\n" gives two entries, while "0a\n0b"
  // gives just "0a". The size check in log() turns such a loss into a test failure.
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

// The stored frame around an encoded log entry (op-schema/FORMAT.md): sequence number,
// the two flags, the length, the entry; no cursor.
Bytes frame(std::uint64_t seq, bool acknowledged, bool undone, const std::vector<std::uint8_t>& entry) {
  Bytes value;
  // Both integers are written lowest byte first, whatever the host's byte order: sequence number
  // 258 becomes 02 01 followed by six zero bytes. With the flags and the length, 14 bytes stand
  // before the entry.
  for (int shift = 0; shift < 64; shift += 8) value.push_back(static_cast<std::uint8_t>(seq >> shift));
  value.push_back(acknowledged ? 1 : 0);
  value.push_back(undone ? 1 : 0);
  const auto size = static_cast<std::uint32_t>(entry.size());
  for (int shift = 0; shift < 32; shift += 8) value.push_back(static_cast<std::uint8_t>(size >> shift));
  value.insert(value.end(), entry.begin(), entry.end());
  return value;
}

Bytes key_of(std::uint64_t seq) {
  const auto key = op_schema::LocalLogEntry::key(seq);
  return {key.begin(), key.end()};
}

class DocumentSyncedTest : public ::testing::Test {
 protected:
  // The counter is shared by all fixtures of the process, so each test opens its store in a folder
  // of its own and starts with an empty log.
  DocumentSyncedTest() {
    static int counter = 0;
    folder = std::filesystem::temp_directory_path() / fmt::format("document-synced-{}-{}", ::getpid(), counter++);
    std::filesystem::create_directories(folder);
    auto kv = sync_stack_local::FileKvStore::open(folder / "sync.db");
    EXPECT_TRUE(kv.has_value());
    auto store = std::make_shared<sync_stack_local::FileKvStore>(std::move(*kv));
    // The client's pauses between looks at the log go to pause_for, so a wait with a budget of
    // seconds finishes without real time passing.
    client = SyncClient::open(store, {.sync_transport = std::make_shared<FakeTransport>(),
                                      .log_poll_sleep = [this](std::chrono::milliseconds pause) {
                                        return pause_for(pause);
                                      }})
                 .value();
  }
  ~DocumentSyncedTest() override {
    // The client goes first, so that its hold on the store file is given up before the folder is
    // deleted.
    client.reset();
    std::filesystem::remove_all(folder);
  }

  // The pause is recorded before the hook runs, so on_pause receives 1 during the first pause.
  // Whatever the hook does is finished before the client looks at the log again.
  runtime::Task<void> pause_for(std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    if (on_pause) on_pause(pauses.size());
    co_return;
  }

  // Stores the entries through the local store's key-value store, numbered from 1.
  struct Logged {
    std::string op_id;
    std::string kind;
    json fields;
    bool acknowledged = false;
    bool undone = false;
  };
  // All entries are encoded in one node run and matched to their flags by position, which is why
  // the counts must agree before the loop indexes into the result. A failed ASSERT leaves only
  // this function, not the test that called it.
  void log(const std::vector<Logged>& entries) {
    json request = json::array();
    for (const auto& entry : entries) request.push_back({{"op_id", entry.op_id}, {"kind", entry.kind}, {"fields", entry.fields}});
    const auto encoded = peer_log_entries(request);
    ASSERT_EQ(encoded.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Numbering continues over several calls, so a second log() appends to the log instead of
      // overwriting its first entries.
      const auto seq = next_seq++;
      ASSERT_TRUE(client->local_store()->kv().put(
          KvTable::OpLog, key_of(seq),
          frame(seq, entries[i].acknowledged, entries[i].undone, test_peers::unhex(encoded[i]))));
    }
  }

  bool wait(std::chrono::milliseconds budget = 5s) {
    return rt.block_on(client->wait_for_document_synced("d1", budget));
  }

  std::filesystem::path folder;
  runtime::Runtime rt{{.worker_threads = 0}};
  std::shared_ptr<SyncClient> client;
  std::vector<std::chrono::milliseconds> pauses;
  std::function<void(std::size_t)> on_pause;
  std::uint64_t next_seq = 1;
};

// Each entry misses in one respect: undone, already acknowledged, a different operation, or a
// different id. "d10" shows that ids are compared whole and not by prefix. No pause may be
// recorded, since nothing holds the caller back.
TEST_F(DocumentSyncedTest, OnlyAPendingCreationOfTheDocumentHoldsTheCallerBack) {
  EXPECT_TRUE(wait()) << "an empty log";
  log({
      {"o1", "create_doc", {{"id", "d1"}}, false, true},         // undone
      {"o2", "create_doc", {{"id", "d2"}}},                      // another document
      {"o3", "create_doc", {{"id", "d1"}}, true},                // acknowledged
      {"o4", "set_doc_has_content", {{"id", "d1"}, {"has_content", true}}},
      {"o5", "create_doc", {{"id", "d10"}}},
      {"o6", "trash_doc", {{"id", "d1"}}},
  });
  EXPECT_TRUE(wait());
  EXPECT_TRUE(pauses.empty());
}

TEST_F(DocumentSyncedTest, AnUnacknowledgedCreationSpendsTheBudgetInPausesOnly) {
  log({{"o1", "create_doc", {{"id", "d1"}, {"title", "New"}}}});
  EXPECT_FALSE(wait(5s));
  // 101 looks at the log: 100 pauses of 50 ms in between.
  EXPECT_EQ(pauses.size(), 100u);
  EXPECT_EQ(pauses.front(), 50ms);
  EXPECT_EQ(pauses.back(), 50ms);

  pauses.clear();
  // The last pause is cut to what is left of the budget: 120 - 50 - 50 = 20 ms.
  EXPECT_FALSE(wait(120ms));
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{50ms, 50ms, 20ms}));

  pauses.clear();
  // With no budget the pending creation is still noticed, and the answer is false without a pause.
  EXPECT_FALSE(wait(0ms));
  EXPECT_TRUE(pauses.empty());
}

TEST_F(DocumentSyncedTest, TrueOnceAnotherThreadRecordsTheAcknowledgement) {
  log({{"o0", "create_doc", {{"id", "d2"}}}, {"o1", "create_doc", {{"id", "d1"}}}});
  on_pause = [&](std::size_t count) {
    // The first pause passes with nothing changed, so the wait has to look at the log more than
    // once.
    if (count != 2) return;
    std::thread sync_engine([&] { ASSERT_TRUE(op_log_reader::mark_acknowledged(*client->local_store(), "o1", 7)); });
    // Joining inside the hook guarantees that the acknowledgement is stored before the second
    // pause ends. The next look then finds it, which makes the count of two pauses exact. The
    // creation of "d2" stays pending throughout and must not matter.
    sync_engine.join();
  };
  EXPECT_TRUE(wait());
  EXPECT_EQ(pauses.size(), 2u);
}

TEST_F(DocumentSyncedTest, AnUndecodableEntryEndsTheWaitWithAWarning) {
  log({{"o1", "create_doc", {{"id", "d2"}}}});
  // Three bytes cannot hold even the 14 bytes that frame() puts before an entry. The broken value
  // sits between two good ones, ahead of the creation of "d1".
  ASSERT_TRUE(client->local_store()->kv().put(KvTable::OpLog, key_of(next_seq++), Bytes{1, 2, 3}));
  log({{"o2", "create_doc", {{"id", "d1"}}}});
  // The capture has to exist before the wait starts, or the warning would be missed.
  base::LogCapture capture("sync_lib::sync_client=warn");
  EXPECT_FALSE(wait());
  // A failed read ends the wait at once; the remaining budget is not spent on retries.
  EXPECT_TRUE(pauses.empty());
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, base::LogLevel::Warn);
  EXPECT_EQ(events[0].message, "wait_for_document_synced: op-log read failed: Other error: Invalid LocalLogEntry format");
}

}  // namespace
}  // namespace sync_lib::testing
