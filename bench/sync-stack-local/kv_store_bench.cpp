// Key-value store hot paths. Each operation runs against three stores in the same run:
//   File    - FileKvStore, what the application uses;
//   Sqlite  - the raw SQLite C API doing the same statements on the same kind of file
//             (WAL, synchronous FULL, prepared once): the floor for the file store;
//   Memory  - MemoryKvStore without its call log: the cost of the contract alone.
// Compare items_per_second (wall-clock: puts wait for the disk) between the rows of one
// operation; File/Sqlite is the adapter's overhead, and Batch1000_File/Put_File what a
// batch saves per put. SqliteNormal shows what synchronous FULL costs on puts.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "sync_stack_local/file_kv_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace {

using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::FileKvStore;
using sync_stack_local::KvTable;
using sync_stack_local::MemoryKvStore;

// Times puts, batches, gets, full scans and range reads on key-value stores that hold the same
// data, so that their rows can be compared. The main stores are function-local statics: the first
// benchmark that asks for one has it created and filled before the timed loop starts, and later
// benchmarks share it. Reads use one prefilled table while writes go to two others, so the entry
// counts that the reads rely on stay fixed however many puts have run. The database files live in
// one temporary directory that outlasts the stores.
constexpr std::uint64_t filled_entries = 100'000;
constexpr std::size_t value_size = 100;
// filled_entries has to be a multiple of this, because file_store fills in whole batches: 100,000
// / 1,000 gives 100 batches, but 100,500 entries would be rounded up to 101,000 and the file
// scan's size check would fail.
constexpr std::size_t batch_size = 1'000;

