/*
 * Runs SQL on one SQLite handle that several threads may share. Each operation takes the mutex,
 * and execute and query then fetch a cached statement, bind the parameters, step it and reset it
 * before the lock is released; execute_batch prepares its statements afresh. SQLite failures come
 * back as StoreError values and leave the connection usable, while an exception that escapes an
 * operation run through Impl::locked marks it broken for good.
 */
#include "sqlite_connection.hpp"

#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/expected.hpp"
#include "base/utf8.hpp"

namespace sync_lib {

using sync_stack_local::StoreError;

// Only a text value converts; a number gives none, not its digits.
std::optional<std::string> SqlValue::to_text() const {
  if (const auto* value = text()) return *value;
  return std::nullopt;
}

namespace {

// How long SQLite keeps retrying when another connection holds a lock, before the call fails as
// busy.
constexpr int kBusyTimeoutMs = 5000;
// Statements are fixed texts, except a row query's, which varies with its filters and
// sorts; a bound on the cache keeps those from piling up.
constexpr std::size_t kStatementCacheSize = 64;

template <class T>
using Result = std::expected<T, StoreError>;

StoreError storage(std::string_view prefix, std::string_view message) {
  return StoreError::storage(fmt::format("{}: {}", prefix, message));
}

// Resets a statement and drops its bindings when the call is done with it, so that a
// cached statement holds no pointer into the caller's parameters.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementUse() {
    // Also ends the read transaction that a statement stopped before its last row would keep open.
    // The return code only repeats an error of the last step, which the caller has already turned
    // into a message.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* statement_;
};

}  // namespace

// Owns the handle, the lock and the statement cache. Apart from the constructor and destructor,
// whatever touches them must run with mutex_ held; prepare, bind and message rely on their caller
// for that.
class SqliteConnection::Impl {
 public:
  explicit Impl(sqlite3* db) : db_(db) {}
  ~Impl() {
    // Statements go before the handle: sqlite3_close_v2 would otherwise keep the connection alive
    // until the last of them was finalized.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
  }

  // Runs body under the lock. Its result must be a std::expected with StoreError, since a broken
  // connection is reported through it. The mutex is not recursive, so body must not call another
  // public method of the same connection.
  template <class F>
  auto locked(F&& body) -> decltype(body()) {
    std::lock_guard lock(mutex_);
    if (is_broken_) return std::unexpected(StoreError::storage("lock poisoned: poisoned lock: another task failed inside"));
    try {
      return body();
    } catch (...) {
      // Set while the lock is still held, so the next thread to get it already sees the flag.
      is_broken_ = true;
      throw;
    }
  }

  // Describes the most recent failed call on the handle, so it has to be read before another
  // SQLite call replaces the text.
  std::string message() const { return sqlite3_errmsg(db_); }

