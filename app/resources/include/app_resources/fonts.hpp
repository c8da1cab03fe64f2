// The typefaces the application ships, compiled into the program (fonts/README.md says where each file comes
// from). Register them with the toolkit (`toolkit::register_font`) before any thread draws text; the data is
// constant, so reading it is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace app::resources {

struct FontFace {
  std::string_view file;    // the committed file's name
  std::string_view family;  // the family name inside the file
  std::uint16_t weight;     // 400 regular … 800 extra bold
  bool is_italic;
  std::span<const std::byte> data;
};

// The faces the application loads at start, in the order it loads them: Metropolis Regular, SemiBold, Bold,
// ExtraBold; Nunito Regular, Medium, Bold, Italic, Bold Italic; Figtree Regular, Bold, Medium; IBM Plex Mono
// Regular; then Figtree SemiBold, which the sidebar and account menu ask for.
std::span<const FontFace> font_faces();

}  // namespace app::resources
