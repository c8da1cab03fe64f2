// The sync engine against a fake transport and the in-memory store: what a push sends
// (checked with protoc as well), what a remote operation stores, logs and announces, the
// refresh after a rejection, and the lossy announcement.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include "base/log.hpp"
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

namespace sync_lib::testing {
namespace {

using namespace op_schema;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using sync_stack_local::StoreError;

class SyncEngineTest : public ::testing::Test {
 public:
  SyncEngineTest() {
    client = SyncClient::open(memory).value();
    engine = std::make_shared<SyncEngine>(client->local_store(), transport, client->remote_change_tx());
  }

  LocalStore& store() { return *client->local_store(); }

  // A log entry written as the log holds it.
  void log(std::uint64_t seq, std::string op_id, std::optional<Op> op, bool acknowledged = false,
           bool undone = false) {
    LocalLogEntry logged;
    logged.local_seq = seq;
    logged.acknowledged = acknowledged;
    logged.undone = undone;
    logged.entry.schema_version = 1;
    logged.entry.op_id = std::move(op_id);
    logged.entry.client_id = "c";
    logged.entry.op = std::move(op);
    const auto key = LocalLogEntry::key(seq);
    ASSERT_TRUE(memory->put(KvTable::OpLog, key, logged.encode()));
  }

  std::vector<SyncEvent> drain(runtime::broadcast::Receiver<SyncEvent>& receiver) {
    std::vector<SyncEvent> events;
    while (auto event = receiver.try_recv()) events.push_back(std::move(*event));
    return events;
  }

  std::shared_ptr<MemoryKvStore> memory = std::make_shared<MemoryKvStore>();
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<SyncClient> client;
  std::shared_ptr<SyncEngine> engine;
  TestRuntime rt;
};

// protoc with the schema's .proto transcription, as an independent reader of what we send.
std::string protoc_decode(const std::string& type, const std::string& bytes) {
  const auto path = std::filesystem::temp_directory_path() / ("sync-engine-push-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string command = "protoc --decode=caldenmoor.sync." + type + " --proto_path=" + varlo_test::source_dir() +
                              "/op-schema/tests sync_schema.proto < " + path.string();
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    while (const auto got = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, got);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  std::filesystem::remove(path);
  return text;
}

std::vector<std::string> op_ids_in(const std::string& text) {
  std::vector<std::string> ids;
  for (auto at = text.find("op_id: \""); at != std::string::npos; at = text.find("op_id: \"", at + 1)) {
    const auto start = at + 8;
    ids.push_back(text.substr(start, text.find('"', start) - start));
  }
  return ids;
}

TEST_F(SyncEngineTest, APushSendsThePendingEntriesInSequenceOrderInOneMessage) {
  log(7, "op-7", Op{RenameDoc{"d", "Seven"}});
  log(3, "op-3", Op{CreateTag{"c", "Urgent", "urgent", "#f00", "o"}});
  log(5, "op-5", Op{});
  log(9, "op-9", std::nullopt);
  log(4, "op-acknowledged", Op{DeleteTag{"t"}}, true);
  log(6, "op-undone", Op{DeleteTag{"t"}}, false, true);
  base::LogCapture capture("info");
  ASSERT_TRUE(rt.block_on(engine->push_unsynced_ops()));

  const auto sent = transport->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, sync_stack_local::TransportMessage::Kind::Binary);
  EXPECT_THAT(op_ids_in(protoc_decode("ClientMessage", sent[0].payload)),
              ElementsAre("op-3", "op-5", "op-7", "op-9"));
  const auto decoded = decode<ClientMessage>(std::span(
      reinterpret_cast<const std::uint8_t*>(sent[0].payload.data()), sent[0].payload.size()));
  ASSERT_TRUE(decoded);
  const auto& ops = std::get<PushOps>(*decoded->message).ops;
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].op, (Op{CreateTag{"c", "Urgent", "urgent", "#f00", "o"}}));
  EXPECT_EQ(ops[3].op, std::nullopt);
  EXPECT_THAT(capture.lines(),
              ElementsAre("INFO sync_lib::sync_engine:   → Pushing CreateTag: name=Urgent, slug=urgent, "
                          "collection_id='c', org_id='o'",
                          "INFO sync_lib::sync_engine:   → Pushing op with no variant",
                          "INFO sync_lib::sync_engine:   → Pushing op: Discriminant(11)",
                          "INFO sync_lib::sync_engine: Pushing 4 unsynced ops"));

