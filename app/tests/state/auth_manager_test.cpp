/*
 * Checks how a token's expiry is read and compared with a clock, which error text a user is shown,
 * and how verification links are built. For the tokens and the quoted addresses, python3 serves as
 * an independent encoder: inputs go out one per line, answers come back one per line, and the two
 * are matched by position, so neither side may drop or reorder a line. The time checks run on a
 * manual clock and so do not depend on when they are run. The tests share no state and can run in
 * any order.
 */
#include "state/auth_manager.hpp"

#include <base/clock.hpp>

#include <gtest/gtest.h>
#include <python_oracle.hpp>

#include <chrono>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace app::state::auth_manager {
namespace {

// The tokens are made by python3 so that the payloads' spelling (padding, number forms)
// is an outside encoder's, not ours. Each line asks for one token: how to join its parts,
// then the payload's JSON text.
std::vector<std::string> python_tokens(const std::vector<std::pair<std::string, std::string>>& requests) {
  std::string lines;
  // The script splits at the first tab only, so a payload could hold a tab but not a line break,
  // which would start another request.
  for (const auto& [shape, payload] : requests) lines += shape + "\t" + payload + "\n";
  // The last piece after splitting is the empty text behind the final newline, hence [:-1]. Shapes
  // missing from the dictionary, such as "jwt", "padded" and "standard", get three parts; the
  // latter two differ only in how the body is encoded. The signature is the plain text "sig" or
  // empty, so the rows that yield an expiry also show that token_expiry does not verify it.
  const std::string output = test_peers::run_python(R"(
import base64, sys
header = base64.urlsafe_b64encode(b'{"alg":"HS256","typ":"JWT"}').decode().rstrip("=")
for line in open(sys.argv[1], encoding="utf-8").read().split("\n")[:-1]:
    shape, payload = line.split("\t", 1)
    padded = base64.urlsafe_b64encode(payload.encode()).decode()
    body = padded if shape == "padded" else padded.rstrip("=")
    if shape == "standard":
        body = base64.b64encode(payload.encode()).decode().rstrip("=")
    parts = {"one dot": [header, body], "four dots": [header, body, "sig", "x", "y"],
             "empty signature": [header, body, ""]}.get(shape, [header, body, "sig"])
    print(".".join(parts))
)", lines);
  std::vector<std::string> tokens;
  std::istringstream stream(output);
  for (std::string token; std::getline(stream, token);) tokens.push_back(token);
  return tokens;
}

// Two dots are enough and further parts are ignored. The number must be written as an integer:
// 1700000000.0 is refused although its value is whole. When exp appears twice the last one counts,
// and an exp inside a nested object does not count.
TEST(AuthManagerTest, TokenExpiryReadsOnlyAWholeNonNegativeExpFromAnUnpaddedObjectPayload) {
  struct Case {
    std::string shape;
    std::string payload;
    // No value means that no usable exp was found; it differs from 0, which is a real expiry.
    std::optional<std::uint64_t> expiry;
  };
  const std::vector<Case> cases = {
      {"jwt", R"({"sub":"u1","exp":1700000000})", 1700000000},
      {"jwt", R"({"exp":0})", 0},
      {"jwt", R"({"exp":18446744073709551615})", std::numeric_limits<std::uint64_t>::max()},
      {"jwt", R"({"exp":18446744073709551616})", std::nullopt},  // beyond 64 bits
      {"jwt", R"({"exp":1700000000.0})", std::nullopt},
      {"jwt", R"({"exp":1.7e9})", std::nullopt},
      {"jwt", R"({"exp":-1})", std::nullopt},
      {"jwt", R"({"exp":"1700000000"})", std::nullopt},
      {"jwt", R"({"exp":null})", std::nullopt},
      {"jwt", R"({"sub":"u1"})", std::nullopt},
      {"jwt", R"({"exp":1,"exp":2})", 2},
      {"jwt", R"({"nested":{"exp":5}})", std::nullopt},
      {"jwt", R"([1700000000])", std::nullopt},
      {"jwt", R"(1700000000)", std::nullopt},
      {"jwt", R"({"exp":1700000000)", std::nullopt},  // not JSON
      // {"exp":17} is 11 bytes, so its encoding needs one "=" of padding.
      {"padded", R"({"exp":17})", std::nullopt},
      {"jwt", R"({"exp":17})", 17},
      // "?>" encodes to "Pz4" in either alphabet but "?>?" holds "/" in the standard one.
      {"standard", R"({"exp":5,"k":"?>?"})", std::nullopt},
      {"jwt", R"({"exp":5,"k":"?>?"})", 5},
      {"one dot", R"({"exp":1700000000})", std::nullopt},
      {"four dots", R"({"exp":1700000000})", 1700000000},
      {"empty signature", R"({"exp":1700000000})", 1700000000},
  };
  std::vector<std::pair<std::string, std::string>> requests;
  for (const auto& c : cases) requests.emplace_back(c.shape, c.payload);
  const auto tokens = python_tokens(requests);
  ASSERT_EQ(tokens.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(token_expiry(tokens[i]), cases[i].expiry) << cases[i].shape << " " << cases[i].payload << " " << tokens[i];
  }
  // These fail before any JSON is read or with an empty payload: too few dots, nothing between the
  // dots, characters outside the alphabet, padding alone, and "e", a single character whose 6 bits
  // cannot fill a byte.
  for (const std::string_view malformed : {"", ".", "..", "a.b", "a.!!.c", "a.=.c", "a.e.c"}) {
    EXPECT_EQ(token_expiry(malformed), std::nullopt) << malformed;
  }
}

// A token is expired from the very second of its expiry, and expires soon when fewer than 300
// seconds are left: 299 counts, 300 does not. An expired token also counts as expiring soon, while
// one without an expiry is neither.
TEST(AuthManagerTest, ExpiryTestsAgainstTheWallClock) {
  const std::uint64_t now = 1'700'000'000;
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{now}}};
  clock.advance(std::chrono::milliseconds{999});  // part of a second counts as not yet the next one
  EXPECT_EQ(now_unix_secs(clock), now);
  struct Case {
    std::optional<std::uint64_t> expiry;
    bool is_expired;
    bool expires_soon;
  };
  const Case cases[] = {
      {std::nullopt, false, false}, {0, true, true},          {now - 1, true, true},
      {now, true, true},            {now + 1, false, true},   {now + 299, false, true},
      {now + 300, false, false},    {now + 86400, false, false},
  };
  for (const auto& c : cases) {
    // The unsigned subtraction wraps for a past expiry and the cast to a signed type brings the
    // difference back: now - 1 is labelled -1.
    const auto label = c.expiry ? std::to_string(static_cast<std::int64_t>(*c.expiry - now)) : "none";
    EXPECT_EQ(is_expired(c.expiry, clock), c.is_expired) << label;
    EXPECT_EQ(expires_soon(c.expiry, clock), c.expires_soon) << label;
  }

  // Ten seconds before the epoch must read as 0; converted to unsigned without that floor it would
  // be a huge number and every ordinary token would look expired.
  base::ManualClock before_epoch{std::chrono::system_clock::time_point{std::chrono::seconds{-10}}};
  EXPECT_EQ(now_unix_secs(before_epoch), 0u);
  EXPECT_TRUE(is_expired(0, before_epoch));
  EXPECT_FALSE(is_expired(1, before_epoch));
}

