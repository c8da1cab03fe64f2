// Stepping through UTF-8 one code point at a time. Strings held here were
// validated when read, so the lead byte alone gives the width.
#pragma once

#include <cstddef>
#include <string_view>

namespace crdt {

inline std::size_t utf8_width(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4; }

// The code point whose first byte is at `i`.
inline char32_t code_point_at(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t width = utf8_width(lead);
  char32_t cp = width == 1 ? lead : width == 2 ? (lead & 0x1f) : width == 3 ? (lead & 0x0f) : (lead & 0x07);
  for (std::size_t k = 1; k < width && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return cp;
}

}  // namespace crdt
