/*
 * Changes the case of UTF-8 text, classifies code points and trims white space from both ends,
 * with ICU supplying the Unicode data. Pure ASCII text is shifted byte by byte without calling
 * ICU. Malformed bytes are treated differently by the two text operations: case mapping repairs
 * them first, while trimming stops at them and leaves them in place.
 */
#include "base/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "base/utf8.hpp"

namespace base::unicode {

namespace {

using CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// The ASCII range and shift must describe the same change as `mapping`, since the content of the
// text decides which of the two runs. For upper case the shift is -32, taking 'a' (97) to 'A'
// (65).
std::string map_case(std::string_view text, CaseMapping mapping, char ascii_first, char ascii_last, int ascii_shift) {
  bool is_ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      is_ascii = false;
      break;
    }
  }
  if (is_ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= ascii_first && c <= ascii_last) c = static_cast<char>(c + ascii_shift);
    }
    return out;
  }
  // Declared outside the branch because `text` may point into it until the mapping is done.
  std::string repaired;
  if (!utf8::is_valid(text)) {
    repaired = utf8::decode_lossy(text);
    text = repaired;
  }
  // Case mapping straight on UTF-8, without a round trip through UTF-16. A case map is
  // not to be shared between threads, so each thread keeps its own.
  struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
  };
  thread_local const std::unique_ptr<UCaseMap, CaseMapCloser> case_map = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    if (U_FAILURE(status)) std::abort();  // only fails when ICU's data is missing
    return map;
  }();
  // Case mapping grows text by at most half again (two-byte letters becoming three-byte
  // ones) in most scripts; the loop below takes the rest.
  std::string out(text.size() + text.size() / 2 + 16, '\0');
  for (;;) {
    // Reset on every round: ICU functions return at once when handed a status that already holds a
    // failure.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = mapping(case_map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
    // On overflow ICU reports the full length needed, so the next round has room.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) std::abort();
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower, 'A', 'Z', 'a' - 'A'); }

std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper, 'a', 'z', 'A' - 'a'); }

bool is_white_space(char32_t code_point) {
  return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

// Covers letter-like and other numbers as well as decimal digits, so Roman numeral characters and
// fractions such as U+00BD count.
bool is_numeric(char32_t code_point) {
  return (U_GET_GC_MASK(static_cast<UChar32>(code_point)) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_alphanumeric(char32_t code_point) {
  if (code_point < 0x80) {
    return (code_point >= 'a' && code_point <= 'z') || (code_point >= 'A' && code_point <= 'Z') ||
           (code_point >= '0' && code_point <= '9');
  }
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC) != 0 || is_numeric(code_point);
}

bool is_word_character(char32_t code_point) { return code_point == '_' || is_alphanumeric(code_point); }

namespace {

// The code point of the well-formed sequence at `text[at]` and its length, or nothing
// for a byte that starts none.
std::optional<std::pair<char32_t, std::size_t>> code_point_at(std::string_view text, std::size_t at) {
  // `at` must be below text.size(); the callers' loop conditions see to that.
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return std::pair{static_cast<char32_t>(lead), std::size_t{1}};
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // The length guessed from the lead byte is loose, as it also accepts leads such as 0xC0 or 0xFF;
  // is_valid turns those away.
  if (length == 0 || at + length > text.size() || !utf8::is_valid(text.substr(at, length))) return std::nullopt;
  // Keeps the payload bits of the lead: for three bytes the mask is 0x7F >> 3 = 0x0F, so 0xE2
  // leaves 2.
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return std::pair{code_point, length};
}

}  // namespace

// The result is a view into the caller's bytes, empty when all of the text is white space.
std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto decoded = code_point_at(text, start);
    if (!decoded || !is_white_space(decoded->first)) break;
    start += decoded->second;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Steps back over at most three continuation bytes to find where the last character begins.
    std::size_t lead = end - 1;
    while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80 && end - lead < 4) --lead;
    const auto decoded = code_point_at(text, lead);
    // The sequence must end exactly at `end`: with a space followed by a stray 0x80, the space
    // decodes as one byte, falls short and trimming stops.
    if (!decoded || lead + decoded->second != end || !is_white_space(decoded->first)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

}  // namespace base::unicode
