// The editor's layout values and font families, and the five fonts an editor derives from them. Value types.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/renderer.hpp"

namespace editor_widgets {

// One style serves every editor of the application, the thumbnail worker's included; the defaults are the values
// the application gives.
struct EditorStyle {
  struct Padding {
    double top = 40.0;
    double right = 80.0;
    double bottom = 0.0;
    double left = 80.0;
    double horizontal() const { return left + right; }
    friend bool operator==(const Padding&, const Padding&) = default;
  };

  std::string text_family = "Nunito";
  std::string heading_family = "Metropolis";
  std::string code_family = "IBM Plex Mono";
  double font_size = 16.0;    // pixels
  double line_height = 1.5;   // a factor of the font size
  // Carried with the style into every render context; nothing reads them yet.
  double spacing_a = 0.0;
  double spacing_b = 0.0;
  double block_spacing = 12.0;  // below each block
  // The document column's padding; the horizontal sides also widen the viewport cap.
  Padding padding;

  friend bool operator==(const EditorStyle&, const EditorStyle&) = default;
};

struct EditorFonts {
  static constexpr std::uint16_t medium = 500;
  static constexpr std::uint16_t bold = 700;
  static constexpr std::uint16_t extra_bold = 800;
  static constexpr std::uint16_t normal = 400;

  toolkit::Font body_font;
  toolkit::Font body_bold_font;
  toolkit::Font heading_font;
  // Headings are already extra bold, so bold text inside them keeps that weight.
  toolkit::Font heading_bold_font;
  toolkit::Font code_font;

  static EditorFonts from_style(const EditorStyle& style);
  friend bool operator==(const EditorFonts&, const EditorFonts&) = default;
};

}  // namespace editor_widgets
