/*
 * Answers the database read tools with plain text for the model. database_read_tool opens the
 * database, switches to another table if one is asked for, and gathers the result in a ShownTable
 * that the formatters below read. Schema, listing and grouping work on the rows and columns
 * already loaded, while the sorted read queries the controller again and so depends on which table
 * is active there. Listings stop at shared row and size limits and say so when rows are left out.
 */
#include <fmt/format.h>

#include <utility>
#include <vector>

#include "agent_tools/chat_setup/cell_values.hpp"
#include "agent_tools/chat_setup/database_tools.hpp"
#include "ascii.hpp"
#include "database_lookup.hpp"
#include "sync_lib/column_config.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/group_engine.hpp"

namespace agent_tools::chat_setup {
namespace {

using nlohmann::json;
using database_lookup::find_column;

// The table a read shows.
struct ShownTable {
  op_schema::DatasourceEntity datasource;
  std::vector<op_schema::ColumnDef> columns;
  // Grouping returns indices into this vector, so its order must not change while a grouped answer
  // is being written.
  std::vector<sync_lib::DatasourceRow> rows;
};

// The title of the database's document comes first. No document, a failed read or an empty title
// falls back to the name stored on the database itself.
std::string display_name(const sync_lib::LocalStore& store, const op_schema::DatabaseEntity& database) {
  if (!database.document_id.empty()) {
    if (auto document = sync_lib::local_store::get_document(store, database.document_id);
        document && *document && !(*document)->title.empty()) {
      return (*document)->title;
    }
  }
  return database.name;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// Uses the same column order and separator as row_line, so that the heading lines up with the
// values below it.
std::string column_names(const std::vector<op_schema::ColumnDef>& columns) {
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += " | ";
    out += columns[i].name;
  }
  return out;
}

// A row "r1" whose cells render as "Milk" and "2" becomes "r1 | Milk | 2".
std::string row_line(const sync_lib::DatasourceRow& row, const CellTextRenderer& renderer) {
  return fmt::format("{} | {}", row.id, joined(renderer.render(row.cells), " | "));
}

// Costs one document read for each row that has a document id. A read that fails counts as no
// notes, so the listing goes on without the marker.
bool has_notes(const sync_lib::LocalStore& store, const sync_lib::DatasourceRow& row) {
  if (row.document_id.empty()) return false;
  const auto document = sync_lib::local_store::get_document(store, row.document_id);
  return document && *document && (*document)->has_body_content;
}

std::string schema_text(const sync_lib::OpenedDatabase& opened, const ShownTable& shown, std::string_view name) {
  // With a single table there is nothing to choose, so both the table list and the closing hint
  // about `datasource_id` are left out.
  const bool has_tables = opened.datasources.size() >= 2;
  std::string out;
  if (has_tables) {
    out += fmt::format("Database '{}' has {} tables. Active: '{}' (id: {})\nTables:\n", name,
                       opened.datasources.size(), shown.datasource.name, shown.datasource.id);
    for (const auto& datasource : opened.datasources) {
      out += fmt::format("  - '{}' (datasource_id: {})\n", datasource.name, datasource.id);
    }
    out += "\n";
  }
  // Returned after the table list has been added, so the model can still pick another table when
  // this one has no columns.
  if (shown.columns.empty()) return out + "The active table has no columns.";
  std::vector<std::string> lines;
  lines.reserve(shown.columns.size());
  for (const auto& column : shown.columns) {
    lines.push_back(fmt::format("- {} ({}) [property_id: {}]", column.name, column.column_type, column.id));
  }
  out += fmt::format("Columns for '{}':\n{}", shown.datasource.name, joined(lines, "\n"));
  if (has_tables) out += "\n\nPass `datasource_id` to db_read_schema / db_query_rows to read another table.";
  return out;
}

// The rows come as their own parameter because the sorted read passes its query result, not
// shown.rows. The columns are still taken from the shown table.
std::string row_listing(const sync_lib::LocalStore& store, const sync_lib::OpenedDatabase& opened,
                        const ShownTable& shown, const std::vector<sync_lib::DatasourceRow>& rows,
                        std::string_view name) {
  if (rows.empty()) return fmt::format("Database '{}' has no rows.", name);
  std::string out = fmt::format(
      "Database '{}' ({} rows). Rows below are pipe-delimited values in column order.\n"
      "Each line starts with row_id (use it for db_update_row / db_delete_row).\n"
      "Rows may have attached notes — call read_document with the row's document_id to read them.\n",
      name, rows.size());
  if (opened.datasources.size() >= 2) {
    out += fmt::format("Active table: '{}' (datasource_id: {}). Pass datasource_id to read another table.\n",
                       shown.datasource.name, shown.datasource.id);
  }
  out += fmt::format("Columns: row_id | {}\n", column_names(shown.columns));
  const CellTextRenderer renderer(shown.columns);
  std::size_t written = 0;
  for (const auto& row : rows) {
    if (written == kMaxListedRows) break;
    std::string line = row_line(row, renderer);
    if (has_notes(store, row)) line += fmt::format(" [has notes: document_id={}]", row.document_id);
    // Lines go in whole or not at all, and the first one that does not fit ends the listing, even
    // if a later one is shorter. The size counts the heading text already in the answer, and
    // stopping at equality keeps one byte for the line break. The closing note on omitted rows is
    // added outside this limit.
    if (out.size() + line.size() >= kMaxListingBytes) break;
    out += line;
    out += '\n';
    ++written;
  }
  // Reached after either limit. With 120 rows passed in and 100 written, the note says 20 more.
  if (written < rows.size()) {
    out += fmt::format(
        "… ({} more row(s) not shown — call db_query_rows for this database to page further)",
        rows.size() - written);
  }
  return out;
}

DatabaseToolResult sorted_read(sync_lib::DatabaseController& controller, const sync_lib::LocalStore& store,
                               const sync_lib::OpenedDatabase& opened, const ShownTable& shown,
                               const json& arguments, std::string_view name) {
  const auto sort_by = arguments.find("sort_by");
  if (sort_by == arguments.end() || !sort_by->is_array()) {
    return std::unexpected(DatabaseToolError::refused("db_sorted_read requires `sort_by` array"));
  }
  sync_lib::RowQuery query;
  for (const auto& entry : *sort_by) {
    // Entries that are not objects, or that name no known column, are skipped without an error. If
    // none is left, the query goes out with no sort keys.
    if (!entry.is_object()) continue;
    const auto* column = find_column(shown.columns, database_lookup::sort_reference(entry));
    if (column == nullptr) continue;
    const auto direction = entry.find("direction");
    // Only "desc", in any letter case, sorts downwards. A missing direction, a value that is no
    // string or any other word means ascending.
    const bool descending = direction != entry.end() && direction->is_string() &&
                            ascii::equals_ignoring_case(direction->get_ref<const std::string&>(), "desc");
    query.sorts.push_back({column->id, descending});
  }
  // Asks for no more rows than row_listing would write.
  query.limit = static_cast<std::uint32_t>(kMaxListedRows);
  // Runs on the table active in the controller, so any switch to another table must have happened
  // before this call. Otherwise the rows would not belong to shown.columns.
  auto rows = controller.query_active_rows(query);
  if (!rows) return std::unexpected(DatabaseToolError::open_failed(rows.error()));
  return row_listing(store, opened, shown, *rows, name);
}

DatabaseToolResult grouped_read(const ShownTable& shown, const json& arguments, std::string_view name) {
  const auto group_by = database_lookup::text_argument(arguments, "group_by");
  if (!group_by) return std::unexpected(DatabaseToolError::refused("db_grouped_read requires `group_by`"));
  const auto* column = find_column(shown.columns, *group_by);
  // An unknown column ends the call here, whereas the sorted read skips one, since without its
  // column there is nothing to group by.
  if (column == nullptr) {
    return std::unexpected(DatabaseToolError::refused(
        fmt::format("No column named '{}'. Call db_read_schema to list columns.", *group_by)));
  }
  std::vector<std::pair<std::string, sync_lib::ColumnConfig>> configs;
  for (const auto& each : shown.columns) {
    // A column whose config does not parse gets no entry in configs, but group_rows still receives
    // it among the columns.
    if (auto config = sync_lib::ColumnConfig::from_json(each.config_json)) configs.emplace_back(each.id, *config);
  }
  const auto groups = sync_lib::group_engine::group_rows(shown.rows, shown.columns, configs, column->id);
  std::string out = fmt::format("Database '{}' grouped by '{}'.\nColumns: row_id | {}\n\n", name, column->name,
                                column_names(shown.columns));
  const CellTextRenderer renderer(shown.columns);
  std::size_t written = 0;
  for (const auto& group : groups) {
    // The count is that of the whole group, even when the row limit cuts its listing short.
    out += fmt::format("── {} ({} rows) ──\n", group.label, group.row_indices.size());
    for (const std::size_t index : group.row_indices) {
      // The limit runs across all groups and is tested before a row is written, so the notice
      // appears only if a row is really left out. Were the limit 3, groups of 2 and 4 rows would
      // give two rows, the second heading with "(4 rows)", one more row and then the notice.
      if (written == kMaxListedRows) return out + "… (row limit reached)\n";
      out += row_line(shown.rows[index], renderer);
      out += '\n';
      ++written;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

DatabaseToolResult database_read_tool(sync_lib::DatabaseController& controller, const sync_lib::LocalStore& store,
                                      std::string_view tool, const json& arguments) {
  auto opened = database_lookup::open_addressed_database(controller, store, tool, arguments);
  if (!opened) return std::unexpected(std::move(opened).error());
  // Columns and rows are moved out of the opened database, so they must be read from shown from
  // here on. Its database entity and table list stay intact and are still used below.
  ShownTable shown{opened->active_datasource, std::move(opened->columns), std::move(opened->rows)};
  // A blank or non-string id counts as not given, and the id of the table already shown needs no
  // switch.
  if (const auto datasource_id = database_lookup::text_argument(arguments, "datasource_id");
      datasource_id && *datasource_id != shown.datasource.id) {
    // This also changes the controller's active table, which sorted_read relies on.
    auto switched = controller.switch_datasource(*datasource_id);
    if (!switched) return std::unexpected(DatabaseToolError::open_failed(switched.error()));
    shown = ShownTable{std::move(switched->datasource), std::move(switched->columns), std::move(switched->rows)};
  }
  const std::string name = display_name(store, opened->database);

  if (tool == "db_read_schema") return schema_text(*opened, shown, name);
  if (tool == "db_read_row" || tool == "db_query_rows") return row_listing(store, *opened, shown, shown.rows, name);
  if (tool == "db_sorted_read") return sorted_read(controller, store, *opened, shown, arguments, name);
  if (tool == "db_grouped_read") return grouped_read(shown, arguments, name);
  // Reached only once the database is open, so a missing or unknown database id is reported before
  // an unknown tool name.
  return std::unexpected(DatabaseToolError::refused(fmt::format("'{}' is not a database read tool", tool)));
}

}  // namespace agent_tools::chat_setup
