// Grouping 100,000 rows (each with five cells) by a select, a multi-select, a number and a
// date column. Baseline in the same run: ReadCells/<column> reads the same cells of that
// column with the cell reader alone, which is the floor grouping cannot go below.
// Aim: GroupRows within 1.5x of ReadCells, and well under 100 ms.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "sync_lib/cell_value.hpp"
#include "sync_lib/group_engine.hpp"

namespace {

using namespace sync_lib;

constexpr int kRows = 100'000;
// The benchmark argument indexes this array, so its length has to match the DenseRange(0, 3)
// registrations below: a fifth column needs both changed. The title column is generated in every
// row but never grouped by.
const char* const kColumns[] = {"select", "multi", "number", "date"};

// Both benchmarks read the same instance, and the seed is fixed, so the cell reader and the
// grouping are timed on identical rows.
struct Table {
  std::vector<DatasourceRow> rows;
  std::vector<op_schema::ColumnDef> columns;
  std::vector<std::pair<std::string, ColumnConfig>> configs;

  Table() {
    std::vector<SelectOption> options;
    for (int o = 0; o < 12; ++o) options.push_back({fmt::format("opt-{}", o), fmt::format("Option {}", o), "blue"});
    const std::pair<const char*, const char*> types[] = {
        {"title", "text"}, {"select", "select"}, {"multi", "multi_select"}, {"number", "number"}, {"date", "date"}};
    for (const auto& [id, type] : types) {
      op_schema::ColumnDef column;
      column.id = id;
      column.column_type = type;
      columns.push_back(column);
    }
    configs.emplace_back("select", ColumnConfig{.options = options});
    configs.emplace_back("multi", ColumnConfig{.options = options});

    std::mt19937 random(23);
    rows.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
      DatasourceRow row;
      row.id = fmt::format("row-{}", r);
      row.cells.push_back({"title", fmt::format(R"({{"type":"Text","value":"Row number {}"}})", r)});
      // The remainder runs from 0 to 12 while the options above stop at opt-11, so about one row
      // in thirteen holds opt-12, an id that the column's config does not list.
      row.cells.push_back({"select", fmt::format(R"({{"type":"Select","value":"opt-{}"}})", random() % 13)});
      // The two draws are independent, so about one row in twelve names the same option twice.
      row.cells.push_back({"multi", fmt::format(R"({{"type":"MultiSelect","value":["opt-{}","opt-{}"]}})",
                                                random() % 12, random() % 12)});
      // Gives 0 to 499.75 in quarter steps, for example a remainder of 7 becomes 1.75. With 2,000
      // possible values over 100,000 rows, each value recurs about fifty times.
      row.cells.push_back({"number", fmt::format(R"({{"type":"Number","value":{}}})", (random() % 2000) / 4.0)});
      // Days stop at 28 so that the date exists in every month, February included.
      row.cells.push_back({"date", fmt::format(R"({{"type":"Date","value":{{"iso":"2024-{:02}-{:02}T10:00:00","include_time":true}}}})",
                                               1 + random() % 12, 1 + random() % 28)});
      rows.push_back(std::move(row));
    }
  }
};

// Built on the first call. The benchmarks call it before their timing loop, so generating the rows
// is not measured.
const Table& table() {
  static const Table instance;
  return instance;
}

void GroupRows(benchmark::State& state) {
  const auto& t = table();
  const std::string column = kColumns[state.range(0)];
  state.SetLabel(column);
  for (auto _ : state) {
    auto groups = group_engine::group_rows(t.rows, t.columns, t.configs, column);
    benchmark::DoNotOptimize(groups);
  }
}

void ReadCells(benchmark::State& state) {
  const auto& t = table();
  const std::string column = kColumns[state.range(0)];
  state.SetLabel(column);
  for (auto _ : state) {
    std::size_t read = 0;
    for (const auto& row : t.rows) {
      for (const auto& cell : row.cells) {
        // Adds 1 for a cell that reads as a value and 0 otherwise. The sum exists to give the loop
        // a result that DoNotOptimize can keep alive, so the reads cannot be dropped. Walking past
        // the row's other cells is part of the measured time.
        if (cell.column_id == column) read += read_cell_value(*cell.value_json).has_value();
      }
    }
    benchmark::DoNotOptimize(read);
  }
}

// Both ends of DenseRange are included, so this registers four cases, one for each entry of
// kColumns.
BENCHMARK(ReadCells)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(GroupRows)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
