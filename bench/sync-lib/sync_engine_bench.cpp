// The sync engine's hot paths on the file store, each beside a baseline in the same run:
// - a push (read the pending entries, encode one PushOps, hand it to the transport) with
//   logs of 10,000 and 100,000 entries of which 1 % are pending, against the raw scan of
//   op_log, which is what finding them cost before the log kept an index (aim: under
//   5 ms at 100,000);
// - a remote UpdateCell applied to a log of 100,000 entries (log lookup by op_id, the entry
//   logged and applied as one batch, the announcement), against one bare put of the same
//   encoded entry (aim: under 0.2 ms each);
// - installing a snapshot of 10,000 documents and 5,000 tags (each document with two tag
//   slugs), against one write_batch of the same records (aim: under a second); and again
//   over the installed store with 1,000 unsynced entries applied again on top.
// The transport takes every message and drops it.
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
#include "op_schema/local_log_entry.hpp"
#include "op_schema/records.hpp"
#include "runtime/runtime.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_engine.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace {

using namespace op_schema;

// The engine logs a line per pushed or applied operation; the figures are of the work.
[[maybe_unused]] const bool quiet = [] {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  return true;
}();
using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::FileKvStore;
using sync_stack_local::KvTable;
using sync_stack_local::StoreError;
using sync_stack_local::TransportMessage;

class DroppingTransport final : public sync_stack_local::Transport {
 public:
  runtime::Task<std::expected<void, StoreError>> connect(std::string) override { co_return std::expected<void, StoreError>{}; }
  runtime::Task<std::expected<void, StoreError>> close() override { co_return std::expected<void, StoreError>{}; }
  runtime::Task<std::expected<void, StoreError>> send(TransportMessage message) override {
    benchmark::DoNotOptimize(message.payload.size());
    co_return std::expected<void, StoreError>{};
  }
  runtime::Task<std::expected<std::optional<TransportMessage>, StoreError>> recv() override {
    co_return std::optional<TransportMessage>{};
  }
  sync_stack_local::TransportState state() const override { return sync_stack_local::TransportState::Connected; }
};

Bytes key_of(std::uint64_t seq) {
  const auto key = LocalLogEntry::key(seq);
  return Bytes(key.begin(), key.end());
}

LocalLogEntry cell_entry(std::uint64_t seq, bool acknowledged) {
  LocalLogEntry logged;
  logged.local_seq = seq;
  logged.acknowledged = acknowledged;
  if (acknowledged) logged.server_cursor = seq;
  logged.entry.schema_version = 1;
  logged.entry.op_id = fmt::format("op-{:08}", seq);
  logged.entry.client_id = "client";
  logged.entry.user_id = "user";
  logged.entry.timestamp_hlc = (1'700'000'000'000ull << 16) + seq;
  logged.entry.op = Op{UpdateCell{"ds", fmt::format("row-{}", seq % 1000), "col", fmt::format("\"{}\"", seq)}};
  return logged;
}

// A store file under the temporary folder, removed with the object.
struct StoreFile {
  std::filesystem::path directory;
  std::shared_ptr<FileKvStore> kv;

  explicit StoreFile(std::string_view name) {
    directory = std::filesystem::temp_directory_path() / fmt::format("varlo-sync-engine-bench-{}-{}", name, ::getpid());
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    auto opened = FileKvStore::open(directory / "store.db");
    if (!opened) std::abort();
    kv = std::make_shared<FileKvStore>(std::move(*opened));
  }
  ~StoreFile() {
    kv.reset();
    std::filesystem::remove_all(directory);
  }
};

// A log of `count` entries, every hundredth pending, and an engine over it.
struct Engine {
  StoreFile file;
  std::shared_ptr<sync_lib::SyncClient> client;
  std::shared_ptr<sync_lib::SyncEngine> engine;
  runtime::Runtime rt{{.worker_threads = 0}};

  Engine(std::string_view name, std::uint64_t count) : file(name) {
    std::vector<BatchOp> batch;
    for (std::uint64_t seq = 1; seq <= count; ++seq) {
      batch.push_back(BatchOp::put(KvTable::OpLog, key_of(seq), cell_entry(seq, seq % 100 != 0).encode()));
    }
    if (!file.kv->write_batch(std::move(batch))) std::abort();
    client = sync_lib::SyncClient::open(file.kv).value();
    engine = std::make_shared<sync_lib::SyncEngine>(client->local_store(), std::make_shared<DroppingTransport>(),
                                                    client->remote_change_tx());
  }
};

