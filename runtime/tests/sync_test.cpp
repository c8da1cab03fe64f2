// Fair locks and notify: who gets the lock, in which order, and what a cancelled
// waiter leaves behind.
#include <runtime/mutex.hpp>
#include <runtime/notify.hpp>
#include <runtime/runtime.hpp>
#include <runtime/rw_lock.hpp>
#include <runtime/semaphore.hpp>
#include <runtime/time.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Single-threaded runtime with a paused clock: sleeps order the steps exactly and
// take no real time.
class Locks : public ::testing::Test {
 protected:
  // With no workers, the test body and the tasks it spawns take turns on the thread that calls
  // `block_on`. They switch only where they await, which is why the tests on this fixture share
  // plain vectors and counters.
  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
};

// Holds the lock `hold` long, recording when it got it.
runtime::Task<void> hold_mutex(runtime::Mutex<int>& mutex, std::string name, std::chrono::milliseconds hold,
                               std::vector<std::string>& log) {
  // The guard stays in the frame until the sleep is over, so the log order is the order in which
  // the lock was granted. The mutex and the log are references and must outlive the task.
  auto guard = co_await mutex.lock();
  log.push_back(name);
  co_await runtime::sleep(hold);
}

TEST_F(Locks, MutexServesWaitersInArrivalOrderAndNewcomersQueue) {
  std::vector<std::string> log;
  runtime::Mutex<int> mutex;
  rt.block_on([&]() -> runtime::Task<void> {
    runtime::try_spawn(hold_mutex(mutex, "first", 10ms, log));
    // Spawning does not yet put the task in the queue. This pause lets it run up to its own wait,
    // so that arrival order is fixed.
    co_await runtime::sleep(1ms);
    // These arrive at 1, 2 and 3 ms, while "first" holds the lock until 10 ms, so all three have
    // to queue.
    for (const char* name : {"b", "c", "d"}) {
      runtime::try_spawn(hold_mutex(mutex, name, 1ms, log));
      co_await runtime::sleep(1ms);
    }
    EXPECT_FALSE(mutex.try_lock().has_value()) << "locked and waiters queued";
    // The queue is served by about 13 ms (10 ms, then three holds of 1 ms), so this wait leaves
    // plenty of room.
    co_await runtime::sleep(100ms);
    EXPECT_TRUE(mutex.try_lock().has_value()) << "free again once the queue is served";
  }());
  EXPECT_THAT(log, ElementsAre("first", "b", "c", "d"));
}

TEST_F(Locks, ReaderArrivingAfterQueuedWriterWaitsBehindIt) {
  std::vector<std::string> log;
  runtime::RwLock<std::string> lock("start");
  rt.block_on([&]() -> runtime::Task<void> {
    // Logs the value it saw as well as its name, so the log shows which write came before each
    // read.
    auto reader = [](runtime::RwLock<std::string>& l, std::string name, std::vector<std::string>& out) -> runtime::Task<void> {
      auto guard = co_await l.read();
      out.push_back(name + " read " + *guard);
      co_await runtime::sleep(5ms);
    };
    auto writer = [](runtime::RwLock<std::string>& l, std::string name, std::vector<std::string>& out) -> runtime::Task<void> {
      auto guard = co_await l.write();
      *guard = name;
      out.push_back(name + " wrote");
      co_await runtime::sleep(5ms);
    };
    // By the clock: r1 reads from 0 to 5 ms, w1 writes from 5 to 10, r2 and r3 read together from
    // 10 to 15, and w2 writes last. Had r2 slipped in beside r1, it would have logged "start"
    // instead of "w1".
    runtime::try_spawn(reader(lock, "r1", log));
    co_await runtime::sleep(1ms);
    runtime::try_spawn(writer(lock, "w1", log));
    co_await runtime::sleep(1ms);
    runtime::try_spawn(reader(lock, "r2", log));  // would share with r1, but w1 came first
    co_await runtime::sleep(1ms);
    runtime::try_spawn(reader(lock, "r3", log));
    co_await runtime::sleep(1ms);
    runtime::try_spawn(writer(lock, "w2", log));
    co_await runtime::sleep(100ms);
  }());
  EXPECT_THAT(log, ElementsAre("r1 read start", "w1 wrote", "r2 read w1", "r3 read w1", "w2 wrote"));
}

