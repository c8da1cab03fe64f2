// The workspace tools against a real sync client over the in-memory store: per tool the
// operation read back from the op log with its undo group, the announced change and the
// answer; a tag rename keeps the stored colour; a delete outside the trash is refused; the
// failures of reading, resolving, the missing workspace and the store.
#include <agent_tools/document_manager.hpp>
#include <agent_tools/tools/doc_meta_tools.hpp>
#include <agent_tools/tools/space_tools.hpp>
#include <agent_tools/tools/tag_tools.hpp>

#include <base/uuid.hpp>
#include <op_schema/local_log_entry.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace agent_tools {
namespace {

using namespace op_schema;
namespace tag = tools::tag;
namespace doc_meta = tools::doc_meta;
namespace space = tools::space;
using sync_stack_local::KvOperation;
using sync_stack_local::KvTable;
using sync_stack_local::StoreError;
using WorkspaceTool = runtime::Task<std::expected<std::string, ToolError>> (*)(DocumentManager&, std::string);

constexpr std::string_view kDoc = "6f1c2a9e-4b7d-4c3a-9e21-0d5b8f7a1c42";
constexpr std::string_view kTrashed = "0b7e5d1c-8a2f-4e6b-b3c9-71d4e2a6f850";

bool is_bare_v4(std::string_view text) {
  auto parsed = base::Uuid::parse(text);
  if (!parsed || text.size() != 36 || parsed->to_string() != text) return false;
  return (parsed->bytes()[6] >> 4) == 4 && (parsed->bytes()[8] & 0xC0) == 0x80;
}

// One workspace with a collection, a document (the listing's "#1"), a trashed one ("#2")
// and a coloured tag.
class WorkspaceToolsTest : public ::testing::Test {
 public:
  void SetUp() override { open(true); }

  void open(bool with_workspace) {
    memory = std::make_shared<sync_stack_local::MemoryKvStore>();
    client = sync_lib::SyncClient::open(memory).value();
    auto& s = *client->local_store();
    if (with_workspace) {
      ASSERT_TRUE(s.put_organization({"o-1", "Acme", "acme", "owner"}));
      ASSERT_TRUE(sync_lib::local_store::put_space(s, {"s-1", "o-1", "Plans", "plans", "owner", 0, 0}));
      Collection collection;
      collection.id = "c-1";
      collection.org_id = "o-1";
      collection.name = "Notes";
      ASSERT_TRUE(sync_lib::local_store::put_collection(s, collection));
      Document document;
      document.id = std::string(kDoc);
      document.collection_id = "c-1";
      document.org_id = "o-1";
      document.title = "Plan";
      ASSERT_TRUE(s.put_document(document));
      document.id = std::string(kTrashed);
      document.trashed_at = 5;
      ASSERT_TRUE(s.put_document(document));
      ASSERT_TRUE(s.put_tag({"t-1", "c-1", "Urgent", "urgent", "#f00", 0, "o-1"}));
    }
    manager = std::make_unique<DocumentManager>(
        DocumentSessionInputs{.local_store = client->local_store(), .sync_client = client});
    manager->set_document_refs({std::string(kDoc), std::string(kTrashed)});
  }

  std::vector<LocalLogEntry> op_log() const {
    std::vector<LocalLogEntry> entries;
    const auto stored = memory->scan_all(KvTable::OpLog).value();
    for (const auto& [key, value] : stored) {
      entries.push_back(LocalLogEntry::decode(value).value());
    }
    return entries;
  }

