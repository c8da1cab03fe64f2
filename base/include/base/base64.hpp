// Base64 in its two RFC 4648 spellings, on one codec:
// - `base::base64`: the standard alphabet with "+" and "/" and "=" padding (section 4);
// - `base::base64url`: the URL and file-name alphabet with "-" and "_" and no padding
//   (section 5), as the parts of a JWT use it.
// Decoding is strict, so that every byte string has exactly one accepted spelling: no
// white space or other characters are skipped, padding is exactly what the spelling
// requires, and the unused low bits of the last character must be zero. Pure; safe from
// any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base::base64 {

enum class DecodeError {
  // Padded: the length is not a multiple of four. Unpadded: one character is left over
  // after the last whole group, which no byte string encodes to.
  Length,
  // A character outside the alphabet, or "=" anywhere but in the last two places (and
  // anywhere at all in the unpadded spelling).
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

namespace base::base64url {

using DecodeError = base64::DecodeError;

std::string encode(std::string_view bytes);
std::expected<std::string, DecodeError> decode(std::string_view text);

}  // namespace base::base64url
