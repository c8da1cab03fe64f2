// The sync engine against a fake transport and the in-memory store: what a push sends
// (checked with protoc as well), what a remote operation stores, logs and announces, the
// refresh after a rejection, and the lossy announcement.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "collab_fixture.hpp"
#include "fake_transport.hpp"
#include "op_schema/codec.hpp"
#include "op_schema/local_log_entry.hpp"
#include "store_fixture.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/read_state.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_engine.hpp"
#include "workload.hpp"

namespace sync_lib::testing {
namespace {

using namespace op_schema;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using sync_stack_local::StoreError;

// Each test gets an empty in-memory store, a client opened on it, a fake transport and an engine
// built over the client's store and change channel. Tests call the engine directly, then look at
// the transport, the tables or a receiver taken from the client. A test that loops over cases has
// to replace memory, client and engine together, because the engine holds the store of the client
// it was built from.
class SyncEngineTest : public ::testing::Test {
 public:
  SyncEngineTest() {
    // Default member initialisers run before the constructor body, so memory and transport already
    // exist here although they are declared further down.
    client = SyncClient::open(memory).value();
    // This engine is separate from the one the client owns. It shares the client's store and
    // change sender, so what it announces reaches receivers activated from the client.
    engine = std::make_shared<SyncEngine>(client->local_store(), transport, client->remote_change_tx());
  }

  LocalStore& store() { return *client->local_store(); }

  // A log entry written as the log holds it.
  void log(std::uint64_t seq, std::string op_id, std::optional<Op> op, bool acknowledged = false,
           bool undone = false) {
    // Writing the record directly, without submit_op, lets a test choose the sequence number, the
    // operation id and the flags, and store entries whose operation is absent or has no kind.
    LocalLogEntry logged;
    logged.local_seq = seq;
    logged.acknowledged = acknowledged;
    logged.undone = undone;
    logged.entry.schema_version = 1;
    logged.entry.op_id = std::move(op_id);
    logged.entry.client_id = "c";
    logged.entry.op = std::move(op);
    // The key is derived from the same number as local_seq. The two must agree, as the racing test
    // further down checks for entries the store writes itself.
    const auto key = LocalLogEntry::key(seq);
    // A fatal assertion leaves this helper but not the test that called it, so a failed write
    // shows up as a failure here and the test carries on.
    ASSERT_TRUE(store().kv().put(KvTable::OpLog, key, logged.encode()));
  }

  // Puts the bytes under the document's key without encoding a Document, which is how a test gets
  // a record that cannot be decoded.
  void raw_document_value(std::string_view id, const Bytes& value) {
    ASSERT_TRUE(memory->put(KvTable::Documents, bytes(id), value));
  }

  // Takes what is queued and stops at the first empty read, without waiting. Call it once the
  // engine call has returned; the events come back in the order they were sent, and comparisons
  // rely on that order.
  std::vector<SyncEvent> drain(runtime::broadcast::Receiver<SyncEvent>& receiver) {
    std::vector<SyncEvent> events;
    while (auto event = receiver.try_recv()) events.push_back(std::move(*event));
    return events;
  }

  std::shared_ptr<MemoryKvStore> memory = std::make_shared<MemoryKvStore>();
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<SyncClient> client;
  std::shared_ptr<SyncEngine> engine;
  // Declared last and so destroyed first: the runtime goes while the engine, client and store it
  // may still refer to exist.
  TestRuntime rt;
};

// protoc with the schema's .proto transcription, as an independent reader of what we send.
std::string protoc_decode(const std::string& type, const std::string& bytes) {
  // The name depends on the process alone, so calls within one process must follow one another, as
  // they do here.
  const auto path = std::filesystem::temp_directory_path() / ("sync-engine-push-" + std::to_string(::getpid()));
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // protoc opens the file.
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string command = "protoc --decode=caldenmoor.sync." + type + " --proto_path=" + varlo_test::source_dir() +
                              "/op-schema/tests sync_schema.proto < " + path.string();
  std::string text;
  // If the pipe cannot be opened the text stays empty, and the caller's comparison of operation
  // ids fails.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    while (const auto got = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, got);
    // pclose returns the command's exit status, so bytes that protoc cannot decode, or a protoc
    // that is not installed, fail here with the command printed.
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  std::filesystem::remove(path);
  return text;
}

// Collects the quoted value after each op_id label, in text order. This relies on ids that contain
// no quote characters.
std::vector<std::string> op_ids_in(const std::string& text) {
  std::vector<std::string> ids;
  for (auto at = text.find("op_id: \""); at != std::string::npos; at = text.find("op_id: \"", at + 1)) {
    // The label with its opening quote is 8 characters long. For op_id: "op-3" found at 0, the
    // value starts at 8, the closing quote is at 12, and the 4 characters between are op-3.
    const auto start = at + 8;
    ids.push_back(text.substr(start, text.find('"', start) - start));
  }
  return ids;
}

TEST_F(SyncEngineTest, APushSendsThePendingEntriesInSequenceOrderInOneMessage) {
  // The entries are written in the order 7, 3, 5, 9, 4, 6, so a push that followed the order of
  // writing would fail the check. Numbers 4 and 6 are settled, one acknowledged and one undone,
  // which leaves 3, 5, 7, 9.
  log(7, "op-7", Op{RenameDoc{"d", "Seven"}});
  log(3, "op-3", Op{CreateTag{"c", "Urgent", "urgent", "#f00", "o"}});
  // An operation that is present but has no kind differs from the absent operation in entry 9.
  // Both are pending and both must be sent.
  log(5, "op-5", Op{});
  log(9, "op-9", std::nullopt);
  log(4, "op-acknowledged", Op{DeleteTag{"t"}}, true);
  log(6, "op-undone", Op{DeleteTag{"t"}}, false, true);
  base::LogCapture capture("info");
  ASSERT_TRUE(rt.block_on(engine->push_unsynced_ops()));

  const auto sent = transport->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, sync_stack_local::TransportMessage::Kind::Binary);
  // The ids are first read by protoc, so a mistake shared by the project's encoder and decoder
  // cannot hide here. The project's decoder then checks the contents.
  EXPECT_THAT(op_ids_in(protoc_decode("ClientMessage", sent[0].payload)),
              ElementsAre("op-3", "op-5", "op-7", "op-9"));
  const auto decoded = decode<ClientMessage>(std::span(
      reinterpret_cast<const std::uint8_t*>(sent[0].payload.data()), sent[0].payload.size()));
  ASSERT_TRUE(decoded);
  const auto& ops = std::get<PushOps>(*decoded->message).ops;
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].op, (Op{CreateTag{"c", "Urgent", "urgent", "#f00", "o"}}));
  // Index 3 is the entry with sequence 9: the absent operation comes back absent, not as an empty
  // one.
  EXPECT_EQ(ops[3].op, std::nullopt);
  // Four entries give three lines of their own and a total. The entry without an operation has no
  // line but is counted, and the rename, whose kind has no wording of its own, is logged by
  // number.
  EXPECT_THAT(capture.lines(),
              ElementsAre("INFO sync_lib::sync_engine:   → Pushing CreateTag: name=Urgent, slug=urgent, "
                          "collection_id='c', org_id='o'",
                          "INFO sync_lib::sync_engine:   → Pushing op with no variant",
                          "INFO sync_lib::sync_engine:   → Pushing op: Discriminant(11)",
                          "INFO sync_lib::sync_engine: Pushing 4 unsynced ops"));

  // Nothing changed in the log: the same entries go out again with the next push.
  ASSERT_TRUE(rt.block_on(engine->push_unsynced_ops()));
  ASSERT_EQ(transport->sent().size(), 2u);
  // A push does not acknowledge what it sent. Entries stay pending until they are acknowledged, so
  // the repeated message equals the first.
  EXPECT_EQ(transport->sent()[1], sent[0]);
}