  // Nothing changed in the log: the same entries go out again with the next push.
  ASSERT_TRUE(rt.block_on(engine->push_unsynced_ops()));
  ASSERT_EQ(transport->sent().size(), 2u);
  EXPECT_EQ(transport->sent()[1], sent[0]);
}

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
  for (const bool with_settled_entries : {false, true}) {
    if (with_settled_entries) {
      log(1, "acknowledged", Op{DeleteTag{"t"}}, true);
      log(2, "undone", Op{DeleteTag{"t"}}, false, true);
    }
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
  EXPECT_TRUE(fails_with(pushed, SyncError::Kind::Other, "Failed to push ops: transport error: not connected"));
  EXPECT_EQ(op_log_reader::read_unsynced_entries(store()).value().size(), 1u);
}

// One remote operation of each kind of announcement: what the store holds afterwards and
// what is announced.
TEST_F(SyncEngineTest, ARemoteOperationIsAppliedLoggedAndAnnouncedByItsKind) {
  ASSERT_TRUE(store().put_organization(Organization{.id = "o", .name = "Org"}));
  ASSERT_TRUE(local_store::put_collection(store(), Collection{.id = "c", .org_id = "o", .name = "Col"}));
  ASSERT_TRUE(store().put_document(Document{.id = "d", .collection_id = "c", .title = "Doc", .org_id = "o"}));
  ASSERT_TRUE(store().put_tag(Tag{.id = "t", .collection_id = "c", .name = "Urgent", .slug = "urgent", .org_id = "o"}));
  auto receiver = client->remote_change_keepalive().activate_cloned();

  struct Case {
    std::string name;
    Op op;
    std::function<std::vector<SyncEvent>()> expected;
  };
  const auto document = [&] { return local_store::get_document(store(), "d").value().value(); };
  const std::vector<Case> cases = {
      {"CreateOrg reads the organisation back", Op{CreateOrg{"o-2", "Two", "two"}},
       [&] { return std::vector<SyncEvent>{sync_event::OrganizationCreated{local_store::get_organization(store(), "o-2").value().value()}}; }},
      {"RenameOrg of an organisation not stored announces nothing", Op{RenameOrg{"o-none", "N", "n"}},
       [] { return std::vector<SyncEvent>{}; }},
      {"DeleteSpace carries the id", Op{DeleteSpace{"s-1"}},
       [] { return std::vector<SyncEvent>{sync_event::SpaceDeleted{"s-1"}}; }},
      {"MoveCollection reads the collection back", Op{MoveCollection{"c", "s-2"}},
       [&] { return std::vector<SyncEvent>{sync_event::CollectionUpdated{local_store::get_collection(store(), "c").value().value()}}; }},
      {"RenameDoc reads the document back", Op{RenameDoc{"d", "Renamed"}},
       [&] { return std::vector<SyncEvent>{sync_event::DocumentUpdated{document()}}; }},
      {"ShareDoc reads its document back", Op{ShareDoc{"d", "u-2", "editor"}},
       [&] { return std::vector<SyncEvent>{sync_event::DocumentUpdated{document()}}; }},
      {"CreateTag finds the tag by organisation, slug and collection", Op{CreateTag{"c", "Later", "later", "", "o"}},
       [&] { return std::vector<SyncEvent>{sync_event::TagCreated{local_store::find_tag(store(), "o", "later", "c").value().value()}}; }},
      {"AddTagToDoc announces the document's slugs", Op{AddTagToDoc{"d", "urgent"}},
       [] { return std::vector<SyncEvent>{sync_event::DocumentTagsChanged{"d", {"urgent"}}}; }},
      {"MarkDocRead carries its values", Op{MarkDocRead{"d", 42}},
       [] { return std::vector<SyncEvent>{sync_event::DocumentMarkedRead{"d", 42}}; }},
      {"PinTag carries its values", Op{PinTag{"home", "urgent", "o"}},
       [] { return std::vector<SyncEvent>{sync_event::TagPinned{"home", "urgent", "o"}}; }},
      {"ShareResource carries its values", Op{ShareResource{"database", "db", "u-2", "viewer"}},
       [] { return std::vector<SyncEvent>{sync_event::PermissionGranted{"database", "db", "u-2", "viewer"}}; }},
      {"UpdateCell names its datasource", Op{UpdateCell{"ds", "r", "col", "1"}},
       [] { return std::vector<SyncEvent>{sync_event::DatasourceChanged{"ds"}}; }},
      {"SetColumnRbacRule names the datasource and column", Op{SetColumnRbacRule{"ds", "col", "role", "read"}},
       [] { return std::vector<SyncEvent>{sync_event::ColumnRbacChanged{"ds", "col"}}; }},
      {"SubscribeDoc announces nothing", Op{SubscribeDoc{"d"}}, [] { return std::vector<SyncEvent>{}; }},
      {"CreateDatabase announces nothing", Op{CreateDatabase{"db", "o", "c", "DB", ""}},
       [] { return std::vector<SyncEvent>{}; }},
  };
  std::uint64_t cursor = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogEntry entry = entry_of(c.op.op ? *c.op.op : op::Variant{}, 500, "u-other");
    entry.op = c.op;
    entry.op_id = "remote-" + std::to_string(++cursor);
    ASSERT_TRUE(rt.block_on(engine->apply_remote_op(entry, cursor)));
    EXPECT_EQ(drain(receiver), c.expected());
    const auto logged = op_log_reader::find_entry(store(), entry.op_id).value();
    ASSERT_TRUE(logged.has_value()) << "every remote operation is logged for the rebuild";
    EXPECT_TRUE(logged->acknowledged);
    EXPECT_EQ(logged->server_cursor, cursor);
  }
  EXPECT_EQ(document().title, "Renamed");
}

