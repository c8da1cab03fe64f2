#include "ui/database_view/table_palette.hpp"

#include <cmath>
#include <cstdint>

#include "ui_extensions/appearance.hpp"

namespace app::ui::database_view {

namespace {

using toolkit::Color;

constexpr Color hex(std::uint32_t rgb, float alpha = 1) {
  return Color::from_rgb8(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                          static_cast<std::uint8_t>(rgb), alpha);
}

constexpr TablePalette light_palette{{{
    hex(0xf7f7f7), hex(0xf1f1f1), hex(0xe8e8e8), hex(0xf9f9f9), hex(0xffffff), hex(0xeeeef0), hex(0xf4f4f6),
    hex(0x202024), hex(0x232322), hex(0x88888e), hex(0xffffff), hex(0x38749c), hex(0xb4823c), hex(0xc6daec),
    hex(0x2c6084), hex(0x8c3c64), hex(0xd2e4f4), hex(0xffec8c), hex(0xffc832), hex(0xe8e8e8), hex(0xd4d4d8),
    hex(0xececee), hex(0x000000, 0.07f), hex(0x808086), hex(0x38749c), hex(0xa4a4aa), hex(0x38749c),
    hex(0xecedf0), hex(0xfafafa), hex(0xeeeeee), hex(0xe0e0e0), hex(0xf8f8f8),
}}};

constexpr TablePalette dark_palette{{{
    hex(0x18181c), hex(0x18222e), hex(0x161c24), hex(0x1e1e20), hex(0x000000), hex(0x2a2a2e), hex(0x303034),
    hex(0xd2dae2), hex(0xd2dae2), hex(0x788c9e), hex(0xffffff), hex(0x50a0e6), hex(0xc87850), hex(0x284664),
    hex(0x64a0d2), hex(0xb48ca0), hex(0x23466e), hex(0x3c5032), hex(0x506e3c), hex(0x37373c), hex(0x3e3e44),
    hex(0x323237), hex(0x000000, 0.40f), hex(0x8296a8), hex(0x64829e), hex(0x5a6e82), hex(0x648cc8),
    hex(0x232326), hex(0x232326), hex(0x1a2430), hex(0x26303c), hex(0x121a24),
}}};

}  // namespace

const TablePalette& TablePalette::light() { return light_palette; }
const TablePalette& TablePalette::dark() { return dark_palette; }
const TablePalette& TablePalette::current() { return of(ui_extensions::is_dark_mode()); }

TableTextSizes table_text_sizes(double font_size) {
  const auto scale = static_cast<float>(font_size / 16.0);
  // std::round rounds halves away from zero, as the sizes want (13.5 gives 14).
  const auto scaled = [scale](float size) { return std::round(size * scale); };
  TableTextSizes sizes;
  sizes.scale = scale;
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
