// The assistant's document manager against the collaboration server (devserver tokens,
// @hocuspocus/server) and a JavaScript client (yjs over ws) on the same page: the page the
// client wrote reads the same through open_document, a row a tool adds reaches the client,
// and so does each editing tool's change, as one update.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <agent_tools/document_manager.hpp>
#include <agent_tools/tools/edit.hpp>
#include <agent_tools/tools/edit_tools.hpp>
#include <agent_tools/tools/table.hpp>
#include <agent_tools/tools/table_tools.hpp>
#include <editor_core/yjs/diff.hpp>
#include <editor_core_test/builders.hpp>
#include <runtime/time.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "collab_backend.hpp"

namespace {

using namespace std::chrono_literals;
using agent_tools::DocumentAccess;
using agent_tools::ToolError;
using editor_core::model::Node;
using editor_headless::HeadlessSession;
namespace t = editor_core::test;

// The JavaScript client's open, page and state requests and the manager's reference list all use
// this one name, which is what makes both sides work on the same page.
constexpr const char* kPage = "0b9e3c1a-5d2f-4e6a-9c8b-7a1d2e3f4a5b";

// The page as the JavaScript client writes it, element by element.
const char* const kPageBlocks = R"([
  {"name": "title", "children": [{"text": "Plan"}]},
  {"name": "heading", "attrs": {"level": 2}, "children": [{"text": "Goals"}]},
  {"name": "paragraph", "children": [{"text": "Ship the "}, {"text": "réunion", "marks": {"bold": {}}},
                                      {"text": " notes"}]},
  {"name": "task_list", "children": [{"name": "task_item", "attrs": {"checked": false},
                                      "children": [{"name": "paragraph", "children": [{"text": "Write it"}]}]}]},
  {"name": "table", "children": [
    {"name": "table_row", "children": [
      {"name": "table_cell", "children": [{"name": "paragraph", "children": [{"text": "Name"}]}]},
      {"name": "table_cell", "children": [{"name": "paragraph", "children": [{"text": "Qty"}]}]}]},
    {"name": "table_row", "children": [
      {"name": "table_cell", "children": [{"name": "paragraph", "children": [{"text": "alpha"}]}]},
      {"name": "table_cell", "children": [{"name": "paragraph", "children": [{"text": "1"}]}]}]}]}
])";

// The same page built here.
Node expected_page() {
  // Must stay in step with kPageBlocks, since the read test compares the two by index: the title
  // is block 0 and the table is block 4. A change made in only one of them shows up as "block N
  // differs".
  return t::doc(t::title("Plan"), t::h(2, "Goals"), t::p("Ship the ", t::bold("réunion"), " notes"),
                t::task_list(t::task_item(false, t::p("Write it"))),
                t::table(t::table_row(t::table_cell(t::p("Name")), t::table_cell(t::p("Qty"))),
                         t::table_row(t::table_cell(t::p("alpha")), t::table_cell(t::p("1")))));
}

// The server, the JavaScript client that wrote the page, and the assistant's manager on the
// C++ pool; the manager knows the page as "#1".
struct PeerPage {
  // The body runs once every member below is built, so the server is up and the manager exists.
  // The client opens the document before it writes the blocks into it. kPage is the only entry in
  // the reference list, hence "#1".
  PeerPage() {
    writer.request({{"cmd", "open"}, {"url", backend.url()}, {"token", backend.token()}, {"documents", {kPage}}});
    writer.request({{"cmd", "page"}, {"document", kPage}, {"blocks", nlohmann::json::parse(kPageBlocks)}});
    manager->set_document_refs({kPage});
  }
  // The manager goes first because it works through the pool that is disconnected next. Both steps
  // happen in the body, while the runtime that drives the disconnect is still alive; members are
  // destroyed only afterwards.
  ~PeerPage() {
    manager.reset();
    rt.block_on(pool.disconnect(false));
  }
  nlohmann::json client_state() { return writer.request({{"cmd", "state"}, {"document", kPage}}); }

