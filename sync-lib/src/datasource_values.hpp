// Helpers shared by the datasource store's sources: reading result values the way every
// datasource read does, and wrapping a statement's failure in the store's error text.
#pragma once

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

inline std::int64_t integer_or_zero(const SqlValue& value) {
  const auto* integer = value.integer();
  return integer != nullptr ? *integer : 0;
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
