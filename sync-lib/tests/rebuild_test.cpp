// Undo, Redo and the rebuild of the entity tables: what the server sent survives, the log
// decides what of this device's work shows, hostile logs still finish, and a log or base
// that does not decode leaves everything as it was.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "op_schema/codec.hpp"
#include "op_schema/local_log_entry.hpp"
#include "store_fixture.hpp"
#include "sync_lib/apply.hpp"
#include "sync_lib/document_search_index.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/read_state.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace sync_lib::testing {
namespace {

using Kind = SyncError::Kind;
using namespace op_schema;
using sync_stack_local::KvPair;
using sync_stack_local::kv_table_count;
using ::testing::ElementsAre;

Op create_doc(std::string id, std::string title) {
  return Op{CreateDoc{std::move(id), "c", std::move(title), "o", "doc"}};
}

LogEntry remote(std::string op_id, Op op, std::uint64_t stamp) {
  LogEntry entry;
  entry.schema_version = 1;
  entry.op_id = std::move(op_id);
  entry.client_id = "their-client";
  entry.user_id = "them";
  entry.timestamp_hlc = stamp;
  entry.op = std::move(op);
  return entry;
}

std::string meta_group() { return "meta:" + base::new_uuid_v4(); }

class RebuildTest : public StoreFixture {
 public:
  void SetUp() override {
    auto opened = LocalStore::open(memory, std::make_shared<Hlc>(wall));
    ASSERT_TRUE(opened.has_value());
    store = std::move(*opened);
  }

  std::uint64_t submit(Op op, std::string_view group) {
    auto seq = store->submit_op(std::move(op), group);
    EXPECT_TRUE(seq.has_value()) << seq.error().debug_string();
    return seq.value_or(0);
  }
  // A log entry written as it is, for logs the program itself would not produce.
  void log(std::uint64_t seq, std::uint64_t stamp, std::string group, std::optional<Op> op,
           bool undone = false) {
    LocalLogEntry logged;
    logged.local_seq = seq;
    logged.undone = undone;
    logged.entry.schema_version = 1;
    logged.entry.op_id = "op-" + std::to_string(seq);
    logged.entry.client_id = store->client_id();
    logged.entry.timestamp_hlc = stamp;
    logged.entry.undo_group_id = std::move(group);
    logged.entry.op = std::move(op);
    ASSERT_TRUE(store->kv().put(KvTable::OpLog, seq_key(seq), logged.encode()));
  }
  std::optional<Document> document(std::string_view id) {
    return local_store::get_document(*store, id).value();
  }
  std::vector<std::vector<KvPair>> every_table() {
    std::vector<std::vector<KvPair>> tables;
    for (std::size_t table = 0; table < kv_table_count; ++table) {
      tables.push_back(memory->scan_all(static_cast<KvTable>(table)).value());
    }
    return tables;
  }
  std::vector<bool> undone_flags() {
    std::vector<bool> flags;
    const auto pairs = memory->scan_all(KvTable::OpLog).value();
    for (const auto& [key, value] : pairs) {
      flags.push_back(LocalLogEntry::decode(value).value().undone);
    }
    return flags;
  }

