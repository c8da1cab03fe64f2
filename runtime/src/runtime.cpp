/*
 * Runs coroutine tasks on one io_context, driven by worker threads or, with zero workers, by the
 * thread inside block_on, and sends blocking jobs to a separate pool. A thread that drives the
 * context marks itself in a thread-local, through which current() and the waiting code find their
 * state. Under paused time, timers sit in a map and fire when the manual clock is moved, by hand
 * or by an idle block_on. Shutdown must first refuse new tasks, then join the threads, and only
 * then destroy the frames those threads could touch.
 */
#include "runtime_state.hpp"

#include <runtime/current_thread.hpp>
#include <runtime/runtime.hpp>

#include <base/log.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cassert>
#include <condition_variable>
#include <stdexcept>

namespace asio = boost::asio;

namespace runtime {
namespace detail {
namespace {

constexpr base::Logger kLog{"runtime"};

thread_local RuntimeState* tl_current = nullptr;
// Entered by a thread that is not the runtime's own (Handle::enter): found by current(), but the
// thread stays free to block_on.
thread_local std::shared_ptr<RuntimeState> tl_entered;

class CurrentScope {
 public:
  explicit CurrentScope(RuntimeState* state) : previous_(tl_current) { tl_current = state; }
  ~CurrentScope() { tl_current = previous_; }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;

 private:
  RuntimeState* previous_;
};

void log_task_exception(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    kLog.error("task ended with an exception: {}", e.what());
  } catch (...) {
    kLog.error("task ended with an exception of unknown type");
  }
}

}  // namespace

RuntimeState* current_state() { return tl_current; }

RuntimeState::RuntimeState(RuntimeOptions runtime_options) : options(runtime_options) {
  context.emplace();
  // Without this guard, run() would return as soon as no handler was queued, and the workers would
  // end while tasks were merely parked.
  work.emplace(context->get_executor());
  blocking_pool.emplace(options.blocking_threads == 0 ? 1 : options.blocking_threads);
  if (options.start_paused) manual_clock = std::make_unique<base::ManualClock>();
}

// Collects under the lock and fires after releasing it, since firing takes the waiter's and the
// registry's locks. With timers at 3 and 7 ms and the clock at 7, both fire, in that order.
void RuntimeState::fire_due_timers() {
  std::vector<WaiterPtr> due;
  {
    std::lock_guard lock(timers_mutex);
    const auto now = manual_clock->steady_now();
    while (!timers.empty() && timers.begin()->first <= now) {
      due.push_back(std::move(timers.begin()->second));
      timers.erase(timers.begin());
    }
  }
  for (auto& waiter : due) waiter->fire();
}

bool RuntimeState::advance_to_next_timer() {
  {
    std::lock_guard lock(timers_mutex);
    if (timers.empty()) return false;
    const auto now = manual_clock->steady_now();
    const auto next = timers.begin()->first;
    // A deadline already reached leaves the clock where it is, so paused time does not run
    // backwards. With timers at 5, 5 and 8 ms, one call moves to 5 and fires two.
    if (next > now) manual_clock->advance(next - now);
  }
  fire_due_timers();
  return true;
}

void block_on(RuntimeState& state, Task<void> task) {
  assert(tl_current == nullptr && "block_on inside a runtime task would deadlock");
  {
    std::shared_lock lock(state.lifecycle_mutex);
    if (state.stopped) throw std::logic_error("block_on on a runtime that has shut down");
  }
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr error;
  // Captures locals of block_on by reference, which holds because block_on does not return
  // normally before `done` is set.
  auto on_done = [&](std::exception_ptr e) {
    std::lock_guard lock(mutex);
    error = e;
    done = true;
    // Notified with the mutex held: the waiting thread cannot leave block_on and destroy the
    // condition variable during this call.
    finished.notify_one();
  };

  if (state.options.worker_threads == 0) {
    CurrentScope scope(&state);
    auto& context = *state.context;
    asio::co_spawn(context, std::move(task), on_done);
    const bool may_jump = state.manual_clock && state.options.auto_advance;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (done) break;
      }
      if (may_jump) {
        // Ready handlers run first, one per round; the clock may jump only when none was ready and
        // no blocking job is in flight.
        if (context.poll_one() > 0) continue;
        if (state.blocking_in_flight.load() == 0 && state.advance_to_next_timer()) continue;
      }
      context.run_one();
    }
  } else {
    asio::co_spawn(*state.context, std::move(task), on_done);
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
  }
  if (error) std::rethrow_exception(error);
}

