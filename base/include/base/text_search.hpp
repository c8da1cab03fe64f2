// Finding things in text the way people read it: a query in any letter case at offsets of the text as displayed, and
// the Unicode classes that readers of typed amounts need.
// Safe to call from any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace base::text_search {

// A stretch of a text: byte offsets, `end` one past its last byte.
struct TextRange {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Case-insensitive search: every occurrence of `lowered_query` (lower-cased with unicode::to_lower already) in the
// full lower-case form of `text`, left to right, each search starting after the previous occurrence. The ranges are
// those of `text` itself, not of its lower-case form, so they can mark the text as displayed even where lower-casing
// changes lengths ("İ" becomes three bytes): an occurrence that begins or ends inside what one character became covers
// that whole character. Bytes that are not UTF-8 stay as they are and match only themselves. Nothing for an empty
// query.
std::vector<TextRange> find_lowered(std::string_view text, std::string_view lowered_query);

// A currency sign: general category Sc ("$", "€", "¥").
bool is_currency_symbol(char32_t code_point);

}  // namespace base::text_search
