// Translation between what the language model sees of a database cell and the stored
// cell JSON: the model's value coerced into the cell JSON of a column, and a row's stored
// cells rendered as one text per column for a pipe-delimited listing. Neither touches
// storage.
//
// Thread-safety: pure functions and plain values, safe from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "op_schema/records.hpp"
#include "sync_lib/datasource_row.hpp"

namespace agent_tools::chat_setup {

// The cell JSON ({"type": …, "value": …}, compact, keys in byte order) that `value`
// becomes in the column, or the message the write tool hands back to the model: a number
// that does not parse, a bool or a container for a number, an unknown select option.
std::expected<std::string, std::string> coerce_cell_value(const op_schema::ColumnDef& column,
                                                          const nlohmann::json& value);

// Renders rows of one table: the select columns' option labels are read once, not per
// row. Holds a view of the columns, which must outlive it.
class CellTextRenderer {
 public:
  explicit CellTextRenderer(std::span<const op_schema::ColumnDef> columns);

  // One text per column, in column order, each fit for one cell of a pipe-delimited
  // line: a line feed shows as a space, "|" as "/". Unreadable cell JSON shows as stored.
  std::vector<std::string> render(std::span<const sync_lib::RowCell> cells) const;

 private:
  struct Column {
    std::string_view id;
    // A select column whose configuration holds an "options" array: the options as given.
    bool maps_options = false;
    nlohmann::json options;
  };
  std::vector<Column> columns_;
};

// CellTextRenderer for a single row.
std::vector<std::string> row_cell_texts(std::span<const sync_lib::RowCell> cells,
                                        std::span<const op_schema::ColumnDef> columns);

}  // namespace agent_tools::chat_setup