  // Declaration order matters here: members are built top to bottom and destroyed in reverse. The
  // pool reads the backend's URL and token and takes the store, and the manager takes the pool and
  // the store, so each must come after what it uses.
  collab_testing::CollabBackend backend;
  test_peers::NodePeer writer{"collab_js_client.mjs"};
  runtime::Runtime rt{{.worker_threads = 1}};
  // A fatal gtest assertion returns void and so cannot be used in a lambda that returns the store;
  // a failed open aborts the run instead.
  std::shared_ptr<sync_lib::LocalStore> store = [] {
    auto opened = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>());
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  sync_lib::CollaborationPool pool{backend.url(), backend.token(), store};
  std::unique_ptr<agent_tools::DocumentManager> manager = std::make_unique<agent_tools::DocumentManager>(
      agent_tools::DocumentSessionInputs{.pool = std::make_shared<editor_headless::CollaborationDocumentPool>(pool),
                                         .local_store = store});
};

TEST(AgentDocumentManagerPeerTest, APageTheJavaScriptClientWroteReadsTheSameAndTakesARow) {
  PeerPage peer;
  runtime::Runtime& rt = peer.rt;
  auto& manager = peer.manager;

  const Node expected = expected_page();
  // The comparison runs inside the callback, where the session is at hand. A mismatch travels out
  // as a ToolError, so the assertion below prints which block differed; a match returns the page's
  // text for a second comparison.
  const auto read = rt.block_on(manager->open_document(
      "#1", DocumentAccess::Read, [&](HeadlessSession& session) -> std::expected<std::string, ToolError> {
        const Node& document = session.state().doc();
        // The expected page sets the bound, so extra blocks at the end are tolerated. The count is
        // tested before child(i) is read: a page with only four blocks gives "block 4 differs"
        // instead of an access past the end.
        for (std::size_t i = 0; i < expected.child_count(); ++i) {
          if (i >= document.child_count() || !editor_core::yjs::diff::nodes_equal(document.child(i), expected.child(i))) {
            return std::unexpected(ToolError(agent_tools::ToolErrorKind::OperationFailed,
                                             "block " + std::to_string(i) + " differs"));
          }
        }
        // The editor keeps an empty paragraph after the last block.
        return agent_tools::tools::edit::document_text(document.content().nodes().first(expected.child_count()));
      }));
  ASSERT_TRUE(read) << read.error().render();
  EXPECT_EQ(*read, agent_tools::tools::edit::document_text(expected.content().nodes()));

  // The values fill the new row's cells from left to right, one for each of the table's two
  // columns.
  const auto added = rt.block_on(manager->open_document("#1", DocumentAccess::Write, [](HeadlessSession& session) {
    const std::vector<std::string> values = {"beta", "2"};
    return agent_tools::tools::table::insert_row_with_values(session.core().state(), "alpha", "after", values);
  }));
  ASSERT_TRUE(added) << added.error().render();
  std::string xml;
  // Waits for the change to travel through the server: up to 500 rounds with a 20 ms sleep each,
  // about ten seconds plus the requests, ending as soon as "beta" shows. If it never does, the
  // check below fails and prints the last XML seen.
  for (int i = 0; i < 500 && xml.find("beta") == std::string::npos; ++i) {
    rt.block_on(runtime::sleep(20ms));
    xml = peer.client_state()["xml"];
  }
  // The searched text runs across the row boundary, so it proves that the new row directly follows
  // alpha's and keeps its cells in order. Finding "beta" alone would not show that.
  EXPECT_NE(xml.find("<paragraph>alpha</paragraph></table_cell><table_cell><paragraph>1</paragraph></table_cell></table_row>"
                     "<table_row><table_cell><paragraph>beta</paragraph></table_cell><table_cell><paragraph>2</paragraph>"),
            std::string::npos)
      << xml;
}