  std::expected<std::string, ToolError> call(WorkspaceTool tool, std::string arguments) {
    return rt.block_on(tool(*manager, std::move(arguments)));
  }

  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory;
  sync_lib::SharedSyncClient client;
  std::unique_ptr<DocumentManager> manager;
};

TEST_F(WorkspaceToolsTest, EachToolSubmitsOneOperationAnnouncesItsChangeAndAnswers) {
  const std::string doc(kDoc);
  const std::string trashed(kTrashed);
  struct Case {
    const char* name;
    WorkspaceTool tool;
    std::string arguments;
    Op op;
    std::optional<std::string> event;  // the announced change's variant, if any
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"create scoped", tag::create_tag, R"({"name":"Area/Sub Topic","collection_id":"c-1"})",
       Op{CreateTag{"c-1", "Area/Sub Topic", "area/sub-topic", "", "o-1"}}, "TagCreated",
       "Created tag 'Area/Sub Topic' (slug: area/sub-topic)"},
      {"create with colour, unscoped", tag::create_tag, R"({"name":"Engineering - Ops","color":"#0a0"})",
       Op{CreateTag{"", "Engineering - Ops", "engineering---ops", "#0a0", "o-1"}}, "TagCreated",
       "Created tag 'Engineering - Ops' (slug: engineering---ops)"},
      {"create punctuation only", tag::create_tag, R"(["?!", null, null])", Op{CreateTag{"", "?!", "", "", "o-1"}},
       "TagCreated", "Created tag '?!' (slug: )"},
      {"rename keeps the stored colour", tag::rename_tag, R"({"tag_id":"t-1","name":"Very Urgent"})",
       Op{RenameTag{"t-1", "Very Urgent", "very-urgent", "#f00"}}, std::nullopt, "Renamed tag t-1 to 'Very Urgent'"},
      {"rename with a colour", tag::rename_tag, R"({"tag_id":"t-1","name":"Hot","color":"#0f0"})",
       Op{RenameTag{"t-1", "Hot", "hot", "#0f0"}}, std::nullopt, "Renamed tag t-1 to 'Hot'"},
      {"rename of an unknown tag", tag::rename_tag, R"(["t-9","Later",null])", Op{RenameTag{"t-9", "Later", "later", ""}},
       std::nullopt, "Renamed tag t-9 to 'Later'"},
      {"delete", tag::delete_tag, R"({"tag_id":"t-1","extra":1})", Op{DeleteTag{"t-1"}}, std::nullopt,
       "Deleted tag t-1"},
      {"add by reference", tag::add_tag_to_document, R"({"document_id":"#1","tag_slug":"urgent"})",
       Op{AddTagToDoc{doc, "urgent"}}, "DocumentTagsChanged", "Added tag 'urgent' to document " + doc},
      {"remove by id, slug as given", tag::remove_tag_from_document, R"([" )" + doc + R"( ","Not A Slug"])",
       Op{RemoveTagFromDoc{doc, "Not A Slug"}}, "DocumentTagsChanged",
       "Removed tag 'Not A Slug' from document " + doc},
      {"move to a collection never checked", doc_meta::move_document, R"({"document_id":"#1","collection_id":"c-9"})",
       Op{MoveDoc{doc, "c-9"}}, std::nullopt, "Moved document " + doc + " to collection c-9"},
      {"trash", doc_meta::trash_document, R"(["#1"])", Op{TrashDoc{doc}}, "DocumentUpdated",
       "Trashed document " + doc},
      {"restore", doc_meta::restore_document, R"({"document_id":"#2"})", Op{RestoreDoc{trashed}},
       "DocumentUpdated", "Restored document " + trashed},
      {"delete from the trash", doc_meta::delete_document, R"({"document_id":"#2","extra":true})",
       Op{DeleteDoc{trashed}}, "DocumentDeleted", "Deleted document " + trashed},
      {"rename space", space::rename_space, R"({"space_id":"s-1","name":"Engineering & Ops"})",
       Op{RenameSpace{"s-1", "Engineering & Ops", "engineering--ops"}}, "SpaceUpdated",
       "Renamed space s-1 to 'Engineering & Ops'"},
      {"delete space", space::delete_space, R"(["s-1"])", Op{DeleteSpace{"s-1"}}, "SpaceDeleted", "Deleted space s-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(true);
    auto events = client->local_change_keepalive().activate_cloned();
    auto answer = call(c.tool, c.arguments);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, c.answer);
    const auto log = op_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].entry.op, c.op);
    EXPECT_TRUE(is_bare_v4(log[0].entry.undo_group_id)) << log[0].entry.undo_group_id;
    std::vector<std::string> announced;
    while (auto event = events.try_recv()) announced.push_back(event->short_string());
    if (c.event) {
      ASSERT_EQ(announced.size(), 1u);
      EXPECT_TRUE(announced[0].starts_with(*c.event)) << announced[0];
    } else {
      EXPECT_TRUE(announced.empty()) << announced[0];
    }
  }
}

TEST_F(WorkspaceToolsTest, RenamingWithoutAColourLeavesTheTagsColourAndTwoCallsUseTwoUndoGroups) {
  ASSERT_TRUE(call(tag::rename_tag, R"({"tag_id":"t-1","name":"Very Urgent"})"));
  ASSERT_TRUE(call(tag::rename_tag, R"({"tag_id":"t-1","name":"Urgent"})"));
  auto stored = sync_lib::local_store::get_tag(*client->local_store(), "t-1").value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->color, "#f00");
  EXPECT_EQ(stored->slug, "urgent");
  const auto log = op_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].entry.undo_group_id, log[1].entry.undo_group_id);
}

TEST_F(WorkspaceToolsTest, ACreatedSpaceGetsANewIdAndIsListed) {
  auto answer = call(space::create_space, R"({"name":"My  Notes"})");
  ASSERT_TRUE(answer) << answer.error().message();
  const auto log = op_log();
  ASSERT_EQ(log.size(), 1u);
  ASSERT_TRUE(log[0].entry.op && std::holds_alternative<CreateSpace>(*log[0].entry.op->op));
  const auto& created = std::get<CreateSpace>(*log[0].entry.op->op);
  EXPECT_TRUE(is_bare_v4(created.id));
  EXPECT_EQ(created, (CreateSpace{created.id, "o-1", "My  Notes", "my--notes", 0}));
  EXPECT_EQ(*answer, "Created space 'My  Notes' (id: " + created.id + ")");

  // The listing reads no arguments at all.
  auto listed = call(space::list_spaces, "42");
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_NE(listed->find("- Plans (id: s-1)"), std::string::npos) << *listed;
  EXPECT_NE(listed->find("- My  Notes (id: " + created.id + ")"), std::string::npos) << *listed;

  open(false);
  EXPECT_EQ(call(space::list_spaces, "{}").error().message(), "No organization selected");
}

