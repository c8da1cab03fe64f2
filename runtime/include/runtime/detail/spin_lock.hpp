// A small lock for the channels' queues, whose critical sections are a few pointer
// moves: waiting in the kernel (as std::mutex does under contention) costs far more
// than the section itself. Spins briefly, then yields the thread.
//
// Thread-safety: a lock; BasicLockable, usable with std::lock_guard.
#pragma once

#include <atomic>
#include <thread>

namespace runtime::detail {

class SpinLock {
 public:
  void lock() noexcept {
    for (int spins = 0;; ++spins) {
      if (!locked_.exchange(true, std::memory_order_acquire)) return;
      while (locked_.load(std::memory_order_relaxed)) {
        if (++spins > 64) {
          std::this_thread::yield();
        } else {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        }
      }
    }
  }
  bool try_lock() noexcept { return !locked_.exchange(true, std::memory_order_acquire); }
  void unlock() noexcept { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

}  // namespace runtime::detail
