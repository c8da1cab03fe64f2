// The view's sort as a datasource file remembers it (`_meta` key "sort_specs"), read into
// the row query that loads the rows in the user's order. The value is a JSON array, most
// significant level first, of {"column_id": …, "direction": …} objects (other members
// skipped) or [column_id, direction] pairs; "desc" sorts descending, any other text
// ascending. The reader is strict: a value it does not accept gives no sorts at all.
//
// Thread-safety: pure functions; the query reads through the connection's own lock.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "sync_lib/row_query.hpp"
#include "sync_lib/sql_connection.hpp"

namespace sync_lib::datasource_store {

// None when the text is not an acceptable sort list.
std::optional<std::vector<RowSort>> parse_sort_specs(std::string_view json);

// The stored sort as a query without filters, limit or offset; a missing key, a failed
// read or an unacceptable value give the query without sorts (the stored order).
RowQuery persisted_sort_query(SqlConnection& connection);

}  // namespace sync_lib::datasource_store
