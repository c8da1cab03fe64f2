// The rebuild of the entity tables, and Undo and Redo, which start it.
//
// The log alone cannot restore the tables: it holds this device's operations and the
// remote ones recorded since the sync engine started logging them, not what earlier
// snapshots brought. So a rebuild starts from the last snapshot's records (the base) and
// replays only the entries the base does not already contain; a record that an undone entry
// changed is rebuilt from the log alone, as the base may hold that entry's effect. All of
// it is written into an overlay of the store and committed as one batch: an undo of
// thousands of entries then costs one commit instead of one per write, other threads never
// see the tables emptied or half-filled, and a rebuild that fails changes nothing.
#include <algorithm>
#include <iterator>
#include <type_traits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "agent_tool_manifest/undo_group_id.hpp"
#include "base/log.hpp"
#include "op_schema/codec.hpp"
#include "batched_change.hpp"
#include "store_support.hpp"
#include "sync_lib/apply.hpp"
#include "sync_lib/document_search_index.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "undo_redo.hpp"

namespace sync_lib {

using detail::from_kv;
using detail::key_of;
using op_schema::LocalLogEntry;
using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::BytesView;
using sync_stack_local::KvTable;
using sync_stack_local::to_bytes;

namespace {

constexpr base::Logger kRebuildLog{"sync_lib::rebuild"};

constexpr std::string_view base_key = "rebuild_base";
constexpr std::string_view cover_key = "rebuild_base_cover";
constexpr std::string_view undone_key = "rebuild_base_undone";

// Which entries the base contains: every local_seq up to `high_seq` except those that were
// not acknowledged when the base was saved, and those that were undone then (the server
// left them out of its snapshot, so once redone they are replayed like entries it lacks).
struct BaseCover {
  std::uint64_t high_seq = 0;
  std::vector<std::uint64_t> unacknowledged;  // sorted
  std::vector<std::uint64_t> undone;          // sorted