TEST_F(Locks, QueuedReadersBehindAWriterShareTheLock) {
  rt.block_on([&]() -> runtime::Task<void> {
    runtime::RwLock<int> lock(0);
    int readers_inside = 0;
    int most_readers_inside = 0;
    // Held by the test body, so that the three readers below are all queued before the first of
    // them can get in.
    auto write_guard = co_await lock.write();
    auto reader = [](runtime::RwLock<int>& l, int& inside, int& most) -> runtime::Task<void> {
      auto guard = co_await l.read();
      // Counts itself before comparing, so the maximum includes this reader. The sleep keeps it
      // inside long enough to overlap with the others.
      most = std::max(most, ++inside);
      co_await runtime::sleep(5ms);
      --inside;
    };
    for (int i = 0; i < 3; ++i) runtime::try_spawn(reader(lock, readers_inside, most_readers_inside));
    co_await runtime::sleep(1ms);
    EXPECT_EQ(most_readers_inside, 0);
    { auto release = std::move(write_guard); }
    // Shorter than the 5 ms each reader stays, so all three must be inside at once. Readers
    // admitted one by one would give a maximum of 1 here.
    co_await runtime::sleep(2ms);
    EXPECT_EQ(most_readers_inside, 3);
    co_await runtime::sleep(10ms);  // the readers end before the lock goes
  }());
}

TEST_F(Locks, LockWaitCancelledByTimeoutLeavesTheQueue) {
  rt.block_on([&]() -> runtime::Task<void> {
    runtime::Mutex<int> mutex;
    auto holder = co_await mutex.lock();
    // The holder is this same coroutine and does not let go meanwhile, so the limit must expire,
    // which destroys the wait while it is still queued.
    auto attempt = co_await runtime::timeout(10ms, mutex.lock());
    EXPECT_FALSE(attempt.has_value());
    { auto release = std::move(holder); }
    // Nobody else holds or waits: the lock is free, not handed to the gone waiter.
    EXPECT_TRUE(mutex.try_lock().has_value());

    runtime::RwLock<int> rw;
    // This read guard is kept to the end, so the writer below cannot get in, while a second reader
    // could share at once if no writer were queued ahead of it.
    auto reading = co_await rw.read();
    auto write_attempt = co_await runtime::timeout(10ms, rw.write());
    EXPECT_FALSE(write_attempt.has_value());
    auto second_read = co_await runtime::timeout(10ms, rw.read());
    EXPECT_TRUE(second_read.has_value()) << "the cancelled writer no longer holds readers back";
  }());
}

// Shared by both multi-threaded tests. The mutex test makes 8 * 500 = 4000 increments; the
// semaphore test uses a fifth of the rounds, 8 * 100 = 800.
constexpr int kTasks = 8;
constexpr int kIncrements = 500;

