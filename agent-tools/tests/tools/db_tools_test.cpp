// The database document tools against a real sync client over the in-memory store: the
// operations read back from the op log with their undo group, the announced change and
// the answer; a database addressed by its record's id acts on its document, any other
// text (a "#N" too) is the document id; a delete outside the trash is refused; a new
// database is renamed and deleted by the id its creation answered; protoc reads what was
// logged and python3's uuid the new ids; the placeholders.
#include <agent_tools/tools/db_tools.hpp>
#include <agent_tools/tools/doc_meta_tools.hpp>

#include "workspace_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace agent_tools {
namespace {

using namespace op_schema;
namespace db = tools::db;
using workspace_test::WorkspaceTool;

// "db-1" is in the trash with its document, "db-2" is live.
constexpr std::string_view kTrashedDatabaseDoc = "3c9a7e21-5d4b-4f8a-a1c6-2e0b9d7f4a13";
constexpr std::string_view kLiveDatabaseDoc = "8e2d4b6a-1f3c-4a5e-9b7d-0c6e8a2f4d51";

// Puts two database records in the store, each with a document of its own, so the tests can
// address the same database by two different ids and see which one ends up in the log.
class DbToolsTest : public workspace_test::WorkspaceFixture {
 public:
  // Record and document point at each other. Given "db-1", a tool has to reach the document
  // through document_id; given the document's id, a rename still has to find the record, because
  // it logs a RenameDatabase for "db-1" as well.
  void seed(sync_lib::LocalStore& store) override {
    // A trashed_at of 0 means live. That is why the tests can delete db-1, which has 9, and are
    // refused for db-2.
    for (auto [database_id, document_id, trashed_at] :
         {std::tuple{"db-1", kTrashedDatabaseDoc, 9}, std::tuple{"db-2", kLiveDatabaseDoc, 0}}) {
      DatabaseEntity database;
      database.id = database_id;
      database.org_id = "o-1";
      database.collection_id = "c-1";
      database.name = "Tasks";
      database.document_id = std::string(document_id);
      ASSERT_TRUE(store.put_database(database));
      Document document;
      document.id = std::string(document_id);
      document.collection_id = "c-1";
      document.org_id = "o-1";
      document.title = "Tasks";
      document.doc_kind = "database";
      document.database_id = database_id;
      document.trashed_at = trashed_at;
      ASSERT_TRUE(store.put_document(document));
    }
  }

