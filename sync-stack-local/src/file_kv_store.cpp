#include "sync_stack_local/file_kv_store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <type_traits>
#include <variant>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kv_file_lock.hpp"

namespace sync_stack_local {

namespace {

// A mutation waits this long for a lock held outside this store (e.g. an inspecting
// sqlite3 shell) before it fails; inside the store writers take turns on a mutex.
constexpr int busy_timeout_ms = 5000;

// Idle read connections kept for reuse; more are opened when more reads run at once.
constexpr std::size_t max_idle_readers = 8;

enum class StatementKind : std::size_t { Get, Scan, Range, Put, Delete, Clear, Count };

constexpr std::size_t statement_kind_count = static_cast<std::size_t>(StatementKind::Count);

std::string statement_sql(StatementKind kind, KvTable table) {
  const std::string_view name = table_name(table);
  switch (kind) {
    case StatementKind::Get:
      return fmt::format("SELECT value FROM \"{}\" WHERE key = ?1", name);
    case StatementKind::Scan:
      return fmt::format("SELECT key, value FROM \"{}\" ORDER BY key", name);
    case StatementKind::Range:
      return fmt::format(
          "SELECT key, value FROM \"{}\" WHERE key >= ?1 AND key < ?2 ORDER BY key", name);
    case StatementKind::Put:
      return fmt::format(
          "INSERT INTO \"{}\" (key, value) VALUES (?1, ?2) "
          "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
          name);
    case StatementKind::Delete:
      return fmt::format("DELETE FROM \"{}\" WHERE key = ?1", name);
    case StatementKind::Clear:
      return fmt::format("DELETE FROM \"{}\"", name);
    case StatementKind::Count:
      break;
  }
  std::abort();
}

std::string create_table_sql(KvTable table) {
  // BLOB columns compare with memcmp and then by length: exactly the bytewise key order,
  // empty keys included.
  return fmt::format(
      "CREATE TABLE IF NOT EXISTS \"{}\" (key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL) "
      "WITHOUT ROWID",
      table_name(table));
}

// Binds a byte string as a BLOB. A null pointer would bind SQL NULL, which matches no key,
// so the empty string is bound as a zero-length blob explicitly.
int bind_bytes(sqlite3_stmt* statement, int index, BytesView bytes) {
  if (bytes.empty()) {
    return sqlite3_bind_zeroblob(statement, index, 0);
  }
  return sqlite3_bind_blob64(statement, index, bytes.data(),
                             static_cast<sqlite3_uint64>(bytes.size()), SQLITE_STATIC);
}

// Resets a statement when the call ends, so that a read statement does not keep its read
// transaction (and the WAL it pins) open between calls.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;
  ~ResetOnExit() { sqlite3_reset(statement_); }

 private:
  sqlite3_stmt* statement_;
};

class Connection {
 public:
  static KvResult<std::unique_ptr<Connection>> open(const std::filesystem::path& path,
                                                    bool is_writer) {
    sqlite3* db = nullptr;
    // One connection is only ever used by one thread at a time (the writer under its
    // mutex, a reader while leased), so SQLite's own per-connection mutex is not needed.
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto connection = std::unique_ptr<Connection>(new Connection(db));
    if (rc != SQLITE_OK) {
      return std::unexpected(
          db != nullptr ? connection->error() : StoreError::storage(sqlite3_errstr(rc)));
    }
    sqlite3_busy_timeout(db, busy_timeout_ms);
    // Whole-table scans (search, lists) read every page; mapping the file spares a copy
    // of each page into SQLite's own cache.
    if (auto mapped = connection->execute("PRAGMA mmap_size = 268435456"); !mapped) {
      return std::unexpected(std::move(mapped).error());
    }
    if (!is_writer) {
      if (auto query_only = connection->execute("PRAGMA query_only = ON"); !query_only) {
        return std::unexpected(std::move(query_only).error());
      }
    }
    return connection;
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ~Connection() {
    for (sqlite3_stmt* statement : statements_) {
      sqlite3_finalize(statement);
    }
    sqlite3_close(db_);
  }

  sqlite3* db() const { return db_; }

  StoreError error() const { return StoreError::storage(sqlite3_errmsg(db_)); }

  KvResult<void> execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return std::unexpected(error());
    }
    return {};
  }

