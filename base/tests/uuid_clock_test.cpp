/*
 * Tests UUID creation and parsing, a clock that is moved by hand, and the passing on of errors
 * through std::expected. Parsing is checked against fixed tables and against Python's uuid module,
 * run as a child process. The digit functions near the end exist to give the error macro and
 * map_error something to work on.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/expected.hpp"
#include "base/uuid.hpp"

namespace base {
namespace {

TEST(UuidTest, VersionFourLowerCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_uuid_v4();
    // Fatal on failure, because the checks below index into the text.
    ASSERT_EQ(id.size(), 36u);
    ASSERT_TRUE(is_uuid_text(id)) << id;
    // In the 8-4-4-4-12 layout the third group starts at index 14 and holds the version. The
    // fourth starts at 19, where the variant bits 10 leave only 8, 9, a or b.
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

// Accepts 32 bare digits, the hyphenated form, that form in braces and that form after urn:uuid:.
// Braces or the prefix around bare digits are refused.
TEST(UuidTest, ReadsTheFourTextFormsInEitherCaseAndNothingElse) {
  const Uuid group = Uuid::parse("1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01").value();
  const std::vector<std::string> accepted = {
      "1b4e28ba2fa141d2a8838f8e1c5e2a01",
      "1B4E28BA2FA141D2A8838F8E1C5E2A01",
      "1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01",
      "1B4E28BA-2fa1-41D2-A883-8f8e1C5E2A01",
      "{1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01}",
      "urn:uuid:1B4E28BA-2FA1-41D2-A883-8F8E1C5E2A01",
  };
  for (const auto& text : accepted) EXPECT_EQ(Uuid::parse(text), group) << text;

  const std::vector<std::string> refused = {
      "",
      "1b4e28ba2fa141d2a8838f8e1c5e2a0",             // 31 digits
      "1b4e28ba2fa141d2a8838f8e1c5e2a0g",            // not a digit
      "1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a0",         // one short
      "1b4e28ba2-fa1-41d2-a883-8f8e1c5e2a01",        // hyphen out of place
      "1b4e28ba-2fa1-41d2-a8838-f8e1c5e2a01",
      "-1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a0",
      "1b4e28ba_2fa1_41d2_a883_8f8e1c5e2a01",
      "{1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01",
      "(1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01)",
      "{1b4e28ba2fa141d2a8838f8e1c5e2a01}",
      "urn:uuid:1b4e28ba2fa141d2a8838f8e1c5e2a01",
      "urx:uuid:1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01",
      " 1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01",
  };
  for (const auto& text : refused) EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
}

// Python's uuid module as an independent reader and renderer of the forms we accept.
TEST(UuidTest, AgreesWithPythonsReading) {
  const std::vector<std::string> texts = {
      "00000000000000000000000000000000",
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
      "0123456789abcdefABCDEF0123456789",
      "{F9168C5E-CEB2-4FAA-B6BF-329BF39FA1E4}",
      "urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6",
      "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
  };
  std::string arguments;
  // Single quotes stop the shell from interpreting the braces.
  for (const auto& text : texts) arguments += " '" + text + "'";
  // The \n is a real line break inside the quoted script, since Python does not allow a for
  // statement after a semicolon on the import line.
  const std::string command =
      "python3 -c 'import sys, uuid\nfor a in sys.argv[1:]: print(uuid.UUID(a))' " + arguments;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[1024];
  while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  // pclose waits for the child and returns its status, so a text that Python refuses fails here
  // through the uncaught exception.
  ASSERT_EQ(::pclose(pipe), 0) << "python3 failed";

  std::string expected;
  // Python prints the lower-case hyphenated form for every input, so to_string must do the same
  // whichever form was parsed.
  for (const auto& text : texts) expected += Uuid::parse(text).value().to_string() + "\n";
  EXPECT_EQ(output, expected);
}

// advance moves both clocks, set_system only the wall clock: the wall goes 5000, 5250, 1000 while
// steady stays 250 ms past its start.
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

// The error carries the refused character itself as its code.
std::expected<int, ParseError> parse_digit(char c) {
  if (c < '0' || c > '9') return std::unexpected(ParseError{c});
  return c - '0';
}

// VARLO_TRY yields the digit or returns the error from this function at once, so "1x3" stops at x
// and never reads the 3. An empty text sums to 0.
std::expected<int, ParseError> sum_digits(const char* text) {
  int sum = 0;
  for (; *text; ++text) sum += VARLO_TRY(parse_digit(*text));
  return sum;
}

TEST(ExpectedTest, TryPropagatesTheFirstError) {
  EXPECT_EQ(sum_digits("123").value(), 6);
  EXPECT_EQ(sum_digits("1x3").error().code, 'x');
  // Only the error is transformed, which gives 'y' + 1.
  const auto mapped = map_error(sum_digits("y"), [](ParseError e) { return e.code + 1; });
  EXPECT_EQ(mapped.error(), 'y' + 1);
}

}  // namespace
}  // namespace base
