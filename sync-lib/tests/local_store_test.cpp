// Opening (client id, cached ids, database-link repair), identity and settings in meta,
// record writers and erasers, links, cursors, pending database refs and the clearings.
#include <algorithm>
#include <bit>
#include <cctype>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "store_fixture.hpp"
#include "sync_lib/entity_reads.hpp"

namespace sync_lib::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = SyncError::Kind;
using namespace op_schema;

using LocalStoreTest = StoreFixture;

// Opening draws the client id once and stores it, and later openings must find the same one,
// because it identifies this client across restarts.
TEST_F(LocalStoreTest, DrawsALowerCaseClientIdOnceAndEveryLaterOpeningKeepsIt) {
  const std::string drawn = store->client_id();
  EXPECT_TRUE(base::is_uuid_text(drawn));
  EXPECT_TRUE(std::none_of(drawn.begin(), drawn.end(), [](char c) { return std::isupper(c); }));
  // In the 8-4-4-4-12 layout the third group starts at index 14, after 8 digits, a dash, 4 digits
  // and another dash. Its first digit is the version.
  EXPECT_EQ(drawn[14], '4') << "version 4";
  EXPECT_EQ(raw_get(KvTable::Meta, "client_id"), bytes(drawn));

  // Without this, front() would show a call from the fixture's first opening instead of the first
  // call of the reopening.
  memory->clear_call_log();
  reopen();
  EXPECT_EQ(store->client_id(), drawn);
  EXPECT_EQ(memory->described_call_log().front(), R"(get meta "client_id")");
  EXPECT_EQ(count_calls(sync_stack_local::KvOperation::Put), 0u) << "an existing id is never rewritten";
}

// An empty value counts as no id at all, so a store with an empty entry heals on opening instead
// of running without an identity.
TEST_F(LocalStoreTest, AnEmptyStoredClientIdIsReplacedByANewOne) {
  raw_put(KvTable::Meta, "client_id", {});
  reopen();
  EXPECT_TRUE(base::is_uuid_text(store->client_id()));
  EXPECT_EQ(raw_get(KvTable::Meta, "client_id"), bytes(store->client_id()));
}

TEST_F(LocalStoreTest, CachedIdsComeFromMetaWithEmptyAsNoneAndBadBytesReplaced) {
  struct Case {
    std::optional<Bytes> stored;
    std::optional<std::string> cached;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {Bytes{}, std::nullopt},
      {bytes("u-1"), "u-1"},
      {Bytes{'a', 0xff, 'b'}, "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    for (const std::string_view key : {"user_id", "current_org_id"}) {
      // Removes the value of the previous case, so that the first case really tests a missing key.
      ASSERT_TRUE(memory->remove(KvTable::Meta, bytes(key)));
      if (c.stored) raw_put(KvTable::Meta, key, *c.stored);
    }
    // For the client id, bytes that are not UTF-8 are a different matter from an empty value: the
    // id is kept with U+FFFD in place of the bad byte, not drawn anew.
    raw_put(KvTable::Meta, "client_id", Bytes{'c', 0xfe});
    reopen();
    EXPECT_EQ(store->user_id(), c.cached);
    EXPECT_EQ(store->current_org_id(), c.cached);
    EXPECT_EQ(store->client_id(), "c\xEF\xBF\xBD");
  }
}

