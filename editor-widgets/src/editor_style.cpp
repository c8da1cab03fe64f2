/*
 * Turns the three font families of a style into the named fonts the editor draws with, fixing the
 * weight for each use.
 */
#include "editor_widgets/editor_style.hpp"

namespace editor_widgets {

namespace {

toolkit::Font font(const std::string& family, std::uint16_t weight) {
  return toolkit::Font{family, weight, toolkit::Font::Style::Normal, toolkit::Font::Stretch::Normal,
                       toolkit::Font::Kind::Named};
}

}  // namespace

EditorFonts EditorFonts::from_style(const EditorStyle& style) {
  // Both heading fonts are extra bold, so bold text inside a heading looks no different from the
  // rest.
  return EditorFonts{
      .body_font = font(style.text_family, medium),
      .body_bold_font = font(style.text_family, bold),
      .heading_font = font(style.heading_family, extra_bold),
      .heading_bold_font = font(style.heading_family, extra_bold),
      .code_font = font(style.code_family, normal),
  };
}

}  // namespace editor_widgets
