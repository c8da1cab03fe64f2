// The font the demonstration windows register: the tests' DejaVu Sans, read from the checkout, so that a window
// draws what the reference-image tests draw.
#pragma once

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <varlo_test/paths.hpp>

namespace toolkit::demo {

inline constexpr const char* font_family = "DejaVu Sans";

inline std::vector<std::byte> font_bytes() {
  std::ifstream in(varlo_test::source_dir() + "/toolkit/tests/fonts/DejaVuSans.ttf", std::ios::binary);
  std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

}  // namespace toolkit::demo