  base::ManualClock wall;
};

// What the server sent: the organisation, collection, a document and its tag, either in
// the last snapshot (its records written and saved as the base) or broadcast one by one
// and recorded in the log.
enum class Received { InSnapshot, AsRemoteEntries };

void receive(RebuildTest& test, Received how) {
  LocalStore& store = *test.store;
  Organization organization{.id = "o", .name = "Org", .slug = "org", .effective_role = "member"};
  Collection collection{.id = "c", .org_id = "o", .name = "Notes", .slug = "notes"};
  Document theirs{.id = "theirs", .collection_id = "c", .title = "Theirs", .created = 1,
                  .modified = 1, .created_by = "them", .modified_by = "them",
                  .tags = {"urgent"}, .org_id = "o"};
  Tag tag{.id = "t-1", .collection_id = "c", .name = "Urgent", .slug = "urgent", .org_id = "o"};
  if (how == Received::InSnapshot) {
    ASSERT_TRUE(store.put_organization(organization));
    ASSERT_TRUE(local_store::put_collection(store, collection));
    ASSERT_TRUE(store.put_document(theirs));
    ASSERT_TRUE(store.put_tag(tag));
    ASSERT_TRUE(local_store::put_document_tag(store, "theirs", "t-1"));
    Snapshot snapshot;
    snapshot.organizations = {organization};
    snapshot.collections = {collection};
    snapshot.documents = {theirs};
    snapshot.tags = {tag};
    ASSERT_TRUE(local_store::save_rebuild_base(store, snapshot));
    return;
  }
  const std::vector<LogEntry> entries = {
      remote("r-1", Op{CreateOrg{"o", "Org", "org"}}, 1),
      remote("r-2", Op{CreateCollection{"c", "o", "", "Notes", "notes", 0, ""}}, 2),
      remote("r-3", create_doc("theirs", "Theirs"), 3),
  };
  std::uint64_t cursor = 10;
  for (const auto& entry : entries) {
    ASSERT_TRUE(local_store::apply_log_entry(store, entry));
    ASSERT_TRUE(op_log_reader::record_remote_entry(store, entry, ++cursor).value());
  }
}

TEST_F(RebuildTest, WhatTheServerSentSurvivesAnUndoAndARedo) {
  for (const auto how : {Received::InSnapshot, Received::AsRemoteEntries}) {
    SCOPED_TRACE(how == Received::InSnapshot ? "in the snapshot" : "as remote entries");
    memory = std::make_shared<MemoryKvStore>();
    SetUp();
    ASSERT_TRUE(store->adopt_snapshot_user("me"));
    raw_put(KvTable::Users, "them", encode(UserProfile{.id = "them", .name = "Them"}));
    ASSERT_TRUE(local_store::set_org_cursor(*store, "o", 9));
    receive(*this, how);

    const std::string group = meta_group();
    submit(create_doc("mine", "Mine"), group);
    submit(Op{RenameDoc{"theirs", "Renamed by me"}}, group);
    ASSERT_EQ(document("theirs")->title, "Renamed by me");

    // The assistant submits an undo in the very group that it undoes.
    submit(Op{Undo{group}}, group);
    EXPECT_FALSE(document("mine").has_value());
    EXPECT_FALSE(raw_get(KvTable::DocumentSearchIndex, "mine").has_value())
        << "an undone document is not found by the offline search";
    ASSERT_TRUE(document("theirs").has_value());
    EXPECT_TRUE(raw_get(KvTable::DocumentSearchIndex, "theirs").has_value());
    EXPECT_EQ(document("theirs")->title, "Theirs");
    EXPECT_TRUE(raw_get(KvTable::Users, "them").has_value());
    EXPECT_EQ(local_store::load_org_cursors(*store).value().at("o"), 9u);
    EXPECT_TRUE(local_store::get_organization(*store, "o").value().has_value());
    if (how == Received::InSnapshot) {
      EXPECT_THAT(local_store::document_tag_ids(*store, "theirs").value(), ElementsAre("t-1"));
    }

    submit(Op{Redo{group}}, "");
    ASSERT_TRUE(document("mine").has_value());
    EXPECT_TRUE(raw_get(KvTable::DocumentSearchIndex, "mine").has_value());
    EXPECT_EQ(document("theirs")->title, "Renamed by me");

    // Any later rebuild keeps the redone group and the received records.
    submit(Op{Undo{meta_group()}}, "");
    EXPECT_TRUE(document("mine").has_value());
    EXPECT_EQ(document("theirs")->title, "Renamed by me");
    EXPECT_TRUE(raw_get(KvTable::Users, "them").has_value());
    EXPECT_EQ(local_store::load_org_cursors(*store).value().size(), 1u);
  }
}

TEST_F(RebuildTest, HostileLogsFinishAndTheRebuildChangesNoMark) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, Op>> after_create;  // (own group, op) of each entry
  };
  const std::vector<Case> cases = {
      {"undo inside its own target group, not marked", {{"g", Op{Undo{"g"}}}}},
      {"undo in a foreign group", {{"other", Op{Undo{"g"}}}}},
      {"undo and redo of one group, neither undone",
       {{"x", Op{Undo{"g"}}}, {"y", Op{Redo{"g"}}}}},
      {"redo before undo, both in the target group",
       {{"g", Op{Redo{"g"}}}, {"g", Op{Undo{"g"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store->kv().clear_table(KvTable::OpLog));
    log(1, 10, "g", create_doc("mine", "Mine"));
    std::uint64_t seq = 1;
    for (const auto& [group, op] : c.after_create) {
      log(seq + 1, 10 + seq, group, op);
      ++seq;
    }
    const auto log_before = memory->scan_all(KvTable::OpLog).value();
    ASSERT_TRUE(local_store::rebuild_tables_from_op_log(*store));
    EXPECT_EQ(memory->scan_all(KvTable::OpLog).value(), log_before);
    // The group's create is not undone in the log, so it shows.
    EXPECT_TRUE(document("mine").has_value());
  }
}

TEST_F(RebuildTest, UndoAndRedoFromOutsideTheGroupFinishAndFollowTheMarks) {
  submit(create_doc("mine", "Mine"), "g");
  submit(Op{Undo{"g"}}, "foreign");
  EXPECT_FALSE(document("mine").has_value());
  submit(Op{Redo{"g"}}, "another");
  EXPECT_TRUE(document("mine").has_value());
  // Both entries are still live in the log; a rebuild meets them and only replays the rest.
  submit(Op{Undo{meta_group()}}, "");
  EXPECT_TRUE(document("mine").has_value());
  submit(Op{Undo{"g"}}, "g");
  EXPECT_FALSE(document("mine").has_value());
}

TEST_F(RebuildTest, ADatasourceGroupIsOnlyMarkedEveryOtherGroupIsRebuilt) {
  struct Case {
    std::string group;
    bool rebuilds;
  };
  const std::vector<Case> cases = {
      {"ds:datasource-1:" + base::new_uuid_v4(), false},
      {"ds::" + base::new_uuid_v4(), false},
      {meta_group(), true},
      {base::new_uuid_v4(), true},
      {"ds:datasource-1:not-a-uuid-but-thirty-six-characters!", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    ASSERT_TRUE(store->kv().clear_table(KvTable::OpLog));
    ASSERT_TRUE(memory->clear_table(KvTable::Documents));
    submit(create_doc("mine", "Mine"), c.group);
    // A record neither the log nor a base holds: only a rebuild removes it.
    raw_put(KvTable::Orgs, "stray", encode(Organization{.id = "stray"}));
    submit(Op{Undo{c.group}}, c.group);
    EXPECT_THAT(undone_flags(), ElementsAre(true, true));
    EXPECT_EQ(document("mine").has_value(), !c.rebuilds);
    EXPECT_EQ(raw_get(KvTable::Orgs, "stray").has_value(), !c.rebuilds);
  }
}

// The rebuild keeps database records; a database's creation replayed over its own record
// changes nothing, and its document must still come back linked to it.
TEST_F(RebuildTest, ARedoneDatabaseKeepsItsDocumentLinked) {
  ASSERT_TRUE(store->put_organization(Organization{.id = "o", .effective_role = "owner"}));
  ASSERT_TRUE(local_store::save_rebuild_base(*store, Snapshot{.organizations = {Organization{.id = "o", .effective_role = "owner"}}}));
  const auto database_id = store->create_database("", "Tasks", "o").value();
  const auto database = local_store::get_database(*store, database_id).value().value();
  ASSERT_EQ(document(database.document_id).value().database_id, database_id);
  const auto group = local_store::load_op_log(*store).value().front().entry.undo_group_id;
  submit(Op{Undo{group}}, "undo-group");
  EXPECT_EQ(document(database.document_id), std::nullopt);
  submit(Op{Redo{group}}, "redo-group");
  ASSERT_TRUE(document(database.document_id).has_value());
  EXPECT_EQ(document(database.document_id)->database_id, database_id);
}

// The server recomputes the workspace without the undone creation, so the database and
// its datasource must leave this store too, though a rebuild keeps both tables; a redo
// brings them back as they were made.
TEST_F(RebuildTest, AnUndoneDatabaseLeavesWithItsDatasourceAndARedoBringsThemBack) {
  ASSERT_TRUE(store->put_organization(Organization{.id = "o", .effective_role = "owner"}));
  ASSERT_TRUE(local_store::save_rebuild_base(*store, Snapshot{.organizations = {Organization{.id = "o", .effective_role = "owner"}}}));
  const auto database_id = store->create_database("", "Tasks", "o").value();
  std::string group, datasource_id;
  const auto log = local_store::load_op_log(*store).value();
  for (const auto& logged : log) {
    group = logged.entry.undo_group_id;
    if (const auto* create = std::get_if<CreateDatasource>(&*logged.entry.op->op)) datasource_id = create->id;
  }
  ASSERT_FALSE(datasource_id.empty());
  const auto made = local_store::get_database(*store, database_id).value().value();
  ASSERT_EQ(made.datasource_count, 1);
  // Another database, made apart, keeps its records through the undo.
  const auto other_id = store->create_database("", "Other", "o").value();

  submit(Op{Undo{group}}, "undo-group");
  EXPECT_EQ(local_store::get_database(*store, database_id).value(), std::nullopt);
  EXPECT_EQ(local_store::get_datasource(*store, datasource_id).value(), std::nullopt);
  ASSERT_TRUE(local_store::get_database(*store, other_id).value().has_value());
  EXPECT_EQ(local_store::get_database(*store, other_id).value()->datasource_count, 1);

  submit(Op{Redo{group}}, "redo-group");
  EXPECT_EQ(local_store::get_database(*store, database_id).value(), made);
  EXPECT_TRUE(local_store::get_datasource(*store, datasource_id).value().has_value());
}

// A snapshot made while this device's creations were live holds their records, and one
// made while they were undone lacks them; the base keeps what the snapshot held. An undo
// after the first must still take the records away, and a redo after the second bring
// them back, as the server recomputes the workspace from its marks either way. The first
// snapshot may also hold entries whose acknowledgement was lost with the connection.
TEST_F(RebuildTest, UndoAndRedoAfterASnapshotFollowTheMarksNotTheSnapshot) {
  for (const bool acknowledged : {true, false}) {
    SCOPED_TRACE(acknowledged ? "acknowledged before the snapshot" : "acknowledgement lost");
    memory = std::make_shared<MemoryKvStore>();
    SetUp();
    ASSERT_TRUE(store->adopt_snapshot_user("me"));
    const Organization organization{.id = "o", .effective_role = "owner"};
    ASSERT_TRUE(store->put_organization(organization));
    ASSERT_TRUE(local_store::save_rebuild_base(*store, Snapshot{.organizations = {organization}}));

    const std::string group = meta_group();
    submit(Op{CreateSpace{"s", "o", "Space", "space", 0}}, group);
    submit(Op{CreateCollection{"c", "o", "s", "Notes", "notes", 0, "Space"}}, group);
    submit(create_doc("d", "Mine"), group);
    std::uint64_t cursor = 0;
    const auto acknowledge_all = [&] {
      const auto log = local_store::load_op_log(*store).value();
      for (const auto& logged : log) {
        if (!logged.acknowledged) {
          ASSERT_TRUE(op_log_reader::mark_acknowledged(*store, logged.entry.op_id, ++cursor));
        }
      }
    };
    if (acknowledged) acknowledge_all();
    const auto snapshot_of_tables = [&] {
      Snapshot snapshot{.organizations = {organization}};
      if (auto space = local_store::get_space(*store, "s").value()) snapshot.spaces.push_back(*space);
      if (auto collection = local_store::get_collection(*store, "c").value()) snapshot.collections.push_back(*collection);
      if (auto made = document("d")) snapshot.documents.push_back(*made);
      return snapshot;
    };
    const Snapshot with_records = snapshot_of_tables();
    ASSERT_EQ(with_records.documents.size(), 1u);
    ASSERT_TRUE(local_store::save_rebuild_base(*store, with_records));
    acknowledge_all();

    submit(Op{Undo{group}}, meta_group());
    EXPECT_FALSE(local_store::get_space(*store, "s").value().has_value());
    EXPECT_FALSE(local_store::get_collection(*store, "c").value().has_value());
    EXPECT_FALSE(document("d").has_value());
    EXPECT_FALSE(raw_get(KvTable::DocumentSearchIndex, "d").has_value());
    EXPECT_TRUE(local_store::get_organization(*store, "o").value().has_value());

    acknowledge_all();
    ASSERT_TRUE(local_store::save_rebuild_base(*store, snapshot_of_tables()));
    submit(Op{Redo{group}}, meta_group());
    EXPECT_EQ(local_store::get_space(*store, "s").value(), with_records.spaces.at(0));
    EXPECT_EQ(local_store::get_collection(*store, "c").value(), with_records.collections.at(0));
    EXPECT_EQ(document("d"), with_records.documents.at(0));
    EXPECT_TRUE(raw_get(KvTable::DocumentSearchIndex, "d").has_value());
  }
}

// A snapshot can already hold the effect of a change undone later: a rename, move, trash or
// tag link it showed, or one whose acknowledgement was lost. The server recomputes the
// record without the undone change, so the device must too: the record comes back as the
// entries left live make it (here: as it was just before the change), not as the snapshot
// had it. A record only the snapshot brought, with no creation in the log, is kept.
TEST_F(RebuildTest, AChangeUndoneAfterASnapshotThatHeldItIsTakenBack) {
  struct Case {
    std::string name;
    Op change;
  };
  const std::vector<Case> cases = {
      {"document renamed", Op{RenameDoc{"d", "Newer"}}},
      {"document moved", Op{MoveDoc{"d", "c2"}}},
      {"document trashed", Op{TrashDoc{"d"}}},
      {"document tagged", Op{AddTagToDoc{"d", "urgent"}}},
      {"collection renamed", Op{RenameCollection{"c", "Renamed", "renamed"}}},
      {"space renamed", Op{RenameSpace{"s", "Renamed", "renamed"}}},
  };
  for (const auto& test_case : cases) {
    for (const bool acknowledged : {true, false}) {
      SCOPED_TRACE(test_case.name + (acknowledged ? ", acknowledged before the snapshot" : ", acknowledgement lost"));
      memory = std::make_shared<MemoryKvStore>();
      SetUp();
      ASSERT_TRUE(store->adopt_snapshot_user("me"));
      const Organization organization{.id = "o", .effective_role = "owner"};
      const Tag tag{.id = "t-1", .collection_id = "c", .name = "Urgent", .slug = "urgent", .org_id = "o"};
      const Document only_in_snapshot{.id = "theirs", .collection_id = "c", .title = "Theirs", .org_id = "o"};
      ASSERT_TRUE(store->put_organization(organization));
      ASSERT_TRUE(local_store::save_rebuild_base(*store, Snapshot{.organizations = {organization}}));

      submit(Op{CreateSpace{"s", "o", "Space", "space", 0}}, meta_group());
      submit(Op{CreateCollection{"c", "o", "s", "Notes", "notes", 0, "Space"}}, meta_group());
      submit(Op{CreateCollection{"c2", "o", "s", "Other", "other", 1, "Space"}}, meta_group());
      submit(create_doc("d", "Old"), meta_group());
      submit(Op{RenameDoc{"d", "Older"}}, meta_group());
      std::uint64_t cursor = 0;
      const auto acknowledge_all = [&] {
        const auto log = local_store::load_op_log(*store).value();
        for (const auto& logged : log) {
          if (!logged.acknowledged) {
            ASSERT_TRUE(op_log_reader::mark_acknowledged(*store, logged.entry.op_id, ++cursor));
          }
        }
      };
      acknowledge_all();
      const auto before_space = local_store::get_space(*store, "s").value();
      const auto before_collection = local_store::get_collection(*store, "c").value();
      const auto before_document = document("d");
      ASSERT_TRUE(before_document.has_value());

      const std::string group = meta_group();
      ASSERT_TRUE(store->put_tag(tag));
      submit(test_case.change, group);
      if (acknowledged) acknowledge_all();
      // The snapshot as the server made it after the change: the tables as they are now.
      Snapshot snapshot{.organizations = {organization}, .tags = {tag}};
      snapshot.spaces.push_back(local_store::get_space(*store, "s").value().value());
      for (const auto* id : {"c", "c2"}) snapshot.collections.push_back(local_store::get_collection(*store, id).value().value());
      snapshot.documents = {document("d").value(), only_in_snapshot};
      const auto linked = local_store::document_tag_ids(*store, "d").value();
      for (const auto& tag_id : linked) {
        snapshot.documents[0].tags.push_back(local_store::get_tag(*store, tag_id).value().value().slug);
      }
      ASSERT_TRUE(store->put_document(only_in_snapshot));
      ASSERT_TRUE(local_store::save_rebuild_base(*store, snapshot));
      acknowledge_all();
      // A rename of the record that only the snapshot brought, undone with the change.
      LogEntry theirs_renamed = remote("r-rename", Op{RenameDoc{"theirs", "Renamed by them"}}, 1);
      theirs_renamed.undo_group_id = group;
      ASSERT_TRUE(op_log_reader::record_remote_entry(*store, theirs_renamed, ++cursor));

      submit(Op{Undo{group}}, meta_group());
      EXPECT_EQ(local_store::get_space(*store, "s").value(), before_space);
      EXPECT_EQ(local_store::get_collection(*store, "c").value(), before_collection);
      EXPECT_EQ(document("d"), before_document);
      EXPECT_TRUE(local_store::document_tag_ids(*store, "d").value().empty());
      const auto search = raw_get(KvTable::DocumentSearchIndex, "d");
      ASSERT_TRUE(search.has_value());
      EXPECT_EQ(*search, bytes(DocumentSearchIndex::from_document(*before_document).to_json().value()));
      EXPECT_EQ(document("theirs"), only_in_snapshot);
    }
  }
}

// A collection takes its role from its space when it is made, and no entry changes it
// after. An undo that takes the space away must not take the role of a collection that
// stays with it: replayed without its space the collection would come back as the empty
// role (a viewer), where the server still has the user as its owner.
TEST_F(RebuildTest, ARecordThatStaysKeepsItsRoleWhenItsParentIsUndone) {
  ASSERT_TRUE(store->adopt_snapshot_user("me"));
  const Organization organization{.id = "o", .effective_role = "owner"};
  ASSERT_TRUE(store->put_organization(organization));
  ASSERT_TRUE(local_store::save_rebuild_base(*store, Snapshot{.organizations = {organization}}));
  const std::string space_group = meta_group();
  submit(Op{CreateSpace{"s", "o", "Space", "space", 0}}, space_group);
  submit(Op{CreateCollection{"c", "o", "s", "Notes", "notes", 0, "Space"}}, meta_group());
  ASSERT_EQ(local_store::get_collection(*store, "c").value().value().effective_role, "owner");

  submit(Op{Undo{space_group}}, space_group);
  EXPECT_FALSE(local_store::get_space(*store, "s").value().has_value());
  const auto collection = local_store::get_collection(*store, "c").value();
  ASSERT_TRUE(collection.has_value());
  EXPECT_EQ(collection->effective_role, "owner");
}

TEST_F(RebuildTest, AnEmptyTargetGroupIsRefusedBeforeAnythingIsLoggedOrMarked) {
  submit(create_doc("ungrouped", "Ungrouped"), "");
  const auto before = every_table();
  for (const auto& [op, message] : {std::pair{Op{Undo{""}}, "undo target group is empty"},
                                    std::pair{Op{Redo{""}}, "redo target group is empty"}}) {
    SCOPED_TRACE(message);
    EXPECT_TRUE(fails_with(store->submit_op(op, ""), Kind::InvalidOp, message));
    EXPECT_EQ(every_table(), before);
    // The same entry from the server is refused by apply.
    EXPECT_TRUE(fails_with(local_store::apply_log_entry(*store, remote("r", op, 5)),
                           Kind::InvalidOp, message));
    EXPECT_EQ(every_table(), before);
  }
}

TEST_F(RebuildTest, AnythingThatDoesNotDecodeLeavesEveryTableAsItWas) {
  ASSERT_TRUE(store->adopt_snapshot_user("me"));
  receive(*this, Received::InSnapshot);
  submit(create_doc("mine", "Mine"), "g");
  struct Case {
    std::string name;
    KvTable table;
    Bytes key;
    Bytes value;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"log entry", KvTable::OpLog, seq_key(100), corrupt_record(), Kind::Other},
      {"log entry whose operation does not decode", KvTable::OpLog, seq_key(100),
       // local_seq 100, no flags, a 3-byte LogEntry whose op field claims 5 bytes.
       Bytes{100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0x22, 0x05, 0x01, 0},
       Kind::ProtobufDecode},
      {"base", KvTable::Meta, bytes("rebuild_base"), corrupt_record(), Kind::ProtobufDecode},
      {"base cover", KvTable::Meta, bytes("rebuild_base_cover"), Bytes(5, 0), Kind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto original = memory->get(c.table, c.key).value();
    ASSERT_TRUE(memory->put(c.table, c.key, c.value));
    const auto before = every_table();
    const auto rebuilt = local_store::rebuild_tables_from_op_log(*store);
    ASSERT_FALSE(rebuilt.has_value());
    EXPECT_EQ(rebuilt.error().kind(), c.kind) << rebuilt.error().debug_string();
    EXPECT_EQ(every_table(), before);
    if (original) {
      ASSERT_TRUE(memory->put(c.table, c.key, *original));
    } else {
      ASSERT_TRUE(memory->remove(c.table, c.key));
    }
  }
}

// The base's documents are linked to their tags as the store itself resolves a slug:
// within the document's organisation and collection (or no collection), the smallest tag
// id first; slugs that resolve to nothing stay unlinked.
TEST_F(RebuildTest, BaseTagLinksResolveAsTheStoreWould) {
  const auto tag = [](std::string id, std::string org, std::string slug,
                      std::optional<std::string> collection) {
    return Tag{.id = std::move(id), .collection_id = std::move(collection), .slug = std::move(slug),
               .org_id = std::move(org)};
  };
  Snapshot snapshot;
  snapshot.tags = {
      tag("t-9", "o", "urgent", "c"),       tag("t-2", "o", "urgent", "c"),
      tag("t-3", "o", "urgent", std::nullopt), tag("t-4", "o", "urgent", ""),
      tag("t-5", "other-org", "later", std::nullopt), tag("t-6", "o", "later", "c2"),
      tag("t-7", "o", "x", "c"),
  };
  snapshot.tags.push_back(tag("t-7", "o", "replaced", "c"));  // the later record wins
  const auto document = [](std::string id, std::string collection, std::vector<std::string> tags) {
    return Document{.id = std::move(id), .collection_id = std::move(collection),
                    .tags = std::move(tags), .org_id = "o"};
  };
  snapshot.documents = {
      document("in-c", "c", {"urgent", "later", "missing", "replaced", "x"}),
      document("no-collection", "", {"urgent", "later"}),
      document("in-c2", "c2", {"later", "urgent"}),
  };
  ASSERT_TRUE(local_store::save_rebuild_base(*store, snapshot));
  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(*store));

  for (const auto& doc : snapshot.documents) {
    SCOPED_TRACE(doc.id);
    std::vector<std::string> expected;
    for (const auto& slug : doc.tags) {
      if (auto id = local_store::resolve_document_tag(*store, doc.id, slug).value()) {
        expected.push_back(*id);
      }
    }
    std::ranges::sort(expected);
    EXPECT_EQ(local_store::document_tag_ids(*store, doc.id).value(), expected);
  }
  EXPECT_THAT(local_store::document_tag_ids(*store, "in-c").value(), ElementsAre("t-2", "t-7"));
  EXPECT_THAT(local_store::document_tag_ids(*store, "no-collection").value(), ElementsAre("t-3"));
  EXPECT_THAT(local_store::document_tag_ids(*store, "in-c2").value(), ElementsAre("t-6"));
}

TEST_F(RebuildTest, OnlyEntriesTheBaseDoesNotContainAreReplayed) {
  // The server's record of "d" already holds the acknowledged rename; replaying it on top
  // would bring back an older title.
  log(1, 100, "", Op{RenameDoc{"d", "Acknowledged"}});
  ASSERT_TRUE(op_log_reader::mark_acknowledged(*store, "op-1", 5));
  log(2, 200, "", create_doc("pending", "Pending"));
  SetUp();  // numbering resumes above the entries written behind the store's back
  Snapshot snapshot;
  snapshot.documents = {Document{.id = "d", .collection_id = "c", .title = "Server title",
                                 .modified = 1, .org_id = "o"}};
  ASSERT_TRUE(store->put_document(snapshot.documents[0]));
  ASSERT_TRUE(local_store::save_rebuild_base(*store, snapshot));
  // Acknowledged after the base was saved: the base still lacks it.
  ASSERT_TRUE(op_log_reader::mark_acknowledged(*store, "op-2", 6));
  ASSERT_TRUE(op_log_reader::record_remote_entry(
      *store, remote("r-after", create_doc("after", "After"), 300), 7));

  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(*store));
  EXPECT_EQ(document("d")->title, "Server title");
  EXPECT_TRUE(document("pending").has_value());
  EXPECT_TRUE(document("after").has_value());
}

TEST_F(RebuildTest, WithoutABaseEverythingComesFromTheLog) {
  raw_put(KvTable::Orgs, "stray", encode(Organization{.id = "stray"}));
  ASSERT_TRUE(store->adopt_snapshot_user("me"));
  raw_put(KvTable::Users, "me", encode(UserProfile{.id = "me"}));
  submit(create_doc("mine", "Mine"), "");
  ASSERT_TRUE(local_store::put_pending_database_ref(*store, "later", "db-1"));
  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(*store));
  EXPECT_FALSE(raw_get(KvTable::Orgs, "stray").has_value());
  EXPECT_FALSE(raw_get(KvTable::PendingDatabaseRefs, "later").has_value());
  EXPECT_TRUE(document("mine").has_value());
  EXPECT_TRUE(raw_get(KvTable::Users, "me").has_value());
}

TEST_F(RebuildTest, EntriesThatCanNeverApplyAreSkippedAndTheRestReplayed) {
  base::LogCapture capture("sync_lib::rebuild=warn");
  log(1, 10, "", create_doc("a", "A"));
  log(2, 20, "", std::nullopt);
  log(3, 30, "", Op{});
  log(4, 40, "", create_doc(std::string("bad\0id", 6), "Bad"));
  log(5, 50, "", create_doc("b", "B"));
  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(*store));
  EXPECT_TRUE(document("a").has_value());
  EXPECT_TRUE(document("b").has_value());
  EXPECT_TRUE(capture.contains("WARN sync_lib::rebuild: Skipping log entry op-2 that cannot be applied: Other error: LogEntry missing op"));
  EXPECT_TRUE(capture.contains("WARN sync_lib::rebuild: Skipping log entry op-3 that cannot be applied: Other error: Op missing variant"));
  EXPECT_TRUE(capture.contains(
      "WARN sync_lib::rebuild: Skipping log entry op-4 that cannot be applied: Invalid operation: id contains a zero byte"));
}

