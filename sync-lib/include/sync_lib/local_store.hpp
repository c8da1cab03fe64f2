// The local store: the device's copy of the workspace kept in the nineteen tables of the
// key-value store (table layout in sync-lib/LOCAL_STORE_FORMAT.md), with this
// installation's client id and the cached ids of the signed-in user and the current
// organisation.
//
// Thread-safety: one LocalStore is shared (std::shared_ptr) by every thread and task that
// touches the workspace; every operation may be called from any thread. Each key-value
// call is its own transaction; sequences of calls are not atomic unless they are one
// write batch. A submission is one batch (its log entry with everything its apply
// writes), and submissions, the rewrites of op_log and the rebuild take turns under the
// log lock (op_log_mutex). The cached ids have their own read-write locks, held only to
// copy or replace the value and never across a key-value call. The read-state lock
// (read_state_mutex) serialises the read-modify-write of read stamps so that they only
// move forward.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "op_schema/records.hpp"
#include "sync_lib/hlc.hpp"
#include "op_schema/sync_error.hpp"
#include "sync_stack_local/kv_store.hpp"
#include "sync_stack_local/store_error.hpp"

namespace sync_lib {

using op_schema::SyncError;
template <class T>
using SyncResult = std::expected<T, SyncError>;

// A key-value failure as the local store reports it: Other with the store error's display
// text ("storage error: …", or the bare message for the store's own Other case).
SyncError from_kv_error(const sync_stack_local::StoreError& error);

class LocalStore;

namespace detail {
class OpLogIndex;
// The same store (client id, cached ids, clock, read-state lock) over another key-value
// store, for work that must become visible all at once. Internal: it never submits.
std::shared_ptr<const LocalStore> store_view(const LocalStore& store,
                                             sync_stack_local::SharedKvStore kv);
}  // namespace detail

class LocalStore {
 public:
  // Reads (or, the first time, draws and stores) the client id, the cached user and
  // organisation ids, repairs the links from documents to their databases, then resumes
  // numbering above every sequence number the log and the rebuild base account for and
  // restores the clock to the highest stamp they hold (Hlc::restore). The first failure
  // ends opening.
  static SyncResult<std::shared_ptr<LocalStore>> open(sync_stack_local::SharedKvStore kv);
  // The same, stamping from the given clock (tests pass one over a manual wall clock).
  static SyncResult<std::shared_ptr<LocalStore>> open(sync_stack_local::SharedKvStore kv,
                                                      std::shared_ptr<Hlc> clock);

  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  const sync_stack_local::KvStore& kv() const { return *kv_; }
  const sync_stack_local::SharedKvStore& kv_handle() const { return kv_; }

  // Fixed for the object's lifetime.
  const std::string& client_id() const { return client_id_; }

  // The one clock that stamps every operation; shared with the sync and database engines.
  // Opening restores it to the highest stamp of the log and the rebuild base, so that a
  // wall clock set back between two runs never stamps new operations below logged ones.
  const std::shared_ptr<Hlc>& clock() const { return clock_; }

  std::optional<std::string> user_id() const;
  std::optional<std::string> current_org_id() const;

  // Writes meta "current_org_id" first; the cache changes only when that write succeeded.
  SyncResult<void> set_current_org_id(std::string_view org_id);

  // The cached organisation, else the organisation with the smallest id bytes (which then
  // becomes current; a failure to store that is ignored), else none.
  std::optional<std::string> resolve_current_org_id();

  // None when the key is absent or its value is not exactly 8 bytes.
  SyncResult<std::optional<double>> font_size_preference() const;
  SyncResult<void> set_font_size_preference(double size);

  // Installs the user that a snapshot names. When another user is cached, everything of
  // that user is cleared first (entity tables, read state, bodies, search index, meta
  // "user_id" and "current_org_id" with the saved rebuild base, and both caches); then
  // meta "user_id" is written and cached. Stops at the first failure; steps already done
  // stay done.
  SyncResult<void> adopt_snapshot_user(std::string_view user_id);

