// Datasource files as the server sends them, made by the sqlite3 tool: the tables without the indexes this client
// adds, a name column, rows with one stamped name cell each and the file's metadata. Shared by the snapshot tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <shell_command.hpp>

namespace app::testing {

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// Runs SQL on a file with the sqlite3 tool (through a script file beside it); what it printed.
inline std::string run_sqlite(const std::filesystem::path& file, std::string_view sql) {
  static int scripts = 0;
  const std::filesystem::path script = file.parent_path() / fmt::format("{}.{}.sql", file.filename().string(), ++scripts);
  std::ofstream(script) << sql;
  auto output = test_peers::run_command(fmt::format("sqlite3 -batch '{}' < '{}'", file.string(), script.string()));
  std::filesystem::remove(script);
  return output;
}

struct SnapshotSpec {
  std::string datasource_id;
  std::string snapshot_cursor;
  // Rows "s1" to "s<rows>", each with a name cell "snapshot row <n>" stamped first_stamp + n - 1.
  int rows = 0;
  std::uint64_t first_stamp = 0;
  // More SQL run in the same transaction.
  std::string extra;
};

// Makes the file at `path` (which must not exist) and returns its bytes.
inline std::vector<std::uint8_t> make_snapshot_file(const std::filesystem::path& path, const SnapshotSpec& spec) {
  std::string sql = R"(BEGIN;
CREATE TABLE _meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE _columns (id TEXT PRIMARY KEY, name TEXT NOT NULL, column_type TEXT NOT NULL,
  config_json TEXT NOT NULL DEFAULT '{}', order_key REAL NOT NULL, is_primary INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE _rows (id TEXT PRIMARY KEY, order_key REAL NOT NULL, access_role TEXT, document_id TEXT NOT NULL,
  created_at INTEGER NOT NULL, modified_at INTEGER NOT NULL, created_by TEXT NOT NULL, modified_by TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE _cells (row_id TEXT NOT NULL, column_id TEXT NOT NULL, value_json TEXT, hlc INTEGER NOT NULL,
  PRIMARY KEY (row_id, column_id));
INSERT INTO _columns (id, name, column_type, order_key, is_primary) VALUES ('c-name', 'Name', 'text', 1.0, 1);
)";
  sql += fmt::format("INSERT INTO _meta VALUES ('datasource_id', '{}');\n", spec.datasource_id);
  if (!spec.snapshot_cursor.empty()) {
    sql += fmt::format("INSERT INTO _meta VALUES ('snapshot_cursor', '{}');\n", spec.snapshot_cursor);
  }
  for (int row = 1; row <= spec.rows; ++row) {
    sql += fmt::format(
        "INSERT INTO _rows (id, order_key, document_id, created_at, modified_at, created_by, modified_by) "
        "VALUES ('s{0}', {0}, 'doc-s{0}', 1, 1, 'u', 'u');\n"
        "INSERT INTO _cells VALUES ('s{0}', 'c-name', '{{\"type\":\"Text\",\"value\":\"snapshot row {0}\"}}', {1});\n",
        row, spec.first_stamp + static_cast<std::uint64_t>(row) - 1);
  }
  sql += spec.extra;
  sql += "\nCOMMIT;\n";
  run_sqlite(path, sql);
  return read_bytes(path);
}

}  // namespace app::testing
