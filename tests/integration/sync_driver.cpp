// sync_driver: one device of the end-to-end sync tests. It opens a store file, runs the
// real SyncClient against a sync URL, and on command runs a seeded random workload through
// the client's builders, LocalStore::submit_op and the database controller: spaces,
// collections, documents with their renames, moves, trash, restore and deletion, tags and
// their links, read marks, databases with rows and cells, and Undo and Redo of its own
// groups. Every record it changes is one it created (its names start with the driver's
// name), so that no record has two writers.
//
//   SYNC_DRIVER_TOKEN=… sync_driver --store FILE --url ws://127.0.0.1:P/sync --org ORG
//                                   --name A --seed 7 [--fast]
//
// Commands, one JSON object a line on standard input; answers, one JSON line each on
// standard output:
//   {"cmd":"work","steps":N}  -> {"op":"<op_id>"} for each operation as it is logged,
//                                then {"ok":true}
//   {"cmd":"backlog","ops":N} -> N new documents, one operation each, then {"ok":true}
//   {"cmd":"seed","documents":N} -> a fixed workspace for the application's end-to-end test
//                                (see Workload::seed), then {"ok":true,"spaces":{name:id},
//                                "collections":{name:id},"tags":[slug…]}
//   {"cmd":"status"}          -> {"ok":true,"pending":n,"cursors":{org:cursor},"status":"Connected"}
//   {"cmd":"dump"}            -> {"ok":true,"dump":{…}}: the canonical dump (see dump())
//   {"cmd":"start"} / {"cmd":"stop"}  the sync engine (it starts with the program)
//   {"cmd":"quit"}            stops the engine and exits
// At start-up it prints {"op":…} for every operation of its own already in the log (a
// restart after a kill), then {"ready":true,"pending":[op_id…]} with the entries it has
// yet to push.
//
// --fast shortens the engine's waits (push cadence 20 ms, back-off steps 10 ms, first
// answer 1 s) so that a test's faults heal in milliseconds.
#include <base/log.hpp>
#include <base/uuid.hpp>
#include <op_schema/codec.hpp>
#include <op_schema/local_log_entry.hpp>
#include <op_schema/schema.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/database_controller.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/op_log.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_lib/sync_engine.hpp>
#include <sync_stack_local/file_kv_store.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using Json = nlohmann::json;
using namespace op_schema;
using namespace std::chrono_literals;
using sync_stack_local::KvTable;
namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "sync_driver: " << what << "\n";
  std::exit(2);
}

template <class T>
T expect(sync_lib::SyncResult<T> result, const char* what) {
  if (!result) fail(std::string(what) + ": " + result.error().to_string());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The protocol's lines; log lines go to standard error (see main).
FILE* protocol_out = stdout;

void print(const Json& line) {
  const std::string text = line.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), protocol_out);
  std::fflush(protocol_out);
}

// ---- The canonical dump: records as JSON objects of their schema fields ----

Json to_json(const DocumentPermission& record);
Json to_json(const ColumnDef& record);
Json to_json(const std::string& value) { return value; }
Json to_json(std::int32_t value) { return value; }
Json to_json(std::int64_t value) { return value; }
Json to_json(std::uint64_t value) { return value; }
Json to_json(bool value) { return value; }
Json to_json(double value) { return value; }
template <class T>
Json to_json(const std::optional<T>& value) {
  return value ? to_json(*value) : Json(nullptr);
}
template <class T>
Json to_json(const std::vector<T>& values) {
  Json out = Json::array();
  for (const auto& value : values) out.push_back(to_json(value));
  return out;
}

#define DRIVER_FIELD_(number, name, type) out[#name] = to_json(record.name);
#define DRIVER_RECORD_(Record)                     \
  Json to_json(const Record& record) {             \
    Json out = Json::object();                     \
    OP_SCHEMA_FIELDS_##Record(DRIVER_FIELD_) return out; \
  }
DRIVER_RECORD_(Organization)
DRIVER_RECORD_(Space)
DRIVER_RECORD_(Collection)
DRIVER_RECORD_(DocumentPermission)
DRIVER_RECORD_(Document)
DRIVER_RECORD_(Tag)
DRIVER_RECORD_(UserProfile)
DRIVER_RECORD_(DatabaseEntity)
DRIVER_RECORD_(ColumnDef)
DRIVER_RECORD_(DatasourceEntity)
#undef DRIVER_RECORD_
#undef DRIVER_FIELD_

