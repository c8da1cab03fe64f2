// The shared state behind Runtime and Handle. Private to the runtime library.
#pragma once

#include <runtime/detail/waiter.hpp>
#include <runtime/runtime.hpp>

#include <base/clock.hpp>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace runtime::detail {

struct WaiterRegistry {
  std::mutex mutex;
  std::list<WaiterPtr> armed;
};

struct RuntimeState : std::enable_shared_from_this<RuntimeState> {
  explicit RuntimeState(RuntimeOptions runtime_options);

  RuntimeOptions options;
  std::optional<boost::asio::io_context> context;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::vector<std::thread> workers;
  std::optional<boost::asio::thread_pool> blocking_pool;
  std::atomic<std::size_t> blocking_in_flight{0};

  // Spawning takes it shared; shutdown takes it exclusively to set `stopped`, so no
  // spawn can reach the context once shutdown has begun.
  std::shared_mutex lifecycle_mutex;
  bool stopped = false;

  WaiterRegistry registry;

  // Paused time: the manual clock and the timers waiting on it, in deadline order
  // (equal deadlines in the order they were set).
  std::unique_ptr<base::ManualClock> manual_clock;
  std::mutex timers_mutex;
  std::multimap<std::chrono::steady_clock::time_point, WaiterPtr> timers;

  // Fires the timers due at the manual clock's present reading.
  void fire_due_timers();
  // Moves the manual clock to the earliest timer and fires it. False without timers.
  bool advance_to_next_timer();
};

// The runtime whose task is running on this thread (or whose block_on drives it).
RuntimeState* current_state();

void drain_registry(RuntimeState& state);

}  // namespace runtime::detail
