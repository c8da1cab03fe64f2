// The database engine's entry point for the database view and the assistant's database
// tools: it opens a database by activating one of its datasources, keeps that datasource's
// file (one "<id>.sqlite" per datasource in its folder) in step with the operation log by
// replaying the entries the file has not consumed, rebuilds the file from its baseline
// ("<id>.sqlite.base", the server's snapshot) plus the log for undo and redo, keeps the
// undo bookkeeping of the active datasource, and knows which rows have their document
// open (row_document_bridge.hpp).
//
// Replay progress lives in the file only (its two log cursors, see
// sync-lib/DATASOURCE_FORMAT.md): entries that carry a server cursor not above the file's
// and a sequence number not above the file's are consumed. Server cursors count per
// organisation while the log holds every workspace's entries, so only entries of the
// file's own datasource move its cursors.
//
// Thread-safety: none of its own. The owner serialises every call (the application's
// update loop, the assistant's tool thread); the file's connection guards each statement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "op_schema/records.hpp"
#include "sync_lib/datasource_row.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/row_document_bridge.hpp"
#include "sync_lib/row_query.hpp"
#include "sync_lib/sync_event.hpp"

namespace sync_lib {

// The forward operations of one undo group as they were submitted, and the operations that
// put back what they overwrote, applied first to last.
struct UndoEntry {
  std::vector<op_schema::Op> forward_ops;
  std::vector<op_schema::Op> inverse_ops;

  friend bool operator==(const UndoEntry&, const UndoEntry&) = default;
};

// What a cell edit did: its undo group, and the rename of the row's document when the
// edited cell is the row's title (its primary column).
struct CellUpdateOutcome {
  std::string undo_group_id;
  // Document id and title.
  std::optional<std::pair<std::string, std::string>> document_rename;

  friend bool operator==(const CellUpdateOutcome&, const CellUpdateOutcome&) = default;
};

// A column that an operation created, as it wrote it, with the operation's undo group.
struct ColumnCreated {
  op_schema::ColumnDef column;
  std::string undo_group_id;
};

struct RowCreated {
  // No cells; created and modified at the logged entry's stamp, by the acting user.
  DatasourceRow row;
  std::string undo_group_id;
};

struct RowDeleted {
  std::string undo_group_id;
  // Present when the row's document was open: the bridge has closed it.
  std::optional<sync_event::RowDocumentForceClosed> force_closed;
};

struct ActiveDatasource {
  DatasourceStore store;
  std::string datasource_id;
  // The database the datasource was opened for.
  std::string database_id;
  // The latest operations' groups, oldest first, at most max_undo_groups.
  std::vector<std::string> undo_group_ids;
  std::vector<std::string> redo_group_ids;
  // Live rows in order_key order and live columns, read when first needed; absent again
  // after every change of the file.
  std::optional<std::vector<DatasourceRow>> cached_rows;
  std::optional<std::vector<op_schema::ColumnDef>> cached_columns;
  std::unordered_map<std::string, UndoEntry> undo_entries;
};

struct OpenedDatabase {
  op_schema::DatabaseEntity database;
  op_schema::DatasourceEntity active_datasource;
  // Every datasource of the database by order_key; equal keys keep their stored order.
  std::vector<op_schema::DatasourceEntity> datasources;
  // The active datasource entity's own columns (not read from the file).
  std::vector<op_schema::ColumnDef> columns;
  // The file's live rows in the persisted sort order.
  std::vector<DatasourceRow> rows;
};

struct ActivatedDatasource {
  std::vector<op_schema::ColumnDef> columns;
  std::vector<DatasourceRow> rows;
};

struct SwitchedDatasource {
  op_schema::DatasourceEntity datasource;
  std::vector<op_schema::ColumnDef> columns;
  std::vector<DatasourceRow> rows;
};

class DatabaseController {
 public:
  static constexpr std::size_t max_undo_groups = 100;

  // Creates the folder (and its parents) when missing; a failure shows at activation.
  DatabaseController(std::filesystem::path directory, SharedLocalStore local_store);

  // Activates the database's first datasource by order_key. NotFound "Database not found:
  // {}" or "No datasource found for database: {}"; the activation's error otherwise.
  SyncResult<OpenedDatabase> open_database(std::string_view database_id);

  // Closes the row documents of the datasource being left, then activates the requested
  // one (the active one again, too). InvalidOp "No database is open" or "Datasource {}
  // does not belong to the open database {}", NotFound "Datasource not found: {}".
  SyncResult<SwitchedDatasource> switch_datasource(std::string_view datasource_id);

