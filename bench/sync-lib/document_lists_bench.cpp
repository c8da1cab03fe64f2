// Document lists over the file store: 10,000 documents with 3 tag links each (tags drawn
// from 200), all in one organisation and in no collection, so every list keeps them all.
// Baselines in the same run, on the same file:
//   ScanDocuments          - the raw scan of the documents table;
//   ScanDecodeDocuments    - that scan plus decoding every record (no tags, no sort).
//   RangePerDocument       - scan, decode, then one range read per document and one get per
//                            link (the public document_tags): what long lists avoid by
//                            reading all links in one scan and each tag once.
// Compare the lists' real time with the baselines (aim: a list under 50 ms).
//
// The shared-with-me list over a larger workspace: 50,000 documents, of which 60 % sit in
// collections, 20 % are the user's own and 20 % (10,000) were shared with the user, each
// with 3 tag links. ScanSharedWorkspace is the bare scan of its documents table (aim: the
// list under 16 ms), ScanDecodeSharedWorkspace that scan plus decoding every record, and
// ScanSharedWorkspaceLinks the bare scan of its 150,000 tag links. ListCollectionDocuments
// lists one collection's 1,250 documents from the same table.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "op_schema/codec.hpp"
#include "sync_lib/document_lists.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace {

using sync_stack_local::BatchOp;
using sync_stack_local::FileKvStore;
using sync_stack_local::KvTable;
using sync_stack_local::to_bytes;

constexpr int document_count = 10'000;
constexpr int tags_per_document = 3;
constexpr int tag_count = 200;

constexpr int shared_workspace_documents = 50'000;
constexpr int shared_documents = 10'000;

// Gives document number d its place (organisation, collection, creator, role).
using Placement = std::function<void(op_schema::Document&, int)>;

void place_own(op_schema::Document& document, int) {
  document.org_id = "org";
  document.created_by = "user-1";
  document.effective_role = "owner";
  document.permission_source = "creator";
}

// Every fifth document is someone else's, shared with user-1; three in five are in collections.
void place_mixed(op_schema::Document& document, int d) {
  place_own(document, d);
  switch (d % 5) {
    case 0:
      document.created_by = "user-2";
      document.effective_role = "editor";
      document.permission_source = "direct";
      break;
    case 1:
      break;
    default:
      document.collection_id = fmt::format("collection-{}", d % 40);
  }
}

struct Workspace {
  std::filesystem::path directory;
  std::shared_ptr<sync_lib::LocalStore> store;

