// The tool dispatcher: routing by exact name over the registry's tools, and the three tools
// it serves itself: the numbered document listing (which the "#N" references of every other
// tool follow), reading a document, and creating one.
#include <agent_tools/document_manager.hpp>
#include <agent_tools/tools/dispatch.hpp>

#include <agent_tool_manifest/tool_registry.hpp>
#include <fake_pool.hpp>

#include <editor_core/yjs/plugin.hpp>
#include <editor_core_test/builders.hpp>

#include <op_schema/local_log_entry.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace agent_tools::tools {
namespace {

using namespace op_schema;
using nlohmann::json;
using sync_stack_local::KvTable;
namespace t = editor_core::test;

// Documents, by the position the listing gives them.
constexpr std::string_view kAlpha = "10000000-0000-4000-8000-00000000000a";  // c-1, older
constexpr std::string_view kBeta = "10000000-0000-4000-8000-00000000000b";   // c-1, newer
constexpr std::string_view kGamma = "10000000-0000-4000-8000-00000000000c";  // c-2
constexpr std::string_view kMine = "10000000-0000-4000-8000-00000000000d";   // no collection, the user's
constexpr std::string_view kTheirs = "10000000-0000-4000-8000-00000000000e"; // no collection, another user's
constexpr std::string_view kAway = "10000000-0000-4000-8000-00000000000f";   // another workspace's collection

class DispatchTest : public ::testing::Test {
 public:
  void SetUp() override { open(true); }

  // Workspace o-1 (current) with collections c-1 (two documents, a trashed one and a row)
  // and c-2 (one), the user's own document and another user's outside any collection;
  // workspace o-2 with collection c-9 and one document.
  void open(bool with_workspace) {
    memory = std::make_shared<sync_stack_local::MemoryKvStore>();
    client = sync_lib::SyncClient::open(memory).value();
    auto& s = *client->local_store();
    ASSERT_TRUE(s.adopt_snapshot_user("u-1"));
    if (with_workspace) {
      ASSERT_TRUE(s.put_organization({"o-1", "Acme", "acme", "owner"}));
      ASSERT_TRUE(s.put_organization({"o-2", "Other", "other", "owner"}));
      ASSERT_TRUE(s.set_current_org_id("o-1"));
      for (auto [id, org] : {std::pair{"c-1", "o-1"}, {"c-2", "o-1"}, {"c-9", "o-2"}}) {
        Collection collection;
        collection.id = id;
        collection.org_id = org;
        collection.name = id;
        ASSERT_TRUE(sync_lib::local_store::put_collection(s, collection));
      }
      auto put = [&](std::string_view id, std::string collection, std::string org, std::string title,
                     std::int64_t modified, std::string created_by = "u-1") {
        Document document;
        document.id = std::string(id);
        document.collection_id = std::move(collection);
        document.org_id = std::move(org);
        document.title = std::move(title);
        document.modified = modified;
        document.created_by = std::move(created_by);
        return document;
      };
      ASSERT_TRUE(s.put_document(put(kAlpha, "c-1", "o-1", "Alpha", 1)));
      ASSERT_TRUE(s.put_document(put(kBeta, "c-1", "o-1", "Beta", 2)));
      ASSERT_TRUE(s.put_document(put(kGamma, "c-2", "o-1", "Gamma", 3)));
      ASSERT_TRUE(s.put_document(put(kMine, "", "o-1", "Mine", 4)));
      ASSERT_TRUE(s.put_document(put(kTheirs, "", "o-1", "Theirs", 5, "u-2")));
      ASSERT_TRUE(s.put_document(put(kAway, "c-9", "o-2", "Away", 6)));
      Document trashed = put("10000000-0000-4000-8000-000000000001", "c-1", "o-1", "Trashed", 7);
      trashed.trashed_at = 9;
      ASSERT_TRUE(s.put_document(trashed));
      Document row = put("10000000-0000-4000-8000-000000000002", "c-1", "o-1", "Row", 8);
      row.doc_kind = "row";
      ASSERT_TRUE(s.put_document(row));
    }
    manager = std::make_unique<DocumentManager>(
        DocumentSessionInputs{.pool = pool, .local_store = client->local_store(), .sync_client = client});
  }

