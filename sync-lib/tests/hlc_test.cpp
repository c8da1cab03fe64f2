// The hybrid logical clock against a wall clock moved by hand, and racing from 8 threads.
#include <algorithm>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "sync_lib/hlc.hpp"

namespace sync_lib {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

constexpr std::uint64_t start_ms = 1'700'000'000'000;
constexpr std::uint64_t day_ms = 24 * 3600 * 1000;

// The counter fills the low 16 bits and is not masked, so it has to stay at or below 0xffff.
// Adding 1 to stamp(ms, 0xffff) therefore gives stamp(ms + 1).
std::uint64_t stamp(std::uint64_t ms, std::uint64_t counter = 0) { return (ms << 16) | counter; }

TEST(HlcTest, StampsFollowTheWallClockAndCountWithinAMillisecond) {
  base::ManualClock wall(system_clock::time_point{std::chrono::milliseconds{start_ms}});
  Hlc hlc(wall);
  struct Step {
    const char* what;
    std::function<void()> before;
    std::uint64_t expected;
  };
  const std::vector<Step> steps = {
      {"first stamp: the millisecond, counter 0", [] {}, stamp(start_ms)},
      {"same millisecond", [] {}, stamp(start_ms, 1)},
      {"same millisecond again", [] {}, stamp(start_ms, 2)},
      {"next millisecond", [&] { wall.advance(1ms); }, stamp(start_ms + 1)},
      {"wall clock set back: keep counting", [&] { wall.set_system(system_clock::time_point{std::chrono::milliseconds{start_ms - 50}}); },
       stamp(start_ms + 1, 1)},
      {"wall clock past the stamp again", [&] { wall.set_system(system_clock::time_point{std::chrono::milliseconds{start_ms + 2}}); },
       stamp(start_ms + 2)},
      {"observed below: no change", [&] { hlc.observe(stamp(start_ms)); }, stamp(start_ms + 2, 1)},
      {"observed an hour ahead: next is that + 1", [&] { hlc.observe(stamp(start_ms + 3'600'000, 7)); },
       stamp(start_ms + 3'600'000, 8)},
      {"a full counter carries into the milliseconds", [&] { hlc.observe(stamp(start_ms + 3'600'000, 0xffff)); },
       stamp(start_ms + 3'600'001)},
  };
  // The rows share one clock and each now() moves it, so their order is part of the expectations:
  // the row observing a lower stamp expects counter 1 because the row before it took counter 0 of
  // start_ms + 2.
  for (const auto& step : steps) {
    step.before();
    EXPECT_EQ(hlc.now(), step.expected) << step.what;
  }
}

TEST(HlcTest, ObservedStampsLiftTheClockAtMostADayPastTheWallClock) {
  base::ManualClock wall(system_clock::time_point{std::chrono::milliseconds{start_ms}});
  Hlc hlc(wall);
  base::LogCapture capture;
  const std::uint64_t bound = stamp(start_ms + day_ms, 0xffff);

  hlc.observe(bound);
  EXPECT_EQ(hlc.current(), bound) << "exactly a day ahead is accepted";
  EXPECT_TRUE(capture.lines().empty());

  // Each value gets a fresh clock, since one already lifted to the bound would hide whether the
  // next value was clamped. The first is just one past the bound; the last would wrap to 0 on an
  // increment.
  for (const std::uint64_t hostile : {bound + 1, stamp(start_ms + 400 * day_ms), ~std::uint64_t{0}}) {
    Hlc fresh(wall);
    fresh.observe(hostile);
    EXPECT_EQ(fresh.current(), bound);
    EXPECT_GT(fresh.now(), bound) << "and stamps go on without wrapping";
  }
  // One warning per stamp over the bound, none from now(). The assertion also guards front()
  // below.
  ASSERT_EQ(capture.lines().size(), 3u);
  EXPECT_THAT(capture.lines().front(),
              ::testing::StartsWith("WARN sync_lib::hlc: Observed clock stamp"));

  wall.advance(std::chrono::milliseconds{day_ms});
  Hlc later(wall);
  later.observe(stamp(start_ms + 2 * day_ms));
  EXPECT_EQ(later.current(), stamp(start_ms + 2 * day_ms)) << "the bound moves with the wall clock";
}

TEST(HlcTest, AWallClockBeforeTheEpochCountsAsTheEpoch) {
  // This is a negative millisecond count, which would be enormous as an unsigned value. It is
  // taken as 0, and the first stamp is 1, not stamp(0).
  base::ManualClock wall(system_clock::time_point{-10s});
  Hlc hlc(wall);
  EXPECT_EQ(hlc.now(), 1u);
  EXPECT_EQ(hlc.now(), 2u);
}

TEST(HlcTest, EightThreadsGetUniqueIncreasingStamps) {
  constexpr int threads = 8;
  constexpr int per_thread = 20'000;
  base::ManualClock wall;
  Hlc hlc(wall);
  // Sized before the threads start, so the outer vector never reallocates and each worker fills
  // only its own inner one.
  std::vector<std::vector<std::uint64_t>> taken(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto& mine = taken[t];
      mine.reserve(per_thread);
      for (int i = 0; i < per_thread; ++i) {
        if (i % 1000 == 0 && t == 0) wall.advance(1ms);
        // current() and observe() are separate steps, so other threads may take stamps in between;
        // a value that has fallen behind by then must not pull the clock back.
        if (i % 500 == 0) hlc.observe(hlc.current() + 3);
        mine.push_back(hlc.now());
      }
    });
  }
  for (auto& worker : workers) worker.join();
  std::vector<std::uint64_t> all;
  for (const auto& mine : taken) {
    // is_sorted accepts equal neighbours, so the adjacent_find below is needed to make the order
    // strictly increasing.
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    EXPECT_EQ(std::adjacent_find(mine.begin(), mine.end()), mine.end());
    all.insert(all.end(), mine.begin(), mine.end());
  }
  // Sorting brings equal stamps from different threads next to each other.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a stamp was handed out twice";
}

}  // namespace
}  // namespace sync_lib
