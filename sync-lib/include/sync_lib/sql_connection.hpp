// The SQL connection of one datasource file: statements with positional parameters, run
// one at a time under the connection's own mutex. An operation that ends abnormally while
// it holds the lock marks the connection broken, and every later operation fails.
//
// Thread-safety: a connection is shared between threads (std::shared_ptr); every
// operation may be called from any thread and holds the lock for its own statement only,
// so a sequence of statements is not atomic.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sync_stack_local/store_error.hpp"

namespace sync_lib {

// A statement parameter or result value: null, integer, real, text or blob.
class SqlValue {
 public:
  using Blob = std::vector<std::uint8_t>;

  SqlValue() = default;
  SqlValue(std::nullptr_t) {}                         // NOLINT(google-explicit-constructor)
  SqlValue(std::int64_t value) : value_(value) {}     // NOLINT(google-explicit-constructor)
  SqlValue(int value) : value_(std::int64_t{value}) {}  // NOLINT(google-explicit-constructor)
  SqlValue(double value) : value_(value) {}           // NOLINT(google-explicit-constructor)
  SqlValue(std::string value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  SqlValue(std::string_view value) : value_(std::string(value)) {}  // NOLINT(google-explicit-constructor)
  SqlValue(const char* value) : value_(std::string(value)) {}        // NOLINT(google-explicit-constructor)
  SqlValue(Blob value) : value_(std::move(value)) {}                  // NOLINT(google-explicit-constructor)

  bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value_); }
  const double* real() const { return std::get_if<double>(&value_); }
  const std::string* text() const { return std::get_if<std::string>(&value_); }
  const Blob* blob() const { return std::get_if<Blob>(&value_); }

  // A copy of a text value; none for the other kinds.
  std::optional<std::string> to_text() const;

  const std::variant<std::monostate, std::int64_t, double, std::string, Blob>& get() const { return value_; }

  friend bool operator==(const SqlValue&, const SqlValue&) = default;

 private:
  std::variant<std::monostate, std::int64_t, double, std::string, Blob> value_;
};

using SqlRow = std::vector<SqlValue>;

// Failures are StoreError Storage: "lock poisoned: …" on a broken connection, else
// "execute failed: …", "execute_batch failed: …", "prepare failed: …", "query failed: …"
// or "row read failed: …" around SQLite's message.
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  // One statement that returns no rows; the count of rows it changed.
  virtual std::expected<std::uint64_t, sync_stack_local::StoreError> execute(std::string_view sql,
                                                                             std::span<const SqlValue> params) = 0;
  // Every statement of the text in order, without parameters; rows are ignored. The first
  // failure ends the batch, and the statements before it stay applied.
  virtual std::expected<void, sync_stack_local::StoreError> execute_batch(std::string_view sql) = 0;
  // One statement; all its rows, each in the statement's column order.
  virtual std::expected<std::vector<SqlRow>, sync_stack_local::StoreError> query(std::string_view sql,
                                                                                 std::span<const SqlValue> params) = 0;
  // The row id of the latest successful insert; 0 when there was none or the lock is broken.
  virtual std::int64_t last_insert_rowid() = 0;
  // True between BEGIN and its end. SQLite ends a transaction by itself when a failed
  // write leaves it no other way (a full disk, an I/O error): what it held is gone then.
  virtual bool in_transaction() = 0;
};

}  // namespace sync_lib
