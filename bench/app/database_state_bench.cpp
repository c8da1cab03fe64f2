// Opening a table in the database view: load_datasource of a database whose first table holds 100,000 rows (text,
// number, select, date, checkbox and notes columns, about 4.5 cells a row), sorted by the number column and grouped by
// the select as the table stores it, until the rows, columns, groups and column access are in the state; and
// switch_datasource between two such tables. Baselines in the same run: the controller's open_database and
// switch_datasource alone, which read the same rows. The local store is a file, as in the application, holding a row
// document for one row in ten (half of them with content) and a few column rules. Aim: the view adds under 10%.
// Also undo and redo of a cell edit with the view's re-read of the page, and the edit itself through the dispatch's
// native_app::update_cell (write, undo entry, re-read), against the controller's cell write and the page's query
// alone. Aim for the edit: under 5 ms. Every re-read reads the whole table, as opening it does.
// Pasting 100 rows of 10 columns into the table (paste_table: column matching, the number scan, option look-ups, undo
// entries and the re-read) against the same create_row and update_cell calls on the controller alone; and the
// in-table search over 500 rows of 20 columns against a plain byte search of the same cells' stored text. Aim for the
// search: under 5 ms.
// A change from another device on a table of 10,000 rows grouped by its select column: one row's cell moved to
// another option lands in the store as the sync engine lands it, the table's DatasourceChanged goes through the sync
// handler (the view's reload, which regroups) and the table's frame at 1440 x 900 is built and drawn; against opening
// the same table afresh (load_datasource) and drawing the same frame. Aim for the change to its frame: under 16 ms.
// The long table: a table of 100,000 rows with a person column besides the others, sorted by its number column and
// grouped, opened (load_datasource) to its first frame at 1440 x 900, beside the sqlite3 tool's run of the same sorted
// read of rows and cells on the same file (and of its first 500 rows); and a cell edit through update_cell to its
// frame, the row taken again in place, beside the old re-read of the first 500 rows (which lost the others from view)
// and a re-read of every row. Aims: the open to its frame under 300 ms, the edit to its frame under 5 ms.

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "generated_datasource.hpp"
#include "native_app/database_edits.hpp"
#include "state/app_state.hpp"
#include "state/database_state.hpp"
#include "state/database_values.hpp"
#include "state/sync_handler.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/database_controller.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/file_kv_store.hpp"
#include "temp_folder.hpp"
#include "ui/database_view/database_view.hpp"
#include "view_frame.hpp"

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

const char* const kSelectConfig =
    R"({"options":[{"id":"o1","label":"Todo","color":"red"},{"id":"o2","label":"doing","color":"blue"},)"
    R"({"id":"o3","label":"Done","color":"green"},{"id":"o4","label":"blocked","color":"gray"}]})";