// These tag kinds have their own wording, with the ids and slugs taken from the operation. The
// lines follow the sequence numbers and the total comes last.
TEST_F(SyncEngineTest, PushLinesNameTheTagKinds) {
  log(1, "a", Op{DeleteTag{"t-1"}});
  log(2, "b", Op{AddTagToDoc{"d-1", "urgent"}});
  log(3, "c", Op{RemoveTagFromDoc{"d-2", "later"}});
  base::LogCapture capture("info");
  ASSERT_TRUE(rt.block_on(engine->push_unsynced_ops()));
  EXPECT_THAT(capture.lines(), ElementsAre("INFO sync_lib::sync_engine:   → Pushing DeleteTag: id=t-1",
                                           "INFO sync_lib::sync_engine:   → Pushing AddTag: doc=d-1, slug=urgent",
                                           "INFO sync_lib::sync_engine:   → Pushing RemoveTag: doc=d-2, slug=later",
                                           "INFO sync_lib::sync_engine: Pushing 3 unsynced ops"));
}

TEST_F(SyncEngineTest, NothingPendingSendsAndLogsNothing) {
  // The first pass runs over an empty log, the second over a log whose entries are all settled.
  // Both must look the same from outside.
  for (const bool with_settled_entries : {false, true}) {
    if (with_settled_entries) {
      log(1, "acknowledged", Op{DeleteTag{"t"}}, true);
      log(2, "undone", Op{DeleteTag{"t"}}, false, true);
    }
    // Capturing from trace level makes the check cover lines of every level, not just the info
    // lines a push normally writes.
    base::LogCapture capture("trace");
    ASSERT_TRUE(rt.block_on(engine->push_unsynced_ops()));
    EXPECT_THAT(transport->sent(), IsEmpty());
    EXPECT_THAT(capture.lines(), IsEmpty());
  }
}

TEST_F(SyncEngineTest, ARefusedSendIsReportedWithTheTransportsText) {
  log(1, "a", Op{DeleteTag{"t"}});
  transport->fail_sends(StoreError::transport("not connected"));
  const auto pushed = rt.block_on(engine->push_unsynced_ops());
  // The transport's message is kept whole behind the engine's own prefix, and the error kind
  // becomes Other.
  EXPECT_TRUE(fails_with(pushed, SyncError::Kind::Other, "Failed to push ops: transport error: not connected"));
  // The failed send leaves the entry unsynced, so a later push picks it up again.
  EXPECT_EQ(op_log_reader::read_unsynced_entries(store()).value().size(), 1u);
}