// Nothing of a rebuild shows until all of it is written: a store failure on the way leaves
// every table as it was, the records the rebuild would have dropped included.
TEST_F(RebuildTest, AStoreFailureLeavesEveryTableAsItWas) {
  struct Failure {
    std::string name;
    std::function<void(MemoryKvStore&)> arm;
  };
  const std::vector<Failure> failures = {
      {"a write of a replayed record",
       [](MemoryKvStore& m) {
         m.fail_writes_of(KvTable::Documents, sync_stack_local::to_bytes("b"),
                          sync_stack_local::StoreError::storage("disk full"));
       }},
      {"the write of everything rebuilt",
       [](MemoryKvStore& m) {
         m.fail_call(sync_stack_local::KvOperation::WriteBatch, 1,
                     sync_stack_local::StoreError::storage("disk full"));
       }},
  };
  log(1, 10, "", create_doc("a", "A"));
  log(2, 20, "", create_doc("b", "B"));
  // In the tables but in no log entry: a rebuild that went through would drop it.
  Document stale{.id = "stale", .collection_id = "c", .title = "Stale", .org_id = "o"};
  ASSERT_TRUE(store->put_document(stale));
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    const auto before = every_table();
    failure.arm(*memory);
    const auto rebuilt = local_store::rebuild_tables_from_op_log(*store);
    ASSERT_FALSE(rebuilt.has_value());
    EXPECT_EQ(rebuilt.error().kind(), Kind::Other);
    EXPECT_EQ(every_table(), before);
    memory->clear_failures();
  }
  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(*store));
  EXPECT_TRUE(document("a").has_value());
  EXPECT_TRUE(document("b").has_value());
  EXPECT_FALSE(document("stale").has_value());
}

