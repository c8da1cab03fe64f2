/*
 * Carries out the tools that change a database: its rows and cells, its columns, and the sort and
 * group settings stored with a table. database_write_tool opens the addressed database, and
 * run_write picks the handler by tool name. The handlers check their required arguments before the
 * first change, then call the controller, which acts on the table made active by opening. They
 * turn its errors into tool errors, and nothing here undoes a change made before a later step
 * failed. After a successful write the database's cached rows are dropped.
 */
#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "agent_tools/chat_setup/cell_values.hpp"
#include "agent_tools/chat_setup/database_tools.hpp"
#include "ascii.hpp"
#include "database_lookup.hpp"

namespace agent_tools::chat_setup {
namespace {

using nlohmann::json;
using database_lookup::text_argument;

// A "values" key names a column by its name (ASCII case aside) before its id.
const op_schema::ColumnDef* value_column(std::span<const op_schema::ColumnDef> columns, std::string_view key) {
  // Two full passes, so that a name anywhere beats an id anywhere. If the first column has the id
  // "Status" and the second is named "status", the key "Status" picks the second here, while
  // find_column would pick the first.
  for (const auto& column : columns) {
    if (ascii::equals_ignoring_case(column.name, key)) return &column;
  }
  for (const auto& column : columns) {
    if (column.id == key) return &column;
  }
  return nullptr;
}

// Coerces and writes each entry of "values" on the row, keys in ascending byte order; the
// number of cells written, or the first failure (cells before it stay written).
std::expected<std::size_t, DatabaseToolError> write_values(sync_lib::DatabaseController& controller,
                                                           std::span<const op_schema::ColumnDef> columns,
                                                           std::string_view row_id, const json& values) {
  std::size_t written = 0;
  // A JSON object keeps its members sorted by key bytes.
  for (const auto& [key, value] : values.items()) {
    // Two keys may name the same column. "Name" and "name" are both written and both counted, and
    // since capitals sort first, the value under "name" is written last.
    const auto* column = value_column(columns, key);
    // Keys are resolved one at a time, not checked up front, so an unknown key stops the loop only
    // when its turn comes.
    if (column == nullptr) return std::unexpected(DatabaseToolError::unknown_column(key));
    // Coercion comes before the write, so a value that does not fit the column leaves its cell
    // untouched. The coercion's own message becomes the refusal text.
    auto cell = coerce_cell_value(*column, value);
    if (!cell) return std::unexpected(DatabaseToolError::refused(std::move(cell).error()));
    if (auto set = controller.set_cell_value(row_id, column->id, *cell); !set) {
      return std::unexpected(DatabaseToolError::write_failed(set.error()));
    }
    ++written;
  }
  // An empty object is accepted and gives 0.
  return written;
}

std::expected<const json*, DatabaseToolError> values_object(std::string_view tool, const json& arguments) {
  const auto values = arguments.find("values");
  if (values == arguments.end() || !values->is_object()) {
    return std::unexpected(DatabaseToolError::refused(
        fmt::format("{} requires `values` as an object mapping column name → value", tool)));
  }
  // Points into the caller's arguments, without a copy, so they must outlive the result.
  return &*values;
}

DatabaseToolResult add_row(sync_lib::DatabaseController& controller, const std::vector<op_schema::ColumnDef>& columns,
                           std::string_view tool, const json& arguments) {
  // Checked before the row is created, so that a call without usable values does not leave an
  // empty row behind.
  const auto values = values_object(tool, arguments);
  if (!values) return std::unexpected(values.error());
  auto created = controller.create_row();
  if (!created) return std::unexpected(DatabaseToolError::write_failed(created.error()));
  // The cells need the id that create_row has just given out. A failure here ends the call with
  // the new row still in the table.
  const auto written = write_values(controller, columns, created->row.id, **values);
  if (!written) return std::unexpected(written.error());
  return fmt::format("Added a row (row_id: {}) with {} field(s) set.", created->row.id, *written);
}

DatabaseToolResult update_row(sync_lib::DatabaseController& controller,
                              const std::vector<op_schema::ColumnDef>& columns, std::string_view tool,
                              const json& arguments) {
  const auto row_id = text_argument(arguments, "row_id");
  if (!row_id) return std::unexpected(DatabaseToolError::missing_argument(tool, "row_id"));
  const auto values = values_object(tool, arguments);
  if (!values) return std::unexpected(values.error());
  // The row is not looked up first. An id the controller rejects comes back as a failed write.
  const auto written = write_values(controller, columns, *row_id, **values);
  if (!written) return std::unexpected(written.error());
  return fmt::format("Updated {} field(s) on row {}.", *written, *row_id);
}

DatabaseToolResult delete_row(sync_lib::DatabaseController& controller, std::string_view tool,
                              const json& arguments) {
  const auto row_id = text_argument(arguments, "row_id");
  if (!row_id) return std::unexpected(DatabaseToolError::missing_argument(tool, "row_id"));
  if (auto deleted = controller.delete_row(*row_id); !deleted) {
    return std::unexpected(DatabaseToolError::write_failed(deleted.error()));
  }
  return fmt::format("Deleted row {}.", *row_id);
}

// The sort goes where the database view keeps its own ("sort_specs"), in the same shape,
// so that the view shows the rows in the order the assistant chose.
DatabaseToolResult apply_sort(sync_lib::DatabaseController& controller,
                              const std::vector<op_schema::ColumnDef>& columns, const json& arguments) {
  const auto sort_by = arguments.find("sort_by");
  if (sort_by == arguments.end() || !sort_by->is_array()) {
    return std::unexpected(DatabaseToolError::refused("db_apply_sort requires `sort_by` array"));
  }
  json specs = json::array();
  for (const auto& entry : *sort_by) {
    // Unusable entries are skipped, as in the sorted read. If none is usable, "[]" is stored as
    // the sort.
    if (!entry.is_object()) continue;
    const auto* column = database_lookup::find_column(columns, database_lookup::sort_reference(entry));
    if (column == nullptr) continue;
    const auto direction = entry.find("direction");
    // A missing or non-string direction is stored as "asc".
    const std::string text =
        direction != entry.end() && direction->is_string() ? direction->get<std::string>() : std::string("asc");
    // Stores the column's id, not the reference the model gave, so the setting does not hang on
    // the column's name. If the column "Due" has the id "c7", {"property": "Due", "direction":
    // "DESC"} becomes {"column_id": "c7", "direction": "desc"}.
    specs.push_back(json{{"column_id", column->id}, {"direction", ascii::to_lower(text)}});
  }
  if (auto stored = controller.set_datasource_meta("sort_specs", specs.dump()); !stored) {
    return std::unexpected(DatabaseToolError::write_failed(stored.error()));
  }
  // Counts the entries kept, not those sent: three entries with one unknown column give "2
  // key(s)".
  return fmt::format("Applied sort configuration ({} key(s)).", specs.size());
}

DatabaseToolResult apply_group(sync_lib::DatabaseController& controller,
                               const std::vector<op_schema::ColumnDef>& columns, std::string_view tool,
                               const json& arguments) {
  const auto group_by = text_argument(arguments, "group_by");
  if (!group_by) return std::unexpected(DatabaseToolError::missing_argument(tool, "group_by"));
  const auto* column = database_lookup::find_column(columns, *group_by);
  // An unknown column is an error here and nothing is stored, whereas apply_sort drops such an
  // entry and stores the rest.
  if (column == nullptr) return std::unexpected(DatabaseToolError::unknown_column(*group_by));
  // The stored value is a single object, such as {"column_id":"c3"}, not an array like the sort's,
  // because grouping takes one column.
  if (auto stored = controller.set_datasource_meta("group_spec", json{{"column_id", column->id}}.dump()); !stored) {
    return std::unexpected(DatabaseToolError::write_failed(stored.error()));
  }
  return fmt::format("Applied group-by on column '{}'.", column->name);
}

DatabaseToolResult add_property(sync_lib::DatabaseController& controller, std::string_view tool,
                                const json& arguments) {
  const auto name = text_argument(arguments, "name");
  if (!name) return std::unexpected(DatabaseToolError::missing_argument(tool, "name"));
  // A type that is absent, blank or not a string falls back to "text". Any other text goes to the
  // controller as given, with no check here.
  const std::string type = text_argument(arguments, "column_type").value_or("text");
  auto created = controller.add_column(*name, type);
  if (!created) return std::unexpected(DatabaseToolError::write_failed(created.error()));
  // Name, type and id are read from the column the controller returned, not from the arguments.
  // The id is what the rename and delete tools ask for.
  return fmt::format("Added column '{}' ({}) — property_id: {}.", created->column.name, created->column.column_type,
                     created->column.id);
}

DatabaseToolResult rename_property(sync_lib::DatabaseController& controller,
                                   const std::vector<op_schema::ColumnDef>& columns, std::string_view tool,
                                   const json& arguments) {
  const auto property_id = text_argument(arguments, "property_id");
  if (!property_id) return std::unexpected(DatabaseToolError::missing_argument(tool, "property_id"));
  const auto new_name = text_argument(arguments, "new_name");
  if (!new_name) return std::unexpected(DatabaseToolError::missing_argument(tool, "new_name"));
  // Renames address a column by its id only.
  const auto column = std::ranges::find(columns, *property_id, &op_schema::ColumnDef::id);
  if (column == columns.end()) return std::unexpected(DatabaseToolError::unknown_column(*property_id));
  // rename_column takes a type along with the name, so the column's present type is passed to
  // leave it as it was. That is also why the column has to be looked up first.
  if (auto renamed = controller.rename_column(column->id, *new_name, column->column_type); !renamed) {
    return std::unexpected(DatabaseToolError::write_failed(renamed.error()));
  }
  return fmt::format("Renamed column {} to '{}'.", *property_id, *new_name);
}

DatabaseToolResult delete_property(sync_lib::DatabaseController& controller, std::string_view tool,
                                   const json& arguments) {
  const auto property_id = text_argument(arguments, "property_id");
  if (!property_id) return std::unexpected(DatabaseToolError::missing_argument(tool, "property_id"));
  // The id goes straight to the controller, without the lookup that renaming does. An id it
  // rejects is therefore reported as a failed write, not as an unknown column.
  if (auto removed = controller.remove_column(*property_id); !removed) {
    return std::unexpected(DatabaseToolError::write_failed(removed.error()));
  }
  return fmt::format("Deleted column {}.", *property_id);
}

// The columns are those read when the database was opened, and no handler switches tables, so each
// write acts on the table active at that point. Handlers that need no column lookup are not given
// the columns.
DatabaseToolResult run_write(sync_lib::DatabaseController& controller, const std::vector<op_schema::ColumnDef>& columns,
                             std::string_view tool, const json& arguments) {
  if (tool == "db_add_row") return add_row(controller, columns, tool, arguments);
  if (tool == "db_update_row") return update_row(controller, columns, tool, arguments);
  if (tool == "db_delete_row") return delete_row(controller, tool, arguments);
  if (tool == "db_apply_sort") return apply_sort(controller, columns, arguments);
  if (tool == "db_apply_group") return apply_group(controller, columns, tool, arguments);
  if (tool == "db_add_property") return add_property(controller, tool, arguments);
  if (tool == "db_rename_property") return rename_property(controller, columns, tool, arguments);
  if (tool == "db_delete_property") return delete_property(controller, tool, arguments);
  // The database is already open by now, so a bad database id is reported before an unknown tool
  // name.
  return std::unexpected(DatabaseToolError::refused(fmt::format("'{}' is not a database write tool", tool)));
}

}  // namespace

DatabaseToolResult database_write_tool(sync_lib::DatabaseController& controller, const sync_lib::LocalStore& store,
                                       RowsCache& rows_cache, std::string_view tool, const json& arguments) {
  auto opened = database_lookup::open_addressed_database(controller, store, tool, arguments);
  if (!opened) return std::unexpected(std::move(opened).error());
  // Handlers borrow the columns held in opened, which therefore has to stay alive until the answer
  // is there.
  auto answer = run_write(controller, opened->columns, tool, arguments);
  // The workspace search is handed the same cache. Without this erase it could still find the rows
  // as they were before the write.
  if (answer) rows_cache.erase(database_lookup::rows_cache_key(opened->database));
  return answer;
}

}  // namespace agent_tools::chat_setup
