// A subscription stream whose producer is a coroutine on the application runtime, taken as current when the
// toolkit starts the stream (the loop runs inside the runtime's context). Identity: the builder's type and `key`,
// as toolkit::stream gives it. Describe on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <typeinfo>
#include <utility>

#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/subscription.hpp"

namespace app::platform {

template <class B>
toolkit::Subscription runtime_stream(B builder, std::uint64_t key = 0) {
  const toolkit::SubscriptionIdentity identity{3, toolkit::Subscription::mix(typeid(B).hash_code(), key)};
  return toolkit::Subscription::run_with_identity(
      identity, [builder = std::move(builder)](toolkit::Emitter emitter) -> std::function<void()> {
        rt::current_handle("a stream").spawn(toolkit::detail::run_stream<B>(builder, std::move(emitter)));
        return [] {};
      });
}

}  // namespace app::platform
