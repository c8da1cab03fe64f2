// The workspace tools beside the store calls they stand on, in the same run: the numbered
// listing of 10,000 documents in 100 collections against the store's listing calls alone
// (and those against reading each collection's list with a scan of its own),
// and creating a collection through the dispatcher against the sync client's builder alone.
// The store is the in-memory key-value store without a call log.
#include <agent_tools/document_manager.hpp>
#include <agent_tools/tools/dispatch.hpp>

#include <base/log.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/document_lists.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using agent_tools::tools::DispatchOutcome;
namespace outcome = agent_tools::tools::dispatch_outcome;

constexpr int kCollections = 100;
constexpr int kDocumentsPerCollection = 100;

class Workspace {
 public:
  explicit Workspace(bool with_documents) {
    client_ = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>(false)).value();
    auto& store = *client_->local_store();
    if (!store.adopt_snapshot_user("u-1") || !store.put_organization({"o-1", "Acme", "acme", "owner"}) ||
        !sync_lib::local_store::put_space(store, {"s-1", "o-1", "Plans", "plans", "owner", 0, 0})) {
      std::abort();
    }
    for (int c = 0; with_documents && c < kCollections; ++c) {
      op_schema::Collection collection;
      collection.id = fmt::format("c-{:03}", c);
      collection.org_id = "o-1";
      collection.space_id = "s-1";
      collection.name = collection.id;
      if (!sync_lib::local_store::put_collection(store, collection)) std::abort();
      for (int d = 0; d < kDocumentsPerCollection; ++d) {
        op_schema::Document document;
        document.id = fmt::format("{:08}-0000-4000-8000-{:012}", c, d);
        document.collection_id = collection.id;
        document.org_id = "o-1";
        document.title = fmt::format("Document {} of {}", d, c);
        document.modified = d;
        document.created_by = "u-1";
        if (!store.put_document(document)) std::abort();
      }
    }
    manager_ = std::make_unique<agent_tools::DocumentManager>(
        agent_tools::DocumentSessionInputs{.local_store = client_->local_store(), .sync_client = client_});
    changes_.emplace(client_->local_change_keepalive().activate_cloned());
  }

  DispatchOutcome dispatch(std::string_view name, nlohmann::json arguments) {
    return rt_.block_on(agent_tools::tools::dispatch(name, std::move(arguments), *manager_));
  }
  sync_lib::SyncClient& client() { return *client_; }
  runtime::Runtime& rt() { return rt_; }
  // Keeps the change channel from filling (a full one logs every dropped change).
  void drain() {
    while (changes_->try_recv()) {
    }
  }

 private:
  runtime::Runtime rt_{{.worker_threads = 0}};
  sync_lib::SharedSyncClient client_;
  std::unique_ptr<agent_tools::DocumentManager> manager_;
  std::optional<runtime::broadcast::Receiver<sync_lib::SyncEvent>> changes_;
};

Workspace& listed_workspace() {
  static Workspace workspace(true);
  return workspace;
}

// The store's calls of the listing and nothing else.
void BM_ListDocumentsStoreCallsAlone(benchmark::State& state) {
  auto& store = *listed_workspace().client().local_store();
  std::size_t documents = 0;
  for (auto _ : state) {
    const std::string org_id = store.resolve_current_org_id().value();
    const std::string user_id = store.user_id().value_or("");
    auto collections = sync_lib::local_store::list_collections(store).value();
    std::vector<std::string> collection_ids;
    for (const auto& collection : collections) {
      if (collection.org_id == org_id) collection_ids.push_back(collection.id);
    }
    documents = 0;
    const auto lists = sync_lib::local_store::list_collections_documents(store, collection_ids).value();
    for (const auto& listed : lists) documents += listed.size();
    documents += sync_lib::local_store::list_my_documents(store, org_id, user_id).value().size();
    benchmark::DoNotOptimize(documents);
  }
  if (documents != kCollections * kDocumentsPerCollection) state.SkipWithError("wrong count");
}

// Baseline: the same lists read with one scan of the documents per collection.
void BM_ListDocumentsScanPerCollection(benchmark::State& state) {
  auto& store = *listed_workspace().client().local_store();
  std::size_t documents = 0;
  for (auto _ : state) {
    const std::string org_id = store.resolve_current_org_id().value();
    const std::string user_id = store.user_id().value_or("");
    auto collections = sync_lib::local_store::list_collections(store).value();
    documents = 0;
    for (const auto& collection : collections) {
      if (collection.org_id != org_id) continue;
      documents += sync_lib::local_store::list_collection_documents(store, collection.id).value().size();
    }
    documents += sync_lib::local_store::list_my_documents(store, org_id, user_id).value().size();
    benchmark::DoNotOptimize(documents);
  }
  if (documents != kCollections * kDocumentsPerCollection) state.SkipWithError("wrong count");
}

void BM_ListDocumentsTool(benchmark::State& state) {
  Workspace& workspace = listed_workspace();
  for (auto _ : state) {
    auto listed = workspace.dispatch("list_documents", nlohmann::json::object());
    if (!std::holds_alternative<outcome::Text>(listed)) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(listed);
  }
}

constexpr int kCreations = 3000;

// The names, and the calls' arguments as the engine hands them over, are made before the
// timing: neither is the tool's work.
std::vector<std::string> collection_names() {
  std::vector<std::string> names;
  for (int n = 0; n < kCreations; ++n) names.push_back(fmt::format("Q{} Plans", n));
  return names;
}

void BM_CreateCollectionBuilderAlone(benchmark::State& state) {
  Workspace workspace(false);
  std::vector<std::string> names = collection_names();
  auto name = names.begin();
  for (auto _ : state) {
    auto id = workspace.client().create_collection("o-1", "s-1", std::move(*name++), "q-plans");
    if (!id) state.SkipWithError("create failed");
    workspace.drain();
  }
}

void BM_CreateCollectionTool(benchmark::State& state) {
  Workspace workspace(false);
  std::vector<nlohmann::json> calls;
  for (std::string& name : collection_names()) calls.push_back({{"name", std::move(name)}, {"space_id", "s-1"}});
  auto call = calls.begin();
  for (auto _ : state) {
    auto created = workspace.dispatch("create_collection", std::move(*call++));
    if (!std::holds_alternative<outcome::Text>(created)) state.SkipWithError("create failed");
    workspace.drain();
  }
}

runtime::Task<int> nothing() { co_return 1; }

// What running any tool on the tool thread's runtime costs before the tool does anything.
void BM_BlockOnAnEmptyTask(benchmark::State& state) {
  Workspace workspace(false);
  for (auto _ : state) benchmark::DoNotOptimize(workspace.rt().block_on(nothing()));
}

BENCHMARK(BM_ListDocumentsScanPerCollection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDocumentsStoreCallsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDocumentsTool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateCollectionBuilderAlone)->Unit(benchmark::kMicrosecond)->Iterations(kCreations);
BENCHMARK(BM_CreateCollectionTool)->Unit(benchmark::kMicrosecond)->Iterations(kCreations);
BENCHMARK(BM_BlockOnAnEmptyTask)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Each builder announces its change at info level: measure the work, not the log lines.
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
