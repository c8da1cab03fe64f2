// What the database read and write tools share: their text arguments, finding and
// opening the addressed database, and finding a column by the model's reference.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent_tools/chat_setup/database_tools.hpp"

namespace agent_tools::chat_setup::database_lookup {

// The argument as a text without surrounding white space; none when it is absent, not a
// string, or empty once trimmed.
std::optional<std::string> text_argument(const nlohmann::json& arguments, std::string_view key);

// The stored database with this id, else the one whose document has it; a store that
// cannot be read finds nothing.
std::optional<op_schema::DatabaseEntity> find_database(const sync_lib::LocalStore& store, std::string_view id);


// The common start: "database_id" read, the database found and opened (its first table
// active).
std::expected<sync_lib::OpenedDatabase, DatabaseToolError> open_addressed_database(
    sync_lib::DatabaseController& controller, const sync_lib::LocalStore& store, std::string_view tool,
    const nlohmann::json& arguments);

// The first column, in column order, whose name equals the reference but for ASCII case
// or whose id equals it exactly.
const op_schema::ColumnDef* find_column(std::span<const op_schema::ColumnDef> columns, std::string_view reference);

// The key the rows cache keeps a database's rows under: its document's id, else its own.
inline const std::string& rows_cache_key(const op_schema::DatabaseEntity& database) {
  return database.document_id.empty() ? database.id : database.document_id;
}

// A "sort_by" entry's column reference: "property", else "column"; a value that is no
// text reads as "".
std::string sort_reference(const nlohmann::json& entry);

}  // namespace agent_tools::chat_setup::database_lookup