  bool contains(std::uint64_t seq) const {
    return seq <= high_seq && !std::ranges::binary_search(unacknowledged, seq) &&
           !std::ranges::binary_search(undone, seq);
  }
};

struct RebuildBase {
  op_schema::Snapshot records;
  BaseCover cover;
};

void append_seq(Bytes& bytes, std::uint64_t value) {
  const auto le = detail::little_endian(value);
  bytes.insert(bytes.end(), le.begin(), le.end());
}

Bytes encode_cover(const BaseCover& cover) {
  Bytes bytes;
  bytes.reserve(8 * (1 + cover.unacknowledged.size()));
  append_seq(bytes, cover.high_seq);
  for (const auto seq : cover.unacknowledged) append_seq(bytes, seq);
  return bytes;
}

// The entries undone when the base was saved, apart from the cover: a cover written
// before they were kept still reads as it did.
Bytes encode_undone(const BaseCover& cover) {
  Bytes bytes;
  bytes.reserve(8 * cover.undone.size());
  for (const auto seq : cover.undone) append_seq(bytes, seq);
  return bytes;
}

SyncResult<std::vector<std::uint64_t>> decode_undone(BytesView bytes) {
  if (bytes.size() % 8 != 0) return std::unexpected(SyncError::other("Invalid rebuild base undone entries format"));
  std::vector<std::uint64_t> seqs;
  for (std::size_t offset = 0; offset < bytes.size(); offset += 8) {
    seqs.push_back(*detail::read_little_endian(bytes.subspan(offset, 8)));
  }
  std::ranges::sort(seqs);
  return seqs;
}

SyncResult<BaseCover> decode_cover(BytesView bytes) {
  if (bytes.size() < 8 || bytes.size() % 8 != 0) {
    return std::unexpected(SyncError::other("Invalid rebuild base cover format"));
  }
  BaseCover cover;
  cover.high_seq = *detail::read_little_endian(bytes.first(8));
  for (std::size_t offset = 8; offset < bytes.size(); offset += 8) {
    cover.unacknowledged.push_back(*detail::read_little_endian(bytes.subspan(offset, 8)));
  }
  std::ranges::sort(cover.unacknowledged);
  return cover;
}

// None when no base was ever saved. A base without its cover contains no entry: replaying
// acknowledged entries over the records that already hold them changes nothing that
// matters, skipping entries the base lacks would lose them.
SyncResult<std::optional<RebuildBase>> load_base(const sync_stack_local::KvStore& kv) {
  auto records = from_kv(kv.get(KvTable::Meta, key_of(base_key)));
  if (!records) return std::unexpected(std::move(records).error());
  if (!records->has_value()) return std::optional<RebuildBase>{};
  auto snapshot = detail::decode_record<op_schema::Snapshot>(**records);
  if (!snapshot) return std::unexpected(std::move(snapshot).error());
  RebuildBase base{std::move(*snapshot), {}};
  auto cover = from_kv(kv.get(KvTable::Meta, key_of(cover_key)));
  if (!cover) return std::unexpected(std::move(cover).error());
  if (cover->has_value()) {
    auto decoded = decode_cover(**cover);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    base.cover = std::move(*decoded);
  }
  auto undone = from_kv(kv.get(KvTable::Meta, key_of(undone_key)));
  if (!undone) return std::unexpected(std::move(undone).error());
  if (undone->has_value()) {
    auto decoded = decode_undone(**undone);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    base.cover.undone = std::move(*decoded);
  }
  return std::optional<RebuildBase>{std::move(base)};
}

// What the base and the log restore between them. Users and org cursors stay: nothing
// replays them, and they are not this device's to undo. Search records go with their
// documents (every document written back writes its own again), so an undone document
// is not found by the offline search either.
SyncResult<void> clear_rebuilt_tables(const LocalStore& store) {
  for (const auto table : {KvTable::Orgs, KvTable::Spaces, KvTable::Collections,
                           KvTable::Documents, KvTable::Tags, KvTable::DocumentTags,
                           KvTable::PendingDatabaseRefs, KvTable::DocumentSearchIndex}) {
    if (auto cleared = from_kv(store.kv().clear_table(table)); !cleared) return cleared;
  }
  return {};
}

// As snapshot installation wrote them, but in one batch: a base of thousands of documents
// would otherwise cost a commit per record and a scan of the tags per tag slug, all on the
// caller's thread. A slug is linked to the tag that local_store::resolve_document_tag would
// find among the base's tags (same organisation, slug and collection, the smallest id
// first); a slug that finds none, or an id that cannot be part of a key, is left out just
// as installation leaves it out.
SyncResult<void> write_base(const LocalStore& store, const op_schema::Snapshot& base) {
  std::vector<BatchOp> batch;
  const auto put = [&](KvTable table, const std::string& id, Bytes value) {
    batch.push_back(BatchOp::put(table, to_bytes(id), std::move(value)));
  };
  for (const auto& organization : base.organizations) {
    put(KvTable::Orgs, organization.id, op_schema::encode(organization));
  }
  for (const auto& space : base.spaces) put(KvTable::Spaces, space.id, op_schema::encode(space));
  for (const auto& collection : base.collections) {
    put(KvTable::Collections, collection.id, op_schema::encode(collection));
  }
  for (const auto& document : base.documents) {
    put(KvTable::Documents, document.id, op_schema::encode(document));
    // A record that cannot be written as JSON is left out rather than stored empty: an
    // unreadable search record would fail every later search.
    if (auto json = DocumentSearchIndex::from_document(document).to_json()) {
      put(KvTable::DocumentSearchIndex, document.id, to_bytes(*json));
    }
  }
  for (const auto& tag : base.tags) put(KvTable::Tags, tag.id, op_schema::encode(tag));

  // The tags as the table will hold them (a later record under the same id replaces an
  // earlier one), walked in id order so that the first match per scope is the smallest id.
  std::map<std::string, const op_schema::Tag*> tags_by_id;
  for (const auto& tag : base.tags) tags_by_id[tag.id] = &tag;
  // (organisation, slug, collection or "") -> the first tag id.
  using Scope = std::tuple<std::string_view, std::string_view, std::string_view>;
  std::map<Scope, std::string_view> first_tag;
  for (const auto& [id, tag] : tags_by_id) {
    const std::string_view collection =
        tag->collection_id ? std::string_view(*tag->collection_id) : std::string_view();
    first_tag.emplace(Scope{tag->org_id, tag->slug, collection}, id);
  }
  std::map<std::string_view, const op_schema::Document*> documents_by_id;
  for (const auto& document : base.documents) documents_by_id[document.id] = &document;
  for (const auto& [id, document] : documents_by_id) {
    for (const auto& slug : document->tags) {
      const auto found = first_tag.find(Scope{document->org_id, slug, document->collection_id});
      if (found == first_tag.end()) continue;
      if (!local_store::check_key_id(id) || !local_store::check_key_id(found->second)) continue;
      batch.push_back(
          BatchOp::put(KvTable::DocumentTags, detail::composite_key({id, found->second}), {}));
    }
  }
  if (batch.empty()) return {};
  return from_kv(store.kv().write_batch(std::move(batch)));
}

bool is_undo_or_redo(const op_schema::LogEntry& entry) {
  if (!entry.op || !entry.op->op) return false;
  return std::holds_alternative<op_schema::Undo>(*entry.op->op) ||
         std::holds_alternative<op_schema::Redo>(*entry.op->op);
}

// Tags and their links, which a base holds only when its server sends tags: a snapshot
// without any (as the development server's) cannot contain an entry that made one, and a
// rebuild that skipped such entries would drop every tag and tag link.
bool is_tag_entry(const op_schema::LogEntry& entry) {
  if (!entry.op || !entry.op->op) return false;
  return std::visit(
      [](const auto& op) {
        using T = std::decay_t<decltype(op)>;
        return std::is_same_v<T, op_schema::CreateTag> || std::is_same_v<T, op_schema::RenameTag> ||
               std::is_same_v<T, op_schema::DeleteTag> || std::is_same_v<T, op_schema::AddTagToDoc> ||
               std::is_same_v<T, op_schema::RemoveTagFromDoc>;
      },
      *entry.op->op);
}

bool is_never_applicable(const op_schema::LogEntry& entry, const SyncError& error) {
  return !entry.op || !entry.op->op || error.kind() == SyncError::Kind::InvalidOp;
}

SyncResult<void> replay_records(const LocalStore& store, const std::vector<LocalLogEntry>& entries,
                                const std::optional<RebuildBase>& base);

// Member counts come from the server's member-count updates, which the log does not
// hold, and a role is the server's answer or what the record's creation found in its parent
// when it was made; no entry changes either after that. A rebuild carries both over to the
// records it writes, as it keeps users: replayed after its space is undone, a collection
// would otherwise come back with the empty role (a viewer) where the server still has the
// user as its owner. A stored record that does not decode has nothing to keep.
struct ServerHeld {
  std::int32_t member_count = 0;
  std::string effective_role;
};
using ServerHeldFields = std::map<std::string, ServerHeld>;

template <class Record>
SyncResult<ServerHeldFields> stored_server_held(const LocalStore& store, KvTable table) {
  auto pairs = from_kv(store.kv().scan_all(table));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  ServerHeldFields fields;
  for (const auto& [key, value] : *pairs) {
    auto record = detail::decode_record<Record>(value);
    if (!record || (record->member_count == 0 && record->effective_role.empty())) continue;
    fields.emplace(record->id, ServerHeld{record->member_count, std::move(record->effective_role)});
  }
  return fields;
}

// A count of 0 and an empty role were never set, and leave what the rebuild wrote.
template <class Record, class Get, class Put>
SyncResult<void> restore_server_held(const LocalStore& store, const ServerHeldFields& fields, Get get, Put put) {
  for (const auto& [id, held] : fields) {
    auto record = get(store, id);
    if (!record) return std::unexpected(std::move(record).error());
    if (!record->has_value()) continue;
    Record& rebuilt = **record;
    const auto count = held.member_count != 0 ? held.member_count : rebuilt.member_count;
    const auto& role = held.effective_role.empty() ? rebuilt.effective_role : held.effective_role;
    if (rebuilt.member_count == count && rebuilt.effective_role == role) continue;
    rebuilt.member_count = count;
    rebuilt.effective_role = role;
    if (auto stored = put(store, rebuilt); !stored) return stored;
  }
  return {};
}

// The ids that creations in the log make, split by whether the creating entry is undone.
struct Creations {
  std::set<std::string> undone, live;

