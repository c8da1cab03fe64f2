// Shared by the toolkit tests: the embedded test font and the bundled faces, registered once.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include "app_resources/fonts.hpp"
#include "toolkit/program.hpp"
#include "toolkit/testing.hpp"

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

// Compares with the reference image `name` in `folder` (of the checkout). Set VARLO_UPDATE_REFERENCE=1 to write
// new references after a deliberate change, then look at them.
inline void expect_matches_reference(const RgbaImage& image, const std::string& name,
                                     const std::string& folder = "toolkit/tests/reference") {
  const std::string path = varlo_test::source_dir() + "/" + folder + "/" + name;
  if (std::getenv("VARLO_UPDATE_REFERENCE") != nullptr) {
    ASSERT_TRUE(testing::save_png(image, path));
  }
  auto reference = testing::load_png(path);
  ASSERT_TRUE(reference.has_value()) << "missing " << path;
  // Glyph rasterisation may differ slightly between FreeType builds; shapes and colours may not.
  EXPECT_LT(testing::differing_pixels(image, *reference, 24), 0.01) << name;
}

}  // namespace toolkit::test
