// The database table view: its entry `view`, the looks of its table chips, rename field, rows and scroll areas,
// and the message functions of its resize handles, rename field and scrolling. The view is a pure function of the
// database view state; style functions capture what they need and keep no state; the toolkit calls them whenever
// it draws. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/style.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/database_message.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::state {
struct DatabaseState;
}

namespace app::ui::database_view {

// The open table of `state` as a grid under its pinned header row, for the user's font size (15, 16 or 18 in
// practice): "Loading..." while a table is being opened, "No datasource selected" without one. It does not scroll
// vertically by itself: the caller places it in a vertical scroll area that reports `view_scrolled`, and the
// grid builds only the rows near what that area shows.
toolkit::Element view(const state::DatabaseState& state, double font_size);

// Why a row stands out: it is selected, holds the current search match, or holds any match.
struct RowMarks {
  bool is_selected = false;
  bool is_current_match = false;
  bool is_match = false;
};

DatabaseMessage column_resizing(std::uint64_t column, float width);
DatabaseMessage column_resized(std::uint64_t column, float width);
DatabaseMessage rename_input_changed(std::string text);
// The scroll area reports its offset absolute or relative; the state keeps it absolute, clamped to what can
// scroll, so that a table narrower than the view sits at 0.
DatabaseMessage horizontal_scrolled(const toolkit::Viewport& viewport);
// What the main content area's vertical scroll area reports: its absolute offset and the size that shows.
DatabaseMessage view_scrolled(const toolkit::Viewport& viewport);

// A scroll area that draws nothing: no background, border or shadow, rails and scrollers fully transparent.
toolkit::ScrollableStyle transparent_scroll_style(const toolkit::Theme& theme, toolkit::ScrollableStatus status);
// The table's sideways scroll area: only its horizontal scroller shows, in `scroller`, invisible until the pointer
// comes over the area (alpha 0.3), 0.55 over the scrollbar, 0.7 while dragged there (0.4 for another drag).
toolkit::ScrollArea::StyleFn table_scroll_style(toolkit::Color scroller);

// The box around a table's name in the list of tables: tinted with the accent for the current table.
std::function<toolkit::BoxStyle(const toolkit::Theme&)> table_chip_style(const ui_extensions::AppPalette& palette,
                                                                         bool is_current);
// The table-rename field ("table-rename-input"): accent-tinted, the same in every status.
ui_extensions::clipped_text_input::ClippedTextInput::StyleFn rename_input_style(
    const ui_extensions::AppPalette& palette);
// A table row's box ("db-row::{}"). A selected row keeps the accent tint even when it holds the current match, so
// a selection stays visible while searching.
std::function<toolkit::BoxStyle(const toolkit::Theme&)> row_style(const ui_extensions::AppPalette& palette,
                                                                  RowMarks marks);

}  // namespace app::ui::database_view
