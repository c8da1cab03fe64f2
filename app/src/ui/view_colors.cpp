/*
 * Holds two constant colour tables and chooses between them by the dark flag. Both are built at
 * compile time, so a reference from any of the accessors stays valid for the whole run and can be
 * kept without copying. The choice is not remembered: current() reads the flag again on each call.
 */
#include "ui/view_colors.hpp"

#include "ui_extensions/appearance.hpp"

namespace app::ui {

using toolkit::Color;

const ViewColors& ViewColors::light() {
  // Designated initialisers must follow the order in which ViewColors declares its fields, here
  // and in dark().
  static constexpr ViewColors colors{
      .window_background = Color::from_rgb8(0xF7, 0xF7, 0xF7),
      .page_background = Color::from_rgb8(0xF9, 0xF9, 0xF9),
      .text = Color::from_rgb8(0x20, 0x20, 0x24),
      .secondary_text = Color::from_rgb8(0x88, 0x88, 0x8E),
      .muted_icon = Color::from_rgb8(0x80, 0x80, 0x86),
      .accent = Color::from_rgb8(0x38, 0x74, 0x9C),
      .hover_fill = Color::from_rgb8(0xEC, 0xEC, 0xEE),
      .panel = Color::from_rgb8(0xEE, 0xEE, 0xF0),
      .border = Color::from_rgb8(0xD4, 0xD4, 0xD8),
      .divider = Color::from_rgb8(0xE8, 0xE8, 0xE8),
      .input_background = Color::from_rgb8(0xFF, 0xFF, 0xFF),
      .menu_shadow = Color::black().with_alpha(0.07f),
      .sidebar_background = Color::from_rgb8(0xF1, 0xF1, 0xF1),
      .sidebar_hover = Color::from_rgb8(0xFB, 0xFB, 0xFB),
      .sidebar_selected = Color::from_rgb8(0xFF, 0xFF, 0xFF),
  };
  return colors;
}

const ViewColors& ViewColors::dark() {
  // The sidebar grows lighter from rest to hover to selected: each channel rises by 10, then by 8,
  // as in 0x18, 0x22, 0x2A for red.
  static constexpr ViewColors colors{
      .window_background = Color::from_rgb8(0x18, 0x18, 0x1C),
      .page_background = Color::from_rgb8(0x1E, 0x1E, 0x20),
      .text = Color::from_rgb8(0xD2, 0xDA, 0xE2),
      .secondary_text = Color::from_rgb8(0x78, 0x8C, 0x9E),
      .muted_icon = Color::from_rgb8(0x82, 0x96, 0xA8),
      .accent = Color::from_rgb8(0x50, 0xA0, 0xE6),
      .hover_fill = Color::from_rgb8(0x32, 0x32, 0x37),
      .panel = Color::from_rgb8(0x2A, 0x2A, 0x2E),
      .border = Color::from_rgb8(0x3E, 0x3E, 0x44),
      .divider = Color::from_rgb8(0x37, 0x37, 0x3C),
      .input_background = Color::from_rgb8(0x30, 0x30, 0x34),
      .menu_shadow = Color::black().with_alpha(0.4f),
      .sidebar_background = Color::from_rgb8(0x18, 0x22, 0x2E),
      .sidebar_hover = Color::from_rgb8(0x22, 0x2C, 0x38),
      .sidebar_selected = Color::from_rgb8(0x2A, 0x34, 0x40),
  };
  return colors;
}

// Two calls can return different tables if the flag changes between them.
const ViewColors& ViewColors::current() { return of(ui_extensions::is_dark_mode()); }

}  // namespace app::ui