  void add(const std::string& id, bool is_undone) { (is_undone ? undone : live).insert(id); }
  // Made only by undone entries: the server, which recomputes the workspace without them,
  // holds no such record (ids are made by their creators, never by two creations apart).
  std::vector<std::string> gone() const {
    std::vector<std::string> ids;
    std::ranges::set_difference(undone, live, std::back_inserter(ids));
    return ids;
  }
};

// Records whose creation is undone must leave the tables, as the server drops them when it
// recomputes the workspace without that entry. Replaying skips the undone creation, but
// the record can still be there: databases and datasources outlive the rebuild (the base
// holds none, and the log only what was created since this device logged it, so their
// tables are not cleared), and the base holds spaces, collections and documents as the
// server had them when its snapshot was made, which may be before the undo (a snapshot
// taken while the creation was live, or one that holds it though its acknowledgement was
// lost with the connection). So a record created only by undone entries is erased (a
// document with its search record), and a database that stays loses the count of a
// datasource that goes. A record some entry that is not undone creates stays.
SyncResult<void> drop_undone_creations(const LocalStore& store, const std::vector<LocalLogEntry>& entries) {
  Creations spaces, collections, documents, databases, datasources;
  for (const auto& logged : entries) {
    if (!logged.entry.op || !logged.entry.op->op) continue;
    std::visit(
        [&](const auto& op) {
          using T = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<T, op_schema::CreateSpace>) spaces.add(op.id, logged.undone);
          else if constexpr (std::is_same_v<T, op_schema::CreateCollection>) collections.add(op.id, logged.undone);
          else if constexpr (std::is_same_v<T, op_schema::CreateDoc>) documents.add(op.id, logged.undone);
          else if constexpr (std::is_same_v<T, op_schema::CreateDatabase>) databases.add(op.id, logged.undone);
          else if constexpr (std::is_same_v<T, op_schema::CreateDatasource>) datasources.add(op.id, logged.undone);
        },
        *logged.entry.op->op);
  }
  for (const auto& id : spaces.gone()) {
    if (auto erased = local_store::erase_space(store, id); !erased) return erased;
  }
  for (const auto& id : collections.gone()) {
    if (auto erased = local_store::erase_collection(store, id); !erased) return erased;
  }
  for (const auto& id : documents.gone()) {
    if (auto erased = local_store::erase_document(store, id); !erased) return erased;
  }
  for (const auto& id : datasources.gone()) {
    auto datasource = local_store::get_datasource(store, id);
    if (!datasource) return std::unexpected(std::move(datasource).error());
    if (!datasource->has_value()) continue;
    auto database = local_store::get_database(store, (*datasource)->database_id);
    if (!database) return std::unexpected(std::move(database).error());
    if (database->has_value() && (*database)->datasource_count > 0) {
      --(*database)->datasource_count;
      if (auto stored = store.put_database(**database); !stored) return stored;
    }
    if (auto erased = local_store::erase_datasource(store, id); !erased) return erased;
  }
  for (const auto& id : databases.gone()) {
    if (auto erased = local_store::erase_database(store, id); !erased) return erased;
  }
  return {};
}

// A record of one of the tables the base fills, by table and id.
using RecordKey = std::pair<KvTable, std::string>;

// The organisation, space, collection or document an entry changes, and whether it
// creates it. None for entries that change none of them (tags, databases, read marks...).
struct Touched {
  RecordKey record;
  bool creates = false;
};

template <class T, class... Kinds>
constexpr bool is_one_of = (std::is_same_v<T, Kinds> || ...);

std::optional<Touched> touched_record(const op_schema::LogEntry& entry) {
  using namespace op_schema;
  if (!entry.op || !entry.op->op) return std::nullopt;
  return std::visit(
      [](const auto& op) -> std::optional<Touched> {
        using T = std::decay_t<decltype(op)>;
        if constexpr (is_one_of<T, CreateOrg, RenameOrg, DeleteOrg>) {
          return Touched{{KvTable::Orgs, op.id}, std::is_same_v<T, CreateOrg>};
        } else if constexpr (is_one_of<T, CreateSpace, RenameSpace, DeleteSpace>) {
          return Touched{{KvTable::Spaces, op.id}, std::is_same_v<T, CreateSpace>};
        } else if constexpr (is_one_of<T, CreateCollection, RenameCollection, DeleteCollection, MoveCollection>) {
          return Touched{{KvTable::Collections, op.id}, std::is_same_v<T, CreateCollection>};
        } else if constexpr (is_one_of<T, CreateDoc, RenameDoc, MoveDoc, UpdateDocThumbnail, TrashDoc, RestoreDoc,
                                       SetDocHasContent, DeleteDoc>) {
          return Touched{{KvTable::Documents, op.id}, std::is_same_v<T, CreateDoc>};
        } else if constexpr (is_one_of<T, AddTagToDoc, RemoveTagFromDoc>) {
          return Touched{{KvTable::Documents, op.document_id}};
        } else {
          return std::nullopt;
        }
      },
      *entry.op->op);
}

// The base holds a record as the server had it when its snapshot was made, and that may
// hold the effect of an entry undone since (a rename, move or trash the snapshot already
// showed, or one whose acknowledgement was lost): replaying the log over the base cannot
// take such an effect back, while the server recomputes the record without it. So a record
// that an undone entry changes is rebuilt from the log alone, from its creation on, with
// every live entry on it whether the base contains it or not. That needs its creation in
// the log and live; a record created before this device logged anything keeps the base's
// record as the best there is, and one whose creation is undone goes (drop_undone_creations).
struct RebuiltFromLog {
  std::set<RecordKey> records;

