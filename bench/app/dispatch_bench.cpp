// The top-level update's own cost. An idle update (a message no arm acts on) with 5,000 documents listed and one of
// them open, and the rebuild of the unread counts over 10,000 documents in 200 collections; each beside one listing
// of the same store (every document of one collection, or of all collections in one scan), the store read that
// these updates cannot do without.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "native_app/native_app.hpp"
#include "state/sync_manager.hpp"
#include "sync_lib/document_lists.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace {

using app::native_app::AppMessage;
using app::native_app::NativeApp;

// Fills an in-memory store, describes the same ids in an app state, and times update calls and
// plain listings over them. make_workspace writes the documents; prepare rebuilds their ids with
// the same format strings, so the two must change together. The manager is a shared pointer, so
// the app works on the very store that was filled. Set-up stays outside the timed loops.
struct Workspace {
  app::state::SharedSyncManager manager;
  std::vector<std::string> collection_ids;
};

// `documents` documents spread over `collections` collections; every other one read, every third collection marked.
Workspace make_workspace(int documents, int collections) {
  auto memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  Workspace workspace{std::make_shared<app::state::SyncManager>(sync_lib::SyncClient::open(memory).value()), {}};
  for (int index = 0; index < collections; ++index) workspace.collection_ids.push_back(fmt::format("c-{:04}", index));
  const auto& store = *workspace.manager->local_store();
  for (int index = 0; index < documents; ++index) {
    op_schema::Document document;
    document.id = fmt::format("d-{:06}", index);
    // Deals documents out in turn, so collections must be above zero. With 5,000 documents over
    // 100 collections, c-0000 gets indices 0, 100, 200 and so on, 50 in all.
    document.collection_id = workspace.collection_ids[index % collections];
    document.org_id = "o-1";
    document.created_by = "u-1";
    document.title = fmt::format("Document {}", index);
    document.created = 1'700'000'000'000;
    // Each document is one step later than the one before it, counted above the low 16 bits. The
    // shifted value is about 1.1e17, well inside a signed 64-bit integer.
    document.modified = (std::int64_t{1'700'000'000'000} + index) << 16;
    (void)store.put_document(document);
  }
  return workspace;
}

// Collections and their marks are filled in for the whole workspace, but listed bounds both the
// read states and the list entries, so 0 leaves those two empty.
void prepare(NativeApp& app, const Workspace& workspace, int listed) {
  auto& state = app.app_state;
  state.sync_manager = workspace.manager;
  state.current_org_id = "o-1";
  state.user_id = "u-1";
  for (const auto& id : workspace.collection_ids) state.collections.push_back({.id = id, .org_id = "o-1"});
  for (int index = 0; index < listed; index += 2) {
    // Equals the modified value stored for the same index: d-000004 has 1'700'000'000'004 << 16 in
    // both places.
    state.read_states[fmt::format("d-{:06}", index)] = static_cast<std::uint64_t>(1'700'000'000'000 + index) << 16;
  }
  for (std::size_t index = 0; index < workspace.collection_ids.size(); index += 3) {
    // The mark falls among the documents' times. With 200 collections, c-0000 holds indices 0,
    // 200, 400, 600 and onward: the first three lie below the mark, the rest above it.
    state.collection_read_marks[workspace.collection_ids[index]] = std::uint64_t{1'700'000'000'500} << 16;
  }
  for (int index = 0; index < listed; ++index) {
    app::state::document_list::DocumentListItem entry;
    entry.id = fmt::format("d-{:06}", index);
    state.documents.push_back(std::move(entry));
  }
  // For 5,000 this is d-002500, an entry in the middle of the list that also has a read state.
  state.open_document_id = fmt::format("d-{:06}", listed / 2);
}

void BM_IdleUpdate(benchmark::State& bench) {
  const auto workspace = make_workspace(5'000, 100);
  NativeApp app;
  prepare(app, workspace, 5'000);
  (void)app::native_app::update(app, AppMessage{app::native_app::app_message::Noop{}});
  // One update has already run untimed, which keeps the one-off work of a first call out of the
  // figure.
  for (auto _ : bench) {
    auto task = app::native_app::update(app, AppMessage{app::native_app::app_message::Noop{}});
    benchmark::DoNotOptimize(task);
  }
}

void BM_IdleUpdate_OneCollectionListing(benchmark::State& bench) {
  const auto workspace = make_workspace(5'000, 100);
  for (auto _ : bench) {
    auto listed = workspace.manager->list_collection_documents(workspace.collection_ids[0]);
    benchmark::DoNotOptimize(listed);
  }
}

void BM_UnreadCountsRebuild(benchmark::State& bench) {
  const auto workspace = make_workspace(10'000, 200);
  NativeApp app;
  prepare(app, workspace, 0);
  // prepare has set d-000000 as open although it listed nothing; clearing it leaves the rebuild
  // without an open document.
  app.app_state.open_document_id.reset();
  for (auto _ : bench) {
    // Raised again in each pass, so every timed update starts with the flag set, whatever the
    // previous one left in it.
    app.app_state.unread_counts_dirty = true;
    auto task = app::native_app::update(app, AppMessage{app::native_app::app_message::Noop{}});
    benchmark::DoNotOptimize(task);
  }
  // Read after the loop, so it shows how many entries the last update left.
  bench.counters["counted"] = static_cast<double>(app.app_state.unread_counts.size());
}

void BM_UnreadCountsRebuild_OneListingOfAllCollections(benchmark::State& bench) {
  const auto workspace = make_workspace(10'000, 200);
  for (auto _ : bench) {
    auto listed =
        sync_lib::local_store::list_collections_documents(*workspace.manager->local_store(), workspace.collection_ids);
    benchmark::DoNotOptimize(listed);
  }
}

BENCHMARK(BM_IdleUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleUpdate_OneCollectionListing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnreadCountsRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnreadCountsRebuild_OneListingOfAllCollections)->Unit(benchmark::kMillisecond);

}  // namespace