  // The variant names of the changes announced since `events` was made.
  static std::vector<std::string> announced(auto& events) {
    std::vector<std::string> names;
    // Takes only what is already queued and does not wait, so call this after the tool has
    // answered. The events are consumed: a second call on the same receiver returns only what came
    // later.
    while (auto event = events.try_recv()) {
      const std::string text = event->short_string();
      // Keeps the text before the first space, parenthesis or brace, so "DocumentUpdated { ... }"
      // becomes "DocumentUpdated". A name with none of these gives npos, and substr then keeps all
      // of it.
      names.push_back(text.substr(0, text.find_first_of(" ({")));
    }
    return names;
  }
};

// The operations always carry the document's id, while the answer repeats the id the caller used,
// so both spellings of db-1 lead to the same logged document but to different answers.
TEST_F(DbToolsTest, RenameAndDeleteActOnTheDatabasesDocumentAndAnswerWithTheIdAsGiven) {
  const std::string trashed_doc(kTrashedDatabaseDoc);
  struct Case {
    const char* name;
    bool with_workspace;
    WorkspaceTool tool;
    std::string arguments;
    Op op;
    // Empty when no change may be announced, as for an id that matches no stored document.
    std::optional<std::string> event;
    std::string answer;
    // The database's own rename, in the same group, when its name changes.
    std::optional<Op> database_op = std::nullopt;
  };
  // Arguments may be an object or an array in field order: [document id, "Q3 / Q4"] is read as
  // database_id, then name. Unknown keys such as "extra" are ignored. Renaming does not check that
  // the target exists: "#1" and "d-9" match nothing in the store, yet each is logged unchanged as
  // a single RenameDoc, with no event and no RenameDatabase. Renaming db-1 also works while its
  // document is in the trash.
  const std::vector<Case> cases = {
      {"rename by the record's id", true, db::rename_database, R"({"database_id":"db-1","name":"Roadmap"})",
       Op{RenameDoc{trashed_doc, "Roadmap"}}, "DocumentUpdated", "Renamed database db-1 to 'Roadmap'",
       Op{RenameDatabase{"db-1", "Roadmap"}}},
      {"rename by the document's id", true, db::rename_database, R"([")" + trashed_doc + R"(","Q3 / Q4"])",
       Op{RenameDoc{trashed_doc, "Q3 / Q4"}}, "DocumentUpdated",
       "Renamed database " + trashed_doc + " to 'Q3 / Q4'", Op{RenameDatabase{"db-1", "Q3 / Q4"}}},
      {"\"#1\" is not a listing reference here", true, db::rename_database,
       R"({"database_id":"#1","name":"Roadmap","extra":[1]})", Op{RenameDoc{"#1", "Roadmap"}}, std::nullopt,
       "Renamed database #1 to 'Roadmap'"},
      {"rename needs no workspace", false, db::rename_database, R"({"database_id":"d-9","name":"Later"})",
       Op{RenameDoc{"d-9", "Later"}}, std::nullopt, "Renamed database d-9 to 'Later'"},
      {"delete by the record's id", true, db::delete_database, R"({"database_id":"db-1"})",
       Op{DeleteDoc{trashed_doc}}, "DocumentDeleted", "Deleted database db-1"},
      {"delete by the document's id", true, db::delete_database, R"([")" + trashed_doc + R"("])",
       Op{DeleteDoc{trashed_doc}}, "DocumentDeleted", "Deleted database " + trashed_doc},
  };
  // Collects one entry per case so that protoc and Python each run once after the loop instead of
  // once per case.
  std::vector<LogEntry> logged;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.with_workspace);
    // Subscribed between open() and the call, so that seeding the store is left out and the tool's
    // own change is not missed.
    auto events = client->local_change_keepalive().activate_cloned();
    auto answer = call(c.tool, c.arguments);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, c.answer);
    const auto log = op_log();
    // The exact count relies on open() giving each case an empty log. It is an ASSERT because
    // log[0] and log[1] are read below.
    ASSERT_EQ(log.size(), c.database_op ? 2u : 1u);
    EXPECT_EQ(log[0].entry.op, c.op);
    EXPECT_TRUE(workspace_test::is_bare_v4(log[0].entry.undo_group_id)) << log[0].entry.undo_group_id;
    if (c.database_op) {
      EXPECT_EQ(log[1].entry.op, *c.database_op);
      // The document's rename and the record's rename must share one group id; separate ids would
      // make them two undo steps.
      EXPECT_EQ(log[1].entry.undo_group_id, log[0].entry.undo_group_id);
    }
    // The whole list is compared, so a rename that logs two operations must still announce a
    // single document change.
    EXPECT_EQ(announced(events), c.event ? std::vector<std::string>{*c.event} : std::vector<std::string>{});
    // Only the first entry is kept, which is a RenameDoc or a DeleteDoc in every case; the lookup
    // of the id below depends on that.
    logged.push_back(log[0].entry);
  }

  // protoc reads each entry as the same operation on the same document, under its group.
  const auto entries = workspace_test::protoc_entries(workspace_test::protoc_round_trip(logged));
  ASSERT_EQ(entries.size(), logged.size());
  std::vector<std::string> groups;
  for (std::size_t i = 0; i < logged.size(); ++i) {
    SCOPED_TRACE(entries[i]);
    // The operation is wrapped twice: the entry's op and the variant inside it are both optional.
    // The comparison with c.op in the loop has already shown that both are set.
    const auto& kind = *logged[i].op->op;
    // Anything that is not a RenameDoc is taken for a DeleteDoc, and std::get throws on another
    // kind. A new case whose first operation is of a third kind needs its own branch here.
    const std::string& id = std::holds_alternative<RenameDoc>(kind) ? std::get<RenameDoc>(kind).id
                                                                      : std::get<DeleteDoc>(kind).id;
    // The searched text includes protoc's layout: field name, brace, line break, six spaces, then
    // the id. This ties the id to the operation itself and requires it to be the first field
    // printed.
    EXPECT_NE(entries[i].find(workspace_test::op_field_name(*logged[i].op) + " {\n      id: \"" + id + "\""),
              std::string::npos);
    EXPECT_NE(entries[i].find("undo_group_id: \"" + logged[i].undo_group_id + "\""), std::string::npos);
    groups.push_back(logged[i].undo_group_id);
  }
  workspace_test::expect_python_v4(groups);
}

