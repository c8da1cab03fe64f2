// UTF-8 helpers for text that arrives from the network, the disk or the user.
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

// Strict validation: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid(std::string_view bytes);

// Decodes `bytes`, replacing each maximal invalid subsequence with one U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Number of code points of valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

// Number of UTF-16 code units that valid UTF-8 text needs (what JavaScript's length reports).
std::size_t utf16_length(std::string_view text);

// The code points of valid UTF-8 text.
std::u32string to_code_points(std::string_view text);

// Appends the UTF-8 form of `code_point` (which must be a scalar value).
void append(std::string& out, char32_t code_point);

// The longest start of `text` that holds at most `max_bytes` bytes and does not end inside
// a character: a cut that would split one moves back to the character's first byte.
std::string_view prefix_at_boundary(std::string_view text, std::size_t max_bytes);

// `text` between double quotes with the quote, the backslash and control characters
// escaped (\n, \r, \t, others as \u{1f}), the form in which debug texts and messages show
// a text.
std::string quoted(std::string_view text);

}  // namespace base::utf8
