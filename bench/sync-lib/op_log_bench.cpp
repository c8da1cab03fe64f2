// The sync engine's regular reads of the operation log, on the file store with a log of
// 10,000 entries: the push tick's read of the unsynced entries (every half second while
// connected) and acknowledging 100 pushed operations one by one (each a scan to the
// match). The baselines are the raw scan of the table and the scan with every value
// decoded, in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "op_schema/local_log_entry.hpp"
#include "op_schema/records.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace {

using namespace op_schema;
using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::FileKvStore;
using sync_stack_local::KvTable;

constexpr int entry_count = 10'000;
constexpr int unsynced_count = 100;

// Every entry acknowledged but the last hundred, which are what a push sends.
struct Log {
  std::filesystem::path directory;
  std::shared_ptr<FileKvStore> kv;
  std::shared_ptr<sync_lib::LocalStore> store;

  Log() {
    directory = std::filesystem::temp_directory_path() / fmt::format("varlo-op-log-bench-{}", ::getpid());
    std::filesystem::create_directories(directory);
    auto opened = FileKvStore::open(directory / "store.db");
    if (!opened) std::abort();
    kv = std::make_shared<FileKvStore>(std::move(*opened));
    std::vector<BatchOp> batch;
    for (std::uint64_t seq = 1; seq <= entry_count; ++seq) {
      LocalLogEntry logged;
      logged.local_seq = seq;
      logged.acknowledged = seq <= entry_count - unsynced_count;
      if (logged.acknowledged) logged.server_cursor = seq;
      logged.entry.schema_version = 1;
      logged.entry.op_id = fmt::format("op-{:08}", seq);
      logged.entry.client_id = "client";
      logged.entry.user_id = "user";
      logged.entry.timestamp_hlc = (1'700'000'000'000ull << 16) + seq;
      logged.entry.undo_group_id = fmt::format("group-{}", seq / 3);
      logged.entry.op = Op{RenameDoc{fmt::format("doc-{}", seq % 500), fmt::format("Title {}", seq)}};
      const auto key = LocalLogEntry::key(seq);
      batch.push_back(BatchOp::put(KvTable::OpLog, Bytes(key.begin(), key.end()), logged.encode()));
    }
    if (!kv->write_batch(std::move(batch))) std::abort();
    auto local = sync_lib::LocalStore::open(kv);
    if (!local) std::abort();
    store = std::move(*local);
  }
  ~Log() {
    store.reset();
    kv.reset();
    std::filesystem::remove_all(directory);
  }
};

Log& log() {
  static Log instance;
  return instance;
}

void BM_RawScan(benchmark::State& state) {
  auto& l = log();
  for (auto _ : state) benchmark::DoNotOptimize(l.kv->scan_all(KvTable::OpLog).value().size());
  state.SetItemsProcessed(state.iterations() * entry_count);
}

void BM_ScanAndDecode(benchmark::State& state) {
  auto& l = log();
  for (auto _ : state) {
    std::size_t undone = 0;
    const auto pairs = l.kv->scan_all(KvTable::OpLog).value();
    for (const auto& [key, value] : pairs) {
      undone += LocalLogEntry::decode(value).value().undone;
    }
    benchmark::DoNotOptimize(undone);
  }
  state.SetItemsProcessed(state.iterations() * entry_count);
}

void BM_ReadUnsyncedEntries(benchmark::State& state) {
  auto& l = log();
  for (auto _ : state) {
    auto unsynced = sync_lib::op_log_reader::read_unsynced_entries(*l.store);
    if (!unsynced || unsynced->size() != unsynced_count) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * entry_count);
}

// The acknowledgements of one push of 100 operations; the flags go back afterwards, off
// the clock, so every iteration acknowledges the same entries.
void BM_AcknowledgeAPush(benchmark::State& state) {
  auto& l = log();
  for (auto _ : state) {
    for (std::uint64_t seq = entry_count - unsynced_count + 1; seq <= entry_count; ++seq) {
      if (!sync_lib::op_log_reader::mark_acknowledged(*l.store, fmt::format("op-{:08}", seq), seq)) {
        std::abort();
      }
    }
    state.PauseTiming();
    for (std::uint64_t seq = entry_count - unsynced_count + 1; seq <= entry_count; ++seq) {
      const auto key = LocalLogEntry::key(seq);
      auto logged = LocalLogEntry::decode(l.kv->get(KvTable::OpLog, key).value().value()).value();
      logged.acknowledged = false;
      logged.server_cursor.reset();
      if (!l.kv->put(KvTable::OpLog, key, logged.encode())) std::abort();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * unsynced_count);
}

}  // namespace

BENCHMARK(BM_RawScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanAndDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadUnsyncedEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AcknowledgeAPush)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
