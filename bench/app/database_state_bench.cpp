// Opening a table in the database view: load_datasource of a database whose first table holds 100,000 rows (text,
// number, select, date, checkbox and notes columns, about 4.5 cells a row), sorted by the number column and grouped by
// the select as the table stores it, until the rows, columns, groups and column access are in the state; and
// switch_datasource between two such tables. Baselines in the same run: the controller's open_database and
// switch_datasource alone, which read the same rows. The local store is a file, as in the application, holding a row
// document for one row in ten (half of them with content) and a few column rules. Aim: the view adds under 10%.
// Also undo and redo of a cell edit with the view's re-read of the page, and the edit itself through the dispatch's
// native_app::update_cell (write, undo entry, re-read), against the controller's cell write and the page's query
// alone. Aim for the edit: under 5 ms.
#include <unistd.h>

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
#include "sync_lib/database_controller.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sync_lib;

constexpr int kRows = 100'000;

struct Folder {
  fs::path path;
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path& folder() {
  static const Folder made{[] {
    auto path = fs::temp_directory_path() / fmt::format("varlo-database-state-bench-{}", ::getpid());
    fs::create_directories(path / "databases");
    return path;
  }()};
  return made.path;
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

BENCHMARK(StateParts)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(ControllerOpenDatabase)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(StateLoadDatasource)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(ControllerSwitchDatasource)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(StateSwitchDatasource)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(ControllerCellEditAndPage)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(StateUpdateCell)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(StateUndoRedoCell)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

}  // namespace