// Tables `table_ids` of database "db" under `root` (which holds "databases"), each a copy of a generated file of
// `rows` rows sorted by the number column and grouped by the select, and the file local store around them, with the
// column rules and a row document for one row in ten (half of them with content). With `with_person`, a person column
// "c-person" holds one of 50 people in seven rows of ten.
SharedLocalStore make_store(const fs::path& root, int rows, std::initializer_list<const char*> table_ids,
                            bool with_person = false) {
  const fs::path first = root / "databases" / fmt::format("{}.sqlite", *table_ids.begin());
  bench_datasource::write_generated_file(first, rows);
  {
    auto opened = datasource_store::open(first.string(), "ds").value();
    if (with_person &&
        !opened.connection->execute_batch(
            "BEGIN; INSERT INTO _columns (id, name, column_type, config_json, order_key, is_primary) VALUES "
            "('c-person', 'Owner', 'person', '{}', 7, 0); "
            "INSERT INTO _cells (row_id, column_id, value_json, hlc) SELECT id, 'c-person', "
            "'{\"type\":\"Person\",\"value\":[\"user-' || (abs(random()) % 50) || '\"]}', 1 FROM _rows "
            "WHERE abs(random()) % 10 < 7; COMMIT;")) {
      std::abort();
    }
    if (!datasource_store::set_meta(*opened.connection, "sort_specs", R"([{"column_id":"c-num","direction":"desc"}])") ||
        !datasource_store::set_meta(*opened.connection, "group_spec", R"({"column_id":"c-sel"})") ||
        !opened.connection->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)")) {
      std::abort();
    }
  }
  for (const char* id : table_ids) {
    if (const auto copy = root / "databases" / fmt::format("{}.sqlite", id); copy != first) fs::copy_file(first, copy);
  }

  auto kv = std::make_shared<sync_stack_local::FileKvStore>(
      sync_stack_local::FileKvStore::open(root / "store.db").value());
  auto local = LocalStore::open(kv).value();
  op_schema::DatabaseEntity database;
  database.id = "db";
  if (!local->put_database(database)) std::abort();
  double order_key = 1;
  for (const char* id : table_ids) {
    op_schema::DatasourceEntity datasource;
    datasource.id = id;
    datasource.database_id = "db";
    datasource.order_key = order_key++;
    datasource.columns = {column("c-name", "text", "{}", 1),       column("c-num", "number", "{}", 2),
                          column("c-sel", "select", kSelectConfig, 3), column("c-date", "date", "{}", 4),
                          column("c-check", "checkbox", "{}", 5),    column("c-notes", "text", "{}", 6)};
    if (with_person) datasource.columns.push_back(column("c-person", "person", "{}", 7));
    if (!local->put_datasource(datasource)) std::abort();
    for (const char* column_id : {"c-notes", "c-date"}) {
      if (!local_store::put_column_rbac_rule(*local, id, column_id, "default_role", "view")) std::abort();
    }
  }
  // Row documents exist for one row in ten: the generated rows' documents are "doc-" and the row id.
  auto stored = datasource_store::open(first.string(), "ds").value();
  const auto ids = stored.connection->query("SELECT id FROM _rows", {}).value();
  for (std::size_t index = 0; index < ids.size(); index += 10) {
    op_schema::Document document;
    document.id = "doc-" + *ids[index][0].text();
    document.doc_kind = "row";
    document.has_body_content = index % 20 == 0;
    if (!local->put_document(document)) std::abort();
  }
  return local;
}

// Two tables "ds" and "ds2" of database "db" of kRows rows each.
SharedLocalStore prepared_store() {
  static SharedLocalStore store = make_store(folder(), kRows, {"ds", "ds2"});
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
    if (view.rows.size() != kRows || view.groups.empty()) std::abort();
    if (is_undo) {
      state.PauseTiming();
      view.redo();
      state.ResumeTiming();
    }
  }
  if (view.undo_stack.size() != 1) std::abort();
  state.SetLabel(is_undo ? "undo" : "redo");
}

// The rows a re-read took before it read them all.
constexpr std::uint32_t kOldPage = 500;

void ControllerCellEditAndPage(benchmark::State& state) {
  DatabaseController controller(folder() / "databases", prepared_store());
  if (!controller.open_database("db")) std::abort();
  const RowQuery page{{RowSort{"c-num", true}}, {}, kOldPage, 0};
  const std::string row_id = controller.query_active_rows(page).value()[250].id;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    if (!controller.update_cell(row_id, "c-name", flip ? R"({"type":"Text","value":"a"})" : R"({"type":"Text","value":"b"})")) {
      std::abort();
    }
    auto rows = controller.query_active_rows(page);
    if (!rows || rows->size() != kOldPage) std::abort();
    benchmark::DoNotOptimize(rows);
  }
}

// The edit through the dispatch's update_cell on the sorted, grouped and searched table: the same cell write as the
// baseline, then the undo entry, the row taken again in place and the search run again over every row.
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
    if (view.rows.size() != kRows || view.groups.empty()) std::abort();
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

// ---- A change from another device on a grouped table ----

constexpr int kGroupedRows = 10'000;
constexpr toolkit::Size kWindow{1440, 900};

