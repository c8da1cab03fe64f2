// Time sources behind an interface so that tests can move time by hand.
// Thread-safety: every Clock implementation here is safe to call from any thread.
#pragma once

#include <atomic>
#include <chrono>

namespace base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time (UTC), for time stamps that are stored or shown.
  virtual std::chrono::system_clock::time_point system_now() const = 0;
  // Monotonic time, for time limits and intervals.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;

  // Wall-clock milliseconds since the Unix epoch.
  std::int64_t unix_millis() const;
};

// The process's real clocks.
const Clock& real_clock();

// A clock that only moves when told to. Starts at the given wall time and at an
// arbitrary steady epoch.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start =
                           std::chrono::system_clock::time_point{std::chrono::milliseconds{1'700'000'000'000}});

  std::chrono::system_clock::time_point system_now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;

  // Moves both clocks forward.
  void advance(std::chrono::nanoseconds by);
  // Sets the wall clock alone (it may go backwards, as real wall clocks can).
  void set_system(std::chrono::system_clock::time_point at);

 private:
  std::atomic<std::int64_t> system_nanos_;
  std::atomic<std::int64_t> steady_nanos_{0};
};

}  // namespace base
