// Opening a table in the database view: load_datasource of a database whose first table holds 100,000 rows (text,
// number, select, date, checkbox and notes columns, about 4.5 cells a row), sorted by the number column and grouped by
// the select as the table stores it, until the rows, columns, groups and column access are in the state; and
// switch_datasource between two such tables. Baselines in the same run: the controller's open_database and
// switch_datasource alone, which read the same rows. The local store is a file, as in the application, holding a row
// document for one row in ten (half of them with content) and a few column rules. Aim: the view adds under 10%.
// Also undo and redo of a cell edit with the view's re-read of the page, and the edit itself through the dispatch's
// native_app::update_cell (write, undo entry, re-read), against the controller's cell write and the page's query
// alone. Aim for the edit: under 5 ms.
// Pasting 100 rows of 10 columns into the table (paste_table: column matching, the number scan, option look-ups, undo
// entries and the re-read) against the same create_row and update_cell calls on the controller alone; and the
// in-table search over 500 rows of 20 columns against a plain byte search of the same cells' stored text. Aim for the
// search: under 5 ms.

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "generated_datasource.hpp"
#include "native_app/database_edits.hpp"
#include "state/app_state.hpp"
#include "state/database_state.hpp"
#include "state/database_values.hpp"
#include "sync_lib/database_controller.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/file_kv_store.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sync_lib;

constexpr int kRows = 100'000;

const fs::path& folder() {
  static const varlo_bench::TempFolder made("database-state-bench", {"databases"});
  return made.path();
}

op_schema::ColumnDef column(const char* id, const char* type, const char* config, double order_key) {
  return op_schema::ColumnDef{id, id, type, config, order_key, order_key == 1, "viewer", "editor"};
}

// Two tables "ds" and "ds2" of database "db", each a copy of the generated file with its sort and grouping, and the
// local store around them.
SharedLocalStore prepared_store() {
  static SharedLocalStore store = [] {
    const fs::path first = folder() / "databases" / "ds.sqlite";
    bench_datasource::write_generated_file(first, kRows);
    {
      auto opened = datasource_store::open(first.string(), "ds").value();
      if (!datasource_store::set_meta(*opened.connection, "sort_specs", R"([{"column_id":"c-num","direction":"desc"}])") ||
          !datasource_store::set_meta(*opened.connection, "group_spec", R"({"column_id":"c-sel"})") ||
          !opened.connection->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)")) {
        std::abort();
      }
    }
    fs::copy_file(first, folder() / "databases" / "ds2.sqlite");

    auto kv = std::make_shared<sync_stack_local::FileKvStore>(
        sync_stack_local::FileKvStore::open(folder() / "store.db").value());
    auto local = LocalStore::open(kv).value();
    op_schema::DatabaseEntity database;
    database.id = "db";
    if (!local->put_database(database)) std::abort();
    const char* select_config =
        R"({"options":[{"id":"o1","label":"Todo","color":"red"},{"id":"o2","label":"doing","color":"blue"},)"
        R"({"id":"o3","label":"Done","color":"green"},{"id":"o4","label":"blocked","color":"gray"}]})";
    for (const auto& [id, order_key] : {std::pair{"ds", 1.0}, std::pair{"ds2", 2.0}}) {
      op_schema::DatasourceEntity datasource;
      datasource.id = id;
      datasource.database_id = "db";
      datasource.order_key = order_key;
      datasource.columns = {column("c-name", "text", "{}", 1),       column("c-num", "number", "{}", 2),
                            column("c-sel", "select", select_config, 3), column("c-date", "date", "{}", 4),
                            column("c-check", "checkbox", "{}", 5),    column("c-notes", "text", "{}", 6)};
      if (!local->put_datasource(datasource)) std::abort();
      for (const char* column_id : {"c-notes", "c-date"}) {
        if (!local_store::put_column_rbac_rule(*local, id, column_id, "default_role", "view")) std::abort();
      }
    }
    // Row documents exist for one row in ten: the generated rows' documents are "doc-" and the row id.
    auto rows = datasource_store::open(first.string(), "ds").value();
    const auto ids = rows.connection->query("SELECT id FROM _rows", {}).value();
    for (std::size_t index = 0; index < ids.size(); index += 10) {
      op_schema::Document document;
      document.id = "doc-" + *ids[index][0].text();
      document.doc_kind = "row";
      document.has_body_content = index % 20 == 0;
      if (!local->put_document(document)) std::abort();
    }
    return local;
  }();
  return store;
}