  DispatchOutcome call(std::string_view name, json arguments) {
    return rt.block_on(dispatch(name, std::move(arguments), *manager));
  }
  std::string text(std::string_view name, json arguments) {
    auto outcome = call(name, std::move(arguments));
    if (auto* failed = std::get_if<dispatch_outcome::Failed>(&outcome)) return "error: " + failed->error.message();
    if (std::holds_alternative<dispatch_outcome::UnknownTool>(outcome)) return "unknown tool";
    return std::get<dispatch_outcome::Text>(outcome).text;
  }
  std::string resolved(std::string_view reference) {
    auto id = manager->resolve_document_ref(reference);
    return id ? *id : "error: " + id.error().message();
  }
  std::vector<LogEntry> op_log() const {
    std::vector<LogEntry> entries;
    const auto stored = memory->scan_all(KvTable::OpLog).value();
    for (const auto& [key, value] : stored) {
      entries.push_back(LocalLogEntry::decode(value).value().entry);
    }
    return entries;
  }

  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
  std::shared_ptr<editor_headless::test::FakePool> pool = std::make_shared<editor_headless::test::FakePool>();
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory;
  sync_lib::SharedSyncClient client;
  std::unique_ptr<DocumentManager> manager;
};

TEST_F(DispatchTest, RoutesEveryRegistryToolButWebSearchByItsExactName) {
  std::set<std::string_view> registry;
  for (const auto& entry : agent_tool_manifest::TOOL_REGISTRY) registry.insert(entry.name);
  std::set<std::string_view> routed;
  for (const ToolRoute& route : tool_routes()) {
    EXPECT_TRUE(registry.contains(route.name)) << route.name;
    EXPECT_TRUE(routed.insert(route.name).second) << "routed twice: " << route.name;
  }
  for (std::string_view name : registry) {
    if (name == "web_search") continue;
    EXPECT_TRUE(routed.contains(name)) << name;
    // Arguments no record reads: every routed tool answers for itself, none is unknown.
    EXPECT_FALSE(std::holds_alternative<dispatch_outcome::UnknownTool>(call(name, json(42)))) << name;
  }
  for (std::string_view name : {"web_search", "List_Documents", "LIST_TAGS", "list_documents ", "", "list"}) {
    EXPECT_TRUE(std::holds_alternative<dispatch_outcome::UnknownTool>(call(name, json::object()))) << name;
  }
  EXPECT_TRUE(op_log().empty());
}

TEST_F(DispatchTest, ListingNumbersCollectionDocumentsThenTheUsersOwnAndReplacesTheReferences) {
  const std::string whole = std::string("#1 — Beta (id: ") + std::string(kBeta) + ")\n" + "#2 — Alpha (id: " +
                            std::string(kAlpha) + ")\n" + "#3 — Gamma (id: " + std::string(kGamma) + ")\n" +
                            "#4 — Mine (id: " + std::string(kMine) + ")\n";
  EXPECT_EQ(text("list_documents", json::object()), whole);
  EXPECT_EQ(text("list_documents", json{{"collection_id", nullptr}, {"other", 1}}), whole);
  EXPECT_EQ(resolved("#4"), kMine);

  // One collection, of any workspace: the numbering starts again and replaces the first.
  EXPECT_EQ(text("list_documents", json{{"collection_id", "c-9"}}), "#1 — Away (id: " + std::string(kAway) + ")\n");
  EXPECT_EQ(resolved("#1"), kAway);
  EXPECT_EQ(resolved("#2").substr(0, 7), "error: ");
  // The references reach the other tools: "#1" is now the other workspace's document.
  EXPECT_EQ(text("add_tag_to_document", json{{"document_id", "#1"}, {"tag_slug", "urgent"}}),
            "Added tag 'urgent' to document " + std::string(kAway));
  // The database tools take ids, never references: "#1" is submitted as it stands.
  EXPECT_EQ(text("rename_database", json{{"database_id", "#1"}, {"name", "Later"}}), "Renamed database #1 to 'Later'");
  const auto log = op_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].op, (Op{AddTagToDoc{std::string(kAway), "urgent"}}));
  EXPECT_EQ(log[1].op, (Op{RenameDoc{"#1", "Later"}}));

  // An empty listing answers so and leaves no reference behind.
  EXPECT_EQ(text("list_documents", json{{"collection_id", "c-empty"}}), "No documents found.");
  EXPECT_EQ(resolved("#1").substr(0, 7), "error: ");

  EXPECT_EQ(text("list_documents", json::array()),
            "error: invalid length 0, expected struct ListDocumentsArgs with 1 elements");
  EXPECT_EQ(text("list_documents", json{{"collection_id", 3}}).substr(0, 21), "error: invalid type: ");
}