// Writes the number in eight bytes with the lowest byte last, so that comparing keys byte by byte
// gives numeric order: 258 (0x0102) becomes 0 0 0 0 0 0 1 2. With the lowest byte first, 256 would
// sort before 1, and a range of consecutive numbers would return other entries.
Bytes key_of(std::uint64_t number) {
  Bytes key(8);
  for (int index = 7; index >= 0; --index) {
    key[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(number & 0xff);
    number >>= 8;
  }
  return key;
}

const Bytes& value_bytes() {
  static const Bytes value(value_size, 0x5a);
  return value;
}

class BenchDir {
 public:
  BenchDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and path_
    // is taken after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "varlo-kv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The stores call this while they are being built, so the directory is finished first; statics are
// destroyed in reverse order, so it is deleted after them.
BenchDir& bench_dir() {
  static BenchDir dir;
  return dir;
}

// OK comes from most calls, ROW and DONE from sqlite3_step; these count as success. Anything else
// prints the connection's last message and aborts, so callers need no error path and a failed
// statement is never timed.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fmt::print(stderr, "sqlite: {}\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// The same file shape and statements as the file store, driven directly.
class RawSqlite {
 public:
  RawSqlite(const RawSqlite&) = delete;
  RawSqlite& operator=(const RawSqlite&) = delete;
  RawSqlite(const std::filesystem::path& path, const char* synchronous) {
    // NOMUTEX drops the connection's own lock, so two threads must not use one connection at once;
    // the benchmarks here do not ask for threads.
    check(sqlite3_open_v2(path.c_str(), &db_,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                          nullptr),
          db_);
    exec("PRAGMA journal_mode = WAL");
    exec(fmt::format("PRAGMA synchronous = {}", synchronous));
    // The tables must exist before the prepares below, since SQLite resolves table names when it
    // compiles a statement. WITHOUT ROWID keeps the entries in the primary key's own tree, in key
    // order.
    for (const char* table : {"filled", "appended", "batched"}) {
      exec(fmt::format("CREATE TABLE IF NOT EXISTS {} (key BLOB PRIMARY KEY NOT NULL, "
                       "value BLOB NOT NULL) WITHOUT ROWID",
                       table));
    }
    put_appended_ = prepare(
        "INSERT INTO appended (key, value) VALUES (?1, ?2) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    put_batched_ = prepare(
        "INSERT INTO batched (key, value) VALUES (?1, ?2) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    put_filled_ = prepare(
        "INSERT INTO filled (key, value) VALUES (?1, ?2) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    // Reads on a connection of their own, as the file store does, so that the writes'
    // pages do not crowd the read cache.
    check(sqlite3_open_v2(path.c_str(), &reader_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                          nullptr),
          reader_);
    get_ = prepare("SELECT value FROM filled WHERE key = ?1", reader_);
    scan_ = prepare("SELECT key, value FROM filled ORDER BY key", reader_);
    range_ = prepare("SELECT key, value FROM filled WHERE key >= ?1 AND key < ?2 ORDER BY key",
                     reader_);
  }
  // Statements go first: sqlite3_close refuses a connection that still has unfinalized ones.
  ~RawSqlite() {
    for (sqlite3_stmt* statement :
         {put_appended_, put_batched_, put_filled_, get_, scan_, range_}) {
      sqlite3_finalize(statement);
    }
    sqlite3_close(reader_);
    sqlite3_close(db_);
  }

  void exec(const std::string& sql) {
    check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), db_);
  }

  // SQLITE_STATIC makes SQLite use the caller's memory instead of a copy, so key and value must
  // live until the step is done; temporaries in the call expression do. Outside a batch the step
  // is a transaction of its own and commits before it returns.
  void put(sqlite3_stmt* statement, const Bytes& key, const Bytes& value) {
    sqlite3_bind_blob64(statement, 1, key.data(), key.size(), SQLITE_STATIC);
    sqlite3_bind_blob64(statement, 2, value.data(), value.size(), SQLITE_STATIC);
    check(sqlite3_step(statement), db_);
    // A stepped statement has to be reset before it can take new bindings for the next put.
    sqlite3_reset(statement);
  }
  void put_appended(const Bytes& key, const Bytes& value) { put(put_appended_, key, value); }
  void put_filled(const Bytes& key, const Bytes& value) { put(put_filled_, key, value); }

  void batch(const std::vector<std::pair<Bytes, Bytes>>& entries) {
    // Takes the write lock at once rather than at the first insert. The puts then share one commit
    // instead of having one each. A failing put aborts the process, so there is no rollback path.
    exec("BEGIN IMMEDIATE");
    for (const auto& [key, value] : entries) {
      put(put_batched_, key, value);
    }
    exec("COMMIT");
  }

  // Returns nullopt when the key is absent, and likewise for any other step result that is not a
  // row. A stored value of length zero still comes back as a value.
  std::optional<Bytes> get(const Bytes& key) {
    sqlite3_bind_blob64(get_, 1, key.data(), key.size(), SQLITE_STATIC);
    std::optional<Bytes> value;
    if (sqlite3_step(get_) == SQLITE_ROW) {
      // The blob belongs to SQLite and is valid until the statement is stepped or reset, so the
      // bytes are copied out before the reset.
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(get_, 0));
      value.emplace(data, data + sqlite3_column_bytes(get_, 0));
    }
    // The select stops at its first row; until it is reset it stays open and holds its read
    // snapshot.
    sqlite3_reset(get_);
    return value;
  }

  // Runs an already bound statement to its end and copies the rows out, since the column pointers
  // die at the next step. The loop ends at the first result that is not a row, be it DONE or an
  // error, so a caller can notice a broken read by the number of entries.
  std::vector<std::pair<Bytes, Bytes>> collect(sqlite3_stmt* statement) {
    std::vector<std::pair<Bytes, Bytes>> entries;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* key = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
      const int key_size = sqlite3_column_bytes(statement, 0);
      const auto* value = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 1));
      const int value_size = sqlite3_column_bytes(statement, 1);
      entries.emplace_back(Bytes(key, key + key_size), Bytes(value, value + value_size));
    }
    sqlite3_reset(statement);
    return entries;
  }
  std::vector<std::pair<Bytes, Bytes>> scan() { return collect(scan_); }
  // start is included and end is not. Both are bound without a copy and so have to outlive
  // collect, which the caller's arguments do.
  std::vector<std::pair<Bytes, Bytes>> range(const Bytes& start, const Bytes& end) {
    sqlite3_bind_blob64(range_, 1, start.data(), start.size(), SQLITE_STATIC);
    sqlite3_bind_blob64(range_, 2, end.data(), end.size(), SQLITE_STATIC);
    return collect(range_);
  }

 private:
  sqlite3_stmt* prepare(const char* sql) { return prepare(sql, db_); }
  // PERSISTENT tells SQLite that the statement will be kept and reused; -1 means that the text
  // ends at its null byte. Preparing once keeps parsing and planning out of the timed loops.
  sqlite3_stmt* prepare(const char* sql, sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr), db);
    return statement;
  }

  sqlite3* db_ = nullptr;
  sqlite3* reader_ = nullptr;
  sqlite3_stmt* put_appended_ = nullptr;
  sqlite3_stmt* put_batched_ = nullptr;
  sqlite3_stmt* put_filled_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  sqlite3_stmt* range_ = nullptr;
};

