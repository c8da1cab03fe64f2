// Building URLs from outside text. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace base {

// `text` made safe as one path segment or one query value: every byte except the
// unreserved ones (A-Z a-z 0-9 - . _ ~) becomes %XX with upper-case hex digits, so that
// nothing in it can end a segment or a value, start a fragment, or add a parameter. A
// token of only unreserved bytes (a JWT) stays as it is.
std::string percent_encode(std::string_view text);

// The bytes `text` stands for: each %XX (either case) becomes its byte, and with
// `plus_is_space` (an HTML form's fields) each "+" a space. A "%" that does not begin two
// hex digits stays as it is.
std::string percent_decode(std::string_view text, bool plus_is_space = false);

}  // namespace base
