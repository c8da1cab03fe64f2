#include "editor_widgets/renderers/table.hpp"

#include <algorithm>
#include <string>

#include "ui_extensions/table_layout.hpp"

namespace editor_widgets::renderers::table {

using editor_core::model::Node;

namespace {

constexpr float kMinColumnWidth = 80.0f;
constexpr float kMaxColumnWidth = 400.0f;
constexpr float kCellPadding = 24.0f;
constexpr float kDefaultImageNeed = 224.0f;
constexpr float kFallbackGlyphWidth = 8.5f;

// The width a cell's content asks for; 0 for a cell without text or images.
float cell_need(const Node& cell, float glyph_width) {
  float need = 0.0f;
  for (const Node& block : cell.content()) {
    if (block.type_name() == "image") {
      const auto* width = block.attr("width");
      need = std::max(need, width && width->is_number() ? static_cast<float>(width->get<double>()) + kCellPadding
                                                        : kDefaultImageNeed);
      continue;
    }
    std::size_t bytes = 0;
    for (const Node& child : block.content()) bytes += child.text_view().size();
    if (bytes > 0) need = std::max(need, glyph_width * static_cast<float>(bytes) + kCellPadding);
  }
  return need;
}

}  // namespace

std::vector<float> column_widths(std::span<const Node> rows, std::size_t columns, const toolkit::Font* font,
                                 float font_size) {
  const float glyph_width =
      font ? ui_extensions::table_layout::average_char_width(*font, font_size) : kFallbackGlyphWidth;
  std::vector<float> widths(columns, kMinColumnWidth);
  for (const Node& row : rows) {
    const std::size_t cells = std::min(row.child_count(), columns);
    for (std::size_t i = 0; i < cells; ++i) {
      widths[i] = std::min(std::max(widths[i], cell_need(row.child(i), glyph_width)), kMaxColumnWidth);
    }
  }
  return widths;
}

}  // namespace editor_widgets::renderers::table
