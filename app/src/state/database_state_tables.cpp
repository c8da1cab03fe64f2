// The tables of the open database: creating one and renaming one in place. Both write to the operation log directly
// under an undo group of their own, so that one undo takes the whole change back.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "base/uuid.hpp"
#include "state/database_state.hpp"
#include "sync_lib/entity_reads.hpp"

namespace app::state {

namespace {

constexpr base::Logger kDatabaseTablesLog{"app::state::database_state"};

using op_schema::SyncError;

// "Table n" for the smallest n from 1 that no table carries (names compared exactly), else one past the count.
std::string new_table_name(const std::vector<op_schema::DatasourceEntity>& tables) {
  std::unordered_set<std::string_view> names;
  for (const auto& table : tables) names.insert(table.name);
  for (std::size_t number = 1; number <= tables.size(); ++number) {
    std::string name = fmt::format("Table {}", number);
    if (!names.contains(name)) return name;
  }
  return fmt::format("Table {}", tables.size() + 1);
}

// Logs the table and its primary column under one new undo group and reads the table back. The group id and the
// table.
sync_lib::SyncResult<std::pair<std::string, op_schema::DatasourceEntity>> write_new_table(
    sync_lib::DatabaseController& controller, std::string name) {
  if (!controller.active()) return std::unexpected(SyncError::invalid_op("No database is open"));
  sync_lib::LocalStore& store = *controller.local_store();
  const std::string database_id = controller.active()->database_id;
  const auto stored = VARLO_TRY(sync_lib::local_store::list_datasources(store, database_id));
  double order_key = 0;
  if (!stored.empty()) {
    order_key = std::ranges::max(stored, {}, &op_schema::DatasourceEntity::order_key).order_key + 1;
  }

  std::string table_id = base::new_uuid_v4();
  std::string column_id = base::new_uuid_v4();
  std::string group_id = base::new_uuid_v4();
  VARLO_TRY(store.submit_op(op_schema::Op{op_schema::CreateDatasource{table_id, database_id, std::move(name), order_key}},
                            group_id));
  VARLO_TRY(store.submit_op(op_schema::Op{op_schema::AddColumn{table_id, std::move(column_id), "Name", "text", "{}", 0.0,
                                                               true, "viewer", "editor"}},
                            group_id));
  auto created = VARLO_TRY(sync_lib::local_store::get_datasource(store, table_id));
  if (!created) return std::unexpected(SyncError::invalid_op("Datasource not persisted after create"));
  return std::pair{std::move(group_id), std::move(*created)};
}

// Logs the new name under a new undo group; none when the table already carries it.
sync_lib::SyncResult<std::optional<std::string>> write_table_name(sync_lib::LocalStore& store,
                                                                  const std::string& table_id, std::string_view name) {
  const auto stored = VARLO_TRY(sync_lib::local_store::get_datasource(store, table_id));
  if (!stored) return std::unexpected(SyncError::not_found(fmt::format("Datasource not found: {}", table_id)));
  if (stored->name == name) return std::nullopt;
  std::string group_id = base::new_uuid_v4();
  VARLO_TRY(store.submit_op(op_schema::Op{op_schema::RenameDatasource{table_id, std::string(name)}}, group_id));
  return std::optional<std::string>(std::move(group_id));
}

}  // namespace

void DatabaseState::create_table() {
  std::string name = new_table_name(tables);
  if (!controller) return;
  auto created = write_new_table(*controller, std::move(name));
  if (!created) {
    kDatabaseTablesLog.error("Failed to create table: {}", created.error());
    return;
  }
  auto& [group_id, table] = *created;
  const std::string table_id = table.id;
  tables.push_back(std::move(table));
  // Showing the table starts a fresh history; the creation is recorded after it so that it can be undone there.
  switch_datasource(table_id);
  push_undo_entry(std::move(group_id));
}

void DatabaseState::begin_table_rename(std::string_view table_id) {
  const auto table = std::ranges::find(tables, table_id, &op_schema::DatasourceEntity::id);
  table_rename_text = table == tables.end() ? std::string() : table->name;
  renaming_table_id = std::string(table_id);
}

void DatabaseState::rename_table() {
  if (!renaming_table_id) return;
  const std::string table_id = std::move(*renaming_table_id);
  renaming_table_id.reset();
  const std::string name(base::unicode::trim_white_space(table_rename_text));
  table_rename_text.clear();
  if (name.empty() || !controller) return;

  const auto written = write_table_name(*controller->local_store(), table_id, name);
  if (!written) {
    kDatabaseTablesLog.error("Failed to rename table: {}", written.error());
    return;
  }
  if (!*written) return;
  for (auto& table : tables) {
    if (table.id == table_id) table.name = name;
  }
  if (current_table && current_table->id == table_id) current_table->name = name;
  push_undo_entry(std::move(**written));
}

}  // namespace app::state
