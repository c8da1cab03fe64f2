// The table grid's arithmetic, apart from the widgets it becomes: which columns show and how wide, how high each
// row is and where it starts, which rows a frame builds, whether the sideways-scrolled table hides content at an
// edge, and which family of pop-ups is open with its anchor. `database_view::view` (database_view.hpp) builds the
// grid from these; they are pure functions of the database view state and the sizes given. Main thread only,
// like the state they read.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "op_schema/records.hpp"
#include "sync_lib/column_config.hpp"
#include "toolkit/geometry.hpp"
#include "ui/database_view/database_message.hpp"
#include "ui/database_view/table_palette.hpp"

namespace app::state {
struct DatabaseState;
}

namespace app::ui::database_view {

inline constexpr float row_gutter_width = 22;
inline constexpr float header_row_height = 36;
inline constexpr float default_row_height = 40;
// The room of a separator (and resize handle) after every cell.
inline constexpr float separator_slot_width = 5;
// A column without a width counts as this wide (and one more slot in positions).
inline constexpr float missing_column_width = 150;
// Kept free after the last column for the "+ Add property" button.
inline constexpr float add_property_room = 120;
inline constexpr float minimum_content_width = 600;
inline constexpr float table_side_padding = 48;
// Stands for the main area's viewport height until that area reports it (it does once it has scrolled).
inline constexpr double unreported_viewport_height = 1200;

// A column the user may see, in view order.
struct GridColumn {
  const op_schema::ColumnDef* column = nullptr;
  // Empty when the stored configuration does not read.
  sync_lib::ColumnConfig config;
  bool is_read_only = false;
  float width = missing_column_width;
};

// The visible columns: by ascending position (equal positions in stored order), hidden ones left out, each with
// its configuration and access; widths not yet set.
std::vector<GridColumn> visible_grid_columns(const state::DatabaseState& state);

// The width of each column of `columns` from the length of its texts: "xx " + its name and the displayed values
// of the first 20 rows (option labels, people's names, "??" for someone unknown), 24 + `glyph_width` per byte, at
// least 120 and at most 540. A live width above 0 replaces it, else a stored width above 0.
std::vector<float> column_widths(const state::DatabaseState& state, std::span<const GridColumn> columns,
                                 float glyph_width);

// Every row of `state.rows` in order: its height (40, or taller for person and multi-select chips that need more
// lines) and its top in the body (each row followed by a 1 px line).
struct RowExtents {
  std::vector<float> tops;
  std::vector<float> heights;
};
RowExtents row_extents(const state::DatabaseState& state, std::span<const GridColumn> columns, float scale);

// Where a group section's header row starts in the body column of the grouped view; none for a collapsed group,
// which has no header row.
struct GroupPlacement {
  std::string_view key;
  std::optional<float> header_row_top;
  friend bool operator==(const GroupPlacement&, const GroupPlacement&) = default;
};

// The positions a group section keeps in the row list: below 200, and the focused row and the current search
// match's row wherever they are.
inline constexpr std::size_t group_rows_built = 200;

// Estimates, without measuring, where the parts of the group sections lie in the body column, section by section:
// the group header (max(1.3 × tab size, 20) + 16); for an expanded group its header row (36 + 1), each row it
// builds (height + 1; `rows.tops` gets the row's top), "+ New row" (1.3 × header size + 16) and the room kept for
// the section's scroll bar (10); then 8 px. A row the section does not build takes no room.
std::vector<GroupPlacement> place_group_sections(const state::DatabaseState& state, RowExtents& rows,
                                                 const TableTextSizes& sizes);

// The grid of the current table for one frame.
struct GridLayout {
  std::vector<GridColumn> columns;
  // In the grouped view the tops are those of the group sections.
  RowExtents rows;
  // One per group of the state, in order, in the grouped view.
  std::vector<GroupPlacement> groups;
  // Σ (width + 5) over the columns.
  float columns_width = 0;
  // columns_width + 120 + 22, at least 600.
  float content_width = minimum_content_width;
};
GridLayout lay_out_grid(const state::DatabaseState& state, const TableTextSizes& sizes, float glyph_width);

// What the body column of the ungrouped table holds from top to bottom: a built row (by position in
// `state.rows`), or one empty space standing for a run of rows that are not built, as high as they and their
// lines are.
struct BodyEntry {
  std::optional<std::size_t> row;
  float spacer_height = 0;
  friend bool operator==(const BodyEntry&, const BodyEntry&) = default;
};
// Builds the rows whose extent meets [max(offset − viewport height, 0), offset + 2 × viewport height] of the main
// content area, and always the focused row and the row of the current search match.
std::vector<BodyEntry> plan_body(const state::DatabaseState& state, const RowExtents& rows);
// Whether the row at `position` of `state.rows` is built wherever it lies: the focused row and the current search
// match's row.
bool is_always_built(const state::DatabaseState& state, std::size_t position);

// Whether the sideways-scrolled table hides content to the left and to the right of its viewport.
struct EdgeFlags {
  bool left = false;
  bool right = false;
  friend bool operator==(const EdgeFlags&, const EdgeFlags&) = default;
};
EdgeFlags edge_flags(const state::DatabaseState& state, float columns_width);
// The same for the group section `group_key`, from that group's own stored offset and viewport width.
EdgeFlags group_edge_flags(const state::DatabaseState& state, std::string_view group_key, float columns_width);

// The one family of pop-ups open: which, in which layer, against which rectangle (in the layer content's
// coordinates) and what a press outside every pop-up sends.
enum class PopupKind : std::uint8_t {
  AddProperty,
  ColumnMenu,
  OptionPicker,
  PersonPicker,
  LinkEditor,
  DateEditor,
  RowMenu,
};
enum class PopupLayer : std::uint8_t { Header, Body };
struct PopupFamily {
  PopupKind kind = PopupKind::AddProperty;
  PopupLayer layer = PopupLayer::Header;
  toolkit::Rectangle anchor;
  DatabaseMessage dismiss;
};
// None when nothing is open. Precedence: the add-property pop-up, the column menu, then the cell editors in the
// order option picker, person picker, link editor, date editor, and last the row menu.
std::optional<PopupFamily> popup_family(const state::DatabaseState& state, const GridLayout& grid);

// The rectangle a cell's pop-up editor hangs from: x = 22 + Σ (width + 5) over the columns before it, less the
// sideways offset of the row's group; the row's extent; the column's width. A column that does not show gives
// x = 22 and width 150.
toolkit::Rectangle cell_anchor_rect(const state::DatabaseState& state, const GridLayout& grid,
                                    std::string_view row_id, std::string_view column_id);
// The row's top and height in the body, by its position in `state.rows`; (0, 40) for a row without one.
std::pair<float, float> row_extent(const state::DatabaseState& state, const GridLayout& grid,
                                   std::string_view row_id);
// The sideways offset of the group section that shows the row; 0 in the ungrouped table and when the row or its
// group's offset is unknown.
float row_group_scroll(const state::DatabaseState& state, std::string_view row_id);

}  // namespace app::ui::database_view