void ControllerOpenDatabase(benchmark::State& state) {
  DatabaseController controller(folder() / "databases", prepared_store());
  for (auto _ : state) {
    auto opened = controller.open_database("db");
    if (!opened || opened->rows.size() != kRows) std::abort();
    benchmark::DoNotOptimize(opened);
  }
}

void StateLoadDatasource(benchmark::State& state) {
  app::state::DatabaseState view;
  view.controller.emplace(folder() / "databases", prepared_store());
  for (auto _ : state) {
    if (!view.load_datasource("db") || view.rows.size() != kRows || view.groups.size() != 5) std::abort();
    benchmark::DoNotOptimize(view.column_access);
  }
  state.counters["with_content"] = static_cast<double>(view.row_documents_with_content.size());
}

void ControllerSwitchDatasource(benchmark::State& state) {
  DatabaseController controller(folder() / "databases", prepared_store());
  if (!controller.open_database("db")) std::abort();
  bool to_second = true;
  for (auto _ : state) {
    auto switched = controller.switch_datasource(to_second ? "ds2" : "ds");
    if (!switched || switched->rows.size() != kRows) std::abort();
    to_second = !to_second;
    benchmark::DoNotOptimize(switched);
  }
}

void StateSwitchDatasource(benchmark::State& state) {
  app::state::DatabaseState view;
  view.controller.emplace(folder() / "databases", prepared_store());
  if (!view.load_datasource("db")) std::abort();
  bool to_second = true;
  for (auto _ : state) {
    const char* table = to_second ? "ds2" : "ds";
    view.switch_datasource(table);
    if (view.current_table->id != table || view.rows.size() != kRows || view.groups.size() != 5) std::abort();
    to_second = !to_second;
  }
}

// The view's own parts of a load, on the loaded table.
void StateParts(benchmark::State& state) {
  app::state::DatabaseState view;
  view.controller.emplace(folder() / "databases", prepared_store());
  if (!view.load_datasource("db")) std::abort();
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        app::state::database_state::refresh_row_documents_with_content(view);
        break;
      case 1:
        view.regroup();
        break;
      case 2:
        view.recompute_column_access();
        view.load_sort_specs();
        break;
      default:
        std::abort();
    }
  }
  state.SetLabel(std::array{"row documents with content", "regroup", "column access and sorts"}[state.range(0)]);
}

// Undo and redo of a cell edit on the sorted, grouped and searched table, each with the re-read of the page that
// follows it (range 0 undo, 1 redo; the other step runs outside the timing). Baseline: the controller's update_cell of
// the same cell and the query of the first page in the view's sort. Range 2 times the view's re-read alone.
void StateUndoRedoCell(benchmark::State& state) {
  app::state::DatabaseState view;
  view.controller.emplace(folder() / "databases", prepared_store());
  if (!view.load_datasource("db")) std::abort();
  view.search_query = "row";
  const std::string row_id = view.rows[250].id;
  if (!view.controller->update_cell(row_id, "c-name", R"({"type":"Text","value":"edited"})")) std::abort();
  view.push_undo_entry(app::state::UndoEntry{
      app::state::UndoEntry::Cell{row_id, "c-name", R"({"type":"Text","value":"before"})",
                                  R"({"type":"Text","value":"edited"})"}});
  if (state.range(0) == 2) {
    // The re-read alone that follows every step.
    for (auto _ : state) {
      view.reload();
      view.regroup();
      view.recompute_search_matches();
    }
    state.SetLabel("re-read");
    return;
  }
  const bool is_undo = state.range(0) == 0;
  for (auto _ : state) {
    if (!is_undo) {
      state.PauseTiming();
      view.undo();
      state.ResumeTiming();
    }
    is_undo ? view.undo() : view.redo();
    if (view.rows.size() != app::state::DatabaseState::page_size || view.groups.empty()) std::abort();
    if (is_undo) {
      state.PauseTiming();
      view.redo();
      state.ResumeTiming();
    }
  }
  if (view.undo_stack.size() != 1) std::abort();
  state.SetLabel(is_undo ? "undo" : "redo");
}

void ControllerCellEditAndPage(benchmark::State& state) {
  DatabaseController controller(folder() / "databases", prepared_store());
  if (!controller.open_database("db")) std::abort();
  const RowQuery page{{RowSort{"c-num", true}}, {}, app::state::DatabaseState::page_size, 0};
  const std::string row_id = controller.query_active_rows(page).value()[250].id;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    if (!controller.update_cell(row_id, "c-name", flip ? R"({"type":"Text","value":"a"})" : R"({"type":"Text","value":"b"})")) {
      std::abort();
    }
    auto rows = controller.query_active_rows(page);
    if (!rows || rows->size() != app::state::DatabaseState::page_size) std::abort();
    benchmark::DoNotOptimize(rows);
  }
}

