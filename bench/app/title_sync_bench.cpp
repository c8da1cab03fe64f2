// A row's new title written into its page by the title sync task: a page of about 1 MB, cached in the local store
// and held by the collaboration server of the integration tests on 127.0.0.1, the task's wait for the server's
// answer injected away. The baseline in the same run is applying the same cached body to a fresh plugin alone, the
// step the task cannot do without (added_ms: the difference per sync; ratio: the sync over the apply).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <base/log.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "../editor-headless/cached_page.hpp"
#include "collab_backend.hpp"
#include "native_app/title_sync.hpp"

namespace {

using editor_bench::cached_page;

constexpr const char* kRowPage = "0f3c9a51-7d2e-4b8a-a6c1-5e9d2f7b3c10";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

runtime::Task<void> no_wait(std::chrono::nanoseconds) { co_return; }

void BM_TitleSyncOnALargePage(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  collab_testing::CollabBackend backend;
  runtime::Runtime rt({.worker_threads = 2});
  auto store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>(false));
  if (!store || !sync_lib::local_store::put_document_content(**store, kRowPage, cached_page())) std::abort();
  sync_lib::CollaborationPoolOptions options;
  options.auth_pause = std::chrono::nanoseconds(0);
  sync_lib::CollaborationPool pool(backend.url(), backend.token(), *store, options);
  app::native_app::TitleSyncSettings settings;
  settings.sleep = no_wait;
  // The first sync hands the cached page to the server, as the page's editor would have; the measured ones find it
  // there.
  rt.block_on(app::native_app::sync_title(pool, *store, kRowPage, "Warm-up", settings));

  double sync_ms = 0;
  double apply_ms = 0;
  int run = 0;
  for (auto _ : state) {
    const auto applying = std::chrono::steady_clock::now();
    {
      editor_core::yjs::CollaborationPlugin plugin(app::native_app::title_sync_schema());
      if (!plugin.apply_cached_state(cached_page())) std::abort();
      apply_ms += seconds_since(applying) * 1000;
    }
    const auto syncing = std::chrono::steady_clock::now();
    rt.block_on(app::native_app::sync_title(pool, *store, kRowPage, "Row title " + std::to_string(++run), settings));
    const double synced = seconds_since(syncing);
    state.SetIterationTime(synced);
    sync_ms += synced * 1000;
  }
  rt.block_on(pool.disconnect(false));
  const double runs = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["sync_ms"] = sync_ms / runs;
  state.counters["apply_ms"] = apply_ms / runs;
  state.counters["added_ms"] = (sync_ms - apply_ms) / runs;
  state.counters["ratio"] = sync_ms / std::max(apply_ms, 1e-9);
  state.counters["page_bytes"] = static_cast<double>(cached_page().size());
}
BENCHMARK(BM_TitleSyncOnALargePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