TEST_F(RebuildTest, NumbersTheBaseAccountsForAreNotHandedOutAgain) {
  submit(create_doc("a", "A"), "");
  const auto last = submit(create_doc("b", "B"), "");
  const auto unsynced = op_log_reader::read_unsynced_entries(*store).value();
  for (const auto& entry : unsynced) {
    ASSERT_TRUE(op_log_reader::mark_acknowledged(*store, entry.entry.op_id, entry.local_seq));
  }
  ASSERT_TRUE(local_store::save_rebuild_base(*store, Snapshot{}));
  // The log emptied (a forced resync) and the next start counts from an empty log.
  ASSERT_TRUE(store->kv().clear_table(KvTable::OpLog));
  SetUp();
  const auto next = submit(create_doc("c", "C"), "");
  EXPECT_GT(next, last);
  // Not taken for contained in the base: the rebuild replays it.
  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(*store));
  EXPECT_TRUE(document("c").has_value());
}

TEST_F(RebuildTest, WhatEmptiesTheTablesAlsoForgetsTheBase) {
  struct Case {
    std::string name;
    std::function<SyncResult<void>(LocalStore&)> empty;
  };
  const std::vector<Case> cases = {
      {"another user's snapshot", [](LocalStore& s) { return s.adopt_snapshot_user("someone-else"); }},
      {"a forced resync", [](LocalStore& s) { return local_store::clear_for_forced_resync(s); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store->adopt_snapshot_user("me"));
    receive(*this, Received::InSnapshot);
    ASSERT_TRUE(c.empty(*store));
    EXPECT_FALSE(raw_get(KvTable::Meta, "rebuild_base").has_value());
    EXPECT_FALSE(raw_get(KvTable::Meta, "rebuild_base_cover").has_value());
    // The previous workspace does not come back with the next undo.
    ASSERT_TRUE(local_store::rebuild_tables_from_op_log(*store));
    EXPECT_FALSE(document("theirs").has_value());
  }
}

// Passes every call to the in-memory store; the decorators below override what they watch.
class ForwardingStore : public sync_stack_local::KvStore {
 public:
  explicit ForwardingStore(std::shared_ptr<MemoryKvStore> inner) : inner_(std::move(inner)) {}

  sync_stack_local::KvResult<std::optional<Bytes>> get(KvTable table,
                                                       sync_stack_local::BytesView key) const override {
    return inner_->get(table, key);
  }
  sync_stack_local::KvResult<void> put(KvTable table, sync_stack_local::BytesView key,
                                       sync_stack_local::BytesView value) const override {
    return inner_->put(table, key, value);
  }
  sync_stack_local::KvResult<void> remove(KvTable table, sync_stack_local::BytesView key) const override {
    return inner_->remove(table, key);
  }
  sync_stack_local::KvResult<std::vector<KvPair>> scan_all(KvTable table) const override {
    return inner_->scan_all(table);
  }
  sync_stack_local::KvResult<std::vector<KvPair>> range(KvTable table, sync_stack_local::BytesView start,
                                                        sync_stack_local::BytesView end) const override {
    return inner_->range(table, start, end);
  }
  sync_stack_local::KvResult<void> write_batch(std::vector<sync_stack_local::BatchOp> steps) const override {
    return inner_->write_batch(std::move(steps));
  }
  sync_stack_local::KvResult<void> clear_table(KvTable table) const override {
    return inner_->clear_table(table);
  }

 private:
  std::shared_ptr<MemoryKvStore> inner_;
};

// A store that runs a hook when the rebuild reads its base: the moment after the log was
// loaded and before anything is cleared.
class BaseReadHook final : public ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  std::function<void()> on_base_read;

  sync_stack_local::KvResult<std::optional<Bytes>> get(KvTable table,
                                                       sync_stack_local::BytesView key) const override {
    if (table == KvTable::Meta && on_base_read && !fired_ &&
        std::string(key.begin(), key.end()) == "rebuild_base") {
      fired_ = true;  // once: the hook itself submits, and that reads meta too
      on_base_read();
    }
    return ForwardingStore::get(table, key);
  }

 private:
  mutable std::atomic<bool> fired_ = false;
};