// The order of the four operations matters, since each later one names an id made by an earlier
// one: the database holds the document's id, the datasource the database's, and the column the
// datasource's.
TEST_F(DbToolsTest, ANewDatabaseIsFourOperationsOfOneUndoGroupAndItsAnsweredIdAddressesIt) {
  auto events = client->local_change_keepalive().activate_cloned();
  auto answer = call(db::create_database, R"({"collection_id":"c-1","name":"Reading List"})");
  ASSERT_TRUE(answer) << answer.error().message();
  // Unlike a rename or delete of a stored database, creating one announces no change on this
  // channel.
  EXPECT_TRUE(announced(events).empty());

  const auto log = op_log();
  ASSERT_EQ(log.size(), 4u);
  const std::string& group = log[0].entry.undo_group_id;
  EXPECT_TRUE(workspace_test::is_bare_v4(group)) << group;
  for (const auto& entry : log) EXPECT_EQ(entry.entry.undo_group_id, group);
  // Pointers into log, which stays alive and unchanged to the end of the test; the references
  // taken from them below depend on that too.
  std::vector<const op::Variant*> kinds;
  for (const auto& entry : log) {
    // Both optionals are checked before the dereference on the next line.
    ASSERT_TRUE(entry.entry.op && entry.entry.op->op);
    kinds.push_back(&*entry.entry.op->op);
  }
  // These four checks fix the order and also guard the std::get calls below, which would throw on
  // a different kind.
  ASSERT_TRUE(std::holds_alternative<CreateDoc>(*kinds[0]));
  ASSERT_TRUE(std::holds_alternative<CreateDatabase>(*kinds[1]));
  ASSERT_TRUE(std::holds_alternative<CreateDatasource>(*kinds[2]));
  ASSERT_TRUE(std::holds_alternative<AddColumn>(*kinds[3]));
  const auto& document = std::get<CreateDoc>(*kinds[0]);
  const auto& database = std::get<CreateDatabase>(*kinds[1]);
  const auto& datasource = std::get<CreateDatasource>(*kinds[2]);
  const auto& column = std::get<AddColumn>(*kinds[3]);
  // The new ids are random, so only their form can be checked, along with the fact that none of
  // them reuses the undo group's id.
  for (const std::string* id : {&document.id, &database.id, &datasource.id, &column.id}) {
    EXPECT_TRUE(workspace_test::is_bare_v4(*id)) << *id;
    EXPECT_NE(*id, group);
  }
  // Record and document need different ids, otherwise the answer below could not show which of the
  // two it names.
  EXPECT_NE(database.id, document.id);
  // The random ids are copied from the logged operation into the expected one, so these
  // comparisons pin the remaining fields and the links between the operations.
  EXPECT_EQ(document, (CreateDoc{document.id, "c-1", "Reading List", "o-1", "database"}));
  EXPECT_EQ(database, (CreateDatabase{database.id, "o-1", "c-1", "Reading List", document.id}));
  EXPECT_EQ(datasource, (CreateDatasource{datasource.id, database.id, "Table 1", 0}));
  EXPECT_EQ(column, (AddColumn{datasource.id, column.id, "Name", "text", "{}", 0, true, "viewer", "editor"}));
  EXPECT_EQ(*answer, "Created database 'Reading List' (id: " + database.id + ")");

  // protoc reads the four in the same order with the same values.
  std::vector<LogEntry> logged;
  for (const auto& entry : log) logged.push_back(entry.entry);
  const auto entries = workspace_test::protoc_entries(workspace_test::protoc_round_trip(logged));
  ASSERT_EQ(entries.size(), 4u);
  // Each inner list belongs to the log entry at the same index. Its lines may stand anywhere in
  // that entry's text, so the order of the operations is checked here but the order of fields
  // within one is not.
  const std::vector<std::vector<std::string>> expected_lines = {
      {"create_doc {", "id: \"" + document.id + "\"", "collection_id: \"c-1\"", "title: \"Reading List\"",
       "org_id: \"o-1\"", "doc_kind: \"database\""},
      {"create_database {", "id: \"" + database.id + "\"", "name: \"Reading List\"",
       "document_id: \"" + document.id + "\""},
      {"create_datasource {", "id: \"" + datasource.id + "\"", "database_id: \"" + database.id + "\"",
       "name: \"Table 1\""},
      {"add_column {", "datasource_id: \"" + datasource.id + "\"", "id: \"" + column.id + "\"", "name: \"Name\"",
       "column_type: \"text\"", "config_json: \"{}\"", "is_primary: true", "visibility_role: \"viewer\"",
       "edit_role: \"editor\""},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i]);
    EXPECT_NE(entries[i].find("undo_group_id: \"" + group + "\""), std::string::npos);
    for (const std::string& line : expected_lines[i]) EXPECT_NE(entries[i].find(line), std::string::npos) << line;
  }
  workspace_test::expect_python_v4({group, document.id, database.id, datasource.id, column.id});

  // The answered id is the record's; renaming by it renames the new document.
  ASSERT_TRUE(call(db::rename_database, R"({"database_id":")" + database.id + R"(","name":"Books"})"));
  // value() unwraps the outcome of the read; whether the document was found is a separate
  // question, answered by the ASSERT that follows.
  auto stored = sync_lib::local_store::get_document(*client->local_store(), document.id).value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title, "Books");

  // A live database is refused by that id too, naming its document; from the trash it goes.
  EXPECT_EQ(call(db::delete_database, R"({"database_id":")" + database.id + R"("})").error().message(),
            "Failed to delete database: document " + document.id + " is not in the trash");
  // Trashing takes the document's id, while both deletes take the record's. The same delete call
  // is refused before this line and accepted after it, so the trash state alone decides.
  ASSERT_TRUE(call(tools::doc_meta::trash_document, R"({"document_id":")" + document.id + R"("})"));
  auto deleted = call(db::delete_database, R"({"database_id":")" + database.id + R"("})");
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(*deleted, "Deleted database " + database.id);
  // The document is gone from the local store, not merely marked as trashed.
  EXPECT_FALSE(sync_lib::local_store::get_document(*client->local_store(), document.id).value());
}

