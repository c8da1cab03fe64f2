/*
 * Keeps a signing key on disk and uses it to issue and check signed tokens in JWT form: header,
 * payload and signature, each base64url text, joined by dots. The key is loaded, or created on
 * first use, before a token can be made or checked. Issuing and verifying share one HMAC-SHA256
 * helper and sign the encoded header and payload text, not the JSON behind it. Failures come back
 * as values: a TokenError for tokens, a message for the key file.
 */
#include "devserver/token.hpp"

#include <base/base64.hpp>
#include <base/log.hpp>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace devserver {
namespace {

constexpr base::Logger kTokenLog{"devserver::token"};
constexpr std::size_t kKeyBytes = 32;

// Returns the raw 32 digest bytes, not hex, so the result may hold zero bytes and must be handled
// by its length.
std::string hmac_sha256(const SigningKey& key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.bytes().data(), static_cast<int>(key.bytes().size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(), &length);
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string errno_text(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::string_view describe(TokenError error) {
  switch (error) {
    case TokenError::Missing: return "missing token";
    case TokenError::Malformed: return "malformed token";
    case TokenError::BadSignature: return "invalid token signature";
    case TokenError::Expired: return "token expired";
  }
  return "invalid token";
}

std::string base64url_encode(std::string_view bytes) { return base::base64url::encode(bytes); }

std::expected<std::string, TokenError> base64url_decode(std::string_view text) {
  // Strict, so that each token has exactly one spelling.
  auto decoded = base::base64url::decode(text);
  if (!decoded) return std::unexpected(TokenError::Malformed);
  return std::move(*decoded);
}

// Opens the key file and creates it only when the open fails with ENOENT; other open errors are
// reported further down. A new key is written and synced under a temporary name, then linked into
// place, so the final name never shows a half-written key.
std::expected<SigningKey, std::string> SigningKey::load_or_create(const std::filesystem::path& dir) {
  const auto path = dir / kSigningKeyFile;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    std::vector<std::uint8_t> bytes(kKeyBytes);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::unexpected("no random source");
    const auto temporary = dir / "signing.key.new";
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return std::unexpected(errno_text("cannot create", temporary));
    const bool written = ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         ::fsync(out) == 0;
    ::close(out);
    if (!written) return std::unexpected(errno_text("cannot write", temporary));
    // A second process that raced us keeps whichever key landed first.
    if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
      // The message is built before the unlink, which could overwrite errno.
      const auto failure = errno_text("cannot install", path);
      ::unlink(temporary.c_str());
      return std::unexpected(failure);
    }
    ::unlink(temporary.c_str());
    kTokenLog.info("created a new signing key in {}", path.string());
    // Reads back what is installed under the final name instead of using the bytes generated
    // above, because another process's key may have landed first.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return std::unexpected(errno_text("cannot open", path));
  struct stat status {};
  // The mask picks the group and other bits: 0644 & 077 is 044, so the mode is narrowed, while
  // 0600 & 077 is 0 and is left alone.
  if (::fstat(fd, &status) == 0 && (status.st_mode & 077) != 0) {
    kTokenLog.warn("{} was readable by others; narrowing it to the owner", path.string());
    ::fchmod(fd, 0600);
  }
  // One byte more than a key, so that a longer file shows itself: a 33-byte file reads as 33 and
  // is refused instead of being cut to 32.
  std::vector<std::uint8_t> bytes(kKeyBytes + 1);
  const auto read = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (read != static_cast<ssize_t>(kKeyBytes)) return std::unexpected(path.string() + " does not hold a 32-byte key");
  bytes.resize(kKeyBytes);
  return SigningKey(std::move(bytes));
}

// `expires_at` must be in the same unit and epoch as the `now` given to verify_token, since the
// two are compared directly.
std::string issue_token(const SigningKey& key, std::string_view user_id, std::int64_t expires_at) {
  static const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  nlohmann::ordered_json claims;
  claims["sub"] = user_id;
  claims["exp"] = expires_at;
  std::string signing_input = header + "." + base64url_encode(claims.dump());
  const auto signature = base64url_encode(hmac_sha256(key, signing_input));
  return signing_input + "." + signature;
}

// Checks run in a fixed order: shape, encoding, algorithm, signature, then claims. Expired is
// therefore reported only for a token whose signature matched.
std::expected<TokenClaims, TokenError> verify_token(const SigningKey& key, std::string_view token, std::int64_t now) {
  if (token.empty()) return std::unexpected(TokenError::Missing);
  const auto first = token.find('.');
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  // Exactly two dots are required. For "aa.bb.cc", `first` is 2 and `second` is 5, so the payload
  // is the 2 characters from index 3 and the signed text is "aa.bb".
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return std::unexpected(TokenError::Malformed);
  }
  const auto header_text = base64url_decode(token.substr(0, first));
  const auto payload_text = base64url_decode(token.substr(first + 1, second - first - 1));
  const auto signature = base64url_decode(token.substr(second + 1));
  if (!header_text || !payload_text || !signature) return std::unexpected(TokenError::Malformed);

  const auto header = nlohmann::json::parse(*header_text, nullptr, false);
  // Only our own algorithm: a token naming "none" or another one is never accepted.
  if (!header.is_object() || header.value("alg", "") != "HS256") return std::unexpected(TokenError::Malformed);

  const auto expected = hmac_sha256(key, token.substr(0, second));
  // CRYPTO_memcmp takes one length for both buffers, so the sizes are compared first; its running
  // time does not depend on where the bytes differ.
  if (signature->size() != expected.size() || CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return std::unexpected(TokenError::BadSignature);
  }

  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
  // fails the next check.
  const auto payload = nlohmann::json::parse(*payload_text, nullptr, false);
  if (!payload.is_object()) return std::unexpected(TokenError::Malformed);
  const auto sub = payload.find("sub");
  const auto exp = payload.find("exp");
  if (sub == payload.end() || !sub->is_string() || sub->get_ref<const std::string&>().empty() ||
      exp == payload.end() || !exp->is_number_integer()) {
    return std::unexpected(TokenError::Malformed);
  }
  TokenClaims claims{sub->get<std::string>(), exp->get<std::int64_t>()};
  // The expiry second itself is already too late: with `expires_at` 100, a `now` of 99 passes and
  // 100 is expired.
  if (claims.expires_at <= now) return std::unexpected(TokenError::Expired);
  return claims;
}

}  // namespace devserver