std::string text_of(const sync_stack_local::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<sync_stack_local::KvPair> scan(const sync_lib::LocalStore& store, KvTable table) {
  auto pairs = store.kv().scan_all(table);
  if (!pairs) fail("scan: " + pairs.error().message());
  return std::move(*pairs);
}

template <class Record>
std::vector<Record> records_of(const sync_lib::LocalStore& store, KvTable table) {
  std::vector<Record> out;
  for (const auto& [key, value] : scan(store, table)) {
    auto record = op_schema::decode<Record>(value);
    if (!record) fail("a stored record does not decode");
    out.push_back(std::move(*record));
  }
  return out;
}

template <class Record>
Json table_json(const sync_lib::LocalStore& store, KvTable table) {
  Json out = Json::object();
  for (const auto& record : records_of<Record>(store, table)) out[record.id] = to_json(record);
  return out;
}

// A tag's id is made by the device that applies its creation, so tags are named by what
// every device agrees on: organisation, collection and slug.
std::string tag_scope(const Tag& tag) { return tag.org_id + "/" + tag.collection_id.value_or("") + "/" + tag.slug; }

std::uint64_t little_endian(const sync_stack_local::Bytes& bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

std::vector<LocalLogEntry> log_entries(const sync_lib::LocalStore& store) {
  return expect(sync_lib::local_store::load_op_log(store), "load_op_log");
}

// Rows and cells as the database engine makes them from the log, in a fresh folder.
Json rows_json(const sync_lib::SharedLocalStore& store, const std::vector<DatabaseEntity>& databases) {
  const fs::path folder = fs::temp_directory_path() / ("sync-driver-rows-" + base::new_uuid_v4());
  Json out = Json::object();
  {
    sync_lib::DatabaseController controller(folder, store);
    for (const auto& database : databases) {
      auto opened = controller.open_database(database.id);
      if (!opened) {
        out[database.id] = opened.error().to_string();
        continue;
      }
      Json rows = Json::object();
      for (const auto& row : opened->rows) {
        Json cells = Json::object();
        for (const auto& cell : row.cells) cells[cell.column_id] = to_json(cell.value_json);
        rows[row.id] = {{"order_key", row.order_key}, {"created_at", row.created_at}, {"modified_at", row.modified_at},
                        {"created_by", row.created_by}, {"document_id", row.document_id}, {"cells", cells}};
      }
      out[database.id] = {{"datasource", opened->active_datasource.id}, {"rows", rows}};
    }
    controller.close_active_datasource();
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return out;
}

// Everything two devices that have seen the same operations must agree on: the entity
// tables (tags and their links by scope), read stamps, pending database references, the
// log (op_id, acknowledged, undone, server cursor) with the pending entries, and the rows
// and cells of every database.
Json dump(const sync_lib::SharedLocalStore& shared) {
  const sync_lib::LocalStore& store = *shared;
  Json out;
  out["orgs"] = table_json<Organization>(store, KvTable::Orgs);
  out["spaces"] = table_json<Space>(store, KvTable::Spaces);
  out["collections"] = table_json<Collection>(store, KvTable::Collections);
  Json documents = Json::object();
  for (const auto& document : records_of<Document>(store, KvTable::Documents)) {
    Json record = to_json(document);
    // The database engine marks a database's own document modified on the device that
    // edits its rows, in this store only: nothing of it travels.
    if (document.doc_kind == "database") record.erase("modified"), record.erase("modified_by");
    documents[document.id] = std::move(record);
  }
  out["documents"] = documents;
  out["users"] = table_json<UserProfile>(store, KvTable::Users);
  out["databases"] = table_json<DatabaseEntity>(store, KvTable::Databases);
  out["datasources"] = table_json<DatasourceEntity>(store, KvTable::Datasources);

  std::map<std::string, std::string> scope_of_id;
  Json tags = Json::object();
  for (auto tag : records_of<Tag>(store, KvTable::Tags)) {
    scope_of_id[tag.id] = tag_scope(tag);
    const std::string scope = tag_scope(tag);
    tag.id.clear();
    if (tags.contains(scope)) fail("two tags share the scope " + scope);
    tags[scope] = to_json(tag);
  }
  out["tags"] = tags;
  std::set<std::string> links;
  for (const auto& [key, value] : scan(store, KvTable::DocumentTags)) {
    const std::string text = text_of(key);
    const auto zero = text.find('\0');
    const std::string tag_id = text.substr(zero + 1);
    const auto scope = scope_of_id.find(tag_id);
    links.insert(text.substr(0, zero) + " -> " + (scope == scope_of_id.end() ? "missing tag" : scope->second));
  }
  out["document_tags"] = links;

  for (const auto& [name, table] : {std::pair{"document_read_state", KvTable::DocumentReadState},
                                    std::pair{"collection_read_marks", KvTable::CollectionReadMarks}}) {
    Json stamps = Json::object();
    for (const auto& [key, value] : scan(store, table)) {
      stamps[text_of(key)] = little_endian(value);
    }
    out[name] = stamps;
  }
  Json refs = Json::object();
  for (const auto& [key, value] :
       scan(store, KvTable::PendingDatabaseRefs)) {
    refs[text_of(key)] = text_of(value);
  }
  out["pending_database_refs"] = refs;

  Json log = Json::object();
  Json pending = Json::array();
  for (const auto& logged : log_entries(store)) {
    log[logged.entry.op_id] = {{"acknowledged", logged.acknowledged}, {"undone", logged.undone},
                               {"server_cursor", to_json(logged.server_cursor)}};
    if (!logged.acknowledged && !logged.undone) pending.push_back(logged.entry.op_id);
  }
  out["op_log"] = log;
  out["pending"] = pending;
  out["rows"] = rows_json(shared, records_of<DatabaseEntity>(store, KvTable::Databases));
  return out;
}

// ---- The workload ----

class Workload {
 public:
  Workload(sync_lib::SharedSyncClient client, std::string org_id, std::string name, std::uint64_t seed,
           fs::path database_folder)
      : client_(std::move(client)),
        store_(client_->local_store()),
        org_id_(std::move(org_id)),
        name_(std::move(name)),
        rng_(seed),
        controller_(std::move(database_folder), store_) {}

  // Prints every operation of this device in the log not printed yet.
  void report_new_entries() {
    const auto start = LocalLogEntry::key(reported_seq_ + 1);
    const auto end = LocalLogEntry::key(~std::uint64_t{0});
    auto pairs = store_->kv().range(KvTable::OpLog, start, end);
    if (!pairs) fail("op_log range: " + pairs.error().message());
    for (const auto& [key, value] : *pairs) {
      auto logged = LocalLogEntry::decode(value);
      if (!logged) fail("a log entry does not decode");
      reported_seq_ = std::max(reported_seq_, logged->local_seq);
      if (logged->entry.client_id == store_->client_id()) print({{"op", logged->entry.op_id}});
    }
  }

  void create_documents(int count) {
    for (int i = 0; i < count; ++i) ok(client_->create_standalone_document(label("doc"), org_id_));
  }

  // A fixed workspace a person can find their way in: two spaces, three collections, four
  // tags (one of each collection and one of the whole workspace) and `count` documents
  // spread over the collections, titled from short word lists and numbered 1 to `count`
  // (each title its own), so that a filter or a search finds a few of them, or one; every
  // seventh document of a collection carries its collection's tag, every eleventh the
  // workspace's. The same count gives the same titles in the same order.
  Json seed(int count) {
    // Fixed ids and display orders: the sidebar lists spaces by their order and collections by
    // their ids, and the program opens the first collection with documents, so that a run
    // looks like the one before it.
    struct SpaceSeed {
      const char* id;
      const char* name;
    };
    struct CollectionSeed {
      const char* id;
      const char* space_id;
      const char* name;
      const char* tag;
    };
    static constexpr std::array<SpaceSeed, 2> kSpaces{{
        {"00000000-0000-4000-8000-0000000005a1", "Engineering"},
        {"00000000-0000-4000-8000-0000000005a2", "Research"},
    }};
    static constexpr std::array<CollectionSeed, 3> kCollections{{
        {"00000000-0000-4000-8000-000000000c01", kSpaces[0].id, "Design Notes", "Draft"},
        {"00000000-0000-4000-8000-000000000c02", kSpaces[0].id, "Release Plans", "Review"},
        {"00000000-0000-4000-8000-000000000c03", kSpaces[1].id, "Field Studies", "Interview"},
    }};
    static constexpr std::array<const char*, 10> kAdjectives{"Quiet",  "Early",   "Amber", "Northern", "Second",
                                                             "Little", "Painted", "Open",  "Silver",   "Last"};
    static constexpr std::array<const char*, 10> kNouns{"Harbour", "Orbit",  "Ledger", "Meadow",  "Signal",
                                                        "Lantern", "Bridge", "Garden", "Compass", "Kettle"};
    Json spaces = Json::object();
    std::int32_t order = 0;
    for (const auto& space : kSpaces) {
      submit(CreateSpace{space.id, org_id_, space.name, slug_of(space.name), order++});
      spaces[space.name] = space.id;
    }
    Json collections = Json::object();
    Json tags = Json::array();
    std::vector<std::string> collection_ids;
    order = 0;
    for (const auto& collection : kCollections) {
      const auto space = std::ranges::find(kSpaces, std::string_view(collection.space_id), &SpaceSeed::id);
      submit(CreateCollection{collection.id, org_id_, collection.space_id, collection.name, slug_of(collection.name),
                              order++, space->name});
      collections[collection.name] = collection.id;
      collection_ids.push_back(collection.id);
      ok(client_->create_tag(collection.id, collection.tag, slug_of(collection.tag), "#38749C", org_id_));
      tags.push_back(slug_of(collection.tag));
    }
    ok(client_->create_tag("", "Urgent", "urgent", "#D93333", org_id_));
    tags.push_back("urgent");
    // Documents go round the collections: 0, 1, 2, 0, … so each holds about a third.
    for (int i = 0; i < count; ++i) {
      const std::size_t which = static_cast<std::size_t>(i) % kCollections.size();
      const int within = i / static_cast<int>(kCollections.size());
      const std::string title = std::string(kAdjectives[static_cast<std::size_t>(within) % kAdjectives.size()]) + " " +
                                kNouns[static_cast<std::size_t>(within / 10) % kNouns.size()] + " " +
                                std::to_string(i + 1);
      const std::string id = expect(client_->create_document(collection_ids[which], title), "create_document");
      if (within % 7 == 0) ok(client_->add_tag_to_document(id, slug_of(kCollections[which].tag)));
      if (within % 11 == 0) ok(client_->add_tag_to_document(id, "urgent"));
    }
    report_new_entries();
    return {{"ok", true}, {"spaces", spaces}, {"collections", collections}, {"tags", tags}};
  }

  void step() {
    // Weighted choice of an action; one that finds nothing to act on creates instead.
    const int roll = pick(100);
    bool done = false;
    if (roll < 6) done = create_space();
    else if (roll < 9) done = with_own(spaces(), [&](const Space& s) { return ok(client_->rename_space(s.id, label("space"), slug("space"))); });
    else if (roll < 10) done = with_own(spaces(), [&](const Space& s) { return ok(client_->delete_space(s.id)); });
    else if (roll < 18) done = create_collection();
    else if (roll < 21) done = with_own(collections(), [&](const Collection& c) { return ok(client_->rename_collection(c.id, label("collection"), slug("collection"))); });
    else if (roll < 23) done = move_collection();
    else if (roll < 24) done = with_own(collections(), [&](const Collection& c) { return ok(client_->delete_collection(c.id)); });
    else if (roll < 36) done = create_document();
    else if (roll < 44) done = with_own(documents(), [&](const Document& d) { return ok(client_->rename_document(d.id, label("doc"))); });
    else if (roll < 48) done = move_document();
    else if (roll < 52) done = with_own(documents(), [&](const Document& d) { return ok(d.trashed_at == 0 ? client_->trash_document(d.id) : client_->restore_document(d.id)); });
    else if (roll < 54) done = with_own(documents(), [&](const Document& d) { return d.trashed_at != 0 && ok(client_->delete_document(d.id)); });
    else if (roll < 58) done = create_tag();
    else if (roll < 64) done = link_tag();
    else if (roll < 70) done = mark_read();
    else if (roll < 73) done = create_database();
    else if (roll < 82) done = edit_rows();
    else if (roll < 91) done = undo();
    else done = redo();
    if (!done) create_document() || create_collection() || create_space();
    report_new_entries();
  }

 private:
  static bool ok(const sync_lib::SyncResult<void>& result) {
    if (!result) fail("builder: " + result.error().to_string());
    return true;
  }
  template <class T>
  static bool ok(const sync_lib::SyncResult<T>& result) {
    if (!result) fail("builder: " + result.error().to_string());
    return true;
  }

  static std::string slug_of(std::string name) {
    std::ranges::transform(name, name.begin(), [](char c) { return c == ' ' ? '-' : static_cast<char>(std::tolower(c)); });
    return name;
  }
  int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(rng_); }
  std::string number() { return std::to_string(rng_() % 1'000'000'000); }
  std::string label(const std::string& kind) { return name_ + " " + kind + " " + number(); }
  // Slugs stay unique across both devices: a tag is found by its slug.
  std::string slug(const std::string& kind) { return name_ + "-" + kind + "-" + number(); }
  bool is_mine(const std::string& label) const { return label.starts_with(name_ + " "); }

  std::vector<Space> spaces() { return mine(records_of<Space>(*store_, KvTable::Spaces), &Space::name); }
  std::vector<Collection> collections() {
    return mine(records_of<Collection>(*store_, KvTable::Collections), &Collection::name);
  }
  std::vector<Document> documents() {
    auto all = mine(records_of<Document>(*store_, KvTable::Documents), &Document::title);
    std::erase_if(all, [](const Document& d) { return d.doc_kind == "database"; });
    return all;
  }
  template <class Record>
  std::vector<Record> mine(std::vector<Record> records, std::string Record::*label) {
    std::erase_if(records, [&](const Record& r) { return !is_mine(r.*label) || r.org_id != org_id_; });
    return records;
  }
  template <class Record, class Action>
  bool with_own(const std::vector<Record>& records, Action action) {
    if (records.empty()) return false;
    return action(records[pick(static_cast<int>(records.size()))]);
  }

  bool create_space() { return ok(client_->create_space(org_id_, label("space"), slug("space"))); }
  bool create_collection() {
    return with_own(spaces(), [&](const Space& s) {
      return ok(client_->create_collection(org_id_, s.id, label("collection"), slug("collection")));
    });
  }
  bool move_collection() {
    const auto targets = spaces();
    return !targets.empty() && with_own(collections(), [&](const Collection& c) {
      const auto& space = targets[pick(static_cast<int>(targets.size()))];
      return submit(MoveCollection{c.id, space.id});
    });
  }
  bool create_document() {
    if (pick(4) == 0) return ok(client_->create_standalone_document(label("doc"), org_id_));
    return with_own(collections(), [&](const Collection& c) { return ok(client_->create_document(c.id, label("doc"))); });
  }
  bool move_document() {
    const auto targets = collections();
    return !targets.empty() && with_own(documents(), [&](const Document& d) {
      return submit(MoveDoc{d.id, targets[pick(static_cast<int>(targets.size()))].id});
    });
  }
  bool create_tag() {
    std::string collection_id;
    if (const auto all = collections(); !all.empty() && pick(2) == 0) collection_id = all[pick(static_cast<int>(all.size()))].id;
    return ok(client_->create_tag(collection_id, label("tag"), slug("tag"), "#" + number(), org_id_));
  }
  bool link_tag() {
    auto tags = records_of<Tag>(*store_, KvTable::Tags);
    std::erase_if(tags, [&](const Tag& t) { return !is_mine(t.name); });
    if (tags.empty()) return false;
    return with_own(documents(), [&](const Document& d) {
      const auto& tag = tags[pick(static_cast<int>(tags.size()))];
      return ok(pick(3) == 0 ? client_->remove_tag_from_document(d.id, tag.slug)
                             : client_->add_tag_to_document(d.id, tag.slug));
    });
  }
  // Read marks only move forward, so both devices may set them on any record.
  bool mark_read() {
    const auto stamp = static_cast<std::int64_t>(store_->clock()->now());
    if (pick(2) == 0) {
      auto all = records_of<Document>(*store_, KvTable::Documents);
      if (all.empty()) return false;
      return submit(MarkDocRead{all[pick(static_cast<int>(all.size()))].id, stamp});
    }
    auto all = records_of<Collection>(*store_, KvTable::Collections);
    if (all.empty()) return false;
    return submit(MarkCollectionRead{all[pick(static_cast<int>(all.size()))].id, stamp});
  }
  bool create_database() {
    return with_own(collections(), [&](const Collection& c) { return ok(store_->create_database(c.id, label("db"), org_id_)); });
  }
  bool edit_rows() {
    auto databases = records_of<DatabaseEntity>(*store_, KvTable::Databases);
    std::erase_if(databases, [&](const DatabaseEntity& d) { return !is_mine(d.name); });
    if (databases.empty()) return false;
    auto opened = controller_.open_database(databases[pick(static_cast<int>(databases.size()))].id);
    if (!opened) return false;
    if (opened->rows.empty() || pick(3) == 0) return ok(controller_.create_row());
    const auto& row = opened->rows[pick(static_cast<int>(opened->rows.size()))];
    const auto primary = std::ranges::find_if(opened->columns, [](const ColumnDef& c) { return c.is_primary; });
    if (primary == opened->columns.end()) return false;
    const std::string value = Json{{"type", "Text"}, {"value", label("cell")}}.dump();
    return ok(controller_.update_cell(row.id, primary->id, value));
  }

  // This device's undo groups with their entries, Undo and Redo groups left out.
  std::map<std::string, std::vector<LocalLogEntry>> own_groups() {
    std::map<std::string, std::vector<LocalLogEntry>> groups;
    std::set<std::string> undo_redo;
    for (auto& logged : log_entries(*store_)) {
      if (logged.entry.client_id != store_->client_id() || logged.entry.undo_group_id.empty()) continue;
      const auto& op = logged.entry.op;
      if (op && op->op && (std::holds_alternative<Undo>(*op->op) || std::holds_alternative<Redo>(*op->op))) {
        undo_redo.insert(logged.entry.undo_group_id);
      }
      groups[logged.entry.undo_group_id].push_back(std::move(logged));
    }
    for (const auto& group : undo_redo) groups.erase(group);
    return groups;
  }
  // Only a group the server has whole: one that never reached it cannot be found there.
  bool undo() {
    std::vector<std::string> candidates;
    for (const auto& [group, entries] : own_groups()) {
      if (std::ranges::all_of(entries, [](const LocalLogEntry& e) { return e.acknowledged && !e.undone; })) {
        candidates.push_back(group);
      }
    }
    if (candidates.empty()) return false;
    return submit(Undo{candidates[pick(static_cast<int>(candidates.size()))]});
  }
  bool redo() {
    std::vector<std::string> candidates;
    for (const auto& [group, entries] : own_groups()) {
      if (std::ranges::all_of(entries, [](const LocalLogEntry& e) { return e.undone; })) candidates.push_back(group);
    }
    if (candidates.empty()) return false;
    return submit(Redo{candidates[pick(static_cast<int>(candidates.size()))]});
  }
  template <class Kind>
  bool submit(Kind kind) {
    Op op;
    op.op = std::move(kind);
    return ok(store_->submit_op(std::move(op), base::new_uuid_v4()));
  }

  sync_lib::SharedSyncClient client_;
  sync_lib::SharedLocalStore store_;
  std::string org_id_;
  std::string name_;
  std::mt19937_64 rng_;
  sync_lib::DatabaseController controller_;
  std::uint64_t reported_seq_ = 0;
};

std::string status_name(sync_lib::SyncStatus status) {
  switch (status) {
    case sync_lib::SyncStatus::Disconnected: return "Disconnected";
    case sync_lib::SyncStatus::Connecting: return "Connecting";
    case sync_lib::SyncStatus::Syncing: return "Syncing";
    case sync_lib::SyncStatus::Connected: return "Connected";
    case sync_lib::SyncStatus::Error: return "Error";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  // The log writes to standard output: it goes to standard error instead, and the
  // protocol keeps the original standard output for itself.
  protocol_out = ::fdopen(::dup(STDOUT_FILENO), "w");
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  base::log::install();
  std::map<std::string, std::string> args;
  bool fast = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--fast") {
      fast = true;
    } else if (word.starts_with("--") && i + 1 < argc) {
      args[word.substr(2)] = argv[++i];
    } else {
      fail("unexpected argument " + word);
    }
  }
  for (const char* required : {"store", "url", "org", "name", "seed"}) {
    if (!args.contains(required)) fail(std::string("missing --") + required);
  }
  const char* token = std::getenv("SYNC_DRIVER_TOKEN");
  if (token == nullptr) fail("SYNC_DRIVER_TOKEN is not set");

  auto kv = sync_stack_local::FileKvStore::open(args["store"]);
  if (!kv) fail("cannot open the store: " + kv.error().message());
  sync_lib::SyncClientOptions options;
  if (fast) {
    options.engine_timings = {.first_answer_limit = 1s, .receive_window = 20ms, .backoff_step = 10ms, .stop_wait = 1s};
  }
  auto client = expect(sync_lib::SyncClient::open(std::make_shared<sync_stack_local::FileKvStore>(std::move(*kv)),
                                                  std::move(options)),
                       "SyncClient::open");

  Workload workload(client, args["org"], args["name"], std::stoull(args["seed"]),
                    fs::path(args["store"]).concat(".databases"));
  workload.report_new_entries();
  // What this device still has to push as it starts: after a kill, the test finds here the
  // operations the server had appended before their acknowledgement was handled.
  Json pending = Json::array();
  for (const auto& logged : expect(sync_lib::op_log_reader::read_unsynced_entries(*client->local_store()), "pending")) {
    pending.push_back(logged.entry.op_id);
  }

  runtime::Runtime rt({.worker_threads = 2});
  rt.block_on([](sync_lib::SyncClient& client, std::string token, std::string url) -> runtime::Task<void> {
    co_await client.set_auth_token(std::move(token));
    co_await client.set_server_url(std::move(url));
    client.start_engine();
  }(*client, token, args["url"]));
  print({{"ready", true}, {"pending", pending}});

  for (std::string line; std::getline(std::cin, line);) {
    const Json command = Json::parse(line, nullptr, false);
    const std::string cmd = command.is_object() ? command.value("cmd", "") : "";
    if (cmd == "work") {
      for (int i = 0, steps = command.value("steps", 1); i < steps; ++i) workload.step();
      print({{"ok", true}});
    } else if (cmd == "backlog") {
      // A plain backlog for the benchmarks: one new document per operation.
      for (int i = 0, count = command.value("ops", 1); i < count; ++i) workload.create_documents(1);
      workload.report_new_entries();
      print({{"ok", true}});
    } else if (cmd == "seed") {
      print(workload.seed(command.value("documents", 1000)));
    } else if (cmd == "status") {
      const auto pending = expect(sync_lib::op_log_reader::read_unsynced_entries(*client->local_store()), "pending");
      Json cursors = Json::object();
      for (const auto& [org, cursor] : expect(sync_lib::local_store::load_org_cursors(*client->local_store()), "cursors")) {
        cursors[org] = cursor;
      }
      print({{"ok", true}, {"pending", pending.size()}, {"cursors", cursors},
             {"status", status_name(rt.block_on(client->engine()->status()))}});
    } else if (cmd == "dump") {
      print({{"ok", true}, {"dump", dump(client->local_store())}});
    } else if (cmd == "start") {
      rt.block_on([](sync_lib::SyncClient& client) -> runtime::Task<void> {
        client.start_engine();
        co_return;
      }(*client));
      print({{"ok", true}});
    } else if (cmd == "stop") {
      rt.block_on(client->engine()->stop());
      print({{"ok", true}});
    } else if (cmd == "quit") {
      break;
    } else {
      print({{"error", "unknown command: " + line}});
    }
  }
  rt.block_on(client->engine()->stop());
  return 0;
}
