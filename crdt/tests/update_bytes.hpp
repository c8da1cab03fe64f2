// Writing update bytes by hand for tests that build what a peer could send.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace crdt_test {

using Bytes = std::vector<std::uint8_t>;

inline void var_uint(Bytes& out, std::uint64_t value) {
  while (value > 0x7f) {
    out.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7f)));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

inline void var_string(Bytes& out, std::string_view text) {
  var_uint(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace crdt_test
