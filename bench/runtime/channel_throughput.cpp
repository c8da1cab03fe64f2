// Channel throughput, one producer and one consumer on two threads, items per second.
// Baseline in the same run: a plain queue of std::mutex, std::deque and condition
// variables, bounded and unbounded, between two std::threads.
//
// Compare BM_Mpsc/bounded with BM_MutexDeque/bounded (same capacity), and so on.
#include <runtime/broadcast.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/runtime.hpp>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Sends the numbers 0 to 199,999 from a producer to a consumer that adds them up, over a new queue
// or channel in each pass. The baseline counts its pops, since its queue has no closed state. The
// channel versions read until the channel ends, which depends on the producer task owning the
// sender and dropping it when it finishes.
constexpr std::int64_t kItemsPerIteration = 200'000;
constexpr std::size_t kCapacity = 1024;

// The size never exceeds the capacity. Each side waits on its own condition variable and wakes the
// other's, so a notification cannot go to the wrong side.
class MutexDequeQueue {
 public:
  explicit MutexDequeQueue(std::size_t capacity) : capacity_(capacity) {}

  void push(std::int64_t value) {
    std::unique_lock lock(mutex_);
    // The condition is tested again after each wake-up, so a spurious one cannot push past the
    // capacity.
    not_full_.wait(lock, [&] { return queue_.size() < capacity_; });
    queue_.push_back(value);
    // Unlocked before notifying, so the woken thread does not run straight into a mutex that is
    // still held.
    lock.unlock();
    not_empty_.notify_one();
  }

  std::int64_t pop() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !queue_.empty(); });
    const auto value = queue_.front();
    queue_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return value;
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<std::int64_t> queue_;
};

void run_baseline(benchmark::State& state, std::size_t capacity) {
  for (auto _ : state) {
    MutexDequeQueue queue(capacity);
    std::thread producer([&] {
      for (std::int64_t i = 0; i < kItemsPerIteration; ++i) queue.push(i);
    });
    std::int64_t sum = 0;
    // Must pop exactly as many items as are pushed: one more would wait forever. The sum,
    // 19,999,900,000, needs more than 32 bits.
    for (std::int64_t i = 0; i < kItemsPerIteration; ++i) sum += queue.pop();
    // The producer uses the queue by reference, so it has to end before the queue goes out of
    // scope.
    producer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kItemsPerIteration);
}

void BM_MutexDeque_bounded(benchmark::State& state) { run_baseline(state, kCapacity); }
// With this capacity the wait for room never blocks in practice, so only pop can wait.
void BM_MutexDeque_unbounded(benchmark::State& state) { run_baseline(state, SIZE_MAX); }

// Producer and consumer are tasks on a runtime with two worker threads.
template <class Sender, class Receiver>
runtime::Task<void> produce_mpsc(Sender sender, bool waiting) {
  for (std::int64_t i = 0; i < kItemsPerIteration; ++i) {
    if (waiting) {
      // Suspends the task while the channel is full instead of blocking its worker thread. The
      // other branch serves the unbounded channel, which has no limit to wait for.
      co_await sender.send(i);
    } else {
      sender.try_send(i);
    }
  }
}

template <class Receiver>
runtime::Task<std::int64_t> consume(Receiver receiver) {
  // The loop ends when recv gives an empty result. Any receiver with such a recv fits, so the mpsc
  // and broadcast benchmarks share this task.
  std::int64_t sum = 0;
  while (auto item = co_await receiver.recv()) sum += *item;
  co_return sum;
}

void run_mpsc(benchmark::State& state, bool bounded) {
  runtime::Runtime rt({.worker_threads = 2});
  for (auto _ : state) {
    auto [tx, rx] = bounded ? runtime::mpsc::bounded<std::int64_t>(kCapacity) : runtime::mpsc::unbounded<std::int64_t>();
    // The sender is moved into the task; a copy kept here would hold the channel open and consume
    // would not end.
    rt.handle().spawn(produce_mpsc<runtime::mpsc::Sender<std::int64_t>, runtime::mpsc::Receiver<std::int64_t>>(
        std::move(tx), bounded));
    benchmark::DoNotOptimize(rt.block_on(consume(std::move(rx))));
  }
  state.SetItemsProcessed(state.iterations() * kItemsPerIteration);
}

void BM_Mpsc_bounded(benchmark::State& state) { run_mpsc(state, true); }
void BM_Mpsc_unbounded(benchmark::State& state) { run_mpsc(state, false); }

runtime::Task<void> produce_broadcast(runtime::broadcast::Sender<std::int64_t> sender) {
  for (std::int64_t i = 0; i < kItemsPerIteration; ++i) co_await sender.send(i);
}

void BM_Broadcast_bounded(benchmark::State& state) {
  runtime::Runtime rt({.worker_threads = 2});
  for (auto _ : state) {
    // A single receiver, so this measures the broadcast channel at the same one-to-one load as the
    // others.
    auto [tx, rx] = runtime::broadcast::channel<std::int64_t>(kCapacity);
    rt.handle().spawn(produce_broadcast(std::move(tx)));
    benchmark::DoNotOptimize(rt.block_on(consume(std::move(rx))));
  }
  state.SetItemsProcessed(state.iterations() * kItemsPerIteration);
}

}  // namespace

// Wall time is used because much of the work runs on other threads, which the main thread's CPU
// time would miss.
BENCHMARK(BM_MutexDeque_bounded)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpsc_bounded)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexDeque_unbounded)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpsc_unbounded)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Broadcast_bounded)->UseRealTime()->Unit(benchmark::kMillisecond);