// Every kind of remote operation over the same small workspace: what the store holds
// afterwards, what is announced, and that the entry is logged as acknowledged with its
// cursor. Records that the operation names but the store lacks announce nothing.
TEST_F(SyncEngineTest, EveryKindOfRemoteOperationIsAppliedLoggedAndAnnounced) {
  using Events = std::vector<SyncEvent>;
  using Check = std::function<void(LocalStore&)>;
  struct Case {
    std::string name;
    Op op;
    // A function and not a list, because an expected event often carries the whole record as it
    // stands after the operation. It is called once the engine has applied the entry.
    std::function<Events(LocalStore&)> announced;
    // Optional: a row without it checks the announcement and the log entry alone.
    Check stored = nullptr;
  };
  // These readers unwrap the read's result and return the optional inside it. A failed read
  // therefore stops the test, while a record that is not there can be compared with nullopt.
  const auto org = [](LocalStore& s, const char* id) { return local_store::get_organization(s, id).value(); };
  const auto space = [](LocalStore& s, const char* id) { return local_store::get_space(s, id).value(); };
  const auto collection = [](LocalStore& s, const char* id) { return local_store::get_collection(s, id).value(); };
  const auto document = [](LocalStore& s, const char* id) { return local_store::get_document(s, id).value(); };
  const auto tag = [](LocalStore& s, const char* id) { return local_store::get_tag(s, id).value(); };
  const auto database = [](LocalStore& s, const char* id) { return local_store::get_database(s, id).value(); };
  const auto datasource = [](LocalStore& s, const char* id) { return local_store::get_datasource(s, id).value(); };
  const auto none = [](LocalStore&) { return Events{}; };
  // For events that can be written down in advance. The inner lambda copies the event, so it does
  // not depend on the argument that made it.
  const auto just = [](SyncEvent event) { return [event](LocalStore&) { return Events{event}; }; };
  // Reads document "d" when called, so the expected event holds the changed record, such as the
  // new title after RenameDoc.
  const auto document_updated = [document](LocalStore& s) {
    return Events{sync_event::DocumentUpdated{document(s, "d").value()}};
  };
  const auto datasource_changed = just(sync_event::DatasourceChanged{"ds"});
  // Returns the column ids in stored order, so the AddColumn row also checks that the new column
  // comes after the existing one.
  const auto columns = [datasource](LocalStore& s) {
    std::vector<std::string> ids;
    const auto stored = datasource(s, "ds");
    for (const auto& column : stored->columns) ids.push_back(column.id);
    return ids;
  };

  // The ids refer to the records that the loop below writes before each row. As each row starts
  // from a new store, DeleteOrg cannot disturb the rows after it, and the order of rows has no
  // effect on the results.
  const std::vector<Case> cases = {
      {"CreateOrg", Op{CreateOrg{"o-2", "Two", "two"}},
       [org](LocalStore& s) { return Events{sync_event::OrganizationCreated{org(s, "o-2").value()}}; },
       [org](LocalStore& s) { EXPECT_EQ(org(s, "o-2")->name, "Two"); }},
      {"RenameOrg", Op{RenameOrg{"o", "Renamed", "r"}},
       [org](LocalStore& s) { return Events{sync_event::OrganizationUpdated{org(s, "o").value()}}; },
       [org](LocalStore& s) { EXPECT_EQ(org(s, "o")->name, "Renamed"); }},
      {"RenameOrg of an organisation not stored", Op{RenameOrg{"o-none", "N", "n"}}, none,
       [org](LocalStore& s) { EXPECT_EQ(org(s, "o-none"), std::nullopt); }},
      {"DeleteOrg", Op{DeleteOrg{"o"}}, just(sync_event::OrganizationDeleted{"o"}),
       [org](LocalStore& s) { EXPECT_EQ(org(s, "o"), std::nullopt); }},
      {"CreateSpace", Op{CreateSpace{"s-2", "o", "Two", "two", 1}},
       [space](LocalStore& s) { return Events{sync_event::SpaceCreated{space(s, "s-2").value()}}; },
       [space](LocalStore& s) { EXPECT_EQ(space(s, "s-2")->name, "Two"); }},
      {"RenameSpace", Op{RenameSpace{"s", "Renamed", "r"}},
       [space](LocalStore& s) { return Events{sync_event::SpaceUpdated{space(s, "s").value()}}; },
       [space](LocalStore& s) { EXPECT_EQ(space(s, "s")->name, "Renamed"); }},
      {"DeleteSpace", Op{DeleteSpace{"s"}}, just(sync_event::SpaceDeleted{"s"}),
       [space](LocalStore& s) { EXPECT_EQ(space(s, "s"), std::nullopt); }},
      {"CreateCollection", Op{CreateCollection{"c-2", "o", "s", "Two", "two", 1, "Space"}},
       [collection](LocalStore& s) { return Events{sync_event::CollectionCreated{collection(s, "c-2").value()}}; },
       [collection](LocalStore& s) { EXPECT_EQ(collection(s, "c-2")->name, "Two"); }},
      {"RenameCollection", Op{RenameCollection{"c", "Renamed", "r"}},
       [collection](LocalStore& s) { return Events{sync_event::CollectionUpdated{collection(s, "c").value()}}; },
       [collection](LocalStore& s) { EXPECT_EQ(collection(s, "c")->name, "Renamed"); }},
      {"DeleteCollection", Op{DeleteCollection{"c"}}, just(sync_event::CollectionDeleted{"c"}),
       [collection](LocalStore& s) { EXPECT_EQ(collection(s, "c"), std::nullopt); }},
      {"MoveCollection", Op{MoveCollection{"c", "s-2"}},
       [collection](LocalStore& s) { return Events{sync_event::CollectionUpdated{collection(s, "c").value()}}; },
       [collection](LocalStore& s) { EXPECT_EQ(collection(s, "c")->space_id, "s-2"); }},
      {"MoveCollection of a collection not stored", Op{MoveCollection{"c-none", "s-2"}}, none},
      {"CreateDoc", Op{CreateDoc{"d-2", "c", "Two", "o", ""}},
       [document](LocalStore& s) { return Events{sync_event::DocumentCreated{document(s, "d-2").value()}}; },
       [document](LocalStore& s) { EXPECT_EQ(document(s, "d-2")->title, "Two"); }},
      {"RenameDoc", Op{RenameDoc{"d", "Renamed"}}, document_updated,
       [document](LocalStore& s) { EXPECT_EQ(document(s, "d")->title, "Renamed"); }},
      {"RenameDoc of a document not stored", Op{RenameDoc{"d-none", "N"}}, none,
       [document](LocalStore& s) { EXPECT_EQ(document(s, "d-none"), std::nullopt); }},
      {"DeleteDoc", Op{DeleteDoc{"d-trashed"}}, just(sync_event::DocumentDeleted{"d-trashed"}),
       [document](LocalStore& s) { EXPECT_EQ(document(s, "d-trashed"), std::nullopt); }},
      {"MoveDoc", Op{MoveDoc{"d", "c-2"}}, document_updated,
       [document](LocalStore& s) { EXPECT_EQ(document(s, "d")->collection_id, "c-2"); }},
      {"UpdateDocThumbnail", Op{UpdateDocThumbnail{"d", "https://t/1.png", 5, ""}}, document_updated,
       [document](LocalStore& s) { EXPECT_EQ(document(s, "d")->thumbnail_url, "https://t/1.png"); }},
      {"TrashDoc", Op{TrashDoc{"d"}}, document_updated,
       [document](LocalStore& s) { EXPECT_NE(document(s, "d")->trashed_at, 0); }},
      {"RestoreDoc", Op{RestoreDoc{"d-trashed"}},
       [document](LocalStore& s) { return Events{sync_event::DocumentUpdated{document(s, "d-trashed").value()}}; },
       [document](LocalStore& s) { EXPECT_EQ(document(s, "d-trashed")->trashed_at, 0); }},
      {"SetDocHasContent", Op{SetDocHasContent{"d", true}}, document_updated,
       [document](LocalStore& s) { EXPECT_TRUE(document(s, "d")->has_body_content); }},
      {"CreateTag", Op{CreateTag{"c", "Later", "later", "", "o"}},
       [](LocalStore& s) {
         // CreateTag carries no tag id, so the new tag is looked up by organisation, slug and
         // collection.
         return Events{sync_event::TagCreated{local_store::find_tag(s, "o", "later", "c").value().value()}};
       }},
      {"RenameTag", Op{RenameTag{"t", "Renamed", "urgent", ""}},
       [tag](LocalStore& s) { return Events{sync_event::TagUpdated{tag(s, "t").value()}}; },
       [tag](LocalStore& s) { EXPECT_EQ(tag(s, "t")->name, "Renamed"); }},
      {"DeleteTag", Op{DeleteTag{"t"}}, just(sync_event::TagDeleted{"t"}),
       [tag](LocalStore& s) { EXPECT_EQ(tag(s, "t"), std::nullopt); }},
      {"AddTagToDoc", Op{AddTagToDoc{"d", "urgent"}}, just(sync_event::DocumentTagsChanged{"d", {"urgent"}})},
      {"RemoveTagFromDoc", Op{RemoveTagFromDoc{"d-tagged", "urgent"}},
       just(sync_event::DocumentTagsChanged{"d-tagged", {}})},
      {"GrantAccess", Op{GrantAccess{"space", "s", "u-2", "editor"}}, none},
      {"RevokeAccess", Op{RevokeAccess{"space", "s", "u-2"}}, none},
      {"ShareDoc", Op{ShareDoc{"d", "u-2", "editor"}}, document_updated},
      {"UpdateDocPermission", Op{UpdateDocPermission{"d", "u-2", "viewer"}}, document_updated},
      {"RemoveDocPermission", Op{RemoveDocPermission{"d", "u-2"}}, document_updated},
      {"BulkShareDoc", Op{BulkShareDoc{"d", {UserRole{"u-2", "editor"}}}}, document_updated},
      {"MarkDocRead", Op{MarkDocRead{"d", 42}}, just(sync_event::DocumentMarkedRead{"d", 42}),
       [](LocalStore& s) { EXPECT_EQ(local_store::load_document_read_states(s).value().at("d"), 42); }},
      {"MarkCollectionRead", Op{MarkCollectionRead{"c", 43}}, just(sync_event::CollectionMarkedRead{"c", 43}),
       [](LocalStore& s) { EXPECT_EQ(local_store::load_collection_read_marks(s).value().at("c"), 43); }},
      {"SubscribeDoc", Op{SubscribeDoc{"d"}}, none},
      {"UnsubscribeDoc", Op{UnsubscribeDoc{"d"}}, none},
      {"MuteDoc", Op{MuteDoc{"d"}}, none},
      {"UnmuteDoc", Op{UnmuteDoc{"d"}}, none},
      {"PinTag", Op{PinTag{"home", "urgent", "o"}}, just(sync_event::TagPinned{"home", "urgent", "o"})},
      {"UnpinTag", Op{UnpinTag{"home", "urgent", "o"}}, just(sync_event::TagUnpinned{"home", "urgent", "o"})},
      {"ShareResource", Op{ShareResource{"database", "db", "u-2", "viewer"}},
       just(sync_event::PermissionGranted{"database", "db", "u-2", "viewer"})},
      {"UpdateResourcePermission", Op{UpdateResourcePermission{"database", "db", "u-2", "editor"}},
       just(sync_event::PermissionUpdated{"database", "db", "u-2", "editor"})},
      {"RemoveResourcePermission", Op{RemoveResourcePermission{"database", "db", "u-2"}},
       just(sync_event::PermissionRemoved{"database", "db", "u-2"})},
      {"CreateDatabase announces its document again, now linked", Op{CreateDatabase{"db-2", "o", "c", "Plan", "d"}},
       [document](LocalStore& s) { return Events{sync_event::DocumentCreated{document(s, "d").value()}}; },
       [document](LocalStore& s) { EXPECT_EQ(document(s, "d")->database_id, "db-2"); }},
      {"CreateDatabase before its document", Op{CreateDatabase{"db-3", "o", "c", "Plan", "d-later"}}, none},
      {"RenameDatabase", Op{RenameDatabase{"db", "Renamed"}}, none,
       [database](LocalStore& s) { EXPECT_EQ(database(s, "db")->name, "Renamed"); }},
      {"DeleteDatabase", Op{DeleteDatabase{"db"}}, none,
       [database, datasource](LocalStore& s) {
         // Deleting a database takes its tables with it: "ds" names "db" as its database and must
         // be gone as well, although the operation mentions the database alone.
         EXPECT_EQ(database(s, "db"), std::nullopt);
         EXPECT_EQ(datasource(s, "ds"), std::nullopt);
       }},
      {"CreateDatasource", Op{CreateDatasource{"ds-2", "db", "Two", 2.0}}, none,
       [database](LocalStore& s) { EXPECT_EQ(database(s, "db")->datasource_count, 2); }},
      {"RenameDatasource", Op{RenameDatasource{"ds", "Renamed"}}, none,
       [datasource](LocalStore& s) { EXPECT_EQ(datasource(s, "ds")->name, "Renamed"); }},
      {"DeleteDatasource", Op{DeleteDatasource{"ds"}}, none,
       [datasource](LocalStore& s) { EXPECT_EQ(datasource(s, "ds"), std::nullopt); }},
      {"AddColumn", Op{AddColumn{"ds", "col-2", "Due", "date", "{}", 2.0, false, "", ""}}, datasource_changed,
       [columns](LocalStore& s) { EXPECT_THAT(columns(s), ElementsAre("col", "col-2")); }},
      {"UpdateColumn", Op{UpdateColumn{"ds", "col", "Title", "text", "{}", "", "", "text"}}, datasource_changed,
       [datasource](LocalStore& s) { EXPECT_EQ(datasource(s, "ds")->columns.at(0).name, "Title"); }},
      {"RemoveColumn", Op{RemoveColumn{"ds", "col"}}, datasource_changed,
       [columns](LocalStore& s) { EXPECT_THAT(columns(s), IsEmpty()); }},
      {"ReorderColumn", Op{ReorderColumn{"ds", "col", 9.0}}, datasource_changed,
       [datasource](LocalStore& s) { EXPECT_EQ(datasource(s, "ds")->columns.at(0).order_key, 9.0); }},
      {"Undo of a group this store never logged", Op{Undo{"g-elsewhere"}}, none},
      {"Redo of a group this store never logged", Op{Redo{"g-elsewhere"}}, none},
      {"CreateRow", Op{CreateRow{"ds", "r", 1.0, "", "d-row"}}, datasource_changed},
      {"UpdateCell", Op{UpdateCell{"ds", "r", "col", "\"x\""}}, datasource_changed},
      {"DeleteRowOp", Op{DeleteRowOp{"ds", "r"}}, datasource_changed},
      {"ReorderRow", Op{ReorderRow{"ds", "r", 2.0}}, datasource_changed},
      {"SetColumnRbacRule", Op{SetColumnRbacRule{"ds", "col", "role", "read"}},
       just(sync_event::ColumnRbacChanged{"ds", "col"})},
      {"RemoveColumnRbacRule", Op{RemoveColumnRbacRule{"ds", "col", "role"}},
       just(sync_event::ColumnRbacChanged{"ds", "col"})},
      {"SetDatasourceMeta", Op{SetDatasourceMeta{"ds", "view", "{}"}}, datasource_changed},
  };
  // Some kinds have several rows, such as RenameDoc for a stored and an unknown document, so
  // distinct variant indexes are counted, not rows. A kind added to op::Variant without a row here
  // fails the assertion.
  std::set<std::size_t> kinds;
  for (const auto& c : cases) kinds.insert(c.op.op->index());
  ASSERT_EQ(kinds.size(), std::variant_size_v<op::Variant>) << "a row for every kind";

  // Incremented before use, so the first row gets operation id remote-101 and cursor 101. Both
  // stay unique across rows.
  std::uint64_t cursor = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Memory, client and engine are replaced together. An engine kept from the previous row would
    // go on writing to that row's store.
    memory = std::make_shared<MemoryKvStore>();
    client = SyncClient::open(memory).value();
    engine = std::make_shared<SyncEngine>(client->local_store(), transport, client->remote_change_tx());
    // The workspace is written straight into the tables, which adds no log entries. That is what
    // lets the last check of the loop expect an empty list of unsynced entries.
    ASSERT_TRUE(store().put_organization(Organization{.id = "o", .name = "Org"}));
    ASSERT_TRUE(local_store::put_space(store(), Space{.id = "s", .org_id = "o", .name = "Space"}));
    ASSERT_TRUE(local_store::put_collection(store(), Collection{.id = "c", .org_id = "o", .space_id = "s", .name = "Col"}));
    ASSERT_TRUE(store().put_document(Document{.id = "d", .collection_id = "c", .title = "Doc", .org_id = "o"}));
    // The time must not be 0, which means not trashed. RestoreDoc has to bring it back to 0.
    ASSERT_TRUE(store().put_document(
        Document{.id = "d-trashed", .collection_id = "c", .title = "Old", .trashed_at = 1, .org_id = "o"}));
    ASSERT_TRUE(store().put_document(Document{.id = "d-tagged", .collection_id = "c", .title = "T", .org_id = "o"}));
    ASSERT_TRUE(store().put_tag(Tag{.id = "t", .collection_id = "c", .name = "Urgent", .slug = "urgent", .org_id = "o"}));
    // Gives RemoveTagFromDoc a link to remove: the event it expects carries an empty tag list.
    ASSERT_TRUE(local_store::put_document_tag(store(), "d-tagged", "t"));
    // The count matches the one datasource written next. CreateDatasource is expected to raise it
    // from 1 to 2.
    ASSERT_TRUE(store().put_database(DatabaseEntity{.id = "db", .org_id = "o", .name = "DB", .datasource_count = 1}));
    ASSERT_TRUE(store().put_datasource(DatasourceEntity{
        .id = "ds", .database_id = "db", .name = "Table 1", .columns = {ColumnDef{.id = "col", .name = "Name"}}}));
    // Activated after the workspace is written and before the entry is applied, so the events
    // drained belong to this row's operation.
    auto receiver = client->remote_change_keepalive().activate_cloned();

    // The author is another user, as for an operation that arrives from the server. The stamp 500
    // is an arbitrary small value.
    LogEntry entry = entry_of(*c.op.op, 500, "u-other");
    entry.op_id = "remote-" + std::to_string(++cursor);
    ASSERT_TRUE(rt.block_on(engine->apply_remote_op(entry, cursor)));
    // The expected events are worked out here, after the operation, so they read the same stored
    // records the engine announced.
    EXPECT_EQ(drain(receiver), c.announced(store()));
    if (c.stored) c.stored(store());
    const auto logged = op_log_reader::find_entry(store(), entry.op_id).value();
    ASSERT_TRUE(logged.has_value()) << "every remote operation is logged for the rebuild";
    // Acknowledged from the start: the entry came from the server, so a push must not send it
    // back.
    EXPECT_TRUE(logged->acknowledged);
    EXPECT_EQ(logged->server_cursor, cursor);
    EXPECT_TRUE(op_log_reader::read_unsynced_entries(store()).value().empty()) << "nothing to push";
  }
}

