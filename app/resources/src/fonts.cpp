/*
 * Joins a fixed table of font files to the bytes the build embeds and hands the result out as one
 * span of faces. The first call to font_faces looks up every listed file by name and fills a
 * static array; later calls return a view of that same array. Callers receive the faces in the
 * table's order.
 */
#include "app_resources/fonts.hpp"

#include <array>
#include <cassert>

#include "embedded.hpp"

namespace app::resources {

namespace {

struct Entry {
  std::string_view file;
  std::string_view family;
  std::uint16_t weight;
  bool is_italic;
};

// The count must move with the rows: a row too many fails to compile, but a row too few leaves a
// blank last entry whose empty name is then looked up like the others.
constexpr std::array<Entry, 14> entries{{
    {"metropolis-latin-400-normal.otf", "Metropolis", 400, false},
    {"metropolis-latin-600-normal.otf", "Metropolis", 600, false},
    {"metropolis-latin-700-normal.otf", "Metropolis", 700, false},
    {"metropolis-latin-800-normal.otf", "Metropolis", 800, false},
    {"Nunito_400Regular.ttf", "Nunito", 400, false},
    {"Nunito_500Medium.ttf", "Nunito", 500, false},
    {"Nunito_700Bold.ttf", "Nunito", 700, false},
    {"Nunito_400Regular_Italic.ttf", "Nunito", 400, true},
    {"Nunito_700Bold_Italic.ttf", "Nunito", 700, true},
    {"Figtree_400Regular.ttf", "Figtree", 400, false},
    {"Figtree_700Bold.ttf", "Figtree", 700, false},
    {"Figtree_500Medium.ttf", "Figtree", 500, false},
    {"IBMPlexMono_400Regular.ttf", "IBM Plex Mono", 400, false},
    {"Figtree_600SemiBold.ttf", "Figtree", 600, false},
}};

std::span<const std::byte> embedded_bytes(std::string_view file) {
  for (std::size_t i = 0; i < embedded::fonts_files_count; ++i) {
    const auto& f = embedded::fonts_files[i];
    if (f.name == file) return {reinterpret_cast<const std::byte*>(f.data), f.size};
  }
  // The build embeds exactly the files listed above (CMakeLists.txt); a missing one is a build fault.
  assert(false && "a font file is not embedded");
  // With assertions compiled out, a missing font stays in the list with an empty data span.
  return {};
}

}  // namespace

std::span<const FontFace> font_faces() {
  static const auto faces = [] {
    std::array<FontFace, entries.size()> out{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      out[i] = FontFace{e.file, e.family, e.weight, e.is_italic, embedded_bytes(e.file)};
    }
    return out;
  }();
  return faces;
}

}  // namespace app::resources
