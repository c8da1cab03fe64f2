// Document tables: the widths their columns get when the table node carries none of its own.
// Pure functions of the node; main thread only, like the rest of the editor.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <editor_core/model/node.hpp>

#include "toolkit/renderer.hpp"

namespace editor_widgets::renderers::table {

// One width per column, n in all, each between 80 and 400: wide enough for the longest text (at the font's
// average glyph width, 8.5 without a font) or image of any cell of the column, plus the cell's padding. Cells past
// column n are ignored.
std::vector<float> column_widths(std::span<const editor_core::model::Node> rows, std::size_t columns,
                                 const toolkit::Font* font, float font_size);

}  // namespace editor_widgets::renderers::table