// The announcement for a shared document carries its record, which is read after the operation has
// been applied and logged. When that read fails, the caller gets the decoding error although the
// log already holds the entry, so an error from apply_remote_op does not prove that nothing was
// stored.
TEST_F(SyncEngineTest, AnAnnouncementWhoseReadFailsReturnsTheErrorWithTheOperationApplied) {
  // Written below the document functions, since those would encode a proper record.
  raw_document_value("d", corrupt_record());
  auto receiver = client->remote_change_keepalive().activate_cloned();
  LogEntry entry = entry_of(ShareDoc{"d", "u-2", "editor"}, 500, "u-other");
  entry.op_id = "share";
  const auto applied = rt.block_on(engine->apply_remote_op(entry, 7));
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().kind(), SyncError::Kind::ProtobufDecode);
  EXPECT_TRUE(op_log_reader::find_entry(store(), "share").value().has_value());
  EXPECT_THAT(drain(receiver), IsEmpty());
}

// An echo is the device's own operation coming back from the server. It is recognised by its
// operation id, which the log already contains.
TEST_F(SyncEngineTest, AnEchoIsAppliedAndAnnouncedButNotLoggedTwice) {
  auto receiver = client->remote_change_keepalive().activate_cloned();
  const auto seq = store().submit_op(Op{UpdateCell{"ds", "r", "col", "1"}}, "").value();
  // submit_op returns the sequence number and not the operation id, so the id is taken from the
  // unsynced entries. The log holds a single entry at this point, which makes index 0 the right
  // one.
  const auto own = op_log_reader::find_entry(store(), [&] {
    const auto entries = op_log_reader::read_unsynced_entries(store()).value();
    return entries.at(0).entry.op_id;
  }()).value().value();
  ASSERT_TRUE(rt.block_on(engine->apply_remote_op(own.entry, 9)));
  EXPECT_EQ(drain(receiver), std::vector<SyncEvent>{sync_event::DatasourceChanged{"ds"}});
  // One row after the echo: the existing entry was found and no second one added. The next check
  // shows that it kept its local sequence number too.
  EXPECT_EQ(memory->scan_all(KvTable::OpLog).value().size(), 1u);
  EXPECT_EQ(op_log_reader::find_entry(store(), own.entry.op_id).value()->local_seq, seq);

  LogEntry remote = entry_of(UpdateCell{"ds", "r", "col", "2"}, 600, "u-other");
  remote.op_id = "remote-cell";
  ASSERT_TRUE(rt.block_on(engine->apply_remote_op(remote, 10)));
  // The same remote entry delivered twice. The log ends with two rows, the device's own entry and
  // one for remote-cell.
  ASSERT_TRUE(rt.block_on(engine->apply_remote_op(remote, 10)));
  EXPECT_EQ(memory->scan_all(KvTable::OpLog).value().size(), 2u);
}