// Gateway and HTML errors are matched first, then connection failures and timeouts; any other text
// is shown as it is up to 200 bytes. Longer text is cut to at most 100 bytes plus "...", moving
// back to the start of a character that the cut would split.
TEST(AuthManagerTest, UserFacingErrorAppliesTheFirstRuleThatMatches) {
  const std::string unavailable = "Server is temporarily unavailable. Please try again in a moment.";
  const std::string unreachable = "Unable to reach the server. Please check your internet connection.";
  const std::string a200(200, 'a');
  const std::string a201(201, 'a');
  const std::string a300(300, 'a');
  const std::string a100(100, 'a');
  // "é" is two bytes, "€" three: put at byte 99 or 98, each straddles the cut at 100.
  const std::string e_acute = "\xC3\xA9";
  const std::string euro = "\xE2\x82\xAC";
  // With 98 letters before it, "€" fills bytes 98 to 100, so a cut at 100 would split it and only
  // the letters stay. With 97 letters it ends at byte 99 and is kept whole.
  const std::pair<std::string, std::string> cases[] = {
      {"Server returned 502 Bad Gateway \xE2\x80\x94 <html><body>nginx</body></html>", unavailable},
      {"<!DOCTYPE html>", unavailable},
      {"<html>", unavailable},
      {"error 502", unavailable},
      {"Bad Gateway", unavailable},
      {"502 after a timeout", unavailable},  // the gateway rule comes first
      {"Connection timeout - please check your network", unreachable},
      {"error sending request: connection refused", unreachable},
      {"operation timed out", unreachable},
      {"timeout", unreachable},
      // The tests are case-sensitive.
      {"Connection refused", "Connection refused"},
      {"<HTML>", "<HTML>"},
      {"bad gateway", "bad gateway"},
      {"TIMED OUT", "TIMED OUT"},
      {"Device code expired or not found", "Device code expired or not found"},
      {"Unexpected device status response", "Unexpected device status response"},
      {"", ""},
      {a200, a200},
      {a201, a100 + "..."},
      {a300, a100 + "..."},
      {std::string(99, 'a') + e_acute + a200, std::string(99, 'a') + "..."},
      {std::string(98, 'a') + e_acute + a200, std::string(98, 'a') + e_acute + "..."},
      {std::string(98, 'a') + euro + a200, std::string(98, 'a') + "..."},
      {std::string(99, 'a') + euro + a200, std::string(99, 'a') + "..."},
      {std::string(97, 'a') + euro + a200, std::string(97, 'a') + euro + "..."},
      // 200 bytes in 100 two-byte characters are shown whole; 201 are cut at 100 bytes.
      {[&] { std::string s; for (int i = 0; i < 100; ++i) s += e_acute; return s; }(),
       [&] { std::string s; for (int i = 0; i < 100; ++i) s += e_acute; return s; }()},
  };
  for (const auto& [error, shown] : cases) EXPECT_EQ(user_facing_error(error), shown) << error;
}

