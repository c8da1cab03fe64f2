#include "base/text_search.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace base::text_search {

namespace {

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// ASCII text lowers byte for byte, so its offsets are those of its lower-case form: compared in place, without a copy.
void find_in_ascii(std::string_view text, std::string_view query, std::vector<TextRange>& found) {
  if (query.size() > text.size()) return;
  const std::size_t last = text.size() - query.size();
  std::size_t at = 0;
  while (at <= last) {
    std::size_t matched = 0;
    while (matched < query.size() && ascii_lower(text[at + matched]) == query[matched]) ++matched;
    if (matched == query.size()) {
      found.push_back({at, at + query.size()});
      at += query.size();
    } else {
      ++at;
    }
  }
}

}  // namespace

std::vector<TextRange> find_lowered(std::string_view text, std::string_view lowered_query) {
  std::vector<TextRange> found;
  if (lowered_query.empty()) return found;
  if (is_ascii(text)) {
    // Only ASCII lowers to ASCII: a query with any other byte cannot occur.
    if (is_ascii(lowered_query)) find_in_ascii(text, lowered_query, found);
    return found;
  }
  // The lower-case form with the record of what each stretch of the text became, to carry hits back to the text.
  std::string lowered;
  lowered.reserve(text.size() + text.size() / 2);
  icu::StringByteSink<std::string> sink(&lowered);
  icu::Edits edits;
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, &edits,
                            status);
  if (U_FAILURE(status)) std::abort();  // only fails when ICU's data is missing
  if (!edits.hasChanges()) {
    for (std::size_t at = lowered.find(lowered_query); at != std::string::npos;
         at = lowered.find(lowered_query, at + lowered_query.size())) {
      found.push_back({at, at + lowered_query.size()});
    }
    return found;
  }
  // Hits come left to right, so one iterator walks the record forwards once.
  icu::Edits::Iterator span = edits.getFineIterator();
  const auto source_of = [&](std::size_t lowered_at, bool is_end) {
    // The span holding the byte at lowered_at (for an end, the last byte of the hit).
    const auto byte = static_cast<int32_t>(is_end ? lowered_at - 1 : lowered_at);
    UErrorCode find_status = U_ZERO_ERROR;
    span.findDestinationIndex(byte, find_status);
    if (U_FAILURE(find_status)) std::abort();  // a byte of the lower-case form is always in a span
    const auto source = static_cast<std::size_t>(span.sourceIndex());
    if (span.hasChange()) return is_end ? source + static_cast<std::size_t>(span.oldLength()) : source;
    return source + (lowered_at - static_cast<std::size_t>(span.destinationIndex()));
  };
  for (std::size_t at = lowered.find(lowered_query); at != std::string::npos;
       at = lowered.find(lowered_query, at + lowered_query.size())) {
    const std::size_t start = source_of(at, false);
    const std::size_t end = source_of(at + lowered_query.size(), true);
    // Two hits inside what one character became would mark that character twice: the first keeps it.
    if (!found.empty() && start < found.back().end) continue;
    found.push_back({start, end});
  }
  return found;
}

bool is_currency_symbol(char32_t code_point) {
  return u_charType(static_cast<UChar32>(code_point)) == U_CURRENCY_SYMBOL;
}

}  // namespace base::text_search
