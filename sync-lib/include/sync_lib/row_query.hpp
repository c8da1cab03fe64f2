// Reading the live rows of a datasource file for a view: filtered by their stored cell
// JSON, sorted by one or more columns according to each column's type, and paged, each
// row with its cells (primary column first, then in column order; cells of removed
// columns included).
//
// Sorting per column type: numbers numerically; select columns by the position of the
// chosen option when the options are ordered by label (case-insensitively), values that
// are no option after them; everything else by the value's text with ASCII letters
// lowered. In every direction, rows without a value in the column (no cell, invalid JSON,
// no "value", or an empty text) come after the others; rows equal in every sort come in
// their stored order.
//
// Thread-safety: the statements of one query take the connection's lock one at a time,
// so a query is no snapshot: a write from another thread may show in a row's cells.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "op_schema/sync_error.hpp"
#include "sync_lib/datasource_row.hpp"
#include "sync_lib/sql_connection.hpp"

namespace sync_lib {

struct RowSort {
  std::string column_id;
  bool descending = false;

  friend bool operator==(const RowSort&, const RowSort&) = default;
};

// Stored as one byte.
enum class FilterOp : std::uint8_t { Equals = 0, NotEquals = 1, Contains = 2, IsEmpty = 3, IsNotEmpty = 4 };

// Filters compare the stored cell JSON as text: Equals and NotEquals byte for byte,
// Contains with LIKE (ASCII letters without case) over the whole JSON text, type tag and
// member names included; IsEmpty holds for no cell, a NULL or an empty text.
struct RowFilter {
  std::string column_id;
  std::string value;
  FilterOp op = FilterOp::Equals;

  friend bool operator==(const RowFilter&, const RowFilter&) = default;
};

struct RowQuery {
  // Empty: rows in their stored order.
  std::vector<RowSort> sorts;
  // All must hold.
  std::vector<RowFilter> filters;
  std::optional<std::uint32_t> limit;
  std::uint32_t offset = 0;

  friend bool operator==(const RowQuery&, const RowQuery&) = default;
};

namespace datasource_store {

// The rows of the page in query order. Failures are Other: "get_rows query failed: …" or
// "cell query failed: …" around the connection's error; nothing is returned then.
std::expected<std::vector<DatasourceRow>, op_schema::SyncError> query_rows(SqlConnection& connection,
                                                                          const RowQuery& query);

// One live row with its cells as query_rows gives them: a view that knows where the row
// stands takes it again after a write without reading the others. None when no live row
// has the id. Failures as query_rows.
std::expected<std::optional<DatasourceRow>, op_schema::SyncError> query_row(SqlConnection& connection,
                                                                           std::string_view row_id);

}  // namespace datasource_store
}  // namespace sync_lib
