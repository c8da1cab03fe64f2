// Pieces the table grid builds its rows from: width estimates by character count (no text is measured in the
// table), chip packing, the row of fixed-width cells with a separator after each, the column resize handle, and
// the fade shadows over the edges of a sideways-scrolled body. Pure functions of their arguments; the resize
// handle keeps its drag in the widget tree. Main thread only, like the widgets they build.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sync_lib/column_config.hpp"
#include "toolkit/widget.hpp"
#include "ui/database_view/database_message.hpp"

namespace app::ui::database_view {

// `text` when it has at most floor(width / (0.55 × size)) characters (Unicode scalars), else its first budget − 1
// characters without trailing white space and "…"; "…" alone when the budget is 0.
std::string fit_text_to_width(std::string_view text, float width, float size);
// At most 200 characters: a longer text keeps 199 and ends in "…".
std::string truncate_label(std::string_view text);
// The option ids of a multi-select cell's display text: the text split at each ", ".
std::vector<std::string_view> split_option_ids(std::string_view joined);
// The first `count` characters (Unicode scalars) of valid UTF-8 `text`; all of it when it has fewer.
std::string_view first_characters(std::string_view text, std::size_t count);
// One estimated chip width per id that names an option of `options`, in order: 16 + 0.58 × size per character of
// the label fitted to the column width minus 40.
std::vector<float> option_chip_widths(std::span<const std::string> option_ids,
                                      std::span<const sync_lib::SelectOption> options, float column_width,
                                      float size);
// Room between two chips on a line, and between two lines of chips.
inline constexpr float chip_gap = 4;
// Room under the table's sideways scroll area for its bar; the edge shadows stop above it.
inline constexpr float table_scrollbar_room = 10;

// The chips, in order, broken into lines of at most `available` (`chip_gap` between chips on a line); a chip wider than
// that stands alone. Each line lists chip indices.
std::vector<std::vector<std::size_t>> pack_chip_lines(std::span<const float> widths, float available);

// One column of a row of cells. The handle needs min_width ≤ max_width; when a spec breaks that, the minimum
// wins.
struct ColumnSpec {
  float width = 150;
  float min_width = 80;
  float max_width = 750;
  bool is_resizable = true;
  friend bool operator==(const ColumnSpec&, const ColumnSpec&) = default;
};

// Turns (column index in display order, width) into the message a resize publishes.
using ResizeMessage = std::function<DatabaseMessage(std::size_t column, float width)>;

// The 5 px separator after a resizable column: a 1 px line that, pressed and dragged, publishes the column's live
// width clamped to its limits on every move and, on release, the commit message with the last width (the width it
// was built with when the pointer did not move). The resize cursor shows over it and while dragging.
class ColumnResizeHandle final : public toolkit::Widget {
 public:
  static constexpr float handle_width = 5;

  struct Drag {
    bool is_dragging = false;
    float start_x = 0;
    float start_width = 0;
    float dragged_width = 0;  // 0 until the first move of a drag
  };

  // `on_commit` may be empty: the release then publishes nothing.
  ColumnResizeHandle(std::size_t column, ColumnSpec spec, toolkit::Color line_color, ResizeMessage on_resize,
                     ResizeMessage on_commit);

  toolkit::Lengths size() const override;
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override;
  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;
  toolkit::Tag tag() const override;
  toolkit::State state() const override;
  void update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout, toolkit::Cursor cursor,
              toolkit::Renderer& renderer, toolkit::Clipboard& clipboard, toolkit::Shell& shell,
              const toolkit::Rectangle& viewport) override;
  toolkit::Interaction mouse_interaction(const toolkit::Tree& tree, const toolkit::Layout& layout,
                                         toolkit::Cursor cursor, const toolkit::Rectangle& viewport,
                                         toolkit::Renderer& renderer) const override;

 private:
  std::size_t column_;
  ColumnSpec spec_;
  toolkit::Color line_color_;
  ResizeMessage on_resize_;
  ResizeMessage on_commit_;
};

// The cells side by side at the widths of `specs` (150 for a cell without one), each clipped and centred
// vertically in a box `height` high, each followed by a separator: a resize handle when `on_resize` is given and
// the column's spec is resizable, else a plain 1 px divider in the middle of a 5 px slot.
toolkit::Element table_row(std::vector<toolkit::Element> cells, std::span<const ColumnSpec> specs,
                           toolkit::Color separator, ResizeMessage on_resize, ResizeMessage on_commit, float height);

// `content` under 16 px strips fading from `shadow` at the left edge (and/or the right edge) inwards to nothing;
// the strips leave the bottom 10 px (the horizontal scrollbar) uncovered. Unchanged when neither is asked for.
toolkit::Element with_edge_shadows(toolkit::Element content, bool show_left, bool show_right, toolkit::Color shadow);

}  // namespace app::ui::database_view
