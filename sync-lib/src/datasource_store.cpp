/*
 * Keeps one datasource in a SQLite file: it prepares the tables, applies operations from the log
 * to them and stores in _meta how far the log has been read. open pairs the connection with the
 * datasource's id, and apply_op uses that id to pass over operations meant for another datasource
 * before it acts on the kind. Columns and rows are marked as deleted and stay in their tables,
 * while competing cell values are settled by stamp. Database failures come back as SyncError with
 * a prefix naming the step.
 */
#include "sync_lib/datasource_store.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "datasource_values.hpp"
#include "sqlite_connection.hpp"

namespace sync_lib::datasource_store {
namespace {

using sync_stack_local::StoreError;
using detail::checked;
using detail::failed;
using detail::integer;
using detail::real_or_zero;
using detail::text_or_empty;

// Run on each open, so every statement must tolerate what already exists; a changed column list
// here would not alter tables in existing files. Nothing ties _cells to _rows or _columns, so a
// cell can be stored before its row. Its primary key allows one value per row and column, which
// the conflict clause in upsert_cell relies on.
constexpr std::string_view kTables =
    "CREATE TABLE IF NOT EXISTS _meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS _columns (id TEXT PRIMARY KEY, name TEXT NOT NULL, column_type TEXT NOT NULL, "
    "config_json TEXT NOT NULL DEFAULT '{}', order_key REAL NOT NULL, is_primary INTEGER NOT NULL DEFAULT 0, "
    "deleted INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS _rows (id TEXT PRIMARY KEY, order_key REAL NOT NULL, access_role TEXT, "
    "document_id TEXT NOT NULL, created_at INTEGER NOT NULL, modified_at INTEGER NOT NULL, created_by TEXT NOT NULL, "
    "modified_by TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS idx_rows_order ON _rows(order_key) WHERE deleted = 0;"
    "CREATE TABLE IF NOT EXISTS _cells (row_id TEXT NOT NULL, column_id TEXT NOT NULL, value_json TEXT, "
    "hlc INTEGER NOT NULL, PRIMARY KEY (row_id, column_id));";

// The tables, then the value indexes over detail::cell_value_of.
const std::string& schema() {
  // Formatted once, on the first call. Both indexes take their expression from cell_value_of, and
  // SQLite uses an expression index only where a query repeats the same expression, so queries
  // should build theirs from it too.
  static const std::string statements = fmt::format(
      "{0}"
      // Serves sorting by a column and finding the rows with one value in it (see row_query.cpp).
      // The value is guarded by json_valid, so that no stored text can make a cell write fail.
      "CREATE INDEX IF NOT EXISTS idx_cells_value ON _cells(column_id, ({1}), row_id);"
      // The same value lowered: the key of text-like columns.
      "CREATE INDEX IF NOT EXISTS idx_cells_lower ON _cells(column_id, lower({1}), row_id);",
      kTables, detail::cell_value_of("value_json"));
  return statements;
}

// Journaling, then mapped reads and a larger page cache: sorted pages of a large
// datasource read pages all over the file, and these keep a warm query from copying them
// in again.
constexpr std::string_view kPragmas =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA mmap_size = 268435456; PRAGMA cache_size = -32768;";

// Keys that say which log entries the file holds, or which datasource it is: an
// operation from the log must not move them, or the file would skip or replay entries.
constexpr std::string_view kReservedMetaKeys[] = {"datasource_id", "log_cursor_server", "log_cursor_local_seq",
                                                  "applied_cursor", "snapshot_cursor"};

// Decimal text with an optional leading "+"; anything else (a minus sign on an unsigned
// value, blanks, out of range) is no number.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  // from_chars accepts a minus sign but no plus, so the plus is removed by hand. A second sign is
  // refused, or "+-5" would be read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12x" stops before the end and is refused, as is a lone "+",
  // which is empty by now.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// True means that the statement ran, even if it matched no row.
std::expected<bool, SyncError> run(SqlConnection& connection, std::string_view sql,
                                   std::initializer_list<SqlValue> params, std::string_view prefix) {
  VARLO_TRY(checked(connection.execute(sql, std::span(params.begin(), params.size())), prefix));
  return true;
}

SqlValue real(double value) { return SqlValue(value); }
// Works in two steps so that applying the same operation again does no harm: a new id is inserted,
// a removed column is restored, and for a live one neither statement changes anything.
std::expected<bool, SyncError> add_column(SqlConnection& connection, const op_schema::AddColumn& op) {
  constexpr std::string_view prefix = "add_column failed";
  const std::int64_t is_primary = op.is_primary ? 1 : 0;
  // Both statements below bind this array by number, so its order must suit both. The operation's
  // roles are not among the values, as _columns has no place for them.
  const SqlValue insert[] = {op.id, op.name, op.column_type, op.config_json, real(op.order_key), is_primary};
  const auto inserted = VARLO_TRY(checked(
      connection.execute("INSERT OR IGNORE INTO _columns (id, name, column_type, config_json, order_key, is_primary) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                         insert),
      prefix));
  if (inserted == 0) {
    // Undo of a removal and redo of an addition resubmit the column's own AddColumn: a
    // removed column comes back with that definition. A live one stays as it is.
    VARLO_TRY(checked(connection.execute("UPDATE _columns SET deleted = 0, name = ?2, column_type = ?3, "
                                         "config_json = ?4, order_key = ?5, is_primary = ?6 "
                                         "WHERE id = ?1 AND deleted != 0",
                                         insert),
                      prefix));
  }
  return true;
}

// apply_kind and datasource_of both rely on this list. A kind with a datasource_id that is missing
// here would be applied without comparing the id, and datasource_of would report no datasource for
// it.
template <class T>
constexpr bool names_datasource =
    std::is_same_v<T, op_schema::AddColumn> || std::is_same_v<T, op_schema::UpdateColumn> ||
    std::is_same_v<T, op_schema::RemoveColumn> || std::is_same_v<T, op_schema::ReorderColumn> ||
    std::is_same_v<T, op_schema::CreateRow> || std::is_same_v<T, op_schema::UpdateCell> ||
    std::is_same_v<T, op_schema::DeleteRowOp> || std::is_same_v<T, op_schema::ReorderRow> ||
    std::is_same_v<T, op_schema::SetDatasourceMeta>;

// Compares plain ASCII ranges, so the answer does not depend on the locale.
bool is_token_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// False means that the operation was passed over: it belongs to another datasource, sets a
// reserved key or is of a kind with no effect here. True means that it was handled, even if no row
// changed.
std::expected<bool, SyncError> apply_kind(DatasourceStore& store, const op_schema::op::Variant& kind,
                                          std::uint64_t hlc, std::string_view user_id) {
  using namespace op_schema;
  SqlConnection& connection = *store.connection;
  return std::visit(
      [&](const auto& op) -> std::expected<bool, SyncError> {
        using T = std::decay_t<decltype(op)>;
        if constexpr (names_datasource<T>) {
          if (op.datasource_id != store.datasource_id) return false;
        }
        if constexpr (std::is_same_v<T, AddColumn>) {
          return add_column(connection, op);
        } else if constexpr (std::is_same_v<T, UpdateColumn>) {
          // A removed column is not touched by the update. The roles and the previous type in the
          // operation are not written.
          return run(connection, "UPDATE _columns SET name = ?1, column_type = ?2, config_json = ?3 WHERE id = ?4 AND deleted = 0",
                     {op.name, op.column_type, op.config_json, op.id}, "update_column failed");
        } else if constexpr (std::is_same_v<T, RemoveColumn>) {
          // The row is only marked, which keeps the id known for add_column to restore. The
          // column's cells stay too, so their values are there again when it returns.
          return run(connection, "UPDATE _columns SET deleted = 1 WHERE id = ?1", {op.id}, "remove_column failed");
        } else if constexpr (std::is_same_v<T, ReorderColumn>) {
          return run(connection, "UPDATE _columns SET order_key = ?1 WHERE id = ?2 AND deleted = 0",
                     {real(op.order_key), op.id}, "reorder_column failed");
        } else if constexpr (std::is_same_v<T, CreateRow>) {
          // Both times are the operation's stamp, not the local clock, so replicas that apply the
          // same entry store the same creation time. An id that already exists is left as it is,
          // and an empty access role becomes NULL.
          return run(connection,
                     "INSERT OR IGNORE INTO _rows (id, order_key, access_role, document_id, created_at, modified_at, "
                     "created_by, modified_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                     {op.id, real(op.order_key), op.access_role.empty() ? SqlValue() : SqlValue(op.access_role),
                      op.document_id, integer(hlc), integer(hlc), user_id, user_id},
                     "create_row failed");
        } else if constexpr (std::is_same_v<T, UpdateCell>) {
          // A cell that loses to a newer one makes upsert_cell answer false. That answer is
          // dropped here, so the operation still counts as handled.
          VARLO_TRY(upsert_cell(connection, op.row_id, op.column_id, op.value_json, hlc));
          return true;
        } else if constexpr (std::is_same_v<T, DeleteRowOp>) {
          return run(connection, "UPDATE _rows SET deleted = 1 WHERE id = ?1", {op.id}, "delete_row failed");
        } else if constexpr (std::is_same_v<T, ReorderRow>) {
          return run(connection, "UPDATE _rows SET order_key = ?1 WHERE id = ?2 AND deleted = 0",
                     {real(op.order_key), op.id}, "reorder_row failed");
        } else if constexpr (std::is_same_v<T, SetDatasourceMeta>) {
          // Passed over without an error, so one such entry does not stop the caller. The check
          // belongs here and not in set_meta, because write_log_cursors has to write these keys.
          if (std::ranges::find(kReservedMetaKeys, op.key) != std::end(kReservedMetaKeys)) return false;
          VARLO_TRY(set_meta(connection, op.key, op.value_json));
          return true;
        } else {
          return false;
        }
      },
      kind);
}

}  // namespace

std::expected<void, SyncError> check_datasource_id(std::string_view datasource_id) {
  // The id becomes part of a file name, and the allowed characters include no dot or slash, so it
  // cannot name another folder. An id of 64 characters passes, one of 65 does not.
  if (datasource_id.empty() || datasource_id.size() > 64 || !std::ranges::all_of(datasource_id, is_token_character)) {
    return std::unexpected(SyncError::invalid_op(fmt::format("Invalid datasource id: {}", datasource_id)));
  }
  return {};
}

std::expected<std::filesystem::path, SyncError> file_path(const std::filesystem::path& folder,
                                                          std::string_view datasource_id) {
  // Checked before the path is built: "notes-1" gives notes-1.sqlite in the folder, while "../x"
  // is an error.
  VARLO_TRY(check_datasource_id(datasource_id));
  return folder / fmt::format("{}.sqlite", datasource_id);
}

std::expected<std::filesystem::path, SyncError> baseline_path(const std::filesystem::path& folder,
                                                              std::string_view datasource_id) {
  VARLO_TRY(check_datasource_id(datasource_id));
  // Lies beside the datasource's own file and differs from it only by the ending.
  return folder / fmt::format("{}.sqlite.base", datasource_id);
}

// The returned view points into the operation, so the operation must outlive it.
std::optional<std::string_view> datasource_of(const op_schema::Op& op) {
  if (!op.op) return std::nullopt;
  return std::visit(
      [](const auto& kind) -> std::optional<std::string_view> {
        if constexpr (names_datasource<std::decay_t<decltype(kind)>>) return kind.datasource_id;
        return std::nullopt;
      },
      *op.op);
}

std::expected<std::shared_ptr<SqlConnection>, SyncError> open_connection(const std::string& path) {
  auto opened = SqliteConnection::open(path);
  if (!opened) return std::unexpected(failed("Failed to open SQLite")(opened.error()));
  return std::shared_ptr<SqlConnection>(std::move(*opened));
}

std::expected<std::shared_ptr<SqlConnection>, SyncError> open_foreign_connection(const std::string& path) {
  auto opened = SqliteConnection::open(path, SqliteConnection::Origin::Foreign);
  if (!opened) return std::unexpected(failed("Failed to open SQLite")(opened.error()));
  return std::shared_ptr<SqlConnection>(std::move(*opened));
}

// The value is signed, so "-1" is a valid cursor, and "+42" is read as 42. Empty text gives no
// value.
std::optional<std::int64_t> parse_cursor(std::string_view text) { return parse_decimal<std::int64_t>(text); }

std::expected<DatasourceStore, SyncError> open(const std::string& path, std::string datasource_id) {
  auto connection = VARLO_TRY(open_connection(path));
  // Runs on each open, because the mapping and cache sizes belong to the connection and are not
  // kept in the file. The mapping is 268435456 bytes, or 256 MiB; a negative cache size counts
  // KiB, so -32768 means 32 MiB.
  VARLO_TRY(checked(connection->execute_batch(kPragmas), "Failed to set journal pragmas"));
  VARLO_TRY(checked(connection->execute_batch(schema()), "Failed to init SQLite schema"));
  const SqlValue id[] = {datasource_id};
  // Needs the _meta table made just before. On a later open the key is already there, and the
  // stored value stays.
  VARLO_TRY(checked(connection->execute("INSERT OR IGNORE INTO _meta (key, value) VALUES ('datasource_id', ?1)", id),
                    "Failed to store metadata"));
  return DatasourceStore{std::move(datasource_id), std::move(connection)};
}

// Returns live columns only, by ascending order key; columns with equal keys have no fixed order
// among themselves. The role fields are not read from the file and keep their defaults.
std::expected<std::vector<op_schema::ColumnDef>, SyncError> get_columns(SqlConnection& connection) {
  const auto rows = VARLO_TRY(checked(
      connection.query("SELECT id, name, column_type, config_json, order_key, is_primary FROM _columns "
                       "WHERE deleted = 0 ORDER BY order_key",
                       {}),
      "get_columns query failed"));
  std::vector<op_schema::ColumnDef> columns;
  columns.reserve(rows.size());
  for (const auto& row : rows) {
    op_schema::ColumnDef column;
    column.id = text_or_empty(row[0]);
    column.name = text_or_empty(row[1]);
    column.column_type = text_or_empty(row[2]);
    column.config_json = text_or_empty(row[3]);
    column.order_key = real_or_zero(row[4]);
    // integer() gives a null pointer for a value of another type, so it is tested before being
    // read. Any number but 0 means primary.
    column.is_primary = row[5].integer() != nullptr && *row[5].integer() != 0;
    columns.push_back(std::move(column));
  }
  return columns;
}

std::expected<std::uint64_t, SyncError> max_cell_hlc(SqlConnection& connection) {
  const auto rows = VARLO_TRY(checked(connection.query("SELECT MAX(hlc) FROM _cells", {}), "max_cell_hlc query failed"));
  // MAX over an empty table still returns one row, holding NULL, so the null pointer is the usual
  // sign of no cells and gives 0.
  if (rows.empty() || rows.front().empty() || rows.front()[0].integer() == nullptr) return 0;
  return static_cast<std::uint64_t>(*rows.front()[0].integer());
}

std::expected<bool, SyncError> apply_op(DatasourceStore& store, const op_schema::Op& op, std::uint64_t hlc,
                                        std::string_view user_id) {
  // An operation without a kind is passed over, not treated as an error.
  if (!op.op) return false;
  return apply_kind(store, *op.op, hlc, user_id);
}

// Writes the value only if it beats the stored one, and returns whether it did. The winner depends
// on stamps and values, not on the order of arrival.
std::expected<bool, SyncError> upsert_cell(SqlConnection& connection, std::string_view row_id,
                                           std::string_view column_id, std::string_view value_json,
                                           std::uint64_t hlc) {
  const SqlValue key[] = {row_id, column_id};
  const auto stored = VARLO_TRY(checked(
      connection.query("SELECT hlc, value_json FROM _cells WHERE row_id = ?1 AND column_id = ?2", key),
      "cell hlc query failed"));
  // SQLite integers are signed 64-bit, so the stamp is converted once and that form is used for
  // comparing as well as storing.
  const auto stamp = static_cast<std::int64_t>(hlc);
  if (!stored.empty() && stored.front()[0].integer() != nullptr) {
    const std::int64_t stored_stamp = *stored.front()[0].integer();
    // Equal stamps (two devices lifted to one stamp) are settled by the value itself, the
    // same way on every replica; a stored NULL loses to any text.
    const auto* stored_value = stored.front()[1].text();
    // With a stored stamp of 10, an incoming 9 loses and 11 wins. At 10 the greater text wins, so
    // "b" replaces "a" but not the reverse. The same value with the same stamp loses, so applying
    // an entry twice writes nothing the second time.
    const bool wins = stamp > stored_stamp ||
                      (stamp == stored_stamp && (stored_value == nullptr || value_json > *stored_value));
    if (!wins) return false;
  }
  // A cell that is not stored yet reaches this point without a comparison and is inserted;
  // otherwise the conflict clause overwrites value and stamp together.
  const SqlValue write[] = {row_id, column_id, value_json, stamp};
  VARLO_TRY(checked(connection.execute("INSERT INTO _cells (row_id, column_id, value_json, hlc) VALUES (?1, ?2, ?3, ?4) "
                                       "ON CONFLICT(row_id, column_id) DO UPDATE SET value_json = excluded.value_json, "
                                       "hlc = excluded.hlc",
                                       write),
                    "cell upsert failed"));
  // Reached only after the cell was written. If the row is missing or deleted, this matches
  // nothing and the cell stays stored.
  const SqlValue touch[] = {stamp, row_id};
  VARLO_TRY(checked(connection.execute("UPDATE _rows SET modified_at = ?1 WHERE id = ?2 AND deleted = 0", touch),
                    "row modified_at update failed"));
  return true;
}

std::expected<std::optional<std::string>, SyncError> get_meta(SqlConnection& connection, std::string_view key) {
  const SqlValue params[] = {key};
  const auto rows =
      VARLO_TRY(checked(connection.query("SELECT value FROM _meta WHERE key = ?1", params), "meta query failed"));
  // An absent key gives an empty optional, which keeps it apart from a failed query.
  if (rows.empty() || rows.front().empty()) return std::nullopt;
  return rows.front()[0].to_text();
}

// Replaces any earlier value and does not look at the reserved keys, so a caller that takes its
// key from the log must check it first, as apply_kind does.
std::expected<void, SyncError> set_meta(SqlConnection& connection, std::string_view key, std::string_view value) {
  const SqlValue params[] = {key, value};
  VARLO_TRY(checked(connection.execute("INSERT OR REPLACE INTO _meta (key, value) VALUES (?1, ?2)", params),
                    "meta write failed"));
  return {};
}

// Both cursors are stored as decimal text, and read_log_cursors uses them only if both keys are
// present.
std::expected<void, SyncError> write_log_cursors(SqlConnection& connection, std::int64_t server,
                                                 std::uint64_t local_seq) {
  VARLO_TRY(set_meta(connection, "log_cursor_server", fmt::format("{}", server)));
  VARLO_TRY(set_meta(connection, "log_cursor_local_seq", fmt::format("{}", local_seq)));
  return {};
}

std::expected<LogCursors, SyncError> read_log_cursors(SqlConnection& connection) {
  const auto server = VARLO_TRY(get_meta(connection, "log_cursor_server"));
  const auto local_seq = VARLO_TRY(get_meta(connection, "log_cursor_local_seq"));
  // If either key is missing, the older form below is tried. Stored text that is no number counts
  // as 0.
  if (server && local_seq) {
    return LogCursors{parse_decimal<std::int64_t>(*server).value_or(0),
                      parse_decimal<std::uint64_t>(*local_seq).value_or(0)};
  }
  // Older files kept one cursor under another key.
  const auto legacy = VARLO_TRY(get_meta(connection, "applied_cursor"));
  if (!legacy) return LogCursors{};
  // An old cursor of "120" becomes 120 for the server, with the local sequence at 0.
  const LogCursors cursors{parse_decimal<std::int64_t>(*legacy).value_or(0), 0};
  // The new keys are written before the old one is deleted. If the move stops in between, the next
  // read finds the new pair and does not need the old key; the other order could lose the
  // position.
  VARLO_TRY(write_log_cursors(connection, cursors.server, 0));
  VARLO_TRY(checked(connection.execute("DELETE FROM _meta WHERE key = 'applied_cursor'", {}),
                    "migration cleanup failed"));
  return cursors;
}

}  // namespace sync_lib::datasource_store