TEST_F(SyncEngineTest, AnEchoIsAppliedAndAnnouncedButNotLoggedTwice) {
  auto receiver = client->remote_change_keepalive().activate_cloned();
  const auto seq = store().submit_op(Op{UpdateCell{"ds", "r", "col", "1"}}, "").value();
  const auto own = op_log_reader::find_entry(store(), [&] {
    const auto entries = op_log_reader::read_unsynced_entries(store()).value();
    return entries.at(0).entry.op_id;
  }()).value().value();
  ASSERT_TRUE(rt.block_on(engine->apply_remote_op(own.entry, 9)));
  EXPECT_EQ(drain(receiver), std::vector<SyncEvent>{sync_event::DatasourceChanged{"ds"}});
  EXPECT_EQ(memory->scan_all(KvTable::OpLog).value().size(), 1u);
  EXPECT_EQ(op_log_reader::find_entry(store(), own.entry.op_id).value()->local_seq, seq);

  LogEntry remote = entry_of(UpdateCell{"ds", "r", "col", "2"}, 600, "u-other");
  remote.op_id = "remote-cell";
  ASSERT_TRUE(rt.block_on(engine->apply_remote_op(remote, 10)));
  ASSERT_TRUE(rt.block_on(engine->apply_remote_op(remote, 10)));
  EXPECT_EQ(memory->scan_all(KvTable::OpLog).value().size(), 2u);
}

