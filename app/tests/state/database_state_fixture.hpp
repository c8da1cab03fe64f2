// A database view state on tables built through a real database controller and local store (in memory), each test
// in a folder of its own for the datasource files, with verbs to add tables, columns, rows and stored metadata.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "state/app_state.hpp"
#include "state/database_state.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace app::state::test {

inline std::string number_value(double value) { return fmt::format(R"({{"type":"Number","value":{}}})", value); }
inline std::string text_value(std::string_view text) { return fmt::format(R"({{"type":"Text","value":"{}"}})", text); }
inline std::string select_value(std::string_view option) {
  return fmt::format(R"({{"type":"Select","value":"{}"}})", option);
}

inline constexpr std::string_view kStatusOptions =
    R"({"options":[{"id":"o-todo","label":"Todo","color":"red"},{"id":"o-done","label":"Done","color":"green"}]})";

class DatabaseStateTest : public ::testing::Test {
 protected:
  DatabaseStateTest()
      : folder(std::filesystem::temp_directory_path() / fmt::format("database-state-test-{}-{}", ::getpid(), ++count)) {
    store = sync_lib::LocalStore::open(memory).value();
    state.controller.emplace(folder, store);
    database_id = store->create_database("col-1", "Projects", "org-1").value();
    first_table = sync_lib::local_store::list_datasources(*store, database_id).value().front().id;
  }
  ~DatabaseStateTest() override {
    state.controller.reset();
    std::filesystem::remove_all(folder);
  }

  // A second table of the database, after the first, with its primary column.
  std::string add_table(std::string name) {
    const std::string id = fmt::format("table-{}", name);
    EXPECT_TRUE(store->submit_op(op_schema::Op{op_schema::CreateDatasource{id, database_id, name, 5.0}}, "g"));
    EXPECT_TRUE(store->submit_op(
        op_schema::Op{op_schema::AddColumn{id, id + "-name", "Name", "text", "{}", 0.0, true, "viewer", "editor"}},
        "g"));
    return id;
  }

  void load() { ASSERT_TRUE(state.load_datasource(database_id)); }

  // A column of the table on screen; its id.
  std::string add_column(std::string_view name, std::string_view type, std::string_view config = "{}") {
    auto created = state.controller->add_column(name, type);
    EXPECT_TRUE(created);
    if (config != "{}") {
      EXPECT_TRUE(state.controller->update_column_config(created->column.id, config));
    }
    return created->column.id;
  }
  // A row of the table on screen with the given cells; its id.
  std::string add_row(const std::vector<std::pair<std::string, std::string>>& cells = {}) {
    auto created = state.controller->create_row();
    EXPECT_TRUE(created);
    for (const auto& [column_id, value] : cells) {
      EXPECT_TRUE(state.controller->update_cell(created->row.id, column_id, value));
    }
    return created->row.id;
  }
  void set_meta(std::string_view key, std::string_view value) {
    ASSERT_TRUE(state.controller->set_datasource_meta(key, value));
  }
  std::size_t logged_entries() const { return memory->scan_all(sync_stack_local::KvTable::OpLog).value().size(); }

  std::vector<std::string> row_ids() const {
    std::vector<std::string> ids;
    for (const auto& row : state.rows) ids.push_back(row.id);
    return ids;
  }
  std::vector<std::string> group_keys() const {
    std::vector<std::string> keys;
    for (const auto& group : state.groups) keys.push_back(group.key);
    return keys;
  }
  // The value JSON of a loaded row's cell; empty when it has none.
  std::string cell_of(std::string_view row_id, std::string_view column_id) const {
    const auto row = std::ranges::find(state.rows, row_id, &sync_lib::DatasourceRow::id);
    if (row == state.rows.end()) return "";
    const auto cell = std::ranges::find(row->cells, column_id, &sync_lib::RowCell::column_id);
    return cell == row->cells.end() || !cell->value_json ? "" : *cell->value_json;
  }

  static inline int count = 0;
  std::filesystem::path folder;
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  sync_lib::SharedLocalStore store;
  // The application state around the view's, for the dispatch's operations.
  AppState app;
  DatabaseState& state = app.database_state;
  std::string database_id;
  std::string first_table;
};

}  // namespace app::state::test
