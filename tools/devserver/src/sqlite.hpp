// A thin RAII layer over the SQLite C API for the devserver's state file: one connection,
// prepared statements with bound parameters (values never enter SQL text), and errors
// as values carrying SQLite's own message.
//
// Thread-safety: a Database and its statements belong to one thread at a time; the
// caller serialises access (the state keeps them behind its writer lock).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace devserver::sqlite {

struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

class Statement {
 public:
  Statement() = default;
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  // Binds parameters 1, 2, … in order; a fresh bind resets the statement first.
  Statement& reset();
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);

  // Advances to the next row: true with a row, false when done.
  Result<bool> step();
  // Runs a statement that yields no rows.
  Result<void> run();

  std::int64_t column_int(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;
  std::span<const std::uint8_t> column_blob(int index) const;
  bool column_is_null(int index) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

class Database {
 public:
  // Opens (creating) the file in WAL mode. Commits survive a crash of the process; only
  // a crash of the whole machine may lose the last ones.
  static Result<Database> open(const std::filesystem::path& path);
  // Opens an existing file for reading only, as one reader beside another process that writes it; fails when
  // the file does not exist.
  static Result<Database> open_read_only(const std::filesystem::path& path);

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  Result<void> exec(std::string_view sql);
  // How many rows this connection has written since it opened, rolled back ones included: it grows with every
  // change and never goes back.
  std::int64_t total_changes() const;
  Result<Statement> prepare(std::string_view sql);
  // The connection, for what this layer does not wrap (SQLite's extension interfaces).
  sqlite3* raw() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace devserver::sqlite