  // Record writers: one put each, keyed by the record's id.
  SyncResult<void> put_organization(const op_schema::Organization& organization) const;
  SyncResult<void> put_tag(const op_schema::Tag& tag) const;
  SyncResult<void> put_database(const op_schema::DatabaseEntity& database) const;
  SyncResult<void> put_datasource(const op_schema::DatasourceEntity& datasource) const;
  // The document and its search record (document_search_index.hpp) in one batch.
  SyncResult<void> put_document(const op_schema::Document& document) const;

  // A new database as one undo step: its document (kind "database"), the database, its
  // first datasource "Table 1" and that datasource's primary text column "Name",
  // submitted in that order under one new undo group. Returns the database id. The first
  // failed submission is returned; what was submitted before it stays. Announces nothing.
  SyncResult<std::string> create_database(std::string collection_id, std::string name, std::string org_id);

  // Stamps the operation, logs it in op_log under the next sequence number and applies it
  // (apply.hpp), all as one batch of the key-value store: after a crash at any moment the
  // entry is there with its whole effect or not at all. Returns the sequence number.
  // - An Undo or Redo without a target group, and an operation naming an id that holds a
  //   zero byte, are refused (InvalidOp) with nothing logged.
  // - A store failure (of a read or of the batch) returns its error with nothing logged
  //   and nothing applied, so that the caller may submit again.
  // - Any other failed apply (an operation without a kind, a stored record that does not
  //   decode) leaves the entry logged with what the apply wrote before it stopped, and
  //   returns the apply's error.
  // Submissions take turns under the log lock, from numbering to commit: each applies on
  // top of the one before, stamps follow the order of application, and concurrent
  // submissions never share a number.
  SyncResult<std::uint64_t> submit_op(op_schema::Op op, std::string_view undo_group_id);

  // The next op_log sequence number: seeded at opening above every number the log and the
  // saved rebuild base account for, then counted in memory. Every writer of new op_log
  // entries takes its number here, holding the log lock; a number whose write then fails
  // is simply skipped.
  std::uint64_t take_local_seq();

  // Held by the read-modify-write of read stamps; never held across anything but the
  // key-value calls of one advance or merge.
  std::mutex& read_state_mutex() const { return origin_->read_state_mutex_; }

  // Serialises the writers of op_log and of what apply writes (op_log.hpp): held from a
  // rewrite's scan to its write, by submission from numbering to commit, and by a rebuild
  // from its load to its commit. Taken before the read-state and sequence locks. A view
  // of the store (detail::store_view) has a lock of its own: the work done through a view
  // already runs under its origin's.
  std::mutex& op_log_mutex() const { return op_log_mutex_; }

  // Internal: the in-memory index of op_log's pending entries and op_ids (op_log_index.hpp),
  // kept up to date by every op_log write through kv(). None for a view, whose reads may
  // see writes the index has not.
  detail::OpLogIndex* op_log_index() const { return origin_ == this ? op_log_index_.get() : nullptr; }

 private:
  LocalStore(sync_stack_local::SharedKvStore kv, std::shared_ptr<Hlc> clock, std::string client_id,
             std::optional<std::string> user_id, std::optional<std::string> current_org_id);
  LocalStore(const LocalStore& origin, sync_stack_local::SharedKvStore kv);
  friend std::shared_ptr<const LocalStore> detail::store_view(const LocalStore& store,
                                                              sync_stack_local::SharedKvStore kv);

  // Seeds the sequence counter and restores the clock from the log and the rebuild base.
  SyncResult<void> resume_from_log();
  void set_cached_user_id(std::optional<std::string> user_id);
  void set_cached_org_id(std::optional<std::string> org_id);