  // The cached statement for `sql`, prepared on first use.
  Result<sqlite3_stmt*> prepare(std::string_view sql, std::string_view prefix) {
    // The key is the exact text; a change in white space alone makes a separate statement.
    if (const auto found = statements_.find(std::string(sql)); found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           &tail) != SQLITE_OK) {
      return std::unexpected(storage(prefix, message()));
    }
    // SQLite reports success with a null statement for empty text or a lone comment.
    if (statement == nullptr) return std::unexpected(storage(prefix, "no statement in the text"));
    // The cache is emptied whole: the 65th distinct text finalizes the 64 before it. No finalized
    // statement can be in use, because each operation prepares just one, before using it, under
    // the lock. The new statement is not in the map yet and survives.
    if (statements_.size() >= kStatementCacheSize) {
      for (auto& [text, cached] : statements_) sqlite3_finalize(cached);
      statements_.clear();
    }
    statements_.emplace(std::string(sql), statement);
    return statement;
  }

  Result<void> bind(sqlite3_stmt* statement, std::span<const SqlValue> params, std::string_view prefix) {
    // This is the highest parameter number, not the number of places: a text using ?1 twice needs
    // one value. The check matters because SQLite would silently read an unbound parameter as
    // NULL.
    const int needed = sqlite3_bind_parameter_count(statement);
    if (static_cast<std::size_t>(needed) != params.size()) {
      return std::unexpected(storage(
          prefix, fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", params.size(), needed)));
    }
    for (std::size_t index = 0; index < params.size(); ++index) {
      // SQLite numbers parameters from 1.
      const int position = static_cast<int>(index) + 1;
      const int rc = std::visit(
          [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
              return sqlite3_bind_null(statement, position);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
              return sqlite3_bind_int64(statement, position, value);
            } else if constexpr (std::is_same_v<T, double>) {
              return sqlite3_bind_double(statement, position, value);
            } else if constexpr (std::is_same_v<T, std::string>) {
              // SQLITE_STATIC makes SQLite keep the pointer without copying, so params must stay
              // alive and unchanged until StatementUse clears the bindings.
              return sqlite3_bind_text64(statement, position, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
            } else {
              // An empty vector may have a null data pointer, which SQLite would bind as NULL
              // instead of an empty blob.
              if (value.empty()) return sqlite3_bind_zeroblob(statement, position, 0);
              return sqlite3_bind_blob64(statement, position, value.data(), value.size(), SQLITE_STATIC);
            }
          },
          params[index].get());
      if (rc != SQLITE_OK) return std::unexpected(storage(prefix, message()));
    }
    return {};
  }

  // Copies the value out, because SQLite's pointers to text and blobs are only valid until the
  // next step or reset.
  static SqlValue column(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
      case SQLITE_INTEGER: return SqlValue(static_cast<std::int64_t>(sqlite3_column_int64(statement, index)));
      case SQLITE_FLOAT: return SqlValue(sqlite3_column_double(statement, index));
      case SQLITE_TEXT: {
        // The text is fetched before its length, since fetching may convert the value to UTF-8 and
        // so change the byte count.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        const std::string_view text(data, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
        // Every writer stores UTF-8; anything else is read lossily rather than passed on.
        return base::utf8::is_valid(text) ? SqlValue(text) : SqlValue(base::utf8::decode_lossy(text));
      }
      case SQLITE_BLOB: {
        // Null for an empty blob; the size is then 0 and the result is an empty Blob, not a null
        // value.
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
        return SqlValue(SqlValue::Blob(data, data + size));
      }
      default: return SqlValue();
    }
  }

  sqlite3* db_;
  std::mutex mutex_;
  bool is_broken_ = false;
  // Holds the statements as owning raw pointers, so removing an entry requires finalizing it
  // first.
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

std::expected<std::shared_ptr<SqliteConnection>, StoreError> SqliteConnection::open(const std::string& path,
                                                                                 Origin origin) {
  // c_str() would be cut at the zero byte, and SQLite would open a different file from the one
  // named.
  if (path.find('\0') != std::string::npos) return std::unexpected(storage("open failed", sqlite3_errstr(SQLITE_CANTOPEN)));
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still returns a handle, which must be closed; it is null only when
    // memory ran out, and closing null does nothing. The message is copied first because its text
    // belongs to the handle.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return std::unexpected(storage("open failed", message));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (origin == Origin::Foreign) {
    // SQLite writes back the setting now in force. Both the return code and that value are
    // checked, so a foreign file is not opened if either setting did not take effect.
    int applied = 0;
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &applied) != SQLITE_OK || applied != 1 ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &applied) != SQLITE_OK || applied != 0) {
      std::string message = sqlite3_errmsg(db);
      sqlite3_close_v2(db);
      return std::unexpected(storage("open failed", message));
    }
  }
  return std::make_shared<SqliteConnection>(db);
}

SqliteConnection::SqliteConnection(sqlite3* db) : impl_(std::make_unique<Impl>(db)) {}

SqliteConnection::~SqliteConnection() = default;

