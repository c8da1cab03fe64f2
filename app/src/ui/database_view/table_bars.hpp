// The bars around the table grid and the headers of its group sections: the table tabs with their rename field
// and create button, the bottom bar of the ungrouped table ("+ New row", "Paste table"), a group's header
// (chevron, label, count, "Select", "+") and "+ New group". Pure functions of the database view state; main thread
// only, like the widgets they build.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "sync_lib/group_engine.hpp"
#include "toolkit/widget.hpp"
#include "ui/database_view/database_message.hpp"
#include "ui/database_view/table_palette.hpp"

namespace app::state {
struct DatabaseState;
}

namespace app::ui::database_view {

// A text button without background, border or shadow in any state ("+ New row", "+ Add property", …).
toolkit::Element plain_text_button(std::string label, float size, toolkit::Color color, toolkit::Padding padding,
                                   DatabaseMessage message);

// One tab per table of the open database (the open table alone when the list is empty), the tab being renamed as
// the "table-rename-input" field, then the create button.
toolkit::Element tabs_bar(const state::DatabaseState& state, const TablePalette& palette, const TableTextSizes& sizes);

// Under the ungrouped table: "+ New row" and "Paste table" behind a copy icon.
toolkit::Element bottom_bar(const TablePalette& palette, const TableTextSizes& sizes);

// The red, green and blue channels (0 to 255) of a group's "#RRGGBB" colour text: leading "#" skipped, a channel
// whose two digits are not hexadecimal (or are missing) reads as 128.
std::array<float, 3> group_color_channels(std::string_view color);
// 0.299 R + 0.587 G + 0.114 B (channels 0 to 255) of a "#RRGGBB" text: leading "#" skipped, a channel whose two
// digits are not hexadecimal (or missing) reads as 128.
float group_color_luminance(std::string_view color);

// A group section's header row.
toolkit::Element group_header(const sync_lib::group_engine::RowGroup& group, bool is_collapsed,
                              const TablePalette& palette, const TableTextSizes& sizes);

// "+ New group" after the last section, when the grouping column (looked up among all the table's columns) is a
// select or multi-select column; none otherwise.
std::optional<toolkit::Element> new_group_row(const state::DatabaseState& state, const TablePalette& palette,
                                              const TableTextSizes& sizes);

}  // namespace app::ui::database_view
