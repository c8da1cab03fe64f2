// Offline search over 10,000 search records of about 1 KB each on the file store.
// Baselines in the same run: the raw scan of the table, and the scan plus reading every
// record (DocumentSearchIndex::from_json). The searches lower-case every title, text and
// tag on each call; aim: under 50 ms per query.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/clock.hpp"
#include "sync_lib/search.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace {

using sync_stack_local::BatchOp;
using sync_stack_local::FileKvStore;
using sync_stack_local::KvTable;
using sync_stack_local::to_bytes;

constexpr int record_count = 10'000;

struct Records {
  std::filesystem::path directory;
  std::shared_ptr<sync_lib::LocalStore> store;

  Records() {
    // The process id keeps the directories of simultaneous runs apart.
    directory = std::filesystem::temp_directory_path() / fmt::format("varlo-search-bench-{}", ::getpid());
    std::filesystem::create_directories(directory);
    auto kv = std::make_shared<FileKvStore>(std::move(FileKvStore::open(directory / "store.db").value()));
    // Capitalised words and one with a non-ASCII letter are mixed in, so that lower-casing has
    // real work to do.
    static const std::vector<std::string> words = {"plan",   "meeting", "Roadmap", "design", "budget",
                                                   "review", "Quartal", "notes",   "über",   "release"};
    std::mt19937 random(11);
    std::vector<BatchOp> batch;
    for (int r = 0; r < record_count; ++r) {
      sync_lib::DocumentSearchIndex record;
      record.document_id = fmt::format("doc-{:06}", r);
      record.title = fmt::format("{} {} {}", words[random() % words.size()], words[random() % words.size()], r);
      record.content_text = record.title + "\n";
      // The size counts bytes, and the longest word with its space adds 8, so a text ends between
      // 1,000 and 1,007 bytes.
      while (record.content_text.size() < 1000) {
        record.content_text += words[random() % words.size()];
        record.content_text += ' ';
      }
      // Each record is one second older than the one before, with record 0 the newest. The shift
      // puts the milliseconds above 16 low bits, which stay zero.
      record.modified_hlc = static_cast<std::int64_t>(1'700'000'000'000LL - r * 1000) << 16;
      // The offset of 3 in a list of ten makes the two tags always differ. A given word tags a
      // fifth of the records: "design", at index 3, is on those whose number ends in 3 or 0.
      record.tags = {words[r % words.size()], words[(r + 3) % words.size()]};
      record.owner_name = r % 2 ? "Ann" : "Bob";
      batch.push_back(BatchOp::put(KvTable::DocumentSearchIndex, to_bytes(record.document_id),
                                   to_bytes(*record.to_json())));
    }
    if (!kv->write_batch(std::move(batch))) std::abort();
    store = std::move(sync_lib::LocalStore::open(kv).value());
  }
  ~Records() {
    // The store is released before its directory is deleted. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    store.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
};

Records& records() {
  // Filled by whichever benchmark runs first, before its timing loop, and destroyed at program
  // exit, which removes the directory.
  static Records instance;
  return instance;
}

void BM_ScanRecords(benchmark::State& state) {
  const auto& kv = records().store->kv();
  for (auto _ : state) benchmark::DoNotOptimize(kv.scan_all(KvTable::DocumentSearchIndex));
}

void BM_ScanAndReadRecords(benchmark::State& state) {
  const auto& kv = records().store->kv();
  for (auto _ : state) {
    auto pairs = kv.scan_all(KvTable::DocumentSearchIndex);
    for (const auto& [key, value] : *pairs) {
      // The view points into the scanned bytes without copying them, so pairs has to outlive the
      // read.
      auto record = sync_lib::DocumentSearchIndex::from_json(
          std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
      benchmark::DoNotOptimize(record);
    }
  }
}

void BM_Search(benchmark::State& state, std::string query) {
  const auto& store = *records().store;
  for (auto _ : state) {
    auto hits = sync_lib::local_store::search_documents(store, query);
    if (!hits) std::abort();
    benchmark::DoNotOptimize(hits);
  }
}

// UseRealTime reports wall-clock time, so waiting on the file counts as well as processor time.
BENCHMARK(BM_ScanRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanAndReadRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
// The query is lower case while the generated word is "Roadmap", so a match depends on case
// folding.
BENCHMARK_CAPTURE(BM_Search, one_word, std::string("roadmap"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Search, three_words, std::string("plan meeting notes"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Search, tag, std::string("#design"))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
