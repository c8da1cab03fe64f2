#include "base/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

namespace base::unicode {

std::string to_lower(std::string_view text) {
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
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  const std::string valid = utf8::is_valid(text) ? std::string(text) : utf8::decode_lossy(text);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(valid);
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool is_white_space(char32_t code_point) {
  return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

}  // namespace base::unicode
