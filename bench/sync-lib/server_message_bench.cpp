// Server messages handled per second: a stream of 10,000 OpBroadcasts of RenameDoc (over
// 100 stored documents, nothing pending), each decoded, the clock raised, logged as
// acknowledged, applied, the cursor moved and announced; against decoding the same bytes
// alone in the same run.
// - BM_LoopBroadcasts: the stream already queued on the transport, taken by the
//   connection loop, which handles what has queued up as one change of the store (one
//   durable commit per run of up to 256 messages). On the file store and in memory.
// - BM_HandleBroadcasts: one message at a time through SyncEngine::handle_server_message,
//   one durable commit each: in memory over the whole stream; on the file store over
//   its first 1,000 messages (the disk's sync time bounds it).
// Aim: over 5,000 messages per second on the file store.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <utility>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/log.hpp"
#include "op_schema/codec.hpp"
#include "op_schema/records.hpp"
#include "runtime/notify.hpp"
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

// A server that has sent the whole stream before the engine looks: after the first
// answer (an empty message) the stream is queued; once it has been taken the connection
// ends and `drained` is notified; later connections are refused.
class QueuedTransport final : public sync_stack_local::Transport {
 public:
  explicit QueuedTransport(std::vector<Bytes> stream) {
    queue_.push_back(TransportMessage::binary({}));
    for (auto& message : stream) queue_.push_back(TransportMessage::binary(std::move(message)));
  }
  runtime::Notify drained;

  runtime::Task<std::expected<void, StoreError>> connect(std::string) override {
    if (std::exchange(connected_, true)) co_return std::unexpected(StoreError::transport("Connection refused"));
    co_return std::expected<void, StoreError>{};
  }
  runtime::Task<std::expected<void, StoreError>> close() override { co_return std::expected<void, StoreError>{}; }
  runtime::Task<std::expected<void, StoreError>> send(TransportMessage) override {
    co_return std::expected<void, StoreError>{};
  }
  runtime::Task<std::expected<std::optional<TransportMessage>, StoreError>> recv() override {
    auto message = try_recv();
    if (!message) drained.notify_waiters();
    co_return message;
  }
  std::optional<TransportMessage> try_recv() override {
    if (queue_.empty()) return std::nullopt;
    auto message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }
  sync_stack_local::TransportState state() const override { return sync_stack_local::TransportState::Connected; }

 private:
  bool connected_ = false;
  std::deque<TransportMessage> queue_;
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

// Arguments: 1 on the file store, 0 in memory; the number of messages handled.
void BM_HandleBroadcasts(benchmark::State& state) {
  Fixture fixture(state.range(0) == 1);
  const auto count = static_cast<std::size_t>(state.range(1));
  std::uint64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto stream = broadcasts(round++);
    stream.resize(count);
    state.ResumeTiming();
    fixture.rt.block_on([](sync_lib::SyncEngine& engine, std::vector<Bytes> stream) -> runtime::Task<void> {
      for (auto& message : stream) {
        if (!co_await engine.handle_server_message(std::move(message))) std::abort();
      }
    }(*fixture.engine, std::move(stream)));
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

// Argument: 1 on the file store, 0 in memory. Timed from the start of the engine until
// the whole stream has been taken and handled.
void BM_LoopBroadcasts(benchmark::State& state) {
  Fixture fixture(state.range(0) == 1);
  std::uint64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto transport = std::make_shared<QueuedTransport>(broadcasts(round++));
    auto engine = std::make_shared<sync_lib::SyncEngine>(fixture.client->local_store(), transport,
                                                         fixture.client->remote_change_tx(),
                                                         sync_lib::SyncEngineTimings{.backoff_step = std::chrono::microseconds(1)});
    state.ResumeTiming();
    fixture.rt.block_on([](sync_lib::SyncEngine& engine, QueuedTransport& transport) -> runtime::Task<void> {
      auto drained = transport.drained.notified();
      engine.start();
      co_await std::move(drained);
      co_await engine.stop();
    }(*engine, *transport));
    state.PauseTiming();
    if (sync_lib::local_store::load_org_cursors(*fixture.client->local_store()).value().at("org") !=
        round * stream_length) {
      std::abort();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stream_length));
}

BENCHMARK(BM_DecodeBroadcasts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopBroadcasts)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(0)->Iterations(5);
BENCHMARK(BM_LoopBroadcasts)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(1)->Iterations(3);
BENCHMARK(BM_HandleBroadcasts)->Unit(benchmark::kMillisecond)->UseRealTime()->Args({0, stream_length})->Iterations(5);
BENCHMARK(BM_HandleBroadcasts)->Unit(benchmark::kMillisecond)->UseRealTime()->Args({1, 1'000})->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
