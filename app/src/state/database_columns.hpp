// Columns of the table on screen as the database view reads and changes them: the stored configuration text of a
// column (its ColumnConfig), the options of select and multi-select columns, the automatic colour of a new option,
// and the lookups the resize handles and the option editor use.
//
// Stored configuration, compact, each key only when set and in this order:
//   {"format":"currency","precision":2,"options":[{"id":"o1","label":"Done","color":"#e0cfc4"}],
//    "include_time":true,"date_format":"mdy","width":240.0}
// with {} for a configuration that sets nothing. The width is written in the float form that always shows it is one
// ("240.0", "1.5", "1e+300"; null for a value that is not finite).
//
// Thread-safety: main thread only for the functions taking the state; the others are pure.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "op_schema/records.hpp"
#include "state/database_state.hpp"
#include "sync_lib/column_config.hpp"
#include "sync_lib/datasource_row.hpp"

namespace app::state::database_state {

// The configuration's stored text; the error says why it has none (a text that is not valid UTF-8).
std::expected<std::string, std::string> column_config_json(const sync_lib::ColumnConfig& config);

// Writes the configuration's stored text through the controller; its undo group, or none (a failure is logged, with
// `failure` naming the operation for the controller's error; nothing is written without a controller).
std::optional<std::string> write_column_config(DatabaseState& state, std::string_view column_id,
                                               const sync_lib::ColumnConfig& config,
                                               fmt::format_string<const op_schema::SyncError&> failure);

// The column's options; empty when the column is missing, its configuration does not read or has none.
std::vector<sync_lib::SelectOption> column_options(std::span<const op_schema::ColumnDef> columns,
                                                   std::string_view column_id);
// The label of the first option with the id.
std::optional<std::string> option_label(std::vector<sync_lib::SelectOption> options, std::string_view option_id);

// The first option whose label equals `label` without ASCII case ("done" finds "DONE"); null when none does.
const sync_lib::SelectOption* option_with_label(std::span<const sync_lib::SelectOption> options, std::string_view label);

// The id of the column shown at a display position: the visible columns by ascending order key, as the table view
// lays them out (hidden columns take no position); none past the end.
std::optional<std::string> column_id_at_position(const DatabaseState& state, std::size_t position);

// The colour a new option takes among `options`: the first of the palette's entries Brown to Red that no option
// uses, else the one fewest options use (the earlier on a tie). Colours compare without ASCII case.
std::string_view automatic_option_color(std::span<const sync_lib::SelectOption> options);

// The id of the column's option labelled with the trimmed text (ASCII case aside), adding one with an automatic
// colour when there is none; none for a blank text or a column whose configuration does not read. Without a
// controller the new option's id comes back although nothing was stored.
std::optional<std::string> new_select_option(DatabaseState& state, std::string_view column_id, std::string_view text);

// The ids of the rows whose cell in the column holds the option (in a multi-select list, or as the one selected
// option), in row order.
std::vector<std::string> rows_with_option(std::span<const sync_lib::DatasourceRow> rows, bool is_multi_select,
                                          std::string_view column_id, std::string_view option_id);

}  // namespace app::state::database_state
