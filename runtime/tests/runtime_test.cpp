// The runtime itself: spawning with and without a current runtime, the blocking pool,
// time limits, paused time and shutdown with tasks still parked.
#include <runtime/current_thread.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/mutex.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include <base/log.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Sets a flag when destroyed: tells whether a dropped task's frame was released.
struct DropFlag {
  // A null pointer is allowed and means nobody wants to know about the drop; several tests pass
  // `nullptr` for that.
  explicit DropFlag(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  // Moving empties the source, so its destructor does nothing. A coroutine moves this parameter
  // into its frame; if the source kept its pointer, destroying it would set the flag while the
  // task was still alive.
  DropFlag(DropFlag&& other) noexcept : flag_(std::move(other.flag_)) {}
  ~DropFlag() {
    if (flag_) *flag_ = true;
  }
  std::shared_ptr<std::atomic<bool>> flag_;
};

// The flag object is taken by value so that it lives in the coroutine frame and dies with it,
// whether or not the body ever ran. The two flags together tell "ran" apart from "released
// unstarted".
runtime::Task<void> set_when_run(std::shared_ptr<std::atomic<bool>> ran, DropFlag /*dropped*/) {
  *ran = true;
  co_return;
}

TEST(Spawn, OnCurrentRuntimeWithoutOneDropsTheTask) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  EXPECT_FALSE(runtime::Handle::current().has_value());
  // The refusal comes back as `false`, not as an exception, and the frame is already gone when the
  // call returns; the checks below need no wait.
  EXPECT_FALSE(runtime::try_spawn(set_when_run(ran, DropFlag(dropped))));
  EXPECT_FALSE(*ran);
  EXPECT_TRUE(*dropped) << "the unstarted task is released at once";
}

TEST(Spawn, AnEnteredThreadSpawnsOnTheRuntimeAndMayStillBlockOnIt) {
  runtime::Runtime rt({.worker_threads = 1});
  auto ran = std::make_shared<std::atomic<bool>>(false);
  {
    // The guard makes `rt` the current runtime of this thread until the block ends, which is what
    // lets the free `try_spawn` below find it.
    auto guard = rt.handle().enter();
    ASSERT_TRUE(runtime::Handle::current().has_value());
    EXPECT_TRUE(*runtime::Handle::current() == rt.handle());
    EXPECT_TRUE(runtime::try_spawn(set_when_run(ran, DropFlag(nullptr))));
    // Entering is not running inside the runtime: waiting on it from here is allowed.
    rt.block_on([](std::shared_ptr<std::atomic<bool>> flag) -> runtime::Task<void> {
      // Polls at most 1000 times with 1 ms sleeps, so a task that does not run fails the test at
      // the final check instead of hanging it.
      for (int i = 0; i < 1000 && !*flag; ++i) co_await runtime::sleep(1ms);
    }(ran));
    {
      runtime::Runtime other({.worker_threads = 1});
      // Declared after `other`, so the guard goes first and the thread is back on `rt` before the
      // inner runtime is destroyed.
      auto inner = other.handle().enter();
      EXPECT_TRUE(*runtime::Handle::current() == other.handle());
    }
    EXPECT_TRUE(*runtime::Handle::current() == rt.handle()) << "an inner guard restores the outer runtime";
    EXPECT_FALSE(runtime::own_runtime_workers().has_value()) << "an entered thread is not one of the runtime's own";
  }
  EXPECT_TRUE(*ran);
  EXPECT_FALSE(runtime::Handle::current().has_value());
}

TEST(Spawn, OnCurrentRuntimeFromATaskRunsThere) {
  runtime::Runtime rt({.worker_threads = 2});
  auto ran = std::make_shared<std::atomic<bool>>(false);
  const bool spawned = rt.block_on([](std::shared_ptr<std::atomic<bool>> flag) -> runtime::Task<bool> {
    auto here = runtime::Handle::current();
    EXPECT_TRUE(here.has_value());
    // Code run by `block_on` counts as the runtime's own and sees the configured worker count,
    // unlike a thread that has merely entered, which gets nothing.
    EXPECT_EQ(runtime::own_runtime_workers(), std::optional<std::size_t>(2));
    const bool ok = runtime::try_spawn(set_when_run(flag, DropFlag(nullptr)));
    for (int i = 0; i < 1000 && !*flag; ++i) co_await runtime::sleep(1ms);
    co_return ok;
  }(ran));
  EXPECT_TRUE(spawned);
  EXPECT_TRUE(*ran);
}

TEST(Spawn, AfterShutdownIsDropped) {
  runtime::Runtime rt({.worker_threads = 1});
  // Taken before the shutdown, so the spawn below goes through a handle that was valid when the
  // runtime was still running.
  auto handle = rt.handle();
  rt.shutdown();
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  EXPECT_FALSE(handle.spawn(set_when_run(std::make_shared<std::atomic<bool>>(false), DropFlag(dropped))));
  EXPECT_TRUE(*dropped);
}