// The edit through the dispatch's update_cell on the sorted, grouped and searched table: the same cell write as the
// baseline, then the undo entry and the re-read of the page, groups and search.
void StateUpdateCell(benchmark::State& state) {
  app::state::AppState app;
  app::state::DatabaseState& view = app.database_state;
  view.controller.emplace(folder() / "databases", prepared_store());
  if (!view.load_datasource("db")) std::abort();
  view.search_query = "row";
  view.refresh_rows();
  const std::string row_id = view.rows[250].id;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    const char* after = flip ? R"({"type":"Text","value":"a"})" : R"({"type":"Text","value":"b"})";
    const char* before = flip ? R"({"type":"Text","value":"b"})" : R"({"type":"Text","value":"a"})";
    auto task = app::native_app::update_cell(app, row_id, "c-name", before, after);
    if (view.rows.size() != app::state::DatabaseState::page_size || view.groups.empty()) std::abort();
    benchmark::DoNotOptimize(task);
  }
  if (view.undo_stack.size() != static_cast<std::size_t>(state.iterations())) std::abort();
}

// ---- Paste ----

constexpr int kPastedRows = 100;
// The table's six columns (their names are their ids) and four the first paste adds as text columns.
constexpr std::array<const char*, 10> kPastedHeader = {"c-name", "c-num",   "c-sel",   "c-date",  "c-check",
                                                       "c-notes", "extra-1", "extra-2", "extra-3", "extra-4"};

app::ui::database_view::paste_parser::ParsedTable pasted_table() {
  static constexpr std::array<const char*, 4> kLabels = {"todo", "Doing", "DONE", "blocked"};
  app::ui::database_view::paste_parser::ParsedTable table;
  table.header.assign(kPastedHeader.begin(), kPastedHeader.end());
  for (int index = 0; index < kPastedRows; ++index) {
    table.rows.push_back({fmt::format("Pasted row {}", index), fmt::format("${},{:03}.50", index, index * 7 % 1000),
                          kLabels[index % 4], "2024-03-05", index % 2 == 0 ? "Yes" : "no",
                          fmt::format("Note {}\twith a tab", index), "one", "two", fmt::format("three {}", index),
                          "four"});
  }
  return table;
}

// The controller's calls that paste_table makes for the table, with the cells' JSON made beforehand.
void ControllerPasteCalls(benchmark::State& state) {
  DatabaseController controller(folder() / "databases", prepared_store());
  if (!controller.open_database("db")) std::abort();
  auto columns = controller.active_columns().value();
  std::vector<std::string> column_ids;
  for (const char* name : kPastedHeader) {
    const auto found = std::ranges::find(columns, name, &op_schema::ColumnDef::name);
    column_ids.push_back(found != columns.end() ? found->id : controller.add_column(name, "text").value().column.id);
  }
  namespace values = app::state::database_state;
  static constexpr std::array<const char*, 4> kOptionIds = {"o1", "o2", "o3", "o4"};
  const auto table = pasted_table();
  std::vector<std::vector<std::string>> cells;
  for (int index = 0; index < kPastedRows; ++index) {
    const auto& row = table.rows[index];
    cells.push_back({values::text_cell_json(row[0]), *values::number_cell_json(*values::scan_number(row[1])),
                     values::select_cell_json(kOptionIds[index % 4]), values::iso_date_cell_json(row[3]),
                     values::checkbox_cell_json(index % 2 == 0)});
    for (std::size_t column = 5; column < row.size(); ++column) cells.back().push_back(values::text_cell_json(row[column]));
  }
  for (auto _ : state) {
    for (const auto& row : cells) {
      auto created = controller.create_row();
      if (!created) std::abort();
      for (std::size_t column = 0; column < row.size(); ++column) {
        if (!controller.update_cell(created->row.id, column_ids[column], row[column])) std::abort();
      }
    }
  }
}

void StatePasteTable(benchmark::State& state) {
  app::state::DatabaseState view;
  view.controller.emplace(folder() / "databases", prepared_store());
  // Owners write every column, those the default role only views included.
  view.my_role_slug = "owner";
  if (!view.load_datasource("db")) std::abort();
  const auto table = pasted_table();
  // The first paste adds the four new columns; the timed ones find them.
  if (view.paste_table(table) != kPastedRows) std::abort();
  const auto columns = view.columns.size();
  for (auto _ : state) {
    if (view.paste_table(table) != kPastedRows || view.columns.size() != columns) std::abort();
  }
  state.counters["undo_entries"] = static_cast<double>(view.undo_stack.size());
}

