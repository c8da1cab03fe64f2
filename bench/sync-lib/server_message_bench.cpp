// Server messages handled per second: a stream of 10,000 OpBroadcasts of RenameDoc (over
// 100 stored documents, nothing pending) through SyncEngine::handle_server_message, which
// decodes, raises the clock, logs each as acknowledged, applies it, moves the cursor and
// announces it; against decoding the same bytes alone in the same run. On the file store
// every message makes two durable commits (the entry with its apply, then the cursor),
// so the disk's sync time bounds it; the in-memory store shows the engine's own cost.
// Aim: over 5,000 messages per second.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/log.hpp"
#include "op_schema/codec.hpp"
#include "op_schema/records.hpp"
#include "runtime/runtime.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_engine.hpp"
#include "sync_stack_local/file_kv_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace {

using namespace op_schema;
using sync_stack_local::StoreError;
using sync_stack_local::TransportMessage;
using Bytes = std::vector<std::uint8_t>;

// The engine logs a line per message; the figures are of the work.
[[maybe_unused]] const bool quiet = [] {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  return true;
}();

constexpr std::uint64_t stream_length = 10'000;

class NoTransport final : public sync_stack_local::Transport {
 public:
  runtime::Task<std::expected<void, StoreError>> connect(std::string) override { co_return std::expected<void, StoreError>{}; }
  runtime::Task<std::expected<void, StoreError>> close() override { co_return std::expected<void, StoreError>{}; }
  runtime::Task<std::expected<void, StoreError>> send(TransportMessage) override {
    co_return std::expected<void, StoreError>{};
  }
  runtime::Task<std::expected<std::optional<TransportMessage>, StoreError>> recv() override {
    co_return std::optional<TransportMessage>{};
  }
  sync_stack_local::TransportState state() const override { return sync_stack_local::TransportState::Connected; }
};

void append_varint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// The stream as the server sends it; op ids and cursors are new in every round, as a live
// server's would be.
std::vector<Bytes> broadcasts(std::uint64_t round) {
  std::vector<Bytes> out;
  out.reserve(stream_length);
  for (std::uint64_t i = 1; i <= stream_length; ++i) {
    const std::uint64_t cursor = round * stream_length + i;
    OpBroadcast broadcast;
    broadcast.cursor = cursor;
    broadcast.org_id = "org";
    LogEntry entry;
    entry.schema_version = 1;
    entry.op_id = fmt::format("remote-{}", cursor);
    entry.client_id = "peer-client";
    entry.user_id = "peer-user";
    entry.timestamp_hlc = (1'700'000'000'000ull << 16) + cursor;
    entry.op = Op{RenameDoc{fmt::format("doc-{}", i % 100), fmt::format("Title {}", cursor)}};
    broadcast.op = std::move(entry);
    const auto body = encode(broadcast);
    Bytes message{0x1a};  // field 3, length-delimited
    append_varint(message, body.size());
    message.insert(message.end(), body.begin(), body.end());
    out.push_back(std::move(message));
  }
  return out;
}

struct Fixture {
  std::filesystem::path directory;
  std::shared_ptr<sync_lib::SyncClient> client;
  std::shared_ptr<sync_lib::SyncEngine> engine;
  runtime::Runtime rt{{.worker_threads = 0}};

  explicit Fixture(bool on_file) {
    sync_stack_local::SharedKvStore kv = std::make_shared<sync_stack_local::MemoryKvStore>(false);
    if (on_file) {
      directory = std::filesystem::temp_directory_path() / fmt::format("varlo-server-message-bench-{}", ::getpid());
      std::filesystem::remove_all(directory);
      std::filesystem::create_directories(directory);
      auto opened = sync_stack_local::FileKvStore::open(directory / "store.db");
      if (!opened) std::abort();
      kv = std::make_shared<sync_stack_local::FileKvStore>(std::move(*opened));
    }
    client = sync_lib::SyncClient::open(std::move(kv)).value();
    engine = std::make_shared<sync_lib::SyncEngine>(client->local_store(), std::make_shared<NoTransport>(),
                                                    client->remote_change_tx());
    Snapshot snapshot;
    snapshot.organizations.push_back(Organization{"org", "Org", "org", "owner"});
    for (int i = 0; i < 100; ++i) {
      Document document;
      document.id = fmt::format("doc-{}", i);
      document.title = "Untitled";
      snapshot.documents.push_back(std::move(document));
    }
    if (!rt.block_on(engine->install_snapshot(std::move(snapshot)))) std::abort();
  }
  ~Fixture() {
    engine.reset();
    client.reset();
    if (!directory.empty()) std::filesystem::remove_all(directory);
  }
};

void BM_DecodeBroadcasts(benchmark::State& state) {
  const auto stream = broadcasts(0);
  for (auto _ : state) {
    for (const auto& message : stream) {
      auto decoded = ServerMessage::decode(message);
      if (!decoded) std::abort();
      benchmark::DoNotOptimize(decoded);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stream_length));
}

// Argument: 1 on the file store, 0 in memory.
void BM_HandleBroadcasts(benchmark::State& state) {
  Fixture fixture(state.range(0) == 1);
  std::uint64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto stream = broadcasts(round++);
    state.ResumeTiming();
    fixture.rt.block_on([](sync_lib::SyncEngine& engine, std::vector<Bytes> stream) -> runtime::Task<void> {
      for (auto& message : stream) {
        if (!co_await engine.handle_server_message(std::move(message))) std::abort();
      }
    }(*fixture.engine, std::move(stream)));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stream_length));
}

BENCHMARK(BM_DecodeBroadcasts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandleBroadcasts)->Unit(benchmark::kMillisecond)->Arg(0)->Iterations(5);
BENCHMARK(BM_HandleBroadcasts)->Unit(benchmark::kMillisecond)->Arg(1)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