TEST_F(SyncEngineTest, ARemoteStampFarAheadLiftsTheNextLocalStamp) {
  const std::uint64_t ahead = store().clock()->now() + (std::uint64_t{60'000} << 16);
  LogEntry remote = entry_of(SubscribeDoc{"d"}, ahead, "u-other");
  remote.op_id = "remote";
  ASSERT_TRUE(rt.block_on(engine->apply_remote_op(remote, 1)));
  EXPECT_GT(store().clock()->now(), ahead);
}

TEST_F(SyncEngineTest, AFailedApplyLogsAndAnnouncesNothing) {
  auto receiver = client->remote_change_keepalive().activate_cloned();
  LogEntry refused = entry_of(RenameDoc{std::string("x\0y", 3), "N"}, 500, "u-other");
  refused.op_id = "refused";
  EXPECT_TRUE(fails_with(rt.block_on(engine->apply_remote_op(refused, 1)), SyncError::Kind::InvalidOp));
  LogEntry unstored = entry_of(CreateOrg{"o", "N", "n"}, 500, "u-other");
  unstored.op_id = "unstored";
  memory->fail_call(sync_stack_local::KvOperation::WriteBatch, 1, StoreError::storage("disk full"));
  EXPECT_TRUE(fails_with(rt.block_on(engine->apply_remote_op(unstored, 2)), SyncError::Kind::Other,
                         "storage error: disk full"));
  LogEntry kindless = entry_of(CreateOrg{"o", "N", "n"}, 500, "u-other");
  kindless.op = Op{};
  kindless.op_id = "kindless";
  EXPECT_TRUE(fails_with(rt.block_on(engine->apply_remote_op(kindless, 3)), SyncError::Kind::Other,
                         "Op missing variant"));
  EXPECT_THAT(memory->scan_all(KvTable::OpLog).value(), IsEmpty());
  EXPECT_EQ(local_store::get_organization(store(), "o").value(), std::nullopt);
  EXPECT_THAT(drain(receiver), IsEmpty());
}

TEST_F(SyncEngineTest, ARejectionRefreshesWhatTheStoreHolds) {
  ASSERT_TRUE(store().put_document(Document{.id = "d", .title = "Stored"}));
  ASSERT_TRUE(local_store::put_collection(store(), Collection{.id = "c", .name = "Stored"}));
  auto receiver = client->remote_change_keepalive().activate_cloned();
  const SyncEvent refresh = sync_event::SyncStatusChanged{SyncStatus::Connected};
  struct Case {
    std::string name;
    std::optional<Op> op;
    std::vector<SyncEvent> expected;
  };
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
    engine->notify_rejected_op(entry);
    EXPECT_EQ(drain(receiver), c.expected);
  }
}

TEST_F(SyncEngineTest, AnnouncementsAreDroppedWithoutAReaderAndWarnedWhenFull) {
  {
    base::LogCapture capture("trace");
    for (int index = 0; index < 1000; ++index) engine->emit_change(sync_event::SnapshotReceived{});
    EXPECT_THAT(capture.lines(), IsEmpty());
  }
  auto receiver = client->remote_change_keepalive().activate_cloned();
  base::LogCapture capture("warn");
  for (std::size_t index = 0; index < sync_client::remote_change_capacity + 1; ++index) {
    engine->emit_change(sync_event::SnapshotReceived{});
  }
  EXPECT_THAT(capture.lines(),
              ElementsAre("WARN sync_lib::sync_engine: Change notification channel full, dropping notification"));
  EXPECT_EQ(drain(receiver).size(), sync_client::remote_change_capacity);
}

// One snapshot over stores in different states: what it clears, writes, links, keeps and
// re-applies, and what it announces.
TEST_F(SyncEngineTest, ASnapshotIsInstalledOverTheStoreAsItsUserAndLogRequire) {
  const auto snapshot = [] {
    Snapshot s;
    s.current_user_id = "u-1";
    s.organizations = {Organization{.id = "o", .name = "Org"}};
    s.collections = {Collection{.id = "c", .org_id = "o", .name = "Col"}};
    s.documents = {Document{.id = "d", .collection_id = "c", .title = "Untitled", .tags = {"urgent", "nowhere"},
                            .org_id = "o"}};
    s.tags = {Tag{.id = "t", .collection_id = "c", .name = "Urgent", .slug = "urgent", .org_id = "o"}};
    s.databases = {DatabaseEntity{.id = "db", .org_id = "o", .name = "Plan", .document_id = "d"}};
    s.users = {UserProfile{.id = "u-1", .name = "Ann"}};
    s.document_read_states = {DocumentReadState{"d", 7}};
    s.pinned_tags = {PinnedTagState{"home", "urgent", "o"}};
    return s;
  };
  struct Case {
    std::string name;
    std::function<void(SyncEngineTest&)> before;
    std::function<void(Snapshot&)> adjust;
    std::function<void(SyncEngineTest&)> check;
  };
  const std::vector<Case> cases = {
      {"the same user keeps what the snapshot lacks",
       [](SyncEngineTest& t) {
         ASSERT_TRUE(t.store().adopt_snapshot_user("u-1"));
         ASSERT_TRUE(t.store().put_organization(Organization{.id = "o-old"}));
         ASSERT_TRUE(local_store::set_org_cursor(t.store(), "o", 5));
       },
       [](Snapshot&) {},
       [](SyncEngineTest& t) {
         EXPECT_TRUE(local_store::get_organization(t.store(), "o-old").value().has_value());
         EXPECT_EQ(local_store::load_org_cursors(t.store()).value().at("o"), 5u) << "an empty map writes no cursor";
       }},
      {"another user's data is cleared first, the log kept and re-applied",
       [](SyncEngineTest& t) {
         ASSERT_TRUE(t.store().adopt_snapshot_user("u-0"));
         ASSERT_TRUE(t.store().put_organization(Organization{.id = "o-old"}));
         ASSERT_TRUE(t.store().submit_op(Op{RenameDoc{"d", "Mine"}}, ""));
         ASSERT_TRUE(t.store().submit_op(Op{CreateOrg{"o-mine", "Mine", "mine"}}, ""));
       },
       [](Snapshot&) {},
       [](SyncEngineTest& t) {
         EXPECT_EQ(local_store::get_organization(t.store(), "o-old").value(), std::nullopt);
         EXPECT_EQ(local_store::get_document(t.store(), "d").value()->title, "Mine");
         EXPECT_TRUE(local_store::get_organization(t.store(), "o-mine").value().has_value());
         EXPECT_EQ(op_log_reader::read_unsynced_entries(t.store()).value().size(), 2u);
       }},
      {"no cached user", [](SyncEngineTest&) {}, [](Snapshot&) {},
       [](SyncEngineTest& t) { EXPECT_EQ(t.store().user_id(), "u-1"); }},
      {"an empty user id neither clears nor writes the user",
       [](SyncEngineTest& t) {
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
    auto receiver = client->remote_change_keepalive().activate_cloned();
    c.before(*this);
    auto installed_snapshot = snapshot();
    c.adjust(installed_snapshot);
    base::LogCapture capture("warn");
    ASSERT_TRUE(rt.block_on(engine->install_snapshot(installed_snapshot)));
    EXPECT_TRUE(capture.contains(
        "WARN sync_lib::sync_engine: Could not resolve tag — no matching Tag entity tag_slug=nowhere doc_id=d"));
    EXPECT_THAT(local_store::document_tag_ids(store(), "d").value(), ElementsAre("t"));
    EXPECT_EQ(local_store::load_document_read_states(store()).value().at("d"), 7);
    EXPECT_TRUE(memory->get(KvTable::Users, bytes("u-1")).value().has_value());
    EXPECT_EQ(drain(receiver), (std::vector<SyncEvent>{sync_event::SnapshotReceived{},
                                                       sync_event::PinnedTagsBatchLoaded{{{"home", "urgent", "o"}}}}));
    c.check(*this);
    const auto title = local_store::get_document(store(), "d").value()->title;
    EXPECT_TRUE(title == "Plan" || title == "Mine") << "the database names its document: " << title;
    // The base describes what was installed: a rebuild keeps it.
    const auto before_rebuild = local_store::get_document(store(), "d").value();
    ASSERT_TRUE(local_store::rebuild_tables_from_op_log(store()));
    EXPECT_EQ(local_store::get_document(store(), "d").value(), before_rebuild);
  }
}

TEST_F(SyncEngineTest, ASnapshotThatCannotBeStoredWritesNothing) {
  Snapshot snapshot;
  snapshot.organizations = {Organization{.id = "o"}};
  snapshot.documents = {Document{.id = "d", .title = "T"}};
  const Dump before = dump(*memory);
  memory->fail_call(sync_stack_local::KvOperation::WriteBatch, 1, StoreError::storage("disk full"));
  EXPECT_TRUE(fails_with(rt.block_on(engine->install_snapshot(snapshot)), SyncError::Kind::Other,
                         "storage error: disk full"));
  EXPECT_TRUE(dump(*memory) == before);
}

}  // namespace
}  // namespace sync_lib::testing