TEST(AuthManagerTest, EmailVerificationUrlEncodesTheAddressAsPythonQuoteDoes) {
  const std::vector<std::string> emails = {
      "user@example.com",
      " user@example.com ",
      "first.last+tag@sub.example.org",
      "j\xC3\xBCrgen@ex\xC3\xA4mple.de",
      "a&b=c?d#e/f%g;h,i:j@k",
      "-._~!*'()[]{}|\\^`\"<>",
      "\t\n\x7f\x80\xff",
      "",
  };
  std::string lines;
  for (const auto& email : emails) {
    // Hex lets tabs, line breaks and bytes that are not valid UTF-8 pass through a file read line
    // by line. The byte is unsigned so that 0x80 and above are not formatted as negative numbers.
    for (const unsigned char byte : email) lines += fmt::format("{:02x}", byte);
    lines += "\n";
  }
  // Setting safe replaces Python's default, which would leave "/" unescaped.
  const std::string output = test_peers::run_python(R"(
import sys, urllib.parse
for line in open(sys.argv[1]).read().split("\n")[:-1]:
    print(urllib.parse.quote(bytes.fromhex(line), safe="-._~"))
)", lines);
  std::istringstream answers(output);
  for (const auto& email : emails) {
    std::string quoted;
    // The empty address also has its own, empty, answer line, which keeps the later answers in
    // step.
    std::getline(answers, quoted);
    EXPECT_EQ(email_verification_url("https://auth.test/device", email),
              "https://auth.test/device?provider=email&email=" + quoted)
        << email;
    // A base that already has a query is extended with "&" instead of a second "?".
    EXPECT_EQ(email_verification_url("https://auth.test/device?code=AB-CD", email),
              "https://auth.test/device?code=AB-CD&provider=email&email=" + quoted)
        << email;
  }
  // Spaces around the address are encoded, not trimmed, and become %20 rather than "+".
  EXPECT_EQ(email_verification_url("https://a.test/v", " me@x.io "),
            "https://a.test/v?provider=email&email=%20me%40x.io%20");
  EXPECT_EQ(provider_verification_url("https://a.test/v?user_code=X", "google"),
            "https://a.test/v?user_code=X&provider=google");
  EXPECT_EQ(provider_verification_url("https://a.test/v", "apple"), "https://a.test/v?provider=apple");
}

}  // namespace
}  // namespace app::state::auth_manager
