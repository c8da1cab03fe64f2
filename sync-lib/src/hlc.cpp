/*
 * Issues 64-bit stamps that pack wall-clock milliseconds in the upper 48 bits and a counter in the
 * low 16, so comparing two stamps as integers compares time first and counter second. now() hands
 * out a new stamp, while observe() and restore() raise the shared atomic last_ to a stamp from
 * elsewhere; observe() caps that stamp by the wall clock first, restore() takes it as it is.
 * Updates go through compare-exchange loops that do not lower last_, so concurrent callers need no
 * lock.
 */
#include "sync_lib/hlc.hpp"

#include <algorithm>
#include <limits>

#include "base/log.hpp"

namespace sync_lib {
namespace {

constexpr base::Logger kHlcLog{"sync_lib::hlc"};
constexpr std::uint64_t max_millis = (std::uint64_t{1} << 48) - 1;
constexpr std::uint64_t counter_bits = 16;

}  // namespace

std::uint64_t Hlc::wall_millis() const {
  // A wall clock before the epoch counts as the epoch itself.
  const std::int64_t millis = wall_clock_.unix_millis();
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(millis, 0)),
                                 max_millis);
}

std::uint64_t Hlc::now() {
  const std::uint64_t millis = wall_millis();
  std::uint64_t last = last_.load(std::memory_order_acquire);
  for (;;) {
    std::uint64_t candidate;
    if (millis > (last >> counter_bits)) {
      candidate = millis << counter_bits;
    } else if (last == std::numeric_limits<std::uint64_t>::max()) {
      candidate = last;
    } else {
      // With a stalled or backward clock the counter moves on instead. A full counter carries into
      // the milliseconds: 0x5ffff (millisecond 5) becomes 0x60000 (millisecond 6, counter 0).
      candidate = last + 1;
    }
    if (last_.compare_exchange_weak(last, candidate, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      return candidate;
    }
  }
}

void Hlc::observe(std::uint64_t stamp) {
  const std::uint64_t bound_millis =
      std::min(wall_millis() + static_cast<std::uint64_t>(
                                   std::chrono::milliseconds(max_observed_drift).count()),
               max_millis);
  // The low bits are all ones so that every counter value within the last permitted millisecond
  // passes.
  const std::uint64_t bound = (bound_millis << counter_bits) | 0xffff;
  if (stamp > bound) {
    kHlcLog.warn("Observed clock stamp {} is more than {} hours ahead of the wall clock; clock raised to {} only",
             stamp, max_observed_drift.count(), bound);
    stamp = bound;
  }
  restore(stamp);
}

void Hlc::restore(std::uint64_t stamp) {
  std::uint64_t last = last_.load(std::memory_order_acquire);
  while (stamp > last &&
         !last_.compare_exchange_weak(last, stamp, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
  }
}

}  // namespace sync_lib
