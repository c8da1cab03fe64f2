// Standard Base64 (RFC 4648, section 4: the alphabet with "+" and "/", "=" padding).
// Decoding is strict, so that every byte string has exactly one accepted spelling:
// the length must be a multiple of four, padding must be present and canonical ("=" only
// at the end, at most two), no white space or other characters are skipped, and the
// unused low bits of the last character must be zero. Pure; safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base::base64 {

enum class DecodeError {
  // The length is not a multiple of four.
  Length,
  // A character outside the alphabet, or "=" anywhere but in the last two places.
  Character,
  // The unused low bits of the last data character are not zero.
  TrailingBits,
};

// The text shown for the error.
std::string_view message(DecodeError error);

std::string encode(std::string_view bytes);
// Appends the encoding of `bytes` to `out`.
void encode_into(std::string& out, std::string_view bytes);

std::expected<std::string, DecodeError> decode(std::string_view text);

}  // namespace base::base64
