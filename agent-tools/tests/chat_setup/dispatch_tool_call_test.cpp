// One tool call through the application's dispatch, with the real tools behind it: the
// database tools over the assistant's controller, the workspace search against the
// scripted HTTP server, the document tools on pages served by a fake pool, and the
// collaboration pool's token over a scripted transport.
#include "agent_tools/chat_setup/dispatch_tool_call.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <scripted_http.hpp>

#include <fake_pool.hpp>
#include <fake_transport.hpp>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "agent_tools/chat_setup/replace_content_precheck.hpp"
#include "agent_tools/chat_setup/tool_thread.hpp"
#include "base/uuid.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/memory_kv_store.hpp"
#include "agent_tools/protocol.hpp"
#include "agent_tools/tools/edit.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "database_fixture.hpp"
#include "editor_core/yjs/plugin.hpp"
#include "editor_core_test/builders.hpp"
#include "runtime/runtime.hpp"
#include "sync_lib/hocuspocus.hpp"

namespace agent_tools::chat_setup {
namespace {

using namespace std::chrono_literals;
using editor_core::model::Node;
using nlohmann::json;
using ::testing::ElementsAre;
namespace t = editor_core::test;
using testing::text_cell;

// A reply in words: "ok: {text}" for a success (whose envelope must be the text result
// of that text) or "failed: {text}".
std::string reply_text(const llm_chat::ToolReply& reply) {
  if (const auto* failure = std::get_if<llm_chat::ToolReply::Failure>(&reply.value)) {
    return "failed: " + failure->message;
  }
  const auto& success = std::get<llm_chat::ToolReply::Success>(reply.value);
  const std::string text = llm_chat::envelope_content(success.envelope);
  EXPECT_EQ(success.envelope, protocol::text_result(text));
  return "ok: " + text;
}

// The groups of a reply's restore entries as the application names them in a restore.
std::vector<std::string> group_texts(const llm_chat::ToolReply& reply) {
  std::vector<std::string> texts;
  const auto* success = std::get_if<llm_chat::ToolReply::Success>(&reply.value);
  if (success == nullptr) return texts;
  for (const auto& entry : success->restore_entries) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 8; ++i) {
      bytes[i] = static_cast<std::uint8_t>(entry.first >> (56 - 8 * i));
      bytes[8 + i] = static_cast<std::uint8_t>(entry.second >> (56 - 8 * i));
    }
    const std::string group = base::Uuid(bytes).to_string();
    texts.push_back(entry.undo_group_id ? fmt::format("ds:{}:{}", *entry.undo_group_id, group) : "meta:" + group);
  }
  return texts;
}

class DispatchToolCallTest : public testing::DatabaseFixture {
 public:
  DispatchToolCallTest()
      : state{.access_token = access_token,
              .workspace = std::make_shared<llm_chat::SharedWorkspaceId>("org-1"),
              .search_base_url = "",
              .pool = sync_lib::CollaborationPool("ws://127.0.0.1:1/collab", "tok", nullptr, transport),
              .documents = std::make_unique<DocumentManager>(DocumentSessionInputs{.pool = pages, .local_store = store}),
              .database = std::make_unique<sync_lib::DatabaseController>(folder / "databases-ai", store),
              .http = http::Client({.idle = 5s}),
              .rows_cache = {}} {}

  ~DispatchToolCallTest() override {
    runtime.block_on(state.pool.disconnect(false));
    state.database.reset();
  }

  std::string call(std::string name, json arguments) {
    return reply_text(runtime.block_on(dispatch_tool_call(state, std::move(name), std::move(arguments))));
  }

