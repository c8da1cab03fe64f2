// Several server messages handled together: the store, the announcements and the log lines
// are those of handling them one at a time, the acknowledgements and broadcasts of a run
// land in one commit, and no state a crash can leave behind has a cursor ahead of the
// entries it covers.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "collab_fixture.hpp"
#include "fake_transport.hpp"
#include "server_frames.hpp"
#include "op_schema/codec.hpp"
#include "store_fixture.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_engine.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace sync_lib::testing {
namespace {
namespace burst_test {

using namespace op_schema;
using sync_stack_local::BatchOp;
using sync_stack_local::KvCall;
using sync_stack_local::KvOperation;
using sync_stack_local::StoreError;
using Message = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

template <class Record>
Message envelope(std::uint32_t number, const Record& record) {
  return server_field(number, encode(record));
}

LogEntry remote(std::string op_id, op::Variant kind, std::uint64_t stamp = 500) {
  LogEntry entry = entry_of(std::move(kind), stamp, "u-other");
  entry.op_id = std::move(op_id);
  return entry;
}
// A stamp above every local one, so that the n-th remote rename wins over what came before.
std::uint64_t later(std::uint64_t n) { return (std::uint64_t{4'000'000'000'000} << 16) + n; }

Message broadcast(std::optional<LogEntry> entry, std::uint64_t cursor, std::string org = "o") {
  return envelope(3, OpBroadcast{std::move(entry), cursor, std::move(org)});
}
Message ack(std::string op_id, std::uint64_t cursor, std::string org = "o") {
  return envelope(1, Ack{std::move(op_id), cursor, std::move(org)});
}

// Puts every entry of the dump into the store.
void fill(MemoryKvStore& memory, const Dump& tables) {
  for (const auto table : sync_stack_local::all_kv_tables) {
    const auto found = tables.find(std::string(sync_stack_local::table_name(table)));
    if (found == tables.end()) continue;
    for (const auto& [key, value] : found->second) EXPECT_TRUE(memory.put(table, key, value));
  }
}

// The file store as a process that stops leaves it: after close() no write reaches it.
class ClosingKvStore final : public sync_stack_local::KvStore {
 public:
  explicit ClosingKvStore(sync_stack_local::SharedKvStore inner) : inner_(std::move(inner)) {}
  void close() { closed_ = true; }

  sync_stack_local::KvResult<std::optional<Bytes>> get(KvTable table, sync_stack_local::BytesView key) const override {
    return inner_->get(table, key);
  }
  sync_stack_local::KvResult<void> put(KvTable table, sync_stack_local::BytesView key,
                                       sync_stack_local::BytesView value) const override {
    if (closed_) return stopped();
    return inner_->put(table, key, value);
  }
  sync_stack_local::KvResult<void> remove(KvTable table, sync_stack_local::BytesView key) const override {
    if (closed_) return stopped();
    return inner_->remove(table, key);
  }
  sync_stack_local::KvResult<std::vector<sync_stack_local::KvPair>> scan_all(KvTable table) const override {
    return inner_->scan_all(table);
  }
  sync_stack_local::KvResult<std::vector<sync_stack_local::KvPair>> range(KvTable table, sync_stack_local::BytesView start,
                                                                          sync_stack_local::BytesView end) const override {
    return inner_->range(table, start, end);
  }
  sync_stack_local::KvResult<void> write_batch(std::vector<BatchOp> steps) const override {
    if (closed_) return stopped();
    return inner_->write_batch(std::move(steps));
  }
  sync_stack_local::KvResult<void> clear_table(KvTable table) const override {
    if (closed_) return stopped();
    return inner_->clear_table(table);
  }

