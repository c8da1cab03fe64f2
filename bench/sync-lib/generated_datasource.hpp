// A datasource file of generated rows like a team's table (primary text, number, select
// with four options, date, checkbox and notes; about 4.5 cells a row), written with the
// bare library in one transaction and without the value indexes (datasource_store::open
// adds them), for the benchmarks of the datasource store and the controller.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>
#include <sqlite3.h>

#include "sync_lib/datasource_store.hpp"

namespace bench_datasource {

// Both codes count as success because a finished INSERT step returns SQLITE_DONE, while exec,
// prepare and open return SQLITE_OK. Anything else, SQLITE_ROW included, ends the process.
inline void must(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    fmt::print(stderr, "sqlite: {}\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// Writes `rows` rows into a new file at `made` (random ids, order_key their position).
inline void write_generated_file(const std::filesystem::path& made, int rows) {
  using namespace sync_lib;
  // Opened for its schema alone: the _columns, _rows and _cells tables filled below are not
  // created here.
  auto store = datasource_store::open(made.string(), "ds").value();
  // There is no IF EXISTS, so the run aborts if either index name is unknown to the schema.
  if (!store.connection->execute_batch("DROP INDEX idx_cells_value; DROP INDEX idx_cells_lower;")) std::abort();
  // Let go before the second connection opens, so that it cannot hold up the checkpoint at the
  // end.
  store.connection.reset();
  sqlite3* db = nullptr;
  must(sqlite3_open(made.c_str(), &db), db);
  // Without this, SQLite would commit after each INSERT.
  must(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  // The ids must match those passed to put below, and the options o1 to o4 the range drawn for
  // c-sel.
  const char* columns =
      "INSERT INTO _columns (id, name, column_type, config_json, order_key, is_primary) VALUES "
      "('c-name', 'Name', 'text', '{}', 1, 1), ('c-num', 'Amount', 'number', '{}', 2, 0), "
      "('c-sel', 'Status', 'select', '{\"options\":[{\"id\":\"o1\",\"label\":\"Todo\",\"color\":\"red\"},"
      "{\"id\":\"o2\",\"label\":\"doing\",\"color\":\"blue\"},{\"id\":\"o3\",\"label\":\"Done\",\"color\":\"green\"},"
      "{\"id\":\"o4\",\"label\":\"blocked\",\"color\":\"gray\"}]}', 3, 0), "
      "('c-date', 'Due', 'date', '{}', 4, 0), ('c-check', 'Ok', 'checkbox', '{}', 5, 0), "
      "('c-notes', 'Notes', 'text', '{}', 6, 0)";
  must(sqlite3_exec(db, columns, nullptr, nullptr, nullptr), db);
  sqlite3_stmt* row = nullptr;
  sqlite3_stmt* cell = nullptr;
  must(sqlite3_prepare_v2(db,
                          "INSERT INTO _rows (id, order_key, document_id, created_at, modified_at, created_by, "
                          "modified_by) VALUES (?1, ?2, 'doc-' || ?1, 1, 1, 'u', 'u')",
                          -1, &row, nullptr),
       db);
  must(sqlite3_prepare_v2(db, "INSERT INTO _cells (row_id, column_id, value_json, hlc) VALUES (?1, ?2, ?3, 1)", -1,
                          &cell, nullptr),
       db);
  // The fixed seed repeats the data from run to run. Each draw, those in chance included, advances
  // this one generator, so an added or moved draw changes the values after it.
  std::mt19937_64 random(7);
  const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
  const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"};
  // SQLITE_STATIC makes SQLite keep the pointers without copying. That holds because the step runs
  // before put returns, while the caller's temporaries still live, and the next call rebinds all
  // three parameters before stepping.
  const auto put = [&](const std::string& row_id, const char* column, const std::string& value) {
    sqlite3_bind_text(cell, 1, row_id.data(), static_cast<int>(row_id.size()), SQLITE_STATIC);
    sqlite3_bind_text(cell, 2, column, -1, SQLITE_STATIC);
    sqlite3_bind_text(cell, 3, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    must(sqlite3_step(cell), db);
    sqlite3_reset(cell);
  };
  for (int index = 0; index < rows; ++index) {
    const auto id = fmt::format("{:016x}-{:016x}", random(), random());
    sqlite3_bind_text(row, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    sqlite3_bind_double(row, 2, index);
    must(sqlite3_step(row), db);
    sqlite3_reset(row);
    put(id, "c-name", fmt::format(R"({{"type":"Text","value":"Row {} {}"}})", index, words[random() % 10]));
    // A failed chance leaves the row with no cell for that column. The odds add up to 1 + 0.9 +
    // 0.8 + 3 × 0.6 = 4.5 cells a row. A draw of 123456 becomes 1234.56.
    if (chance(0.9)) put(id, "c-num", fmt::format(R"({{"type":"Number","value":{}}})", (random() % 1'000'000) / 100.0));
    if (chance(0.8)) put(id, "c-sel", fmt::format(R"({{"type":"Select","value":"o{}"}})", 1 + random() % 4));
    if (chance(0.6)) {
      // Days stop at 28 so that the date exists in every month.
      put(id, "c-date",
          fmt::format(R"({{"type":"Date","value":{{"iso":"2024-{:02}-{:02}","include_time":false}}}})",
                      1 + random() % 12, 1 + random() % 28));
    }
    if (chance(0.6)) put(id, "c-check", fmt::format(R"({{"type":"Checkbox","value":{}}})", chance(0.5)));
    if (chance(0.6)) {
      std::string text;
      for (int word = 0; word < 8; ++word) text += fmt::format("{}{}", word == 0 ? "" : " ", words[random() % 10]);
      // Reaches about 17% of all rows (0.6 × 0.28), and the word is not in the list above.
      if (chance(0.28)) text += " urgent";
      put(id, "c-notes", fmt::format(R"({{"type":"Text","value":"{}"}})", text));
    }
  }
  // sqlite3_close refuses to close a connection that still has unfinalized statements.
  sqlite3_finalize(row);
  sqlite3_finalize(cell);
  // The checkpoint cannot run inside the transaction, so COMMIT goes first. TRUNCATE then moves
  // the write-ahead log into the main file and empties it.
  must(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

}  // namespace bench_datasource