// ---- Search ----

constexpr int kSearchedRows = 500;
constexpr int kSearchedColumns = 20;

// 500 rows of 20 filled columns of every kind that shows text, one row in five with accented capitals.
app::state::DatabaseState searched_table() {
  static constexpr std::array<const char*, 8> kTypes = {"text",   "number", "select", "multi_select",
                                                        "person", "date",   "url",    "text"};
  std::string options = R"({"options":[)";
  for (int option = 0; option < 8; ++option) {
    options += fmt::format(R"({}{{"id":"opt-{}","label":"Option {} Label","color":"red"}})", option ? "," : "", option,
                           option);
  }
  options += "]}";
  app::state::DatabaseState view;
  for (int index = 0; index < kSearchedColumns; ++index) {
    const char* type = kTypes[index % kTypes.size()];
    const bool has_options = std::string_view(type) == "select" || std::string_view(type) == "multi_select";
    view.columns.push_back(
        op_schema::ColumnDef{fmt::format("col-{}", index), fmt::format("Column {}", index), type,
                             has_options ? options : "{}", static_cast<double>(index), index == 0, "viewer", "editor"});
  }
  for (int person = 0; person < 50; ++person) {
    view.people.push_back({fmt::format("user-{}", person), "", fmt::format("Person Number {}", person), ""});
  }
  for (int row = 0; row < kSearchedRows; ++row) {
    sync_lib::DatasourceRow made;
    made.id = fmt::format("row-{}", row);
    for (int index = 0; index < kSearchedColumns; ++index) {
      const std::string_view type = view.columns[index].column_type;
      std::string value;
      if (type == "number") {
        value = fmt::format(R"({{"type":"Number","value":{}.25}})", row * 31 + index);
      } else if (type == "select") {
        value = fmt::format(R"({{"type":"Select","value":"opt-{}"}})", (row + index) % 8);
      } else if (type == "multi_select") {
        value = fmt::format(R"({{"type":"MultiSelect","value":["opt-{}","opt-{}"]}})", row % 8, (row + 3) % 8);
      } else if (type == "person") {
        value = fmt::format(R"({{"type":"Person","value":["user-{}"]}})", row % 50);
      } else if (type == "date") {
        value = fmt::format(R"({{"type":"Date","value":{{"iso":"2024-03-{:02}","include_time":false}}}})", row % 28 + 1);
      } else if (type == "url") {
        value = fmt::format(R"({{"type":"Url","value":"https://example.org/items/{}"}})", row);
      } else if (row % 5 == 0) {
        value = fmt::format(R"({{"type":"Text","value":"\u00dcBER CAF\u00c9 {} \u0130stanbul notes"}})", row);
      } else {
        value = fmt::format(R"({{"type":"Text","value":"Row {} column {}: lorem ipsum dolor sit amet"}})", row, index);
      }
      made.cells.push_back({view.columns[index].id, std::move(value)});
    }
    view.rows.push_back(std::move(made));
  }
  return view;
}

constexpr std::array<const char*, 2> kSearchQueries = {"dolor", "zq"};

void StateSearch(benchmark::State& state) {
  auto view = searched_table();
  view.search_query = kSearchQueries[state.range(0)];
  for (auto _ : state) {
    view.recompute_search_matches();
    benchmark::DoNotOptimize(view.search_matches);
  }
  state.counters["matches"] = static_cast<double>(view.search_matches.size());
  state.SetLabel(view.search_query);
}

// Every occurrence of the query in the cells' stored bytes, nothing decoded or lowered.
void PlainByteSearch(benchmark::State& state) {
  const auto view = searched_table();
  const std::string_view query = kSearchQueries[state.range(0)];
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (auto _ : state) {
    found.clear();
    for (std::size_t row = 0; row < view.rows.size(); ++row) {
      for (const auto& cell : view.rows[row].cells) {
        const std::string_view text = *cell.value_json;
        for (auto at = text.find(query); at != std::string_view::npos; at = text.find(query, at + query.size())) {
          found.emplace_back(row, at);
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["matches"] = static_cast<double>(found.size());
  state.SetLabel(std::string(query));
}

BENCHMARK(StateParts)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(ControllerOpenDatabase)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(StateLoadDatasource)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(ControllerSwitchDatasource)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(StateSwitchDatasource)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(ControllerCellEditAndPage)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(StateUpdateCell)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(StateUndoRedoCell)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(StateSearch)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(PlainByteSearch)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Repetitions(3);
// Last: they add rows to the table the others read.
BENCHMARK(ControllerPasteCalls)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(StatePasteTable)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

}  // namespace
