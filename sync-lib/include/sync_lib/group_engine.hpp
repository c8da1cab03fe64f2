// Grouping the rows of a view by one column: one group per distinct value, with its
// heading and colour, in the column type's order and the no-value group last. Rows are
// never reordered: each group lists its rows' positions in the input, ascending.
//
// Thread-safety: a pure function, safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "op_schema/records.hpp"
#include "sync_lib/column_config.hpp"
#include "sync_lib/datasource_row.hpp"

namespace sync_lib::group_engine {

struct RowGroup {
  // The group's value as text, its identity; "" for the rows without a value.
  std::string key;
  std::string label;
  std::vector<std::size_t> row_indices;
  // The colour of the select option that the key names.
  std::optional<std::string> color;

  friend bool operator==(const RowGroup&, const RowGroup&) = default;
};

// `column_configs` holds the parsed configuration of every column whose configuration
// reads; only the grouping column's options are used. A cell that does not read, or holds
// another case than the column's type wants, counts as empty. Groups whose keys compare
// equal in the column's order keep the order in which their first rows came.
std::vector<RowGroup> group_rows(std::span<const DatasourceRow> rows, std::span<const op_schema::ColumnDef> columns,
                                 std::span<const std::pair<std::string, ColumnConfig>> column_configs,
                                 std::string_view group_column_id);

// The group key of a number: a whole number below 10^15 in magnitude as an integer, any
// other in the shortest form that reads back the same, positional (never an exponent).
std::string number_key(double value);

}  // namespace sync_lib::group_engine