TEST_F(DbToolsTest, FailuresSubmitNothingAndAreNotRetryable) {
  const std::string live_doc(kLiveDatabaseDoc);
  // Arguments are read before the store is consulted, so the wrong shapes fail as InvalidRequest
  // and the rest as OperationFailed. Creating needs a current workspace, which renaming does not.
  // Deleting must look at the document to see whether it is in the trash, so "#1" is refused as
  // not found, although a rename logs the same text as it stands.
  expect_refusals({
      {"create without a collection", true, db::create_database, R"({"name":"Tasks"})", ToolErrorKind::InvalidRequest,
       "missing field `collection_id`"},
      {"create from a one-element array", true, db::create_database, R"(["c-1"])", ToolErrorKind::InvalidRequest,
       "invalid length 1, expected struct CreateDatabaseArgs with 2 elements"},
      {"rename from a one-element array", true, db::rename_database, R"(["db-1"])", ToolErrorKind::InvalidRequest,
       "invalid length 1, expected struct RenameDatabaseArgs with 2 elements"},
      {"delete from a too-long array", true, db::delete_database, R"(["db-1","db-2"])",
       ToolErrorKind::InvalidRequest, "invalid length 2, expected fewer elements in array"},
      {"a name of the wrong type", true, db::rename_database, R"({"database_id":"db-1","name":7})",
       ToolErrorKind::InvalidRequest, "invalid type: "},
      {"not a record", true, db::delete_database, R"("db-1")", ToolErrorKind::InvalidRequest, "invalid type: "},
      {"create without a workspace", false, db::create_database, R"({"collection_id":"c-1","name":"Tasks"})",
       ToolErrorKind::OperationFailed, "No organization selected"},
      {"delete of a live database by its record", true, db::delete_database, R"({"database_id":"db-2"})",
       ToolErrorKind::OperationFailed, "Failed to delete database: document " + live_doc + " is not in the trash"},
      {"delete of a live database by its document", true, db::delete_database,
       R"({"database_id":")" + live_doc + R"("})", ToolErrorKind::OperationFailed,
       "Failed to delete database: document " + live_doc + " is not in the trash"},
      {"delete \"#1\" names no document", true, db::delete_database, R"({"database_id":"#1"})",
       ToolErrorKind::OperationFailed, "Failed to delete database: document #1 not found"},
  });
}

