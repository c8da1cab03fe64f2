// A local store in memory with the assistant's database controller over a folder of its
// own, and verbs that build databases the way the application does: a database with its
// document, first table and primary "Name" column as one undo step, further tables and
// columns, and rows with short ids logged as operations that the controller replays when
// it opens the table.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <shell_command.hpp>

#include "agent_tools/chat_setup/database_tools.hpp"
#include "sync_lib/database_controller.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace agent_tools::chat_setup::testing {

// The sqlite3 tool reads the controller's files.
using test_peers::run_command;

// The JSON of a text cell.
inline std::string text_cell(std::string_view text) {
  return nlohmann::json{{"type", "Text"}, {"value", text}}.dump();
}

class DatabaseFixture : public ::testing::Test {
 public:
  DatabaseFixture()
      : folder(std::filesystem::temp_directory_path() /
               fmt::format("chat-setup-test-{}-{}", ::getpid(), counter()++)) {
    store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
    controller.emplace(folder, store);
  }
  ~DatabaseFixture() override {
    controller.reset();
    std::filesystem::remove_all(folder);
  }

  struct Database {
    std::string id;
    std::string document_id;
    std::string datasource_id;
    std::string primary_column_id;
  };

  // A database of the organisation, its document titled `name`.
  Database make_database(std::string name, std::string org_id = "org-1") {
    Database made;
    made.id = store->create_database("col-1", std::move(name), std::move(org_id)).value();
    made.document_id = sync_lib::local_store::get_database(*store, made.id).value()->document_id;
    const auto datasources = sync_lib::local_store::list_datasources(*store, made.id).value();
    made.datasource_id = datasources.at(0).id;
    made.primary_column_id = datasources.at(0).columns.at(0).id;
    return made;
  }

  void submit(op_schema::op::Variant kind) {
    ASSERT_TRUE(store->submit_op(op_schema::Op{std::move(kind)}, "setup"));
  }

  void add_table(const Database& database, std::string id, std::string name, double order_key,
                 std::string column_id = "") {
    submit(op_schema::CreateDatasource{id, database.id, std::move(name), order_key});
    if (!column_id.empty()) {
      submit(op_schema::AddColumn{id, std::move(column_id), "Title", "text", "{}", 0, true, "viewer", "editor"});
    }
  }

  void add_column(std::string_view datasource_id, std::string id, std::string name, std::string type,
                  std::string config = "{}", double order_key = 1) {
    submit(op_schema::AddColumn{std::string(datasource_id), std::move(id), std::move(name), std::move(type),
                                std::move(config), order_key, false, "viewer", "editor"});
  }

  // A row "r{index:04}" in order, with a cell per (column, cell JSON) pair.
  void add_row(std::string_view datasource_id, int index,
               const std::vector<std::pair<std::string, std::string>>& cells = {}, std::string document_id = "") {
    const std::string row_id = fmt::format("r{:04}", index);
    submit(op_schema::CreateRow{std::string(datasource_id), row_id, static_cast<double>(index), "",
                                std::move(document_id)});
    for (const auto& [column_id, value] : cells) {
      submit(op_schema::UpdateCell{std::string(datasource_id), row_id, column_id, value});
    }
  }

  // The read tool's answer, or "!" and its failure.
  std::string read(std::string_view tool, const nlohmann::json& arguments) {
    const auto answer = database_read_tool(*controller, *store, tool, arguments);
    return answer ? *answer : "!" + answer.error().message;
  }
  std::string write(std::string_view tool, const nlohmann::json& arguments) {
    const auto answer = database_write_tool(*controller, *store, rows_cache, tool, arguments);
    return answer ? *answer : "!" + answer.error().message;
  }

  std::filesystem::path file_of(std::string_view datasource_id) const {
    return folder / fmt::format("{}.sqlite", datasource_id);
  }

  sync_lib::SharedLocalStore store;
  std::filesystem::path folder;
  std::optional<sync_lib::DatabaseController> controller;
  RowsCache rows_cache;

 private:
  static int& counter() {
    static int value = 0;
    return value;
  }
};

}  // namespace agent_tools::chat_setup::testing