  // Opens (or creates) the datasource's file, replays the log entries it has not consumed
  // (a failed entry is skipped and still counts as consumed), stores the cursors when they
  // moved, reads the rows in the persisted sort order and lifts the store's clock to the
  // file's newest cell stamp. Then replaces the active datasource whole; on any error the
  // previous one stays. InvalidOp "Invalid datasource id: {}" for an id that cannot name a
  // file.
  SyncResult<ActivatedDatasource> activate_datasource(std::string_view database_id,
                                                      const op_schema::DatasourceEntity& datasource);

  // Replays the entries the active file has not consumed. The first failed entry stops
  // the walk and is returned, with the cursors unchanged; when no entry changed the file,
  // nothing is stored. InvalidOp "No datasource is open".
  SyncResult<void> apply_pending_ops();
  // The same, returning the operations that changed the file, in the order applied: a view
  // that holds the rows can take again only those they touched.
  SyncResult<std::vector<op_schema::Op>> replay_pending_ops();

  // Recomputes the active file from its baseline and the log (undo and redo have marked
  // entries undone): the baseline's tables and every entry after its snapshot cursor, or
  // the whole log when there is no baseline, it has no cursor, or it cannot be restored (a
  // warning). Metadata other than the cursors stays. Returns the live rows in order_key
  // order; the caches are the caller's. InvalidOp "No datasource is open"; Other
  // "clear_data failed: {}".
  SyncResult<std::vector<DatasourceRow>> rebuild_active_datasource();

  // The active file's live columns. InvalidOp "No datasource is open".
  SyncResult<std::vector<op_schema::ColumnDef>> active_columns();

  // The rows' query in the sort the file remembers (datasource_store::persisted_sort_query).
  static RowQuery persisted_sort_query(SqlConnection& connection);

  // ---- Row documents (row_document_bridge.hpp) ----

  // InvalidOp "No datasource is open"; otherwise the bridge's open under the active
  // datasource, a new document going into the open database's collection (none when the
  // database cannot be read).
  SyncResult<std::vector<op_schema::LogEntry>> open_row_document(std::string_view row_id, std::string_view document_id,
                                                                 std::string_view title, std::string_view org_id);
  void close_row_document(std::string_view row_id);
  // The rows opened under the active datasource; nothing without one.
  void close_row_documents();
  // The pool whose subscriptions closing row documents releases; none at first.
  void set_collaboration_pool(std::shared_ptr<DocumentSubscriptions> pool);

  // ---- Columns, rows and metadata ----
  //
  // Each builds one operation of the active datasource, works out its inverse against the
  // file as it is, logs it under a new undo group (returned), writes it into the file with
  // the logged entry's stamp and user, then records the group on the undo list and keeps
  // the inverse for undo. InvalidOp "No datasource is open", "Column not found: {}" or
  // "Cannot remove the primary column" before anything is logged; the submission's error
  // with nothing written; the file's error with the operation logged (written at the next
  // replay) and no undo kept. Keys: an appended column or row goes one past the largest
  // key (0 for the first); a column placed beside another halfway to its neighbour, or one
  // past it at an end; a duplicate half past its source.

  SyncResult<ColumnCreated> add_column(std::string_view name, std::string_view column_type);
  // A text column "Property" before or after the anchor column.
  SyncResult<ColumnCreated> add_column_adjacent(std::string_view anchor_column_id, bool before);
  // "<name> copy" with the source's type, configuration and roles, and no cells.
  SyncResult<ColumnCreated> duplicate_column(std::string_view column_id);
  SyncResult<std::string> rename_column(std::string_view column_id, std::string_view name,
                                        std::string_view column_type);
  // Replaces the column's configuration whole.
  SyncResult<std::string> update_column_config(std::string_view column_id, std::string_view config_json);
  // An id that names no live column is logged all the same.
  SyncResult<std::string> remove_column(std::string_view column_id);
  // A row with a new id and a new id for its document (created when it is first opened).
  SyncResult<RowCreated> create_row();
  // The same at a given place: the view puts a row between two others by their keys.
  SyncResult<RowCreated> create_row_with_order_key(double order_key);
  // Also closes the row's document when it is open.
  SyncResult<RowDeleted> delete_row(std::string_view row_id);
  SyncResult<std::string> set_datasource_meta(std::string_view key, std::string_view value_json);

