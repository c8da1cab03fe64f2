// Columns of the table on screen: renaming, resizing, date formats and the options of select columns. Every change
// of a configuration reads the stored text, changes one field and writes the whole text back through the controller
// as one undo group.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>

#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "base/uuid.hpp"
#include "editor_core/yjs/layout.hpp"
#include "state/database_columns.hpp"
#include "state/database_values.hpp"
#include "ui/database_view/option_colors.hpp"

namespace app::state {

namespace {

// Setters on DatabaseState hand change_config a small function that alters one field of a
// ColumnConfig. It reads the column's JSON from state.columns, runs the function, sends the result
// through write_column_config, then reloads the state and pushes the undo group; a function that
// returns false stops it before the write. The helpers in database_state serialize configurations,
// look up and create options and find the rows that hold one. Renaming a column bypasses the
// configuration and calls the controller directly. Deleting an option changes the configuration
// first and then the cells that held the option.
constexpr base::Logger kColumnsLog{"app::state::database_state"};

using sync_lib::ColumnConfig;
using sync_lib::SelectOption;

constexpr std::string_view kConfigNotUtf8 = "text is not valid UTF-8";

// Expects `out` to start with the opening brace: a length of 1 means no field has been written
// yet, so no comma is due. The key goes in unescaped and must therefore be plain text such as the
// literals used below.
bool append_key(std::string& out, std::string_view key) {
  if (out.size() > 1) out += ',';
  out += '"';
  out += key;
  out += "\":";
  return true;
}

// On false, `out` is left with a half-written object, so the caller has to drop the whole text.
bool append_option(std::string& out, const SelectOption& option) {
  out += R"({"id":)";
  if (!base::json::append_string(out, option.id)) return false;
  out += R"(,"label":)";
  if (!base::json::append_string(out, option.label)) return false;
  out += R"(,"color":)";
  if (!base::json::append_string(out, option.color)) return false;
  out += '}';
  return true;
}

std::string_view format_name(sync_lib::NumberFormat format) {
  switch (format) {
    case sync_lib::NumberFormat::Plain: return "plain";
    case sync_lib::NumberFormat::Currency: return "currency";
    case sync_lib::NumberFormat::Percent: return "percent";
  }
  // Reached only by a value outside the enumerators, which is then written as plain.
  return "plain";
}

char fold_ascii_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded, byte by byte, so "Done" equals "DONE" while accented letters must match
// exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, fold_ascii_case, fold_ascii_case);
}

// The pointer leads into `columns` and must not be used after that vector changes, for instance
// across a reload.
const op_schema::ColumnDef* find_column(const std::vector<op_schema::ColumnDef>& columns, std::string_view column_id) {
  const auto found = std::ranges::find(columns, column_id, &op_schema::ColumnDef::id);
  return found == columns.end() ? nullptr : &*found;
}

// The column's configuration to change: empty for a missing column (the controller then reports it), none for a
// stored text that does not read, after logging why.
std::optional<ColumnConfig> config_to_change(const DatabaseState& state, std::string_view column_id) {
  const auto* column = find_column(state.columns, column_id);
  if (!column) return ColumnConfig{};
  auto config = ColumnConfig::from_json(column->config_json);
  if (!config) {
    kColumnsLog.error("Column config of {} is unreadable, left unchanged: {}", column_id, config.error().message);
    return std::nullopt;
  }
  return std::move(*config);
}

// Reads the configuration, lets `change` alter it (false: nothing changed, nothing written), writes it back and
// records the group. `failure` names the operation in the log.
void change_config(DatabaseState& state, std::string_view column_id, fmt::format_string<const op_schema::SyncError&> failure,
                   const std::function<bool(ColumnConfig&)>& change) {
  auto config = config_to_change(state, column_id);
  if (!config || !change(*config)) return;
  auto group = database_state::write_column_config(state, column_id, *config, failure);
  if (!group) return;
  state.reload();
  state.push_undo_entry(std::move(*group));
}

// Applies `change` to every option with the id; whether any changed.
bool change_options(ColumnConfig& config, std::string_view option_id, const std::function<bool(SelectOption&)>& change) {
  if (!config.options) return false;
  bool changed = false;
  for (auto& option : *config.options) {
    // `change` stands before the `||` so that it still runs for later options with the same id
    // once one has changed.
    if (option.id == option_id) changed = change(option) || changed;
  }
  return changed;
}

// Option ids made here are UUID texts, which appear as they are in a cell's JSON; such an id narrows the read of the
// table to the rows whose cell text contains it. Any other id is looked for in every row.
bool is_plain_id(std::string_view id) {
  // Letters, digits and hyphens are never escaped in JSON, whereas a quote or backslash would be,
  // and a search for the raw id would then miss the cell. An empty id is refused because every
  // text contains it.
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

}  // namespace

namespace database_state {

// Only fields that hold a value are written, so a reset field disappears from the stored text. A
// percent format with precision 2 and nothing else gives {"format":"percent","precision":2}. Text
// that cannot be written as JSON fails the whole call, so no partial configuration gets out.
std::expected<std::string, std::string> column_config_json(const ColumnConfig& config) {
  std::string out = "{";
  if (config.format) {
    append_key(out, "format");
    out += '"';
    out += format_name(*config.format);
    out += '"';
  }
  if (config.precision) {
    append_key(out, "precision");
    out += std::to_string(*config.precision);
  }
  if (config.options) {
    append_key(out, "options");
    out += '[';
    for (std::size_t index = 0; index < config.options->size(); ++index) {
      if (index > 0) out += ',';
      if (!append_option(out, (*config.options)[index])) return std::unexpected(std::string(kConfigNotUtf8));
    }
    out += ']';
  }
  if (config.include_time) {
    append_key(out, "include_time");
    out += *config.include_time ? "true" : "false";
  }
  if (config.date_format) {
    append_key(out, "date_format");
    if (!base::json::append_string(out, *config.date_format)) return std::unexpected(std::string(kConfigNotUtf8));
  }
  if (config.width) {
    append_key(out, "width");
    out += editor_core::yjs::format_attr_number(*config.width);
  }
  out += '}';
  return out;
}

// Returns the undo group of the write. None means the text could not be built, there is no
// controller or the controller refused; callers must then neither reload nor push an entry. The
// reload is left to the caller.
std::optional<std::string> write_column_config(DatabaseState& state, std::string_view column_id,
                                               const ColumnConfig& config,
                                               fmt::format_string<const op_schema::SyncError&> failure) {
  const auto json = column_config_json(config);
  if (!json) {
    kColumnsLog.error("Failed to serialize column config: {}", json.error());
    return std::nullopt;
  }
  if (!state.controller) return std::nullopt;
  auto written = state.controller->update_column_config(column_id, *json);
  if (!written) {
    kColumnsLog.error(failure, std::as_const(written.error()));
    return std::nullopt;
  }
  return std::move(*written);
}

// A missing column, an unreadable configuration and one without options all give an empty list.
// Code that writes options back starts from config_to_change instead, which keeps the unreadable
// case apart and so does not overwrite it.
std::vector<SelectOption> column_options(std::span<const op_schema::ColumnDef> columns, std::string_view column_id) {
  const auto column = std::ranges::find(columns, column_id, &op_schema::ColumnDef::id);
  if (column == columns.end()) return {};
  auto config = ColumnConfig::from_json(column->config_json);
  if (!config || !config->options) return {};
  return std::move(*config->options);
}

// The list is taken by value so that the label can be moved out of it.
std::optional<std::string> option_label(std::vector<SelectOption> options, std::string_view option_id) {
  const auto found = std::ranges::find(options, option_id, &SelectOption::id);
  if (found == options.end()) return std::nullopt;
  return std::move(found->label);
}

// The result points into the caller's list and lives no longer than that list. With several
// matches the first one wins.
const SelectOption* option_with_label(std::span<const SelectOption> options, std::string_view label) {
  const auto found = std::ranges::find_if(
      options, [&](const SelectOption& option) { return equals_ignoring_ascii_case(option.label, label); });
  return found == options.end() ? nullptr : &*found;
}

// The position counts visible columns only, so it is not an index into state.columns.
std::optional<std::string> column_id_at_position(const DatabaseState& state, std::size_t position) {
  auto ids = visible_column_ids(state);
  if (position >= ids.size()) return std::nullopt;
  return std::move(ids[position]);
}

// Picks the palette colour used least among the options, which keeps neighbouring choices apart
// until the palette runs out. Options whose colour is not among the candidates count for nothing.
std::string_view automatic_option_color(std::span<const SelectOption> options) {
  using ui::database_view::OPTION_COLORS;
  constexpr std::size_t kFirst = 2;  // Default and Gray are never chosen automatically.
  std::array<std::size_t, OPTION_COLORS.size()> uses{};
  for (const auto& option : options) {
    for (std::size_t index = kFirst; index < OPTION_COLORS.size(); ++index) {
      if (equals_ignoring_ascii_case(option.color, OPTION_COLORS[index].color)) ++uses[index];
    }
  }
  std::size_t chosen = kFirst;
  for (std::size_t index = kFirst; index < OPTION_COLORS.size(); ++index) {
    // The strict comparison leaves a tie with the lower index: if index 2 is used once and 3 and 4
    // not at all, 3 is chosen.
    if (uses[index] < uses[chosen]) chosen = index;
  }
  return OPTION_COLORS[chosen].color;
}

// Returns the id of the option with this label, creating it if needed, so asking for "done" when
// "Done" exists yields the existing id and writes nothing. None means a blank label or an
// unreadable configuration. A new option is its own configuration write, with its own reload and
// undo entry.
std::optional<std::string> new_select_option(DatabaseState& state, std::string_view column_id, std::string_view text) {
  const std::string_view label = base::unicode::trim_white_space(text);
  if (label.empty()) return std::nullopt;
  auto config = config_to_change(state, column_id);
  if (!config) return std::nullopt;
  auto options = config->options.value_or(std::vector<SelectOption>{});
  if (const auto* same = option_with_label(options, label)) return same->id;
  SelectOption option{base::new_uuid_v4(), std::string(label), std::string(automatic_option_color(options))};
  // Copied now because the option is moved into the list on the next line.
  std::string id = option.id;
  options.push_back(std::move(option));
  state.update_column_config(column_id, std::move(options));
  return id;
}

std::vector<std::string> rows_with_option(std::span<const sync_lib::DatasourceRow> rows, bool is_multi_select,
                                          std::string_view column_id, std::string_view option_id) {
  std::vector<std::string> ids;
  for (const auto& row : rows) {
    // A span of just this row makes the cell readers look at it alone rather than search the whole
    // list for its id.
    const Rows one(&row, 1);
    bool holds = false;
    if (is_multi_select) {
      const auto values = cell_multi_select_values(one, row.id, column_id);
      holds = std::ranges::find(values, option_id) != values.end();
    } else {
      holds = cell_select_value(one, row.id, column_id) == option_id;
    }
    if (holds) ids.push_back(row.id);
  }
  return ids;
}

}  // namespace database_state

void DatabaseState::rename_column(std::string_view column_id) {
  const std::string_view name = base::unicode::trim_white_space(column_rename_text);
  if (name.empty()) return;
  const auto* column = find_column(columns, column_id);
  // An unchanged name ends here, so it leaves no empty step in the undo history.
  if (!column || column->name == name || !controller) return;
  // `name` is a view of column_rename_text and `column` points into `columns`; both are used for
  // the last time here, before the reload can replace what they refer to.
  auto renamed = controller->rename_column(column_id, name, column->column_type);
  if (!renamed) {
    kColumnsLog.error("Failed to rename column: {}", renamed.error());
    return;
  }
  reload();
  push_undo_entry(std::move(*renamed));
}

void DatabaseState::set_column_width(std::string_view column_id, double width) {
  change_config(*this, column_id, "Failed to update column width: {}", [&](ColumnConfig& config) {
    // A width that is no finite positive number has no place on screen: it removes the stored one.
    if (!(width > 0) || !std::isfinite(width)) {
      // With no stored width there is nothing to remove, and returning false avoids a write. NaN
      // also lands in this branch, since it fails the `width > 0` test.
      if (!config.width) return false;
      config.width.reset();
      return true;
    }
    if (config.width == width) return false;
    config.width = width;
    return true;
  });
}

void DatabaseState::set_date_format(std::string_view column_id, std::string_view date_format) {
  change_config(*this, column_id, "Failed to update date format: {}", [&](ColumnConfig& config) {
    // An unset format compares unequal to any text, so the first format chosen is always written.
    if (config.date_format == date_format) return false;
    config.date_format = std::string(date_format);
    return true;
  });
}

void DatabaseState::update_column_config(std::string_view column_id, std::vector<SelectOption> options) {
  change_config(*this, column_id, "Failed to update column config: {}", [&](ColumnConfig& config) {
    // The list can be moved because change_config runs this function at most once. It is written
    // even if equal to the old one, as no comparison is made.
    config.options = std::move(options);
    return true;
  });
}

// Cells refer to an option by its id, which stays the same, so a new label needs no cell writes.
void DatabaseState::rename_select_option(std::string_view column_id, std::string_view option_id,
                                         std::string_view label) {
  const std::string_view trimmed = base::unicode::trim_white_space(label);
  if (trimmed.empty()) return;
  change_config(*this, column_id, "Failed to update column config: {}", [&](ColumnConfig& config) {
    return change_options(config, option_id, [&](SelectOption& option) {
      if (option.label == trimmed) return false;
      option.label = std::string(trimmed);
      return true;
    });
  });
}

void DatabaseState::set_select_option_color(std::string_view column_id, std::string_view option_id,
                                            std::string_view color) {
  change_config(*this, column_id, "Failed to update column config: {}", [&](ColumnConfig& config) {
    return change_options(config, option_id, [&](SelectOption& option) {
      if (option.color == color) return false;
      option.color = std::string(color);
      return true;
    });
  });
}

void DatabaseState::delete_select_option(std::string_view column_id, std::string_view option_id) {
  const auto* column = find_column(columns, column_id);
  // Decided before update_column_config below, whose reload may leave `column` pointing at nothing
  // valid.
  const bool is_multi_select = column && column->column_type == "multi_select";
  auto config = config_to_change(*this, column_id);
  if (!config) return;
  auto options = config->options.value_or(std::vector<SelectOption>{});
  std::erase_if(options, [&](const SelectOption& option) { return option.id == option_id; });
  update_column_config(column_id, std::move(options));

  // Every live row that holds the option, not only the loaded page: a cell past it would keep an option the column
  // no longer has.
  if (!controller || !controller->active() || !may_write_cell(column_id)) return;
  sync_lib::RowQuery query{sort_specs, {}, std::nullopt, 0};
  if (is_plain_id(option_id)) {
    query.filters.push_back(sync_lib::RowFilter{std::string(column_id), std::string(option_id),
                                                sync_lib::FilterOp::Contains});
  }
  auto holders = controller->query_active_rows(query);
  if (!holders) {
    kColumnsLog.error("Failed to read rows holding the deleted option: {}", holders.error());
    return;
  }
  bool wrote = false;
  for (const auto& row : *holders) {
    const database_state::Rows one(&row, 1);
    // The filter only matches text: a search for id "a1" also finds a cell holding "a12". This
    // check compares whole ids, and it does all the sorting out when the id was not plain and no
    // filter was set.
    if (database_state::rows_with_option(one, is_multi_select, column_id, option_id).empty()) continue;
    sync_lib::SyncResult<sync_lib::CellUpdateOutcome> written;
    if (is_multi_select) {
      auto kept = database_state::cell_multi_select_values(one, row.id, column_id);
      std::erase(kept, option_id);
      written = controller->update_cell(row.id, column_id, database_state::multi_select_cell_json(kept));
      if (!written) kColumnsLog.error("Failed to set multi-select cell: {}", written.error());
    } else {
      // A select cell holds a single option, so it is emptied, while a multi-select cell above
      // keeps its other ids.
      written = controller->update_cell(row.id, column_id, database_state::select_cell_json(""));
      if (!written) kColumnsLog.error("Failed to set select cell: {}", written.error());
    }
    // A failed cell is logged and passed over, and the remaining rows are still handled.
    if (!written) continue;
    // Each rewritten cell is an undo step of its own, separate from the step for the
    // configuration.
    push_undo_entry(std::move(written->undo_group_id));
    wrote = true;
  }
  // One re-read after all the cells rather than one per cell.
  if (wrote) refresh_rows();
}

}  // namespace app::state
