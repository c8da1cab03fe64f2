/*
 * Builds the error values the database tools answer with and resolves what the model's JSON
 * arguments refer to: a database, a column, a sort key. open_addressed_database chains the steps
 * (read the id, find the database in the local store, open it through the controller) and stops at
 * the first error. The other lookups report a miss as an empty optional, a null pointer or an
 * empty string, so each caller picks its own error.
 */
#include "database_lookup.hpp"

#include <fmt/format.h>

#include "ascii.hpp"
#include "base/unicode.hpp"
#include "sync_lib/entity_reads.hpp"

namespace agent_tools::chat_setup {

// For "db_update_row" and "row_id" the message reads: db_update_row requires a `row_id`.
DatabaseToolError DatabaseToolError::missing_argument(std::string_view tool, std::string_view argument) {
  return {Kind::MissingArgument, fmt::format("{} requires a `{}`", tool, argument)};
}
DatabaseToolError DatabaseToolError::database_not_found(std::string_view id) {
  return {Kind::DatabaseNotFound,
          fmt::format("no database found for id '{}'. Pass the id of a database document.", id)};
}
DatabaseToolError DatabaseToolError::open_failed(const op_schema::SyncError& error) {
  return {Kind::OpenFailed, fmt::format("failed to open database: {}", error.to_string())};
}
DatabaseToolError DatabaseToolError::unknown_column(std::string_view reference) {
  return {Kind::UnknownColumn,
          fmt::format("no column named '{}' in this database. Call db_read_schema to see the columns.", reference)};
}
DatabaseToolError DatabaseToolError::refused(std::string message) { return {Kind::Refused, std::move(message)}; }
DatabaseToolError DatabaseToolError::write_failed(const op_schema::SyncError& error) {
  return {Kind::WriteFailed, fmt::format("database write failed: {}", error.to_string())};
}

namespace database_lookup {

std::optional<std::string> text_argument(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto member = arguments.find(key);
  if (member == arguments.end() || !member->is_string()) return std::nullopt;
  // The trimmed view still points into the string held by the arguments, hence the copy on return.
  // "  abc " gives "abc", and "   " counts as absent.
  const std::string_view trimmed = base::unicode::trim_white_space(member->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<op_schema::DatabaseEntity> find_database(const sync_lib::LocalStore& store, std::string_view id) {
  // The outer test is for a failed read, the inner one for no match. Either way the search goes on
  // to the document lookup instead of reporting an error.
  if (auto by_id = sync_lib::local_store::get_database(store, id); by_id && *by_id) return std::move(**by_id);
  if (auto by_document = sync_lib::local_store::find_database_by_document(store, id); by_document && *by_document) {
    return std::move(**by_document);
  }
  return std::nullopt;
}

std::expected<sync_lib::OpenedDatabase, DatabaseToolError> open_addressed_database(
    sync_lib::DatabaseController& controller, const sync_lib::LocalStore& store, std::string_view tool,
    const nlohmann::json& arguments) {
  const auto database_id = text_argument(arguments, "database_id");
  if (!database_id) return std::unexpected(DatabaseToolError::missing_argument(tool, "database_id"));
  const auto database = find_database(store, *database_id);
  if (!database) return std::unexpected(DatabaseToolError::database_not_found(*database_id));
  // Opened by the entity's own id, because the model may have passed the id of the document
  // instead.
  auto opened = controller.open_database(database->id);
  if (!opened) return std::unexpected(DatabaseToolError::open_failed(opened.error()));
  return std::move(*opened);
}

const op_schema::ColumnDef* find_column(std::span<const op_schema::ColumnDef> columns, std::string_view reference) {
  for (const auto& column : columns) {
    // Both tests run on one column before the next, so an earlier column matched by id beats a
    // later one matched by name. The pointer returned points into the caller's columns and is good
    // only while they live.
    if (ascii::equals_ignoring_case(column.name, reference) || column.id == reference) return &column;
  }
  return nullptr;
}

std::string sort_reference(const nlohmann::json& entry) {
  auto reference = entry.find("property");
  // "column" counts only when the "property" key is absent: {"property": 3, "column": "Name"}
  // reads as "".
  if (reference == entry.end()) reference = entry.find("column");
  if (reference == entry.end() || !reference->is_string()) return {};
  return reference->get<std::string>();
}

}  // namespace database_lookup
}  // namespace agent_tools::chat_setup
