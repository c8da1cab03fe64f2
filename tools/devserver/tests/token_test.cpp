// Access tokens: the signature checked against OpenSSL's command-line HMAC as an
// independent peer, the refusals, and the signing key file.
#include "devserver/token.hpp"

#include "sync_peer.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

namespace devserver::testing {
namespace {

// Each byte gives exactly two digits, leading zero included (1 becomes "01"), so the text can be
// passed to openssl as a hexkey.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (const auto byte : bytes) out += fmt::format("{:02x}", byte);
  return out;
}

// Returns the command's standard output without trailing line ends. If the pipe does not open the
// result is empty, and the exit status is dropped, so a failed command shows only in the output
// the caller compares.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char chunk[256];
  while (pipe && std::fgets(chunk, sizeof chunk, pipe)) out += chunk;
  if (pipe) ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(Token, SignatureMatchesOpensslAndClaimsReadBack) {
  TempDir dir;
  const auto key = SigningKey::load_or_create(dir.path());
  ASSERT_TRUE(key.has_value()) << key.error();
  // The expiry is a fixed number and verify_token takes the time as an argument, so the result
  // does not depend on the machine's clock.
  const auto token = issue_token(*key, kAlice, 2'000'000'000);

  const auto last_dot = token.rfind('.');
  const auto signing_input = token.substr(0, last_dot);
  // printf '%s' adds no newline, since one extra byte would change the MAC. The raw 32-byte digest
  // becomes 44 base64 characters on one line; tr then switches to the URL alphabet and drops the
  // single '=', leaving 43.
  const auto expected = run("printf '%s' '" + signing_input + "' | openssl dgst -sha256 -mac HMAC -macopt hexkey:" +
                            hex(key->bytes()) + " -binary | base64 -w0 | tr '+/' '-_' | tr -d '='");
  EXPECT_EQ(token.substr(last_dot + 1), expected);

  const auto header = base64url_decode(token.substr(0, token.find('.')));
  ASSERT_TRUE(header.has_value());
  // Comparing parsed JSON keeps member order and spacing out of the check.
  EXPECT_EQ(nlohmann::json::parse(*header), (nlohmann::json{{"alg", "HS256"}, {"typ", "JWT"}}));
  const auto payload = base64url_decode(signing_input.substr(signing_input.find('.') + 1));
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(nlohmann::json::parse(*payload), (nlohmann::json{{"sub", kAlice}, {"exp", 2'000'000'000}}));
  EXPECT_EQ(token.find('='), std::string::npos);

  const auto claims = verify_token(*key, token, 1'999'999'999);
  ASSERT_TRUE(claims.has_value());
  EXPECT_EQ(claims->user_id, kAlice);
  EXPECT_EQ(claims->expires_at, 2'000'000'000);
}

TEST(Token, MatchesTheWorkedExample) {
  // The example of FORMAT.md, computed with Python's hmac and base64 modules.
  EXPECT_EQ(issue_token(SigningKey(std::vector<std::uint8_t>(32, 1)), "u", 1000),
            "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJ1IiwiZXhwIjoxMDAwfQ."
            "OJ5TXSFUFCBFQU0QXHNsEeish9ieAjxT54DiMFn1FHA");
}

TEST(Token, RefusalsNameTheirCause) {
  const SigningKey key(std::vector<std::uint8_t>(32, 1));
  const SigningKey other(std::vector<std::uint8_t>(32, 2));
  const auto good = issue_token(key, "user", 1000);
  const auto header = good.substr(0, good.find('.'));
  const auto none_header = base64url_encode(R"({"alg":"none","typ":"JWT"})");
  // The text between the first and last dot: in "a.bc.d" these are at 1 and 4, so the length is 4
  // - 1 - 1 = 2.
  const auto payload = good.substr(good.find('.') + 1, good.rfind('.') - good.find('.') - 1);
  // A row without an error must verify; otherwise the refusal must carry exactly that error.
  struct Row {
    std::string name;
    std::string token;
    std::int64_t now;
    std::optional<TokenError> error;
  };
  // A token with expiry 1000 passes at 999 and is refused at 1000 itself. The other refusals use
  // time 0, so expiry cannot be their cause.
  const std::vector<Row> rows = {
      {"valid", good, 999, std::nullopt},
      {"at expiry", good, 1000, TokenError::Expired},
      {"empty", "", 0, TokenError::Missing},
      {"two parts", header + "." + payload, 0, TokenError::Malformed},
      {"four parts", good + ".x", 0, TokenError::Malformed},
      {"padding", good + "=", 0, TokenError::Malformed},
      {"other key", issue_token(other, "user", 1000), 0, TokenError::BadSignature},
      {"alg none", none_header + "." + payload + ".", 0, TokenError::Malformed},
      {"payload swapped", header + "." + base64url_encode(R"({"sub":"admin","exp":1000})") +
                              good.substr(good.rfind('.')), 0, TokenError::BadSignature},
      {"no sub", issue_token(key, "", 1000), 0, TokenError::Malformed},
  };
  for (const auto& row : rows) {
    const auto verified = verify_token(key, row.token, row.now);
    if (!row.error) {
      EXPECT_TRUE(verified.has_value()) << row.name;
    } else {
      // Leaves the test here on a wrongly accepted token, because error() may not be called on a
      // result that holds a value.
      ASSERT_FALSE(verified.has_value()) << row.name;
      EXPECT_EQ(verified.error(), *row.error) << row.name << ": " << describe(verified.error());
    }
  }
}

TEST(Token, Base64UrlRoundTripsWithoutPadding) {
  // Lengths 0 to 6 cover every remainder modulo 3; the last text encodes to "__79", which
  // exercises the URL alphabet.
  for (const std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\xfd"}) {
    const auto encoded = base64url_encode(text);
    EXPECT_EQ(encoded.find_first_of("=+/"), std::string::npos) << encoded;
    EXPECT_EQ(base64url_decode(encoded), text);
  }
  // The bits 111110 111111 1111 are filled up with 00, giving 62, 63 and 60: "-_8". A final '9' is
  // 61, which sets an unused bit.
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  // Non-zero unused bits would give one value two spellings.
  EXPECT_FALSE(base64url_decode("-_9").has_value());
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(base64url_decode("a").has_value());
}

TEST(Token, TheKeyIsDrawnOnceAndReadableByItsOwnerAlone) {
  TempDir dir;
  const auto first = SigningKey::load_or_create(dir.path());
  ASSERT_TRUE(first.has_value());
  struct stat status {};
  ASSERT_EQ(::stat((dir.path() / kSigningKeyFile).c_str(), &status), 0);
  // The mask strips the file type bits that st_mode also holds.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const auto again = SigningKey::load_or_create(dir.path());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->bytes(), first->bytes());
  // The temporary TempDir lives until the end of the full expression, so it outlasts the load that
  // uses its path.
  EXPECT_NE(first->bytes(), SigningKey::load_or_create(TempDir().path())->bytes());

  ::chmod((dir.path() / kSigningKeyFile).c_str(), 0644);
  // A key file with wider permissions still loads, and loading narrows it back to 0600.
  ASSERT_TRUE(SigningKey::load_or_create(dir.path()).has_value());
  ASSERT_EQ(::stat((dir.path() / kSigningKeyFile).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // The temporary stream closes at the end of the statement, so the five bytes are written before
  // the next load reads them.
  std::ofstream(dir.path() / kSigningKeyFile, std::ios::trunc) << "short";
  EXPECT_FALSE(SigningKey::load_or_create(dir.path()).has_value());
}

}  // namespace
}  // namespace devserver::testing