 private:
  static sync_stack_local::KvResult<void> stopped() { return std::unexpected(StoreError::storage("closed")); }
  sync_stack_local::SharedKvStore inner_;
  std::atomic<bool> closed_{false};
};

// A store with an organisation, a collection and two documents in its rebuild base, and
// two entries of its own waiting for acknowledgement; or an exact copy of another such
// store (client id and own op_ids included), so that two can be compared.
struct Seeded {
  std::shared_ptr<MemoryKvStore> memory = std::make_shared<MemoryKvStore>();
  std::shared_ptr<SyncClient> client;
  std::shared_ptr<SyncEngine> engine;
  std::optional<runtime::broadcast::Receiver<SyncEvent>> receiver;
  std::vector<std::string> own;

  explicit Seeded(const Seeded* from = nullptr) {
    if (from) {
      fill(*memory, dump(*from->memory));
      own = from->own;
    }
    client = SyncClient::open(memory).value();
    engine = std::make_shared<SyncEngine>(client->local_store(), std::make_shared<FakeTransport>(),
                                          client->remote_change_tx());
    receiver.emplace(client->remote_change_keepalive().activate_cloned());
    if (from) return;
    LocalStore& store = *client->local_store();
    const Snapshot base{.organizations = {Organization{.id = "o"}},
                        .collections = {Collection{.id = "c", .org_id = "o", .name = "Col"}},
                        .documents = {Document{.id = "d1", .collection_id = "c", .title = "One"},
                                      Document{.id = "d2", .collection_id = "c", .title = "Two"}}};
    EXPECT_TRUE(store.put_organization(base.organizations[0]));
    EXPECT_TRUE(local_store::put_collection(store, base.collections[0]));
    for (const auto& document : base.documents) EXPECT_TRUE(store.put_document(document));
    EXPECT_TRUE(local_store::save_rebuild_base(store, base));
    EXPECT_TRUE(store.submit_op(Op{RenameDoc{"d1", "Mine"}}, ""));
    EXPECT_TRUE(store.submit_op(Op{CreateDoc{"d3", "c", "Three", "o", ""}}, ""));
    const auto pending = op_log_reader::read_unsynced_entries(store).value();
    for (const auto& logged : pending) own.push_back(logged.entry.op_id);
    EXPECT_EQ(own.size(), 2u);
  }