// A submission made while a rebuild runs, after the rebuild loaded the log: it must wait
// and apply on top, not be applied and then cleared away unreplayed.
TEST(RebuildConcurrencyTest, ASubmissionDuringARebuildIsNotClearedAway) {
  auto memory = std::make_shared<MemoryKvStore>();
  auto hooked = std::make_shared<BaseReadHook>(memory);
  auto store = LocalStore::open(hooked).value();
  ASSERT_TRUE(store->submit_op(create_doc("before", "Before"), ""));

  std::future<SyncResult<std::uint64_t>> during;
  hooked->on_base_read = [&] {
    during = std::async(std::launch::async, [&] {
      return store->submit_op(create_doc("during", "During"), "");
    });
    // Without a writer lock the submission finishes here; with it, it waits for the
    // rebuild, and this bounded wait simply runs out.
    during.wait_for(std::chrono::milliseconds(100));
  };
  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(*store));
  ASSERT_TRUE(during.get());
  EXPECT_TRUE(local_store::get_document(*store, "before").value().has_value());
  EXPECT_TRUE(local_store::get_document(*store, "during").value().has_value());
}

// A forced resync that runs while a rebuild holds the log it loaded: the rebuild's commit must not bring back the
// tables the resync emptied.
TEST(RebuildConcurrencyTest, AForcedResyncDuringARebuildLeavesTheTablesEmpty) {
  auto memory = std::make_shared<MemoryKvStore>();
  auto hooked = std::make_shared<BaseReadHook>(memory);
  auto store = LocalStore::open(hooked).value();
  ASSERT_TRUE(store->submit_op(create_doc("before", "Before"), ""));

  std::future<SyncResult<void>> resync;
  hooked->on_base_read = [&] {
    resync = std::async(std::launch::async, [&] { return local_store::clear_for_forced_resync(*store); });
    // Without the log lock the resync finishes inside this wait, before the rebuild commits.
    resync.wait_for(std::chrono::milliseconds(100));
  };
  ASSERT_TRUE(local_store::rebuild_tables_from_op_log(*store));
  ASSERT_TRUE(resync.get());
  EXPECT_FALSE(local_store::get_document(*store, "before").value().has_value());
  EXPECT_TRUE(local_store::load_op_log(*store).value().empty());
}

