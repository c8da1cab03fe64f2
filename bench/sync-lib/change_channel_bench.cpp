// Announcing one local change while one reader drains the channel on another thread,
// 1M announcements per run, each carrying a whole document record (the largest payload).
// Baseline in the same run: a plain std::mutex + std::deque bounded at the same 100
// events, refusing when full, with the same reader. Logging is off in both, so the
// figures are the channel's cost; "dropped" counts events refused while the queue was full.
// With two threads the figures swing with the machine's load (how often the reader runs
// decides how many events are dropped, and a dropped event is cheap), so compare them
// with the single-thread pair below, whose ratio is steady.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/log.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace {

constexpr std::int64_t kAnnouncements = 1'000'000;

sync_lib::SyncEvent sample_event() {
  op_schema::Document document;
  document.id = "3f0c2a8e-5b7d-4c1e-9a6f-0d2b4e8c1a7f";
  document.collection_id = "9b1d4f6a-2c3e-4a5b-8d7f-1e0c2b4a6d8f";
  document.org_id = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
  document.title = "Quarterly planning notes";
  document.preview = "Agenda, owners and the dates we agreed on for the next release";
  document.owner_name = "Ada Lovelace";
  document.tags = {"planning", "q3"};
  document.created_by = document.modified_by = "u-1";
  document.effective_role = "owner";
  document.doc_kind = "regular";
  return sync_lib::sync_event::DocumentUpdated{std::move(document)};
}

class BoundedDeque {
 public:
  bool try_push(sync_lib::SyncEvent event) {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= sync_lib::sync_client::local_change_capacity) return false;
    queue_.push_back(std::move(event));
    return true;
  }
  std::optional<sync_lib::SyncEvent> try_pop() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    auto event = std::move(queue_.front());
    queue_.pop_front();
    return event;
  }

 private:
  std::mutex mutex_;
  std::deque<sync_lib::SyncEvent> queue_;
};

// Runs `drain_one` on its own thread until stopped; it returns whether it took an event.
template <class Drain>
class Reader {
 public:
  explicit Reader(Drain drain_one)
      : thread_([this, drain_one]() mutable {
          while (!stop_.load(std::memory_order_acquire)) {
            if (!drain_one()) std::this_thread::yield();
          }
        }) {}
  ~Reader() {
    stop_.store(true, std::memory_order_release);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Events never taken were refused while the queue was full.
void count_dropped(benchmark::State& state, std::int64_t taken) {
  state.counters["dropped"] = static_cast<double>(static_cast<std::int64_t>(state.iterations()) - taken);
}

void BM_EmitLocalChange(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>(false)).value();
  auto receiver = client->local_change_keepalive().activate_cloned();
  const sync_lib::SyncEvent event = sample_event();
  std::int64_t taken = 0;
  {
    Reader reader([&] {
      if (!receiver.try_recv()) return false;
      ++taken;
      return true;
    });
    for (auto _ : state) client->emit_local_change(event);
  }
  while (receiver.try_recv()) ++taken;
  count_dropped(state, taken);
}

void BM_MutexDequeBaseline(benchmark::State& state) {
  BoundedDeque queue;
  const sync_lib::SyncEvent event = sample_event();
  std::int64_t taken = 0;
  {
    Reader reader([&] {
      if (!queue.try_pop()) return false;
      ++taken;
      return true;
    });
    for (auto _ : state) queue.try_push(event);
  }
  while (queue.try_pop()) ++taken;
  count_dropped(state, taken);
}

// The same pair with the reader's take right after each send on one thread: no
// contention and no drops, so the ratio shows the channel's own overhead per event.
void BM_EmitLocalChangeThenTake(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>(false)).value();
  auto receiver = client->local_change_keepalive().activate_cloned();
  const sync_lib::SyncEvent event = sample_event();
  for (auto _ : state) {
    client->emit_local_change(event);
    benchmark::DoNotOptimize(receiver.try_recv());
  }
}

void BM_MutexDequePushThenPop(benchmark::State& state) {
  BoundedDeque queue;
  const sync_lib::SyncEvent event = sample_event();
  for (auto _ : state) {
    queue.try_push(event);
    benchmark::DoNotOptimize(queue.try_pop());
  }
}

BENCHMARK(BM_MutexDequeBaseline)->Iterations(kAnnouncements)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(BM_EmitLocalChange)->Iterations(kAnnouncements)->Unit(benchmark::kNanosecond)->UseRealTime();

BENCHMARK(BM_MutexDequePushThenPop)->Iterations(kAnnouncements)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_EmitLocalChangeThenTake)->Iterations(kAnnouncements)->Unit(benchmark::kNanosecond);

}  // namespace