const fs::path& grouped_folder() {
  static const varlo_bench::TempFolder made("database-state-regroup-bench", {"databases"});
  return made.path();
}

// One table "ds" of 10,000 rows grouped by its select column: its four options and the rows without a value.
SharedLocalStore grouped_store() {
  static SharedLocalStore store = make_store(grouped_folder(), kGroupedRows, {"ds"});
  return store;
}

// The table view in a vertical scroll area filling a 1440 x 900 window, built, reconciled with the kept widget tree,
// laid out and drawn off screen as the program's loop does after a state change. Needs the fonts registered.
struct TableFrame {
  explicit TableFrame(app::state::DatabaseState& table) : view(table) {
    view.viewport_width = kWindow.width;
    view.viewport_height = kWindow.height;
  }
  void draw() {
    using namespace toolkit;
    target.build(Element{scrollable(app::ui::database_view::view(view, 16))
                             .width(Fill)
                             .height(Fill)
                             .on_scroll(app::ui::database_view::view_scrolled)});
    target.draw();
  }

  app::state::DatabaseState& view;
  varlo_bench::FrameTarget target{kWindow, toolkit::Font{"Figtree"}};
};

std::string select_cell(std::string_view option_id) {
  return fmt::format(R"({{"type":"Select","value":"{}"}})", option_id);
}

// Another device's change of one row's status, landed as the sync engine lands what the server broadcasts: the
// clock observes its stamp, and the entry is logged as acknowledged at the server's cursor with its apply in one
// batch. The table's file takes the cell when the view's reload replays the log.
void land_remote_cell(LocalStore& store, const std::string& row_id, std::string value_json, std::uint64_t cursor) {
  op_schema::LogEntry entry;
  entry.schema_version = 1;
  entry.op_id = fmt::format("other-device-op-{}", cursor);
  entry.client_id = "other-device";
  entry.user_id = "u-other";
  entry.timestamp_hlc = store.clock()->now();
  entry.op = op_schema::Op{op_schema::UpdateCell{"ds", row_id, "c-sel", std::move(value_json)}};
  store.clock()->observe(entry.timestamp_hlc);
  const auto logged = op_log_reader::apply_remote_entry(store, entry, cursor);
  if (!logged || !*logged) std::abort();
}

// The key of the group that shows the row, or none.
std::optional<std::string> group_of(const app::state::DatabaseState& view, std::string_view row_id) {
  const auto row = std::ranges::find(view.rows, row_id, &DatasourceRow::id);
  if (row == view.rows.end()) return std::nullopt;
  const auto position = static_cast<std::size_t>(row - view.rows.begin());
  for (const auto& group : view.groups) {
    if (std::ranges::find(group.row_indices, position) != group.row_indices.end()) return group.key;
  }
  return std::nullopt;
}

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

