/*
 * Parks a coroutine until another party fires its waiter, it is cancelled, or the runtime shuts
 * down. Arming stores the continuation and links the waiter into its runtime's registry; whichever
 * of fire, cancel and drain first moves the state out of Armed takes the continuation, so it is
 * used once. Locks are taken waiter first, then registry.
 */
#include "runtime_state.hpp"

#include <runtime/detail/waiter.hpp>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cassert>
#include <functional>

namespace asio = boost::asio;

namespace runtime::detail {

struct Waiter::Pending {
  // Posts the parked coroutine's continuation to its own executor with the given code.
  std::move_only_function<void(boost::system::error_code)> complete;
};

Waiter::Waiter() = default;
Waiter::~Waiter() = default;

struct WaiterAccess {
  static void unlink(Waiter& waiter) {
    // No owner means the waiter was never armed, so no registry holds it.
    if (waiter.owner_ == nullptr) return;
    auto& registry = waiter.owner_->registry;
    std::lock_guard lock(registry.mutex);
    if (waiter.linked_) {
      registry.armed.erase(waiter.link_);
      waiter.linked_ = false;
    }
  }

  template <class Handler>
  static void arm(const WaiterPtr& waiter, Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto executor = asio::get_associated_executor(handler);
    std::unique_lock lock(waiter->mutex_);
    // The waiter was fired before anyone waited: nothing is parked, and the handler is posted at
    // once with a success code.
    if (waiter->state_ == Waiter::State::Fired) {
      lock.unlock();
      asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(boost::system::error_code{}); });
      return;
    }
    assert(waiter->state_ == Waiter::State::Idle);
    RuntimeState* owner = current_state();
    assert(owner != nullptr && "a task waits outside a runtime");

    auto pending = std::make_unique<Waiter::Pending>();
    pending->complete = [h = std::move(handler), executor](boost::system::error_code code) mutable {
      asio::post(executor, [h = std::move(h), code]() mutable {
        // Removes the cancellation handler before the coroutine resumes, so it no longer points at
        // this finished wait.
        asio::get_associated_cancellation_slot(h).clear();
        std::move(h)(code);
      });
    };
    waiter->pending_ = std::move(pending);
    waiter->state_ = Waiter::State::Armed;
    waiter->owner_ = owner;
    {
      std::lock_guard registry_lock(owner->registry.mutex);
      waiter->link_ = owner->registry.armed.insert(owner->registry.armed.end(), waiter);
      waiter->linked_ = true;
    }
    if (slot.is_connected()) {
      // Holds the waiter weakly, so a connected slot does not extend its life.
      slot.assign([weak = std::weak_ptr<Waiter>(waiter)](asio::cancellation_type type) {
        if (type == asio::cancellation_type::none) return;
        if (auto strong = weak.lock()) cancel(*strong);
      });
    }
  }

  static void cancel(Waiter& waiter) {
    std::unique_ptr<Waiter::Pending> pending;
    {
      std::lock_guard lock(waiter.mutex_);
      if (waiter.state_ != Waiter::State::Armed) return;
      waiter.state_ = Waiter::State::Cancelled;
      pending = std::move(waiter.pending_);
      unlink(waiter);
    }
    // Runs after the lock is released; the coroutine then sees operation_aborted.
    pending->complete(asio::error::operation_aborted);
  }

  static void drain(RuntimeState& state) {
    // Repeats until a pass finds the registry empty, as destroying frames can change what is
    // armed.
    for (;;) {
      std::list<WaiterPtr> armed;
      {
        std::lock_guard lock(state.registry.mutex);
        armed.swap(state.registry.armed);
        // The list nodes now belong to the local list. Clearing the flag keeps a concurrent fire
        // or cancel from erasing them through the registry.
        for (auto& waiter : armed) waiter->linked_ = false;
      }
      if (armed.empty()) return;
      for (auto& waiter : armed) {
        // Destroyed outside every lock: frames that go away may fire other waiters.
        auto pending = drop(*waiter);
        pending.reset();
      }
    }
  }

  // Shutdown: forget the parked task without resuming it. Destroying the continuation
  // destroys the coroutine frames that hold it.
  static std::unique_ptr<Waiter::Pending> drop(Waiter& waiter) {
    std::lock_guard lock(waiter.mutex_);
    if (waiter.state_ != Waiter::State::Armed) return nullptr;
    waiter.state_ = Waiter::State::Cancelled;
    return std::move(waiter.pending_);
  }
};

// Returns true if this call won the waiter. Firing an idle one is remembered for a later wait; one
// already fired or cancelled gives false, so the caller can offer its slot to the next.
bool Waiter::fire() {
  std::unique_ptr<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Idle) {
      state_ = State::Fired;
      return true;
    }
    if (state_ != State::Armed) return false;
    state_ = State::Fired;
    pending = std::move(pending_);
    WaiterAccess::unlink(*this);
  }
  pending->complete(boost::system::error_code{});
  return true;
}

// True means the waiter had already been fired, and the caller must pass on whatever came with
// that. Otherwise it becomes Cancelled, and later fires return false.
bool Waiter::abandon() {
  std::lock_guard lock(mutex_);
  if (state_ == State::Fired) return true;
  assert(state_ != State::Armed);
  state_ = State::Cancelled;
  return false;
}

Task<void> wait(WaiterPtr waiter) {
  // Named, not a temporary inside the co_await: g++ 12 destroys such closures twice.
  auto initiation = [waiter](auto handler) { WaiterAccess::arm(waiter, std::move(handler)); };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(initiation,
                                                                                                  asio::use_awaitable);
}

void drain_registry(RuntimeState& state) { WaiterAccess::drain(state); }

}  // namespace runtime::detail
