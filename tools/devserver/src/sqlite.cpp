/*
 * Wraps SQLite handles in movable owners and turns result codes into Error values. Database opens
 * the connection and prepares statements; a Statement is then reset, bound, stepped and read by
 * column. Each prepared Statement keeps the connection pointer so that a failed step can fetch its
 * message. Parameters count from 1 and columns from 0.
 */
#include "sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace devserver::sqlite {
namespace {

// SQLite leaves the handle null when it cannot allocate a connection, hence the fixed text.
Error error_of(sqlite3* db, std::string_view what) {
  return Error{std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory")};
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statement_(std::exchange(other.statement_, nullptr)) {}

// After the swap, the old statement is finalised when the other object is destroyed.
Statement& Statement::operator=(Statement&& other) noexcept {
  std::swap(db_, other.db_);
  std::swap(statement_, other.statement_);
  return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::reset() {
  sqlite3_reset(statement_);
  // sqlite3_reset alone keeps old values; clearing them makes a parameter that is not bound again
  // NULL.
  sqlite3_clear_bindings(statement_);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary may be bound.
  sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  // A zero-length blob is still a blob, not NULL.
  static const std::uint8_t kEmpty = 0;
  sqlite3_bind_blob(statement_, index, bytes.empty() ? &kEmpty : bytes.data(), static_cast<int>(bytes.size()),
                    SQLITE_TRANSIENT);
  return *this;
}

Result<bool> Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // The message is taken before the reset, while it still belongs to this failure. After it, the
  // caller may leave without resetting.
  auto error = error_of(db_, "statement failed");
  sqlite3_reset(statement_);
  return std::unexpected(std::move(error));
}

Result<void> Statement::run() {
  auto stepped = step();
  if (!stepped) return std::unexpected(std::move(stepped).error());
  return {};
}

std::int64_t Statement::column_int(int index) const { return sqlite3_column_int64(statement_, index); }

double Statement::column_double(int index) const { return sqlite3_column_double(statement_, index); }

std::string Statement::column_text(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))) : std::string();
}

// The bytes belong to SQLite and are valid only until the statement is stepped, reset or
// finalised; copy them to keep them.
std::span<const std::uint8_t> Statement::column_blob(int index) const {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
  return {bytes, bytes ? static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)) : 0};
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(statement_, index) == SQLITE_NULL; }

Result<Database> Database::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
  // SQLite can return a handle even when opening fails, so it gets its owner before the code is
  // checked.
  Database database(db);
  if (code != SQLITE_OK) return std::unexpected(error_of(db, "cannot open " + path.string()));
  // A lock held by another connection is waited for up to 5000 ms before the call fails as busy.
  sqlite3_busy_timeout(db, 5000);
  // WAL with synchronous NORMAL: a commit is in the operating system's hands when it
  // returns, which a killed process cannot undo.
  if (auto set = database.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;"); !set) {
    return std::unexpected(std::move(set).error());
  }
  return database;
}

Result<Database> Database::open_read_only(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Database database(db);
  if (code != SQLITE_OK) return std::unexpected(error_of(db, "cannot open " + path.string()));
  sqlite3_busy_timeout(db, 5000);
  return database;
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  std::swap(db_, other.db_);
  return *this;
}

// close_v2 accepts null and defers the close while statements remain, so a Statement may be
// destroyed after its Database.
Database::~Database() { sqlite3_close_v2(db_); }

std::int64_t Database::total_changes() const { return sqlite3_total_changes64(db_); }

Result<void> Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    Error error{message ? message : "exec failed"};
    sqlite3_free(message);
    return std::unexpected(std::move(error));
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // The length is passed, so no terminator is needed. PERSISTENT tells SQLite that the statement
  // will be kept and reused. Only the first statement in the text is compiled.
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                         nullptr) != SQLITE_OK) {
    return std::unexpected(error_of(db_, "prepare failed"));
  }
  return Statement(db_, statement);
}

}  // namespace devserver::sqlite