TEST(Spawn, ExceptionEscapingATaskIsLoggedAndEndsOnlyIt) {
  // Declared before the runtime, so it already collects when the worker logs and is destroyed
  // after the runtime.
  base::LogCapture capture;
  runtime::Runtime rt({.worker_threads = 1});
  rt.handle().spawn([]() -> runtime::Task<void> {
    throw std::runtime_error("boom");
    // Not reached, but its presence makes the lambda a coroutine. Without it the exception would
    // be thrown by the call itself, in the test body, before there was a task to spawn.
    co_return;
  }());
  EXPECT_EQ(rt.block_on([]() -> runtime::Task<int> {
              // Gives the only worker time to run the failing task first; getting 7 afterwards
              // shows that the runtime still serves other tasks.
              co_await runtime::sleep(20ms);
              co_return 7;
            }()),
            7);
  EXPECT_TRUE(capture.contains("ERROR runtime: task ended with an exception: boom")) << ::testing::PrintToString(capture.lines());
}

TEST(Blocking, RunsOnThePoolAndResumesWithTheResult) {
  runtime::Runtime rt({.worker_threads = 1, .blocking_threads = 2});
  auto [result, pool_thread, task_thread] = rt.block_on([&]() -> runtime::Task<std::tuple<int, std::thread::id, std::thread::id>> {
    std::thread::id pool_id;
    auto handle = *runtime::Handle::current();
    // Capturing `pool_id` by reference works because it lives in the frame of the awaiting
    // coroutine, which stays suspended until the job has finished.
    auto job = [&pool_id] {
      pool_id = std::this_thread::get_id();
      std::this_thread::sleep_for(5ms);
      return 41 + 1;
    };
    int value = co_await handle.spawn_blocking(job);
    // The thread id is read after the await, so the comparison below also shows that the task did
    // not carry on running on the pool thread.
    co_return std::tuple{value, pool_id, std::this_thread::get_id()};
  }());
  EXPECT_EQ(result, 42);
  EXPECT_NE(pool_thread, task_thread);
}

TEST(Timeout, ExpiredLimitGivesDistinctResult) {
  runtime::Runtime rt({.worker_threads = 0, .start_paused = true});
  rt.block_on([]() -> runtime::Task<void> {
    // The channel carries optionals, so `recv` yields an optional of an optional: the outer one
    // tells whether a message came, the inner one is the message. `tx` stays alive, so the first
    // wait really has nothing to end it but the limit.
    auto [tx, rx] = runtime::mpsc::bounded<std::optional<int>>(1);
    // The inner result itself is "empty" (an optional); the limit's result is distinct.
    auto expired = co_await runtime::timeout(500ms, rx.recv());
    EXPECT_FALSE(expired.has_value());
    EXPECT_EQ(expired.error(), runtime::Elapsed{});

    EXPECT_TRUE(tx.try_send(std::nullopt));
    auto in_time = co_await runtime::timeout(500ms, rx.recv());
    EXPECT_TRUE(in_time.has_value());
    // Three layers are told apart here: the limit did not expire, a message arrived, and that
    // message is itself empty.
    EXPECT_EQ(*in_time, std::optional<std::optional<int>>(std::optional<int>{}));

    auto done_void = co_await runtime::timeout(10ms, runtime::sleep(1ms));
    EXPECT_TRUE(done_void.has_value());
    // The previous case with its numbers swapped: a 1 ms limit against a 10 ms sleep must expire,
    // and the result has no value to carry, only the error.
    auto expired_void = co_await runtime::timeout(1ms, runtime::sleep(10ms));
    EXPECT_FALSE(expired_void.has_value());
  }());
}

// A result type whose move may throw (as many library tuples are) still passes through.
struct ThrowingMove {
  ThrowingMove() = default;
  // Declaring a move constructor also removes the copy constructor, so the value can only get
  // through `timeout` by being moved.
  ThrowingMove(ThrowingMove&& other) noexcept(false) : value(other.value) {}
  int value = 5;
};

TEST(Timeout, CarriesValuesWhoseMoveMayThrow) {
  runtime::Runtime rt({.worker_threads = 0, .start_paused = true});
  auto result = rt.block_on([]() -> runtime::Task<int> {
    auto inner = []() -> runtime::Task<ThrowingMove> { co_return ThrowingMove{}; };
    auto outcome = co_await runtime::timeout(1s, inner());
    // -1 stands for an expired limit, so it cannot be mistaken for the 5 that the type holds by
    // default.
    co_return outcome ? outcome->value : -1;
  }());
  EXPECT_EQ(result, 5);
}