  bool touches(const op_schema::LogEntry& entry) const {
    if (records.empty()) return false;
    const auto touched = touched_record(entry);
    return touched && records.contains(touched->record);
  }
};

RebuiltFromLog records_rebuilt_from_log(const std::vector<LocalLogEntry>& entries) {
  std::set<RecordKey> undone, created;
  for (const auto& logged : entries) {
    if (is_undo_or_redo(logged.entry)) continue;
    auto touched = touched_record(logged.entry);
    if (!touched) continue;
    if (logged.undone) undone.insert(std::move(touched->record));
    else if (touched->creates) created.insert(std::move(touched->record));
  }
  RebuiltFromLog rebuilt;
  std::ranges::set_intersection(undone, created, std::inserter(rebuilt.records, rebuilt.records.end()));
  return rebuilt;
}

// Takes the base's version of the records to be rebuilt out of the tables: a document with
// its search record and its tag links, which its live entries in the log link again.
SyncResult<void> erase_base_records(const LocalStore& store, const RebuiltFromLog& rebuilt) {
  for (const auto& [table, id] : rebuilt.records) {
    if (auto erased = from_kv(store.kv().remove(table, key_of(id))); !erased) return erased;
    if (table != KvTable::Documents) continue;
    if (auto erased = from_kv(store.kv().remove(KvTable::DocumentSearchIndex, key_of(id))); !erased) return erased;
    auto tag_ids = local_store::document_tag_ids(store, id);
    if (!tag_ids) return std::unexpected(std::move(tag_ids).error());
    for (const auto& tag_id : *tag_ids) {
      if (auto unlinked = local_store::delete_document_tag(store, id, tag_id); !unlinked) return unlinked;
    }
  }
  return {};
}

// The base's records, then every entry that is not undone, not contained in the base and
// not an Undo or Redo, into the given store.
SyncResult<void> replay(const LocalStore& store, const std::vector<LocalLogEntry>& entries,
                        const std::optional<RebuildBase>& base) {
  auto space_fields = stored_server_held<op_schema::Space>(store, KvTable::Spaces);
  if (!space_fields) return std::unexpected(std::move(space_fields).error());
  auto collection_fields = stored_server_held<op_schema::Collection>(store, KvTable::Collections);
  if (!collection_fields) return std::unexpected(std::move(collection_fields).error());
  if (auto replayed = replay_records(store, entries, base); !replayed) return replayed;
  if (auto dropped = drop_undone_creations(store, entries); !dropped) return dropped;
  // A database's creation replayed over its record, which the rebuild keeps, finds it
  // there and changes nothing, so its document would come back unlinked.
  if (auto repaired = detail::repair_database_links(store); !repaired) return repaired;
  if (auto restored = restore_server_held<op_schema::Space>(
          store, *space_fields, [](const LocalStore& s, const std::string& id) { return local_store::get_space(s, id); },
          [](const LocalStore& s, const op_schema::Space& space) { return local_store::put_space(s, space); });
      !restored) {
    return restored;
  }
  return restore_server_held<op_schema::Collection>(
      store, *collection_fields,
      [](const LocalStore& s, const std::string& id) { return local_store::get_collection(s, id); },
      [](const LocalStore& s, const op_schema::Collection& collection) { return local_store::put_collection(s, collection); });
}

SyncResult<void> replay_records(const LocalStore& store, const std::vector<LocalLogEntry>& entries,
                                const std::optional<RebuildBase>& base) {
  if (auto cleared = clear_rebuilt_tables(store); !cleared) return cleared;
  RebuiltFromLog rebuilt;
  if (base.has_value()) {
    if (auto written = write_base(store, base->records); !written) return written;
    rebuilt = records_rebuilt_from_log(entries);
    if (auto erased = erase_base_records(store, rebuilt); !erased) return erased;
  }
  for (const auto& logged : entries) {
    if (logged.undone) continue;
    if (base.has_value() && base->cover.contains(logged.local_seq) && !rebuilt.touches(logged.entry) &&
        !(is_tag_entry(logged.entry) && base->records.tags.empty())) {
      continue;
    }
    // Their marks are already in the log; applying them again would start another
    // rebuild from inside this one.
    if (is_undo_or_redo(logged.entry)) continue;
    auto applied = local_store::apply_log_entry(store, logged.entry);
    if (applied) continue;
    // An entry that can never apply (no operation, or an id refused as a key) would
    // otherwise end every later rebuild at the same place, leaving everything after it
    // out of the tables. It is skipped; a store failure still ends the rebuild.
    if (is_never_applicable(logged.entry, applied.error())) {
      kRebuildLog.warn("Skipping log entry {} that cannot be applied: {}", logged.entry.op_id,
               applied.error().to_string());
      continue;
    }
    return applied;
  }
  return {};
}

}  // namespace

