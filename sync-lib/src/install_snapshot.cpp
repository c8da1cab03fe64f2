// Installing a snapshot of the server's state into the local store.
#include <map>
#include <mutex>
#include <tuple>
#include <numeric>
#include <utility>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "batched_change.hpp"
#include "op_schema/codec.hpp"
#include "op_schema/local_log_entry.hpp"
#include "store_support.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/read_state.hpp"
#include "sync_lib/sync_engine.hpp"
#include "undo_redo.hpp"

namespace sync_lib {

using namespace op_schema;
using sync_stack_local::KvTable;

namespace {

constexpr base::Logger kSnapshotLog{"sync_lib::sync_engine"};

// Ids become key bytes as they are, and one holding a zero byte could alias another
// record's composite key: such a record is left out, as apply refuses it, while the rest of
// the server's state still installs (refusing the whole snapshot would refuse it on every
// connection).
template <class Record, class Id>
void drop_unusable_ids(std::vector<Record>& records, std::string_view kind, Id id_of) {
  std::erase_if(records, [&](const Record& record) {
    const std::string_view id = id_of(record);
    if (local_store::check_key_id(id)) return false;
    kSnapshotLog.warn("Skipping snapshot {} whose id holds a zero byte: {}", kind, base::utf8::quoted(id));
    return true;
  });
}

void drop_unusable_ids(Snapshot& snapshot) {
  const auto by_id = [](const auto& record) -> std::string_view { return record.id; };
  drop_unusable_ids(snapshot.organizations, "organization", by_id);
  drop_unusable_ids(snapshot.spaces, "space", by_id);
  drop_unusable_ids(snapshot.collections, "collection", by_id);
  drop_unusable_ids(snapshot.documents, "document", by_id);
  drop_unusable_ids(snapshot.tags, "tag", by_id);
  drop_unusable_ids(snapshot.users, "user", by_id);
  drop_unusable_ids(snapshot.databases, "database", by_id);
  drop_unusable_ids(snapshot.datasources, "datasource", by_id);
  drop_unusable_ids(snapshot.document_read_states, "read state",
                    [](const DocumentReadState& state) -> std::string_view { return state.document_id; });
  drop_unusable_ids(snapshot.collection_read_marks, "read mark",
                    [](const CollectionReadMark& mark) -> std::string_view { return mark.collection_id; });
  std::erase_if(snapshot.org_cursors, [](const auto& cursor) {
    if (local_store::check_key_id(cursor.first)) return false;
    kSnapshotLog.warn("Skipping snapshot cursor whose organization id holds a zero byte: {}",
             base::utf8::quoted(cursor.first));
    return true;
  });
}

// Where a document finds a tag by its slug: the organisation, the collection (empty for
// none) and the slug, as local_store::find_tag matches them, each to the first tag in key
// order. None when the tags cannot be read or one of them does not decode: the slugs are
// then resolved one at a time, each meeting the failure where find_tag would.
using TagScope = std::tuple<std::string, std::string, std::string>;
std::optional<std::map<TagScope, std::string>> tags_by_scope(const LocalStore& store) {
  auto pairs = store.kv().scan_all(KvTable::Tags);
  if (!pairs) return std::nullopt;
  std::map<TagScope, std::string> scopes;
  for (const auto& [key, value] : *pairs) {
    auto tag = detail::decode_record<Tag>(value);
    if (!tag) return std::nullopt;
    scopes.try_emplace(TagScope{tag->org_id, tag->collection_id.value_or(std::string()), tag->slug}, tag->id);
  }
  return scopes;
}

// Entries submitted before this installation knew its user carry the client id in place of
// the user id. Once the user is known they are the user's: rewritten in the log (they have
// not been pushed yet, as a push follows the first answer's installation) so that the server,
// the other devices and every later rebuild count what they made as the user's own.
// The records they made name the client as their maker, and are renamed to the user too.
SyncResult<void> stamp_own_entries_with_user(const LocalStore& store, std::vector<LocalLogEntry>& unsynced) {
  const auto user = store.user_id();
  if (!user || user->empty()) return {};
  const std::string& client_id = store.client_id();
  bool has_stamped = false;
  for (auto& logged : unsynced) {
    auto& entry = logged.entry;
    if (entry.client_id != client_id || entry.user_id == *user) continue;
    if (!entry.user_id.empty() && entry.user_id != entry.client_id) continue;
    entry.user_id = *user;
    has_stamped = true;
    VARLO_TRY(detail::from_kv(store.kv().put(KvTable::OpLog, LocalLogEntry::key(logged.local_seq), logged.encode())));
  }
  if (!has_stamped) return {};
  const auto as_user = [&](std::string& maker) {
    if (maker != client_id) return false;
    maker = *user;
    return true;
  };
  auto documents = detail::from_kv(store.kv().scan_all(KvTable::Documents));
  if (!documents) return std::unexpected(std::move(documents).error());
  for (const auto& [key, value] : *documents) {
    auto document = detail::decode_record<Document>(value);
    if (!document) continue;
    const bool created = as_user(document->created_by);
    const bool modified = as_user(document->modified_by);
    const bool trashed = as_user(document->trashed_by);
    if (created || modified || trashed) VARLO_TRY(store.put_document(*document));
  }
  auto databases = detail::from_kv(store.kv().scan_all(KvTable::Databases));
  if (!databases) return std::unexpected(std::move(databases).error());
  for (const auto& [key, value] : *databases) {
    auto database = detail::decode_record<DatabaseEntity>(value);
    if (database && as_user(database->created_by)) VARLO_TRY(store.put_database(*database));
  }
  return {};
}

// The snapshot's records, database titles, tag links, read stamps and cursors, and the
// rebuild base that describes them, written through one store (a batched change).
SyncResult<void> write_snapshot(const LocalStore& store, const Snapshot& snapshot) {
  for (const auto& organization : snapshot.organizations) VARLO_TRY(store.put_organization(organization));
  for (const auto& space : snapshot.spaces) VARLO_TRY(local_store::put_space(store, space));
  for (const auto& collection : snapshot.collections) VARLO_TRY(local_store::put_collection(store, collection));
  for (const auto& document : snapshot.documents) VARLO_TRY(store.put_document(document));
  for (const auto& tag : snapshot.tags) VARLO_TRY(store.put_tag(tag));
  for (const auto& user : snapshot.users) {
    VARLO_TRY(detail::from_kv(store.kv().put(KvTable::Users, detail::key_of(user.id), encode(user))));
  }
  for (const auto& database : snapshot.databases) VARLO_TRY(store.put_database(database));
  for (const auto& datasource : snapshot.datasources) VARLO_TRY(store.put_datasource(datasource));

  for (const auto& database : snapshot.databases) {
    if (database.document_id.empty()) continue;
    auto document = local_store::get_document(store, database.document_id);
    if (!document) return std::unexpected(std::move(document).error());
    if (!document->has_value() || (*document)->title == database.name) continue;
    (*document)->title = database.name;
    VARLO_TRY(store.put_document(**document));
  }

  // One read of the tags for all of the snapshot's links, rather than a scan per slug.
  const auto scopes = tags_by_scope(store);
  for (const auto& document : snapshot.documents) {
    for (const auto& slug : document.tags) {
      SyncResult<std::optional<std::string>> tag_id = std::optional<std::string>{};
      if (scopes) {
        // The document was written just above: its scope is the snapshot's record.
        const auto found = scopes->find(TagScope{document.org_id, document.collection_id, slug});
        if (found != scopes->end()) tag_id = std::optional<std::string>{found->second};
      } else {
        tag_id = local_store::resolve_document_tag(store, document.id, slug);
      }
      if (!tag_id) {
        kSnapshotLog.warn("Error resolving tag during snapshot hydration tag_slug={} doc_id={} error={}", slug, document.id,
                 tag_id.error().to_string());
        continue;
      }
      if (!tag_id->has_value()) {
        kSnapshotLog.warn("Could not resolve tag — no matching Tag entity tag_slug={} doc_id={}", slug, document.id);
        continue;
      }
      // A link that cannot be written does not fail the installation.
      (void)local_store::put_document_tag(store, document.id, **tag_id);
    }
  }

  std::vector<local_store::ReadStampEntry> read_states;
  for (const auto& state : snapshot.document_read_states) read_states.emplace_back(state.document_id, state.last_read_hlc);
  VARLO_TRY(local_store::merge_document_read_states(store, read_states));
  std::vector<local_store::ReadStampEntry> read_marks;
  for (const auto& mark : snapshot.collection_read_marks) read_marks.emplace_back(mark.collection_id, mark.marked_read_hlc);
  VARLO_TRY(local_store::merge_collection_read_marks(store, read_marks));
  for (const auto& [org_id, cursor] : snapshot.org_cursors) VARLO_TRY(local_store::set_org_cursor(store, org_id, cursor));
  // Documents point back at their databases, as opening the store and a rebuild leave them.
  VARLO_TRY(detail::repair_database_links(store));

  // The base holds the documents as installed, database titles included, or the next
  // rebuild would bring the old titles back.
  Snapshot base = detail::rebuild_base_of(snapshot);
  for (const auto& database : snapshot.databases) {
    for (auto& document : base.documents) {
      if (!database.document_id.empty() && document.id == database.document_id) document.title = database.name;
    }
  }
  return detail::save_rebuild_base_locked(store, base);
}

}  // namespace

runtime::Task<SyncResult<void>> SyncEngine::install_snapshot(Snapshot snapshot) {
  drop_unusable_ids(snapshot);
  auto installed = install_snapshot_now(snapshot);
  if (!installed) co_return installed;
  emit_change(sync_event::SnapshotReceived{});
  sync_event::PinnedTagsBatchLoaded pinned;
  for (const auto& pin : snapshot.pinned_tags) pinned.entries.emplace_back(pin.view_context, pin.tag_slug, pin.org_id);
  emit_change(std::move(pinned));
  co_return SyncResult<void>{};
}

SyncResult<void> SyncEngine::install_snapshot_now(const Snapshot& snapshot) {
  LocalStore& store = *local_store_;
  kSnapshotLog.info("Applying snapshot with {} entities", snapshot.organizations.size() + snapshot.spaces.size() +
                                                     snapshot.collections.size() + snapshot.documents.size() +
                                                     snapshot.tags.size() + snapshot.users.size());
  // Held over the user switch, the records, the base that describes them and the unsynced
  // entries applied again on top, so that no submission, remote operation or rebuild lands
  // in between: a submission made meanwhile waits and then applies over the installed
  // tables, rather than being overwritten by an older entry applied again after it.
  std::lock_guard lock(store.op_log_mutex());
  if (!snapshot.current_user_id.empty()) {
    if (const auto cached = store.user_id(); cached && *cached != snapshot.current_user_id) {
      kSnapshotLog.warn("User changed from {} to {} — clearing local store", *cached, snapshot.current_user_id);
    }
    VARLO_TRY(store.adopt_snapshot_user(snapshot.current_user_id));
  }
  auto pending = op_log_reader::read_unsynced_entries(store);
  if (!pending) return std::unexpected(std::move(pending).error());
  std::vector<LocalLogEntry> unsynced = std::move(*pending);
  if (!unsynced.empty()) {
    kSnapshotLog.warn("Received snapshot but have {} unsynced ops - will apply snapshot then re-apply local ops",
             unsynced.size());
  }
  // One batch for the records and the entries applied again on top: a snapshot of
  // thousands of records costs one commit, and a failure or a crash leaves the store as
  // it was or fully installed, never with the server's records over the device's own
  // unsynced changes.
  detail::BatchedChange change(store);
  VARLO_TRY(stamp_own_entries_with_user(change.store(), unsynced));
  VARLO_TRY(write_snapshot(change.store(), snapshot));
  if (!unsynced.empty()) {
    // Applied again as a rebuild applies them, over the base just saved, and not over the
    // tables as written above: those still hold what the entries did before the snapshot
    // came, and an entry applied over its own effect or a later one's does not do what it
    // did in turn (a rename the document already shows writes nothing, so its search
    // record keeps the tags an earlier link wrote again; a link finds a tag that a later
    // entry created). The tables the base describes then hold what the next rebuild gives
    // (records the snapshot lacks leave them, as with a rebuild); with nothing unsynced
    // they keep such records. An entry that can never apply is skipped, as the rebuild
    // skips it, so that it cannot keep every later snapshot from installing.
    kSnapshotLog.info("Re-applying {} unsynced ops on top of snapshot", unsynced.size());
    VARLO_TRY(detail::replay_log_over_base_locked(change.store()));
  }
  VARLO_TRY(change.commit());
  kSnapshotLog.info("Snapshot applied successfully");
  return {};
}

}  // namespace sync_lib
