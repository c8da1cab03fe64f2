// The database view's first page on a datasource of 100,000 rows (primary text, number,
// select with four options, date, checkbox and notes; about 4.5 cells a row), warm, 500
// rows with their cells:
//   (a) notes containing a word that about one row in six holds, by number descending;
//   (b) by the select column; (c) in the stored order; (d) by the primary text column.
// Baseline in the same run: the plain statement (every sort key evaluated per row) and one
// cell statement per row (`Reference`). Aim: (a) under 10 ms.
// Also: a cell write with and without the two value indexes, and opening a file that lacks
// them (which builds them) against opening one that has them.
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "generated_datasource.hpp"
#include "row_query_reference.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/row_query.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sync_lib;

constexpr int kRows = 100'000;

fs::path folder() {
  static const fs::path path = [] {
    auto made = fs::temp_directory_path() / fmt::format("varlo-row-query-bench-{}", ::getpid());
    fs::create_directories(made);
    return made;
  }();
  return path;
}

// The generated file without the value indexes.
fs::path plain_file() {
  static const fs::path path = [] {
    const auto made = folder() / "plain.sqlite";
    bench_datasource::write_generated_file(made, kRows);
    return made;
  }();
  return path;
}

// The generated file as datasource_store::open leaves it, opened once.
DatasourceStore& indexed_store() {
  static DatasourceStore store = [] {
    const auto made = folder() / "indexed.sqlite";
    fs::copy_file(plain_file(), made, fs::copy_options::overwrite_existing);
    auto opened = datasource_store::open(made.string(), "ds").value();
    // Other benchmarks copy the file: all of it must be in the main file.
    if (!opened.connection->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)")) std::abort();
    return opened;
  }();
  return store;
}

const RowQuery& query_of(int which) {
  static const RowQuery queries[] = {
      {{{"c-num", true}}, {{"c-notes", "urgent", FilterOp::Contains}}, 500, 0},
      {{{"c-sel", false}}, {}, 500, 0},
      {{}, {}, 500, 0},
      {{{"c-name", false}}, {}, 500, 0},
  };
  return queries[which];
}

template <class Read>
void page(benchmark::State& state, Read read) {
  auto& connection = *indexed_store().connection;
  const auto& query = query_of(static_cast<int>(state.range(0)));
  std::size_t rows = 0;
  for (auto _ : state) {
    auto result = read(connection, query);
    if (!result) std::abort();
    rows = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void QueryRows(benchmark::State& state) { page(state, datasource_store::query_rows); }
void Reference(benchmark::State& state) { page(state, datasource_store::query_rows_reference); }

// One cell write (stamp check, upsert, row stamp) on the 100k-row file, with the value
// indexes and without them.
void CellWrite(benchmark::State& state) {
  const bool with_index = state.range(0) != 0;
  const auto path = folder() / (with_index ? "write-indexed.sqlite" : "write-plain.sqlite");
  indexed_store();
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(path.string() + suffix);
  fs::copy_file(with_index ? folder() / "indexed.sqlite" : plain_file(), path, fs::copy_options::overwrite_existing);
  auto connection = datasource_store::open_connection(path.string()).value();
  if (!connection->execute_batch("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;")) std::abort();
  const auto ids = connection->query("SELECT id FROM _rows ORDER BY id LIMIT 5000", {}).value();
  std::uint64_t stamp = 100;
  std::size_t next = 0;
  for (auto _ : state) {
    const auto& row_id = *ids[next++ % ids.size()][0].text();
    const auto value = fmt::format(R"({{"type":"Number","value":{}}})", stamp);
    if (!datasource_store::upsert_cell(*connection, row_id, "c-num", value, ++stamp)) std::abort();
  }
  state.SetLabel(with_index ? "with value indexes" : "without value indexes");
}

// Opening the file: once it lacks the value indexes (built on open), once it has them.
void Open(benchmark::State& state) {
  const bool builds_index = state.range(0) != 0;
  const auto path = folder() / "open.sqlite";
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(path.string() + suffix);
    indexed_store();
    fs::copy_file(builds_index ? plain_file() : folder() / "indexed.sqlite", path, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    auto store = datasource_store::open(path.string(), "ds");
    if (!store) std::abort();
  }
  state.SetLabel(builds_index ? "builds the value indexes" : "indexes present");
}

// Case names: 0 = contains + number descending, 1 = select, 2 = stored order, 3 = by the
// primary text column.
BENCHMARK(Reference)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(QueryRows)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(CellWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Open)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