namespace local_store {

SyncResult<void> save_rebuild_base(const LocalStore& store, const op_schema::Snapshot& snapshot) {
  // Under the log lock, so that no entry is numbered or acknowledged between the scan
  // and the write: the cover then says exactly what the log held.
  std::lock_guard lock(store.op_log_mutex());
  return detail::save_rebuild_base_locked(store, detail::rebuild_base_of(snapshot));
}

}  // namespace local_store

namespace detail {

op_schema::Snapshot rebuild_base_of(const op_schema::Snapshot& snapshot) {
  op_schema::Snapshot base;
  base.organizations = snapshot.organizations;
  base.spaces = snapshot.spaces;
  base.collections = snapshot.collections;
  base.documents = snapshot.documents;
  base.tags = snapshot.tags;
  return base;
}

SyncResult<void> save_rebuild_base_locked(const LocalStore& store, const op_schema::Snapshot& base) {
  auto pairs = from_kv(store.kv().scan_all(KvTable::OpLog));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  BaseCover cover;
  for (const auto& [key, value] : *pairs) {
    auto logged = LocalLogEntry::decode(value);
    if (!logged) return std::unexpected(std::move(logged).error());
    cover.high_seq = std::max({cover.high_seq, logged->local_seq,
                               LocalLogEntry::seq_from_key(key).value_or(0)});
    if (!logged->acknowledged) cover.unacknowledged.push_back(logged->local_seq);
    if (logged->undone) cover.undone.push_back(logged->local_seq);
  }
  std::vector<BatchOp> batch;
  batch.push_back(BatchOp::put(KvTable::Meta, to_bytes(base_key), op_schema::encode(base)));
  batch.push_back(BatchOp::put(KvTable::Meta, to_bytes(cover_key), encode_cover(cover)));
  batch.push_back(BatchOp::put(KvTable::Meta, to_bytes(undone_key), encode_undone(cover)));
  return from_kv(store.kv().write_batch(std::move(batch)));
}

}  // namespace detail

