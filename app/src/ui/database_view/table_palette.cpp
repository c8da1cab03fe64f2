/*
 * Holds two fixed colour tables and derives a set of text sizes from one font size.
 * TablePalette::current() reads the dark flag on each call and returns a reference to one of the
 * two constants, so a caller that keeps the reference keeps that appearance. table_text_sizes()
 * depends on its argument alone.
 */
#include "ui/database_view/table_palette.hpp"

#include <cmath>

#include "toolkit/rgb_hex.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::database_view {

namespace {

using toolkit::Color;
using toolkit::rgb_hex;

// Position is the entry's number: the 21st colour, 0xd4d4d8, is P20. Adding or dropping one in the
// middle renumbers the later ones, and the dark table must keep the same order.
constexpr TablePalette light_palette{{{
    rgb_hex(0xf7f7f7), rgb_hex(0xf1f1f1), rgb_hex(0xe8e8e8), rgb_hex(0xf9f9f9), rgb_hex(0xffffff), rgb_hex(0xeeeef0),
    rgb_hex(0xf4f4f6), rgb_hex(0x202024), rgb_hex(0x232322), rgb_hex(0x88888e), rgb_hex(0xffffff), rgb_hex(0x38749c),
    rgb_hex(0xb4823c), rgb_hex(0xc6daec), rgb_hex(0x2c6084), rgb_hex(0x8c3c64), rgb_hex(0xd2e4f4), rgb_hex(0xffec8c),
    rgb_hex(0xffc832), rgb_hex(0xe8e8e8), rgb_hex(0xd4d4d8), rgb_hex(0xececee), rgb_hex(0x000000, 0.07f),
    rgb_hex(0x808086), rgb_hex(0x38749c), rgb_hex(0xa4a4aa), rgb_hex(0x38749c), rgb_hex(0xecedf0), rgb_hex(0xfafafa),
    rgb_hex(0xeeeeee), rgb_hex(0xe0e0e0), rgb_hex(0xf8f8f8),
}}};

constexpr TablePalette dark_palette{{{
    rgb_hex(0x18181c), rgb_hex(0x18222e), rgb_hex(0x161c24), rgb_hex(0x1e1e20), rgb_hex(0x1e1e20), rgb_hex(0x2a2a2e),
    rgb_hex(0x303034), rgb_hex(0xd2dae2), rgb_hex(0xd2dae2), rgb_hex(0x788c9e), rgb_hex(0xffffff), rgb_hex(0x50a0e6),
    rgb_hex(0xc87850), rgb_hex(0x284664), rgb_hex(0x64a0d2), rgb_hex(0xb48ca0), rgb_hex(0x23466e), rgb_hex(0x3c5032),
    rgb_hex(0x506e3c), rgb_hex(0x37373c), rgb_hex(0x3e3e44), rgb_hex(0x323237), rgb_hex(0x000000, 0.40f),
    rgb_hex(0x8296a8), rgb_hex(0x64829e), rgb_hex(0x5a6e82), rgb_hex(0x648cc8), rgb_hex(0x232326), rgb_hex(0x232326),
    rgb_hex(0x1a2430), rgb_hex(0x26303c), rgb_hex(0x121a24),
}}};

}  // namespace

const TablePalette& TablePalette::light() { return light_palette; }
const TablePalette& TablePalette::dark() { return dark_palette; }
const TablePalette& TablePalette::current() { return of(ui_extensions::is_dark_mode()); }

// At 18 the scale is 1.125: notice 15.75 becomes 16, tab 14.625 becomes 15, header 13.5 becomes 14
// and small 12.375 becomes 12.
TableTextSizes table_text_sizes(double font_size) {
  const auto scale = static_cast<float>(font_size / 16.0);
  // std::round rounds halves away from zero, as the sizes want (13.5 gives 14).
  const auto scaled = [scale](float size) { return std::round(size * scale); };
  TableTextSizes sizes;
  sizes.scale = scale;
  // Rounding serves only to choose the case: 15.4 takes the base 13, while the other sizes still
  // use its own scale, 0.9625.
  switch (static_cast<long>(std::lround(font_size))) {
    case 15: sizes.base = 13; break;
    case 16: sizes.base = 15; break;
    case 18: sizes.base = 16; break;
    default: sizes.base = scaled(13); break;
  }
  sizes.notice = scaled(14);
  sizes.tab = scaled(13);
  sizes.header = scaled(12);
  sizes.small = scaled(11);
  return sizes;
}

toolkit::Font table_font() { return toolkit::Font{"Nunito", 500}; }

}  // namespace app::ui::database_view