  // The table's statement of the given kind, prepared on first use and then kept.
  KvResult<sqlite3_stmt*> statement(StatementKind kind, KvTable table) {
    const std::size_t slot =
        static_cast<std::size_t>(table) * statement_kind_count + static_cast<std::size_t>(kind);
    sqlite3_stmt*& statement = statements_.at(slot);
    if (statement == nullptr) {
      const std::string sql = statement_sql(kind, table);
      if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                             SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        statement = nullptr;
        return std::unexpected(error());
      }
    }
    return statement;
  }

  // Runs a statement that returns no rows (put, delete, clear).
  KvResult<void> run(sqlite3_stmt* statement) {
    ResetOnExit reset(statement);
    if (sqlite3_step(statement) != SQLITE_DONE) {
      return std::unexpected(error());
    }
    return {};
  }

  // Copies a BLOB column out of the current row.
  KvResult<Bytes> column_bytes(sqlite3_stmt* statement, int column) {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    if (data == nullptr) {
      // A zero-length blob reads as a null pointer; anything else means the read failed.
      if (size == 0 && sqlite3_errcode(db_) != SQLITE_NOMEM) {
        return Bytes{};
      }
      return std::unexpected(error());
    }
    return Bytes(data, data + size);
  }

  // Steps a listing statement to its end, copying every row.
  KvResult<std::vector<KvPair>> collect(sqlite3_stmt* statement) {
    ResetOnExit reset(statement);
    std::vector<KvPair> entries;
    for (;;) {
      const int rc = sqlite3_step(statement);
      if (rc == SQLITE_DONE) {
        return entries;
      }
      if (rc != SQLITE_ROW) {
        return std::unexpected(error());
      }
      auto key = column_bytes(statement, 0);
      if (!key) {
        return std::unexpected(std::move(key).error());
      }
      auto value = column_bytes(statement, 1);
      if (!value) {
        return std::unexpected(std::move(value).error());
      }
      entries.emplace_back(std::move(*key), std::move(*value));
    }
  }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  std::array<sqlite3_stmt*, kv_table_count * statement_kind_count> statements_{};
};

}  // namespace

struct FileKvStore::Impl {
  // Declared first so that it is released last, after every connection has closed.
  KvFileLock lock;
  std::filesystem::path path;

  std::mutex writer_mutex;
  std::unique_ptr<Connection> writer;

  std::mutex readers_mutex;
  std::vector<std::unique_ptr<Connection>> idle_readers;

  // A read connection for the length of one call, returned to the pool afterwards.
  class ReaderLease {
   public:
    ReaderLease(Impl& impl, std::unique_ptr<Connection> connection)
        : impl_(impl), connection_(std::move(connection)) {}
    ReaderLease(ReaderLease&& other) noexcept
        : impl_(other.impl_), connection_(std::move(other.connection_)) {}
    ReaderLease& operator=(ReaderLease&&) = delete;
    ~ReaderLease() {
      if (connection_ == nullptr) {
        return;
      }
      std::lock_guard guard(impl_.readers_mutex);
      if (impl_.idle_readers.size() < max_idle_readers) {
        impl_.idle_readers.push_back(std::move(connection_));
      }
    }
    Connection* operator->() const { return connection_.get(); }

   private:
    Impl& impl_;
    std::unique_ptr<Connection> connection_;
  };

  KvResult<ReaderLease> lease_reader() {
    {
      std::lock_guard guard(readers_mutex);
      if (!idle_readers.empty()) {
        auto connection = std::move(idle_readers.back());
        idle_readers.pop_back();
        return ReaderLease(*this, std::move(connection));
      }
    }
    auto connection = Connection::open(path, /*is_writer=*/false);
    if (!connection) {
      return std::unexpected(std::move(connection).error());
    }
    return ReaderLease(*this, std::move(*connection));
  }

  struct Bounds {
    BytesView start;
    BytesView end;
  };

  // The whole table, or the entries within the half-open bounds, in key order.
  KvResult<std::vector<KvPair>> list(KvTable table, std::optional<Bounds> bounds) {
    auto reader = lease_reader();
    if (!reader) {
      return std::unexpected(std::move(reader).error());
    }
    auto statement =
        (*reader)->statement(bounds ? StatementKind::Range : StatementKind::Scan, table);
    if (!statement) {
      return std::unexpected(std::move(statement).error());
    }
    if (bounds && (bind_bytes(*statement, 1, bounds->start) != SQLITE_OK ||
                   bind_bytes(*statement, 2, bounds->end) != SQLITE_OK)) {
      return std::unexpected((*reader)->error());
    }
    return (*reader)->collect(*statement);
  }

  // Runs one keyed mutation (put or delete) on the writer; its own transaction.
  KvResult<void> mutate(StatementKind kind, KvTable table, BytesView key, BytesView value) {
    auto statement = writer->statement(kind, table);
    if (!statement) {
      return std::unexpected(std::move(statement).error());
    }
    if (bind_bytes(*statement, 1, key) != SQLITE_OK ||
        (kind == StatementKind::Put && bind_bytes(*statement, 2, value) != SQLITE_OK)) {
      return std::unexpected(writer->error());
    }
    return writer->run(*statement);
  }
};

