// The assistant's database tools, served on its tool thread through its own database
// controller: five reads that render one table of a database as plain text for the
// model ("db_read_row", "db_query_rows", "db_read_schema", "db_sorted_read",
// "db_grouped_read") and eight writes that change it ("db_add_row", "db_update_row",
// "db_delete_row", "db_apply_sort", "db_apply_group", "db_add_property",
// "db_rename_property", "db_delete_property"). A database is addressed by its own id or
// by the id of its document; every change goes through the controller, which logs it as
// an operation of the local store, so it syncs like the user's own edits.
//
// Thread-safety: tool thread only (the controller and the rows cache are its own).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sync_lib/database_controller.hpp"
#include "sync_lib/local_store.hpp"

namespace agent_tools::chat_setup {

// Why a database tool answered with a failure; `message` is the text the model reads.
struct DatabaseToolError {
  enum class Kind : std::uint8_t {
    // "{tool} requires a `{argument}`"
    MissingArgument,
    // "no database found for id '{}'. Pass the id of a database document."
    DatabaseNotFound,
    // "failed to open database: {}"
    OpenFailed,
    // "no column named '{}' in this database. Call db_read_schema to see the columns."
    UnknownColumn,
    // A message of its own: a value that does not coerce, an argument of the wrong shape.
    Refused,
    // "database write failed: {}"
    WriteFailed,
  };

  Kind kind;
  std::string message;

  static DatabaseToolError missing_argument(std::string_view tool, std::string_view argument);
  static DatabaseToolError database_not_found(std::string_view id);
  static DatabaseToolError open_failed(const op_schema::SyncError& error);
  static DatabaseToolError unknown_column(std::string_view reference);
  static DatabaseToolError refused(std::string message);
  static DatabaseToolError write_failed(const op_schema::SyncError& error);

  friend bool operator==(const DatabaseToolError&, const DatabaseToolError&) = default;
};

using DatabaseToolResult = std::expected<std::string, DatabaseToolError>;

// The rows text of each database the workspace search has read, by the key it was read
// under (the database's document id, or its own id when it has no document).
using RowsCache = std::unordered_map<std::string, std::string>;

// Listings stop at this many rows, and before a row line would bring the text to
// kMaxListingBytes or more.
inline constexpr std::size_t kMaxListedRows = 500;
inline constexpr std::size_t kMaxListingBytes = 12'000;

// One of the five read tools on `arguments` (a JSON object). Leaves the controller on the
// database and table it read.
DatabaseToolResult database_read_tool(sync_lib::DatabaseController& controller, const sync_lib::LocalStore& store,
                                      std::string_view tool, const nlohmann::json& arguments);

// One of the eight write tools. After a success the database's document id leaves
// `rows_cache`, so that the next search reads its rows again. A failure part-way keeps
// what was written before it (a created row, cells already set).
DatabaseToolResult database_write_tool(sync_lib::DatabaseController& controller, const sync_lib::LocalStore& store,
                                       RowsCache& rows_cache, std::string_view tool, const nlohmann::json& arguments);

}  // namespace agent_tools::chat_setup