  SyncResult<void> handle(std::vector<Message> messages, TestRuntime& rt) {
    return rt.block_on(engine->handle_server_messages(std::move(messages)));
  }
  std::vector<SyncEvent> announced() {
    std::vector<SyncEvent> events;
    while (auto event = receiver->try_recv()) events.push_back(std::move(*event));
    return events;
  }
  // Calls that change the store beneath: each is one durable commit.
  std::vector<KvCall> writes() const {
    std::vector<KvCall> out;
    for (auto& call : memory->call_log()) {
      if (call.operation == KvOperation::Put || call.operation == KvOperation::Delete ||
          call.operation == KvOperation::WriteBatch || call.operation == KvOperation::ClearTable) {
        out.push_back(std::move(call));
      }
    }
    return out;
  }
};

std::string outcome(const SyncResult<void>& result) { return result ? "ok" : result.error().to_string(); }

struct Case {
  std::string name;
  // The messages, given the store's own op_ids.
  std::function<std::vector<Message>(const std::vector<std::string>& own)> messages;
  std::size_t commits;  // when handled together
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"broadcasts in a row, one creating what the next renames, one without an entry",
       [](const auto&) {
         return std::vector<Message>{
             broadcast(remote("r1", RenameDoc{"d1", "Theirs"}), 11), broadcast(remote("r2", RenameDoc{"d2", "Deux"}), 12),
             broadcast(remote("r3", CreateDoc{"d4", "c", "Four", "o", ""}), 13),
             broadcast(remote("r4", RenameDoc{"d4", "Vier"}), 14), broadcast(std::nullopt, 15)};
       },
       1},
      {"acknowledgements and an own entry coming back",
       [](const auto& own) {
         return std::vector<Message>{ack(own[0], 21), broadcast(remote(own[1], CreateDoc{"d3", "c", "Three", "o", ""}), 22),
                                     ack("unknown", 23), ack(own[1], 24, ""),
                                     broadcast(remote("r5", RenameDoc{"d2", "Other org"}), 25, "o2")};
       },
       1},
      {"the same broadcast twice and an acknowledgement of it",
       [](const auto&) {
         return std::vector<Message>{broadcast(remote("r6", RenameDoc{"d1", "Once"}), 31),
                                     broadcast(remote("r6", RenameDoc{"d1", "Once"}), 32), ack("r6", 33)};
       },
       1},
      {"notices and empty messages keep their place",
       [](const auto&) {
         return std::vector<Message>{broadcast(remote("r7", RenameDoc{"d1", "A"}), 41), envelope(5, UpdateAvailable{"2.0.0"}),
                                     Message{}, broadcast(remote("r8", RenameDoc{"d2", "B"}), 42)};
       },
       1},
      {"read marks only move forward",
       [](const auto&) {
         return std::vector<Message>{broadcast(remote("r9", MarkDocRead{"d1", 900}), 51),
                                     broadcast(remote("r10", MarkDocRead{"d1", 700}), 52)};
       },
       1},
      {"a rejection and member counts split the run",
       [](const auto& own) {
         return std::vector<Message>{
             broadcast(remote("r11", RenameDoc{"d2", "Before"}), 61), envelope(2, Reject{own[1], "conflict", ""}),
             broadcast(remote("r12", RenameDoc{"d2", "Between"}), 62),
             envelope(7, EntityUpdate{{MemberCountUpdate{"collection", "c", 4}}}),
             broadcast(remote("r13", RenameDoc{"d1", "After"}), 63)};
       },
       6},
      {"an entry that cannot apply ends it after the messages before it",
       [](const auto&) {
         LogEntry kindless = remote("r15", RenameDoc{"d1", "x"});
         kindless.op = Op{};
         return std::vector<Message>{broadcast(remote("r14", RenameDoc{"d1", "Kept"}), 71), broadcast(kindless, 72),
                                     broadcast(remote("r16", RenameDoc{"d2", "Never"}), 73)};
       },
       1},
      {"an id the store refuses ends it after the messages before it",
       [](const auto& own) {
         return std::vector<Message>{ack(own[0], 81), broadcast(remote("r17", RenameDoc{std::string("x\0y", 3), "N"}), 82),
                                     ack(own[1], 83)};
       },
       1},
      {"an undecodable message ends it after the messages before it",
       [](const auto&) {
         return std::vector<Message>{broadcast(remote("r18", RenameDoc{"d1", "Kept"}), 91), Message{0x0e},
                                     broadcast(remote("r19", RenameDoc{"d2", "Never"}), 92)};
       },
       1},
  };
  return table;
}

// Whatever the messages, handling them together leaves what handling them one at a time
// (up to the first failure) leaves: the tables byte for byte, the announcements and the
// log lines, in order; and a run of acknowledgements and broadcasts is one commit.
TEST(ServerMessageBurstTest, TogetherIsOneAtATimeWithOneCommitPerRun) {
  TestRuntime rt;
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    Seeded alone;
    Seeded together(&alone);
    const auto messages = c.messages(alone.own);
    alone.memory->clear_call_log();
    together.memory->clear_call_log();

    SyncResult<void> alone_result;
    std::vector<std::string> alone_lines;
    {
      base::LogCapture capture("off,sync_lib=info");
      for (const auto& message : messages) {
        alone_result = alone.handle({message}, rt);
        if (!alone_result) break;
      }
      alone_lines = capture.lines();
    }
    SyncResult<void> together_result;
    std::vector<std::string> together_lines;
    {
      base::LogCapture capture("off,sync_lib=info");
      together_result = together.handle(messages, rt);
      together_lines = capture.lines();
    }
    EXPECT_EQ(outcome(together_result), outcome(alone_result));
    EXPECT_TRUE(dump(*together.memory) == dump(*alone.memory));
    EXPECT_EQ(together.announced(), alone.announced());
    EXPECT_EQ(together_lines, alone_lines);
    EXPECT_EQ(together.writes().size(), c.commits);
    EXPECT_EQ(op_log_reader::read_unsynced_entries(*together.client->local_store()).value(),
              op_log_reader::read_unsynced_entries(*alone.client->local_store()).value())
        << "the log's index follows the commit";
  }
}

