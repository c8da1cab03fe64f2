// An asynchronous counting semaphore that serves waiting tasks first come, first served: a task that finds no
// permit queues, and a returned permit goes directly to the oldest waiter, so a newcomer never overtakes the
// queue. Closing it wakes every waiter with nothing, and every later acquire fails at once; permits already
// held stay valid and may be returned.
//
//   runtime::Semaphore downloads(4);
//   auto permit = co_await downloads.acquire();   // given back when `permit` goes
//   if (!permit) co_return closed_error();
//
// An acquire cancelled by a time limit leaves the queue without taking a permit.
// Thread-safety: every method from any task or thread; a permit may be released anywhere. The semaphore must
// outlive its permits.
#pragma once

#include <runtime/detail/waiter.hpp>
#include <runtime/task.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace runtime {

class Semaphore;

class SemaphorePermit {
 public:
  SemaphorePermit(SemaphorePermit&& other) noexcept : semaphore_(std::exchange(other.semaphore_, nullptr)) {}
  SemaphorePermit& operator=(SemaphorePermit&&) = delete;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit();

 private:
  friend class Semaphore;
  explicit SemaphorePermit(Semaphore* semaphore) : semaphore_(semaphore) {}
  Semaphore* semaphore_;
};

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits) : permits_(permits) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // A permit, waiting in line while none is free; nothing once the semaphore is closed.
  Task<std::optional<SemaphorePermit>> acquire();
  // A permit when one is free and nobody waits; nothing otherwise or once closed.
  std::optional<SemaphorePermit> try_acquire();

  // Wakes every waiter with nothing; later acquires fail. Idempotent.
  void close();
  bool is_closed() const;
  // Permits free right now (not held, not handed to a waiter).
  std::size_t available_permits() const;

 private:
  friend class SemaphorePermit;
  // Gives one permit back: to the oldest waiter still waiting, else to the free count.
  void release();
  void forget(const detail::WaiterPtr& waiter);

  mutable std::mutex mutex_;
  std::size_t permits_;
  bool closed_ = false;
  std::deque<detail::WaiterPtr> waiters_;
};

inline SemaphorePermit::~SemaphorePermit() {
  if (semaphore_) semaphore_->release();
}

}  // namespace runtime
