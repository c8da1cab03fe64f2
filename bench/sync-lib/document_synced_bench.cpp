// One look of SyncClient::wait_for_document_synced at the operation log (the document's creation already
// acknowledged, so the call answers after one look) on the file store with 10,000 and 100,000 entries, of which
// 1% (or, the worst case, all) are still pending. The baselines, in the same run: the raw scan of the table, and
// the scan with every value decoded (what a look costs without the store's index of pending entries).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "op_schema/local_log_entry.hpp"
#include "op_schema/records.hpp"
#include "runtime/runtime.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace {

using namespace op_schema;
using namespace std::chrono_literals;
using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::FileKvStore;
using sync_stack_local::KvTable;

// A log of `entries` creations of documents, the last `pending` of them not acknowledged; the target's creation
// (the first entry) is acknowledged.
struct Log {
  std::filesystem::path directory;
  std::shared_ptr<FileKvStore> kv;

  Log(std::int64_t entries, std::int64_t pending) {
    directory = std::filesystem::temp_directory_path() /
                fmt::format("varlo-document-synced-bench-{}-{}-{}", ::getpid(), entries, pending);
    std::filesystem::create_directories(directory);
    auto opened = FileKvStore::open(directory / "store.db");
    if (!opened) std::abort();
    kv = std::make_shared<FileKvStore>(std::move(*opened));
    std::vector<BatchOp> batch;
    for (std::int64_t seq = 1; seq <= entries; ++seq) {
      LocalLogEntry logged;
      logged.local_seq = static_cast<std::uint64_t>(seq);
      logged.acknowledged = seq <= entries - pending || seq == 1;
      if (logged.acknowledged) logged.server_cursor = static_cast<std::uint64_t>(seq);
      logged.entry.schema_version = 1;
      logged.entry.op_id = fmt::format("op-{:08}", seq);
      logged.entry.client_id = "client";
      logged.entry.user_id = "user";
      logged.entry.timestamp_hlc = (1'700'000'000'000ull << 16) + static_cast<std::uint64_t>(seq);
      logged.entry.undo_group_id = fmt::format("group-{}", seq);
      logged.entry.op = Op{CreateDoc{fmt::format("doc-{}", seq), "collection", fmt::format("Title {}", seq), "org", "regular"}};
      const auto key = LocalLogEntry::key(logged.local_seq);
      batch.push_back(BatchOp::put(KvTable::OpLog, Bytes(key.begin(), key.end()), logged.encode()));
    }
    if (!kv->write_batch(std::move(batch))) std::abort();
  }
  ~Log() {
    kv.reset();
    std::filesystem::remove_all(directory);
  }
};

// Closed by main before the program's statics go: the store's threads must not outlive them.
std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<Log>>& logs() {
  static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<Log>> opened;
  return opened;
}

Log& log(std::int64_t entries, std::int64_t pending) {
  auto& slot = logs()[{entries, pending}];
  if (!slot) slot = std::make_unique<Log>(entries, pending);
  return *slot;
}

void BM_RawScan(benchmark::State& state) {
  auto& l = log(state.range(0), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(l.kv->scan_all(KvTable::OpLog).value().size());
}

void BM_ScanAndDecode(benchmark::State& state) {
  auto& l = log(state.range(0), state.range(1));
  for (auto _ : state) {
    std::size_t pending = 0;
    const auto pairs = l.kv->scan_all(KvTable::OpLog);
    for (const auto& [key, value] : pairs.value()) {
      const auto logged = LocalLogEntry::decode(value);
      if (!logged) std::abort();
      pending += logged->acknowledged ? 0 : 1;
    }
    benchmark::DoNotOptimize(pending);
  }
}

void BM_WaitForDocumentSynced(benchmark::State& state) {
  auto& l = log(state.range(0), state.range(1));
  runtime::Runtime rt{{.worker_threads = 0}};
  // The client loads the store's index of pending entries as it opens, outside the timing; it ends before the
  // runtime.
  auto client = sync_lib::SyncClient::open(l.kv);
  if (!client) std::abort();
  for (auto _ : state) {
    if (!rt.block_on((*client)->wait_for_document_synced("doc-1", 5s))) std::abort();
  }
}

#define VARLO_LOG_SIZES ->Args({10'000, 100})->Args({100'000, 1'000})->Args({100'000, 100'000})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_RawScan) VARLO_LOG_SIZES;
BENCHMARK(BM_ScanAndDecode) VARLO_LOG_SIZES;
BENCHMARK(BM_WaitForDocumentSynced) VARLO_LOG_SIZES;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  logs().clear();
  return 0;
}