TEST_F(SyncEngineTest, ARemoteStampFarAheadLiftsTheNextLocalStamp) {
  // The shift places 60,000 above the low 16 bits, which puts the stamp 3,932,160,000 ahead of the
  // clock. The braces make the constant 64 bits wide; that product would not fit a signed 32-bit
  // int.
  const std::uint64_t ahead = store().clock()->now() + (std::uint64_t{60'000} << 16);
  LogEntry remote = entry_of(SubscribeDoc{"d"}, ahead, "u-other");
  remote.op_id = "remote";
  ASSERT_TRUE(rt.block_on(engine->apply_remote_op(remote, 1)));
  // Applying the entry must move the store's clock past the remote stamp. Otherwise the next local
  // change would be stamped as older than a change this device has already seen.
  EXPECT_GT(store().clock()->now(), ahead);
}

TEST_F(SyncEngineTest, AFailedApplyLogsAndAnnouncesNothing) {
  auto receiver = client->remote_change_keepalive().activate_cloned();
  // The length is given because a string built from the bare literal would end at the zero byte
  // and hold just "x", a valid id.
  LogEntry refused = entry_of(RenameDoc{std::string("x\0y", 3), "N"}, 500, "u-other");
  refused.op_id = "refused";
  EXPECT_TRUE(fails_with(rt.block_on(engine->apply_remote_op(refused, 1)), SyncError::Kind::InvalidOp));
  LogEntry unstored = entry_of(CreateOrg{"o", "N", "n"}, 500, "u-other");
  unstored.op_id = "unstored";
  // The count starts from this call, so the next write batch fails. That is the one meant to store
  // the organisation.
  memory->fail_call(sync_stack_local::KvOperation::WriteBatch, 1, StoreError::storage("disk full"));
  EXPECT_TRUE(fails_with(rt.block_on(engine->apply_remote_op(unstored, 2)), SyncError::Kind::Other,
                         "storage error: disk full"));
  LogEntry kindless = entry_of(CreateOrg{"o", "N", "n"}, 500, "u-other");
  // entry_of takes a kind, so the operation is emptied afterwards to get one that is present but
  // has none.
  kindless.op = Op{};
  kindless.op_id = "kindless";
  EXPECT_TRUE(fails_with(rt.block_on(engine->apply_remote_op(kindless, 3)), SyncError::Kind::Other,
                         "Op missing variant"));
  // The three entries fail for an unusable id, for a refused write and for an absent kind. None
  // may leave a log row, since a logged operation would be replayed by the next rebuild.
  EXPECT_THAT(memory->scan_all(KvTable::OpLog).value(), IsEmpty());
  EXPECT_EQ(local_store::get_organization(store(), "o").value(), std::nullopt);
  EXPECT_THAT(drain(receiver), IsEmpty());
}

// A rejected operation was already shown to the user, so the engine announces the record as the
// store holds it. For RenameDoc{"d", "N"} the event carries the title "Stored", not the refused
// "N".
TEST_F(SyncEngineTest, ARejectionRefreshesWhatTheStoreHolds) {
  ASSERT_TRUE(store().put_document(Document{.id = "d", .title = "Stored"}));
  ASSERT_TRUE(local_store::put_collection(store(), Collection{.id = "c", .name = "Stored"}));
  auto receiver = client->remote_change_keepalive().activate_cloned();
  // The general refresh, announced when there is no single record to send: the record is gone, or
  // the kind is neither a document nor a collection one.
  const SyncEvent refresh = sync_event::SyncStatusChanged{SyncStatus::Connected};
  struct Case {
    std::string name;
    std::optional<Op> op;
    std::vector<SyncEvent> expected;
  };
  // The expected records are read once, before the loop. That works because announcing a rejection
  // changes nothing in the store.
  const std::vector<Case> cases = {
      {"a document kind whose document is stored", Op{RenameDoc{"d", "N"}},
       {sync_event::DocumentUpdated{local_store::get_document(store(), "d").value().value()}}},
      {"a document kind whose document is gone", Op{TrashDoc{"d-gone"}}, {refresh}},
      {"a collection kind whose collection is stored", Op{RenameCollection{"c", "N", "n"}},
       {sync_event::CollectionUpdated{local_store::get_collection(store(), "c").value().value()}}},
      {"a collection kind whose collection is gone", Op{RenameCollection{"c-gone", "N", "n"}}, {refresh}},
      {"any other kind", Op{CreateTag{"c", "N", "n", "", "o"}}, {refresh}},
      {"an operation without a kind", Op{}, {}},
      {"an entry without an operation", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogEntry entry;
    entry.op = c.op;
    // An ordinary call and not a coroutine, so the events are queued when it returns and can be
    // drained at once.
    engine->notify_rejected_op(entry);
    EXPECT_EQ(drain(receiver), c.expected);
  }
}

TEST_F(SyncEngineTest, AnnouncementsAreDroppedWithoutAReaderAndWarnedWhenFull) {
  {
    base::LogCapture capture("trace");
    // No receiver has been activated yet, so the sends have nobody to reach. That is normal and
    // must not log, even at trace level.
    for (int index = 0; index < 1000; ++index) engine->emit_change(sync_event::SnapshotReceived{});
    EXPECT_THAT(capture.lines(), IsEmpty());
  }
  auto receiver = client->remote_change_keepalive().activate_cloned();
  base::LogCapture capture("warn");
  // One more than the channel holds: the first remote_change_capacity events fit, and the last one
  // meets a full channel and causes the single warning. emit_change returns instead of waiting for
  // room.
  for (std::size_t index = 0; index < sync_client::remote_change_capacity + 1; ++index) {
    engine->emit_change(sync_event::SnapshotReceived{});
  }
  EXPECT_THAT(capture.lines(),
              ElementsAre("WARN sync_lib::sync_engine: Change notification channel full, dropping notification"));
  // The events are all equal, so this fixes how many survive and not which one was dropped.
  EXPECT_EQ(drain(receiver).size(), sync_client::remote_change_capacity);
}

// One snapshot over stores in different states: what it clears, writes, links, keeps and
// re-applies, and what it announces.
TEST_F(SyncEngineTest, ASnapshotIsInstalledOverTheStoreAsItsUserAndLogRequire) {
  // Builds a new snapshot for each case, so that adjust can alter its copy without affecting the
  // next case.
  const auto snapshot = [] {
    Snapshot s;
    s.current_user_id = "u-1";
    s.organizations = {Organization{.id = "o", .name = "Org"}};
    s.collections = {Collection{.id = "c", .org_id = "o", .name = "Col"}};
    // The document lists its tags by slug. "urgent" matches the tag below and becomes a link to
    // "t", while "nowhere" matches no tag and must give a warning without stopping the
    // installation.
    s.documents = {Document{.id = "d", .collection_id = "c", .title = "Untitled", .tags = {"urgent", "nowhere"},
                            .org_id = "o"}};
    s.tags = {Tag{.id = "t", .collection_id = "c", .name = "Urgent", .slug = "urgent", .org_id = "o"}};
    // The database points to "d" as its document, and the installed document takes the database's
    // name: "Untitled" becomes "Plan".
    s.databases = {DatabaseEntity{.id = "db", .org_id = "o", .name = "Plan", .document_id = "d"}};
    s.users = {UserProfile{.id = "u-1", .name = "Ann"}};
    s.document_read_states = {DocumentReadState{"d", 7}};
    s.pinned_tags = {PinnedTagState{"home", "urgent", "o"}};
    return s;
  };
  struct Case {
    std::string name;
    // The functions take the fixture as a parameter and reach the store through it when they are
    // called, so they see the store the loop has just made.
    std::function<void(SyncEngineTest&)> before;
    std::function<void(Snapshot&)> adjust;
    std::function<void(SyncEngineTest&)> check;
  };
  const std::vector<Case> cases = {
      {"the same user keeps what the snapshot lacks",
       [](SyncEngineTest& t) {
         // The cached user equals the snapshot's user, so nothing is cleared: "o-old" stays
         // although the snapshot does not contain it.
         ASSERT_TRUE(t.store().adopt_snapshot_user("u-1"));
         ASSERT_TRUE(t.store().put_organization(Organization{.id = "o-old"}));
         ASSERT_TRUE(local_store::set_org_cursor(t.store(), "o", 5));
       },
       [](Snapshot&) {},
       [](SyncEngineTest& t) {
         EXPECT_TRUE(local_store::get_organization(t.store(), "o-old").value().has_value());
         // The snapshot names no organisation cursors. Treating that as a reset would make the
         // stored 5 disappear.
         EXPECT_EQ(local_store::load_org_cursors(t.store()).value().at("o"), 5u) << "an empty map writes no cursor";
       }},
      {"another user's data is cleared first, the log kept and re-applied",
       [](SyncEngineTest& t) {
         ASSERT_TRUE(t.store().adopt_snapshot_user("u-0"));
         ASSERT_TRUE(t.store().put_organization(Organization{.id = "o-old"}));
         // Document "d" is not in the store when this rename is submitted. The entry takes effect
         // once the snapshot has brought the document and the unsynced entries are applied over
         // it.
         ASSERT_TRUE(t.store().submit_op(Op{RenameDoc{"d", "Mine"}}, ""));
         ASSERT_TRUE(t.store().submit_op(Op{CreateOrg{"o-mine", "Mine", "mine"}}, ""));
       },
       [](Snapshot&) {},
       [](SyncEngineTest& t) {
         EXPECT_EQ(local_store::get_organization(t.store(), "o-old").value(), std::nullopt);
         EXPECT_EQ(local_store::get_document(t.store(), "d").value()->title, "Mine");
         EXPECT_TRUE(local_store::get_organization(t.store(), "o-mine").value().has_value());
         // Applying the entries again does not settle them: both still have to be pushed.
         EXPECT_EQ(op_log_reader::read_unsynced_entries(t.store()).value().size(), 2u);
       }},
      {"no cached user", [](SyncEngineTest&) {}, [](Snapshot&) {},
       [](SyncEngineTest& t) { EXPECT_EQ(t.store().user_id(), "u-1"); }},
      {"an empty user id neither clears nor writes the user",
       [](SyncEngineTest& t) {
         // With the user id cleared, the snapshot cannot say whose data it is. The cached user
         // "u-0" and the organisation stored for it must both survive.
         ASSERT_TRUE(t.store().adopt_snapshot_user("u-0"));
         ASSERT_TRUE(t.store().put_organization(Organization{.id = "o-old"}));
       },
       [](Snapshot& s) { s.current_user_id.clear(); },
       [](SyncEngineTest& t) {
         EXPECT_EQ(t.store().user_id(), "u-0");
         EXPECT_TRUE(local_store::get_organization(t.store(), "o-old").value().has_value());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory = std::make_shared<MemoryKvStore>();
    client = SyncClient::open(memory).value();
    engine = std::make_shared<SyncEngine>(client->local_store(), transport, client->remote_change_tx());
    // Activated before the case prepares its store, so the list drained below also shows that
    // direct writes and local submissions announce nothing on this channel.
    auto receiver = client->remote_change_keepalive().activate_cloned();
    c.before(*this);
    auto installed_snapshot = snapshot();
    c.adjust(installed_snapshot);
    base::LogCapture capture("warn");
    ASSERT_TRUE(rt.block_on(engine->install_snapshot(installed_snapshot)));
    EXPECT_TRUE(capture.contains(
        "WARN sync_lib::sync_engine: Could not resolve tag — no matching Tag entity tag_slug=nowhere doc_id=d"));
    // One link, to the tag's id and not its slug; the unresolved slug leaves no trace in the
    // links.
    EXPECT_THAT(local_store::document_tag_ids(store(), "d").value(), ElementsAre("t"));
    EXPECT_EQ(local_store::load_document_read_states(store()).value().at("d"), 7);
    EXPECT_TRUE(memory->get(KvTable::Users, bytes("u-1")).value().has_value());
    // The snapshot is announced first and the pinned tags follow as one batch. The other records
    // it wrote get no events of their own.
    EXPECT_EQ(drain(receiver), (std::vector<SyncEvent>{sync_event::SnapshotReceived{},
                                                       sync_event::PinnedTagsBatchLoaded{{{"home", "urgent", "o"}}}}));
    c.check(*this);
    // "Mine" belongs to the case with an unsynced rename, which is applied after the database has
    // named the document. The other cases end with "Plan".
    const auto title = local_store::get_document(store(), "d").value()->title;
    EXPECT_TRUE(title == "Plan" || title == "Mine") << "the database names its document: " << title;
    // The base describes what was installed: a rebuild keeps it.
    const auto before_rebuild = local_store::get_document(store(), "d").value();
    ASSERT_TRUE(local_store::rebuild_tables_from_op_log(store()));
    // Compares the whole record and not just the title, so a link, role or date that the rebuild
    // failed to restore would show too.
    EXPECT_EQ(local_store::get_document(store(), "d").value(), before_rebuild);
  }
}

// A record with an unusable id is skipped by itself and the rest of the snapshot is still
// installed. The organisation's cursor has to go with it, or the store would track an organisation
// it does not hold.
TEST_F(SyncEngineTest, SnapshotRecordsWhoseIdsHoldAZeroByteAreLeftOut) {
  // The explicit length of 3 keeps the bytes after the zero.
  const std::string unusable("o\0x", 3);
  Snapshot snapshot;
  snapshot.organizations = {Organization{.id = unusable}, Organization{.id = "o"}};
  // The only document in the snapshot, so its table must end up empty.
  snapshot.documents = {Document{.id = std::string("d\0t", 3), .title = "T"}};
  snapshot.org_cursors = {{unusable, 5}, {"o", 6}};
  base::LogCapture capture("warn");
  ASSERT_TRUE(rt.block_on(engine->install_snapshot(snapshot)));
  EXPECT_EQ(memory->scan_all(KvTable::Orgs).value().size(), 1u);
  EXPECT_THAT(memory->scan_all(KvTable::Documents).value(), IsEmpty());
  EXPECT_EQ(local_store::load_org_cursors(store()).value(), (OrgCursors{{"o", 6}}));
  // The id is quoted in the message, so that the zero byte appears in readable form.
  EXPECT_TRUE(capture.contains("WARN sync_lib::sync_engine: Skipping snapshot organization whose id holds a zero byte: " +
                               base::utf8::quoted(unusable)));
}

TEST_F(SyncEngineTest, ASnapshotThatCannotBeStoredWritesNothing) {
  Snapshot snapshot;
  snapshot.organizations = {Organization{.id = "o"}};
  snapshot.documents = {Document{.id = "d", .title = "T"}};
  // A copy of the store's contents before the attempt. Comparing the whole dump also catches a
  // partly written log, base or user, which checks on single records would miss.
  const Dump before = dump(*memory);
  memory->fail_call(sync_stack_local::KvOperation::WriteBatch, 1, StoreError::storage("disk full"));
  EXPECT_TRUE(fails_with(rt.block_on(engine->install_snapshot(snapshot)), SyncError::Kind::Other,
                         "storage error: disk full"));
  EXPECT_TRUE(dump(*memory) == before);
}

// Submissions on eight threads while remote operations are logged and applied on
// another: every entry keeps its own number, and the in-memory index agrees with the log.
TEST_F(SyncEngineTest, SubmissionsRacingRemoteOperationsLoseNoEntry) {
  // 8 threads with 40 submissions each make 320 local entries; with 120 remote ones the log must
  // hold 440.
  constexpr int submitters = 8;
  constexpr int per_submitter = 40;
  constexpr int remote_count = 120;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < submitters; ++thread) {
    // The loop counter is captured by value, since it changes while the threads run. It goes into
    // the ids, so no two submissions create the same organisation.
    threads.emplace_back([this, thread] {
      for (int index = 0; index < per_submitter; ++index) {
        const std::string id = "o-" + std::to_string(thread) + "-" + std::to_string(index);
        ASSERT_TRUE(store().submit_op(Op{CreateOrg{id, "Local", id}}, ""));
      }
    });
  }
  threads.emplace_back([this] {
    // This thread drives its coroutines with a runtime of its own, so the fixture's is not used
    // from two threads.
    runtime::Runtime remote_runtime({.worker_threads = 0});
    for (int index = 0; index < remote_count; ++index) {
      LogEntry entry = entry_of(UpdateCell{"ds", "r", "col", std::to_string(index)}, 500 + index, "u-other");
      entry.op_id = "remote-" + std::to_string(index);
      // Stamps and cursors rise with the index, as they would for operations arriving in server
      // order.
      ASSERT_TRUE(remote_runtime.block_on(engine->apply_remote_op(entry, 1000 + index)));
    }
  });
  // The log is read after every writer has ended, so the counts below are final.
  for (auto& thread : threads) thread.join();

  const auto logged = memory->scan_all(KvTable::OpLog).value();
  // Two writers given the same sequence number would share a key, and the later write would
  // replace the earlier entry. That shows as a total below 440.
  EXPECT_EQ(logged.size(), std::size_t{submitters * per_submitter + remote_count});
  std::set<std::uint64_t> seqs;
  std::set<std::string> op_ids;
  for (const auto& [key, value] : logged) {
    const auto entry = LocalLogEntry::decode(value).value();
    // The number inside the entry must match the one in its key, since rows are found by one and
    // ordered by the other.
    EXPECT_EQ(LocalLogEntry::seq_from_key(key), entry.local_seq);
    seqs.insert(entry.local_seq);
    op_ids.insert(entry.entry.op_id);
  }
  // Sets drop duplicates, so a repeated sequence number or operation id would make its set smaller
  // than the log.
  EXPECT_EQ(seqs.size(), logged.size());
  EXPECT_EQ(op_ids.size(), logged.size());
  const auto pending = op_log_reader::read_unsynced_entries(store()).value();
  // The 320 local entries alone: remote ones are logged as acknowledged.
  EXPECT_EQ(pending.size(), std::size_t{submitters * per_submitter});
  // A store opened afresh reads the log itself: the index kept alongside saw every write.
  auto reopened = LocalStore::open(memory).value();
  EXPECT_EQ(op_log_reader::read_unsynced_entries(*reopened).value(), pending);
  for (const auto& op_id : op_ids) {
    // Looks up each id in both stores. An entry the running store failed to index would be found
    // in the reopened one but not here.
    EXPECT_EQ(op_log_reader::find_entry(store(), op_id).value(), op_log_reader::find_entry(*reopened, op_id).value());
  }
}

// Snapshots installed while rebuilds run on another thread: each snapshot holds every
// document of the ones before it (it is the server's whole state), and once an
// installation has returned, no rebuild that started earlier may take its records away.
TEST_F(SyncEngineTest, ARebuildRacingAnInstallationLosesNoRecord) {
  // The snapshot grows by 5 documents a round, so the installations carry 5, 10 and so on up to
  // 60.
  constexpr int snapshots = 12;
  constexpr int documents_per_snapshot = 5;
  // Read by both helper threads and cleared by the main one. Being atomic, it needs no lock.
  std::atomic<bool> installing{true};
  // Both bounded: a rebuild and an installation with unsynced entries each replay the whole log under the log's
  // lock, so rebuilds run back to back could keep the installations waiting for as long as they run.
  std::thread rebuilder([&] {
    for (int count = 0; installing.load() && count < 200; ++count) {
      ASSERT_TRUE(local_store::rebuild_tables_from_op_log(store()));
    }
  });
  // Keeps unsynced entries in the log, so that the installations have changes to apply again and
  // take that path while the rebuilds run.
  std::thread submitter([&] {
    for (int index = 0; installing.load() && index < 60; ++index) {
      ASSERT_TRUE(store().submit_op(Op{CreateOrg{"o-local-" + std::to_string(index), "L", "l"}}, ""));
    }
  });
  Snapshot snapshot;
  snapshot.current_user_id = "u-1";
  for (int round = 0; round < snapshots; ++round) {
    for (int index = 0; index < documents_per_snapshot; ++index) {
      snapshot.documents.push_back(
          Document{.id = "d-" + std::to_string(round) + "-" + std::to_string(index), .title = "T"});
    }
    ASSERT_TRUE(rt.block_on(engine->install_snapshot(snapshot)));
    // Checked straight after the installation, with the rebuilder possibly still at work. A
    // rebuild that began from the previous base and wrote its result late would remove this
    // round's documents.
    for (const auto& document : snapshot.documents) {
      EXPECT_TRUE(local_store::get_document(store(), document.id).value().has_value())
          << document.id << " after round " << round;
    }
  }
  // Cleared before the joins, so the threads stop at their next check instead of running on to
  // their limits of 200 and 60.
  installing = false;
  rebuilder.join();
  submitter.join();
  // With the other threads ended, one more rebuild shows that the base it starts from holds the
  // documents of every round, and not just the tables.
  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(store()));
  for (const auto& document : snapshot.documents) {
    EXPECT_TRUE(local_store::get_document(store(), document.id).value().has_value()) << document.id;
  }
}


// The server's records and the device's unsynced entries applied again over them land as
// one: a write that fails (or a process killed) at any step of the installation leaves the
// store as it was or fully installed, never with the server's title over the user's.
TEST_F(SyncEngineTest, AnInstallationThatStopsAtAnyWriteNeverLosesAnUnsyncedChange) {
  Snapshot snapshot;
  snapshot.current_user_id = "u-1";
  snapshot.organizations = {Organization{.id = "o", .name = "Org"}};
  snapshot.documents = {Document{.id = "d", .title = "Server", .org_id = "o"}};
  // Each pass makes a different write batch fail. If the installation needs fewer batches than the
  // number given, it succeeds and the pass checks the normal outcome.
  for (std::size_t failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE("write batch " + std::to_string(failing) + " fails");
    memory = std::make_shared<MemoryKvStore>();
    client = SyncClient::open(memory).value();
    engine = std::make_shared<SyncEngine>(client->local_store(), transport, client->remote_change_tx());
    // The user matches the snapshot's, so the installation clears nothing and the outcome depends
    // on how the records and the unsynced rename are written.
    ASSERT_TRUE(store().adopt_snapshot_user("u-1"));
    ASSERT_TRUE(store().put_document(Document{.id = "d", .title = "Old", .org_id = "o"}));
    ASSERT_TRUE(store().submit_op(Op{RenameDoc{"d", "Mine"}}, ""));
    // Taken after the rename, so the state to fall back to already shows "Mine" and has its log
    // entry.
    const Dump before = dump(*memory);
    memory->fail_call(sync_stack_local::KvOperation::WriteBatch, failing, StoreError::storage("disk full"));
    const auto installed = rt.block_on(engine->install_snapshot(snapshot));
    // Removes a failure that was not reached, so it cannot strike a later call.
    memory->clear_failures();
    // A reported failure must leave the store exactly as before. The title check below applies to
    // both outcomes: "Server" would mean that the records landed without the rename.
    if (!installed) {
      EXPECT_TRUE(dump(*memory) == before);
    }
    EXPECT_EQ(local_store::get_document(store(), "d").value()->title, "Mine");
  }
}

// A submission made while a snapshot installs waits for it and lands on top: with
// installations on another thread, the document always shows the last rename.
TEST_F(SyncEngineTest, ASubmissionDuringAnInstallationIsNeitherOverwrittenNorLost) {
  ASSERT_TRUE(store().adopt_snapshot_user("u-1"));
  Snapshot snapshot;
  snapshot.current_user_id = "u-1";
  snapshot.organizations = {Organization{.id = "o", .name = "Org"}};
  snapshot.documents = {Document{.id = "d", .title = "Server", .org_id = "o"}};
  // Installed once before the threads start, so that "d" exists when the first rename is
  // submitted.
  ASSERT_TRUE(rt.block_on(engine->install_snapshot(snapshot)));
  for (int round = 0; round < 20; ++round) {
    // A new flag and a new thread for each round, so that every round has its own start and stop.
    std::atomic<bool> renaming{true};
    std::thread installer([&] {
      TestRuntime installer_runtime;
      while (renaming.load()) ASSERT_TRUE(installer_runtime.block_on(engine->install_snapshot(snapshot)));
    });
    for (int index = 0; index < 15; ++index) {
      // Round and index make each title unique, so an older title left by an installation cannot
      // pass for the current one.
      const std::string title = "title " + std::to_string(round) + "-" + std::to_string(index);
      ASSERT_TRUE(store().submit_op(Op{RenameDoc{"d", title}}, ""));
      // Whatever the installer is doing, the tables show the server's records with every
      // unsynced change on top, the newest last.
      EXPECT_EQ(local_store::get_document(store(), "d").value()->title, title);
    }
    // The flag must be cleared before the join, since the installer loops until it sees the
    // change.
    renaming = false;
    installer.join();
    // The title check is non-fatal, so a round runs to its end and its thread is joined before the
    // test stops here. Without this line a broken store would repeat the failure through all 20
    // rounds.
    ASSERT_FALSE(HasFailure()) << "round " << round;
  }
}

// Records made before the first snapshot named the user are the user's: the installation
// stamps the unsynced entries with the user before they are pushed, so the record and every
// later rebuild keep the creator as owner.
TEST_F(SyncEngineTest, RecordsMadeBeforeTheFirstSnapshotStayTheUsersOwn) {
  // No user has been adopted yet, so these two entries are logged before the store knows whose
  // they are.
  ASSERT_TRUE(store().submit_op(Op{CreateOrg{"o", "Org", "org"}}, ""));
  ASSERT_TRUE(store().submit_op(Op{CreateDoc{.id = "d", .title = "Mine", .org_id = "o"}}, ""));
  Snapshot snapshot;
  // The snapshot names the user and holds no records, so "o" and "d" cannot come from it: they
  // have to come from the unsynced entries.
  snapshot.current_user_id = "u-1";
  ASSERT_TRUE(rt.block_on(engine->install_snapshot(snapshot)));
  // Run once after the installation and once after a rebuild. The role must come out the same
  // whether the entries were applied over the snapshot or replayed from the log.
  const auto check = [&](std::string_view when) {
    SCOPED_TRACE(when);
    const auto document = local_store::get_document(store(), "d").value().value();
    EXPECT_EQ(document.effective_role, "owner");
    EXPECT_EQ(document.created_by, "u-1");
    EXPECT_EQ(local_store::get_organization(store(), "o").value().value().effective_role, "owner");
  };
  check("installed");
  const auto unsynced = op_log_reader::read_unsynced_entries(store()).value();
  // The user id is checked in the log entry itself, since a push and a rebuild both read it from
  // there.
  for (const auto& logged : unsynced) EXPECT_EQ(logged.entry.user_id, "u-1") << "pushed as the user's";
  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(store()));
  check("rebuilt");
}

// A snapshot without tags (the development server sends none) contains no tag operation:
// a rebuild over it replays them, and the tags it makes again keep their ids, so a rename by
// id still finds its tag. A deleted document leaves the offline search with its record.
TEST_F(SyncEngineTest, TagsAndSearchRecordsFollowTheLogThroughARebuild) {
  ASSERT_TRUE(store().adopt_snapshot_user("u-1"));
  ASSERT_TRUE(store().submit_op(Op{CreateDoc{.id = "d", .title = "Kept", .org_id = "o"}}, ""));
  ASSERT_TRUE(store().submit_op(Op{CreateDoc{.id = "gone", .title = "Gone", .org_id = "o"}}, ""));
  ASSERT_TRUE(store().submit_op(Op{CreateTag{"", "Red", "red", "#f00", "o"}}, ""));
  ASSERT_TRUE(store().submit_op(Op{AddTagToDoc{"d", "red"}}, ""));
  // The operation carries no tag id, so the generated one is read from the key of the only row in
  // the table.
  const auto tag_id = memory->scan_all(KvTable::Tags).value().at(0).first;
  // Addresses the tag by its id and keeps the slug "red". If a replay gave the tag a new id, this
  // rename would find nothing and the name would stay "Red".
  ASSERT_TRUE(store().submit_op(Op{RenameTag{text(tag_id), "Crimson", "red", "#c00"}}, ""));
  ASSERT_TRUE(store().submit_op(Op{TrashDoc{"gone"}}, ""));
  ASSERT_TRUE(store().submit_op(Op{DeleteDoc{"gone"}}, ""));
  EXPECT_FALSE(memory->get(KvTable::DocumentSearchIndex, bytes("gone")).value().has_value());
  std::uint64_t cursor = 0;
  const auto unsynced = op_log_reader::read_unsynced_entries(store()).value();
  for (const auto& logged : unsynced) {
    // With every entry acknowledged, the installation has no unsynced change to apply again. What
    // comes back later comes from the rebuild's own reading of the log.
    ASSERT_TRUE(op_log_reader::mark_acknowledged(store(), logged.entry.op_id, ++cursor));
  }
  Snapshot snapshot;
  snapshot.current_user_id = "u-1";
  snapshot.documents = {local_store::get_document(store(), "d").value().value()};
  // The snapshot now mentions no tag at all, so the link between "d" and its tag can come back
  // solely through the logged AddTagToDoc.
  snapshot.documents[0].tags.clear();
  ASSERT_TRUE(rt.block_on(engine->install_snapshot(snapshot)));
  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(store()));
  const auto tags = memory->scan_all(KvTable::Tags).value();
  ASSERT_EQ(tags.size(), 1u);
  // The same id as before the rebuild, and in the next check the later name: creation and rename
  // were both replayed, in that order, on one tag.
  EXPECT_EQ(tags[0].first, tag_id);
  EXPECT_EQ(decode<Tag>(tags[0].second).value().name, "Crimson");
  EXPECT_THAT(local_store::document_tag_ids(store(), "d").value(), ElementsAre(text(tag_id)));
  std::vector<std::string> searchable;
  const auto records = memory->scan_all(KvTable::DocumentSearchIndex).value();
  for (const auto& [key, value] : records) searchable.push_back(text(key));
  // The rebuild also replays the creation of "gone", so its deletion has to remove the search
  // record again.
  EXPECT_THAT(searchable, ElementsAre("d"));
}

// Unsynced entries applied again over a snapshot must leave the tables as a rebuild from the
// log leaves them, although the store already holds what they did before the snapshot came:
// a rename that the document already shows, or a tag that a later entry created, must not
// make the outcome differ from applying the entries in turn.
TEST_F(SyncEngineTest, UnsyncedEntriesAppliedOverASnapshotLeaveTheTablesAsRebuilt) {
  struct Case {
    std::string name;
    // Submitted one after another, in this order; the order is what makes each case differ.
    std::vector<Op> unsynced;
  };
  // In the second case the link comes before the tag, so when submitted it links nothing. By the
  // time the snapshot arrives the table already holds "red", and applying the link against that
  // table would attach the tag. The rebuilt tables have no such link, so the two would differ. The
  // third case ends with no links for the same reason, its "blue" link having been removed.
  const std::vector<Case> cases = {
      {"a rename after a tag link: the search record loses the tag slugs as it did when renamed",
       {Op{CreateTag{"c", "Red", "red", "#f00", "o"}}, Op{CreateDoc{.id = "d", .collection_id = "c", .title = "One", .org_id = "o"}},
        Op{AddTagToDoc{"d", "red"}}, Op{RenameDoc{"d", "Two"}}}},
      {"a link made before its tag existed: it links nothing, though the tag is there now",
       {Op{CreateDoc{.id = "d", .collection_id = "c", .title = "One", .org_id = "o"}}, Op{AddTagToDoc{"d", "red"}},
        Op{CreateTag{"c", "Red", "red", "#f00", "o"}}}},
      {"a link removed, then made again before its tag existed",
       {Op{CreateTag{"c", "Blue", "blue", "#00f", "o"}}, Op{CreateDoc{.id = "d", .collection_id = "c", .title = "One", .org_id = "o"}},
        Op{AddTagToDoc{"d", "blue"}}, Op{AddTagToDoc{"d", "red"}}, Op{CreateTag{"c", "Red", "red", "#f00", "o"}},
        Op{RemoveTagFromDoc{"d", "blue"}}}},
  };
  Snapshot snapshot;
  snapshot.current_user_id = "u-1";
  snapshot.organizations = {Organization{.id = "o", .name = "Org"}};
  snapshot.collections = {Collection{.id = "c", .org_id = "o", .name = "Col"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory = std::make_shared<MemoryKvStore>();
    client = SyncClient::open(memory).value();
    engine = std::make_shared<SyncEngine>(client->local_store(), transport, client->remote_change_tx());
    ASSERT_TRUE(store().adopt_snapshot_user("u-1"));
    // This first installation supplies the organisation and collection that the operations refer
    // to, and a base for the rebuilds.
    ASSERT_TRUE(rt.block_on(engine->install_snapshot(snapshot)));
    for (const auto& op : c.unsynced) ASSERT_TRUE(store().submit_op(op, ""));
    // Checked before the second installation as well, so a difference made by submitting is not
    // mistaken for one made by installing.
    workload::expect_tables_as_rebuilt(store());
    // The same snapshot again, now over tables that already show the unsynced changes. The entries
    // have to be applied as if those changes had not been made yet.
    ASSERT_TRUE(rt.block_on(engine->install_snapshot(snapshot)));
    workload::expect_tables_as_rebuilt(store());
  }
}

}  // namespace
}  // namespace sync_lib::testing
