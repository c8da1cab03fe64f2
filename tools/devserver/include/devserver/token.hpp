// Access tokens: compact JWTs signed with HMAC-SHA256 (header {"alg":"HS256","typ":"JWT"},
// claims `sub` = user id and `exp` = expiry in Unix seconds, every part base64url
// without padding). The signing key is drawn once and kept in the data folder in a file
// that only its owner may read.
//
// Thread-safety: SigningKey is an immutable value; the functions are safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

class SigningKey {
 public:
  // Reads `dir`/signing.key, or draws 32 random bytes and writes them there (mode 0600)
  // when the file does not exist. A key file that others may read is narrowed to 0600.
  static std::expected<SigningKey, std::string> load_or_create(const std::filesystem::path& dir);

  explicit SigningKey(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

inline constexpr std::string_view kSigningKeyFile = "signing.key";

enum class TokenError { Missing, Malformed, BadSignature, Expired };

// The short text a refused upgrade answers with ("missing token", …).
std::string_view describe(TokenError error);

struct TokenClaims {
  std::string user_id;
  std::int64_t expires_at = 0;  // Unix seconds
};

// A token for `user_id` that expires at `expires_at` (Unix seconds).
std::string issue_token(const SigningKey& key, std::string_view user_id, std::int64_t expires_at);

// Checks the signature, the algorithm and the expiry against `now` (Unix seconds); a
// token whose `exp` is at or before `now` has expired.
std::expected<TokenClaims, TokenError> verify_token(const SigningKey& key, std::string_view token, std::int64_t now);

// base64url without padding, as the token parts use it.
std::string base64url_encode(std::string_view bytes);
std::expected<std::string, TokenError> base64url_decode(std::string_view text);

}  // namespace devserver