TEST_F(DbToolsTest, AStoreRefusalFillsTheFailureTemplateAndKeepsWhatWasSubmittedBefore) {
  struct Case {
    WorkspaceTool tool;
    std::string arguments;
    // Counted from 1. A creation submits each operation as its own batch: refusing batch 1 leaves
    // the log empty, while refusing batch 3 leaves the two operations before it. Nothing is rolled
    // back.
    std::size_t failing_batch;
    std::string prefix;
    std::size_t logged;  // operations in the log afterwards
  };
  const std::vector<Case> cases = {
      {db::create_database, R"({"collection_id":"c-1","name":"Tasks"})", 1, "Failed to create database: ", 0},
      {db::create_database, R"({"collection_id":"c-1","name":"Tasks"})", 3, "Failed to create database: ", 2},
      {db::rename_database, R"({"database_id":"db-1","name":"Q3"})", 1, "Failed to rename database: ", 0},
      {db::delete_database, R"({"database_id":"db-1"})", 1, "Failed to delete database: ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix + std::to_string(c.failing_batch));
    // Each case needs a new log for its count and the seeded db-1 as it was at the start.
    open(true);
    expect_store_refusal(c.tool, c.arguments, c.prefix, c.failing_batch);
    const auto log = op_log();
    ASSERT_EQ(log.size(), c.logged);
    // A new database's first two operations stay when its third is refused.
    if (c.logged == 2) {
      EXPECT_TRUE(std::holds_alternative<CreateDoc>(*log[0].entry.op->op));
      EXPECT_TRUE(std::holds_alternative<CreateDatabase>(*log[1].entry.op->op));
    }
  }
}

// The placeholders do not read their arguments: text that is not JSON, or is empty, gets the same
// NotAvailable error as a well-formed record, and not InvalidRequest.
TEST_F(DbToolsTest, EveryPlaceholderFailsAlikeWhateverItsArguments) {
  struct Case {
    WorkspaceTool tool;
    const char* message;
  };
  // Each message starts with the tool's own name, so a function wired to the wrong name fails
  // here. The ending depends on the group: one text for the row, property and read tools, another
  // for permissions and roles.
  const std::vector<Case> cases = {
      {db::db_add_row_stub, "db_add_row: DatabaseController wiring not yet available in agent-tools"},
      {db::db_update_row_stub, "db_update_row: DatabaseController wiring not yet available in agent-tools"},
      {db::db_delete_row_stub, "db_delete_row: DatabaseController wiring not yet available in agent-tools"},
      {db::db_add_property_stub, "db_add_property: DatabaseController wiring not yet available in agent-tools"},
      {db::db_rename_property_stub, "db_rename_property: DatabaseController wiring not yet available in agent-tools"},
      {db::db_delete_property_stub, "db_delete_property: DatabaseController wiring not yet available in agent-tools"},
      {db::db_read_schema_stub, "db_read_schema: DatabaseController wiring not yet available in agent-tools"},
      {db::db_read_row_stub, "db_read_row: DatabaseController wiring not yet available in agent-tools"},
      {db::db_query_rows_stub, "db_query_rows: DatabaseController wiring not yet available in agent-tools"},
      {db::db_sorted_read_stub, "db_sorted_read: DatabaseController wiring not yet available in agent-tools"},
      {db::db_grouped_read_stub, "db_grouped_read: DatabaseController wiring not yet available in agent-tools"},
      {db::db_apply_sort_stub, "db_apply_sort: DatabaseController wiring not yet available in agent-tools"},
      {db::db_apply_group_stub, "db_apply_group: DatabaseController wiring not yet available in agent-tools"},
      {db::list_column_permissions_stub, "list_column_permissions: Server-side API not yet wired through agent-tools"},
      {db::set_column_permission_stub, "set_column_permission: Server-side API not yet wired through agent-tools"},
      {db::list_roles_stub, "list_roles: Server-side API not yet wired through agent-tools"},
      {db::create_role_stub, "create_role: Server-side API not yet wired through agent-tools"},
  };
  const std::vector<std::string> arguments = {
      R"({"database_id":"db-1","values":{"Name":"x"}})", "{}", "[]", "null", "not json", ""};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    for (const std::string& given : arguments) {
      auto answer = call(c.tool, given);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), ToolError(ToolErrorKind::NotAvailable, c.message));
      EXPECT_FALSE(answer.error().retryable());
    }
  }
  // One check covers all 17 × 6 = 102 calls, because the loop never reopens the workspace and a
  // stray operation would still be in the log.
  EXPECT_TRUE(op_log().empty());
}

}  // namespace
}  // namespace agent_tools