KvResult<FileKvStore> FileKvStore::open(const std::filesystem::path& path) {
  auto lock = KvFileLock::acquire(path);
  if (!lock) {
    return std::unexpected(StoreError::storage(std::move(lock).error()));
  }
  auto writer = Connection::open(path, /*is_writer=*/true);
  if (!writer) {
    return std::unexpected(std::move(writer).error());
  }
  Connection& connection = **writer;

  // Write-ahead logging lets reads run beside the writer, each on its own snapshot.
  // synchronous = FULL syncs the log on every commit, so that a call that returned
  // success survives a power cut too, not only the death of this process.
  std::string journal_mode;
  const int rc = sqlite3_exec(
      connection.db(), "PRAGMA journal_mode = WAL",
      [](void* out, int columns, char** values, char**) {
        if (columns > 0 && values[0] != nullptr) {
          *static_cast<std::string*>(out) = values[0];
        }
        return 0;
      },
      &journal_mode, nullptr);
  if (rc != SQLITE_OK) {
    return std::unexpected(connection.error());
  }
  if (journal_mode != "wal") {
    return std::unexpected(StoreError::storage(
        fmt::format("cannot use write-ahead logging (journal mode is {})", journal_mode)));
  }
  if (auto synchronous = connection.execute("PRAGMA synchronous = FULL"); !synchronous) {
    return std::unexpected(std::move(synchronous).error());
  }

  // All tables are created in one transaction, so that after open no operation can meet
  // a missing table, and an existing file keeps its entries and gains what it lacks.
  std::string schema = "BEGIN IMMEDIATE;";
  for (KvTable table : all_kv_tables) {
    schema += create_table_sql(table);
    schema += ';';
  }
  schema += "COMMIT;";
  if (auto created = connection.execute(schema); !created) {
    if (sqlite3_get_autocommit(connection.db()) == 0) {
      (void)connection.execute("ROLLBACK");
    }
    return std::unexpected(std::move(created).error());
  }

  auto impl = std::unique_ptr<Impl>(new Impl{.lock = std::move(*lock), .path = path});
  impl->writer = std::move(*writer);
  return FileKvStore(std::move(impl));
}

FileKvStore::FileKvStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileKvStore::FileKvStore(FileKvStore&&) noexcept = default;
FileKvStore& FileKvStore::operator=(FileKvStore&&) noexcept = default;
FileKvStore::~FileKvStore() = default;

KvResult<std::optional<Bytes>> FileKvStore::get(KvTable table, BytesView key) const {
  auto reader = impl_->lease_reader();
  if (!reader) {
    return std::unexpected(std::move(reader).error());
  }
  auto statement = (*reader)->statement(StatementKind::Get, table);
  if (!statement) {
    return std::unexpected(std::move(statement).error());
  }
  if (bind_bytes(*statement, 1, key) != SQLITE_OK) {
    return std::unexpected((*reader)->error());
  }
  ResetOnExit reset(*statement);
  const int rc = sqlite3_step(*statement);
  if (rc == SQLITE_DONE) {
    return std::nullopt;
  }
  if (rc != SQLITE_ROW) {
    return std::unexpected((*reader)->error());
  }
  auto value = (*reader)->column_bytes(*statement, 0);
  if (!value) {
    return std::unexpected(std::move(value).error());
  }
  return std::optional<Bytes>(std::move(*value));
}

KvResult<void> FileKvStore::put(KvTable table, BytesView key, BytesView value) const {
  std::lock_guard guard(impl_->writer_mutex);
  return impl_->mutate(StatementKind::Put, table, key, value);
}

KvResult<void> FileKvStore::remove(KvTable table, BytesView key) const {
  std::lock_guard guard(impl_->writer_mutex);
  return impl_->mutate(StatementKind::Delete, table, key, {});
}

KvResult<std::vector<KvPair>> FileKvStore::scan_all(KvTable table) const {
  return impl_->list(table, std::nullopt);
}

KvResult<std::vector<KvPair>> FileKvStore::range(KvTable table, BytesView start,
                                                 BytesView end) const {
  if (!std::ranges::lexicographical_compare(start, end)) {
    return std::vector<KvPair>{};
  }
  return impl_->list(table, Impl::Bounds{start, end});
}

KvResult<void> FileKvStore::write_batch(std::vector<BatchOp> steps) const {
  std::lock_guard guard(impl_->writer_mutex);
  Connection& writer = *impl_->writer;
  if (auto begun = writer.execute("BEGIN IMMEDIATE"); !begun) {
    return begun;
  }
  for (const BatchOp& step : steps) {
    const auto applied = std::visit(
        [&](const auto& op) -> KvResult<void> {
          if constexpr (std::is_same_v<std::decay_t<decltype(op)>, BatchOp::Put>) {
            return impl_->mutate(StatementKind::Put, op.table, op.key, op.value);
          } else {
            return impl_->mutate(StatementKind::Delete, op.table, op.key, {});
          }
        },
        step.step);
    if (!applied) {
      (void)writer.execute("ROLLBACK");
      return applied;
    }
  }
  if (auto committed = writer.execute("COMMIT"); !committed) {
    if (sqlite3_get_autocommit(writer.db()) == 0) {
      (void)writer.execute("ROLLBACK");
    }
    return committed;
  }
  return {};
}

KvResult<void> FileKvStore::clear_table(KvTable table) const {
  // One DELETE of the whole table: it either removes every entry or fails as a whole.
  std::lock_guard guard(impl_->writer_mutex);
  auto statement = impl_->writer->statement(StatementKind::Clear, table);
  if (!statement) {
    return std::unexpected(std::move(statement).error());
  }
  return impl_->writer->run(*statement);
}

}  // namespace sync_stack_local
