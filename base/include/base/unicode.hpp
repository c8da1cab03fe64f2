// Unicode properties and case mapping (ICU, root locale).
// Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace base::unicode {

// Full lower-case mapping of UTF-8 text (one code point may become several, e.g. "İ").
// Invalid UTF-8 is decoded lossily first.
std::string to_lower(std::string_view text);
// Full upper-case mapping of UTF-8 text ("ß" becomes "SS"). Invalid UTF-8 is decoded
// lossily first.
std::string to_upper(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Numeric in the Unicode sense: general category Nd, Nl or No.
bool is_numeric(char32_t code_point);

// Alphabetic or numeric in the Unicode sense.
bool is_alphanumeric(char32_t code_point);

// `text` without the White_Space characters at either end. Bytes that are not UTF-8 are
// never taken for white space.
std::string_view trim_white_space(std::string_view text);

// A character that belongs to a word for caret moves: "_", or a character that is
// Alphabetic or numeric.
bool is_word_character(char32_t code_point);

}  // namespace base::unicode