TEST(Timeout, RealTimeLimitExpires) {
  runtime::Runtime rt({.worker_threads = 2});
  const auto start = std::chrono::steady_clock::now();
  auto result = rt.block_on([]() -> runtime::Task<std::expected<void, runtime::Elapsed>> {
    co_return co_await runtime::timeout(20ms, runtime::sleep(10s));
  }());
  EXPECT_FALSE(result.has_value());
  // The bound lies far from both ends: well above the 20 ms limit, to allow for a slow machine,
  // and well below the 10 s that waiting for the inner sleep would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(PausedTime, LongSleepsPassAtOnceAndMoveTheClock) {
  runtime::Runtime rt({.worker_threads = 0, .start_paused = true});
  const auto wall_start = std::chrono::steady_clock::now();
  const auto virtual_start = rt.handle().clock().steady_now();
  rt.block_on([]() -> runtime::Task<void> {
    co_await runtime::sleep(60s);
    co_await runtime::sleep(5s);
  }());
  // The paused clock jumps exactly to each deadline, 60 s and then 5 s more, so the sum can be
  // compared for equality. The wall clock below shows that no real waiting took place.
  EXPECT_EQ(rt.handle().clock().steady_now() - virtual_start, 65s);
  EXPECT_LT(std::chrono::steady_clock::now() - wall_start, 5s);
}

TEST(PausedTime, AdvanceWakesTimersThatFallDue) {
  runtime::Runtime rt({.worker_threads = 1, .start_paused = true});
  std::atomic<int> armed{0};
  std::atomic<int> woken{0};
  for (auto delay : {5s, 10s}) {
    // Everything is passed as a parameter, not captured: the closure is a temporary that dies with
    // this statement, while parameters are kept in the coroutine frame.
    rt.handle().spawn([](std::chrono::seconds d, std::atomic<int>& ready, std::atomic<int>& count) -> runtime::Task<void> {
      ++ready;
      co_await runtime::sleep(d);
      ++count;
    }(delay, armed, woken));
  }
  // A loaded machine may start the tasks late, and a timer armed after an advance counts
  // from the advanced clock; wait until both have reached their sleep, then a moment more.
  auto wait_for = [](const std::atomic<int>& value, int expected) {
    // The deadline uses real time because the runtime's clock stands still here. On expiry the
    // helper just returns and the check after it reports the failure.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (value.load() < expected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  };
  wait_for(armed, 2);
  std::this_thread::sleep_for(20ms);
  // 4 s is short of both delays. The next advance makes it exactly 5 s, which is due for the first
  // timer but not for the second, and the last one makes 15 s, past the 10 s timer.
  rt.handle().advance(4s);
  // Real time, in which a timer that fired too early would get to raise the count before it is
  // checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(woken.load(), 0);
  rt.handle().advance(1s);
  wait_for(woken, 1);
  EXPECT_EQ(woken.load(), 1);
  rt.handle().advance(10s);
  wait_for(woken, 2);
  EXPECT_EQ(woken.load(), 2);
}

TEST(Shutdown, ReleasesTasksStillWaiting) {
  auto receiver_released = std::make_shared<std::atomic<bool>>(false);
  auto locker_released = std::make_shared<std::atomic<bool>>(false);
  auto sleeper_released = std::make_shared<std::atomic<bool>>(false);
  {
    runtime::Runtime rt({.worker_threads = 2});
    auto [tx, rx] = runtime::mpsc::bounded<int>(1);
    // Shared ownership lets each frame keep the mutex alive for itself, whichever of them is
    // destroyed first.
    auto mutex = std::make_shared<runtime::Mutex<int>>();
    rt.handle().spawn([](runtime::mpsc::Receiver<int> r, DropFlag) -> runtime::Task<void> {
      co_await r.recv();  // never sent
    }(std::move(rx), DropFlag(receiver_released)));
    rt.handle().spawn([](std::shared_ptr<runtime::Mutex<int>> m, DropFlag) -> runtime::Task<void> {
      // The guard is a local of the frame, destroyed before the parameter `m`, so dropping the
      // parked task unlocks a mutex that still exists.
      auto held = co_await m->lock();
      co_await runtime::sleep(1h);
    }(mutex, DropFlag(sleeper_released)));
    rt.handle().spawn([](std::shared_ptr<runtime::Mutex<int>> m, DropFlag) -> runtime::Task<void> {
      // Lets the task above take the lock first, so that this one ends up parked in the lock's
      // queue.
      co_await runtime::sleep(5ms);
      co_await m->lock();  // the holder sleeps for an hour
    }(mutex, DropFlag(locker_released)));
    // Long enough for the three tasks to reach their waits: on a channel, on a timer while holding
    // a lock, and on that lock.
    std::this_thread::sleep_for(30ms);
    // `tx` outlives the runtime, so the receiving task really is parked.
    rt.shutdown();
    // Checked while `rt` still exists, so the frames must have been released by `shutdown` itself
    // and not later by the destructor.
    EXPECT_TRUE(*receiver_released);
    EXPECT_TRUE(*locker_released);
    EXPECT_TRUE(*sleeper_released);
  }
}

}  // namespace
