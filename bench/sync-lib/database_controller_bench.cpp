// Opening a database whose datasource holds 100,000 rows (about 4.5 cells a row), sorted
// by the number column as the view persisted it, with nothing to replay: the whole open
// (file, cursors, log, every row in the persisted order with its cells, clock). Baselines
// in the same run: the same rows read the plain way (the sort statement, then one cell
// statement per row) and that read through the bare SQLite library with prepared
// statements. Aim: under 1 s.
//
// Edits on that datasource: update_cell (a number cell; a primary cell, whose row's
// document is renamed too) and create_row, against the same file changes made through
// the bare library. Aim: under 5 ms each.
//
// Replaying 100,000 acknowledged log entries (20,000 rows created, four cells each) into
// an empty file at activation, against the same statements run bare with prepared
// statements: one commit each, and all in one transaction as the replay does.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "generated_datasource.hpp"
#include "op_schema/local_log_entry.hpp"
#include "row_query_reference.hpp"
#include "sync_lib/database_controller.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/sort_specs.hpp"
#include "sync_stack_local/memory_kv_store.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sync_lib;
using bench_datasource::must;

constexpr int kRows = 100'000;
constexpr int kReplayRows = 20'000;
constexpr int kCellsPerReplayRow = 4;
constexpr std::string_view kSortSpecs = R"([{"column_id":"c-num","direction":"desc"}])";

fs::path folder() {
  static const varlo_bench::TempFolder made("controller-bench", {"open", "replay"});
  return made.path();
}

// A local store holding database "db" with its one datasource "ds"; the log as given.
SharedLocalStore store_with(std::vector<op_schema::LocalLogEntry> log) {
  auto memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  for (const auto& logged : log) {
    if (!memory->put(sync_stack_local::KvTable::OpLog, op_schema::LocalLogEntry::key(logged.local_seq),
                     logged.encode())) {
      std::abort();
    }
  }
  auto store = LocalStore::open(memory).value();
  op_schema::DatabaseEntity database;
  database.id = "db";
  op_schema::DatasourceEntity datasource;
  datasource.id = "ds";
  datasource.database_id = "db";
  for (const char* id : {"c-name", "c-num", "c-sel", "c-date", "c-check", "c-notes"}) {
    datasource.columns.push_back(op_schema::ColumnDef{id, id, "text", "{}", 0, false, "viewer", "editor"});
  }
  if (!store->put_database(database) || !store->put_datasource(datasource)) std::abort();
  return store;
}

// The generated datasource with its indexes and persisted sort, as the controller's file.
const fs::path& open_file() {
  static const fs::path path = [] {
    const auto made = folder() / "open" / "ds.sqlite";
    bench_datasource::write_generated_file(made, kRows);
    auto store = datasource_store::open(made.string(), "ds").value();
    if (!datasource_store::set_meta(*store.connection, "sort_specs", kSortSpecs)) std::abort();
    if (!store.connection->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)")) std::abort();
    return made;
  }();
  return path;
}