// A store that runs a hook after every write that reaches it, and keeps the batches.
class WriteObserver final : public ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  std::function<void()> after_write;
  mutable std::vector<std::vector<sync_stack_local::BatchOp>> batches;

  sync_stack_local::KvResult<void> put(KvTable table, sync_stack_local::BytesView key,
                                       sync_stack_local::BytesView value) const override {
    return observed(ForwardingStore::put(table, key, value));
  }
  sync_stack_local::KvResult<void> remove(KvTable table, sync_stack_local::BytesView key) const override {
    return observed(ForwardingStore::remove(table, key));
  }
  sync_stack_local::KvResult<void> write_batch(std::vector<sync_stack_local::BatchOp> steps) const override {
    batches.push_back(steps);
    return observed(ForwardingStore::write_batch(std::move(steps)));
  }
  sync_stack_local::KvResult<void> clear_table(KvTable table) const override {
    return observed(ForwardingStore::clear_table(table));
  }

 private:
  sync_stack_local::KvResult<void> observed(sync_stack_local::KvResult<void> result) const {
    if (after_write) after_write();
    return result;
  }
};

std::vector<std::string> keys_of(const MemoryKvStore& memory, KvTable table) {
  std::vector<std::string> keys;
  const auto pairs = memory.scan_all(table).value();
  for (const auto& [key, value] : pairs) keys.push_back(text(key));
  return keys;
}