// Filled: table Documents (raw: "filled") holds filled_entries entries for reads.
// Appended: puts go to Tags ("appended"); batches to Users ("batched").
FileKvStore& file_store() {
  static FileKvStore store = [] {
    auto opened = FileKvStore::open(bench_dir().path() / "file.db");
    if (!opened) {
      std::abort();
    }
    for (std::uint64_t first = 0; first < filled_entries; first += batch_size) {
      std::vector<BatchOp> steps;
      for (std::uint64_t number = first; number < first + batch_size; ++number) {
        steps.push_back(BatchOp::put(KvTable::Documents, key_of(number), value_bytes()));
      }
      if (!opened->write_batch(std::move(steps))) {
        std::abort();
      }
    }
    return std::move(*opened);
  }();
  return store;
}

RawSqlite& raw_store() {
  // RawSqlite can be neither copied nor moved, so the lambda builds it on the heap and returns the
  // pointer.
  static const std::unique_ptr<RawSqlite> store = [] {
    auto raw = std::make_unique<RawSqlite>(bench_dir().path() / "raw.db", "FULL");
    // One transaction around the whole fill: under FULL each insert would otherwise wait for the
    // disk, 100,000 times.
    raw->exec("BEGIN");
    for (std::uint64_t number = 0; number < filled_entries; ++number) {
      raw->put_filled(key_of(number), value_bytes());
    }
    raw->exec("COMMIT");
    return raw;
  }();
  return *store;
}

MemoryKvStore& memory_store() {
  static const std::unique_ptr<MemoryKvStore> store = [] {
    auto memory = std::make_unique<MemoryKvStore>(/*keeps_call_log=*/false);
    for (std::uint64_t number = 0; number < filled_entries; ++number) {
      (void)memory->put(KvTable::Documents, key_of(number), value_bytes());
    }
    return memory;
  }();
  return *store;
}

// --- puts: one new key per call, each its own durable transaction ---

