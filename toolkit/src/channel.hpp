// The shared end of a running stream: what an Emitter writes into.
#pragma once

#include <atomic>
#include <memory>

#include "runner.hpp"
#include "toolkit/subscription.hpp"

namespace toolkit {

struct Emitter::Channel {
  std::shared_ptr<detail::Inbox> inbox;
  Task::Mapper mapper;
  std::atomic<bool> stopped{false};
  std::atomic<bool> ended{false};
};

}  // namespace toolkit
