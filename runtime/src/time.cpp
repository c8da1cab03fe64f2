#include "runtime_state.hpp"

#include <runtime/time.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cassert>

namespace asio = boost::asio;

namespace runtime {

Task<void> sleep(std::chrono::nanoseconds duration) {
  auto* state = detail::current_state();
  assert(state != nullptr && "sleep needs a runtime");
  if (state->manual_clock) {
    auto waiter = detail::make_waiter();
    {
      std::lock_guard lock(state->timers_mutex);
      const auto deadline = state->manual_clock->steady_now() + std::max(duration, std::chrono::nanoseconds::zero());
      state->timers.emplace(deadline, waiter);
    }
    if (duration <= std::chrono::nanoseconds::zero()) state->fire_due_timers();
    auto nothing_to_return = [](bool) {};
    co_await detail::wait_or_rollback(waiter, nothing_to_return);
    co_return;
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {
namespace {

// Shared by the operation and its timer; both run on one strand, so the plain fields
// and the two signals are only touched from that strand.
struct TimeoutState {
  asio::cancellation_signal op_signal;
  asio::cancellation_signal timer_signal;
  bool finished = false;
  bool elapsed = false;
};

bool is_operation_aborted(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

Task<void> limit_timer(std::shared_ptr<TimeoutState> state, std::chrono::nanoseconds limit) {
  if (state->finished) co_return;
  try {
    co_await sleep(limit);
  } catch (const boost::system::system_error&) {
    co_return;  // the operation ended first and cancelled this timer
  }
  if (state->finished) co_return;
  state->elapsed = true;
  state->op_signal.emit(asio::cancellation_type::terminal);
}

Task<bool> timeout_on_strand(std::chrono::nanoseconds limit, Task<void> op) {
  auto strand = co_await asio::this_coro::executor;
  auto state = std::make_shared<TimeoutState>();
  asio::co_spawn(strand, limit_timer(state, limit), asio::bind_cancellation_slot(state->timer_signal.slot(), asio::detached));
  auto [error] = co_await asio::co_spawn(
      strand, std::move(op), asio::bind_cancellation_slot(state->op_signal.slot(), asio::as_tuple(asio::use_awaitable)));
  state->finished = true;
  state->timer_signal.emit(asio::cancellation_type::terminal);
  if (error) {
    if (state->elapsed && is_operation_aborted(error)) co_return true;
    std::rethrow_exception(error);
  }
  co_return false;
}

}  // namespace

Task<bool> run_with_timeout(std::chrono::nanoseconds limit, Task<void> op) {
  auto executor = co_await asio::this_coro::executor;
  // The operation, its timer and the cancellation between them share one strand, so a
  // cancellation is never delivered while the operation is running.
  co_return co_await asio::co_spawn(asio::make_strand(executor), timeout_on_strand(limit, std::move(op)),
                                    asio::use_awaitable);
}

}  // namespace detail
}  // namespace runtime
