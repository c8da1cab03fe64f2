// Dates in the views' tests: the local zone set to UTC while a test runs (so that "local midnight" is the UTC one) and
// put back afterwards, and UTC time points written as dates.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <chrono>

#include "support/saved_environment.hpp"

namespace app_test {

class UtcZone {
 public:
  UtcZone() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  UtcZone(const UtcZone&) = delete;
  UtcZone& operator=(const UtcZone&) = delete;

 private:
  // Members go in reverse order: TZ is put back first, then the zone read again.
  struct ReadZoneAgain {
    ~ReadZoneAgain() { ::tzset(); }
  };
  ReadZoneAgain read_again_;
  SavedEnvironment saved_{{"TZ"}};
};

inline std::chrono::system_clock::time_point utc(int year, unsigned month, unsigned day, int hour = 0) {
  return std::chrono::sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} +
         std::chrono::hours{hour};
}

}  // namespace app_test