  // The active file's rows for the query. InvalidOp "No datasource is open".
  SyncResult<std::vector<DatasourceRow>> query_active_rows(const RowQuery& query);
  // One live row of the active file (datasource_store::query_row); none when it is gone.
  // InvalidOp "No datasource is open".
  SyncResult<std::optional<DatasourceRow>> query_active_row(std::string_view row_id);
  // Closes the active datasource's row documents, then the datasource itself (its file,
  // undo lists and undo entries); none is active afterwards.
  void close_active_datasource();

  // ---- Cells ----

  // Logs an UpdateCell of the active datasource under a new undo group and writes it into
  // the file with the logged entry's own stamp and user, so that it meets other replicas'
  // writes here as it does everywhere. Keeps the previous value as its undo. When the
  // column is the primary one, the row's document (if it has one) is renamed to the
  // cell's text in an undo group of its own. InvalidOp "No datasource is open"; the
  // submission's error (nothing written); the file's error (logged, written at the next
  // replay, no undo kept).
  SyncResult<CellUpdateOutcome> update_cell(std::string_view row_id, std::string_view column_id,
                                            std::string_view value_json);
  // update_cell's undo group only.
  SyncResult<std::string> set_cell_value(std::string_view row_id, std::string_view column_id,
                                         std::string_view value_json);
  // A RenameDoc in a log entry stamped now under a new undo group; built, not submitted.
  static op_schema::LogEntry rename_document_entry(LocalStore& local_store, std::string document_id, std::string title);

  // ---- Undo groups ----

  // The operations that would put back what `op` overwrites in the active file as it is
  // now, applied first to last; empty for operations that only add (rows, reorders) and
  // without an active datasource. Never fails: a failed read gives what the read would
  // have given for nothing found.
  std::vector<op_schema::Op> compute_inverse_ops(const op_schema::Op& op) const;
  // Keeps the group's operations for undo and redo; nothing without inverse operations
  // or an active datasource. Replaces an entry of the same group.
  void record_undo_entry(std::string_view undo_group_id, std::vector<op_schema::Op> forward_ops,
                         std::vector<op_schema::Op> inverse_ops);
  // Logs one operation of an undo or redo under a group of its own and writes it into the
  // active file (when there is one) with the logged stamp; keeps no undo of it.
  SyncResult<void> submit_op(const op_schema::Op& op);

  // ---- After an operation ----

  // With an active datasource: the group joins the undo list (the oldest beyond
  // max_undo_groups leaves) and the redo list empties. Then touches the parent document.
  void touch_parent_after_op(std::string undo_group_id);
  // Marks the open database's own document modified now by the acting user, in the local
  // store only (nothing is logged or synced). Missing records end it silently; a failed
  // write is logged.
  void touch_parent_document();

  const std::optional<ActiveDatasource>& active() const { return active_; }
  // Undo and redo move group ids between the active datasource's lists.
  std::optional<ActiveDatasource>& active() { return active_; }
  const RowDocumentBridge& row_documents() const { return row_documents_; }
  const std::filesystem::path& directory() const { return directory_; }
  // The store the controller logs into; its clock stamps every operation.
  const SharedLocalStore& local_store() const { return local_store_; }

 private:
  // Submits the operation under the group, then applies it to the active file (when there
  // is one) with the stamp and user of the entry that was logged.
  struct LoggedWrite {
    std::uint64_t stamp = 0;
    std::string user_id;
  };
  SyncResult<LoggedWrite> submit_and_apply(const op_schema::Op& op, std::string_view undo_group_id);
  // The steps every building operation shares after its checks: inverse, submission and
  // file write, caches, undo list and undo entry, under a new undo group. The group id and
  // the logged write.
  SyncResult<std::pair<std::string, LoggedWrite>> perform(op_schema::Op op, bool clears_columns);
  // The live columns, and the one with the id (InvalidOp "Column not found: {}").
  SyncResult<std::pair<std::vector<op_schema::ColumnDef>, op_schema::ColumnDef>> live_column(
      std::string_view column_id) const;
  // The roles the local store's datasource entity gives the active datasource's column:
  // the file keeps none. Empty when the entity or the column is not there.
  std::pair<std::string, std::string> column_roles(std::string_view column_id) const;

  std::filesystem::path directory_;
  std::optional<ActiveDatasource> active_;
  SharedLocalStore local_store_;
  RowDocumentBridge row_documents_;
};

}  // namespace sync_lib