  // This store, or the one a view was made from: its cached ids and read-state lock.
  const LocalStore* origin_ = this;
  std::shared_ptr<detail::OpLogIndex> op_log_index_;
  sync_stack_local::SharedKvStore kv_;
  std::shared_ptr<Hlc> clock_;
  std::string client_id_;
  mutable std::shared_mutex user_id_mutex_;
  std::optional<std::string> user_id_;
  mutable std::shared_mutex current_org_id_mutex_;
  std::optional<std::string> current_org_id_;
  mutable std::mutex read_state_mutex_;
  mutable std::mutex op_log_mutex_;
  std::mutex local_seq_mutex_;
  std::uint64_t next_local_seq_ = 1;
};

using SharedLocalStore = std::shared_ptr<LocalStore>;

namespace local_store {

// Ids travel as text and become key bytes as they are; a composite key joins its parts
// with one zero byte, so an id holding a zero byte could alias another record's key.
// InvalidOp for such an id; every writer of a composite key checks its parts with it, and
// whoever takes ids from outside (operations, snapshots) can refuse them up front.
SyncResult<void> check_key_id(std::string_view id);

// Record writers and erasers. Erasers remove only the record itself; deleting an absent
// record is no error.
SyncResult<void> put_space(const LocalStore& store, const op_schema::Space& space);
SyncResult<void> put_collection(const LocalStore& store, const op_schema::Collection& collection);
SyncResult<void> erase_organization(const LocalStore& store, std::string_view org_id);
SyncResult<void> erase_space(const LocalStore& store, std::string_view space_id);
SyncResult<void> erase_collection(const LocalStore& store, std::string_view collection_id);
// A document goes with its search record.
SyncResult<void> erase_document(const LocalStore& store, std::string_view document_id);
SyncResult<void> erase_tag(const LocalStore& store, std::string_view tag_id);
SyncResult<void> erase_database(const LocalStore& store, std::string_view database_id);
SyncResult<void> erase_datasource(const LocalStore& store, std::string_view datasource_id);

// Links and auxiliary records.
SyncResult<void> put_document_tag(const LocalStore& store, std::string_view document_id,
                                  std::string_view tag_id);
SyncResult<void> delete_document_tag(const LocalStore& store, std::string_view document_id,
                                     std::string_view tag_id);
// A tag added to (`linked`) or removed from a document by a change with clock stamp `stamp`:
// the latest change of the link decides (at equal stamps the addition), so a removal is
// kept as a marker that an older addition arriving later cannot undo. Lists of a
// document's tags leave such markers out.
SyncResult<void> stamp_document_tag(const LocalStore& store, std::string_view document_id,
                                    std::string_view tag_id, std::int64_t stamp, bool linked);
SyncResult<void> put_column_rbac_rule(const LocalStore& store, std::string_view datasource_id,
                                      std::string_view column_id, std::string_view role_id,
                                      std::string_view access_level);
SyncResult<void> delete_column_rbac_rule(const LocalStore& store, std::string_view datasource_id,
                                         std::string_view column_id, std::string_view role_id);

// A database created before its document arrived waits here until the document does.
SyncResult<void> put_pending_database_ref(const LocalStore& store, std::string_view document_id,
                                          std::string_view database_id);
// The waiting database id, removed as it is taken; a failed removal is an error and
// leaves it waiting.
SyncResult<std::optional<std::string>> take_pending_database_ref(const LocalStore& store,
                                                                 std::string_view document_id);

SyncResult<void> set_org_cursor(const LocalStore& store, std::string_view org_id,
                                std::uint64_t cursor);
// Every organisation's cursor; a value that is not 8 bytes fails the whole read with
// Other "Invalid org cursor format".
SyncResult<op_schema::OrgCursors> load_org_cursors(const LocalStore& store);

// A document's body as stored (the whole state of its collaborative document); the store
// never looks inside it.
SyncResult<std::optional<sync_stack_local::Bytes>> get_document_content(const LocalStore& store,
                                                                       std::string_view document_id);
SyncResult<void> put_document_content(const LocalStore& store, std::string_view document_id,
                                      sync_stack_local::BytesView content);

// The largest 8-byte op_log key + 1, or 1 for a log without one (a full scan; submission
// counts from LocalStore::take_local_seq instead).
SyncResult<std::uint64_t> next_local_seq(const LocalStore& store);

// Empties what a new user's snapshot or a forced resync restores: orgs, spaces,
// collections, documents, tags, document_tags, users, org_cursors and
// pending_database_refs, in that order. Stops at the first failure.
SyncResult<void> clear_entity_tables(const LocalStore& store);

// Forced resync, under the log lock: the entity tables, then read state, read marks, bodies, search index,
// operation log, databases and datasources, then the saved rebuild base (op_log.hpp).
// The rest of meta and column rules stay.
SyncResult<void> clear_for_forced_resync(const LocalStore& store);

}  // namespace local_store
}  // namespace sync_lib
