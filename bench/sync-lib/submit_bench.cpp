// Submitting one operation with 1k, 10k and 100k entries already in the log, on the file
// store. Baseline in the same run: one raw put of an entry-sized value into the same table
// (every put is a synced commit). Submission = one put into op_log plus the apply of
// MarkDocRead (one get and one put of the read stamp); it must not grow with the log.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "op_schema/local_log_entry.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace {

using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::FileKvStore;
using sync_stack_local::KvTable;

struct LoggedStore {
  std::filesystem::path directory;
  std::shared_ptr<sync_lib::LocalStore> store;

  explicit LoggedStore(std::int64_t entries) {
    directory = std::filesystem::temp_directory_path() /
                fmt::format("varlo-submit-bench-{}-{}", ::getpid(), entries);
    std::filesystem::create_directories(directory);
    auto kv = std::make_shared<FileKvStore>(std::move(FileKvStore::open(directory / "store.db").value()));
    std::vector<BatchOp> batch;
    for (std::int64_t seq = 1; seq <= entries; ++seq) {
      op_schema::LocalLogEntry logged;
      logged.local_seq = static_cast<std::uint64_t>(seq);
      logged.entry.schema_version = 1;
      logged.entry.op_id = fmt::format("{:036}", seq);
      logged.entry.client_id = "client";
      logged.entry.timestamp_hlc = static_cast<std::uint64_t>(seq) << 16;
      logged.entry.op = op_schema::Op{op_schema::MarkDocRead{fmt::format("doc-{}", seq), seq}};
      const auto key = op_schema::LocalLogEntry::key(logged.local_seq);
      batch.push_back(BatchOp::put(KvTable::OpLog, Bytes(key.begin(), key.end()), logged.encode()));
    }
    if (!batch.empty() && !kv->write_batch(std::move(batch))) std::abort();
    store = std::move(sync_lib::LocalStore::open(kv).value());
  }

  ~LoggedStore() {
    store.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
};

void BM_SubmitOp(benchmark::State& state) {
  LoggedStore logged(state.range(0));
  std::int64_t stamp = 0;
  for (auto _ : state) {
    auto seq = logged.store->submit_op(op_schema::Op{op_schema::MarkDocRead{"doc-1", ++stamp}}, "");
    if (!seq) std::abort();
  }
}

void BM_RawPut(benchmark::State& state) {
  LoggedStore logged(state.range(0));
  const Bytes value(120, 0x2a);
  std::uint64_t seq = 1u << 30;
  for (auto _ : state) {
    const auto key = op_schema::LocalLogEntry::key(++seq);
    if (!logged.store->kv().put(KvTable::OpLog, key, value)) std::abort();
  }
}

BENCHMARK(BM_RawPut)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SubmitOp)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