// One row moves between the "Todo" and "Done" groups each iteration: the other device's cell lands in the store, the
// table's DatasourceChanged goes through the sync handler (reload: the log replayed into the file, sort, columns and
// every row read, the grouping loaded and the rows regrouped), and the table's frame is built
// and drawn. The parts' mean times are counters.
void StateRemoteCellRegroupFrame(benchmark::State& state) {
  bench_app::register_app_fonts();
  const SharedLocalStore store = grouped_store();
  app::state::AppState app;
  app::state::DatabaseState& view = app.database_state;
  view.controller.emplace(grouped_folder() / "databases", store);
  if (!view.load_datasource("db") || view.rows.size() != kGroupedRows || view.groups.size() != 5) std::abort();
  const std::string row_id = view.rows[100].id;
  const auto announce = [&app] {
    app::state::sync_handler::handle_sync_event(app,
                                                sync_lib::SyncEvent{sync_lib::sync_event::DatasourceChanged{"ds"}});
  };
  TableFrame frame(view);
  frame.draw();
  announce();
  frame.draw();
  static std::uint64_t cursor = 0;
  bool to_done = false;
  Clock::duration landing{}, reloading{}, drawing{};
  for (auto _ : state) {
    to_done = !to_done;
    const std::string_view option = to_done ? "o3" : "o1";
    const auto start = Clock::now();
    land_remote_cell(*store, row_id, select_cell(option), ++cursor);
    const auto landed = Clock::now();
    announce();
    const auto reloaded = Clock::now();
    frame.draw();
    const auto drawn = Clock::now();
    landing += landed - start;
    reloading += reloaded - landed;
    drawing += drawn - reloaded;
    if (group_of(view, row_id) != option) std::abort();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["land_ms"] = milliseconds(landing) / iterations;
  state.counters["reload_ms"] = milliseconds(reloading) / iterations;
  state.counters["frame_ms"] = milliseconds(drawing) / iterations;
  state.counters["rows"] = static_cast<double>(view.rows.size());
  state.counters["groups"] = static_cast<double>(view.groups.size());
}

// A table opened as the application opens it (load_datasource: every row read in the stored sort, grouped, the
// column access and the has-content marks), then its first frame built and drawn; `rows` rows in five groups.
void open_to_frame(benchmark::State& state, const fs::path& folder, SharedLocalStore store, std::size_t rows) {
  bench_app::register_app_fonts();
  app::state::DatabaseState view;
  view.controller.emplace(folder / "databases", std::move(store));
  if (!view.load_datasource("db")) std::abort();
  TableFrame frame(view);
  frame.draw();
  Clock::duration loading{}, drawing{};
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!view.load_datasource("db") || view.rows.size() != rows || view.groups.size() != 5) std::abort();
    const auto loaded = Clock::now();
    frame.draw();
    const auto drawn = Clock::now();
    loading += loaded - start;
    drawing += drawn - loaded;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["load_ms"] = milliseconds(loading) / iterations;
  state.counters["frame_ms"] = milliseconds(drawing) / iterations;
  state.counters["rows"] = static_cast<double>(view.rows.size());
}

// Baseline: the same table opened afresh (load_datasource: every row read, sorted and grouped) and the same frame.
void StateOpenGroupedTableFrame(benchmark::State& state) {
  open_to_frame(state, grouped_folder(), grouped_store(), kGroupedRows);
}

// ---- The long table ----

const fs::path& long_folder() {
  static const varlo_bench::TempFolder made("database-state-long-bench", {"databases"});
  return made.path();
}

// One table "ds" of kRows rows with the person column, sorted by its number column and grouped by the select.
SharedLocalStore long_store() {
  static SharedLocalStore store = make_store(long_folder(), kRows, {"ds"}, true);
  return store;
}

// The long table opened to its first frame.
void LongTableOpenToFrame(benchmark::State& state) { open_to_frame(state, long_folder(), long_store(), kRows); }

