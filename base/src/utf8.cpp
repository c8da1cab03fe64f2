/*
 * Checks, repairs, counts, converts, cuts and quotes UTF-8 text. Validation and lossy decoding
 * share sequence_length, so they agree on what is well-formed. The counting, code point and
 * cutting functions look only at the marker bits of each byte and expect text that is already
 * well-formed.
 */
#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

namespace base::utf8 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `pos`, or 0 when it is not
// well-formed; `consumed` then holds the length of its maximal valid prefix
// (at least 1), which is replaced as one unit.
std::size_t sequence_length(std::string_view bytes, std::size_t pos, std::size_t& consumed) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = at(pos);
  consumed = 1;
  if (lead < 0x80) return 1;

  std::size_t length = 0;
  // These bounds narrow the second byte only. They shut out overlong forms (after 0xE0 and 0xF0),
  // surrogates (after 0xED) and values above U+10FFFF (after 0xF4).
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= bytes.size()) return 0;
    const std::uint8_t byte = at(pos + i);
    const std::uint8_t min = i == 1 ? low : 0x80;
    const std::uint8_t max = i == 1 ? high : 0xBF;
    if (byte < min || byte > max) return 0;
    // Counts the good bytes so far in case a later one fails: for E2 82 41 it reaches 2, so the
    // first two bytes are replaced together and the 'A' is read afresh.
    consumed = i + 1;
  }
  return length;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // ASCII runs are the common case: skip them a word at a time.
    while (pos + sizeof(std::uint64_t) <= bytes.size()) {
      std::uint64_t word;
      // Copied because `pos` need not be aligned for a 64-bit read.
      std::memcpy(&word, bytes.data() + pos, sizeof word);
      // Tests the top bit of all eight bytes at once, so byte order does not matter.
      if ((word & 0x8080808080808080ULL) != 0) break;
      pos += sizeof word;
    }
    if (pos >= bytes.size()) break;
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(bytes, pos, consumed);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  // Only a starting size: a single bad byte grows to the three of kReplacement.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(bytes, pos, consumed);
    if (length == 0) {
      out.append(kReplacement);
      pos += consumed;
    } else {
      out.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Does no checking of its own. A sequence cut off by the end of the text yields a value built from
// the bytes present.
std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length && pos + i < text.size(); ++i) {
      // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 130 and then 8364,
      // which is U+20AC.
      value = (value << 6) | (static_cast<std::uint8_t>(text[pos + i]) & 0x3F);
    }
    out.push_back(value);
    pos += length;
  }
  return out;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Four-byte sequences hold code points above U+FFFF, which take a surrogate pair in UTF-16;
    // the others take one unit, counted at the lead byte.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// `cp` must be a Unicode scalar value, as neither surrogates nor values above U+10FFFF are
// refused.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Never returns more than max_bytes, and may return nothing when the first character does not fit.
// With "a" and a three-byte character, a limit of 3 lands on the last byte, backs up to index 1
// and leaves "a".
std::string_view prefix_at_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Continuation bytes are 10xxxxxx; the byte at `end` starts the first character left out.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: bytes of multi-byte characters would be negative
        // and be escaped as controls instead of copied.
        if (static_cast<unsigned char>(c) < 0x20) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace base::utf8