  // Serves `page` under a new document id, which it returns.
  std::string serve(const Node& page) {
    editor_core::yjs::CollaborationPlugin plugin(t::schema());
    EXPECT_TRUE(plugin.populate_from_doc(page));
    pages->server_page = plugin.get_yjs_state();
    return fmt::format("00000000-0000-4000-8000-{:012}", ++served);
  }
  // "title | body" of a served document as the assistant's session holds it.
  std::string text_of(const std::string& id) {
    auto text = runtime.block_on(state.documents->open_document(
        id, DocumentAccess::Read, [](editor_headless::HeadlessSession& session) -> std::expected<std::string, ToolError> {
          const Node& doc = session.state().doc();
          return tools::edit::node_text(doc.child(0)) + " | " + tools::edit::document_text(doc.content().nodes());
        }));
    return text ? *text : "unreadable";
  }

  // The tokens of the Auth frames the pool has sent.
  std::vector<std::string> auth_tokens() const {
    std::vector<std::string> tokens;
    for (const auto& message : transport->sent()) {
      const std::span<const std::uint8_t> frame(reinterpret_cast<const std::uint8_t*>(message.payload.data()),
                                                message.payload.size());
      const auto header = sync_lib::hocuspocus::decode_header(frame);
      if (header && header->message_type == 2) tokens.emplace_back(header->payload.begin() + 2, header->payload.end());
    }
    return tokens;
  }

  std::shared_ptr<llm_chat::SharedAccessToken> access_token = std::make_shared<llm_chat::SharedAccessToken>("tok");
  std::shared_ptr<sync_lib::testing::FakeTransport> transport = std::make_shared<sync_lib::testing::FakeTransport>();
  std::shared_ptr<editor_headless::test::FakePool> pages = std::make_shared<editor_headless::test::FakePool>();
  runtime::Runtime runtime{{.worker_threads = 0}};
  ToolLoopState state;
  int served = 0;
};

