// The coroutine type of every asynchronous operation in Varlo: a lazily started
// Boost.Asio awaitable. This is the one public header that includes Asio, and it
// includes only the awaitable itself; executors, timers and sockets stay in sources.
//
// Thread-safety: a Task is a single-use value; it runs on the runtime that awaits or
// spawns it and is never resumed on two threads at once.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace runtime {

// g++ 12 destroys a lambda closure or a brace-initialised aggregate twice when it is
// created as a temporary inside a co_await expression (`co_await f([p] {...})`,
// `co_await g(Aggregate{p})`). Name such values in a statement of their own first.
template <class T = void>
using Task = boost::asio::awaitable<T>;

}  // namespace runtime
