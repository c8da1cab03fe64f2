// Document tables: the renderer that draws a table node as a grid of fixed-size cells in a horizontal scroll area,
// the width and height rules its cells get, and the three small widgets it wraps itself in (a layer for
// collaborator name labels, the floating copy of an overflowing cell, a wheel filter). Pure functions of the node
// and the render context; main thread only, like the rest of the editor.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <editor_core/model/node.hpp>

#include "editor_widgets/renderers/render_context.hpp"
#include "editor_widgets/rich_text.hpp"
#include "toolkit/content_wrapper.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/style.hpp"
#include "toolkit/widget.hpp"

namespace editor_widgets::renderers::table {

// Tables of more rows than this draw only the rows near the visible window.
inline constexpr std::size_t kMaxRowsDrawnWhole = 30;

// One width per column, n in all, each between 80 and 400: wide enough for the longest text (at the font's
// average glyph width, 8.5 without a font) or image of any cell of the column, plus the cell's padding. Cells past
// column n are ignored.
std::vector<float> column_widths(std::span<const editor_core::model::Node> rows, std::size_t columns,
                                 const toolkit::Font* font, float font_size);

// The widths a frame draws with: the live widths of a running drag unchanged, else the "col_widths" attribute when
// it holds one number per column, else the computed widths.
std::vector<float> table_widths(const editor_core::model::Node& table, std::optional<std::span<const float>> live,
                                 const toolkit::Font* font, float font_size);

// The "col_widths" numbers of a table, when there is one per column.
std::optional<std::vector<float>> attribute_widths(const editor_core::model::Node& table, std::size_t columns);

// The estimated height of a list in a cell: its paragraphs measured at `width` less 20 per nesting level, each
// with `spacing` above; nested lists add theirs.
float estimate_list_height(const editor_core::model::Node& list, const toolkit::Font& font, std::size_t depth,
                           float width, float font_size, float line_height, float spacing);

// The fixed height of every row (at least 32), estimated from its cells' blocks at the column widths.
std::vector<float> row_heights(const editor_core::model::Node& table, std::span<const float> widths,
                               const EditorFonts& fonts, const EditorStyle& settings);

// Which rows a frame draws: all of them for tables of up to 30 rows or without a viewport height; otherwise row 0,
// the search-match row and the rows within one viewport height of the visible window.
std::vector<bool> rows_drawn(std::span<const float> heights, float viewport_height, float scroll_offset,
                             float block_top, std::optional<std::size_t> match_row);

// A plain text's laid-out size, measured once per text, font, size, width and line height and then remembered
// (per thread), so that a frame shapes only what changed.
toolkit::Size measure_text(std::string_view text, const toolkit::Font& font, float size, float line_height,
                           float max_width, bool wraps);

// The table's scroll area: a transparent rail, and a scroller in `base`'s colour that shows only while the pointer
// is over the table (more over its scrollbar) or the scroller is dragged.
toolkit::ScrollableStyle scroller_style(toolkit::Color base, toolkit::ScrollableStatus status);

// A 16-pixel strip whose colour fades to transparent towards the table's inside.
toolkit::Element edge_fade(toolkit::Color colour, bool left);

// The renderer registered for "table".
std::optional<toolkit::Element> render_table(RenderContext context);

// The table's element, scrolled by `scroll_x` and drawn within `available_width`.
toolkit::Element table_view(const RenderContext& context, float scroll_x, float available_width,
                            std::optional<std::span<const float>> live_widths);

using CursorLabels = std::shared_ptr<std::vector<CursorLabel>>;

// Draws the collaborator name labels its content's rich texts collected while drawing, above the content and
// unclipped by it. Everything else is the content's.
class CursorLabelLayer final : public toolkit::ContentWrapper {
 public:
  CursorLabelLayer(toolkit::Element content, CursorLabels labels)
      : toolkit::ContentWrapper(std::move(content)), labels_(std::move(labels)) {}

  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;

 private:
  CursorLabels labels_;
};

// The table with, optionally, an enlarged copy of one cell drawn over it at `offset` from its top-left: the copy
// covers the neighbouring cells and may reach past the table's right edge. Pointer events over the copy go to the
// copy only.
class CellOverflowOverlay final : public toolkit::Widget {
 public:
  struct Placement {
    toolkit::Color background;
    std::array<float, 4> radius{0, 0, 0, 0};  // top-left, top-right, bottom-right, bottom-left
    toolkit::Vector offset;
    float width = 0;
    float height = 0;
  };
  CellOverflowOverlay(toolkit::Element base, std::optional<toolkit::Element> overlay, Placement placement)
      : base_(std::move(base)), overlay_(std::move(overlay)), placement_(placement) {}

  toolkit::Lengths size() const override { return base_.widget().size(); }
  toolkit::Lengths size_hint() const override { return base_.widget().size_hint(); }
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override;
  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;
  std::vector<toolkit::Tree> children() const override;
  void diff(toolkit::Tree& tree) override;
  void operate(toolkit::Tree& tree, const toolkit::Layout& layout, toolkit::Renderer& renderer,
               toolkit::Operation& operation) override;
  void update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout, toolkit::Cursor cursor,
              toolkit::Renderer& renderer, toolkit::Clipboard& clipboard, toolkit::Shell& shell,
              const toolkit::Rectangle& viewport) override;
  toolkit::Interaction mouse_interaction(const toolkit::Tree& tree, const toolkit::Layout& layout,
                                         toolkit::Cursor cursor, const toolkit::Rectangle& viewport,
                                         toolkit::Renderer& renderer) const override;
  std::unique_ptr<toolkit::Overlay> overlay(toolkit::Tree& tree, const toolkit::Layout& layout,
                                            toolkit::Renderer& renderer, const toolkit::Rectangle& viewport,
                                            toolkit::Vector translation) override;

 private:
  bool is_over_overlay(const toolkit::Layout& layout, toolkit::Cursor cursor) const;
  toolkit::Element base_;
  std::optional<toolkit::Element> overlay_;
  Placement placement_;
};

// Withholds from its content the wheel gestures over it that run mainly along one axis: vertical ones (axis
// false) or horizontal ones (axis true). With pass-through set, such a gesture is handed on after a pointer move
// to where the pointer is.
class WheelAxisFilter final : public toolkit::ContentWrapper {
 public:
  WheelAxisFilter(toolkit::Element content, bool is_horizontal_axis, bool is_pass_through)
      : toolkit::ContentWrapper(std::move(content)), is_horizontal_axis_(is_horizontal_axis), is_pass_through_(is_pass_through) {}

  void update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout, toolkit::Cursor cursor,
              toolkit::Renderer& renderer, toolkit::Clipboard& clipboard, toolkit::Shell& shell,
              const toolkit::Rectangle& viewport) override;

 private:
  bool is_horizontal_axis_;
  bool is_pass_through_;
};

}  // namespace editor_widgets::renderers::table
