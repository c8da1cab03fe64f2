// Helpers shared by the datasource store's sources: reading result values the way every
// datasource read does, the cell value the value indexes hold, and wrapping a statement's
// failure in the store's error text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "op_schema/sync_error.hpp"
#include "sync_lib/sql_connection.hpp"

namespace sync_lib::datasource_store::detail {

// A text result, or the empty text for any other kind.
inline std::string text_or_empty(const SqlValue& value) { return value.to_text().value_or(""); }

// An integer converted, a real taken as it is, anything else 0.
inline double real_or_zero(const SqlValue& value) {
  if (const auto* integer = value.integer()) return static_cast<double>(*integer);
  if (const auto* real = value.real()) return *real;
  return 0.0;
}

// An unsigned number bound as SQLite's signed integer.
inline SqlValue integer(std::uint64_t value) { return SqlValue(static_cast<std::int64_t>(value)); }

inline std::int64_t integer_or_zero(const SqlValue& value) {
  const auto* integer = value.integer();
  return integer != nullptr ? *integer : 0;
}

// The value a cell's JSON holds under "value", NULL for no such member and for a text that
// is no JSON, with `value_json` the reference to the cell's column. idx_cells_value and
// idx_cells_lower are built over it, and the row query writes it the same way: the
// planner walks an index only for the expression it was built over.
inline std::string cell_value_of(std::string_view value_json) {
  return fmt::format("CASE WHEN json_valid({0}) THEN json_extract({0}, '$.value') ELSE NULL END", value_json);
}

// A statement failure as the store reports it: "<prefix>: storage error: …".
inline auto failed(std::string_view prefix) {
  return [prefix](const sync_stack_local::StoreError& error) {
    return op_schema::SyncError::other(fmt::format("{}: {}", prefix, error.display()));
  };
}

template <class T>
std::expected<T, op_schema::SyncError> checked(std::expected<T, sync_stack_local::StoreError> result,
                                               std::string_view prefix) {
  return base::map_error(std::move(result), failed(prefix));
}

}  // namespace sync_lib::datasource_store::detail