TEST(LocksAcrossThreads, MutexKeepsCountExact) {
  runtime::Runtime rt({.worker_threads = 4});
  runtime::Mutex<long> counter(0);
  runtime::Notify done;
  auto total = rt.block_on([&]() -> runtime::Task<long> {
    auto finished = std::make_shared<std::atomic<int>>(0);
    // Taken before the first task is spawned. It registers right here, so the notification is not
    // lost even if the tasks all finish before the await below.
    auto all_done = done.notified();
    for (int t = 0; t < kTasks; ++t) {
      rt.handle().spawn([](runtime::Mutex<long>& c, std::shared_ptr<std::atomic<int>> f, runtime::Notify& d) -> runtime::Task<void> {
        for (int i = 0; i < kIncrements; ++i) {
          // The guard ends with each round, so the tasks compete for the lock 500 times each
          // instead of running one after the other.
          auto guard = co_await c.lock();
          const long seen = *guard;
          *guard = seen + 1;  // a lost update shows as a wrong total (and as a race under TSan)
        }
        // `fetch_add` returns the old count, so just the last of the eight tasks sees 7 + 1 == 8
        // and notifies, once.
        if (f->fetch_add(1) + 1 == kTasks) d.notify_waiters();
      }(counter, finished, done));
    }
    co_await std::move(all_done);
    // The guard is a temporary that lasts until the end of this statement, so the value is copied
    // out while the lock is still held.
    co_return *co_await counter.lock();
  }());
  EXPECT_EQ(total, kTasks * kIncrements);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own on the same paused,
// single-threaded runtime.
class Notifications : public Locks {};

TEST_F(Notifications, NotifyWaitersWakesCurrentWaitersOnlyAndKeepsNothing) {
  rt.block_on([&]() -> runtime::Task<void> {
    runtime::Notify notify;
    int woken = 0;
    auto waiter = [](runtime::Notify& n, int& count) -> runtime::Task<void> {
      co_await n.notified();
      ++count;
    };
    runtime::try_spawn(waiter(notify, woken));
    runtime::try_spawn(waiter(notify, woken));
    // Both waiters must have registered before the notification, as it reaches just those already
    // waiting.
    co_await runtime::sleep(1ms);
    notify.notify_waiters();
    co_await runtime::sleep(1ms);
    EXPECT_EQ(woken, 2);
    // Nothing stored: a later waiter is still waiting after a while.
    runtime::try_spawn(waiter(notify, woken));
    co_await runtime::sleep(50ms);
    EXPECT_EQ(woken, 2);
    // Shows that the third waiter was really waiting and not lost, and lets it end before `notify`
    // and `woken` go out of scope.
    notify.notify_waiters();
    co_await runtime::sleep(1ms);
    EXPECT_EQ(woken, 3);
  }());
}

TEST_F(Notifications, NotifiedRegistersWhenCalledNotWhenAwaited) {
  rt.block_on([&]() -> runtime::Task<void> {
    runtime::Notify notify;
    auto woken = notify.notified();  // e.g. taken while a status lock was held
    notify.notify_waiters();         // arrives before the task awaits
    // If registration happened only at the await, the notification above would have been missed
    // and this would expire after one second of paused time.
    auto result = co_await runtime::timeout(1s, std::move(woken));
    EXPECT_TRUE(result.has_value());
  }());
}

TEST_F(Notifications, NotifyOneWakesOneInOrderOrLeavesOnePermit) {
  rt.block_on([&]() -> runtime::Task<void> {
    runtime::Notify notify;
    // Nobody is waiting yet, so the call leaves a permit behind for the next waiter, unlike
    // `notify_waiters`.
    notify.notify_one();
    notify.notify_one();  // permits do not add up
    EXPECT_TRUE((co_await runtime::timeout(1s, notify.notified())).has_value());
    // The first wait used up the single permit, so this one expires. It must also leave the queue:
    // otherwise the next `notify_one` would go to it, and the order below would be short by one.
    EXPECT_FALSE((co_await runtime::timeout(1s, notify.notified())).has_value());

    std::vector<int> order;
    auto waiter = [](runtime::Notify& n, int id, std::vector<int>& out) -> runtime::Task<void> {
      co_await n.notified();
      out.push_back(id);
    };
    for (int id : {1, 2, 3}) {
      runtime::try_spawn(waiter(notify, id, order));
      // Lets each waiter register before the next is spawned, so the ids stand for arrival order.
      co_await runtime::sleep(1ms);
    }
    notify.notify_one();
    co_await runtime::sleep(1ms);
    notify.notify_one();
    co_await runtime::sleep(1ms);
    EXPECT_THAT(order, ElementsAre(1, 2));
    // Wakes the one waiter left, which also lets its task end before the locals it refers to are
    // gone.
    notify.notify_waiters();
    co_await runtime::sleep(1ms);
    EXPECT_THAT(order, ElementsAre(1, 2, 3));
  }());
}


class Semaphores : public Locks {};

// Takes a permit (or records that none came) and holds it `hold` long.
runtime::Task<void> hold_permit(runtime::Semaphore& semaphore, std::string name, std::chrono::milliseconds hold,
                                std::vector<std::string>& log) {
  // The result is empty when the semaphore was closed, and the task then ends without sleeping. A
  // real permit is held in the frame until the sleep is over.
  auto permit = co_await semaphore.acquire();
  log.push_back(permit ? name : name + " closed");
  if (permit) co_await runtime::sleep(hold);
}

TEST_F(Semaphores, PermitsGoToWaitersInArrivalOrderAndNewcomersQueue) {
  std::vector<std::string> log;
  runtime::Semaphore semaphore(2);
  rt.block_on([&]() -> runtime::Task<void> {
    // By the clock: a holds its permit until 10 ms and b until 20. c takes over a's permit from 10
    // to 20 ms, then d and e get the two that b and c give back.
    runtime::try_spawn(hold_permit(semaphore, "a", 10ms, log));
    runtime::try_spawn(hold_permit(semaphore, "b", 20ms, log));
    co_await runtime::sleep(1ms);
    EXPECT_EQ(semaphore.available_permits(), 0u);
    for (const char* name : {"c", "d", "e"}) {
      runtime::try_spawn(hold_permit(semaphore, name, 10ms, log));
      co_await runtime::sleep(1ms);
    }
    // a's permit (at 10 ms) went to c, which queued first; d and e wait on.
    co_await runtime::sleep(10ms);
    EXPECT_THAT(log, ElementsAre("a", "b", "c"));
    // At about 14 ms b and c hold both permits and d and e are queued, so a newcomer gets nothing.
    EXPECT_FALSE(semaphore.try_acquire().has_value());
    co_await runtime::sleep(100ms);
    EXPECT_EQ(semaphore.available_permits(), 2u) << "every permit came back";
  }());
  EXPECT_THAT(log, ElementsAre("a", "b", "c", "d", "e"));
}

TEST_F(Semaphores, CloseWakesWaitersWithNothingAndHeldPermitsStillReturn) {
  std::vector<std::string> log;
  runtime::Semaphore semaphore(1);
  rt.block_on([&]() -> runtime::Task<void> {
    auto held = co_await semaphore.acquire();
    EXPECT_TRUE(held.has_value());
    runtime::try_spawn(hold_permit(semaphore, "w1", 1ms, log));
    runtime::try_spawn(hold_permit(semaphore, "w2", 1ms, log));
    co_await runtime::sleep(1ms);
    // The only permit is still held by `held`, so the two waiters can be woken only by the close,
    // and they wake in arrival order with an empty result.
    semaphore.close();
    co_await runtime::sleep(1ms);
    EXPECT_THAT(log, ElementsAre("w1 closed", "w2 closed"));
    // After the close an acquire returns empty at once instead of queuing; otherwise this would
    // wait for good, as the permit is held by this very coroutine.
    EXPECT_FALSE((co_await semaphore.acquire()).has_value());
    // Returning a permit still works after the close and is counted, but the permit is no longer
    // given out.
    held.reset();
    EXPECT_EQ(semaphore.available_permits(), 1u);
    EXPECT_FALSE(semaphore.try_acquire().has_value()) << "closed, though a permit is free";
    EXPECT_TRUE(semaphore.is_closed());
  }());
}

TEST_F(Semaphores, AcquireCancelledByTimeoutLeavesTheQueue) {
  rt.block_on([&]() -> runtime::Task<void> {
    runtime::Semaphore semaphore(1);
    auto held = co_await semaphore.acquire();
    // The single permit stays with this coroutine, so the wait can end only through the limit.
    auto attempt = co_await runtime::timeout(10ms, semaphore.acquire());
    EXPECT_FALSE(attempt.has_value());
    held.reset();
    // Nobody waits: the permit is free, not handed to the waiter that gave up.
    EXPECT_EQ(semaphore.available_permits(), 1u);
    EXPECT_TRUE(semaphore.try_acquire().has_value());
  }());
}

TEST(LocksAcrossThreads, SemaphoreNeverLetsMoreThanItsPermitsIn) {
  runtime::Runtime rt({.worker_threads = 4});
  runtime::Semaphore semaphore(3);
  runtime::Notify done;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  const int acquired = rt.block_on([&]() -> runtime::Task<int> {
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto count = std::make_shared<std::atomic<int>>(0);
    auto all_done = done.notified();
    for (int t = 0; t < kTasks; ++t) {
      rt.handle().spawn([](runtime::Semaphore& s, std::atomic<int>& in, std::atomic<int>& most,
                           std::shared_ptr<std::atomic<int>> f, std::shared_ptr<std::atomic<int>> n,
                           runtime::Notify& d) -> runtime::Task<void> {
        for (int i = 0; i < kIncrements / 5; ++i) {
          auto permit = co_await s.acquire();
          // The old value plus one is the number of holders including this task, so it may be 1, 2
          // or 3.
          const int now = in.fetch_add(1) + 1;
          int seen = most.load();
          // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends
          // as soon as this value is stored or another task has stored one at least as large. With
          // `now` 2 and `seen` 3 it does not run at all.
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          n->fetch_add(1);
          // Must come before the permit is released at the end of the round. Otherwise the next
          // holder could count itself while this one was still counted, and the maximum could show
          // 4.
          in.fetch_sub(1);
        }
        if (f->fetch_add(1) + 1 == kTasks) d.notify_waiters();
      }(semaphore, inside, most_inside, finished, count, done));
    }
    co_await std::move(all_done);
    co_return count->load();
  }());
  EXPECT_EQ(acquired, kTasks * (kIncrements / 5));
  // An upper bound, not equality: whether three tasks are ever inside at the same moment depends
  // on how the threads are scheduled.
  EXPECT_LE(most_inside.load(), 3);
  // Each permit is destroyed at the end of its round, before the task counts itself as finished,
  // so all three are back by the time the last task notifies.
  EXPECT_EQ(semaphore.available_permits(), 3u);
}

}  // namespace
