// The SQLite file of one datasource (tables _meta, _columns, _rows and _cells; see
// sync-lib/DATASOURCE_FORMAT.md): opening it, the operations that change it, and its
// metadata and log cursors. Every change arrives as an operation of the log and is
// idempotent: creations insert or ignore, removals set a flag, and a cell keeps the
// write with the newest clock stamp.
//
// Thread-safety: each statement holds the connection's lock for itself only, so the
// statements of one operation do not run as a unit; apply operations to one file one at a
// time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "op_schema/records.hpp"
#include "op_schema/sync_error.hpp"
#include "sync_lib/sql_connection.hpp"

namespace sync_lib {

struct DatasourceStore {
  // The id passed to open (not read back from the file).
  std::string datasource_id;
  std::shared_ptr<SqlConnection> connection;
};

namespace datasource_store {

using op_schema::SyncError;

// Datasource ids come from the server and name files. Only a plain token of 1 to 64 ASCII
// letters, digits, "-" and "_" (a UUID is one) names a file, so that no id can lead a path
// out of its folder; anything else is InvalidOp "Invalid datasource id: {}".
std::expected<void, SyncError> check_datasource_id(std::string_view datasource_id);

// The file "<folder>/<id>.sqlite" of a datasource and its baseline "<id>.sqlite.base" (the
// server's snapshot of it), once the id passed the check.
std::expected<std::filesystem::path, SyncError> file_path(const std::filesystem::path& folder,
                                                          std::string_view datasource_id);
std::expected<std::filesystem::path, SyncError> baseline_path(const std::filesystem::path& folder,
                                                              std::string_view datasource_id);

// The datasource that an operation of the file's kinds (columns, rows, cells, metadata)
// names; none for every other kind.
std::optional<std::string_view> datasource_of(const op_schema::Op& op);

// Opens (creating when missing) the SQLite file at `path`; the folder must exist.
// Failure: Other "Failed to open SQLite: storage error: open failed: …".
std::expected<std::shared_ptr<SqlConnection>, SyncError> open_connection(const std::string& path);

// Opens a file that came from elsewhere (a server's snapshot) for checking before it is
// used: in SQLite's defensive mode and with trusted_schema off, so that nothing its schema
// holds calls a function with side effects. Failure as open_connection.
std::expected<std::shared_ptr<SqlConnection>, SyncError> open_foreign_connection(const std::string& path);

// A cursor kept as text in `_meta`: signed decimal digits with an optional sign; none for
// anything else (blanks, a lone sign, out of range).
std::optional<std::int64_t> parse_cursor(std::string_view text);

// Opens the file in write-ahead-log mode, creates the tables and indexes it lacks and
// records `datasource_id` if the file holds none yet (the first id stored stays).
std::expected<DatasourceStore, SyncError> open(const std::string& path, std::string datasource_id);

// The live columns in column order (edit and visibility roles empty: the file has none).
std::expected<std::vector<op_schema::ColumnDef>, SyncError> get_columns(SqlConnection& connection);

// The newest clock stamp of any cell; 0 without cells.
std::expected<std::uint64_t, SyncError> max_cell_hlc(SqlConnection& connection);

// Applies one operation of the log with its entry's clock stamp and user id. True when
// applied; false when it is no database operation of this file's datasource, or a
// metadata write to a key the file keeps for itself.
std::expected<bool, SyncError> apply_op(DatasourceStore& store, const op_schema::Op& op, std::uint64_t hlc,
                                        std::string_view user_id);

// Writes a cell when its stamp is newer than the stored one, or equal with a bytewise
// greater value, so every replica ends with the same value whatever the order of the
// writes; then stamps the row's modified_at. True when it wrote.
std::expected<bool, SyncError> upsert_cell(SqlConnection& connection, std::string_view row_id,
                                           std::string_view column_id, std::string_view value_json,
                                           std::uint64_t hlc);

std::expected<std::optional<std::string>, SyncError> get_meta(SqlConnection& connection, std::string_view key);
std::expected<void, SyncError> set_meta(SqlConnection& connection, std::string_view key, std::string_view value);

struct LogCursors {
  std::int64_t server = 0;
  std::uint64_t local_seq = 0;

  friend bool operator==(const LogCursors&, const LogCursors&) = default;
};

// How far the file has caught up with the log. A file that only has the older single
// cursor has it converted (stored as the two keys, the old key deleted).
std::expected<LogCursors, SyncError> read_log_cursors(SqlConnection& connection);
std::expected<void, SyncError> write_log_cursors(SqlConnection& connection, std::int64_t server, std::uint64_t local_seq);

}  // namespace datasource_store
}  // namespace sync_lib
