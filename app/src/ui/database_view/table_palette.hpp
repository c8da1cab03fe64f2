// What every builder of the database table draws with: the 32 colours of the table's palette for the current
// appearance, the text sizes worked out from the user's font size, and the table's font. The table view works
// them out once per frame and hands them down by reference; nothing here is cached between frames, so a change
// of appearance or font size shows in the next frame. The palettes are constants: safe on any thread.
#pragma once

#include <array>
#include <cstddef>

#include "toolkit/geometry.hpp"
#include "toolkit/renderer.hpp"

namespace app::ui::database_view {

// Entries P0 to P31, picked by number (`palette[20]` is P20, the grid lines). Entries no builder reads yet are
// kept so the numbers stay those every builder uses.
struct TablePalette {
  std::array<toolkit::Color, 32> entries;

  const toolkit::Color& operator[](std::size_t entry) const { return entries[entry]; }

  static const TablePalette& light();
  static const TablePalette& dark();
  static const TablePalette& of(bool dark) { return dark ? TablePalette::dark() : light(); }
  // The palette of the appearance the process-wide dark flag holds now.
  static const TablePalette& current();
};

// Logical pixels. `base` is the size of cell texts and of the column-width measurement.
struct TableTextSizes {
  float scale = 1;
  float base = 15;
  float notice = 14;
  float tab = 13;
  float header = 12;
  float small = 11;
  friend bool operator==(const TableTextSizes&, const TableTextSizes&) = default;
};

// `font_size` is the user's setting (15, 16 or 18 in practice). The base size of the three usual settings is
// chosen by hand (13, 15, 16); any other follows the scale.
TableTextSizes table_text_sizes(double font_size);

// The table's texts: Nunito Medium, line height 1.3.
toolkit::Font table_font();
inline constexpr toolkit::LineHeight table_line_height = toolkit::LineHeight::relative(1.3f);

}  // namespace app::ui::database_view
