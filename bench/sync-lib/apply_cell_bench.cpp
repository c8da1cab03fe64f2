// Replaying 100,000 UpdateCell operations (10,000 rows, 10 columns) into a datasource file,
// one apply_op at a time. Baseline in the same run: BareStatements does the same three
// statements per cell (stamp check, upsert, row stamp) with prepared statements on a raw
// SQLite handle of the same schema. Aim: ApplyOp at least 20k operations per second.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "sync_lib/datasource_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sync_lib;

constexpr int kRows = 10'000;
constexpr int kColumns = 10;

struct Operations {
  std::vector<op_schema::UpdateCell> cells;
  Operations() {
    cells.reserve(kRows * kColumns);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        cells.push_back({"ds", fmt::format("row-{:05}", r), fmt::format("col-{}", c),
                         fmt::format(R"({{"type":"Text","value":"cell {} {}"}})", r, c)});
      }
    }
  }
};

const Operations& operations() {
  static const Operations instance;
  return instance;
}

fs::path store_path() {
  const auto folder = fs::temp_directory_path() / fmt::format("varlo-apply-bench-{}", ::getpid());
  fs::create_directories(folder);
  return folder / "apply.sqlite";
}

// A new file with the schema and every row, no cells.
DatasourceStore fresh_store() {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(store_path().string() + suffix);
  auto store = datasource_store::open(store_path().string(), "ds").value();
  for (int r = 0; r < kRows; ++r) {
    op_schema::CreateRow row{"ds", fmt::format("row-{:05}", r), static_cast<double>(r), "", "doc"};
    if (!datasource_store::apply_op(store, op_schema::Op{row}, 1, "u")) std::abort();
  }
  return store;
}

void ApplyOp(benchmark::State& state) {
  const auto& ops = operations();
  for (auto _ : state) {
    state.PauseTiming();
    auto store = fresh_store();
    state.ResumeTiming();
    std::uint64_t hlc = 100;
    for (const auto& cell : ops.cells) {
      if (!datasource_store::apply_op(store, op_schema::Op{cell}, ++hlc, "u")) std::abort();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ops.cells.size()));
}

void BareStatements(benchmark::State& state) {
  const auto& ops = operations();
  for (auto _ : state) {
    state.PauseTiming();
    // The same file, then a raw handle of its own.
    { auto store = fresh_store(); }
    sqlite3* db = nullptr;
    sqlite3_open_v2(store_path().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_stmt* check = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* touch = nullptr;
    sqlite3_prepare_v2(db, "SELECT hlc, value_json FROM _cells WHERE row_id = ?1 AND column_id = ?2", -1, &check, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO _cells (row_id, column_id, value_json, hlc) VALUES (?1, ?2, ?3, ?4) "
                       "ON CONFLICT(row_id, column_id) DO UPDATE SET value_json = excluded.value_json, hlc = excluded.hlc",
                       -1, &upsert, nullptr);
    sqlite3_prepare_v2(db, "UPDATE _rows SET modified_at = ?1 WHERE id = ?2 AND deleted = 0", -1, &touch, nullptr);
    state.ResumeTiming();
    std::int64_t hlc = 100;
    for (const auto& cell : ops.cells) {
      ++hlc;
      sqlite3_bind_text(check, 1, cell.row_id.data(), static_cast<int>(cell.row_id.size()), SQLITE_STATIC);
      sqlite3_bind_text(check, 2, cell.column_id.data(), static_cast<int>(cell.column_id.size()), SQLITE_STATIC);
      const bool newer = sqlite3_step(check) != SQLITE_ROW || sqlite3_column_int64(check, 0) < hlc;
      sqlite3_reset(check);
      if (!newer) continue;
      sqlite3_bind_text(upsert, 1, cell.row_id.data(), static_cast<int>(cell.row_id.size()), SQLITE_STATIC);
      sqlite3_bind_text(upsert, 2, cell.column_id.data(), static_cast<int>(cell.column_id.size()), SQLITE_STATIC);
      sqlite3_bind_text(upsert, 3, cell.value_json.data(), static_cast<int>(cell.value_json.size()), SQLITE_STATIC);
      sqlite3_bind_int64(upsert, 4, hlc);
      if (sqlite3_step(upsert) != SQLITE_DONE) std::abort();
      sqlite3_reset(upsert);
      sqlite3_bind_int64(touch, 1, hlc);
      sqlite3_bind_text(touch, 2, cell.row_id.data(), static_cast<int>(cell.row_id.size()), SQLITE_STATIC);
      if (sqlite3_step(touch) != SQLITE_DONE) std::abort();
      sqlite3_reset(touch);
    }
    state.PauseTiming();
    sqlite3_finalize(check);
    sqlite3_finalize(upsert);
    sqlite3_finalize(touch);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ops.cells.size()));
}

BENCHMARK(BareStatements)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ApplyOp)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