// After every write an undo makes, the documents and their search records are the full
// set from before or the full set after, never emptied or partly replayed: the Undo's
// entry, its marks and the whole rebuild (the read stamp a replayed entry advances
// included) are one batch.
TEST(RebuildConcurrencyTest, EveryWriteOfARebuildLeavesTheOldOrTheNewTables) {
  auto memory = std::make_shared<MemoryKvStore>();
  auto observed = std::make_shared<WriteObserver>(memory);
  auto store = LocalStore::open(observed).value();
  const std::string undone_group = meta_group();
  for (int index = 0; index < 40; ++index) {
    const auto group = index % 4 == 0 ? undone_group : meta_group();
    ASSERT_TRUE(store->submit_op(create_doc(fmt::format("doc-{:02}", index), "Doc"), group));
  }
  ASSERT_TRUE(store->submit_op(Op{MarkDocRead{"doc-01", 5}}, meta_group()));
  // Gone again, so that only the rebuild's replay of the entry can bring it back.
  ASSERT_TRUE(memory->clear_table(KvTable::DocumentReadState));
  const auto before = keys_of(*memory, KvTable::Documents);
  std::vector<std::string> after;
  for (const auto& id : before) {
    if (std::stoi(id.substr(4)) % 4 != 0) after.push_back(id);
  }

  std::vector<std::vector<std::string>> seen_documents;
  std::vector<std::vector<std::string>> seen_search_records;
  observed->after_write = [&] {
    seen_documents.push_back(keys_of(*memory, KvTable::Documents));
    seen_search_records.push_back(keys_of(*memory, KvTable::DocumentSearchIndex));
  };
  observed->batches.clear();
  ASSERT_TRUE(store->submit_op(Op{Undo{undone_group}}, undone_group));
  observed->after_write = nullptr;

  ASSERT_FALSE(seen_documents.empty());
  for (std::size_t write = 0; write < seen_documents.size(); ++write) {
    SCOPED_TRACE(write);
    EXPECT_TRUE(seen_documents[write] == before || seen_documents[write] == after);
    EXPECT_TRUE(seen_search_records[write] == before || seen_search_records[write] == after);
  }
  EXPECT_EQ(seen_documents.back(), after);
  EXPECT_EQ(local_store::load_document_read_states(*store).value().at("doc-01"), 5);
  EXPECT_EQ(observed->batches.size(), 1u);
  EXPECT_EQ(seen_documents.size(), 1u);
}