namespace local_store {

SyncResult<void> rebuild_tables_from_op_log(const LocalStore& store) {
  // Held to the commit: a submission logged before the load is replayed here, one logged
  // after it waits and then applies on top of the rebuilt tables.
  std::lock_guard lock(store.op_log_mutex());
  detail::BatchedChange change(store);
  if (auto replayed = detail::replay_log_over_base_locked(change.store()); !replayed) return replayed;
  return change.commit();
}

}  // namespace local_store

namespace detail {

namespace {

// Marking the empty group would reach every entry submitted without a group.
SyncError empty_target(bool undone) {
  return SyncError::invalid_op(undone ? "undo target group is empty" : "redo target group is empty");
}

}  // namespace

SyncResult<void> check_undo_target(const op_schema::Op& op) {
  if (!op.op) return {};
  if (const auto* undo = std::get_if<op_schema::Undo>(&*op.op); undo && undo->target_group_id.empty()) {
    return std::unexpected(empty_target(true));
  }
  if (const auto* redo = std::get_if<op_schema::Redo>(&*op.op); redo && redo->target_group_id.empty()) {
    return std::unexpected(empty_target(false));
  }
  return {};
}

SyncResult<void> apply_group_mark(const LocalStore& store, std::string_view target_group_id,
                                  bool undone) {
  if (target_group_id.empty()) return std::unexpected(empty_target(undone));
  auto marked = undone ? local_store::mark_undo_group_undone(store, target_group_id)
                       : local_store::mark_undo_group_redone(store, target_group_id);
  if (!marked) return marked;
  const auto group = agent_tool_manifest::undo_group_id::parse(target_group_id);
  if (std::holds_alternative<agent_tool_manifest::UndoGroupId::Datasource>(group.value)) return {};
  return local_store::rebuild_tables_from_op_log(store);
}

SyncResult<HighMarks> rebuild_base_high_marks(const sync_stack_local::KvStore& kv) {
  HighMarks marks;
  auto cover = from_kv(kv.get(KvTable::Meta, key_of(cover_key)));
  if (!cover) return std::unexpected(std::move(cover).error());
  if (cover->has_value() && (*cover)->size() >= 8) {
    marks.local_seq = *read_little_endian(BytesView(**cover).first(8));
  }
  auto records = from_kv(kv.get(KvTable::Meta, key_of(base_key)));
  if (!records) return std::unexpected(std::move(records).error());
  if (!records->has_value()) return marks;
  auto base = decode_record<op_schema::Snapshot>(**records);
  if (!base) {
    kRebuildLog.warn("The saved rebuild base does not decode; the clock resumes from the log alone: {}",
             base.error().to_string());
    return marks;
  }
  for (const auto& document : base->documents) {
    marks.stamp = std::max(marks.stamp, static_cast<std::uint64_t>(document.modified));
  }
  return marks;
}

SyncResult<void> replay_log_over_base_locked(const LocalStore& store) {
  auto entries = local_store::load_op_log(store);
  if (!entries) return std::unexpected(std::move(entries).error());
  auto base = load_base(store.kv());
  if (!base) return std::unexpected(std::move(base).error());
  return replay(store, *entries, *base);
}

void forget_rebuild_base(std::vector<BatchOp>& batch) {
  batch.push_back(BatchOp::remove(KvTable::Meta, to_bytes(base_key)));
  batch.push_back(BatchOp::remove(KvTable::Meta, to_bytes(cover_key)));
  batch.push_back(BatchOp::remove(KvTable::Meta, to_bytes(undone_key)));
}

}  // namespace detail
}  // namespace sync_lib