TEST_F(DispatchTest, ListingWithoutAWorkspace) {
  open(false);
  EXPECT_EQ(text("list_documents", json::object()), "error: No organization selected");
  EXPECT_EQ(text("list_documents", json{{"collection_id", "c-1"}}), "No documents found.");
}

TEST_F(DispatchTest, ACollectionThatCannotBeReadIsLeftOutAndAFailingWholeListIsTheStoresText) {
  // Reads: the collections, then one scan for every collection's documents (failing), then
  // the user's own: collections that cannot be read are left out, the rest is listed.
  memory->fail_call(sync_stack_local::KvOperation::ScanAll, 2, sync_stack_local::StoreError::storage("bad page"));
  EXPECT_EQ(text("list_documents", json::object()), std::string("#1 — Mine (id: ") + std::string(kMine) + ")\n");
  EXPECT_EQ(resolved("#1"), kMine);
  memory->fail_call(sync_stack_local::KvOperation::ScanAll, 1, sync_stack_local::StoreError::storage("bad page"));
  const std::string failed = text("list_documents", json::object());
  EXPECT_TRUE(failed.starts_with("error: ") && failed.ends_with("bad page")) << failed;
  EXPECT_EQ(resolved("#1"), kMine);  // a failed listing keeps the last references
}

TEST_F(DispatchTest, CreatingADocumentWritesItsTitleAndContentAtOnce) {
  const auto started = rt.handle().clock().steady_now();
  const std::string created =
      text("create_document", json{{"title", "Q3 Plan"}, {"content", "# Goals\n\nShip the **beta**."}});
  // The page made here is written without waiting for the server's first answer.
  EXPECT_EQ(rt.handle().clock().steady_now() - started, std::chrono::nanoseconds(0));
  auto log = op_log();
  ASSERT_EQ(log.size(), 1u);
  ASSERT_TRUE(log[0].op && std::holds_alternative<CreateDoc>(*log[0].op->op));
  const auto& doc = std::get<CreateDoc>(*log[0].op->op);
  EXPECT_EQ(doc, (CreateDoc{doc.id, "", "Q3 Plan", "o-1", "regular"}));
  EXPECT_EQ(created, "Created document 'Q3 Plan' (id: " + doc.id + ")");
  auto stored = sync_lib::local_store::get_document(*client->local_store(), doc.id).value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title, "Q3 Plan");
  // The page holds the title in its title line and the content after it; the assistant's
  // session sends what it wrote to the collaboration server.
  EXPECT_EQ(text("document_title", json{{"document_id", doc.id}}), "Q3 Plan");
  // (The editor keeps an empty paragraph at the end of every page.)
  const std::string page = text("read_document", json{{"document_id", doc.id}});
  EXPECT_TRUE(page.starts_with("# Goals\n\nShip the **beta**.")) << page;
  EXPECT_TRUE(pool->updates->try_recv().has_value());

  open(false);  // a collection needs no workspace
  EXPECT_TRUE(text("create_document", json{{"title", "In c-1"}, {"collection_id", "c-1"}}).starts_with("Created"));
  log = op_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(std::get<CreateDoc>(*log[0].op->op).collection_id, "c-1");
  EXPECT_EQ(text("create_document", json{{"title", "Loose"}}), "error: No organization selected");
  EXPECT_EQ(text("create_document", json{{"content", "x"}}), "error: missing field `title`");
  EXPECT_EQ(op_log().size(), 1u);
}

TEST_F(DispatchTest, ReadingADocumentGivesItsTextAfterTheTitle) {
  editor_core::yjs::CollaborationPlugin plugin(t::schema());
  ASSERT_TRUE(plugin.populate_from_doc(t::doc(t::title("Notes"), t::h(2, "Plan"), t::p("alpha ", t::bold("beta")))));
  pool->server_page = plugin.get_yjs_state();
  ASSERT_EQ(text("list_documents", json::object()).substr(0, 3), "#1 ");
  // The session keeps a trailing empty paragraph after the last block.
  EXPECT_TRUE(text("read_document", json{{"document_id", "#3"}}).starts_with("## Plan\n\nalpha **beta**"));
  EXPECT_EQ(text("read_document", json{{"id", "#3"}}), "error: missing field `document_id`");
  auto outcome = call("read_document", json{{"document_id", "#9"}});
  ASSERT_TRUE(std::holds_alternative<dispatch_outcome::Failed>(outcome));
  EXPECT_EQ(std::get<dispatch_outcome::Failed>(outcome).error.kind(), ToolErrorKind::InvalidRequest);
}

}  // namespace
}  // namespace agent_tools::tools
