// The SqlConnection over the SQLite C API. Internal: the datasource store opens it, and
// tests reach its hook that fails an operation inside the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sync_lib/sql_connection.hpp"

struct sqlite3;

namespace sync_lib {

class SqliteConnection final : public SqlConnection {
 public:
  // Who wrote the file. A foreign one (downloaded) may carry a schema built to do harm when
  // it is read or written: it is opened in SQLite's defensive mode with trusted_schema off,
  // so that its schema can call no function with side effects and no statement can write
  // the file's internals.
  enum class Origin : std::uint8_t { Own, Foreign };

  // Opens read-write, creating a missing file, with SQLite's own mutex off (ours
  // serialises) and a busy timeout of 5 s. Fails with Storage "open failed: …".
  static std::expected<std::shared_ptr<SqliteConnection>, sync_stack_local::StoreError> open(
      const std::string& path, Origin origin = Origin::Own);

  ~SqliteConnection() override;

  std::expected<std::uint64_t, sync_stack_local::StoreError> execute(std::string_view sql,
                                                                     std::span<const SqlValue> params) override;
  std::expected<void, sync_stack_local::StoreError> execute_batch(std::string_view sql) override;
  std::expected<std::vector<SqlRow>, sync_stack_local::StoreError> query(std::string_view sql,
                                                                         std::span<const SqlValue> params) override;
  std::int64_t last_insert_rowid() override;
  bool in_transaction() override;

  // Runs `inside` holding the lock; if it throws, the connection is broken from then on
  // (as it would be after any operation that ended abnormally) and the exception goes on.
  void run_locked_for_test(const std::function<void()>& inside);

  explicit SqliteConnection(sqlite3* db);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sync_lib
