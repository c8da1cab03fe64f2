// A burst of sync events through the state dispatcher: 10,000 DocumentCreated and DocumentUpdated notifications of
// the collection on screen, each one handled (list merge, read stamps, tags from the store), post-processed and the
// tag list rebuilt, as SyncEventReceived does on the main thread. The baseline, in the same run, appends the same
// events to a vector. Counters: events per second and the slowest single update in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/state_message.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace {

using namespace app::state;
namespace event = sync_lib::sync_event;

constexpr int kEvents = 10'000;

// Half creations of new documents, half updates of documents created before, interleaved as a busy server sends them.
std::vector<sync_lib::SyncEvent> burst() {
  std::vector<sync_lib::SyncEvent> events;
  events.reserve(kEvents);
  for (int index = 0; index < kEvents; ++index) {
    op_schema::Document document;
    const int number = index % 2 == 0 ? index / 2 : index / 4;
    document.id = fmt::format("doc-{:05}", number);
    document.collection_id = "c-1";
    document.org_id = "org-1";
    document.title = fmt::format("Document {}", index);
    document.created_by = number % 3 == 0 ? "me" : "them";
    document.modified_by = index % 5 == 0 ? "me" : "them";
    document.modified = (std::int64_t{1'750'000'000'000} + index) << 16;
    document.created = document.modified;
    document.tags = {fmt::format("topic/{}", number % 7)};
    if (index % 2 == 0) {
      events.emplace_back(event::DocumentCreated{std::move(document)});
    } else {
      events.emplace_back(event::DocumentUpdated{std::move(document)});
    }
  }
  return events;
}

void BM_SyncEventsThroughTheDispatcher(benchmark::State& bench) {
  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 1}};
  app::platform::rt::InstalledRuntime installed{rt};
  const auto entered = rt.handle().enter();
  const auto events = burst();
  double slowest_us = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto memory = std::make_shared<sync_stack_local::MemoryKvStore>(/*keeps_call_log=*/false);
    AppState state;
    state.sync_manager = std::make_shared<SyncManager>(sync_lib::SyncClient::open(memory).value());
    state.user_id = "me";
    state.current_org_id = "org-1";
    state.organizations = {{.id = "org-1"}};
    state.selected_view = view::Collection{"c-1"};
    auto copies = events;
    bench.ResumeTiming();
    for (auto& sync_event : copies) {
      const auto started = std::chrono::steady_clock::now();
      auto task = state.update(state_message::SyncEventReceived{std::move(sync_event)});
      state.rebuild_tag_list();
      const auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
      slowest_us = std::max(slowest_us, took);
      benchmark::DoNotOptimize(task);
    }
    benchmark::DoNotOptimize(state.documents.size());
  }
  bench.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(kEvents) * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
  bench.counters["slowest_update_us"] = slowest_us;
}
BENCHMARK(BM_SyncEventsThroughTheDispatcher)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SyncEventsIntoAVector(benchmark::State& bench) {
  const auto events = burst();
  for (auto _ : bench) {
    bench.PauseTiming();
    auto copies = events;
    bench.ResumeTiming();
    std::vector<sync_lib::SyncEvent> received;
    for (auto& sync_event : copies) received.push_back(std::move(sync_event));
    benchmark::DoNotOptimize(received.data());
  }
  bench.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(kEvents) * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncEventsIntoAVector)->Unit(benchmark::kMillisecond);

}  // namespace
