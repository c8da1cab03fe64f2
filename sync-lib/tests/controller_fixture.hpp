// A database controller over a local store in memory (its clock on a wall clock moved by
// hand) and a folder of its own, with verbs for seeding databases, datasources and
// documents and for logging entries as this device or the server would.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "op_schema/records.hpp"
#include "sync_lib/database_controller.hpp"
#include "sync_lib/hlc.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace sync_lib::testing {

// 2023-11-14, in the millisecond part of a stamp.
inline constexpr std::uint64_t controller_start_ms = 1'700'000'000'000;

class ControllerFixture : public ::testing::Test {
 public:
  ControllerFixture()
      : folder(std::filesystem::temp_directory_path() /
               fmt::format("controller-test-{}-{}", ::getpid(), counter()++)) {
    store = LocalStore::open(memory, std::make_shared<Hlc>(wall)).value();
    controller.emplace(folder, store);
  }
  ~ControllerFixture() override {
    controller.reset();
    std::filesystem::remove_all(folder);
  }

  static op_schema::ColumnDef column(std::string id, bool is_primary = false) {
    return op_schema::ColumnDef{std::move(id), "Name", "text", "{}", 1.0, is_primary, "viewer", "editor"};
  }

  void seed_database(std::string id, std::string document_id = "", std::string collection_id = "col-1") {
    op_schema::DatabaseEntity database;
    database.id = std::move(id);
    database.collection_id = std::move(collection_id);
    database.document_id = std::move(document_id);
    ASSERT_TRUE(store->put_database(database));
  }
  void seed_datasource(std::string id, std::string database_id, double order_key = 1.0,
                       std::vector<op_schema::ColumnDef> columns = {column("c-name", true)}) {
    op_schema::DatasourceEntity datasource;
    datasource.id = std::move(id);
    datasource.database_id = std::move(database_id);
    datasource.order_key = order_key;
    datasource.columns = std::move(columns);
    ASSERT_TRUE(store->put_datasource(datasource));
  }
  void seed_document(std::string id, std::int64_t modified = 1) {
    op_schema::Document document;
    document.id = std::move(id);
    document.title = "Doc";
    document.modified = modified;
    document.modified_by = "someone";
    ASSERT_TRUE(store->put_document(document));
  }

  // An operation of this device: logged unacknowledged. Its sequence number.
  std::uint64_t submit(op_schema::op::Variant kind) {
    return store->submit_op(op_schema::Op{std::move(kind)}, "group").value();
  }
  // An operation received from the server (another client's), logged acknowledged with
  // the server cursor and not applied to the entity tables.
  void remote(op_schema::op::Variant kind, std::uint64_t server_cursor, std::uint64_t stamp = 0) {
    op_schema::LogEntry entry;
    entry.schema_version = 1;
    entry.op_id = fmt::format("remote-{}", server_cursor);
    entry.client_id = "client-other";
    entry.user_id = "u-other";
    entry.timestamp_hlc = stamp != 0 ? stamp : store->clock()->now();
    entry.op = op_schema::Op{std::move(kind)};
    ASSERT_TRUE(op_log_reader::record_remote_entry(*store, entry, server_cursor).value());
  }

  std::filesystem::path file_of(std::string_view datasource_id) const {
    return folder / fmt::format("{}.sqlite", datasource_id);
  }
  // The active file's answer to a statement: one line per row, values separated by "|".
  std::string sql(std::string_view query) const {
    std::string out;
    const auto rows = controller->active()->store.connection->query(query, {}).value();
    for (const auto& row : rows) {
      for (std::size_t index = 0; index < row.size(); ++index) {
        if (index > 0) out += "|";
        if (const auto* integer = row[index].integer()) out += std::to_string(*integer);
        if (const auto* real = row[index].real()) out += fmt::format("{}", *real);
        if (const auto* text = row[index].text()) out += *text;
      }
      out += "\n";
    }
    return out;
  }
  std::string live_row_ids() const { return sql("SELECT id FROM _rows WHERE deleted = 0 ORDER BY id"); }
  datasource_store::LogCursors cursors() const {
    return datasource_store::read_log_cursors(*controller->active()->store.connection).value();
  }

  base::ManualClock wall{std::chrono::system_clock::time_point{std::chrono::milliseconds{controller_start_ms}}};
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  SharedLocalStore store;
  std::filesystem::path folder;
  std::optional<DatabaseController> controller;

 private:
  static int& counter() {
    static int value = 0;
    return value;
  }
};

// The JSON of a text cell holding `text`.
inline std::string text_value(std::string_view text) {
  return fmt::format(R"({{"type":"Text","value":"{}"}})", text);
}

}  // namespace sync_lib::testing