Engine& engine_of(std::uint64_t count) {
  static Engine ten_thousand("10k", 10'000);
  static Engine hundred_thousand("100k", 100'000);
  return count == 10'000 ? ten_thousand : hundred_thousand;
}

void BM_RawScanOfTheLog(benchmark::State& state) {
  auto& e = engine_of(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(e.file.kv->scan_all(KvTable::OpLog).value().size());
}

void BM_Push(benchmark::State& state) {
  auto& e = engine_of(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    if (!e.rt.block_on(e.engine->push_unsynced_ops())) std::abort();
  }
}

// 1,000 remote cells per measurement, on the 100,000-entry log; the entries they add are
// removed off the clock so that every iteration starts from the same log.
constexpr int remote_per_iteration = 1000;

void BM_PutOfTheSameEntries(benchmark::State& state) {
  auto& e = engine_of(100'000);
  const auto& kv = *e.file.kv;
  for (auto _ : state) {
    for (int index = 0; index < remote_per_iteration; ++index) {
      const std::uint64_t seq = 1'000'000 + static_cast<std::uint64_t>(index);
      if (!kv.put(KvTable::OpLog, key_of(seq), cell_entry(seq, true).encode())) std::abort();
    }
    state.PauseTiming();
    if (!kv.write_batch([] {
          std::vector<BatchOp> batch;
          for (int index = 0; index < remote_per_iteration; ++index) {
            batch.push_back(BatchOp::remove(KvTable::OpLog, key_of(1'000'000 + static_cast<std::uint64_t>(index))));
          }
          return batch;
        }())) {
      std::abort();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * remote_per_iteration);
}

void BM_RemoteUpdateCell(benchmark::State& state) {
  auto& e = engine_of(100'000);
  std::uint64_t round = 0;
  for (auto _ : state) {
    ++round;
    std::vector<std::string> op_ids;
    for (int index = 0; index < remote_per_iteration; ++index) {
      LogEntry entry = cell_entry(0, true).entry;
      entry.op_id = fmt::format("remote-{}-{}", round, index);
      op_ids.push_back(entry.op_id);
      if (!e.rt.block_on(e.engine->apply_remote_op(std::move(entry), 500'000 + index))) std::abort();
    }
    state.PauseTiming();
    for (const auto& op_id : op_ids) {
      if (!sync_lib::op_log_reader::remove_entry(*e.client->local_store(), op_id)) std::abort();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * remote_per_iteration);
}

Snapshot large_snapshot() {
  Snapshot snapshot;
  snapshot.current_user_id = "user";
  snapshot.organizations = {Organization{.id = "org", .name = "Org"}};
  for (int index = 0; index < 50; ++index) {
    snapshot.collections.push_back(Collection{.id = fmt::format("col-{}", index), .org_id = "org", .name = "C"});
  }
  for (int index = 0; index < 5'000; ++index) {
    snapshot.tags.push_back(Tag{.id = fmt::format("tag-{}", index),
                                .collection_id = fmt::format("col-{}", index % 50),
                                .name = fmt::format("Tag {}", index),
                                .slug = fmt::format("tag-{}", index / 50),
                                .org_id = "org"});
  }
  for (int index = 0; index < 10'000; ++index) {
    const int collection = index % 50;
    snapshot.documents.push_back(Document{
        .id = fmt::format("doc-{}", index),
        .collection_id = fmt::format("col-{}", collection),
        .title = fmt::format("Document {}", index),
        .tags = {fmt::format("tag-{}", index % 100), fmt::format("tag-{}", (index + 7) % 100)},
        .org_id = "org"});
  }
  return snapshot;
}

void BM_WriteBatchOfTheRecords(benchmark::State& state) {
  const Snapshot snapshot = large_snapshot();
  for (auto _ : state) {
    state.PauseTiming();
    {
      StoreFile file("batch");
      state.ResumeTiming();
      std::vector<BatchOp> batch;
      for (const auto& organization : snapshot.organizations) {
        batch.push_back(BatchOp::put(KvTable::Orgs, sync_stack_local::to_bytes(organization.id), encode(organization)));
      }
      for (const auto& collection : snapshot.collections) {
        batch.push_back(BatchOp::put(KvTable::Collections, sync_stack_local::to_bytes(collection.id), encode(collection)));
      }
      for (const auto& tag : snapshot.tags) {
        batch.push_back(BatchOp::put(KvTable::Tags, sync_stack_local::to_bytes(tag.id), encode(tag)));
      }
      for (const auto& document : snapshot.documents) {
        batch.push_back(BatchOp::put(KvTable::Documents, sync_stack_local::to_bytes(document.id), encode(document)));
      }
      if (!file.kv->write_batch(std::move(batch))) std::abort();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

// With 0: into an empty store, as at sign-in. With N: again over a store that holds it, with N of the user's renames
// unsynced, as at a reconnect; they are applied again on top of the installed records.
void BM_InstallSnapshot(benchmark::State& state) {
  const Snapshot snapshot = large_snapshot();
  const auto unsynced = static_cast<int>(state.range(0));
  runtime::Runtime rt({.worker_threads = 0});
  for (auto _ : state) {
    state.PauseTiming();
    {
      StoreFile file("install");
      auto client = sync_lib::SyncClient::open(file.kv).value();
      auto engine = std::make_shared<sync_lib::SyncEngine>(client->local_store(), std::make_shared<DroppingTransport>(),
                                                           client->remote_change_tx());
      if (unsynced > 0) {
        if (!rt.block_on(engine->install_snapshot(snapshot))) std::abort();
        for (int index = 0; index < unsynced; ++index) {
          const Op rename{RenameDoc{fmt::format("doc-{}", index * 10), fmt::format("Mine {}", index)}};
          if (!client->local_store()->submit_op(rename, "")) std::abort();
        }
      }
      state.ResumeTiming();
      if (!rt.block_on(engine->install_snapshot(snapshot))) std::abort();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_RawScanOfTheLog)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Push)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PutOfTheSameEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoteUpdateCell)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBatchOfTheRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InstallSnapshot)->Arg(0)->Arg(1'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
