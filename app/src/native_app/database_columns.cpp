/*
 * Turns the text typed for a new group into a select option of the grouping column. The order
 * matters: the column's configuration is read, extended and written through the view state, and
 * only then are the columns read again and the rows regrouped. A failed write returns before the
 * input is emptied, so the typed name stays.
 */
#include "native_app/database_columns.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "base/uuid.hpp"
#include "state/database_columns.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kGroupOptionLog{"app::native_app"};

}  // namespace

void create_group_option(state::DatabaseState& state) {
  const std::string name(base::unicode::trim_white_space(state.new_group_option_text));
  if (name.empty() || !state.group_column_id) return;
  const std::string column_id = *state.group_column_id;
  const auto column = std::ranges::find(state.columns, column_id, &op_schema::ColumnDef::id);
  if (column == state.columns.end()) return;
  auto config = sync_lib::ColumnConfig::from_json(column->config_json);
  if (!config) {
    kGroupOptionLog.error("Column config of {} is unreadable, left unchanged: {}", column_id, config.error().message);
    return;
  }
  // A configuration without an option list gets an empty one, so that a first option can be added.
  auto& options = config->options ? *config->options : config->options.emplace();
  if (!state::database_state::option_with_label(options, name)) {
    // Picked before the push, so that it depends only on the options already there.
    std::string color(state::database_state::automatic_option_color(options));
    options.push_back(sync_lib::SelectOption{base::new_uuid_v4(), name, std::move(color)});
  }
  auto group = state::database_state::write_column_config(state, column_id, *config,
                                                         "Failed to create new group option: {}");
  if (!group) return;
  if (auto read = state.controller->active_columns()) state.columns = std::move(*read);
  state.new_group_option_text.clear();
  state.push_undo_entry(std::move(*group));
  state.regroup();
}

}  // namespace app::native_app
