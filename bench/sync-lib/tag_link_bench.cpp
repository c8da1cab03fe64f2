// Linking a tag to a document in a workspace of 10,000 tags on the file store, the paths
// that read the whole tags table: the document's own scope (find by organisation, slug and
// collection, then the link and the search record's refresh), and the fallback for a
// document not stored yet (first tag with the slug anywhere). The slug sits on the last tag
// in key order, so both read the whole table.
// Baselines in the same run, on the same file: the raw scan of the tags table, and the scan
// plus decoding every tag. The two link paths over the second baseline are the figures to
// watch (aim: close to 1; the link and the refresh are a handful of point reads and writes).
// Compare runs made with --benchmark_enable_random_interleaving=true and repetitions: run
// one after another, the baselines and the link paths meet different machine load.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "op_schema/codec.hpp"
#include "sync_lib/apply.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace {

using namespace op_schema;
using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::FileKvStore;
using sync_stack_local::KvTable;

constexpr int tag_count = 10'000;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct TaggedWorkspace {
  std::filesystem::path directory;
  std::shared_ptr<sync_lib::LocalStore> store;
  std::string last_slug;

  TaggedWorkspace() {
    directory = std::filesystem::temp_directory_path() / fmt::format("varlo-tag-link-bench-{}", ::getpid());
    std::filesystem::create_directories(directory);
    auto opened = FileKvStore::open(directory / "store.db");
    if (!opened) std::abort();
    auto kv = std::make_shared<FileKvStore>(std::move(*opened));
    std::vector<BatchOp> batch;
    for (int index = 0; index < tag_count; ++index) {
      Tag tag;
      tag.id = fmt::format("tag-{:06}", index);
      tag.org_id = "org";
      tag.collection_id = fmt::format("col-{}", index % 50);
      tag.slug = fmt::format("topic-{}", index);
      tag.name = fmt::format("Topic {}", index);
      tag.color = "#3366ff";
      batch.push_back(BatchOp::put(KvTable::Tags, bytes_of(tag.id), encode(tag)));
      last_slug = tag.slug;
    }
    if (!kv->write_batch(std::move(batch))) std::abort();
    auto local = sync_lib::LocalStore::open(kv);
    if (!local) std::abort();
    store = std::move(*local);
    Document document;
    document.id = "doc";
    document.org_id = "org";
    document.collection_id = fmt::format("col-{}", (tag_count - 1) % 50);
    document.title = "Planning";
    document.preview = "Agenda and owners";
    if (!store->put_document(document)) std::abort();
  }

  ~TaggedWorkspace() {
    store.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
};

TaggedWorkspace& workspace() {
  static TaggedWorkspace shared;
  return shared;
}

LogEntry entry_of(op::Variant kind) {
  LogEntry entry;
  entry.schema_version = 1;
  entry.op_id = "op";
  entry.client_id = "client";
  entry.user_id = "user";
  entry.timestamp_hlc = 1;
  entry.op = Op{std::move(kind)};
  return entry;
}

void BM_ScanTags(benchmark::State& state) {
  auto& tagged = workspace();
  for (auto _ : state) {
    auto pairs = tagged.store->kv().scan_all(KvTable::Tags);
    if (!pairs || pairs->size() != tag_count) std::abort();
    benchmark::DoNotOptimize(pairs);
  }
}

void BM_ScanAndDecodeTags(benchmark::State& state) {
  auto& tagged = workspace();
  for (auto _ : state) {
    auto pairs = tagged.store->kv().scan_all(KvTable::Tags);
    if (!pairs) std::abort();
    std::size_t matches = 0;
    for (const auto& [key, value] : *pairs) {
      auto tag = decode<Tag>(value);
      if (!tag) std::abort();
      matches += tag->slug == tagged.last_slug;
    }
    if (matches != 1) std::abort();
  }
}

// Applying the same link again rewrites it: the work is the same every iteration.
void BM_AddTagToStoredDocument(benchmark::State& state) {
  auto& tagged = workspace();
  const auto entry = entry_of(AddTagToDoc{"doc", tagged.last_slug});
  for (auto _ : state) {
    if (!sync_lib::local_store::apply_log_entry(*tagged.store, entry)) std::abort();
  }
}

void BM_AddTagToDocumentNotStored(benchmark::State& state) {
  auto& tagged = workspace();
  const auto entry = entry_of(AddTagToDoc{"doc-elsewhere", tagged.last_slug});
  for (auto _ : state) {
    if (!sync_lib::local_store::apply_log_entry(*tagged.store, entry)) std::abort();
  }
}

BENCHMARK(BM_ScanTags)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanAndDecodeTags)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddTagToStoredDocument)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddTagToDocumentNotStored)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
