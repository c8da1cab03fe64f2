// Switching the document list through the state dispatcher, as a click does on the main thread, each beside the
// store read it is built on, in the same run and over the same SQLite file:
// - SelectCollection of a collection of 2,000 documents with two tags each (list entries, the databases of the
//   collection, the tags of every entry, the collection's tags, the tag tree) against the collection's listing alone;
// - SelectTrash in a store of 50,000 documents, 500 of them trashed by their owner, against a bare scan and decode
//   of the documents table.
#include <benchmark/benchmark.h>


#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "op_schema/codec.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/state_message.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/file_kv_store.hpp"
#include "temp_folder.hpp"

namespace {

using namespace app::state;
using sync_stack_local::BatchOp;
using sync_stack_local::KvTable;
using sync_stack_local::to_bytes;

constexpr int kCollectionDocuments = 2'000;
constexpr int kTags = 20;
constexpr int kStoredDocuments = 50'000;
constexpr int kTrashEvery = 100;

op_schema::Document document(int number, std::string collection_id) {
  op_schema::Document record;
  record.id = fmt::format("doc-{:06}", number);
  record.collection_id = std::move(collection_id);
  record.org_id = "org-1";
  record.title = fmt::format("Document {}", number);
  record.preview = "A first line of text that the list does not show but the record carries.";
  record.created_by = "me";
  record.modified_by = "me";
  record.effective_role = "owner";
  record.modified = (std::int64_t{1'750'000'000'000} + number) << 16;
  record.created = record.modified;
  return record;
}

// A store in a file of its own, filled in large batches; removed with the object.
class StoreFile {
 public:
  explicit StoreFile(std::string_view name)
      : directory_("navigation-bench-" + std::string(name)) {
    kv_ = std::make_shared<sync_stack_local::FileKvStore>(
        std::move(sync_stack_local::FileKvStore::open(directory_.path() / "store.db").value()));
  }
  // The store closes before its folder goes.
  ~StoreFile() {
    manager_.reset();
    kv_.reset();
  }

  void put(std::vector<BatchOp>& batch, KvTable table, std::string key, std::vector<std::uint8_t> value) {
    batch.push_back(BatchOp::put(table, to_bytes(key), std::move(value)));
    if (batch.size() >= 5'000) flush(batch);
  }
  void flush(std::vector<BatchOp>& batch) {
    if (!batch.empty()) (void)kv_->write_batch(std::move(batch)).value();
    batch.clear();
  }

  const SharedSyncManager& manager() {
    if (!manager_) manager_ = std::make_shared<SyncManager>(sync_lib::SyncClient::open(kv_).value());
    return manager_;
  }
  const sync_stack_local::KvStore& kv() const { return *kv_; }

 private:
  varlo_bench::TempFolder directory_;
  std::shared_ptr<sync_stack_local::FileKvStore> kv_;
  SharedSyncManager manager_;
};

StoreFile& collection_store() {
  static StoreFile file("collection");
  static const bool is_filled = [] {
    std::vector<BatchOp> batch;
    for (int tag = 0; tag < kTags; ++tag) {
      op_schema::Tag record{.id = fmt::format("tag-{:02}", tag), .collection_id = "c-1",
                            .name = fmt::format("Topic {}", tag), .slug = fmt::format("topic/{}", tag),
                            .org_id = "org-1"};
      file.put(batch, KvTable::Tags, record.id, op_schema::encode(record));
    }
    for (int number = 0; number < kCollectionDocuments; ++number) {
      auto record = document(number, "c-1");
      file.put(batch, KvTable::Documents, record.id, op_schema::encode(record));
      for (const int tag : {number % kTags, (number * 7 + 3) % kTags}) {
        std::string link = record.id;
        link.push_back('\0');
        link += fmt::format("tag-{:02}", tag);
        file.put(batch, KvTable::DocumentTags, link, {});
      }
    }
    file.flush(batch);
    return true;
  }();
  (void)is_filled;
  return file;
}

StoreFile& trash_store() {
  static StoreFile file("trash");
  static const bool is_filled = [] {
    std::vector<BatchOp> batch;
    for (int number = 0; number < kStoredDocuments; ++number) {
      auto record = document(number, fmt::format("c-{}", number % 50));
      if (number % kTrashEvery == 0) {
        record.collection_id.clear();
        record.trashed_at = 1'750'000'000'000 + (number * 7919) % 100'000;
        record.trashed_by = "me";
      }
      file.put(batch, KvTable::Documents, record.id, op_schema::encode(record));
    }
    file.flush(batch);
    return true;
  }();
  (void)is_filled;
  return file;
}

// The state a signed-in user has before clicking: a workspace chosen, another view on screen.
AppState signed_in(const SharedSyncManager& manager) {
  AppState state;
  state.sync_manager = manager;
  state.user_id = "me";
  state.current_org_id = "org-1";
  state.organizations = {{.id = "org-1"}};
  return state;
}

// The dispatcher prefetches what a list shows on the application runtime.
struct RuntimeOnThisThread {
  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 1}};
  app::platform::rt::InstalledRuntime installed{rt};
  runtime::EnterGuard entered = rt.handle().enter();
};