// The sqlite3 tool on the same file: the rows in the same sort (numbers descending, rows without one last, then the
// stored order) with every cell, written to /dev/null; range 1 stops at the first 500 rows. The tool's start and a
// trivial statement are measured alike and taken off (the counter "start_ms").
void SqliteToolSortedRead(benchmark::State& state) {
  long_store();
  const auto file = long_folder() / "databases" / "ds.sqlite";
  const std::string limit = state.range(0) == 0 ? "" : " LIMIT 500";
  const std::string sorted_read =
      "WITH n AS (SELECT r.id, r.order_key, CASE WHEN json_valid(c.value_json) THEN json_extract(c.value_json, "
      "'$.value') END AS v FROM _rows r LEFT JOIN _cells c ON c.row_id = r.id AND c.column_id = 'c-num' WHERE "
      "r.deleted = 0), page AS (SELECT id, order_key, v FROM n ORDER BY (v IS NULL OR v = '') ASC, CAST(v AS REAL) "
      "DESC, order_key ASC" + limit + ") SELECT page.id, s.column_id, s.value_json FROM page JOIN _cells s ON "
      "s.row_id = page.id;";
  const auto run = [&](const std::string& sql) {
    const auto command = fmt::format("sqlite3 -readonly '{}' \"{}\" > /dev/null", file.string(), sql);
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::abort();
    return Clock::now() - start;
  };
  Clock::duration starting{}, reading{};
  for (auto _ : state) {
    state.PauseTiming();
    starting += run("SELECT 1;");
    state.ResumeTiming();
    reading += run(sorted_read);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["start_ms"] = milliseconds(starting) / iterations;
  state.counters["query_ms"] = (milliseconds(reading) - milliseconds(starting)) / iterations;
  state.SetLabel(state.range(0) == 0 ? "every row" : "first 500 rows");
}

// One row's name cell (the view is sorted by the number column, grouped by the select) edited through update_cell,
// then the table's frame built and drawn. Range 0: as it runs now, the row taken again in place. Range 1: the same
// write followed by the old re-read of the first 500 rows (after it, the table shows no others). Range 2: the same
// write followed by a re-read of every row.
void LongTableCellEditToFrame(benchmark::State& state) {
  bench_app::register_app_fonts();
  app::state::AppState app;
  app::state::DatabaseState& view = app.database_state;
  view.controller.emplace(long_folder() / "databases", long_store());
  if (!view.load_datasource("db")) std::abort();
  TableFrame frame(view);
  frame.draw();
  const std::string row_id = view.rows[5].id;
  bool flip = false;
  Clock::duration editing{}, drawing{};
  for (auto _ : state) {
    flip = !flip;
    const char* after = flip ? R"({"type":"Text","value":"a"})" : R"({"type":"Text","value":"b"})";
    const char* before = flip ? R"({"type":"Text","value":"b"})" : R"({"type":"Text","value":"a"})";
    const auto start = Clock::now();
    switch (state.range(0)) {
      case 0: {
        auto task = app::native_app::update_cell(app, row_id, "c-name", before, after);
        benchmark::DoNotOptimize(task);
        if (view.rows.size() != kRows) std::abort();
        break;
      }
      case 1: {
        auto written = view.controller->update_cell(row_id, "c-name", after);
        if (!written) std::abort();
        auto page = view.controller->query_active_rows(RowQuery{view.sort_specs, view.filters, kOldPage, 0});
        if (!page) std::abort();
        view.rows = std::move(*page);
        app::state::database_state::refresh_row_documents_with_content(view);
        view.regroup();
        view.push_undo_entry(std::move(written->undo_group_id));
        break;
      }
      default: {
        auto written = view.controller->update_cell(row_id, "c-name", after);
        if (!written) std::abort();
        view.refresh_rows();
        view.push_undo_entry(std::move(written->undo_group_id));
        if (view.rows.size() != kRows) std::abort();
        break;
      }
    }
    const auto edited = Clock::now();
    frame.draw();
    const auto drawn = Clock::now();
    editing += edited - start;
    drawing += drawn - edited;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["edit_ms"] = milliseconds(editing) / iterations;
  state.counters["frame_ms"] = milliseconds(drawing) / iterations;
  state.counters["rows"] = static_cast<double>(view.rows.size());
  state.SetLabel(std::array{"row in place", "old: first 500 rows re-read", "every row re-read"}[state.range(0)]);
}

BENCHMARK(StateParts)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(ControllerOpenDatabase)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(StateLoadDatasource)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(ControllerSwitchDatasource)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(StateSwitchDatasource)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(ControllerCellEditAndPage)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(StateUpdateCell)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
// Each step re-reads the whole table.
BENCHMARK(StateUndoRedoCell)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(2);
BENCHMARK(LongTableOpenToFrame)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(SqliteToolSortedRead)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3);
BENCHMARK(LongTableCellEditToFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(LongTableCellEditToFrame)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);
BENCHMARK(StateOpenGroupedTableFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(StateRemoteCellRegroupFrame)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(StateSearch)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(PlainByteSearch)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Repetitions(3);
// Last: they add rows to the table the others read.
BENCHMARK(ControllerPasteCalls)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(StatePasteTable)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

}  // namespace