Task<void> run_blocking(std::shared_ptr<RuntimeState> state, std::move_only_function<void()> job) {
  assert(current_state() == state.get() && "await spawn_blocking on the runtime that runs it");
  auto initiation = [&state, &job](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        state->blocking_in_flight.fetch_add(1);
        asio::post(*state->blocking_pool,
                   [state, job = std::move(job), handler = std::move(handler), executor]() mutable {
                     job();
                     // Queued before the count drops, so the count still covers this job until its
                     // continuation has been posted.
                     asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(); });
                     state->blocking_in_flight.fetch_sub(1);
                   });
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(initiation, asio::use_awaitable);
}

}  // namespace detail

// The runtime driving this thread wins over one that was merely entered.
std::optional<Handle> Handle::current() {
  if (auto* state = detail::current_state()) return Handle(state->shared_from_this());
  if (detail::tl_entered) return Handle(detail::tl_entered);
  return std::nullopt;
}

// The guard keeps the previously entered runtime and puts it back, so nested guards must end in
// reverse order, on the thread that made them.
EnterGuard Handle::enter() const {
  auto previous = std::exchange(detail::tl_entered, state_);
  return EnterGuard(state_, std::move(previous));
}

EnterGuard::EnterGuard(EnterGuard&& other) noexcept
    : state_(std::move(other.state_)), previous_(std::move(other.previous_)) {}

EnterGuard::~EnterGuard() {
  // A moved-from guard has an empty state_ and restores nothing.
  if (state_) detail::tl_entered = std::move(previous_);
}

bool Handle::spawn(Task<void> task) const {
  // Held through co_spawn, so shutdown cannot stop or reset the context in between.
  std::shared_lock lock(state_->lifecycle_mutex);
  if (state_->stopped) return false;
  asio::co_spawn(*state_->context, std::move(task), [](std::exception_ptr error) {
    if (error) detail::log_task_exception(error);
  });
  return true;
}

const base::Clock& Handle::clock() const {
  if (state_->manual_clock) return *state_->manual_clock;
  return base::real_clock();
}

bool Handle::is_paused() const { return state_->manual_clock != nullptr; }

void Handle::advance(std::chrono::nanoseconds by) const {
  assert(state_->manual_clock && "advance needs a runtime with paused time");
  {
    // sleep reads the clock and adds its timer under this same lock, so no deadline is computed
    // halfway through an advance. The lock must be released before fire_due_timers, which takes it
    // again.
    std::lock_guard lock(state_->timers_mutex);
    state_->manual_clock->advance(by);
  }
  state_->fire_due_timers();
}

Runtime::Runtime(RuntimeOptions options) : state_(std::make_shared<detail::RuntimeState>(options)) {
  for (std::size_t i = 0; i < options.worker_threads; ++i) {
    state_->workers.emplace_back([state = state_.get()] {
      detail::CurrentScope scope(state);
      state->context->run();
    });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  assert(detail::current_state() != state_.get() && "a runtime cannot shut itself down from its own task");
  {
    std::unique_lock lock(state_->lifecycle_mutex);
    // Makes a repeated call harmless, such as the destructor after an explicit shutdown.
    if (state_->stopped) return;
    state_->stopped = true;
  }
  state_->work.reset();
  state_->context->stop();
  for (auto& worker : state_->workers) worker.join();
  state_->workers.clear();
  // Blocking calls write into the frames of the tasks that wait for them: let them end
  // before any frame is destroyed.
  state_->blocking_pool->join();

  detail::drain_registry(*state_);
  std::multimap<std::chrono::steady_clock::time_point, detail::WaiterPtr> timers;
  {
    std::lock_guard lock(state_->timers_mutex);
    timers.swap(state_->timers);
  }
  timers.clear();
  // Destroys the handlers still queued, and with them the frames of unfinished tasks.
  state_->context.reset();
  detail::drain_registry(*state_);
}

// Ignores a runtime that was only entered, because such a thread is not one of its workers.
std::optional<std::size_t> own_runtime_workers() {
  if (auto* state = detail::current_state()) return state->options.worker_threads;
  return std::nullopt;
}

bool try_spawn(Task<void> task) {
  auto handle = Handle::current();
  if (!handle) return false;
  return handle->spawn(std::move(task));
}

}  // namespace runtime
