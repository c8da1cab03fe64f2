/*
 * Keeps a SQLite file per datasource in step with the operation log of the local store and answers
 * for the one datasource that is open. Opening a database or switching leads to
 * activate_datasource, which replays the log entries the file has not consumed, reads the rows and
 * makes the datasource active. Later calls work on active_: pending entries are replayed on
 * demand, a rebuild starts from a baseline file or from empty tables, and row documents are opened
 * under its id. Two cursors stored in the file, server and local sequence, mark what was replayed.
 */
#include "sync_lib/database_controller.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sort_specs.hpp"

#include "database_controller_errors.hpp"

namespace sync_lib {
namespace {

using op_schema::LocalLogEntry;
using datasource_store::LogCursors;

constexpr base::Logger kDatabaseControllerLog{"sync_lib::database_controller"};

// Empties the tables and forgets the replay position; every other metadata key (the
// datasource id, the snapshot cursor, the view's sort and grouping) stays.
constexpr std::string_view kClearData =
    "DELETE FROM _cells; DELETE FROM _rows; DELETE FROM _columns; "
    "DELETE FROM _meta WHERE key IN ('log_cursor_server', 'log_cursor_local_seq', 'applied_cursor');";

// Consumed by an earlier replay of this file.
bool is_consumed(const LocalLogEntry& logged, const LogCursors& cursors) {
  // Both cursors must cover the entry. With cursors of server 40 and local 12, an entry at server
  // 38 and local 15 still runs, because 15 lies above 12. An entry without a server cursor never
  // counts as consumed and is applied again by each replay that reads it.
  return logged.server_cursor && static_cast<std::int64_t>(*logged.server_cursor) <= cursors.server &&
         logged.local_seq <= cursors.local_seq;
}

// Only the file's own entries move its cursors: another organisation's server cursors
// count on their own, and a higher one would hide this datasource's later entries.
void raise_cursors(LogCursors& reached, const LocalLogEntry& logged, std::string_view datasource_id) {
  const auto named = datasource_store::datasource_of(*logged.entry.op);
  if (!named || *named != datasource_id) return;
  if (logged.server_cursor) {
    reached.server = std::max(reached.server, static_cast<std::int64_t>(*logged.server_cursor));
  }
  // Each cursor rises on its own: from server 40 and local 12, an entry at 38 and 15 gives 40 and
  // 15.
  reached.local_seq = std::max(reached.local_seq, logged.local_seq);
}

SyncResult<bool> apply_entry(DatasourceStore& store, const LocalLogEntry& logged) {
  return datasource_store::apply_op(store, *logged.entry.op, logged.entry.timestamp_hlc, logged.entry.user_id);
}

// Signed decimal with an optional sign; anything else counts as 0.
std::int64_t parse_snapshot_cursor(std::string_view text) {
  // from_chars accepts a minus but no plus, so the plus is removed here; without the second test
  // "+-5" would then pass as -5. "+42" gives 42, while "42x", empty text and a number beyond 64
  // bits give 0.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return 0;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

SyncError other(std::string_view prefix, const sync_stack_local::StoreError& error) {
  return SyncError::other(fmt::format("{}: {}", prefix, error.display()));
}

// Copies the baseline's tables into the cleared file. The snapshot cursor it holds, if
// any; an error text when any step failed.
std::expected<std::optional<std::int64_t>, std::string> restore_baseline(SqlConnection& connection,
                                                                         const std::filesystem::path& baseline) {
  // Has to run before the caller's BEGIN: SQLite does not detach a database inside a transaction.
  if (auto cleared = connection.execute_batch(kClearData); !cleared) return std::unexpected(cleared.error().display());
  const std::string path = baseline.string();
  if (!base::utf8::is_valid(path)) return std::unexpected(std::string("Baseline path is not valid UTF-8"));
  const SqlValue attach[] = {path};
  if (auto attached = connection.execute("ATTACH DATABASE ?1 AS baseline", attach); !attached) {
    return std::unexpected(fmt::format("Failed to attach baseline: {}", attached.error().display()));
  }
  // From here on errors are put into outcome and not returned, so that the DETACH below runs on
  // each path: SQLite refuses to attach a second database under a name still in use.
  std::expected<std::optional<std::int64_t>, std::string> outcome;
  // SELECT * pairs columns by position, so the baseline's tables must have the same columns in the
  // same order as this file's.
  if (auto copied = connection.execute_batch(
          "INSERT OR REPLACE INTO _columns SELECT * FROM baseline._columns; "
          "INSERT OR REPLACE INTO _rows SELECT * FROM baseline._rows; "
          "INSERT OR REPLACE INTO _cells SELECT * FROM baseline._cells;");
      !copied) {
    outcome = std::unexpected(fmt::format("Failed to copy baseline data: {}", copied.error().display()));
  } else if (auto stored = connection.query("SELECT value FROM baseline._meta WHERE key = 'snapshot_cursor'", {});
             !stored) {
    outcome = std::unexpected(fmt::format("Failed to read baseline snapshot_cursor: {}", stored.error().display()));
  } else if (!stored->empty() && !stored->front().empty() && stored->front()[0].text() != nullptr) {
    // A missing row or a value that is not text means no cursor, and the caller replays the whole
    // log; text that is not a number means cursor 0.
    outcome = std::optional<std::int64_t>(parse_snapshot_cursor(*stored->front()[0].text()));
  } else {
    outcome = std::optional<std::int64_t>();
  }
  (void)connection.execute("DETACH DATABASE baseline", {});
  return outcome;
}

// A replay runs inside one transaction: a hundred thousand entries then cost one commit
// instead of one each (see bench/sync-lib/database_controller_bench.cpp), and the
// entries land in the file together with the cursors that record them, or not at all.
// Dropped without commit, it rolls back.
class ReplayTransaction {
 public:
  explicit ReplayTransaction(SqlConnection& connection) : connection_(connection) {}
  ReplayTransaction(const ReplayTransaction&) = delete;
  ReplayTransaction& operator=(const ReplayTransaction&) = delete;
  ~ReplayTransaction() {
    // After a successful commit no transaction is open and this does nothing; a commit that failed
    // and left it open is undone here.
    if (connection_.in_transaction()) (void)connection_.execute_batch("ROLLBACK");
  }

  SyncResult<void> begin() { return run("BEGIN"); }
  SyncResult<void> commit() { return run("COMMIT"); }
  // False once SQLite has rolled the transaction back by itself after a failed write:
  // the entries applied so far are gone, and the replay must not go on as if they were not.
  bool is_intact() { return connection_.in_transaction(); }

 private:
  SyncResult<void> run(std::string_view statement) {
    if (auto done = connection_.execute_batch(statement); !done) {
      return std::unexpected(other("replay transaction failed", done.error()));
    }
    return {};
  }

  SqlConnection& connection_;
};

}  // namespace

// local_store is copied first and moved last. Members are initialised in the order of their
// declaration, so row_documents_ has to stay declared after local_store_, which would otherwise
// copy from a moved pointer.
DatabaseController::DatabaseController(std::filesystem::path directory, SharedLocalStore local_store)
    : directory_(std::move(directory)), local_store_(local_store), row_documents_(std::move(local_store)) {
  std::error_code ignored;
  std::filesystem::create_directories(directory_, ignored);
}

RowQuery DatabaseController::persisted_sort_query(SqlConnection& connection) {
  return datasource_store::persisted_sort_query(connection);
}

SyncResult<OpenedDatabase> DatabaseController::open_database(std::string_view database_id) {
  auto database = VARLO_TRY(local_store::get_database(*local_store_, database_id));
  if (!database) return std::unexpected(SyncError::not_found(fmt::format("Database not found: {}", database_id)));
  auto datasources = VARLO_TRY(local_store::list_datasources(*local_store_, database_id));
  // The first datasource by order_key is the one opened; equal keys keep the order of the listing.
  std::ranges::stable_sort(datasources, {}, &op_schema::DatasourceEntity::order_key);
  if (datasources.empty()) {
    return std::unexpected(SyncError::not_found(fmt::format("No datasource found for database: {}", database_id)));
  }
  auto activated = VARLO_TRY(activate_datasource(database_id, datasources.front()));
  // Braces evaluate left to right: front() is copied before the list itself is moved away.
  OpenedDatabase opened{std::move(*database), datasources.front(), std::move(datasources),
                        std::move(activated.columns), std::move(activated.rows)};
  return opened;
}

SyncResult<SwitchedDatasource> DatabaseController::switch_datasource(std::string_view datasource_id) {
  if (!active_) return std::unexpected(SyncError::invalid_op("No database is open"));
  auto datasource = VARLO_TRY(local_store::get_datasource(*local_store_, datasource_id));
  if (!datasource) return std::unexpected(SyncError::not_found(fmt::format("Datasource not found: {}", datasource_id)));
  // This check comes before the row documents are closed, so a refused switch leaves them open.
  if (datasource->database_id != active_->database_id) {
    return std::unexpected(SyncError::invalid_op(fmt::format("Datasource {} does not belong to the open database {}",
                                                             datasource_id, active_->database_id)));
  }
  close_row_documents();
  // A copy, because activate_datasource resets active_ before it builds the new value: a view into
  // active_->database_id would dangle by then.
  const std::string database_id = active_->database_id;
  auto activated = VARLO_TRY(activate_datasource(database_id, *datasource));
  return SwitchedDatasource{std::move(*datasource), std::move(activated.columns), std::move(activated.rows)};
}

SyncResult<ActivatedDatasource> DatabaseController::activate_datasource(std::string_view database_id,
                                                                        const op_schema::DatasourceEntity& datasource) {
  ActivatedDatasource activated{datasource.columns, {}};
  const auto path = VARLO_TRY(datasource_store::file_path(directory_, datasource.id));
  auto store = VARLO_TRY(datasource_store::open(path.string(), datasource.id));
  SqlConnection& connection = *store.connection;

  const LogCursors stored = VARLO_TRY(datasource_store::read_log_cursors(connection));
  // Entries are tested against stored, while reached only gathers the new maximum. Say stored is
  // 40/12 (server/local) and the log gives 45/20 and then 43/18: tested against the risen 45/20
  // the second entry would be skipped, against 40/12 it is applied.
  LogCursors reached = stored;
  std::size_t replayed = 0;
  ReplayTransaction transaction(connection);
  VARLO_TRY(transaction.begin());
  // A log that cannot be read leaves the file as it is; the next activation or pending
  // replay tries again.
  if (const auto entries = local_store::op_log_entries_after(*local_store_, stored.server)) {
    for (const auto& logged : *entries) {
      if (!logged.entry.op || is_consumed(logged, stored)) continue;
      // A failed entry is skipped for good: it still counts as consumed below.
      const auto applied = apply_entry(store, logged);
      // If the transaction is gone, going on would apply the remaining entries outside it, and
      // record cursors for entries that were rolled back.
      if (!applied && !transaction.is_intact()) return std::unexpected(applied.error());
      if (applied && *applied) ++replayed;
      raise_cursors(reached, logged, datasource.id);
    }
  }
  if (reached != stored) VARLO_TRY(datasource_store::write_log_cursors(connection, reached.server, reached.local_seq));
  VARLO_TRY(transaction.commit());

  activated.rows = VARLO_TRY(datasource_store::query_rows(connection, persisted_sort_query(connection)));
  kDatabaseControllerLog.debug("activate_datasource: datasource={} replayed {} ops, {} rows, {} columns", datasource.id, replayed,
            activated.rows.size(), activated.columns.size());

  // Cells written elsewhere may carry stamps ahead of this clock: the next local edit
  // must still win over them.
  if (const auto newest = datasource_store::max_cell_hlc(connection); newest && *newest != 0) {
    local_store_->clock()->observe(*newest);
  }

  // Each step that can return an error lies above, so a failed activation leaves the previous
  // datasource active. The new value starts without cached rows or columns and with no undo or
  // redo groups. The transaction object refers to the connection until the function returns, so
  // moving the store must not relocate the connection itself.
  active_.reset();
  active_.emplace(ActiveDatasource{std::move(store), datasource.id, std::string(database_id), {}, {}, {}, {}, {}});
  return activated;
}

SyncResult<void> DatabaseController::apply_pending_ops() {
  auto replayed = replay_pending_ops();
  if (!replayed) return std::unexpected(std::move(replayed).error());
  return {};
}

// Stops at the first entry that fails, where activate_datasource skips it. The result lists, in
// the order of the log, the ops for which apply_op returned true; an op that returned false still
// raises reached.
SyncResult<std::vector<op_schema::Op>> DatabaseController::replay_pending_ops() {
  if (!active_) return std::unexpected(detail::no_datasource());
  SqlConnection& connection = *active_->store.connection;
  const LogCursors stored = VARLO_TRY(datasource_store::read_log_cursors(connection));
  const auto entries = VARLO_TRY(local_store::op_log_entries_after(*local_store_, stored.server));
  LogCursors reached = stored;
  std::vector<op_schema::Op> changed_by;
  ReplayTransaction transaction(connection);
  VARLO_TRY(transaction.begin());
  for (const auto& logged : entries) {
    if (!logged.entry.op || is_consumed(logged, stored)) continue;
    const auto applied = apply_entry(active_->store, logged);
    if (!applied) {
      // The entries before it stay applied; the cursors do not move, so they come again.
      if (transaction.is_intact()) (void)transaction.commit();
      // Earlier entries may have changed the tables, so the caches go on this path too.
      active_->cached_rows.reset();
      active_->cached_columns.reset();
      return std::unexpected(applied.error());
    }
    if (*applied) changed_by.push_back(*logged.entry.op);
    raise_cursors(reached, logged, active_->datasource_id);
  }
  // With no op reported as a change, the caches are kept. Raised cursors are not stored on this
  // path, so the same entries are read again next time.
  if (changed_by.empty()) {
    VARLO_TRY(transaction.commit());
    return changed_by;
  }
  if (reached != stored) VARLO_TRY(datasource_store::write_log_cursors(connection, reached.server, reached.local_seq));
  VARLO_TRY(transaction.commit());
  active_->cached_rows.reset();
  active_->cached_columns.reset();
  return changed_by;
}

SyncResult<std::vector<DatasourceRow>> DatabaseController::rebuild_active_datasource() {
  if (!active_) return std::unexpected(detail::no_datasource());
  SqlConnection& connection = *active_->store.connection;
  const auto baseline = VARLO_TRY(datasource_store::baseline_path(directory_, active_->datasource_id));

  // Stays at -1 when no baseline supplies a cursor, and the whole log is then replayed.
  std::int64_t start = -1;
  std::error_code status_error;
  // A failed lookup of the file also gives false, and the rebuild then starts from empty tables.
  if (!std::filesystem::exists(baseline, status_error)) {
    if (auto cleared = connection.execute_batch(kClearData); !cleared) {
      return std::unexpected(other("clear_data failed", cleared.error()));
    }
  } else if (const auto restored = restore_baseline(connection, baseline); !restored) {
    kDatabaseControllerLog.warn("rebuild_active_datasource: baseline restore failed ({}), falling back to full replay", restored.error());
    // The restore may have stopped halfway, say with the baseline attached but its tables not
    // copied, so the full replay starts from tables cleared once more.
    if (auto cleared = connection.execute_batch(kClearData); !cleared) {
      return std::unexpected(other("clear_data failed", cleared.error()));
    }
  } else if (*restored) {
    start = **restored;
    kDatabaseControllerLog.debug("rebuild_active_datasource: restored from baseline, snapshot_cursor={}", start);
  } else {
    kDatabaseControllerLog.debug("rebuild_active_datasource: baseline restored but no snapshot_cursor, replaying all");
  }

  const auto entries = VARLO_TRY(local_store::op_log_entries_after(*local_store_, start));
  // A baseline at cursor 120 starts this at server 120 and local 0; without one, -1 is raised to
  // 0.
  LogCursors reached{std::max<std::int64_t>(start, 0), 0};
  ReplayTransaction transaction(connection);
  VARLO_TRY(transaction.begin());
  for (const auto& logged : entries) {
    // is_consumed is not asked: the tables were reset to the baseline or to nothing, so the
    // entries after that point have to be applied even if this file had consumed them before.
    if (!logged.entry.op) continue;
    const auto applied = apply_entry(active_->store, logged);
    if (!applied && !transaction.is_intact()) return std::unexpected(applied.error());
    raise_cursors(reached, logged, active_->datasource_id);
  }
  if (reached != LogCursors{}) {
    (void)datasource_store::write_log_cursors(connection, reached.server, reached.local_seq);
  }
  VARLO_TRY(transaction.commit());
  return datasource_store::query_rows(connection, RowQuery{});
}

SyncResult<std::vector<op_schema::ColumnDef>> DatabaseController::active_columns() {
  if (!active_) return std::unexpected(detail::no_datasource());
  return datasource_store::get_columns(*active_->store.connection);
}

SyncResult<std::vector<op_schema::LogEntry>> DatabaseController::open_row_document(std::string_view row_id,
                                                                                   std::string_view document_id,
                                                                                   std::string_view title,
                                                                                   std::string_view org_id) {
  if (!active_) return std::unexpected(detail::no_datasource());
  std::string collection_id;
  // A failed lookup does not stop the opening; the collection id then stays empty.
  if (const auto database = local_store::get_database(*local_store_, active_->database_id); database && *database) {
    collection_id = (*database)->collection_id;
  }
  return row_documents_.open(row_id, document_id, title, org_id, active_->datasource_id, collection_id);
}

void DatabaseController::close_row_document(std::string_view row_id) { row_documents_.close(row_id); }

void DatabaseController::close_row_documents() {
  if (active_) row_documents_.close_datasource(active_->datasource_id);
}

void DatabaseController::set_collaboration_pool(std::shared_ptr<DocumentSubscriptions> pool) {
  row_documents_.set_collaboration_pool(std::move(pool));
}

void DatabaseController::touch_parent_after_op(std::string undo_group_id) {
  if (active_) {
    // A new edit ends what could be redone. At the limit the push makes one group too many, and
    // the oldest, at the front, is dropped.
    active_->redo_group_ids.clear();
    active_->undo_group_ids.push_back(std::move(undo_group_id));
    if (active_->undo_group_ids.size() > max_undo_groups) active_->undo_group_ids.erase(active_->undo_group_ids.begin());
  }
  touch_parent_document();
}

void DatabaseController::touch_parent_document() {
  // Best effort: with no active datasource, a failed lookup or a database without a document,
  // nothing is written and the caller is not told.
  if (!active_) return;
  const auto database = local_store::get_database(*local_store_, active_->database_id);
  if (!database || !*database || (*database)->document_id.empty()) return;
  const std::string& document_id = (*database)->document_id;
  auto document = local_store::get_document(*local_store_, document_id);
  if (!document || !*document) return;
  (*document)->modified = static_cast<std::int64_t>(local_store_->clock()->now());
  (*document)->modified_by = local_store_->user_id().value_or(local_store_->client_id());
  if (auto written = local_store_->put_document(**document); !written) {
    kDatabaseControllerLog.error("Failed to touch parent document {}: {}", document_id, written.error().to_string());
  }
}

}  // namespace sync_lib
