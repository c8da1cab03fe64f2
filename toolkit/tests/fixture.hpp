// Shared by the toolkit tests: the embedded test font and the bundled faces, registered once.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include "app_resources/fonts.hpp"
#include "toolkit/program.hpp"

namespace toolkit::test {

inline const std::string& font_family() {
  static const std::string family = [] {
    std::ifstream in(varlo_test::source_dir() + "/toolkit/tests/fonts/DejaVuSans.ttf", std::ios::binary);
    std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    auto registered = register_font(bytes);
    if (!registered) {
      ADD_FAILURE() << registered.error();
      return std::string{};
    }
    return *registered;
  }();
  return family;
}

inline Font font() { return Font{font_family()}; }

// The application's bundled faces (Metropolis, Nunito, Figtree, IBM Plex Mono), registered once.
inline void register_bundled_fonts() {
  for (const auto& face : app::resources::font_faces()) {
    auto registered = register_static_font(face.data);
    if (!registered) ADD_FAILURE() << face.file << ": " << registered.error();
  }
}

}  // namespace toolkit::test
