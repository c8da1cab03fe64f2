// Waits in real time, at most `limit`, until `done` holds, looking every 10 ms; for tests whose other side (a
// server, an engine) runs on threads of its own.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace varlo_test {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace varlo_test