// A thread reading the documents while an undo rebuilds a large log sees the whole set
// from before or the whole set after, each time it looks.
TEST(RebuildConcurrencyTest, AReaderDuringARebuildSeesTheOldOrTheNewDocuments) {
  auto memory = std::make_shared<MemoryKvStore>(/*keeps_call_log=*/false);
  auto store = LocalStore::open(memory).value();
  const std::string undone_group = meta_group();
  for (int index = 0; index < 1500; ++index) {
    const auto group = index % 10 == 0 ? undone_group : meta_group();
    ASSERT_TRUE(store->submit_op(create_doc(fmt::format("doc-{:04}", index), "Doc"), group));
  }
  const auto before = keys_of(*memory, KvTable::Documents);
  std::vector<std::string> after;
  for (const auto& id : before) {
    if (std::stoi(id.substr(4)) % 10 != 0) after.push_back(id);
  }

  std::atomic<bool> done = false;
  std::atomic<int> mixed = 0;
  std::thread reader([&] {
    while (!done) {
      const auto seen = keys_of(*memory, KvTable::Documents);
      if (seen != before && seen != after) ++mixed;
    }
  });
  const auto undone = store->submit_op(Op{Undo{undone_group}}, undone_group);
  done = true;
  reader.join();
  ASSERT_TRUE(undone);
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(keys_of(*memory, KvTable::Documents), after);
}

// The base and the numbering outlive the process: after a restart on the same file an undo
// still keeps what the snapshot brought and a new entry is not taken for part of it.
TEST(RebuildFileStoreTest, TheBaseOutlivesARestart) {
  const auto directory = std::filesystem::temp_directory_path() /
                         ("varlo-rebuild-test-" + base::new_uuid_v4());
  std::filesystem::create_directories(directory);
  const auto open = [&] {
    auto kv = sync_stack_local::FileKvStore::open(directory / "store.db");
    EXPECT_TRUE(kv.has_value());
    auto shared = std::make_shared<sync_stack_local::FileKvStore>(std::move(*kv));
    return LocalStore::open(shared).value();
  };
  const std::string group = meta_group();
  {
    auto store = open();
    ASSERT_TRUE(store->submit_op(create_doc("acked", "Acked"), ""));
    const auto unsynced = op_log_reader::read_unsynced_entries(*store).value();
    ASSERT_TRUE(op_log_reader::mark_acknowledged(*store, unsynced.at(0).entry.op_id, 1));
    // The server's state holds the acknowledged document as it has it now.
    Document theirs{.id = "theirs", .collection_id = "c", .title = "Theirs", .org_id = "o"};
    Document acked{.id = "acked", .collection_id = "c", .title = "Acked on the server", .org_id = "o"};
    ASSERT_TRUE(store->put_document(theirs));
    ASSERT_TRUE(store->put_document(acked));
    Snapshot snapshot;
    snapshot.documents = {theirs, acked};
    ASSERT_TRUE(local_store::save_rebuild_base(*store, snapshot));
    ASSERT_TRUE(store->submit_op(create_doc("mine", "Mine"), group));
  }
  {
    auto store = open();
    ASSERT_TRUE(store->submit_op(create_doc("later", "Later"), ""));
    ASSERT_TRUE(store->submit_op(Op{Undo{group}}, group));
    EXPECT_TRUE(local_store::get_document(*store, "theirs").value().has_value());
    EXPECT_FALSE(local_store::get_document(*store, "mine").value().has_value());
    EXPECT_TRUE(local_store::get_document(*store, "later").value().has_value());
    // Contained in the base: the server's record, not a replay of the entry.
    EXPECT_EQ(local_store::get_document(*store, "acked").value()->title, "Acked on the server");
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

}  // namespace
}  // namespace sync_lib::testing
