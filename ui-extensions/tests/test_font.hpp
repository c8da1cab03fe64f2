// The font the tests and the demo draw with: DejaVu Sans from the toolkit's test fonts, read from the checkout.
#pragma once

#include <varlo_test/paths.hpp>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "toolkit/program.hpp"

namespace ui_extensions::test {

inline std::vector<std::byte> test_font_bytes() {
  std::ifstream in(varlo_test::source_dir() + "/toolkit/tests/fonts/DejaVuSans.ttf", std::ios::binary);
  std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

// Registered once; its family name.
inline const std::string& test_family() {
  static const std::string family = toolkit::register_font(test_font_bytes()).value_or("");
  return family;
}

}  // namespace ui_extensions::test
