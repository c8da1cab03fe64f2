// Every key-value call of every local-store operation, made to fail one at a time: the
// operation must stop with Other carrying the store error's display text. And every read
// of a damaged record must stop with ProtobufDecode.
#include <algorithm>
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "sync_lib/document_lists.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/read_state.hpp"
#include "sync_lib/search.hpp"

namespace sync_lib::testing {
namespace {

using Kind = SyncError::Kind;
using sync_stack_local::KvOperation;
using sync_stack_local::StoreError;
using namespace op_schema;
using namespace sync_lib::local_store;

// The outcome of one run of an operation, reduced to what the test compares.
using Outcome = std::optional<SyncError>;

// Success becomes an empty optional whatever T is, because the value itself is never touched. That
// lets operations with different results share one function type in the table below.
template <class T>
Outcome outcome(const SyncResult<T>& result) {
  return result ? Outcome{} : Outcome{result.error()};
}

// One of each case of the store's error, with the text the local store must keep.
const std::vector<std::pair<StoreError, std::string>> store_errors = {
    {StoreError::storage("disk I/O error"), "storage error: disk I/O error"},
    {StoreError::transaction("database is locked"), "transaction error: database is locked"},
    {StoreError::table_not_found("orgs"), "table not found: orgs"},
    {StoreError::unsupported("range"), "unsupported: range"},
    {StoreError::transport("closed"), "transport error: closed"},
    {StoreError::codec("bad length"), "codec error: bad length"},
    {StoreError::other("something else"), "something else"},
};

TEST(KvErrorTest, AKeyValueFailureBecomesOtherWithTheStoreErrorsDisplayText) {
  // All cases but the last put their kind in front of the message; other() shows the bare message.
  // The "Other error: " prefix belongs to to_string() and must not appear in text().
  for (const auto& [error, display] : store_errors) {
    const SyncError converted = from_kv_error(error);
    EXPECT_EQ(converted.kind(), Kind::Other);
    EXPECT_EQ(converted.text(), display);
    EXPECT_EQ(converted.to_string(), "Other error: " + display);
  }
}

// A small workspace in which every operation below has something to read and write.
void seed_workspace(MemoryKvStore& memory) {
  // An ASSERT returns from the function it stands in, here the lambda. A failed put marks the test
  // as failed, but the seeding carries on with the next record.
  auto put = [&](KvTable table, std::string_view key, const Bytes& value) {
    ASSERT_TRUE(memory.put(table, bytes(key), value));
  };
  Organization organization;
  organization.id = "o";
  put(KvTable::Orgs, "o", encode(organization));
  Space space;
  space.id = "s";
  space.org_id = "o";
  put(KvTable::Spaces, "s", encode(space));
  Collection collection;
  collection.id = "c";
  collection.space_id = "s";
  put(KvTable::Collections, "c", encode(collection));
  Document document;
  document.id = "d";
  document.org_id = "o";
  document.collection_id = "c";
  put(KvTable::Documents, "d", encode(document));
  // This document has no collection, and its id starts with "d" like the other one's, so a lookup
  // of the links of "d" has to match the zero byte after the id as well.
  Document loose;
  loose.id = "d-loose";
  loose.org_id = "o";
  put(KvTable::Documents, "d-loose", encode(loose));
  Tag tag;
  tag.id = "t";
  tag.org_id = "o";
  tag.slug = "idea";
  tag.collection_id = "c";
  put(KvTable::Tags, "t", encode(tag));
  // The copy keeps the slug and the collection, so the two tags differ only by id. The document
  // "d" is linked to both, which gives the reads of its tags more than one record to fetch.
  Tag second_tag = tag;
  second_tag.id = "t2";
  put(KvTable::Tags, "t2", encode(second_tag));
  // A link is all key: the document id, a zero byte, then the tag id, with an empty value. The
  // explicit lengths are needed because a string built from the literal alone would end at the
  // zero byte and lose the tag id.
  put(KvTable::DocumentTags, std::string("d\0t", 3), {});
  put(KvTable::DocumentTags, std::string("d\0t2", 4), {});
  put(KvTable::DocumentTags, std::string("d-loose\0t", 9), {});
  DatabaseEntity database;
  database.id = "db";
  database.document_id = "d";
  put(KvTable::Databases, "db", encode(database));  // "d" does not name it: opening repairs
  DatasourceEntity datasource;
  datasource.id = "ds";
  datasource.database_id = "db";
  put(KvTable::Datasources, "ds", encode(datasource));
  // Keyed by a document that has no record yet; take_pending_database_ref is run on this same id.
  put(KvTable::PendingDatabaseRefs, "d-new", bytes("db"));
  // Eight zero bytes give the stored marks a value of 0, which leaves room for the later calls to
  // move them forward to 5.
  put(KvTable::DocumentReadState, "d", Bytes(8, 0));
  put(KvTable::CollectionReadMarks, "c", Bytes(8, 0));
  put(KvTable::OrgCursors, "o", Bytes(8, 0));
  // The stored user is "u-1", which makes "u-2" another user in the adopt_snapshot_user case.
  put(KvTable::Meta, "user_id", bytes("u-1"));
  put(KvTable::Meta, "font_size_preference", Bytes(8, 0));
  // Enough documents in another collection that the full list reads all links at once.
  for (int index = 0; index < 70; ++index) {
    Document many;
    many.id = "m-" + std::to_string(index);
    many.collection_id = "many";
    put(KvTable::Documents, many.id, encode(many));
    // Odd indexes link to "t" and even ones to "t2", so m-3 gets the key m-3, zero byte, t. The
    // separator is built as a one-character string, since a "\0" literal would append nothing.
    put(KvTable::DocumentTags, many.id + std::string(1, '\0') + (index % 2 ? "t" : "t2"), {});
  }
}

// run gets both the memory and a store opened over it. Most operations use only the store; the two
// that open a store need the memory.
struct OperationCase {
  std::string name;
  std::function<Outcome(const std::shared_ptr<MemoryKvStore>&, LocalStore&)> run;
};

// The names are more than labels: the damaged-record test finds its operations by them, so a
// renamed entry must be renamed there too. Each entry has to succeed on the seeded workspace,
// because the failure test takes its list of calls from a clean run. A new operation is covered by
// adding it here.
std::vector<OperationCase> operations() {
  using M = const std::shared_ptr<MemoryKvStore>&;
  return {
      {"open", [](M memory, LocalStore&) { return outcome(LocalStore::open(memory)); }},
      {"open drawing a client id",
       [](M memory, LocalStore&) {
         // prepare() has already opened the store once, and that left a client id behind. It is
         // removed so that this opening has to draw a new one.
         EXPECT_TRUE(memory->remove(KvTable::Meta, bytes("client_id")));
         // The removal is preparation, not part of opening. Clearing the log keeps it out of the
         // calls that are later made to fail.
         memory->clear_call_log();
         return outcome(LocalStore::open(memory));
       }},
      {"set_current_org_id", [](M, LocalStore& s) { return outcome(s.set_current_org_id("o")); }},
      {"font_size_preference", [](M, LocalStore& s) { return outcome(s.font_size_preference()); }},
      {"set_font_size_preference",
       [](M, LocalStore& s) { return outcome(s.set_font_size_preference(12)); }},
      {"adopt_snapshot_user of another user",
       [](M, LocalStore& s) { return outcome(s.adopt_snapshot_user("u-2")); }},
      {"put_organization", [](M, LocalStore& s) { return outcome(s.put_organization({})); }},
      {"put_space", [](M, LocalStore& s) { return outcome(put_space(s, {})); }},
      {"put_collection", [](M, LocalStore& s) { return outcome(put_collection(s, {})); }},
      {"put_document", [](M, LocalStore& s) { return outcome(s.put_document({})); }},
      {"put_tag", [](M, LocalStore& s) { return outcome(s.put_tag({})); }},
      {"put_database", [](M, LocalStore& s) { return outcome(s.put_database({})); }},
      {"put_datasource", [](M, LocalStore& s) { return outcome(s.put_datasource({})); }},
      {"erase_organization", [](M, LocalStore& s) { return outcome(erase_organization(s, "o")); }},
      {"erase_space", [](M, LocalStore& s) { return outcome(erase_space(s, "s")); }},
      {"erase_collection", [](M, LocalStore& s) { return outcome(erase_collection(s, "c")); }},
      {"erase_document", [](M, LocalStore& s) { return outcome(erase_document(s, "d")); }},
      {"erase_tag", [](M, LocalStore& s) { return outcome(erase_tag(s, "t")); }},
      {"erase_database", [](M, LocalStore& s) { return outcome(erase_database(s, "db")); }},
      {"erase_datasource", [](M, LocalStore& s) { return outcome(erase_datasource(s, "ds")); }},
      {"put_document_tag", [](M, LocalStore& s) { return outcome(put_document_tag(s, "d", "t")); }},
      {"delete_document_tag",
       [](M, LocalStore& s) { return outcome(delete_document_tag(s, "d", "t")); }},
      {"put_column_rbac_rule",
       [](M, LocalStore& s) { return outcome(put_column_rbac_rule(s, "ds", "c", "r", "read")); }},
      {"delete_column_rbac_rule",
       [](M, LocalStore& s) { return outcome(delete_column_rbac_rule(s, "ds", "c", "r")); }},
      {"put_pending_database_ref",
       [](M, LocalStore& s) { return outcome(put_pending_database_ref(s, "d2", "db")); }},
      {"take_pending_database_ref",
       [](M, LocalStore& s) { return outcome(take_pending_database_ref(s, "d-new")); }},
      {"set_org_cursor", [](M, LocalStore& s) { return outcome(set_org_cursor(s, "o", 3)); }},
      {"load_org_cursors", [](M, LocalStore& s) { return outcome(load_org_cursors(s)); }},
      {"clear_entity_tables", [](M, LocalStore& s) { return outcome(clear_entity_tables(s)); }},
      {"clear_for_forced_resync",
       [](M, LocalStore& s) { return outcome(clear_for_forced_resync(s)); }},
      {"get_organization", [](M, LocalStore& s) { return outcome(get_organization(s, "o")); }},
      {"get_space", [](M, LocalStore& s) { return outcome(get_space(s, "s")); }},
      {"get_collection", [](M, LocalStore& s) { return outcome(get_collection(s, "c")); }},
      {"get_document", [](M, LocalStore& s) { return outcome(get_document(s, "d")); }},
      {"get_tag", [](M, LocalStore& s) { return outcome(get_tag(s, "t")); }},
      {"get_database", [](M, LocalStore& s) { return outcome(get_database(s, "db")); }},
      {"get_datasource", [](M, LocalStore& s) { return outcome(get_datasource(s, "ds")); }},
      {"list_organizations", [](M, LocalStore& s) { return outcome(list_organizations(s)); }},
      {"list_spaces", [](M, LocalStore& s) { return outcome(list_spaces(s, "o")); }},
      {"list_collections", [](M, LocalStore& s) { return outcome(list_collections(s)); }},
      {"list_space_collections",
       [](M, LocalStore& s) { return outcome(list_space_collections(s, "s")); }},
      {"list_tags", [](M, LocalStore& s) { return outcome(list_tags(s, "c")); }},
      {"list_workspace_tags", [](M, LocalStore& s) { return outcome(list_workspace_tags(s, "o")); }},
      {"list_datasources", [](M, LocalStore& s) { return outcome(list_datasources(s, "db")); }},
      {"find_database_by_document",
       [](M, LocalStore& s) { return outcome(find_database_by_document(s, "d")); }},
      {"find_tag", [](M, LocalStore& s) { return outcome(find_tag(s, "o", "idea", "c")); }},
      {"document_tag_ids", [](M, LocalStore& s) { return outcome(document_tag_ids(s, "d")); }},
      {"document_tag_slugs", [](M, LocalStore& s) { return outcome(document_tag_slugs(s, "d")); }},
      {"resolve_document_tag",
       [](M, LocalStore& s) { return outcome(resolve_document_tag(s, "d", "idea")); }},
      {"advance_document_read_state",
       [](M, LocalStore& s) { return outcome(advance_document_read_state(s, "d", 5)); }},
      {"advance_collection_read_mark",
       [](M, LocalStore& s) { return outcome(advance_collection_read_mark(s, "c", 5)); }},
      {"merge_document_read_states",
       [](M, LocalStore& s) { return outcome(merge_document_read_states(s, {{"d", 5}, {"e", 1}})); }},
      {"merge_collection_read_marks",
       [](M, LocalStore& s) { return outcome(merge_collection_read_marks(s, {{"c", 5}, {"e", 1}})); }},
      {"load_document_read_states",
       [](M, LocalStore& s) { return outcome(load_document_read_states(s)); }},
      {"load_collection_read_marks",
       [](M, LocalStore& s) { return outcome(load_collection_read_marks(s)); }},
      {"list_my_documents", [](M, LocalStore& s) { return outcome(list_my_documents(s, "o", "")); }},
      {"list_collection_documents",
       [](M, LocalStore& s) { return outcome(list_collection_documents(s, "c")); }},
      {"list_collections_documents",
       [](M, LocalStore& s) {
         // One id names the seeded collection and the empty one names none of them.
         const std::vector<std::string> collections = {"c", ""};
         return outcome(list_collections_documents(s, collections));
       }},
      {"list_all_documents", [](M, LocalStore& s) { return outcome(list_all_documents(s)); }},
      {"list_shared_documents", [](M, LocalStore& s) { return outcome(list_shared_documents(s, "o", "u")); }},
      {"document_tags", [](M, LocalStore& s) { return outcome(document_tags(s, "d")); }},
      {"get_document_content", [](M, LocalStore& s) { return outcome(get_document_content(s, "d")); }},
      {"put_document_content",
       [](M, LocalStore& s) { return outcome(put_document_content(s, "d", Bytes{1, 2})); }},
      {"search_documents", [](M, LocalStore& s) { return outcome(search_documents(s, "x")); }},
      {"submit_op",
       [](M, LocalStore& s) { return outcome(s.submit_op(Op{RenameDoc{"d", "New"}}, "")); }},
  };
}

// Both members refer to the same memory: the store works on it, while the test uses its own handle
// to plan failures and read the call log.
struct Prepared {
  std::shared_ptr<MemoryKvStore> memory;
  std::shared_ptr<LocalStore> store;
};

Prepared prepare() {
  Prepared prepared{std::make_shared<MemoryKvStore>(), nullptr};
  seed_workspace(*prepared.memory);
  // This opening does the repair of "d" that the seeded data calls for. value() relies on it
  // succeeding, so failures and damaged records can be brought in only after prepare() has
  // returned.
  prepared.store = LocalStore::open(prepared.memory).value();
  // Seeding and opening make calls of their own. With the log cleared, what it holds afterwards is
  // the work of the operation alone.
  prepared.memory->clear_call_log();
  return prepared;
}

TEST(KvFailureTest, EveryCallOfEveryOperationFailsAsOtherWithTheStoreErrorsText) {
  // The index runs on across operations instead of starting again at each one, so the seven errors
  // are spread over all the calls. If one operation makes three calls and takes errors 0 to 2, the
  // next starts with error 3, and after error 6 comes error 0.
  std::size_t error_index = 0;
  for (const auto& operation : operations()) {
    SCOPED_TRACE(operation.name);
    auto clean = prepare();
    // The clean run shows that a later failure comes from the injected error, and its log is the
    // list of calls to break.
    ASSERT_EQ(operation.run(clean.memory, *clean.store), std::nullopt) << "succeeds untouched";
    const auto calls = clean.memory->call_log();
    ASSERT_FALSE(calls.empty());

    // Fail the calls one at a time, in the order the clean run made them.
    std::map<KvOperation, std::size_t> seen;
    for (const auto& call : calls) {
      // Failures are planned by kind of call and its number within that kind. A log of get, put,
      // get gives get 1, put 1, get 2. The operator starts a new kind at 0, so the count begins at
      // 1.
      const std::size_t nth = ++seen[call.operation];
      const auto& [error, display] = store_errors[error_index++ % store_errors.size()];
      // Operations change the workspace, so each failure needs a newly seeded one. The numbering
      // holds only as long as an operation makes the same calls in the same order every time it
      // runs on the same data.
      auto run = prepare();
      run.memory->fail_call(call.operation, nth, error);
      const Outcome failed = operation.run(run.memory, *run.store);
      // Without an error there is nothing to dereference below. Reaching this message means the
      // operation swallowed the failure or did not make the call again.
      ASSERT_TRUE(failed.has_value()) << "call " << describe(call) << " failed unnoticed";
      EXPECT_EQ(failed->kind(), Kind::Other) << describe(call);
      EXPECT_EQ(failed->text(), display) << describe(call);
      // Operations stop at the first failure: nothing after the failed call is attempted.
      const auto made = run.memory->call_log();
      ASSERT_FALSE(made.empty());
      // A failed call is logged together with its error. If the operation had gone on and made a
      // successful call, that entry would be last and would carry none.
      EXPECT_TRUE(made.back().error.has_value()) << "a call followed the failure of " << describe(call);
    }
  }
}

TEST(KvFailureTest, ADamagedRecordFailsEveryReadThatDecodesIt) {
  struct Case {
    std::string operation;
    KvTable table;
    std::string key;
  };
  // Where the key is a seeded id, the good record is overwritten. The key "zz" adds a damaged
  // record that no one asks for by id, so only a scan of the table can meet it. The key "a" sorts
  // before "db" and "t", so a search in key order reaches it before the record it is looking for.
  // The tag "t2" is read because "d" links to it.
  const std::vector<Case> cases = {
      {"open", KvTable::Databases, "db"},
      {"open", KvTable::Documents, "d"},
      {"get_organization", KvTable::Orgs, "o"},
      {"get_space", KvTable::Spaces, "s"},
      {"get_collection", KvTable::Collections, "c"},
      {"get_document", KvTable::Documents, "d"},
      {"get_tag", KvTable::Tags, "t"},
      {"get_database", KvTable::Databases, "db"},
      {"get_datasource", KvTable::Datasources, "ds"},
      {"list_organizations", KvTable::Orgs, "zz"},
      {"list_spaces", KvTable::Spaces, "zz"},
      {"list_collections", KvTable::Collections, "zz"},
      {"list_space_collections", KvTable::Collections, "zz"},
      {"list_tags", KvTable::Tags, "zz"},
      {"list_workspace_tags", KvTable::Tags, "zz"},
      {"list_datasources", KvTable::Datasources, "zz"},
      {"find_database_by_document", KvTable::Databases, "a"},
      {"find_tag", KvTable::Tags, "a"},
      {"document_tag_slugs", KvTable::Tags, "t2"},
      {"resolve_document_tag", KvTable::Documents, "d"},
      {"resolve_document_tag", KvTable::Tags, "a"},
      {"list_my_documents", KvTable::Documents, "zz"},
      {"list_collection_documents", KvTable::Documents, "zz"},
      {"list_collections_documents", KvTable::Documents, "zz"},
      {"list_all_documents", KvTable::Documents, "zz"},
      {"list_shared_documents", KvTable::Documents, "zz"},
  };
  // Kept in a variable because the iterator found below points into it and is compared with its
  // end.
  const auto all = operations();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation + " over " + std::string(sync_stack_local::table_name(c.table)) + " " + c.key);
    auto prepared = prepare();
    // The damage has to come after prepare(), whose opening decodes databases and documents itself
    // and would fail on two of these tables.
    ASSERT_TRUE(prepared.memory->put(c.table, bytes(c.key), corrupt_record()));
    const auto operation = std::find_if(all.begin(), all.end(),
                                        [&](const auto& o) { return o.name == c.operation; });
    // Stops on a name that is not in the table, before the iterator is dereferenced.
    ASSERT_NE(operation, all.end());
    const Outcome failed = operation->run(prepared.memory, *prepared.store);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind(), Kind::ProtobufDecode) << failed->debug_string();
    // Only the beginning is compared; what follows it depends on the kind of damage the decoder
    // meets.
    EXPECT_TRUE(failed->to_string().starts_with("Protobuf decode error: failed to decode Protobuf message: "))
        << failed->to_string();
  }
}

}  // namespace
}  // namespace sync_lib::testing
