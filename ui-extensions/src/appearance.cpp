/*
 * Holds the colour sets for a light and a dark look. Both functions return a reference to a
 * compile-time constant, so a caller may keep the reference for the whole run and a call builds
 * nothing.
 */
#include "ui_extensions/appearance.hpp"

namespace ui_extensions {

using toolkit::Color;

const AppPalette& AppPalette::light() {
  // Designated initialisers have to follow the order in which AppPalette declares its fields, so a
  // new colour goes in at the same place in both palettes.
  static constexpr AppPalette palette{
      .is_dark = false,
      .text = Color::from_rgb8(0x20, 0x20, 0x24),
      .secondary_text = Color::from_rgb8(0x88, 0x88, 0x8E),
      .accent = Color::from_rgb8(0x38, 0x74, 0x9C),
      .icon_grey = Color::from_rgb8(0x80, 0x80, 0x86),
      .border = Color::from_rgb8(0xD4, 0xD4, 0xD8),
      .raised_surface = Color::from_rgb8(0xEC, 0xEC, 0xEE),
      .panel_surface = Color::from_rgb8(0xF4, 0xF4, 0xF6),
      .field_surface = Color::from_rgb8(0xFF, 0xFF, 0xFF),
      .selection_tint = Color::from_rgb8(0xC6, 0xDA, 0xEC),
      .base = Color::from_rgb8(0xFF, 0xFF, 0xFF),
      .shadow = Color::black().with_alpha(0.07f),
  };
  return palette;
}

const AppPalette& AppPalette::dark() {
  static constexpr AppPalette palette{
      .is_dark = true,
      .text = Color::from_rgb8(0xD2, 0xDA, 0xE2),
      .secondary_text = Color::from_rgb8(0x78, 0x8C, 0x9E),
      .accent = Color::from_rgb8(0x50, 0xA0, 0xE6),
      .icon_grey = Color::from_rgb8(0x82, 0x96, 0xA8),
      .border = Color::from_rgb8(0x3E, 0x3E, 0x44),
      .raised_surface = Color::from_rgb8(0x32, 0x32, 0x37),
      .panel_surface = Color::from_rgb8(0x30, 0x30, 0x34),
      .field_surface = Color::from_rgb8(0x30, 0x30, 0x34),
      .selection_tint = Color::from_rgb8(0x28, 0x46, 0x64),
      .base = Color::from_rgb8(0x1E, 0x1E, 0x20),
      .shadow = Color::black().with_alpha(0.40f),
  };
  return palette;
}

}  // namespace ui_extensions