TEST_F(DispatchToolCallTest, NamesRouteExactly) {
  const Database crm = make_database("Clients");
  add_row(crm.datasource_id, 1, {{crm.primary_column_id, text_cell("Acme")}});
  const std::string schema = read("db_read_schema", {{"database_id", crm.document_id}});
  const std::string rows = read("db_query_rows", {{"database_id", crm.id}});
  ASSERT_TRUE(store->set_current_org_id("org-1"));

  const struct {
    std::string name;
    json arguments;
    std::string reply;
  } cases[] = {
      // The application's own database tools, answering as they do when called directly.
      {"db_read_schema", {{"database_id", crm.document_id}}, "ok: " + schema},
      {"db_query_rows", {{"database_id", crm.id}}, "ok: " + rows},
      {"db_read_row", {{"database_id", "nope"}},
       "failed: no database found for id 'nope'. Pass the id of a database document."},
      {"db_delete_row", {{"database_id", " "}}, "failed: db_delete_row requires a `database_id`"},
      {"db_apply_sort", {{"database_id", crm.id}, {"sort_by", "Name"}}, "failed: db_apply_sort requires `sort_by` array"},
      // The same names in other letter case are no database tools, nor any other tool.
      {"DB_READ_SCHEMA", {{"database_id", crm.document_id}}, "failed: [NOT_RETRYABLE] Unknown tool: DB_READ_SCHEMA"},
      {"Db_add_row", {{"database_id", crm.id}, {"values", json::object()}},
       "failed: [NOT_RETRYABLE] Unknown tool: Db_add_row"},
      {"Search_Workspace", {{"query", "x"}}, "failed: [NOT_RETRYABLE] Unknown tool: Search_Workspace"},
      {"web_search", {{"query", "x"}}, "failed: [NOT_RETRYABLE] Unknown tool: web_search"},
      {"", json::object(), "failed: [NOT_RETRYABLE] Unknown tool: "},
      // The tool set: a success, an argument error and a placeholder.
      {"list_documents", json::object(), "ok: No documents found."},
      {"list_collections", {{"space_id", 3}}, "failed: [NOT_RETRYABLE] invalid type: integer `3`, expected a string"},
      {"read_document", json::object(), "failed: [NOT_RETRYABLE] missing field `document_id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.arguments), c.reply) << c.name;
}

TEST_F(DispatchToolCallTest, DatabaseWritesAnswerAndDropTheirRowsFromTheSearchCache) {
  const Database crm = make_database("Clients");
  const Database other = make_database("Other");
  state.rows_cache = {{crm.document_id, "stale"}, {other.document_id, "kept"}};

  const std::string added = call("db_add_row", {{"database_id", crm.id}, {"values", {{"name", "Acme"}}}});
  EXPECT_THAT(added, ::testing::MatchesRegex("ok: Added a row \\(row_id: [-0-9a-f]+\\) with 1 field\\(s\\) set\\."));
  EXPECT_EQ(state.rows_cache, (RowsCache{{other.document_id, "kept"}}));
  EXPECT_THAT(read("db_query_rows", {{"database_id", crm.id}}), ::testing::HasSubstr("Acme"));

  // A failure part-way reports the tool's own text.
  EXPECT_EQ(call("db_update_row", {{"database_id", crm.id}, {"row_id", "r1"}, {"values", {{"Missing", 1}}}}),
            "failed: no column named 'Missing' in this database. Call db_read_schema to see the columns.");
}

TEST_F(DispatchToolCallTest, ReplaceContentIsRefusedInTableCellsAndImages) {
  const Node page = t::doc(t::title("Plan"), t::p("Ship the Naruto box"), t::image("https://e.com/a.png", "a red cat"),
                           t::table(t::table_row(t::table_cell(t::p("Series")), t::table_cell(t::p("Naruto")))));
  const struct {
    std::string label;
    std::string search;
    std::string reply;
    // The page's body after the call; empty: unchanged.
    std::string edited;
  } cases[] = {
      // The paragraph matches first, but the table further down decides.
      {"table cell after a matching paragraph", "naruto", "failed: " + std::string(kTableCellRefusal), ""},
      {"image alternative text in other case", "RED CAT", "failed: " + std::string(kImageRefusal), ""},
      {"ordinary paragraph", "the Naruto box", "ok: Replaced content successfully.", "Plan | Ship X"},
  };
  for (const auto& c : cases) {
    const std::string id = serve(page);
    const std::string before = text_of(id);
    EXPECT_EQ(call("replace_content", {{"document_id", id}, {"search", c.search}, {"replacement", "X"}}), c.reply)
        << c.label;
    const std::string after = text_of(id);
    if (c.edited.empty()) {
      EXPECT_EQ(after, before) << c.label;
    } else {
      EXPECT_TRUE(after.starts_with(c.edited)) << c.label << ": " << after;
    }
  }
}

TEST_F(DispatchToolCallTest, ReplaceContentGuardStepsAsideWhenItCannotLook) {
  const Node page = t::doc(t::title("Plan"), t::table(t::table_row(t::table_cell(t::p("Naruto")))));
  const std::string id = serve(page);
  state.documents->set_document_refs({id});
  const std::size_t subscriptions = pages->subscribed.size();

  const struct {
    std::string label;
    json arguments;
    std::string reply;
  } cases[] = {
      {"a reference beyond the listing", {{"document_id", "#2"}, {"search", "Naruto"}, {"replacement", "X"}},
       "failed: [NOT_RETRYABLE] Document #2 not found. Call list_documents first — valid references are #1 through #1."},
      {"an id of another form", {{"document_id", "doc-1"}, {"search", "Naruto"}, {"replacement", "X"}},
       "failed: [NOT_RETRYABLE] 'doc-1' is not a valid document ID. Use a #N reference from list_documents (e.g. "
       "'#3') or a full UUID like 'a1b2c3d4-e5f6-7890-abcd-ef1234567890'. Call list_documents to get the list of "
       "documents with their references."},
      {"no search text", {{"document_id", id}, {"replacement", "X"}},
       "failed: [NOT_RETRYABLE] missing field `search`"},
      {"a search that is no text", {{"document_id", id}, {"search", 7}, {"replacement", "X"}},
       "failed: [NOT_RETRYABLE] invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("replace_content", c.arguments), c.reply) << c.label;
  // None of them opened a document.
  EXPECT_EQ(pages->subscribed.size(), subscriptions);

  // "#1" resolves to the listed page: the guard looks and refuses.
  EXPECT_EQ(call("replace_content", {{"document_id", "#1"}, {"search", "naruto"}, {"replacement", "X"}}),
            "failed: " + std::string(kTableCellRefusal));

  // A document that cannot be opened goes on to the tool, which reports it.
  pages->failure = op_schema::SyncError::other("no route");
  const std::string unreachable = "00000000-0000-4000-8000-999999999999";
  EXPECT_THAT(call("replace_content", {{"document_id", unreachable}, {"search", "Naruto"}, {"replacement", "X"}}),
              ::testing::StartsWith("failed: [RETRYABLE] Document not found or connection failed: "));
}

TEST_F(DispatchToolCallTest, ToolErrorsCarryAtMost500BytesOfExcerpt) {
  // A table row anchor that is nowhere: the tool's detail is the text of the whole page as
  // its session holds it.
  const auto page_of = [](std::size_t paragraph_bytes) {
    return t::doc(t::title("T"), t::p(std::string(paragraph_bytes, 'a')), t::table(t::table_row(t::table_cell(t::p("k")))));
  };
  const auto detail_of = [&](const std::string& id) {
    return runtime
        .block_on(state.documents->open_document(
            id, DocumentAccess::Read,
            [](editor_headless::HeadlessSession& session) -> std::expected<std::string, ToolError> {
              return tools::edit::document_text(session.state().doc().content().nodes());
            }))
        .value();
  };
  const std::size_t overhead = detail_of(serve(page_of(1))).size() - 1;
  for (const std::size_t detail_bytes : {600u, 501u, 500u}) {
    const std::string id = serve(page_of(detail_bytes - overhead));
    const std::string detail = detail_of(id);
    ASSERT_EQ(detail.size(), detail_bytes);
    // At 600 bytes the cut falls inside the three-byte character that ends the page's text:
    // the character is left out whole.
    const std::string shown =
        detail_bytes > 500 ? std::string(base::utf8::prefix_at_boundary(detail, 500)) + "..." : detail;
    EXPECT_EQ(call("update_table_cell", {{"document_id", id}, {"row_anchor", "zzz"}, {"new_value", "v"}}),
              "failed: [RETRYABLE] Text not found: 'row='zzz''\n\n--- Current document excerpt ---\n" + shown)
        << detail_bytes;
  }
}

TEST_F(DispatchToolCallTest, SearchFailuresReadAsTheirTexts) {
  test_peers::ScriptedHttp server;
  state.search_base_url = server.base_url();
  EXPECT_EQ(call("search_workspace", {{"query", "  "}}), "failed: search_workspace requires a non-empty `query`");

  server.script(json::array({{{"status", 500}, {"body", "boom"}}}));
  EXPECT_EQ(call("search_workspace", {{"query", "plans"}}), "failed: workspace search failed: HTTP 500");
  // The bearer token is the application's, read at the call.
  access_token->set("renewed");
  server.script(json::array({{{"status", 401}, {"body", "no"}}}));
  EXPECT_EQ(call("search_workspace", {{"query", "plans"}}), "failed: workspace search failed: HTTP 401");
  const json requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer renewed");

  server.script(json::array({{{"status", 200}, {"headers", {{"content-type", "text/event-stream"}}}, {"chunks", json::array()}}}));
  EXPECT_THAT(call("search_workspace", {{"query", "plans"}}), ::testing::StartsWith("ok: "));

  access_token->set("");
  EXPECT_EQ(call("search_workspace", {{"query", "plans"}}), "failed: no session token available for workspace search");

  access_token->set("tok");
  state.search_base_url = test_peers::ScriptedHttp::closed_base_url();
  EXPECT_THAT(call("search_workspace", {{"query", "plans"}}),
              ::testing::StartsWith("failed: workspace search request failed: "));
}

TEST_F(DispatchToolCallTest, EveryCallBringsThePoolTokenUpToTheApplications) {
  base::LogCapture log{"sync_lib::collab_pool=debug"};
  const auto subscribe = [&](const std::string& document) {
    ASSERT_TRUE(runtime.block_on(state.pool.subscribe(document)).has_value());
  };
  subscribe("d1");

  const struct {
    std::string holder;
    std::vector<std::string> lines;
    // The token the next document authenticates with.
    std::string token;
  } cases[] = {
      {"", {"WARN sync_lib::collab_pool: refresh_auth_token_soft called with empty token — keeping existing token"},
       "tok"},
      {"tok", {}, "tok"},
      {"tok2", {"DEBUG sync_lib::collab_pool: CollaborationPool auth token refreshed (soft, no reconnect)"}, "tok2"},
      {"tok2", {}, "tok2"},
  };
  int document = 1;
  for (const auto& c : cases) {
    access_token->set(c.holder);
    log.clear();
    // The call runs whatever the token.
    EXPECT_EQ(call("nope", json::object()), "failed: [NOT_RETRYABLE] Unknown tool: nope") << c.holder;
    EXPECT_EQ(log.lines(), c.lines) << c.holder;
    subscribe(fmt::format("d{}", ++document));
    EXPECT_EQ(auth_tokens().back(), c.token) << c.holder;
  }
  // Never a reconnect.
  EXPECT_EQ(transport->connected_urls().size(), 1u);
}

// A turn that moves a document, adds a table row and edits a page, while a collaborator
// adds to the page: every reply names its changes, and a restore of the turn's groups,
// newest first, takes back all three and leaves the collaborator's text.
TEST_F(DispatchToolCallTest, ARestoreTakesBackAStructureChangeADatabaseWriteAndAPageEdit) {
  // Workspace tools submit through the application's sync client, over the one store.
  const auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  store = client->local_store();
  controller.emplace(folder, store);
  state.documents = std::make_unique<DocumentManager>(
      DocumentSessionInputs{.pool = pages, .local_store = store, .sync_client = client});
  state.database = std::make_unique<sync_lib::DatabaseController>(folder / "databases-ai", store);
  const std::string id = serve(t::doc(t::title("Plan"), t::p("Ship the box")));
  ASSERT_TRUE(store->submit_op(op_schema::Op{op_schema::CreateDoc{id, "col-1", "Plan", "org-1", "regular"}}, "setup"));
  const Database crm = make_database("Clients");
  const auto collection_of = [&] { return sync_lib::local_store::get_document(*store, id).value()->collection_id; };

  std::vector<std::string> groups;
  const auto run = [&](std::string name, json arguments) {
    const auto reply = runtime.block_on(dispatch_tool_call(state, std::move(name), std::move(arguments)));
    EXPECT_TRUE(std::holds_alternative<llm_chat::ToolReply::Success>(reply.value)) << reply_text(reply);
    auto texts = group_texts(reply);
    groups.insert(groups.end(), texts.begin(), texts.end());
    return texts;
  };
  using ::testing::StartsWith;
  EXPECT_THAT(run("move_document", {{"document_id", id}, {"collection_id", "col-2"}}), ElementsAre(StartsWith("meta:")));
  EXPECT_EQ(collection_of(), "col-2");
  // The row and its one cell: two groups of the table's datasource.
  const std::string table = "ds:" + crm.datasource_id + ":";
  EXPECT_THAT(run("db_add_row", {{"database_id", crm.id}, {"values", {{"name", "Acme"}}}}),
              ElementsAre(StartsWith(table), StartsWith(table)));
  EXPECT_THAT(run("replace_content", {{"document_id", id}, {"search", "the box"}, {"replacement", "the crate"}}),
              ElementsAre(StartsWith("meta:")));
  // Reading changes nothing and names nothing.
  EXPECT_THAT(run("read_document", {{"document_id", id}}), ::testing::IsEmpty());

  // A collaborator's paragraph, made on top of the assistant's edit.
  const auto page_state = runtime.block_on(state.documents->open_document(
      id, DocumentAccess::Read, [](editor_headless::HeadlessSession& session) -> std::expected<std::vector<std::uint8_t>, ToolError> {
        auto lock = session.plugin()->lock();
        return session.plugin()->plugin(lock).get_yjs_state();
      }));
  ASSERT_TRUE(page_state);
  editor_core::yjs::CollaborationPlugin collaborator(t::schema());
  ASSERT_TRUE(collaborator.apply_cached_state(*page_state));
  pages->deliver_page(collaborator.edit_body([](crdt::XmlFragment& body) {
    auto paragraph = body.insert_element(body.length(), "paragraph");
    paragraph->insert_text(0).insert(0, "Their note");
  }));
  EXPECT_THAT(text_of(id), ::testing::AllOf(::testing::HasSubstr("the crate"), ::testing::HasSubstr("Their note")));
  EXPECT_THAT(read("db_query_rows", {{"database_id", crm.id}}), ::testing::HasSubstr("Acme"));

  std::ranges::reverse(groups);
  EXPECT_EQ(runtime.block_on(restore_changes(state, groups)), llm_chat::RestoreReply{});
  EXPECT_EQ(collection_of(), "col-1");
  EXPECT_THAT(read("db_query_rows", {{"database_id", crm.id}}), ::testing::Not(::testing::HasSubstr("Acme")));
  const std::string page = text_of(id);
  EXPECT_THAT(page, ::testing::AllOf(::testing::HasSubstr("Ship the box"), ::testing::Not(::testing::HasSubstr("crate")),
                                     ::testing::HasSubstr("Their note")));

  // Taken back once, the page edit and the table's groups are no longer known: a restore
  // of them fails at the first and takes nothing back.
  const auto again = runtime.block_on(restore_changes(state, {groups[0], groups[1]}));
  EXPECT_EQ(again, llm_chat::RestoreReply(std::unexpect, "Nothing to restore for " + groups[0] +
                                                           ": the change is no longer known (made before the "
                                                           "assistant restarted?)"));
  EXPECT_EQ(text_of(id), page);
}

TEST(ReplyFromEnvelope, FailureTakesTheFirstTextElseAFixedOne) {
  const struct {
    json envelope;
    std::string reply;
  } cases[] = {
      {protocol::text_result("fine"), "ok: fine"},
      {protocol::error_result("broken"), "failed: broken"},
      {{{"content", {{{"type", "text"}, {"text", "first"}}, {{"type", "text"}, {"text", "second"}}}}, {"isError", true}},
       "failed: first"},
      {{{"content", json::array()}, {"isError", true}}, "failed: Tool call failed"},
      {{{"isError", true}}, "failed: Tool call failed"},
      {{{"content", {"text"}}, {"isError", true}}, "failed: Tool call failed"},
      {{{"content", {{{"text", 5}}}}, {"isError", true}}, "failed: Tool call failed"},
      {{{"content", {{"text", "not a list"}}}, {"isError", true}}, "failed: Tool call failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_text(reply_from_envelope(c.envelope)), c.reply) << c.envelope.dump();

  // Only a true "isError" fails; the envelope then travels unchanged.
  for (const json& is_error : {json(false), json("true"), json(1)}) {
    const json envelope = {{"content", {{{"type", "text"}, {"text", "x"}}}}, {"isError", is_error}};
    const auto reply = reply_from_envelope(envelope);
    ASSERT_TRUE(std::holds_alternative<llm_chat::ToolReply::Success>(reply.value)) << is_error.dump();
    EXPECT_EQ(std::get<llm_chat::ToolReply::Success>(reply.value).envelope, envelope);
  }
}

}  // namespace
}  // namespace agent_tools::chat_setup
