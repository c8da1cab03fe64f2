/*
 * Turns the database view state into the numbers one frame of the table is built from.
 * `lay_out_grid` runs the main path: it picks the columns, gives them widths, measures row heights
 * against those widths and, in the grouped view, moves the row tops into their sections. The
 * finished layout then serves to choose which rows become widgets, to tell whether content is
 * hidden at an edge and to anchor the open pop-up. Nothing is kept between calls, but a layout
 * points into the state's columns and so must not outlive them or a change to that list.
 */
#include "ui/database_view/table_grid.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/utf8.hpp"
#include "state/database_state.hpp"
#include "ui/database_view/table_pieces.hpp"

namespace app::ui::database_view {

namespace values = state::database_state;

namespace {

// These two bound the estimated width alone; a live or stored width may lie outside them.
constexpr float automatic_width_floor = 120;
constexpr float automatic_width_ceiling = 540;
constexpr float measured_text_margin = 24;
constexpr std::size_t measured_rows = 20;
constexpr float chip_lines_room = 24;
// Added once per cell, however many chip lines it holds.
constexpr float cell_vertical_room = 16;
constexpr std::string_view unknown_person = "??";

// The result points into the column's own configuration, so it is good only while that
// `GridColumn` lives. Null covers both a column without options and an id that no option has.
const sync_lib::SelectOption* find_option(const GridColumn& column, std::string_view id) {
  if (!column.config.options) return nullptr;
  const auto& options = *column.config.options;
  const auto found = std::ranges::find(options, id, &sync_lib::SelectOption::id);
  return found == options.end() ? nullptr : &*found;
}

// The view refers to the cached person's name, or to a constant for an unknown id, so use it
// before the people cache changes.
std::string_view person_name(const state::DatabaseState& state, std::string_view user_id) {
  const auto found = std::ranges::find(state.people_cache, user_id, &state::PersonEntry::user_id);
  return found == state.people_cache.end() ? unknown_person : std::string_view{found->name};
}

// What a cell of the column shows, as the width estimate counts it.
std::string measured_text(const state::DatabaseState& state, const GridColumn& column, std::string_view value_json) {
  const std::string_view type = column.column->column_type;
  std::string shown = values::cell_display_text(value_json, type);
  // A select cell's display text is its option id, so the label has to be looked up here. An id
  // without an option is measured as it stands.
  if (type == "select") {
    const auto* option = find_option(column, shown);
    return option == nullptr ? shown : option->label;
  }
  if (type != "multi_select" && type != "person") return shown;
  if (shown.empty()) return shown;
  std::string joined;
  // Several names or labels are joined as they would read in a row: "Red" and "Blue" become "Red,
  // Blue", which counts as 9 bytes.
  for (const auto id : split_option_ids(shown)) {
    if (!joined.empty()) joined += ", ";
    if (type == "person") {
      joined += person_name(state, id);
    } else {
      const auto* option = find_option(column, id);
      joined += option == nullptr ? id : std::string_view{option->label};
    }
  }
  return joined;
}

const sync_lib::RowCell* cell_of(const sync_lib::DatasourceRow& row, std::string_view column_id) {
  const auto found = std::ranges::find(row.cells, column_id, &sync_lib::RowCell::column_id);
  return found == row.cells.end() ? nullptr : &*found;
}

std::size_t line_count(std::span<const float> chip_widths, float available) {
  return pack_chip_lines(chip_widths, available).size();
}

// The height a person cell needs for the chips of its people; 0 without any.
float person_cell_height(const state::DatabaseState& state, std::string_view shown, float width, float chip_size) {
  if (shown.empty()) return 0;
  const float chip_height = std::max(1.3f * chip_size, 16.0f) + 4;
  std::vector<float> chips;
  for (const auto id : split_option_ids(shown)) {
    const auto fitted = fit_text_to_width(person_name(state, id), width - 80, chip_size);
    // Counts code points rather than bytes, so an accented letter is not taken for two glyphs.
    chips.push_back(14 + 20 + 0.58f * chip_size * static_cast<float>(base::utf8::count_code_points(fitted)));
  }
  const auto lines = static_cast<float>(line_count(chips, width - chip_lines_room));
  // Without this check, zero lines would give minus one gap plus the vertical room instead of "no
  // height needed".
  if (lines == 0) return 0;
  return (lines - 1) * chip_gap + lines * chip_height + cell_vertical_room;
}

// Works like the person variant, but from the option list and without the 16 px minimum for a
// line: at chip size 12 a line is 19.6 high. Reads `column.width`, which must be set before the
// call.
float multi_select_cell_height(const GridColumn& column, std::string_view shown, float chip_size) {
  // A column whose configuration did not read has no options, so its cells ask for no extra
  // height.
  if (shown.empty() || !column.config.options) return 0;
  std::vector<std::string> ids;
  for (const auto id : split_option_ids(shown)) ids.emplace_back(id);
  const auto chips = option_chip_widths(ids, *column.config.options, column.width, chip_size);
  const auto lines = static_cast<float>(line_count(chips, column.width - chip_lines_room));
  if (lines == 0) return 0;
  return lines * (1.3f * chip_size + 4) + (lines - 1) * chip_gap + cell_vertical_room;
}

}  // namespace

std::vector<GridColumn> visible_grid_columns(const state::DatabaseState& state) {
  std::vector<GridColumn> columns;
  columns.reserve(state.columns.size());
  for (const auto& column : state.columns) {
    const auto level = state.column_access.level_for(column.id);
    // Hidden columns are dropped before sorting, so an index into the result is not an index into
    // `state.columns`.
    if (level == state::AccessLevel::Hidden) continue;
    auto config = sync_lib::ColumnConfig::from_json(column.config_json);
    // Keeps a pointer to the state's column but owns the parsed configuration. An unreadable
    // configuration becomes an empty one, so the column still shows.
    columns.push_back(GridColumn{&column, config ? std::move(*config) : sync_lib::ColumnConfig{},
                                 level == state::AccessLevel::View, missing_column_width});
  }
  std::ranges::stable_sort(columns, {}, [](const GridColumn& column) { return column.column->order_key; });
  return columns;
}

std::vector<float> column_widths(const state::DatabaseState& state, std::span<const GridColumn> columns,
                                 float glyph_width) {
  // Counts bytes, so text outside ASCII is estimated wider than its number of letters suggests.
  // With a glyph width of 7, a 6-byte name plus the 3 for the icon gives 24 + 63 = 87, which the
  // floor raises to 120.
  const auto estimate = [glyph_width](std::size_t bytes) {
    return measured_text_margin + glyph_width * static_cast<float>(bytes);
  };
  const std::size_t rows = std::min(state.rows.size(), measured_rows);
  std::vector<float> widths;
  widths.reserve(columns.size());
  for (std::size_t index = 0; index < columns.size(); ++index) {
    const auto& column = columns[index];
    // "xx " stands for the type icon in front of the name.
    float width = std::max(automatic_width_floor, estimate(3 + column.column->name.size()));
    for (std::size_t position = 0; position < rows; ++position) {
      const auto* cell = cell_of(state.rows[position], column.column->id);
      // A missing cell or one without a value leaves the width as the name and the other rows made
      // it.
      if (cell == nullptr || !cell->value_json) continue;
      width = std::max(width, estimate(measured_text(state, column, *cell->value_json).size()));
    }
    // The floor already holds here, so what this adds is the ceiling: 80 bytes at a glyph width of
    // 7 estimate to 584 and are cut to 540.
    width = std::clamp(width, automatic_width_floor, automatic_width_ceiling);
    // Live widths are matched by position among the visible, sorted columns, so `columns` must
    // come in that order. The list may be shorter than the columns, and an entry of 0 means none
    // is set.
    if (index < state.column_widths.size() && state.column_widths[index] > 0) {
      width = state.column_widths[index];
    } else if (column.config.width && *column.config.width > 0) {
      width = static_cast<float>(*column.config.width);
    }
    widths.push_back(width);
  }
  return widths;
}

// The columns must already carry their final widths, since these decide how many lines the chips
// wrap into.
RowExtents row_extents(const state::DatabaseState& state, std::span<const GridColumn> columns, float scale) {
  const float chip_size = std::round(12 * scale);
  // Only person and multi-select cells can make a row taller.
  std::vector<const GridColumn*> chip_columns;
  for (const auto& column : columns) {
    if (column.column->column_type == "person" || column.column->column_type == "multi_select") {
      chip_columns.push_back(&column);
    }
  }
  // Cells of a column repeat their values (a status, a few people) across many rows: each distinct stored text is
  // worked out once per call. The keys view the rows' own texts, which outlive the call.
  std::vector<std::unordered_map<std::string_view, float>> known(chip_columns.size());
  const auto cell_height = [&](std::size_t index, std::string_view value_json) {
    // One lookup both finds a known height and reserves the place for a new one. The height also
    // depends on the column's type, options and width, which is why each chip column has a map of
    // its own.
    auto [entry, is_new] = known[index].try_emplace(value_json, 0.0f);
    if (!is_new) return entry->second;
    const GridColumn& column = *chip_columns[index];
    const std::string_view type = column.column->column_type;
    const std::string shown = values::cell_display_text(value_json, type);
    entry->second = type == "person" ? person_cell_height(state, shown, column.width, chip_size)
                                     : multi_select_cell_height(column, shown, chip_size);
    return entry->second;
  };

  // Rows list their cells in column order, so a column's cell usually sits where it sat in the row before: look
  // there first and search the row only when it is not.
  std::vector<std::size_t> cell_positions(chip_columns.size(), 0);
  const auto chip_cell = [&](const sync_lib::DatasourceRow& row, std::size_t index) -> const sync_lib::RowCell* {
    const std::string& id = chip_columns[index]->column->id;
    std::size_t& position = cell_positions[index];
    // The remembered position is just a guess: both the bound and the column id are checked, so a
    // row with fewer or differently ordered cells falls through to the search.
    if (position < row.cells.size() && row.cells[position].column_id == id) return &row.cells[position];
    const auto* cell = cell_of(row, id);
    // Turns the found cell's address back into an index for the next row. When the row lacks the
    // cell, the old position stays as the guess.
    if (cell != nullptr) position = static_cast<std::size_t>(cell - row.cells.data());
    return cell;
  };

  RowExtents extents;
  extents.tops.reserve(state.rows.size());
  extents.heights.reserve(state.rows.size());
  float top = 0;
  for (const auto& row : state.rows) {
    // Chips can raise this height but not lower it.
    float height = default_row_height;
    for (std::size_t index = 0; index < chip_columns.size(); ++index) {
      const auto* cell = chip_cell(row, index);
      if (cell != nullptr && cell->value_json) height = std::max(height, cell_height(index, *cell->value_json));
    }
    extents.tops.push_back(top);
    extents.heights.push_back(height);
    // The extra pixel is the line under the row: three rows of 40 start at 0, 41 and 82.
    top += height + 1;
  }
  return extents;
}

GridLayout lay_out_grid(const state::DatabaseState& state, const TableTextSizes& sizes, float glyph_width) {
  GridLayout grid;
  grid.columns = visible_grid_columns(state);
  // Widths are computed from the columns and then written back into them, before the row heights
  // that depend on them are taken.
  const auto widths = column_widths(state, grid.columns, glyph_width);
  for (std::size_t index = 0; index < grid.columns.size(); ++index) {
    grid.columns[index].width = widths[index];
    grid.columns_width += widths[index] + separator_slot_width;
  }
  // Two columns of 150 take 310; with the button room and the gutter that is 452, so the minimum
  // of 600 applies.
  grid.content_width =
      std::max(minimum_content_width, grid.columns_width + add_property_room + row_gutter_width);
  grid.rows = row_extents(state, grid.columns, sizes.scale);
  // Overwrites tops just set by `row_extents`; the heights stay as they are.
  if (state.group_column_id) grid.groups = place_group_sections(state, grid.rows, sizes);
  return grid;
}

bool is_always_built(const state::DatabaseState& state, std::size_t position) {
  // The match index is checked against the list first, as it may point past the end of the current
  // matches.
  if (state.current_match_index && *state.current_match_index < state.search_matches.size() &&
      state.search_matches[*state.current_match_index].row_position == position) {
    return true;
  }
  return state.editing_row_id && position < state.rows.size() && state.rows[position].id == *state.editing_row_id;
}

// Walks down the sections with a running `y` and writes row tops into `rows`, so `row_extents`
// must have filled it. With tab size 14 and header size 12 a group header takes 36, so the first
// header row starts at 36 and the first row at 36 + 37 = 73. After two rows of 40, `y` is 155; the
// button's 31.6, the bar's 10 and the gap of 8 bring it to 204.6, where the next group header
// begins.
std::vector<GroupPlacement> place_group_sections(const state::DatabaseState& state, RowExtents& rows,
                                                 const TableTextSizes& sizes) {
  const float group_header = std::max(1.3f * sizes.tab, 20.0f) + 16;
  const float new_row_button = 1.3f * sizes.header + 16;
  constexpr float section_gap = 8;
  std::vector<GroupPlacement> placements;
  placements.reserve(state.groups.size());
  float y = 0;
  for (const auto& group : state.groups) {
    y += group_header;
    if (state.collapsed_groups.contains(group.key)) {
      placements.push_back(GroupPlacement{group.key, std::nullopt});
      y += section_gap;
      continue;
    }
    placements.push_back(GroupPlacement{group.key, y});
    y += header_row_height + 1;
    for (const auto position : group.row_indices) {
      // Guards the write below against a group index beyond the measured rows.
      if (position >= rows.tops.size()) continue;
      // The limit applies to the position in `state.rows`, not to the count within the group, so a
      // group made up of late rows may build few or none of them.
      if (position >= group_rows_built && !is_always_built(state, position)) continue;
      rows.tops[position] = y;
      y += rows.heights[position] + 1;
    }
    // The section's sideways scroll area keeps room for its bar under the rows.
    y += new_row_button + table_scrollbar_room + section_gap;
  }
  return placements;
}

// Expects the ungrouped tops, which rise with the position. With an offset of 1000 and a viewport
// of 800 the window is 200 to 2600. For rows of 40, rows 0 to 3 end by 163 and become one space of
// 4 × 41 = 164, exactly the top of row 4; rows 4 to 63 are built, and the rest form a second
// space.
std::vector<BodyEntry> plan_body(const state::DatabaseState& state, const RowExtents& rows) {
  const double offset = state.scroll_offset;
  // The main scroll area reports its height only once it has scrolled; until then a screen's height stands in,
  // so that the first frames show the rows at the top rather than one row.
  const double viewport = state.viewport_height > 0 ? state.viewport_height : unreported_viewport_height;
  const double window_top = std::max(offset - viewport, 0.0);
  const double window_bottom = offset + 2 * viewport;


  std::vector<BodyEntry> entries;
  float skipped = 0;
  bool is_skipping = false;
  for (std::size_t position = 0; position < state.rows.size(); ++position) {
    const double top = rows.tops[position];
    const double height = rows.heights[position];
    const bool meets_window = top <= window_bottom && top + height >= window_top;
    const bool is_built = meets_window || is_always_built(state, position);
    if (is_built) {
      // The space for the skipped run must come before the built row, or that row would sit too
      // high. A focused row far outside the window therefore splits its run into two spaces.
      if (is_skipping) entries.push_back(BodyEntry{std::nullopt, skipped});
      is_skipping = false;
      skipped = 0;
      entries.push_back(BodyEntry{position, 0});
    } else {
      is_skipping = true;
      skipped += rows.heights[position] + 1;
    }
  }
  // A run that reaches the last row has no built row after it to close it, and without its space
  // the scrollable height would shrink.
  if (is_skipping) entries.push_back(BodyEntry{std::nullopt, skipped});
  return entries;
}

namespace {

// A stored viewport width of 0 or less stands for "not reported yet": the content area less the side padding.
EdgeFlags edges_of(const state::DatabaseState& state, float offset, float viewport, float columns_width) {
  if (viewport <= 0) viewport = std::max(state.viewport_width - 2 * table_side_padding, 0.0f);
  // With no width known from either source, neither edge is flagged.
  if (viewport <= 0) return {};
  const bool overflows = columns_width > viewport;
  // One pixel of tolerance at both ends keeps rounded offsets from flagging an edge. With columns
  // of 900 in a viewport of 500, left holds above offset 1 and right below 399.
  return EdgeFlags{overflows && offset > 1, overflows && offset < columns_width - viewport - 1};
}

float stored_or_zero(const std::unordered_map<std::string, float>& values, std::string_view key) {
  const auto found = values.find(std::string{key});
  return found == values.end() ? 0 : found->second;
}

}  // namespace

EdgeFlags edge_flags(const state::DatabaseState& state, float columns_width) {
  return edges_of(state, state.horizontal_offset, state.table_viewport_width, columns_width);
}

EdgeFlags group_edge_flags(const state::DatabaseState& state, std::string_view group_key, float columns_width) {
  // The first map supplies the section's offset and the second its viewport width. A group absent
  // from the second reads as 0 and so gets the fallback width.
  return edges_of(state, stored_or_zero(state.group_scroll_offsets_a, group_key),
                  stored_or_zero(state.group_scroll_offsets_b, group_key), columns_width);
}

namespace {

// x of a column's left edge in the grid: the gutter and every column before it with its slot; none when the
// column does not show.
std::optional<std::pair<float, float>> column_span(const GridLayout& grid, std::string_view column_id) {
  float x = row_gutter_width;
  for (const auto& column : grid.columns) {
    if (column.column->id == column_id) return std::pair{x, column.width};
    x += column.width + separator_slot_width;
  }
  return std::nullopt;
}

}  // namespace

float row_group_scroll(const state::DatabaseState& state, std::string_view row_id) {
  if (!state.group_column_id) return 0;
  const auto row = std::ranges::find(state.rows, row_id, &sync_lib::DatasourceRow::id);
  if (row == state.rows.end()) return 0;
  // Groups list their rows by position in `state.rows`, so the row id is turned into that position
  // before the groups are searched.
  const auto position = static_cast<std::size_t>(row - state.rows.begin());
  for (const auto& group : state.groups) {
    if (std::ranges::find(group.row_indices, position) == group.row_indices.end()) continue;
    const auto offset = state.group_scroll_offsets_a.find(group.key);
    return offset == state.group_scroll_offsets_a.end() ? 0 : offset->second;
  }
  return 0;
}

std::pair<float, float> row_extent(const state::DatabaseState& state, const GridLayout& grid,
                                   std::string_view row_id) {
  const auto row = std::ranges::find(state.rows, row_id, &sync_lib::DatasourceRow::id);
  const auto position = static_cast<std::size_t>(row - state.rows.begin());
  // Covers an unknown row id as well as a layout with fewer rows than the state has now.
  if (row == state.rows.end() || position >= grid.rows.tops.size()) return {0, default_row_height};
  return {grid.rows.tops[position], grid.rows.heights[position]};
}

toolkit::Rectangle cell_anchor_rect(const state::DatabaseState& state, const GridLayout& grid, std::string_view row_id,
                                    std::string_view column_id) {
  // With columns of 150 and 200 in front, the third column starts at 22 + 155 + 205 = 382.
  const auto span = column_span(grid, column_id).value_or(std::pair{row_gutter_width, missing_column_width});
  const auto [top, height] = row_extent(state, grid, row_id);
  return toolkit::Rectangle{span.first - row_group_scroll(state, row_id), top, span.second, height};
}

// Tests the open states one after another and returns at the first that is set, so the order of
// these blocks is the precedence.
std::optional<PopupFamily> popup_family(const state::DatabaseState& state, const GridLayout& grid) {
  if (state.add_column_open) {
    // Hangs from the spot just after the last column's separator slot.
    return PopupFamily{PopupKind::AddProperty, PopupLayer::Header,
                       toolkit::Rectangle{row_gutter_width + grid.columns_width, 0, 150, header_row_height},
                       DatabaseMessage{DatabaseMessage::CloseAddProperty{}}};
  }
  if (state.column_menu_column_id) {
    const float first_width = grid.columns.empty() ? missing_column_width : grid.columns.front().width;
    // A column that no longer shows still gets an anchor, at the first column's place, so the menu
    // stays open and can be dismissed.
    auto [x, width] = column_span(grid, *state.column_menu_column_id).value_or(std::pair{row_gutter_width, first_width});
    auto layer = PopupLayer::Header;
    float y = 0;
    if (state.column_menu_group_id) {
      // In the body layer, level with the group's header row and moved with the group's sideways scroll.
      layer = PopupLayer::Body;
      const auto offset = state.group_scroll_offsets_a.find(*state.column_menu_group_id);
      if (offset != state.group_scroll_offsets_a.end()) x -= offset->second;
      const auto group = std::ranges::find(grid.groups, *state.column_menu_group_id, &GroupPlacement::key);
      // A collapsed group has no header row, so the menu falls back to the top of the body.
      if (group != grid.groups.end()) y = group->header_row_top.value_or(0);
    }
    return PopupFamily{PopupKind::ColumnMenu, layer, toolkit::Rectangle{x, y, width, header_row_height},
                       DatabaseMessage{DatabaseMessage::CloseColumnMenu{}}};
  }
  // The cell editors share layer and anchor rule and differ in kind and dismiss message.
  const auto editor = [&](PopupKind kind, const state::CellRef& cell, DatabaseMessage dismiss) {
    return PopupFamily{kind, PopupLayer::Body, cell_anchor_rect(state, grid, cell.first, cell.second), std::move(dismiss)};
  };
  if (state.select_editor_cell) {
    return editor(PopupKind::OptionPicker, *state.select_editor_cell,
                  DatabaseMessage{DatabaseMessage::CloseOptionPicker{}});
  }
  if (state.person_editor_cell) {
    return editor(PopupKind::PersonPicker, *state.person_editor_cell,
                  DatabaseMessage{DatabaseMessage::ClosePersonPicker{}});
  }
  if (state.url_editor_cell) {
    return editor(PopupKind::LinkEditor, *state.url_editor_cell, DatabaseMessage{DatabaseMessage::CloseLinkEditor{}});
  }
  if (state.date_editor_cell) {
    return editor(PopupKind::DateEditor, *state.date_editor_cell, DatabaseMessage{DatabaseMessage::CloseDateEditor{}});
  }
  if (state.row_menu_row_id) {
    const auto [top, height] = row_extent(state, grid, *state.row_menu_row_id);
    return PopupFamily{PopupKind::RowMenu, PopupLayer::Body,
                       toolkit::Rectangle{4 - row_group_scroll(state, *state.row_menu_row_id), top,
                                          row_gutter_width, height},
                       DatabaseMessage{DatabaseMessage::CloseRowMenu{}}};
  }
  return std::nullopt;
}

}  // namespace app::ui::database_view