TEST_F(WorkspaceToolsTest, FailuresSubmitNothingAndAreNotRetryable) {
  struct Case {
    const char* name;
    bool with_workspace;
    WorkspaceTool tool;
    std::string arguments;
    ToolErrorKind kind;
    std::string message;  // a prefix
  };
  const std::vector<Case> cases = {
      {"missing field", true, tag::create_tag, R"({"color":"#fff"})", ToolErrorKind::InvalidRequest,
       "missing field `name`"},
      {"short array", true, tag::add_tag_to_document, R"(["#1"])", ToolErrorKind::InvalidRequest,
       "invalid length 1, expected struct AddTagToDocumentArgs with 2 elements"},
      {"long array", true, tag::delete_tag, R"(["t-1","t-2"])", ToolErrorKind::InvalidRequest,
       "invalid length 2, expected fewer elements in array"},
      {"wrong type", true, tag::rename_tag, R"({"tag_id":7,"name":"x"})", ToolErrorKind::InvalidRequest,
       "invalid type: "},
      {"not a record", true, tag::delete_tag, R"("t-1")", ToolErrorKind::InvalidRequest, "invalid type: "},
      {"reference #0", true, tag::add_tag_to_document, R"({"document_id":"#0","tag_slug":"urgent"})",
       ToolErrorKind::InvalidRequest, ""},
      {"reference past the listing", true, tag::remove_tag_from_document,
       R"({"document_id":"#3","tag_slug":"urgent"})", ToolErrorKind::InvalidRequest, ""},
      {"delete outside the trash", true, doc_meta::delete_document, R"({"document_id":"#1"})",
       ToolErrorKind::OperationFailed,
       "Failed to delete document: document 6f1c2a9e-4b7d-4c3a-9e21-0d5b8f7a1c42 is not in the trash"},
      {"delete of an unknown document", true, doc_meta::delete_document,
       R"({"document_id":"1d2c3b4a-0000-4000-8000-000000000000"})", ToolErrorKind::OperationFailed,
       "Failed to delete document: document 1d2c3b4a-0000-4000-8000-000000000000 not found"},
      {"move with a two-field short array", true, doc_meta::move_document, R"(["#1"])", ToolErrorKind::InvalidRequest,
       "invalid length 1, expected struct MoveDocumentArgs with 2 elements"},
      {"no workspace", false, tag::create_tag, R"({"name":"Urgent"})", ToolErrorKind::OperationFailed,
       "No organization selected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.with_workspace);
    auto answer = call(c.tool, c.arguments);
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error().kind(), c.kind);
    EXPECT_TRUE(answer.error().message().starts_with(c.message)) << answer.error().message();
    EXPECT_FALSE(answer.error().retryable());
    EXPECT_FALSE(answer.error().detail());
    EXPECT_TRUE(op_log().empty());
  }
}

TEST_F(WorkspaceToolsTest, AStoreRefusalFillsTheToolsFailureTemplate) {
  struct Case {
    WorkspaceTool tool;
    std::string arguments;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {tag::create_tag, R"({"name":"Q3"})", "Failed to create tag: "},
      {tag::rename_tag, R"({"tag_id":"t-1","name":"Q3","color":""})", "Failed to rename tag: "},
      {tag::delete_tag, R"({"tag_id":"t-1"})", "Failed to delete tag: "},
      {tag::add_tag_to_document, R"({"document_id":"#1","tag_slug":"urgent"})", "Failed to add tag to document: "},
      {tag::remove_tag_from_document, R"({"document_id":"#1","tag_slug":"urgent"})",
       "Failed to remove tag from document: "},
      {doc_meta::move_document, R"({"document_id":"#1","collection_id":"c-1"})", "Failed to move document: "},
      {space::create_space, R"({"name":"Plans"})", "Failed to create space: "},
      {space::rename_space, R"({"space_id":"s-1","name":"Q3"})", "Failed to rename space: "},
      {space::delete_space, R"({"space_id":"s-1"})", "Failed to delete space: "},
      {doc_meta::trash_document, R"({"document_id":"#1"})", "Failed to trash document: "},
      {doc_meta::restore_document, R"({"document_id":"#2"})", "Failed to restore document: "},
      {doc_meta::delete_document, R"({"document_id":"#2"})", "Failed to delete document: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    open(true);
    memory->fail_call(KvOperation::WriteBatch, 1, StoreError::storage("disk full"));
    auto answer = call(c.tool, c.arguments);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), ToolErrorKind::OperationFailed);
    EXPECT_TRUE(answer.error().message().starts_with(c.prefix)) << answer.error().message();
    EXPECT_NE(answer.error().message().find("disk full"), std::string::npos) << answer.error().message();
    EXPECT_FALSE(answer.error().retryable());
  }
}

}  // namespace
}  // namespace agent_tools
