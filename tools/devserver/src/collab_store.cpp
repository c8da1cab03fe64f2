/*
 * Runs the read-only queries on the `documents` table; the cursor is the caller's to carry from
 * one changed_since to the next.
 */
#include "collab_store.hpp"

#include <base/expected.hpp>

#include <system_error>

namespace devserver::collab_store {

sqlite::Result<CollabStore> CollabStore::open(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return std::unexpected(sqlite::Error{"no " + file.string() + " yet"});
  auto db = VARLO_TRY(sqlite::Database::open_read_only(file));
  // Proves the table and its counter are there.
  VARLO_TRY(db.prepare("SELECT name, state, changed FROM documents LIMIT 0"));
  return CollabStore(std::move(db));
}

sqlite::Result<std::vector<Change>> CollabStore::changed_since(std::int64_t cursor, int limit) {
  // Strictly above the cursor and ascending, so passing on the last `changed` received neither
  // repeats nor skips: rows 5, 7, 9 with cursor 5 and limit 1 give 7.
  auto query = VARLO_TRY(
      db_.prepare("SELECT name, state, changed FROM documents WHERE changed > ?1 ORDER BY changed LIMIT ?2"));
  query.bind(1, cursor).bind(2, std::int64_t{limit});
  std::vector<Change> changes;
  while (VARLO_TRY(query.step())) {
    // Copied before the next step, which ends the life of SQLite's column memory.
    const auto state = query.column_blob(1);
    changes.push_back({query.column_text(0), {state.begin(), state.end()}, query.column_int(2)});
  }
  return changes;
}

sqlite::Result<std::int64_t> CollabStore::last_change() {
  // max() over no rows is NULL, hence the coalesce.
  auto query = VARLO_TRY(db_.prepare("SELECT coalesce(max(changed), 0) FROM documents"));
  if (!VARLO_TRY(query.step())) return 0;
  return query.column_int(0);
}

}  // namespace devserver::collab_store
