// Helpers for the collaboration tests: a pool stand-in that records the unsubscribes a
// destroyed handle starts, a handle built as the pool builds one, and a runtime on the
// test's thread whose paused clock jumps ahead only once every task is waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <runtime/mpsc.hpp>
#include <runtime/notify.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include "sync_lib/connection_handle.hpp"

namespace sync_lib::testing {

class RecordingPool : public SubscriptionOwner {
 public:
  struct Unsubscribe {
    std::string document_id;
    std::uint64_t subscription;
    bool operator==(const Unsubscribe&) const = default;
  };

  runtime::Task<void> unsubscribe_handle(std::string document_id, std::uint64_t subscription) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({std::move(document_id), subscription});
    }
    called_.notify_one();
    co_return;
  }

  std::vector<Unsubscribe> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Completes once an unsubscribe has run (one permit per call).
  runtime::Task<void> wait_for_call() { return called_.notified(); }

 private:
  mutable std::mutex mutex_;
  std::vector<Unsubscribe> calls_;
  runtime::Notify called_;
};

// A handle with the pool's two outgoing channels; the test keeps their receivers.
struct HandleWithChannels {
  std::shared_ptr<ConnectionHandle> handle;
  runtime::mpsc::Receiver<ConnectionHandle::Outgoing> updates;
  runtime::mpsc::Receiver<ConnectionHandle::Outgoing> awareness;
};

inline HandleWithChannels make_handle(std::shared_ptr<SubscriptionOwner> pool, std::string document_id = "d1",
                                      std::uint64_t subscription = 1,
                                      ConnectionStatus status = ConnectionStatus::Connected) {
  auto [update_sender, update_receiver] =
      runtime::mpsc::bounded<ConnectionHandle::Outgoing>(ConnectionHandle::kUpdateCapacity);
  auto [awareness_sender, awareness_receiver] =
      runtime::mpsc::bounded<ConnectionHandle::Outgoing>(ConnectionHandle::kAwarenessCapacity);
  auto handle = std::make_shared<ConnectionHandle>(std::move(document_id), std::move(pool), subscription,
                                                   std::move(update_sender), std::move(awareness_sender), status);
  return {std::move(handle), std::move(update_receiver), std::move(awareness_receiver)};
}

// A single-threaded runtime with paused time: run_until_idle lets every task run until
// all of them wait, without real time passing.
class TestRuntime {
 public:
  TestRuntime() : runtime_({.worker_threads = 0, .start_paused = true}) {}

  runtime::Runtime& get() { return runtime_; }
  void spawn(runtime::Task<void> task) { runtime_.handle().spawn(std::move(task)); }
  void run_until_idle() { runtime_.block_on(runtime::sleep(std::chrono::milliseconds(1))); }
  template <class T>
  T block_on(runtime::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }

 private:
  runtime::Runtime runtime_;
};

// Drops `handle` inside a task, so that its last owner lets go on a runtime thread.
inline runtime::Task<void> release_on_runtime(std::shared_ptr<ConnectionHandle> handle) {
  handle.reset();
  co_return;
}

}  // namespace sync_lib::testing