// Covers the five situations a database can be in: its document links back, names another
// database, names none, does not exist, or is not named at all. Only the second and third need a
// write.
TEST_F(LocalStoreTest, OpeningRepairsDocumentsThatDoNotNameTheirDatabase) {
  auto document = [](std::string id, std::string database_id) {
    Document d;
    d.id = std::move(id);
    d.title = "t";
    d.database_id = std::move(database_id);
    return d;
  };
  auto database = [](std::string id, std::string document_id) {
    DatabaseEntity d;
    d.id = std::move(id);
    d.document_id = std::move(document_id);
    return d;
  };
  seed(KvTable::Documents, document("d-linked", "db-1"));
  seed(KvTable::Documents, document("d-other", "db-x"));
  seed(KvTable::Documents, document("d-none", ""));
  seed(KvTable::Databases, database("db-1", "d-linked"));
  seed(KvTable::Databases, database("db-2", "d-other"));
  seed(KvTable::Databases, database("db-3", "d-none"));
  seed(KvTable::Databases, database("db-4", "d-missing"));
  seed(KvTable::Databases, database("db-5", ""));
  memory->clear_call_log();

  reopen();

  // Collects document writes made singly as well as inside batches, so the test holds whichever
  // way the repair writes.
  std::vector<std::string> puts;
  for (const auto& call : memory->call_log()) {
    for (const auto& step : call.steps) {
      const auto* put = std::get_if<sync_stack_local::BatchOp::Put>(&step.step);
      if (put && put->table == KvTable::Documents) puts.push_back(text(put->key));
    }
    if (call.operation == sync_stack_local::KvOperation::Put) puts.push_back(text(call.key));
  }
  // The repairs come in the order of the databases, db-2 then db-3, not of the document ids.
  EXPECT_THAT(puts, ElementsAre("d-other", "d-none")) << "a linked document is not rewritten";
  EXPECT_EQ(local_store::get_document(*store, "d-other").value()->database_id, "db-2");
  EXPECT_EQ(local_store::get_document(*store, "d-none").value()->database_id, "db-3");
  // The repair changes the link and keeps the rest of the record.
  EXPECT_EQ(local_store::get_document(*store, "d-none").value()->title, "t");
  // A database whose document is missing is passed over; the repair does not create a document for
  // it.
  EXPECT_FALSE(local_store::get_document(*store, "d-missing").value().has_value());
}

// The repair reads every database record, so one that does not decode stops the opening with an
// error instead of being skipped.
TEST_F(LocalStoreTest, OpeningFailsOnADatabaseRecordThatDoesNotDecode) {
  raw_put(KvTable::Databases, "db-1", corrupt_record());
  EXPECT_TRUE(fails_with(LocalStore::open(memory), Kind::ProtobufDecode));
}

TEST_F(LocalStoreTest, SettingTheCurrentOrganisationWritesMetaBeforeTheCache) {
  ASSERT_TRUE(store->set_current_org_id("org-b"));
  EXPECT_EQ(store->current_org_id(), "org-b");
  EXPECT_EQ(raw_get(KvTable::Meta, "current_org_id"), bytes("org-b"));

  // The count starts at arming, so 1 means the next Put, although the store has made earlier ones.
  // With meta written first, this failure leaves both meta and the cache at org-b.
  memory->fail_call(sync_stack_local::KvOperation::Put, 1,
                    sync_stack_local::StoreError::storage("disk full"));
  EXPECT_TRUE(fails_with(store->set_current_org_id("org-c"), Kind::Other, "storage error: disk full"));
  EXPECT_EQ(store->current_org_id(), "org-b") << "the cache follows meta only";
}

TEST_F(LocalStoreTest, ResolvingTheCurrentOrganisationTakesTheSmallestIdAndRemembersIt) {
  EXPECT_EQ(store->resolve_current_org_id(), std::nullopt);
  EXPECT_EQ(raw_get(KvTable::Meta, "current_org_id"), std::nullopt) << "nothing written";

  Organization later;
  later.id = "org-b";
  later.name = "created first";
  Organization smaller;
  smaller.id = "org-a";
  // The larger id is stored first, so taking the first one inserted would give org-b and fail the
  // next check.
  ASSERT_TRUE(store->put_organization(later));
  ASSERT_TRUE(store->put_organization(smaller));
  EXPECT_EQ(store->resolve_current_org_id(), "org-a");
  EXPECT_EQ(raw_get(KvTable::Meta, "current_org_id"), bytes("org-a"));
  EXPECT_EQ(store->current_org_id(), "org-a");

  // Resolving looks at the stored organisations only when no id is cached, so choosing org-b lasts
  // even though org-a is smaller.
  ASSERT_TRUE(store->set_current_org_id("org-b"));
  EXPECT_EQ(store->resolve_current_org_id(), "org-b") << "a cached id wins";
}