  Workspace(std::string_view name, int count, const Placement& place) {
    directory = std::filesystem::temp_directory_path() / fmt::format("varlo-{}-bench-{}", name, ::getpid());
    std::filesystem::create_directories(directory);
    auto opened = FileKvStore::open(directory / "store.db");
    if (!opened) std::abort();
    auto kv = std::make_shared<FileKvStore>(std::move(*opened));

    std::mt19937 random(7);
    std::vector<BatchOp> batch;
    for (int t = 0; t < tag_count; ++t) {
      op_schema::Tag tag;
      tag.id = fmt::format("tag-{:04}", t);
      tag.org_id = "org";
      tag.name = fmt::format("Tag {}", t);
      tag.slug = fmt::format("tag-{}", t);
      batch.push_back(BatchOp::put(KvTable::Tags, to_bytes(tag.id), op_schema::encode(tag)));
    }
    for (int d = 0; d < count; ++d) {
      op_schema::Document document;
      document.id = fmt::format("{:08x}-0000-4000-8000-{:012}", random(), d);
      place(document, d);
      document.title = fmt::format("Document number {}", d);
      document.preview = std::string(120, 'p');
      document.created = d;
      document.modified = static_cast<std::int64_t>(random() % 100'000);
      document.modified_by = "user-1";
      document.owner_name = "Someone";
      batch.push_back(BatchOp::put(KvTable::Documents, to_bytes(document.id), op_schema::encode(document)));
      for (int k = 0; k < tags_per_document; ++k) {
        std::string key = document.id;
        key.push_back('\0');
        key += fmt::format("tag-{:04}", (d * 7 + k * 61) % tag_count);
        batch.push_back(BatchOp::put(KvTable::DocumentTags, to_bytes(key), {}));
      }
    }
    if (!kv->write_batch(std::move(batch))) std::abort();
    auto local = sync_lib::LocalStore::open(kv);
    if (!local) std::abort();
    store = std::move(*local);
  }

  ~Workspace() {
    store.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
};

Workspace& workspace() {
  static Workspace instance("lists", document_count, place_own);
  return instance;
}

Workspace& shared_workspace() {
  static Workspace instance("shared-list", shared_workspace_documents, place_mixed);
  return instance;
}

void BM_ScanDocuments(benchmark::State& state) {
  const auto& kv = workspace().store->kv();
  for (auto _ : state) {
    auto pairs = kv.scan_all(KvTable::Documents);
    benchmark::DoNotOptimize(pairs);
  }
}

void BM_ScanDecodeDocuments(benchmark::State& state) {
  const auto& kv = workspace().store->kv();
  for (auto _ : state) {
    auto pairs = kv.scan_all(KvTable::Documents);
    std::vector<op_schema::Document> documents;
    documents.reserve(pairs->size());
    for (const auto& [key, value] : *pairs) documents.push_back(*op_schema::decode<op_schema::Document>(value));
    benchmark::DoNotOptimize(documents);
  }
}

void BM_ListAllDocuments(benchmark::State& state) {
  const auto& store = *workspace().store;
  for (auto _ : state) {
    auto documents = sync_lib::local_store::list_all_documents(store);
    if (!documents || documents->size() != document_count) std::abort();
    benchmark::DoNotOptimize(documents);
  }
}

void BM_ListMyDocuments(benchmark::State& state) {
  const auto& store = *workspace().store;
  for (auto _ : state) {
    auto documents = sync_lib::local_store::list_my_documents(store, "org", "user-1");
    if (!documents || documents->size() != document_count || documents->front().tags.size() != 3) std::abort();
    benchmark::DoNotOptimize(documents);
  }
}

void BM_RangePerDocument(benchmark::State& state) {
  const auto& store = *workspace().store;
  for (auto _ : state) {
    auto pairs = store.kv().scan_all(KvTable::Documents);
    std::vector<op_schema::Document> documents;
    documents.reserve(pairs->size());
    for (const auto& [key, value] : *pairs) {
      documents.push_back(*op_schema::decode<op_schema::Document>(value));
      documents.back().tags = *sync_lib::local_store::document_tags(store, documents.back().id);
    }
    benchmark::DoNotOptimize(documents);
  }
}

void BM_ScanSharedWorkspace(benchmark::State& state) {
  const auto& kv = shared_workspace().store->kv();
  for (auto _ : state) {
    auto pairs = kv.scan_all(KvTable::Documents);
    if (!pairs || pairs->size() != shared_workspace_documents) std::abort();
    benchmark::DoNotOptimize(pairs);
  }
}

void BM_ListSharedDocuments(benchmark::State& state) {
  const auto& store = *shared_workspace().store;
  for (auto _ : state) {
    auto documents = sync_lib::local_store::list_shared_documents(store, "org", "user-1");
    if (!documents || documents->size() != shared_documents || documents->front().tags.size() != 3) std::abort();
    benchmark::DoNotOptimize(documents);
  }
}

void BM_ScanDecodeSharedWorkspace(benchmark::State& state) {
  const auto& kv = shared_workspace().store->kv();
  for (auto _ : state) {
    auto pairs = kv.scan_all(KvTable::Documents);
    std::size_t decoded = 0;
    for (const auto& [key, value] : *pairs) decoded += op_schema::decode<op_schema::Document>(value).has_value();
    if (decoded != shared_workspace_documents) std::abort();
  }
}

void BM_ScanSharedWorkspaceLinks(benchmark::State& state) {
  const auto& kv = shared_workspace().store->kv();
  for (auto _ : state) {
    auto pairs = kv.scan_all(KvTable::DocumentTags);
    if (!pairs || pairs->size() != shared_workspace_documents * tags_per_document) std::abort();
    benchmark::DoNotOptimize(pairs);
  }
}

// One collection's 1,250 documents out of the 50,000.
void BM_ListCollectionDocuments(benchmark::State& state) {
  const auto& store = *shared_workspace().store;
  for (auto _ : state) {
    auto documents = sync_lib::local_store::list_collection_documents(store, "collection-2");
    if (!documents || documents->size() != shared_workspace_documents / 40 || documents->front().tags.size() != 3) {
      std::abort();
    }
    benchmark::DoNotOptimize(documents);
  }
}

BENCHMARK(BM_ScanDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanDecodeDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListAllDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListMyDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RangePerDocument)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanSharedWorkspace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListSharedDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanDecodeSharedWorkspace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanSharedWorkspaceLinks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListCollectionDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
