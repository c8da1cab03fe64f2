/*
 * Keeps a client's workspace in a key-value store, together with the log of the operations
 * submitted to it. Opening wraps the store so that log writes pass an index, reads or draws the
 * client id, repairs database links and takes up numbering and the clock where the stored data
 * left them. From then on submit_op numbers and stamps a local operation under the log lock,
 * applies it to a batched view of the store and commits the entry together with its effects. The
 * free functions in local_store work on whichever store they are given, so they serve the real
 * store and such a view alike. The cached user and organisation ids live in the origin store, each
 * behind its own mutex, and views read them from there.
 */
#include "sync_lib/local_store.hpp"
#include "sync_lib/submission_recorder.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "batched_change.hpp"
#include "op_log_index.hpp"
#include "store_support.hpp"
#include "undo_redo.hpp"
#include "op_schema/local_log_entry.hpp"
#include "op_schema/op_texts.hpp"
#include "sync_lib/apply.hpp"
#include "sync_lib/document_search_index.hpp"
#include "sync_lib/entity_reads.hpp"

namespace sync_lib {

using detail::key_of;
using detail::from_kv;
using detail::lenient_text;
using sync_stack_local::BatchOp;
using sync_stack_local::KvTable;
using sync_stack_local::to_bytes;

namespace {

// These strings are the stored keys of the Meta table. After a rename, existing stores would look
// as if the value had never been written, and for client_id a new id would be drawn.
constexpr std::string_view client_id_key = "client_id";
constexpr std::string_view user_id_key = "user_id";
constexpr std::string_view current_org_id_key = "current_org_id";
constexpr std::string_view font_size_preference_key = "font_size_preference";

// An absent or empty meta value: no cached id.
SyncResult<std::optional<std::string>> read_cached_id(const sync_stack_local::KvStore& kv_store,
                                                      std::string_view meta_key) {
  auto value = from_kv(kv_store.get(KvTable::Meta, key_of(meta_key)));
  if (!value) return std::unexpected(std::move(value).error());
  if (!value->has_value() || (*value)->empty()) return std::optional<std::string>{};
  return std::optional<std::string>{lenient_text(**value)};
}

// An empty stored client id would stamp every later operation with no client at all, so
// it counts as absent and a new id replaces it.
SyncResult<std::string> read_or_draw_client_id(const sync_stack_local::KvStore& kv_store) {
  auto value = from_kv(kv_store.get(KvTable::Meta, key_of(client_id_key)));
  if (!value) return std::unexpected(std::move(value).error());
  if (value->has_value() && !(*value)->empty()) return lenient_text(**value);
  std::string client_id = base::new_uuid_v4();
  // The new id is stored before it is returned. If the write fails, the opening fails too, instead
  // of stamping operations with an id that the next opening would not find.
  if (auto stored = from_kv(kv_store.put(KvTable::Meta, key_of(client_id_key), key_of(client_id)));
      !stored) {
    return std::unexpected(std::move(stored).error());
  }
  return client_id;
}

}  // namespace

namespace detail {

// Makes each document named by a database point back to that database. A database whose document
// is not stored is skipped, and a link that already agrees is not written again. If two databases
// name the same document, the one listed later wins.
SyncResult<void> repair_database_links(const LocalStore& store) {
  auto databases = detail::list_records<op_schema::DatabaseEntity>(
      store, KvTable::Databases,
      [](const op_schema::DatabaseEntity& database) { return !database.document_id.empty(); });
  if (!databases) return std::unexpected(std::move(databases).error());
  for (const auto& database : *databases) {
    auto document = local_store::get_document(store, database.document_id);
    if (!document) return std::unexpected(std::move(document).error());
    if (!document->has_value() || (*document)->database_id == database.id) continue;
    (*document)->database_id = database.id;
    // Goes through put_document rather than a plain record write, so the search record is renewed
    // in the same batch. The first failure ends the walk, and links repaired before it stay
    // repaired.
    if (auto stored = store.put_document(**document); !stored) return stored;
  }
  return {};
}

}  // namespace detail

// Only takes over its arguments. The log index and the next sequence number are set afterwards by
// open(), so a store built here is not ready for submit_op until open() has finished.
LocalStore::LocalStore(sync_stack_local::SharedKvStore kv_store, std::shared_ptr<Hlc> clock,
                       std::string client_id, std::optional<std::string> user_id,
                       std::optional<std::string> current_org_id)
    : kv_(std::move(kv_store)),
      clock_(std::move(clock)),
      client_id_(std::move(client_id)),
      user_id_(std::move(user_id)),
      current_org_id_(std::move(current_org_id)) {}

// Builds a view: it shares the origin's clock and client id but reads and writes through its own
// key-value store. It keeps a plain pointer to the origin, which must therefore outlive it. The
// user and organisation ids are not copied, because the getters fetch them from the origin.
LocalStore::LocalStore(const LocalStore& origin, sync_stack_local::SharedKvStore kv_store)
    : origin_(&origin), kv_(std::move(kv_store)), clock_(origin.clock_),
      client_id_(origin.client_id_) {}

std::shared_ptr<const LocalStore> detail::store_view(const LocalStore& store,
                                                     sync_stack_local::SharedKvStore kv_store) {
  // Passes on the store's origin, not the store itself, so a view made from a view points straight
  // at the same origin and its pointer does not hang on the first view staying alive.
  return std::shared_ptr<const LocalStore>(new LocalStore(*store.origin_, std::move(kv_store)));
}

SyncResult<std::shared_ptr<LocalStore>> LocalStore::open(sync_stack_local::SharedKvStore kv_store) {
  return open(std::move(kv_store), std::make_shared<Hlc>());
}

// The order of the steps matters. The wrapping comes first so that later writes reach the index,
// the ids are read next because the constructor takes them, and the numbering is resumed last. An
// error at any step drops the half-built store, so a caller never receives one that has not been
// resumed.
SyncResult<std::shared_ptr<LocalStore>> LocalStore::open(sync_stack_local::SharedKvStore kv_store,
                                                         std::shared_ptr<Hlc> clock) {
  // Every op_log write of the store passes the index, so that pushes and remote operations
  // find pending entries and op_ids without decoding the log.
  auto index = std::make_shared<detail::OpLogIndex>();
  kv_store = std::make_shared<detail::IndexedOpLogKvStore>(std::move(kv_store), index);
  auto client_id = read_or_draw_client_id(*kv_store);
  if (!client_id) return std::unexpected(std::move(client_id).error());
  auto user_id = read_cached_id(*kv_store, user_id_key);
  if (!user_id) return std::unexpected(std::move(user_id).error());
  auto current_org_id = read_cached_id(*kv_store, current_org_id_key);
  if (!current_org_id) return std::unexpected(std::move(current_org_id).error());
  std::shared_ptr<LocalStore> store(new LocalStore(std::move(kv_store), std::move(clock),
                                                   std::move(*client_id),
                                                   std::move(*user_id),
                                                   std::move(*current_org_id)));
  // Has to be set before resume_from_log, which loads the index through this pointer. The wrapped
  // key-value store shares the same index object.
  store->op_log_index_ = std::move(index);
  if (auto repaired = detail::repair_database_links(*store); !repaired) {
    return std::unexpected(std::move(repaired).error());
  }
  if (auto resumed = store->resume_from_log(); !resumed) {
    return std::unexpected(std::move(resumed).error());
  }
  return store;
}

// Continues numbering and time from what is stored, taking for each the higher of two marks: the
// one in the log and the one in the rebuild base. It has to run before the first submission, which
// would otherwise reuse numbers already given out.
SyncResult<void> LocalStore::resume_from_log() {
  if (auto indexed = op_log_index_->load(*kv_); !indexed) return indexed;
  auto logged = detail::log_high_marks(*kv_);
  if (!logged) return std::unexpected(std::move(logged).error());
  auto based = detail::rebuild_base_high_marks(*kv_);
  if (!based) return std::unexpected(std::move(based).error());
  {
    // Entries removed from the end of the log leave their numbers free, but the rebuild
    // base may still count them as contained in it.
    std::lock_guard lock(local_seq_mutex_);
    // With 7 as the highest number in the log and 9 in the base, the next number is 10. Going by
    // the log alone would give 8, which the base already counts.
    next_local_seq_ = std::max(logged->local_seq, based->local_seq) + 1;
  }
  // The clock gets the higher stamp for a similar reason: a new operation must not be stamped
  // earlier than one that the log or the base already knows.
  clock_->restore(std::max(logged->stamp, based->stamp));
  return {};
}

// Locks and reads the origin's field, so a view reports the current user even if it changed after
// the view was made. The result is a copy and stays valid once the lock is released.
std::optional<std::string> LocalStore::user_id() const {
  std::shared_lock lock(origin_->user_id_mutex_);
  return origin_->user_id_;
}

std::optional<std::string> LocalStore::current_org_id() const {
  std::shared_lock lock(origin_->current_org_id_mutex_);
  return origin_->current_org_id_;
}

// Writes this object's own field, whereas user_id() reads the origin's. It therefore belongs on
// the origin store; on a view, readers would not see the change.
void LocalStore::set_cached_user_id(std::optional<std::string> user_id) {
  std::unique_lock lock(user_id_mutex_);
  user_id_ = std::move(user_id);
}

void LocalStore::set_cached_org_id(std::optional<std::string> org_id) {
  std::unique_lock lock(current_org_id_mutex_);
  current_org_id_ = std::move(org_id);
}

SyncResult<void> LocalStore::set_current_org_id(std::string_view org_id) {
  // The meta key first, so that the next opening starts from what the cache holds.
  if (auto stored = from_kv(kv_->put(KvTable::Meta, key_of(current_org_id_key), key_of(org_id)));
      !stored) {
    return stored;
  }
  set_cached_org_id(std::string(org_id));
  return {};
}

// Prefers the cached id, otherwise takes the first listed organisation and stores it as current,
// so that later calls stop at the cache. A failed listing and an empty one both give nullopt, so
// the caller cannot tell them apart.
std::optional<std::string> LocalStore::resolve_current_org_id() {
  if (auto cached = current_org_id()) return cached;
  auto organizations = local_store::list_organizations(*this);
  if (!organizations || organizations->empty()) return std::nullopt;
  std::string org_id = organizations->front().id;
  // Ignored on failure: the organisation is still the right answer for this call.
  (void)set_current_org_id(org_id);
  return org_id;
}

SyncResult<std::optional<double>> LocalStore::font_size_preference() const {
  auto value = from_kv(kv_->get(KvTable::Meta, key_of(font_size_preference_key)));
  if (!value) return std::unexpected(std::move(value).error());
  if (!value->has_value()) return std::optional<double>{};
  const auto bits = detail::read_little_endian(**value);
  // A value that cannot be read as a number counts as no preference, not as an error, so a
  // malformed setting does not get in the caller's way.
  if (!bits) return std::optional<double>{};
  return std::optional<double>{std::bit_cast<double>(*bits)};
}

// Stores the bit pattern of the double, so the size comes back exactly, with no rounding through
// text. The range is not checked here; that is left to the caller.
SyncResult<void> LocalStore::set_font_size_preference(double size) {
  return from_kv(kv_->put(KvTable::Meta, key_of(font_size_preference_key),
                     detail::little_endian(std::bit_cast<std::uint64_t>(size))));
}

// Clears the local data only if a different user is cached; with no cached user or the same one,
// just the id is written. The old id is forgotten after the tables are cleared, so if a clear
// fails halfway, the old id is still there and the next call with the new user starts the clearing
// again.
SyncResult<void> LocalStore::adopt_snapshot_user(std::string_view user_id) {
  const auto cached = this->user_id();
  if (cached && *cached != user_id) {
    // Nothing of the previous user may survive into the new user's workspace.
    if (auto cleared = local_store::clear_entity_tables(*this); !cleared) return cleared;
    // clear_entity_tables leaves these four tables in place, so they have to be cleared
    // separately.
    for (const auto table : {KvTable::DocumentReadState, KvTable::CollectionReadMarks,
                             KvTable::DocumentContent, KvTable::DocumentSearchIndex}) {
      if (auto cleared = from_kv(kv_->clear_table(table)); !cleared) return cleared;
    }
    // One batch, so the two ids and the rebuild base disappear together or not at all.
    std::vector<BatchOp> forget_identity;
    forget_identity.push_back(BatchOp::remove(KvTable::Meta, to_bytes(user_id_key)));
    forget_identity.push_back(BatchOp::remove(KvTable::Meta, to_bytes(current_org_id_key)));
    detail::forget_rebuild_base(forget_identity);
    if (auto forgotten = from_kv(kv_->write_batch(std::move(forget_identity))); !forgotten) {
      return forgotten;
    }
    // The caches are emptied once the batch has succeeded and before the new id is written. If
    // that write fails, cache and store agree that there is no user.
    set_cached_user_id(std::nullopt);
    set_cached_org_id(std::nullopt);
  }
  if (auto stored = from_kv(kv_->put(KvTable::Meta, key_of(user_id_key), key_of(user_id))); !stored) {
    return stored;
  }
  set_cached_user_id(std::string(user_id));
  return {};
}

// A number is used up as soon as it is taken, even if the submission then fails. If a failed
// submission took 12, the next one gets 13, so gaps in the log are normal and no number is given
// out twice.
std::uint64_t LocalStore::take_local_seq() {
  std::lock_guard lock(local_seq_mutex_);
  return next_local_seq_++;
}

// Returns the local number of the logged entry. An error does not always mean that nothing was
// stored: if the apply failed but the entry was still committed, the error is returned after the
// commit, and submitting the operation again would log a second entry.
SyncResult<std::uint64_t> LocalStore::submit_op(op_schema::Op op, std::string_view undo_group_id) {
  // Checked before the lock and the numbering, so a refused undo neither waits for other
  // submissions nor uses up a number.
  if (auto checked = detail::check_undo_target(op); !checked) {
    return std::unexpected(std::move(checked).error());
  }
  // The log lock makes submissions take turns from numbering to commit: each applies on
  // top of the one before (no read-change-write of another thread falls in between), the
  // stamps follow the order of application, and no rewrite of op_log or rebuild runs
  // meanwhile.
  std::lock_guard op_log_lock(op_log_mutex_);
  const std::uint64_t seq = take_local_seq();
  op_schema::LocalLogEntry logged;
  logged.local_seq = seq;
  op_schema::LogEntry& entry = logged.entry;
  entry.schema_version = 1;
  entry.op_id = base::new_uuid_v4();
  entry.client_id = client_id_;
  entry.op = std::move(op);
  entry.timestamp_hlc = clock_->now();
  entry.undo_group_id = std::string(undo_group_id);
  // While no user is known, the client id fills this field, so that operations made before then
  // still carry an id.
  entry.user_id = user_id().value_or(client_id_);

  // The entry and everything its apply writes (an Undo's marks and rebuild included) are
  // one batch, so a crash never leaves one without the other.
  detail::BatchedChange change(*this);
  if (auto stored = from_kv(change.store().kv().put(KvTable::OpLog, op_schema::LocalLogEntry::key(seq),
                                                    logged.encode()));
      !stored) {
    return std::unexpected(std::move(stored).error());
  }
  auto applied = local_store::apply_log_entry(change.store(), entry);
  // A store error logs nothing, so that the caller may simply try again; nor does an id
  // that apply refuses as a key (refused before it writes anything), which no replica
  // could ever apply. Any other failure leaves the entry logged with what its apply
  // wrote: the server still has to receive it, and a rebuild replays it the same way.
  if (!applied && (change.has_failed_beneath() || applied.error().kind() == SyncError::Kind::InvalidOp)) {
    return std::unexpected(std::move(applied).error());
  }
  if (auto committed = change.commit(); !committed) return std::unexpected(std::move(committed).error());
  // Noted only after the commit, so the recorder does not hear of a submission that is missing
  // from the log. One whose apply failed but was committed is noted as well, because its entry is
  // there.
  SubmissionRecorder::note(entry.undo_group_id, *entry.op);
  if (!applied) return std::unexpected(std::move(applied).error());
  return seq;
}

SyncResult<void> LocalStore::put_organization(const op_schema::Organization& organization) const {
  return detail::put_record(*this, KvTable::Orgs, organization);
}

SyncResult<void> LocalStore::put_tag(const op_schema::Tag& tag) const {
  return detail::put_record(*this, KvTable::Tags, tag);
}

SyncResult<void> LocalStore::put_database(const op_schema::DatabaseEntity& database) const {
  return detail::put_record(*this, KvTable::Databases, database);
}

SyncResult<void> LocalStore::put_datasource(const op_schema::DatasourceEntity& datasource) const {
  return detail::put_record(*this, KvTable::Datasources, datasource);
}

SyncResult<void> LocalStore::put_document(const op_schema::Document& document) const {
  // The search record always travels with its document, so the offline search never sees
  // one without the other.
  const auto json = DocumentSearchIndex::from_document(document).to_json();
  std::vector<BatchOp> batch;
  batch.push_back(BatchOp::put(KvTable::Documents, to_bytes(document.id), op_schema::encode(document)));
  // A search record that cannot be turned into JSON is stored as an empty value: the document is
  // still saved, and the search text of its previous state does not linger beside it.
  batch.push_back(BatchOp::put(KvTable::DocumentSearchIndex, to_bytes(document.id),
                               to_bytes(json.value_or(std::string()))));
  return from_kv(kv_->write_batch(std::move(batch)));
}

namespace local_store {

// The kind of error matters: submit_op does not log an operation whose apply is refused as
// invalid. The check must therefore come before the first write of an apply, as the functions
// below do with the parts of their composite keys.
SyncResult<void> check_key_id(std::string_view id) {
  if (!op_schema::is_key_safe_id(id)) {
    return std::unexpected(SyncError::invalid_op("id contains a zero byte"));
  }
  return {};
}

namespace {

SyncResult<void> check_key_ids(std::initializer_list<std::string_view> ids) {
  for (const auto id : ids) {
    if (auto checked = check_key_id(id); !checked) return checked;
  }
  return {};
}

SyncResult<void> erase(const LocalStore& store, KvTable table, std::string_view id) {
  return from_kv(store.kv().remove(table, key_of(id)));
}

}  // namespace

SyncResult<void> put_space(const LocalStore& store, const op_schema::Space& space) {
  return detail::put_record(store, KvTable::Spaces, space);
}

SyncResult<void> put_collection(const LocalStore& store, const op_schema::Collection& collection) {
  return detail::put_record(store, KvTable::Collections, collection);
}

SyncResult<void> erase_organization(const LocalStore& store, std::string_view org_id) {
  return erase(store, KvTable::Orgs, org_id);
}
SyncResult<void> erase_space(const LocalStore& store, std::string_view space_id) {
  return erase(store, KvTable::Spaces, space_id);
}
SyncResult<void> erase_collection(const LocalStore& store, std::string_view collection_id) {
  return erase(store, KvTable::Collections, collection_id);
}
SyncResult<void> erase_document(const LocalStore& store, std::string_view document_id) {
  // The search record goes with its document, as it was written with it: the offline
  // search would otherwise keep finding a deleted document.
  std::vector<BatchOp> batch;
  batch.push_back(BatchOp::remove(KvTable::Documents, to_bytes(document_id)));
  batch.push_back(BatchOp::remove(KvTable::DocumentSearchIndex, to_bytes(document_id)));
  return from_kv(store.kv().write_batch(std::move(batch)));
}
SyncResult<void> erase_tag(const LocalStore& store, std::string_view tag_id) {
  return erase(store, KvTable::Tags, tag_id);
}
SyncResult<void> erase_database(const LocalStore& store, std::string_view database_id) {
  return erase(store, KvTable::Databases, database_id);
}
SyncResult<void> erase_datasource(const LocalStore& store, std::string_view datasource_id) {
  return erase(store, KvTable::Datasources, datasource_id);
}

// The key alone is the link, and the value stays empty. This also replaces a stamped value, after
// which stamp_document_tag takes the link as made at stamp 0.
SyncResult<void> put_document_tag(const LocalStore& store, std::string_view document_id,
                                  std::string_view tag_id) {
  if (auto checked = check_key_ids({document_id, tag_id}); !checked) return checked;
  return from_kv(store.kv().put(KvTable::DocumentTags, detail::composite_key({document_id, tag_id}), {}));
}

// Removes the stamp along with the link, so a later stamp_document_tag finds nothing to compare
// with and accepts whatever stamp it is given. To keep a removal that can win over older links,
// use stamp_document_tag with linked set to false.
SyncResult<void> delete_document_tag(const LocalStore& store, std::string_view document_id,
                                     std::string_view tag_id) {
  if (auto checked = check_key_ids({document_id, tag_id}); !checked) return checked;
  return from_kv(store.kv().remove(KvTable::DocumentTags, detail::composite_key({document_id, tag_id})));
}

// Records linking or unlinking so that the highest stamp wins, whatever order the calls arrive in.
// The value is the stamp in little-endian form followed by one byte for the state. An unlinked
// pair keeps its key, because its stamp is what turns away an older link that arrives later.
SyncResult<void> stamp_document_tag(const LocalStore& store, std::string_view document_id,
                                    std::string_view tag_id, std::int64_t stamp, bool linked) {
  if (auto checked = check_key_ids({document_id, tag_id}); !checked) return checked;
  const sync_stack_local::Bytes key = detail::composite_key({document_id, tag_id});
  auto stored = from_kv(store.kv().get(KvTable::DocumentTags, key));
  if (!stored) return std::unexpected(std::move(stored).error());
  if (stored->has_value()) {
    // A link written without a stamp counts as linked at stamp 0.
    const sync_stack_local::BytesView value(**stored);
    // The bytes after the first eight hold the state and must not be read into the stamp. The min
    // keeps first() within bounds when the value is empty or short.
    const auto stored_stamp =
        static_cast<std::int64_t>(detail::read_little_endian(value.first(std::min<std::size_t>(value.size(), 8)))
                                      .value_or(0));
    // Pairs compare by stamp first and by state second, with false below true. If linked at 5 is
    // stored, anything at 4, unlinked at 5 and a repeated linked at 5 are ignored, while unlinked
    // at 6 is written. At equal stamps linked wins, so replicas agree regardless of order.
    if (std::pair(stamp, linked) <= std::pair(stored_stamp, detail::is_linked(value))) return {};
  }
  sync_stack_local::Bytes value = detail::little_endian(stamp);
  value.push_back(linked ? 1 : 0);
  return from_kv(store.kv().put(KvTable::DocumentTags, key, std::move(value)));
}

// There is one rule per datasource, column and role, so a second put replaces the access level.
// The level is stored as the value and not as part of the key, which is why it is not checked with
// the ids.
SyncResult<void> put_column_rbac_rule(const LocalStore& store, std::string_view datasource_id,
                                      std::string_view column_id, std::string_view role_id,
                                      std::string_view access_level) {
  if (auto checked = check_key_ids({datasource_id, column_id, role_id}); !checked) return checked;
  return from_kv(store.kv().put(KvTable::ColumnRbacRules,
                           detail::composite_key({datasource_id, column_id, role_id}),
                           key_of(access_level)));
}

SyncResult<void> delete_column_rbac_rule(const LocalStore& store, std::string_view datasource_id,
                                         std::string_view column_id, std::string_view role_id) {
  if (auto checked = check_key_ids({datasource_id, column_id, role_id}); !checked) return checked;
  return from_kv(store.kv().remove(KvTable::ColumnRbacRules,
                              detail::composite_key({datasource_id, column_id, role_id})));
}

// Keyed by document, so a document has at most one waiting database and a later put replaces the
// earlier one.
SyncResult<void> put_pending_database_ref(const LocalStore& store, std::string_view document_id,
                                          std::string_view database_id) {
  return from_kv(store.kv().put(KvTable::PendingDatabaseRefs, key_of(document_id), key_of(database_id)));
}

// Reads the reference and removes it, so that it is handed out once. If the removal fails, the id
// is held back and the error returned, so a repeated call can still find it.
SyncResult<std::optional<std::string>> take_pending_database_ref(const LocalStore& store,
                                                                 std::string_view document_id) {
  auto value = from_kv(store.kv().get(KvTable::PendingDatabaseRefs, key_of(document_id)));
  if (!value) return std::unexpected(std::move(value).error());
  if (!value->has_value()) return std::optional<std::string>{};
  std::string database_id = lenient_text(**value);
  if (auto removed = from_kv(store.kv().remove(KvTable::PendingDatabaseRefs, key_of(document_id)));
      !removed) {
    return std::unexpected(std::move(removed).error());
  }
  return std::optional<std::string>{std::move(database_id)};
}

SyncResult<void> set_org_cursor(const LocalStore& store, std::string_view org_id,
                                std::uint64_t cursor) {
  return from_kv(store.kv().put(KvTable::OrgCursors, key_of(org_id), detail::little_endian(cursor)));
}

SyncResult<op_schema::OrgCursors> load_org_cursors(const LocalStore& store) {
  auto pairs = from_kv(store.kv().scan_all(KvTable::OrgCursors));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  op_schema::OrgCursors cursors;
  for (const auto& [key, value] : *pairs) {
    const auto cursor = detail::read_little_endian(value);
    // One malformed cursor fails the whole load. Leaving it out would look to the caller as if no
    // cursor had been stored for that organisation.
    if (!cursor) return std::unexpected(SyncError::other("Invalid org cursor format"));
    cursors.emplace(lenient_text(key), *cursor);
  }
  return cursors;
}

SyncResult<std::optional<sync_stack_local::Bytes>> get_document_content(const LocalStore& store,
                                                                       std::string_view document_id) {
  return from_kv(store.kv().get(KvTable::DocumentContent, key_of(document_id)));
}

SyncResult<void> put_document_content(const LocalStore& store, std::string_view document_id,
                                      sync_stack_local::BytesView content) {
  return from_kv(store.kv().put(KvTable::DocumentContent, key_of(document_id), content));
}

// Looks only at the log, neither at the store's running counter nor at the rebuild base, and
// reserves nothing. With 7 in the log and 9 in the base it returns 8, while submit_op goes on at
// 10 after an opening, so new entries must not take their numbers from here.
SyncResult<std::uint64_t> next_local_seq(const LocalStore& store) {
  auto marks = detail::log_high_marks(store.kv());
  if (!marks) return std::unexpected(std::move(marks).error());
  return marks->local_seq + 1;
}

SyncResult<void> clear_entity_tables(const LocalStore& store) {
  // The operation log, meta, read state, bodies, the search index, databases, datasources
  // and column rules stay: the log is what a rebuild replays, meta is identity and settings.
  for (const auto table :
       {KvTable::Orgs, KvTable::Spaces, KvTable::Collections, KvTable::Documents, KvTable::Tags,
        KvTable::DocumentTags, KvTable::Users, KvTable::OrgCursors, KvTable::PendingDatabaseRefs}) {
    // The tables are cleared one at a time, and the first failure leaves the earlier ones already
    // empty. Repeating the call is the way to finish. A table added to this list is also cleared
    // when the user changes and on a forced resync.
    if (auto cleared = from_kv(store.kv().clear_table(table)); !cleared) return cleared;
  }
  return {};
}

// Empties the operation log as well, so entries still waiting to be pushed are lost. The ids in
// Meta stay, so client, user and current organisation are unchanged, and the running sequence
// counter is not reset.
SyncResult<void> clear_for_forced_resync(const LocalStore& store) {
  // Under the log lock, like a rebuild to its commit: an undo that rebuilds meanwhile would otherwise write the
  // tables it read before the clear back over the emptied store.
  std::lock_guard lock(store.op_log_mutex());
  if (auto cleared = clear_entity_tables(store); !cleared) return cleared;
  for (const auto table : {KvTable::DocumentReadState, KvTable::CollectionReadMarks,
                           KvTable::DocumentContent, KvTable::DocumentSearchIndex, KvTable::OpLog,
                           KvTable::Databases, KvTable::Datasources}) {
    if (auto cleared = from_kv(store.kv().clear_table(table)); !cleared) return cleared;
  }
  // If the base stayed, resume_from_log would go on counting its marks, and a later rebuild could
  // still find it after the log and tables around it had been emptied.
  std::vector<BatchOp> forget_base;
  detail::forget_rebuild_base(forget_base);
  return from_kv(store.kv().write_batch(std::move(forget_base)));
}

}  // namespace local_store
}  // namespace sync_lib