void OpenDatabase(benchmark::State& state) {
  open_file();
  DatabaseController controller(folder() / "open", store_with({}));
  std::size_t rows = 0;
  for (auto _ : state) {
    auto opened = controller.open_database("db");
    if (!opened) std::abort();
    rows = opened->rows.size();
    benchmark::DoNotOptimize(opened);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The Part's read: the sort statement evaluating every key, then one cell statement per row.
void PerRowReads(benchmark::State& state) {
  auto store = datasource_store::open(open_file().string(), "ds").value();
  const RowQuery query = datasource_store::persisted_sort_query(*store.connection);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto read = datasource_store::query_rows_reference(*store.connection, query);
    if (!read) std::abort();
    rows = read->size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The same statements through the bare library, each prepared once.
void BareStatements(benchmark::State& state) {
  auto store = datasource_store::open(open_file().string(), "ds").value();
  const auto statement =
      datasource_store::reference_statement(*store.connection, datasource_store::persisted_sort_query(*store.connection));
  sqlite3* db = nullptr;
  must(sqlite3_open(open_file().c_str(), &db), db);
  sqlite3_stmt* rows_statement = nullptr;
  sqlite3_stmt* cells_statement = nullptr;
  must(sqlite3_prepare_v2(db, statement.sql.c_str(), -1, &rows_statement, nullptr), db);
  must(sqlite3_prepare_v2(db, "SELECT column_id, value_json FROM _cells WHERE row_id = ?1", -1, &cells_statement,
                          nullptr),
       db);
  for (std::size_t index = 0; index < statement.params.size(); ++index) {
    const auto* text = statement.params[index].text();
    if (text == nullptr) std::abort();
    sqlite3_bind_text(rows_statement, static_cast<int>(index + 1), text->data(), static_cast<int>(text->size()),
                      SQLITE_TRANSIENT);
  }
  std::size_t rows = 0;
  for (auto _ : state) {
    std::vector<DatasourceRow> read;
    while (sqlite3_step(rows_statement) == SQLITE_ROW) {
      DatasourceRow row;
      row.id = reinterpret_cast<const char*>(sqlite3_column_text(rows_statement, 0));
      row.order_key = sqlite3_column_double(rows_statement, 1);
      sqlite3_bind_text(cells_statement, 1, row.id.data(), static_cast<int>(row.id.size()), SQLITE_STATIC);
      while (sqlite3_step(cells_statement) == SQLITE_ROW) {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(cells_statement, 1));
        row.cells.push_back(RowCell{reinterpret_cast<const char*>(sqlite3_column_text(cells_statement, 0)),
                                    value != nullptr ? std::optional<std::string>(value) : std::nullopt});
      }
      sqlite3_reset(cells_statement);
      read.push_back(std::move(row));
    }
    sqlite3_reset(rows_statement);
    rows = read.size();
    benchmark::DoNotOptimize(read);
  }
  sqlite3_finalize(rows_statement);
  sqlite3_finalize(cells_statement);
  sqlite3_close(db);
  state.counters["rows"] = static_cast<double>(rows);
}

// 20,000 rows, each created and then given four cells, acknowledged by the server in order.
const std::vector<op_schema::LocalLogEntry>& replay_log() {
  static const std::vector<op_schema::LocalLogEntry> log = [] {
    std::vector<op_schema::LocalLogEntry> entries;
    const char* columns[] = {"c-name", "c-num", "c-sel", "c-notes"};
    std::uint64_t seq = 0;
    auto add = [&](op_schema::op::Variant kind) {
      op_schema::LocalLogEntry logged;
      logged.local_seq = ++seq;
      logged.acknowledged = true;
      logged.server_cursor = seq;
      logged.entry.schema_version = 1;
      logged.entry.op_id = fmt::format("op-{}", seq);
      logged.entry.client_id = "client";
      logged.entry.user_id = "user";
      logged.entry.timestamp_hlc = (std::uint64_t{1'700'000'000'000} << 16) + seq;
      logged.entry.op = op_schema::Op{std::move(kind)};
      entries.push_back(std::move(logged));
    };
    for (int row = 0; row < kReplayRows; ++row) {
      const auto id = fmt::format("row-{:06}", row);
      add(op_schema::CreateRow{"ds", id, static_cast<double>(row), "", "doc-" + id});
      for (int cell = 0; cell < kCellsPerReplayRow; ++cell) {
        add(op_schema::UpdateCell{"ds", id, columns[cell], fmt::format(R"({{"type":"Text","value":"v{}"}})", row)});
      }
    }
    return entries;
  }();
  return log;
}

void remove_file(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

void ReplayAtActivation(benchmark::State& state) {
  const auto file = folder() / "replay" / "ds.sqlite";
  DatabaseController controller(folder() / "replay", store_with(replay_log()));
  for (auto _ : state) {
    state.PauseTiming();
    controller.active().reset();
    remove_file(file);
    state.ResumeTiming();
    auto opened = controller.open_database("db");
    if (!opened || opened->rows.size() != kReplayRows) std::abort();
  }
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(replay_log().size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The statements that the replay runs per entry, prepared once, one commit each.
void BareReplay(benchmark::State& state) {
  const bool in_one_transaction = state.range(0) != 0;
  const auto file = folder() / "replay" / "bare.sqlite";
  for (auto _ : state) {
    state.PauseTiming();
    remove_file(file);
    datasource_store::open(file.string(), "ds").value();
    sqlite3* db = nullptr;
    must(sqlite3_open(file.c_str(), &db), db);
    must(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* create_row = nullptr;
    sqlite3_stmt* cell_stamp = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* touch = nullptr;
    must(sqlite3_prepare_v2(db,
                            "INSERT OR IGNORE INTO _rows (id, order_key, access_role, document_id, created_at, "
                            "modified_at, created_by, modified_by) VALUES (?1, ?2, NULL, ?3, ?4, ?4, ?5, ?5)",
                            -1, &create_row, nullptr),
         db);
    must(sqlite3_prepare_v2(db, "SELECT hlc, value_json FROM _cells WHERE row_id = ?1 AND column_id = ?2", -1,
                            &cell_stamp, nullptr),
         db);
    must(sqlite3_prepare_v2(db,
                            "INSERT INTO _cells (row_id, column_id, value_json, hlc) VALUES (?1, ?2, ?3, ?4) "
                            "ON CONFLICT(row_id, column_id) DO UPDATE SET value_json = excluded.value_json, "
                            "hlc = excluded.hlc",
                            -1, &upsert, nullptr),
         db);
    must(sqlite3_prepare_v2(db, "UPDATE _rows SET modified_at = ?1 WHERE id = ?2 AND deleted = 0", -1, &touch, nullptr),
         db);
    state.ResumeTiming();
    const auto text = [](sqlite3_stmt* statement, int index, const std::string& value) {
      sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    };
    const auto run = [&](sqlite3_stmt* statement) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
      }
      sqlite3_reset(statement);
    };
    if (in_one_transaction) must(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (const auto& logged : replay_log()) {
      const auto stamp = static_cast<sqlite3_int64>(logged.entry.timestamp_hlc);
      if (const auto* row = std::get_if<op_schema::CreateRow>(&*logged.entry.op->op)) {
        text(create_row, 1, row->id);
        sqlite3_bind_double(create_row, 2, row->order_key);
        text(create_row, 3, row->document_id);
        sqlite3_bind_int64(create_row, 4, stamp);
        text(create_row, 5, logged.entry.user_id);
        run(create_row);
      } else if (const auto* cell = std::get_if<op_schema::UpdateCell>(&*logged.entry.op->op)) {
        text(cell_stamp, 1, cell->row_id);
        text(cell_stamp, 2, cell->column_id);
        run(cell_stamp);
        text(upsert, 1, cell->row_id);
        text(upsert, 2, cell->column_id);
        text(upsert, 3, cell->value_json);
        sqlite3_bind_int64(upsert, 4, stamp);
        run(upsert);
        sqlite3_bind_int64(touch, 1, stamp);
        text(touch, 2, cell->row_id);
        run(touch);
      }
    }
    if (in_one_transaction) must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    state.PauseTiming();
    for (auto* statement : {create_row, cell_stamp, upsert, touch}) sqlite3_finalize(statement);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(replay_log().size()), benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(in_one_transaction ? "one transaction" : "one commit each");
}

// ---- Edits on the 100k-row datasource ----

// A cell of the number column, or of the primary column, whose row's document is stored
// and so renamed too.
void UpdateCell(benchmark::State& state) {
  const bool primary = state.range(0) != 0;
  const SharedLocalStore edit_store = store_with({});
  DatabaseController controller(folder() / "open", edit_store);
  if (!controller.open_database("db")) std::abort();
  const auto rows =
      controller.active()->store.connection->query("SELECT id, document_id FROM _rows LIMIT 1000", {}).value();
  for (const auto& row : rows) {
    op_schema::Document document;
    document.id = *row[1].text();
    if (!edit_store->put_document(document)) std::abort();
  }
  std::size_t next = 0;
  bool renamed = false;
  for (auto _ : state) {
    const auto& row_id = *rows[next++ % rows.size()][0].text();
    const auto outcome =
        primary ? controller.update_cell(row_id, "c-name", fmt::format(R"({{"type":"Text","value":"Row {}"}})", next))
                : controller.update_cell(row_id, "c-num", fmt::format(R"({{"type":"Number","value":{}}})", next));
    if (!outcome) std::abort();
    renamed = outcome->document_rename.has_value();
  }
  if (primary != renamed) std::abort();
  state.SetLabel(primary ? "primary column, document renamed" : "number column");
}

void CreateRow(benchmark::State& state) {
  DatabaseController controller(folder() / "open", store_with({}));
  if (!controller.open_database("db")) std::abort();
  for (auto _ : state) {
    if (!controller.create_row()) std::abort();
  }
}

// The same file changes through the bare library with prepared statements: the cell
// write (stamp check, upsert, row stamp), and a row append (largest key, insert).
void BareEdit(benchmark::State& state) {
  const bool creates_row = state.range(0) != 0;
  open_file();
  sqlite3* db = nullptr;
  must(sqlite3_open(open_file().c_str(), &db), db);
  must(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr), db);
  std::vector<std::string> row_ids;
  sqlite3_stmt* ids = nullptr;
  must(sqlite3_prepare_v2(db, "SELECT id FROM _rows LIMIT 1000", -1, &ids, nullptr), db);
  while (sqlite3_step(ids) == SQLITE_ROW) row_ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(ids, 0)));
  sqlite3_finalize(ids);
  const char* statements[] = {
      "SELECT hlc, value_json FROM _cells WHERE row_id = ?1 AND column_id = ?2",
      "INSERT INTO _cells (row_id, column_id, value_json, hlc) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(row_id, column_id) "
      "DO UPDATE SET value_json = excluded.value_json, hlc = excluded.hlc",
      "UPDATE _rows SET modified_at = ?1 WHERE id = ?2 AND deleted = 0",
      "SELECT MAX(order_key) FROM _rows WHERE deleted = 0",
      "INSERT OR IGNORE INTO _rows (id, order_key, access_role, document_id, created_at, modified_at, created_by, "
      "modified_by) VALUES (?1, ?2, NULL, ?3, ?4, ?4, 'u', 'u')"};
  std::vector<sqlite3_stmt*> prepared;
  for (const char* sql : statements) {
    prepared.push_back(nullptr);
    must(sqlite3_prepare_v2(db, sql, -1, &prepared.back(), nullptr), db);
  }
  const auto run = [&](sqlite3_stmt* statement) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
    }
    sqlite3_reset(statement);
  };
  const auto text = [](sqlite3_stmt* statement, int index, const std::string& value) {
    sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  };
  // Above the generated cells' stamps and below every real one.
  sqlite3_int64 stamp = 1000;
  std::size_t next = 0;
  for (auto _ : state) {
    ++stamp;
    if (creates_row) {
      double largest = 0;
      if (sqlite3_step(prepared[3]) == SQLITE_ROW) largest = sqlite3_column_double(prepared[3], 0);
      sqlite3_reset(prepared[3]);
      const auto id = fmt::format("bare-{}", stamp);
      text(prepared[4], 1, id);
      sqlite3_bind_double(prepared[4], 2, largest + 1);
      text(prepared[4], 3, "doc-" + id);
      sqlite3_bind_int64(prepared[4], 4, stamp);
      run(prepared[4]);
      continue;
    }
    const auto& row_id = row_ids[next++ % row_ids.size()];
    text(prepared[0], 1, row_id);
    text(prepared[0], 2, "c-num");
    run(prepared[0]);
    text(prepared[1], 1, row_id);
    text(prepared[1], 2, "c-num");
    text(prepared[1], 3, fmt::format(R"({{"type":"Number","value":{}}})", next));
    sqlite3_bind_int64(prepared[1], 4, stamp);
    run(prepared[1]);
    sqlite3_bind_int64(prepared[2], 1, stamp);
    text(prepared[2], 2, row_id);
    run(prepared[2]);
  }
  for (auto* statement : prepared) sqlite3_finalize(statement);
  sqlite3_close(db);
  state.SetLabel(creates_row ? "row append" : "cell write");
}

BENCHMARK(BareStatements)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PerRowReads)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OpenDatabase)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BareReplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ReplayAtActivation)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BareEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(UpdateCell)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(CreateRow)->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace
