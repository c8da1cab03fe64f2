#include <gtest/gtest.h>

#include <set>

#include "base/clock.hpp"
#include "base/expected.hpp"
#include "base/uuid.hpp"

namespace base {
namespace {

TEST(UuidTest, VersionFourLowerCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    ASSERT_TRUE(is_uuid_text(id)) << id;
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    for (char c : id) EXPECT_FALSE(c >= 'A' && c <= 'F') << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidTest, RecognisesTheTextForm) {
  EXPECT_TRUE(is_uuid_text("1B4E28BA-2FA1-41D2-A883-8F8E1C5E2A01"));
  EXPECT_FALSE(is_uuid_text("1b4e28ba2fa141d2a8838f8e1c5e2a01"));
  EXPECT_FALSE(is_uuid_text("1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a0g"));
  EXPECT_FALSE(is_uuid_text("../../etc/passwd-0000-0000-0000000000"));
}

TEST(ClockTest, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(std::chrono::system_clock::time_point{std::chrono::milliseconds{5'000}});
  const auto steady = clock.steady_now();
  EXPECT_EQ(clock.unix_millis(), 5'000);
  clock.advance(std::chrono::milliseconds{250});
  EXPECT_EQ(clock.unix_millis(), 5'250);
  EXPECT_EQ(clock.steady_now() - steady, std::chrono::milliseconds{250});
  clock.set_system(std::chrono::system_clock::time_point{std::chrono::milliseconds{1'000}});
  EXPECT_EQ(clock.unix_millis(), 1'000);
  EXPECT_EQ(clock.steady_now() - steady, std::chrono::milliseconds{250});  // steady never goes back
}

struct ParseError {
  int code;
};

std::expected<int, ParseError> parse_digit(char c) {
  if (c < '0' || c > '9') return std::unexpected(ParseError{c});
  return c - '0';
}

std::expected<int, ParseError> sum_digits(const char* text) {
  int sum = 0;
  for (; *text; ++text) sum += VARLO_TRY(parse_digit(*text));
  return sum;
}

TEST(ExpectedTest, TryPropagatesTheFirstError) {
  EXPECT_EQ(sum_digits("123").value(), 6);
  EXPECT_EQ(sum_digits("1x3").error().code, 'x');
  const auto mapped = map_error(sum_digits("y"), [](ParseError e) { return e.code + 1; });
  EXPECT_EQ(mapped.error(), 'y' + 1);
}

}  // namespace
}  // namespace base