// A commit that fails writes nothing of the run and announces nothing of it; the server
// sends the same messages again after the reconnection, and they land once.
TEST(ServerMessageBurstTest, AFailedCommitLeavesTheStoreAsBeforeTheRun) {
  TestRuntime rt;
  Seeded seeded;
  const std::vector<Message> messages = {ack(seeded.own[0], 5), broadcast(remote("r1", RenameDoc{"d1", "Theirs"}), 6),
                                         broadcast(remote("r2", RenameDoc{"d2", "Deux"}), 7)};
  const Dump before = dump(*seeded.memory);
  seeded.memory->fail_call(KvOperation::WriteBatch, 1, StoreError::storage("disk full"));
  EXPECT_TRUE(fails_with(seeded.handle(messages, rt), SyncError::Kind::Other, "storage error: disk full"));
  EXPECT_TRUE(dump(*seeded.memory) == before);
  EXPECT_THAT(seeded.announced(), IsEmpty());
  EXPECT_EQ(op_log_reader::read_unsynced_entries(*seeded.client->local_store()).value().size(), 2u);

  ASSERT_TRUE(seeded.handle(messages, rt));
  ASSERT_TRUE(seeded.handle(messages, rt));
  LocalStore& store = *seeded.client->local_store();
  EXPECT_EQ(local_store::load_org_cursors(store).value(), (OrgCursors{{"o", 7}}));
  EXPECT_EQ(local_store::get_document(store, "d2").value()->title, "Deux");
  std::size_t logged_r1 = 0;
  const auto log = local_store::load_op_log(store).value();
  for (const auto& logged : log) logged_r1 += logged.entry.op_id == "r1" ? 1 : 0;
  EXPECT_EQ(logged_r1, 1u);
  EXPECT_EQ(seeded.announced().size(), 4u);
}

// Every state a crash can leave (the store after any prefix of the commits made, each
// commit atomic) has, for each organisation, every broadcast up to its cursor logged and
// applied: the cursor is never ahead of the entries. Shown for runs split by a rejection,
// which commits on its own between them.
TEST(ServerMessageBurstTest, NoCrashLeavesACursorAheadOfTheEntriesApplied) {
  TestRuntime rt;
  Seeded seeded;
  std::vector<Message> messages;
  std::vector<std::pair<std::uint64_t, std::string>> titles;  // cursor, title of d1 after it
  for (std::uint64_t cursor = 1; cursor <= 12; ++cursor) {
    const std::string title = "T" + std::to_string(cursor);
    messages.push_back(broadcast(remote("r" + std::to_string(cursor), RenameDoc{"d1", title}, later(cursor)), cursor));
    titles.emplace_back(cursor, title);
    if (cursor == 6) messages.push_back(envelope(2, Reject{seeded.own[1], "conflict", ""}));
  }
  const Dump start = dump(*seeded.memory);
  seeded.memory->clear_call_log();
  // Handed over as the loop hands them, in bursts of up to five.
  for (std::size_t at = 0; at < messages.size(); at += 5) {
    const auto end = std::min(messages.size(), at + 5);
    ASSERT_TRUE(seeded.handle({messages.begin() + static_cast<std::ptrdiff_t>(at), messages.begin() + static_cast<std::ptrdiff_t>(end)}, rt));
  }
  const auto writes = seeded.writes();
  ASSERT_GE(writes.size(), 4u);
  for (std::size_t prefix = 0; prefix <= writes.size(); ++prefix) {
    SCOPED_TRACE("after " + std::to_string(prefix) + " commits");
    auto crashed = std::make_shared<MemoryKvStore>(false);
    fill(*crashed, start);
    for (std::size_t i = 0; i < prefix; ++i) {
      const auto& call = writes[i];
      switch (call.operation) {
        case KvOperation::Put: ASSERT_TRUE(crashed->put(*call.table, call.key, call.value)); break;
        case KvOperation::Delete: ASSERT_TRUE(crashed->remove(*call.table, call.key)); break;
        case KvOperation::WriteBatch: ASSERT_TRUE(crashed->write_batch(call.steps)); break;
        default: ASSERT_TRUE(crashed->clear_table(*call.table)); break;
      }
    }
    auto reopened = LocalStore::open(crashed).value();
    const auto cursors = local_store::load_org_cursors(*reopened).value();
    const std::uint64_t cursor = cursors.contains("o") ? cursors.at("o") : 0;
    for (const auto& [at, title] : titles) {
      if (at > cursor) break;
      EXPECT_TRUE(op_log_reader::find_entry(*reopened, "r" + std::to_string(at)).value().has_value()) << at;
    }
    if (cursor > 0) {
      EXPECT_EQ(local_store::get_document(*reopened, "d1").value()->title, titles[cursor - 1].second);
    }
  }
}