TEST_F(LocalStoreTest, ResolvingNeverFailsAndIgnoresAFailedWrite) {
  Organization organization;
  organization.id = "org-a";
  // Stored before the failure is armed, so the Put that fails is the one resolving uses to
  // remember its choice.
  ASSERT_TRUE(store->put_organization(organization));
  memory->fail_call(sync_stack_local::KvOperation::Put, 1, sync_stack_local::StoreError::storage("x"));
  EXPECT_EQ(store->resolve_current_org_id(), "org-a");
  // The caller still gets org-a, but the cache stays empty because meta was not written. The next
  // call therefore searches again.
  EXPECT_EQ(store->current_org_id(), std::nullopt);

  memory->fail_call(sync_stack_local::KvOperation::ScanAll, 1, sync_stack_local::StoreError::storage("x"));
  EXPECT_EQ(store->resolve_current_org_id(), std::nullopt);
  raw_put(KvTable::Orgs, "org-0", corrupt_record());
  // One damaged organisation record makes the whole search give no answer, even though org-a is
  // still readable.
  EXPECT_EQ(store->resolve_current_org_id(), std::nullopt);
}

TEST_F(LocalStoreTest, FontSizePreferenceIsAnEightByteLittleEndianDouble) {
  EXPECT_EQ(store->font_size_preference().value(), std::nullopt);
  // 14.0 is 1.75 times 2 to the power 3, so its bits are 0x402C000000000000. Stored lowest byte
  // first, that is six zeros, then 0x2c and 0x40.
  ASSERT_TRUE(store->set_font_size_preference(14.0));
  EXPECT_EQ(raw_get(KvTable::Meta, "font_size_preference"),
            (Bytes{0, 0, 0, 0, 0, 0, 0x2c, 0x40}));
  EXPECT_EQ(store->font_size_preference().value(), 14.0);
  // These are the four bytes of 14.0 as a float. A value that is not eight bytes long reads as no
  // preference, not as an error.
  raw_put(KvTable::Meta, "font_size_preference", Bytes{0, 0, 0x60, 0x41});
  EXPECT_EQ(store->font_size_preference().value(), std::nullopt);
}