// Each editing tool, called through its entry as the model would call it, reaches the
// JavaScript client as one update that reads there as the edit.
TEST(AgentDocumentManagerPeerTest, EachEditingToolReachesTheClientAsOneUpdate) {
  using Tool = runtime::Task<std::expected<std::string, ToolError>> (*)(agent_tools::DocumentManager&, std::string);
  struct Edit {
    Tool tool;
    // Holds no document_id; the loop adds it to a copy.
    nlohmann::json arguments;
    // Present in the client's XML afterwards; or, after "!", absent.
    std::string shows;
  };
  namespace tools = agent_tools::tools;
  // The edits run in this order on one page and build on each other. The added column makes the
  // table three wide before add_table_entry passes two values, and delete_row removes the gamma
  // row that entry added.
  const Edit edits[] = {
      {&tools::edit::replace_content, {{"search", "notes"}, {"replacement", "minutes"}}, "</bold> minutes"},
      {&tools::edit::insert_content, {{"content", "Added *line*"}, {"position", "after"}, {"anchor", "## Goals"}},
       "</heading><paragraph>Added <italic>line</italic></paragraph>"},
      {&tools::edit::toggle_task, {{"task_text", "Write it"}}, "checked=\"true\""},
      {&tools::edit::toggle_mark, {{"text", "Ship"}, {"mark", "underline"}, {"enable", true}}, "<underline>Ship</underline>"},
      {&tools::edit::document_title, {{"new_title", "Plan B"}}, "<title>Plan B</title>"},
      {&tools::table::modify_table, {{"operation", "add_column"}, {"anchor_text", "Qty"}, {"position", "after"}},
       "<paragraph>Qty</paragraph></table_cell><table_cell><paragraph></paragraph></table_cell></table_row>"},
      {&tools::table::update_table_cell, {{"row_anchor", "alpha"}, {"search", "1"}, {"new_value", "7"}},
       "<paragraph>alpha</paragraph></table_cell><table_cell><paragraph>7</paragraph>"},
      {&tools::table::add_table_entry, {{"values", {"gamma", "3"}}}, "<paragraph>gamma</paragraph>"},
      {&tools::table::modify_table, {{"operation", "delete_row"}, {"anchor_text", "gamma"}}, "!gamma"},
  };
  PeerPage peer;
  // Taken after the page is set up, so updates counted before the first edit do not matter; only
  // differences are checked.
  int received = peer.client_state()["received"];
  for (const Edit& edit : edits) {
    nlohmann::json arguments = edit.arguments;
    arguments["document_id"] = "#1";
    const auto answer = peer.rt.block_on(edit.tool(*peer.manager, arguments.dump()));
    ASSERT_TRUE(answer) << arguments.dump() << ": " << answer.error().render();
    nlohmann::json state = peer.client_state();
    // Stops at the first change of the count, or after 500 sleeps of 10 ms. If an edit arrived as
    // two updates by then, the count would be two higher and the check below would fail.
    for (int i = 0; i < 500 && state["received"].get<int>() == received; ++i) {
      peer.rt.block_on(runtime::sleep(10ms));
      state = peer.client_state();
    }
    EXPECT_EQ(state["received"].get<int>(), received + 1) << arguments.dump();
    // Starting again from the count actually seen keeps one edit's wrong count from failing the
    // edits after it.
    received = state["received"];
    const std::string xml = state["xml"];
    // For "!gamma" the mark is cut off and "gamma" must appear nowhere in the XML.
    if (edit.shows.starts_with('!')) {
      EXPECT_EQ(xml.find(edit.shows.substr(1)), std::string::npos) << arguments.dump() << "\n" << xml;
    } else {
      EXPECT_NE(xml.find(edit.shows), std::string::npos) << arguments.dump() << "\n" << xml;
    }
  }
  // Nothing more follows the last edit.
  peer.rt.block_on(runtime::sleep(100ms));
  // Inside the loop a late extra update would disturb the next edit's count, but the last edit has
  // no successor, so it gets this pause and check.
  EXPECT_EQ(peer.client_state()["received"].get<int>(), received);
}

}  // namespace