void BM_Put_File(benchmark::State& state) {
  FileKvStore& store = file_store();
  std::uint64_t number = 0;
  for (auto _ : state) {
    if (!store.put(KvTable::Tags, key_of(number++), value_bytes())) {
      state.SkipWithError("put failed");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_Put_Sqlite(benchmark::State& state) {
  RawSqlite& store = raw_store();
  std::uint64_t number = 0;
  for (auto _ : state) {
    store.put_appended(key_of(number++), value_bytes());
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_Put_SqliteNormal(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count, and the file is to be opened once. In WAL mode, NORMAL does not sync the log
  // at each commit but leaves syncing to the checkpoints.
  static RawSqlite store(bench_dir().path() / "raw-normal.db", "NORMAL");
  std::uint64_t number = 0;
  for (auto _ : state) {
    store.put_appended(key_of(number++), value_bytes());
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_Put_Memory(benchmark::State& state) {
  MemoryKvStore& store = memory_store();
  std::uint64_t number = 0;
  for (auto _ : state) {
    (void)store.put(KvTable::Tags, key_of(number++), value_bytes());
  }
  state.SetItemsProcessed(state.iterations());
}

// --- batches of batch_size puts: items are puts ---

std::vector<std::pair<Bytes, Bytes>> batch_entries(std::uint64_t round) {
  std::vector<std::pair<Bytes, Bytes>> entries;
  for (std::uint64_t index = 0; index < batch_size; ++index) {
    // Rounds do not overlap: round 2 covers the keys 2,000 to 2,999.
    entries.emplace_back(key_of(round * batch_size + index), value_bytes());
  }
  return entries;
}

std::vector<BatchOp> batch_steps(std::uint64_t round) {
  std::vector<BatchOp> steps;
  steps.reserve(batch_size);
  // The loop keeps the returned vector alive until it ends, and its pairs are not const, so key
  // and value can be moved out instead of copied.
  for (auto& [key, value] : batch_entries(round)) {
    steps.push_back(BatchOp::put(KvTable::Users, std::move(key), std::move(value)));
  }
  return steps;
}

void BM_Batch1000_File(benchmark::State& state) {
  FileKvStore& store = file_store();
  std::uint64_t round = 0;
  for (auto _ : state) {
    // Building the steps is left out of the time. write_batch takes them over, so each round needs
    // new ones.
    state.PauseTiming();
    auto steps = batch_steps(round++);
    state.ResumeTiming();
    if (!store.write_batch(std::move(steps))) {
      state.SkipWithError("batch failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch_size));
}
void BM_Batch1000_Sqlite(benchmark::State& state) {
  RawSqlite& store = raw_store();
  std::uint64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto entries = batch_entries(round++);
    state.ResumeTiming();
    store.batch(entries);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch_size));
}
void BM_Batch1000_Memory(benchmark::State& state) {
  MemoryKvStore& store = memory_store();
  std::uint64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto steps = batch_steps(round++);
    state.ResumeTiming();
    (void)store.write_batch(std::move(steps));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch_size));
}

// --- gets: random present keys of the filled table ---

void BM_Get_File(benchmark::State& state) {
  FileKvStore& store = file_store();
  // The same seed in the three get benchmarks makes them ask for the same keys in the same order.
  // The remainder lies between 0 and 99,999, so the key is one that was filled in.
  std::mt19937_64 random(42);
  for (auto _ : state) {
    auto value = store.get(KvTable::Documents, key_of(random() % filled_entries));
    // The first test asks whether the call succeeded, the second whether it found a value.
    if (!value || !*value) {
      state.SkipWithError("get failed");
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_Get_Sqlite(benchmark::State& state) {
  RawSqlite& store = raw_store();
  std::mt19937_64 random(42);
  for (auto _ : state) {
    auto value = store.get(key_of(random() % filled_entries));
    if (!value) {
      state.SkipWithError("get failed");
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_Get_Memory(benchmark::State& state) {
  MemoryKvStore& store = memory_store();
  std::mt19937_64 random(42);
  for (auto _ : state) {
    auto value = store.get(KvTable::Documents, key_of(random() % filled_entries));
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}

// --- full scans of the 100k-entry table: items are entries ---

void BM_ScanAll100k_File(benchmark::State& state) {
  FileKvStore& store = file_store();
  for (auto _ : state) {
    auto entries = store.scan_all(KvTable::Documents);
    // A scan that lost entries would look fast, so its size is held against the fill.
    if (!entries || entries->size() != filled_entries) {
      state.SkipWithError("scan failed");
    }
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(filled_entries));
}
void BM_ScanAll100k_Sqlite(benchmark::State& state) {
  RawSqlite& store = raw_store();
  for (auto _ : state) {
    auto entries = store.scan();
    if (entries.size() != filled_entries) {
      state.SkipWithError("scan failed");
    }
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(filled_entries));
}
void BM_ScanAll100k_Memory(benchmark::State& state) {
  MemoryKvStore& store = memory_store();
  for (auto _ : state) {
    auto entries = store.scan_all(KvTable::Documents);
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(filled_entries));
}

// --- ranges of 100 entries at random places: items are calls ---

constexpr std::uint64_t range_length = 100;

void BM_Range100_File(benchmark::State& state) {
  FileKvStore& store = file_store();
  std::mt19937_64 random(7);
  for (auto _ : state) {
    // start is at most 99,899 and the end key at most 99,999, so a range never runs off the table
    // and holds exactly 100 entries, the end key being left out.
    const std::uint64_t start = random() % (filled_entries - range_length);
    auto entries = store.range(KvTable::Documents, key_of(start), key_of(start + range_length));
    if (!entries || entries->size() != range_length) {
      state.SkipWithError("range failed");
    }
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_Range100_Sqlite(benchmark::State& state) {
  RawSqlite& store = raw_store();
  std::mt19937_64 random(7);
  for (auto _ : state) {
    const std::uint64_t start = random() % (filled_entries - range_length);
    auto entries = store.range(key_of(start), key_of(start + range_length));
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_Range100_Memory(benchmark::State& state) {
  MemoryKvStore& store = memory_store();
  std::mt19937_64 random(7);
  for (auto _ : state) {
    const std::uint64_t start = random() % (filled_entries - range_length);
    auto entries = store.range(KvTable::Documents, key_of(start), key_of(start + range_length));
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Put_File)->UseRealTime();
BENCHMARK(BM_Put_Sqlite)->UseRealTime();
BENCHMARK(BM_Put_SqliteNormal)->UseRealTime();
BENCHMARK(BM_Put_Memory)->UseRealTime();
BENCHMARK(BM_Batch1000_File)->UseRealTime();
BENCHMARK(BM_Batch1000_Sqlite)->UseRealTime();
BENCHMARK(BM_Batch1000_Memory)->UseRealTime();
BENCHMARK(BM_Get_File)->UseRealTime();
BENCHMARK(BM_Get_Sqlite)->UseRealTime();
BENCHMARK(BM_Get_Memory)->UseRealTime();
BENCHMARK(BM_ScanAll100k_File)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAll100k_Sqlite)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAll100k_Memory)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Range100_File)->UseRealTime();
BENCHMARK(BM_Range100_Sqlite)->UseRealTime();
BENCHMARK(BM_Range100_Memory)->UseRealTime();

}  // namespace
