// The plain form of the row query: one statement that evaluates every sort key for every
// live row through correlated subqueries, then one cell statement per returned row. It
// defines the answer: query_rows gives the same rows in the same order (rows equal in
// every key and in order_key may come in either order), walking the value index instead
// where it can, and runs this statement where it cannot. Tests and benchmarks compare
// against it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "op_schema/sync_error.hpp"
#include "sync_lib/row_query.hpp"

namespace sync_lib::datasource_store {

struct RowStatement {
  std::string sql;
  std::vector<SqlValue> params;
};

// Looks up the sort columns (a failed look-up sorts the column as text) and builds the
// statement.
RowStatement reference_statement(SqlConnection& connection, const RowQuery& query);

// The page through the value index, cells included; none where the walk does not apply
// (several sorts, a multi-select with options, no limit, a deep page, integers too large
// for a REAL in a number column).
std::expected<std::optional<std::vector<DatasourceRow>>, op_schema::SyncError> query_rows_walked(
    SqlConnection& connection, const RowQuery& query);

std::expected<std::vector<DatasourceRow>, op_schema::SyncError> query_rows_reference(SqlConnection& connection,
                                                                                    const RowQuery& query);

}  // namespace sync_lib::datasource_store