Result<std::uint64_t> SqliteConnection::execute(std::string_view sql, std::span<const SqlValue> params) {
  return impl_->locked([&]() -> Result<std::uint64_t> {
    constexpr std::string_view prefix = "execute failed";
    sqlite3_stmt* statement = VARLO_TRY(impl_->prepare(sql, prefix));
    // Declared before binding, so a bind that fails halfway is cleaned up too.
    const StatementUse use(statement);
    VARLO_TRY(impl_->bind(statement, params, prefix));
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) return std::unexpected(storage(prefix, "Execute returned results - did you mean to call query?"));
    if (rc != SQLITE_DONE) return std::unexpected(storage(prefix, impl_->message()));
    // Counts the rows of the latest INSERT, UPDATE or DELETE; other statements, such as CREATE
    // TABLE, leave the earlier count standing.
    return static_cast<std::uint64_t>(sqlite3_changes64(impl_->db_));
  });
}

// Adds no transaction of its own: when a statement fails, those before it keep their effect unless
// the text itself opened one.
Result<void> SqliteConnection::execute_batch(std::string_view sql) {
  return impl_->locked([&]() -> Result<void> {
    constexpr std::string_view prefix = "execute_batch failed";
    const char* rest = sql.data();
    const char* const end = sql.data() + sql.size();
    while (rest < end) {
      sqlite3_stmt* statement = nullptr;
      const char* tail = nullptr;
      // Each statement is prepared only after the one before it has run, so it can use a table
      // created earlier in the same text.
      if (sqlite3_prepare_v2(impl_->db_, rest, static_cast<int>(end - rest), &statement, &tail) != SQLITE_OK) {
        return std::unexpected(storage(prefix, impl_->message()));
      }
      rest = tail;
      if (statement == nullptr) break;  // only white space or comments were left
      const int rc = sqlite3_step(statement);
      std::string message = rc == SQLITE_ROW || rc == SQLITE_DONE ? "" : impl_->message();
      sqlite3_finalize(statement);
      if (!message.empty()) return std::unexpected(storage(prefix, message));
    }
    return {};
  });
}

Result<std::vector<SqlRow>> SqliteConnection::query(std::string_view sql, std::span<const SqlValue> params) {
  return impl_->locked([&]() -> Result<std::vector<SqlRow>> {
    sqlite3_stmt* statement = VARLO_TRY(impl_->prepare(sql, "prepare failed"));
    const StatementUse use(statement);
    VARLO_TRY(impl_->bind(statement, params, "query failed"));
    const int columns = sqlite3_column_count(statement);
    std::vector<SqlRow> rows;
    for (;;) {
      const int rc = sqlite3_step(statement);
      if (rc == SQLITE_DONE) break;
      // Rows already read are dropped, so a caller gets the full result or an error.
      if (rc != SQLITE_ROW) return std::unexpected(storage("row read failed", impl_->message()));
      SqlRow& row = rows.emplace_back();
      row.reserve(static_cast<std::size_t>(columns));
      for (int index = 0; index < columns; ++index) row.push_back(Impl::column(statement, index));
    }
    return rows;
  });
}

// Refers to the last insert by any user of this connection. The lock is released between execute
// and this call, so callers that share the connection must keep the two together themselves.
std::int64_t SqliteConnection::last_insert_rowid() {
  std::lock_guard lock(impl_->mutex_);
  if (impl_->is_broken_) return 0;
  return sqlite3_last_insert_rowid(impl_->db_);
}

bool SqliteConnection::in_transaction() {
  std::lock_guard lock(impl_->mutex_);
  // Autocommit is off exactly while a transaction is open. A broken connection reports false.
  return !impl_->is_broken_ && sqlite3_get_autocommit(impl_->db_) == 0;
}

void SqliteConnection::run_locked_for_test(const std::function<void()>& inside) {
  // The result is dropped: on a connection already broken, inside is not run and the caller is not
  // told.
  static_cast<void>(impl_->locked([&]() -> Result<void> {
    inside();
    return {};
  }));
}

}  // namespace sync_lib
