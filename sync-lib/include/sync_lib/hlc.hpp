// The hybrid logical clock that stamps every operation: the high 48 bits are wall-clock
// milliseconds since the Unix epoch, the low 16 bits a counter within one millisecond.
// Nothing is persisted: opening the local store restores it to the highest stamp that its
// log and rebuild base hold, and from there it only moves forward.
//
// Thread-safety: lock-free; now() and observe() may race freely from any thread, and no
// two now() calls on one clock return the same stamp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/clock.hpp"

namespace sync_lib {

class Hlc {
 public:
  // How far past the wall clock a stamp from elsewhere may lift this clock. A peer's
  // stamp beyond that would pin every later local stamp in the future (and, near the top
  // of the range, wrap it), so observe() lifts the clock only to this bound.
  static constexpr std::chrono::hours max_observed_drift{24};

  // The wall clock must outlive the Hlc.
  explicit Hlc(const base::Clock& wall_clock = base::real_clock()) : wall_clock_(wall_clock) {}

  Hlc(const Hlc&) = delete;
  Hlc& operator=(const Hlc&) = delete;

  // A new stamp: the current millisecond with counter 0 when the wall clock has moved past
  // the last stamp, else the last stamp + 1. Stamps never wrap: the clock saturates at the
  // largest stamp (about the year 10889).
  std::uint64_t now();

  // Raises the clock to at least `stamp`, but no more than max_observed_drift past the
  // wall clock (logged as a warning when the bound applies); never lowers it.
  void observe(std::uint64_t stamp);

  // Raises the clock to at least `stamp` with no bound: for the stamps of this device's own
  // log and rebuild base, which every new local stamp must follow however far ahead of the
  // wall clock they lie (a wall clock set back between two runs would otherwise stamp new
  // operations below the logged ones, and a rebuild would let the old ones win).
  void restore(std::uint64_t stamp);

  // The last stamp taken, observed or restored.
  std::uint64_t current() const { return last_.load(std::memory_order_acquire); }

 private:
  // Wall-clock milliseconds, held within what the 48 high bits can carry.
  std::uint64_t wall_millis() const;

  const base::Clock& wall_clock_;
  std::atomic<std::uint64_t> last_{0};
};

}  // namespace sync_lib