void BM_SelectCollectionThroughTheDispatcher(benchmark::State& bench) {
  RuntimeOnThisThread runtime;
  auto& store = collection_store();
  AppState state = signed_in(store.manager());
  for (auto _ : bench) {
    bench.PauseTiming();
    state.selected_collection_id = "c-other";
    bench.ResumeTiming();
    auto task = state.update(state_message::SelectCollection{"c-1"});
    benchmark::DoNotOptimize(task);
  }
  if (state.documents.size() != kCollectionDocuments || state.tag_tree.empty()) bench.SkipWithError("wrong list");
  bench.counters["documents"] = static_cast<double>(state.documents.size());
}
BENCHMARK(BM_SelectCollectionThroughTheDispatcher)->Unit(benchmark::kMillisecond);

void BM_CollectionListingAlone(benchmark::State& bench) {
  auto& store = collection_store();
  const SyncManager& manager = *store.manager();
  std::size_t listed = 0;
  for (auto _ : bench) {
    auto documents = manager.list_collection_documents("c-1");
    listed = documents->size();
    benchmark::DoNotOptimize(documents);
  }
  bench.counters["documents"] = static_cast<double>(listed);
}
BENCHMARK(BM_CollectionListingAlone)->Unit(benchmark::kMillisecond);

void BM_SelectTrashThroughTheDispatcher(benchmark::State& bench) {
  RuntimeOnThisThread runtime;
  auto& store = trash_store();
  AppState state = signed_in(store.manager());
  for (auto _ : bench) {
    auto task = state.update(state_message::SelectTrash{});
    benchmark::DoNotOptimize(task);
  }
  if (state.documents.size() != kStoredDocuments / kTrashEvery) bench.SkipWithError("wrong list");
  bench.counters["documents"] = static_cast<double>(state.documents.size());
}
BENCHMARK(BM_SelectTrashThroughTheDispatcher)->Unit(benchmark::kMillisecond);

void BM_DocumentsScanAlone(benchmark::State& bench) {
  auto& store = trash_store();
  std::size_t trashed = 0;
  for (auto _ : bench) {
    auto pairs = store.kv().scan_all(KvTable::Documents).value();
    trashed = 0;
    for (const auto& [key, value] : pairs) {
      const auto record = op_schema::decode<op_schema::Document>(value).value();
      if (record.trashed_at != 0) ++trashed;
    }
    benchmark::DoNotOptimize(trashed);
  }
  bench.counters["trashed"] = static_cast<double>(trashed);
}
BENCHMARK(BM_DocumentsScanAlone)->Unit(benchmark::kMillisecond);

}  // namespace