TEST_F(LocalStoreTest, WritersStoreTheEncodedRecordUnderItsIdAndErasersRemoveOnlyIt) {
  Space space;
  space.id = "s-1";
  space.org_id = "o";
  Collection collection;
  collection.id = "c-1";
  Tag tag;
  tag.id = "t-1";
  tag.collection_id = "";
  Organization organization;
  organization.id = "o-1";
  Document document;
  document.id = "d-1";
  DatabaseEntity database;
  database.id = "db-1";
  DatasourceEntity datasource;
  datasource.id = "ds-1";
  datasource.order_key = 1.5;

  // A row pairs the writer and the eraser of one table with the bytes expected there. The lambdas
  // capture the records by reference, so the records must be declared before the table and live as
  // long as it.
  struct Case {
    KvTable table;
    std::string id;
    Bytes encoded;
    std::function<SyncResult<void>()> put;
    std::function<SyncResult<void>()> erase;
  };
  const LocalStore& s = *store;
  const std::vector<Case> cases = {
      {KvTable::Orgs, "o-1", encode(organization), [&] { return s.put_organization(organization); },
       [&] { return local_store::erase_organization(s, "o-1"); }},
      {KvTable::Spaces, "s-1", encode(space), [&] { return local_store::put_space(s, space); },
       [&] { return local_store::erase_space(s, "s-1"); }},
      {KvTable::Collections, "c-1", encode(collection),
       [&] { return local_store::put_collection(s, collection); },
       [&] { return local_store::erase_collection(s, "c-1"); }},
      {KvTable::Documents, "d-1", encode(document), [&] { return s.put_document(document); },
       [&] { return local_store::erase_document(s, "d-1"); }},
      {KvTable::Tags, "t-1", encode(tag), [&] { return s.put_tag(tag); },
       [&] { return local_store::erase_tag(s, "t-1"); }},
      {KvTable::Databases, "db-1", encode(database), [&] { return s.put_database(database); },
       [&] { return local_store::erase_database(s, "db-1"); }},
      {KvTable::Datasources, "ds-1", encode(datasource), [&] { return s.put_datasource(datasource); },
       [&] { return local_store::erase_datasource(s, "ds-1"); }},
  };
  // Written before the loop and checked after it. Erasing both d-1 and t-1 leaves the link in
  // place, so callers that want it gone must delete it themselves.
  ASSERT_TRUE(local_store::put_document_tag(s, "d-1", "t-1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(sync_stack_local::table_name(c.table)));
    ASSERT_TRUE(c.put());
    EXPECT_EQ(raw_get(c.table, c.id), c.encoded);
    ASSERT_TRUE(c.erase());
    EXPECT_EQ(raw_get(c.table, c.id), std::nullopt);
    EXPECT_TRUE(c.erase()) << "erasing an absent record is no error";
  }
  EXPECT_EQ(table_size(KvTable::DocumentTags), 1u) << "links outlive their records";
}

TEST_F(LocalStoreTest, LinkAndRuleKeysJoinTheirPartsWithAZeroByte) {
  ASSERT_TRUE(local_store::put_document_tag(*store, "d-1", "t-1"));
  ASSERT_TRUE(local_store::put_column_rbac_rule(*store, "ds", "col", "role", "read"));
  // The length has to be given because a plain literal would end at the zero byte: 3 + 1 + 3 makes
  // 7, and 2 + 1 + 3 + 1 + 4 makes 11 below. A link stores no value; its key alone is the fact.
  EXPECT_EQ(raw_get(KvTable::DocumentTags, std::string("d-1\0t-1", 7)), Bytes{});
  EXPECT_EQ(raw_get(KvTable::ColumnRbacRules, std::string("ds\0col\0role", 11)), bytes("read"));

  ASSERT_TRUE(local_store::delete_document_tag(*store, "d-1", "t-1"));
  ASSERT_TRUE(local_store::delete_column_rbac_rule(*store, "ds", "col", "role"));
  EXPECT_EQ(table_size(KvTable::DocumentTags), 0u);
  EXPECT_EQ(table_size(KvTable::ColumnRbacRules), 0u);
}

TEST_F(LocalStoreTest, IdsWithAZeroByteAreRefusedBeforeTheyCanAliasAnotherKey) {
  // "d" linked to tag "x\0t" and "d\0x" linked to "t" would share one key.
  const std::string nul_tag("x\0t", 3);
  const std::string nul_document("d\0x", 3);
  // The zero byte is tried in different key parts and at the start, middle and end of an id.
  // Deletions are included because an aliased key would remove some other entry.
  const std::vector<std::function<SyncResult<void>()>> writes = {
      [&] { return local_store::put_document_tag(*store, "d", nul_tag); },
      [&] { return local_store::put_document_tag(*store, nul_document, "t"); },
      [&] { return local_store::delete_document_tag(*store, nul_document, "t"); },
      [&] { return local_store::put_column_rbac_rule(*store, std::string("ds\0c", 4), "r", "x", "read"); },
      [&] { return local_store::put_column_rbac_rule(*store, "ds", "c", std::string("r\0", 2), "read"); },
      [&] { return local_store::delete_column_rbac_rule(*store, "ds", std::string("\0", 1), "r"); },
  };
  memory->clear_call_log();
  for (const auto& write : writes) {
    EXPECT_TRUE(fails_with(write(), Kind::InvalidOp, "id contains a zero byte"));
  }
  EXPECT_THAT(memory->call_log(), IsEmpty()) << "nothing reaches the store";
  EXPECT_TRUE(local_store::check_key_id("0f0e-utf8-é"));
  // Only the zero byte is refused. An empty id and text beyond ASCII both pass, so callers that
  // need a non-empty id have to check that themselves.
  EXPECT_TRUE(local_store::check_key_id(""));
}

TEST_F(LocalStoreTest, OrgCursorsAreEightLittleEndianBytes) {
  ASSERT_TRUE(local_store::set_org_cursor(*store, "org-a", 1));
  // Eight different bytes, so a cursor cut short or read back in the wrong byte order would not
  // return the same number.
  ASSERT_TRUE(local_store::set_org_cursor(*store, "org-b", 0x0102030405060708));
  EXPECT_EQ(raw_get(KvTable::OrgCursors, "org-a"), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(local_store::load_org_cursors(*store).value(),
            (OrgCursors{{"org-a", 1}, {"org-b", 0x0102030405060708}}));

  // A single malformed cursor fails the whole load, although org-a and org-b are intact; no
  // partial map is returned.
  raw_put(KvTable::OrgCursors, "org-c", Bytes{1, 2, 3});
  EXPECT_TRUE(fails_with(local_store::load_org_cursors(*store), Kind::Other, "Invalid org cursor format"));
}

TEST_F(LocalStoreTest, APendingDatabaseRefIsTakenOnce) {
  ASSERT_TRUE(local_store::put_pending_database_ref(*store, "d-1", "db-1"));
  EXPECT_EQ(local_store::take_pending_database_ref(*store, "d-1").value(), "db-1");
  EXPECT_EQ(local_store::take_pending_database_ref(*store, "d-1").value(), std::nullopt);

  ASSERT_TRUE(local_store::put_pending_database_ref(*store, "d-2", "db-2"));
  // Taking reads the ref and then deletes it. When the delete fails, the value is withheld and the
  // ref stays, so a later attempt can still take it and it is not handed out twice.
  memory->fail_call(sync_stack_local::KvOperation::Delete, 1, sync_stack_local::StoreError::transaction("busy"));
  EXPECT_TRUE(fails_with(local_store::take_pending_database_ref(*store, "d-2"), Kind::Other,
                         "transaction error: busy"));
  EXPECT_EQ(raw_get(KvTable::PendingDatabaseRefs, "d-2"), bytes("db-2")) << "the ref still waits";
}

// Fills every table but meta with one entry, runs `clear` and names the tables emptied.
std::vector<std::string_view> emptied_by(StoreFixture& fixture,
                                         const std::function<SyncResult<void>()>& clear) {
  // Meta is left out because a filler entry there would prove nothing about these clearings, and
  // the tests check its real keys themselves. The result lists names in the order of
  // all_kv_tables, which the expected lists must follow.
  for (const auto table : sync_stack_local::all_kv_tables) {
    if (table != KvTable::Meta) fixture.raw_put(table, "k", bytes("v"));
  }
  EXPECT_TRUE(clear());
  std::vector<std::string_view> emptied;
  for (const auto table : sync_stack_local::all_kv_tables) {
    if (fixture.table_size(table) == 0) emptied.push_back(sync_stack_local::table_name(table));
  }
  return emptied;
}

// The operation log, document contents, read state and databases with their datasources are among
// the tables this clearing leaves alone.
TEST_F(LocalStoreTest, ClearingTheEntityTablesKeepsWhatARebuildNeeds) {
  memory->clear_call_log();
  EXPECT_THAT(emptied_by(*this, [&] { return local_store::clear_entity_tables(*store); }),
              ElementsAre("orgs", "spaces", "collections", "documents", "tags", "document_tags",
                          "users", "org_cursors", "pending_database_refs"));
  std::vector<std::string> clears;
  for (const auto& line : memory->described_call_log()) {
    if (line.starts_with("clear")) clears.push_back(line);
  }
  // One clear_table call per table, in this order, and no others.
  EXPECT_THAT(clears, ElementsAre("clear_table orgs", "clear_table spaces", "clear_table collections",
                                  "clear_table documents", "clear_table tags",
                                  "clear_table document_tags", "clear_table users",
                                  "clear_table org_cursors", "clear_table pending_database_refs"));
  EXPECT_EQ(raw_get(KvTable::Meta, "client_id"), bytes(store->client_id()));
}

// Drops everything the plain clearing drops, and also the local log with any operations in it. The
// identity in meta survives, so the current organisation is still chosen afterwards.
TEST_F(LocalStoreTest, AForcedResyncAlsoClearsReadStateBodiesTheLogAndDatabases) {
  ASSERT_TRUE(store->set_current_org_id("org-a"));
  EXPECT_THAT(emptied_by(*this, [&] { return local_store::clear_for_forced_resync(*store); }),
              ElementsAre("orgs", "spaces", "collections", "documents", "tags", "document_tags",
                          "document_content", "users", "document_read_state",
                          "collection_read_marks", "op_log", "org_cursors", "databases",
                          "datasources", "pending_database_refs", "document_search_index"));
  EXPECT_EQ(store->current_org_id(), "org-a");
  EXPECT_EQ(raw_get(KvTable::Meta, "current_org_id"), bytes("org-a"));
}

// The user id is compared before anything is cleared, so a repeated snapshot for the same user
// costs no local data.
TEST_F(LocalStoreTest, ASnapshotOfTheSameUserClearsNothing) {
  ASSERT_TRUE(store->adopt_snapshot_user("u-1"));
  ASSERT_TRUE(store->set_current_org_id("org-a"));
  EXPECT_THAT(emptied_by(*this, [&] { return store->adopt_snapshot_user("u-1"); }), IsEmpty());
  EXPECT_EQ(store->user_id(), "u-1");
  EXPECT_EQ(store->current_org_id(), "org-a");
}

TEST_F(LocalStoreTest, ASnapshotOfAnotherUserClearsThePreviousUsersWorkspace) {
  ASSERT_TRUE(store->adopt_snapshot_user("u-1"));
  ASSERT_TRUE(store->set_current_org_id("org-a"));
  // Compared with a forced resync, the operation log, databases and datasources are kept here.
  EXPECT_THAT(emptied_by(*this, [&] { return store->adopt_snapshot_user("u-2"); }),
              ElementsAre("orgs", "spaces", "collections", "documents", "tags", "document_tags",
                          "document_content", "users", "document_read_state",
                          "collection_read_marks", "org_cursors", "pending_database_refs",
                          "document_search_index"));
  EXPECT_EQ(store->user_id(), "u-2");
  EXPECT_EQ(store->current_org_id(), std::nullopt);
  EXPECT_EQ(raw_get(KvTable::Meta, "user_id"), bytes("u-2"));
  // The old organisation is removed from meta as well as from the cache; left there, it would come
  // back at the next opening, which the reopening below checks.
  EXPECT_EQ(raw_get(KvTable::Meta, "current_org_id"), std::nullopt);
  ASSERT_TRUE(memory->clear_table(KvTable::Databases)) << "its filler record does not decode";
  reopen();
  EXPECT_EQ(store->user_id(), "u-2");
  EXPECT_EQ(store->current_org_id(), std::nullopt);
}

// The clearing and the new user id depend on a write batch. When it fails, the cache must go on
// naming u-1 and org-a, or it would describe a user whom meta does not.
TEST_F(LocalStoreTest, AFailedUserChangeKeepsTheCachedIdentity) {
  ASSERT_TRUE(store->adopt_snapshot_user("u-1"));
  ASSERT_TRUE(store->set_current_org_id("org-a"));
  memory->fail_call(sync_stack_local::KvOperation::WriteBatch, 1,
                    sync_stack_local::StoreError::storage("x"));
  EXPECT_TRUE(fails_with(store->adopt_snapshot_user("u-2"), Kind::Other, "storage error: x"));
  EXPECT_EQ(store->user_id(), "u-1");
  EXPECT_EQ(store->current_org_id(), "org-a");
  EXPECT_EQ(raw_get(KvTable::Meta, "user_id"), bytes("u-1"));
}

}  // namespace
}  // namespace sync_lib::testing
