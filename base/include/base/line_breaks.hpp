#pragma once

#include <string>
#include <string_view>

namespace base {

// Text from files and clipboards may end its lines with "\r\n" or a lone "\r"; everything that splits
// lines here expects "\n" alone.
inline std::string normalize_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace base
