/*
 * Supplies the time behind the Clock interface, either from the system's own clocks or from two
 * nanosecond counts that change only through advance and set_system. The millisecond reading is
 * built on system_now, so it follows whichever clock is in use.
 */
#include "base/clock.hpp"

namespace base {

std::int64_t Clock::unix_millis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(system_now().time_since_epoch()).count();
}

namespace {

class RealClock final : public Clock {
 public:
  std::chrono::system_clock::time_point system_now() const override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace

const Clock& real_clock() {
  // Built on the first call, so it can be used while other globals are still being initialised.
  static const RealClock clock;
  return clock;
}

ManualClock::ManualClock(std::chrono::system_clock::time_point start)
    : system_nanos_(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()) {}

std::chrono::system_clock::time_point ManualClock::system_now() const {
  // The system clock's own unit may be coarser than a nanosecond; the cast then drops the
  // remainder.
  return std::chrono::system_clock::time_point{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds{system_nanos_.load()})};
}

std::chrono::steady_clock::time_point ManualClock::steady_now() const {
  return std::chrono::steady_clock::time_point{
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds{steady_nanos_.load()})};
}

void ManualClock::advance(std::chrono::nanoseconds by) {
  system_nanos_ += by.count();
  steady_nanos_ += by.count();
}

void ManualClock::set_system(std::chrono::system_clock::time_point at) {
  // Only the wall time jumps, in either direction; the steady reading stays, so measured intervals
  // are unaffected.
  system_nanos_ = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

}  // namespace base
