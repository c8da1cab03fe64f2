/*
 * Checks an ed25519 signature over a whole release archive with OpenSSL. The key arrives as base64
 * text and the signature as raw bytes; both are checked for length before any OpenSSL call. Each
 * failure returns its own error, and success is reported only when the signature matches.
 */
#include "update/release_signature.hpp"

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "base/base64.hpp"

namespace app::update {
namespace {

constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

// Text of nothing but whitespace gives an empty view. For " abc\n" first is 1 and last is 3, so
// three characters remain. The result points into the caller's text.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::expected<void, UpdateError> verify_release(std::string_view archive, std::string_view signature,
                                                std::string_view public_key) {
  const auto key_text = trim(public_key);
  if (key_text.empty()) {
    return std::unexpected(UpdateError{"No public key to check the release with (UPDATE_PUBLIC_KEY)"});
  }
  auto key_bytes = base::base64::decode(key_text);
  if (!key_bytes || key_bytes->size() != kPublicKeyBytes) {
    return std::unexpected(UpdateError{"UPDATE_PUBLIC_KEY is not the base64 text of a 32-byte ed25519 public key"});
  }
  // The signature is not trimmed: its bytes are binary, and a trailing newline would make it 65
  // bytes long and be refused.
  if (signature.size() != kSignatureBytes) {
    return std::unexpected(UpdateError{"The release's signature is not a 64-byte ed25519 signature"});
  }
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key_bytes->data()),
                                  key_bytes->size()),
      &EVP_PKEY_free);
  if (!key) return std::unexpected(UpdateError{"UPDATE_PUBLIC_KEY is not an ed25519 public key"});
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument stays null because ed25519 does its own hashing. For the same reason the
  // archive is passed in one call, not in pieces.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return std::unexpected(UpdateError{"Cannot check the release's signature"});
  }
  const int verified =
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(archive.data()), archive.size());
  // A mismatch gives 0 and other errors may give a negative number, so the test must be against 1,
  // not for truth.
  if (verified != 1) return std::unexpected(UpdateError{"The release's signature does not match the public key"});
  return {};
}

}  // namespace app::update
