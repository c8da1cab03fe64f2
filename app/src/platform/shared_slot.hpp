// A receiver handed over between threads: whoever creates a channel puts its receiving end into the slot, and the
// stream that reads the channel takes it out. The slot is shared by reference counting; its mutex is held only to
// put or take, never across a wait.
//
// Thread-safety: any thread.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/mpsc.hpp"
#include "runtime/task.hpp"
#include "runtime/time.hpp"
#include "toolkit/subscription.hpp"

namespace app::platform {

template <class T>
struct SharedSlot {
  std::mutex mutex;
  std::optional<runtime::mpsc::Receiver<T>> receiver;

  void put(runtime::mpsc::Receiver<T> taken) {
    std::lock_guard lock(mutex);
    receiver.emplace(std::move(taken));
  }
  std::optional<runtime::mpsc::Receiver<T>> take() {
    std::lock_guard lock(mutex);
    return std::exchange(receiver, std::nullopt);
  }
};

template <class T>
using SharedSlotPtr = std::shared_ptr<SharedSlot<T>>;

// How long a stream waits before it looks into an empty slot again.
inline constexpr std::chrono::milliseconds kSlotRetry{50};

// Waits, in steps of kSlotRetry, until the slot holds a receiver and takes it; none once the stream was stopped.
template <class T>
runtime::Task<std::optional<runtime::mpsc::Receiver<T>>> wait_for_receiver(SharedSlotPtr<T> slot,
                                                                           toolkit::Emitter emitter) {
  for (;;) {
    if (emitter.is_stopped()) co_return std::nullopt;
    if (auto taken = slot->take()) co_return taken;
    co_await runtime::sleep(kSlotRetry);
  }
}

}  // namespace app::platform