// The same on the file store, closed in the middle of a run (its commit never made) and
// opened again: the run is absent, the cursor where it was; handled again, it is whole.
TEST(ServerMessageBurstTest, AFileStoreClosedMidRunHoldsTheRunWholeOrNotAtAll) {
  const auto directory = std::filesystem::temp_directory_path() / ("varlo-burst-" + std::to_string(::getpid()));
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  const auto path = directory / "store.db";
  std::vector<Message> messages;
  for (std::uint64_t cursor = 1; cursor <= 20; ++cursor) {
    messages.push_back(
        broadcast(remote("r" + std::to_string(cursor), RenameDoc{"d", "T" + std::to_string(cursor)}, later(cursor)), cursor));
  }
  TestRuntime rt;
  const auto open_engine = [&](std::shared_ptr<sync_stack_local::KvStore> kv) {
    auto client = SyncClient::open(std::move(kv)).value();
    auto engine = std::make_shared<SyncEngine>(client->local_store(), std::make_shared<FakeTransport>(),
                                               client->remote_change_tx());
    return std::make_pair(client, engine);
  };
  const auto open_file = [&] {
    auto opened = sync_stack_local::FileKvStore::open(path);
    EXPECT_TRUE(opened.has_value());
    return std::make_shared<sync_stack_local::FileKvStore>(std::move(*opened));
  };
  {
    auto [client, engine] = open_engine(open_file());
    ASSERT_TRUE(client->local_store()->put_document(Document{.id = "d", .title = "Untitled"}));
    ASSERT_TRUE(rt.block_on(engine->handle_server_messages({messages.begin(), messages.begin() + 5})));
  }
  {
    // The process stops after the run was handled in memory, before its commit.
    auto closing = std::make_shared<ClosingKvStore>(open_file());
    auto [client, engine] = open_engine(closing);
    closing->close();
    EXPECT_FALSE(rt.block_on(engine->handle_server_messages({messages.begin() + 5, messages.end()})));
  }
  // The cursor, the entries logged and the last of them applied.
  const auto expect_handled_up_to = [](const LocalStore& store, std::uint64_t cursor) {
    EXPECT_EQ(local_store::load_org_cursors(store).value(), (OrgCursors{{"o", cursor}}));
    EXPECT_EQ(local_store::get_document(store, "d").value()->title, "T" + std::to_string(cursor));
    EXPECT_EQ(local_store::load_op_log(store).value().size(), cursor);
  };
  {
    auto [client, engine] = open_engine(open_file());
    expect_handled_up_to(*client->local_store(), 5);
    // Resumed from cursor 5, the server sends the rest again.
    ASSERT_TRUE(rt.block_on(engine->handle_server_messages({messages.begin() + 5, messages.end()})));
  }
  {
    auto [client, engine] = open_engine(open_file());
    expect_handled_up_to(*client->local_store(), 20);
  }
  std::filesystem::remove_all(directory);
}

}  // namespace burst_test
}  // namespace
}  // namespace sync_lib::testing
