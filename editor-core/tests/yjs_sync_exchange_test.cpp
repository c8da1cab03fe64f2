// The plugin's sync exchange driven by a y-protocols server peer in node through a fake
// connection: what it answers, applies and reports, and what it logs.
#include "yjs_plugin_support.hpp"

#include <editor_core/yjs/plugin.hpp>

#include <base/log.hpp>

#include <crdt/update.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <peer_process.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using test::FakeConnection;
using test::plain_text;
using test_peers::hex;
using test_peers::unhex;

using Bytes = std::vector<std::uint8_t>;

// The client id the server peer is created with. Blocks carry the id of the client that made them,
// which is how the read-only test tells the server's content from the plugin's.
constexpr std::uint64_t kServerClient = 1;

// The JSON the peer takes for a text node: a delta holding a single insert.
nlohmann::json text_of(const std::string& text) { return {{"text", {{{"insert", text}}}}}; }
// The text is the element's only child, so the path {1, 0} in later edits reaches the text of the
// second top-level element.
nlohmann::json element(const std::string& name, const std::string& text) {
  return {{"el", name}, {"children", {text_of(text)}}};
}

// A y-protocols server holding one page, the plugin attached to it through a fake
// connection, and the events and log lines that come out.
class SyncExchange {
 public:
  // The callback is set before attaching because attaching also handles messages that were kept
  // until then, and one of those can complete the first sync. With attach false the test calls
  // attach() itself.
  explicit SyncExchange(bool offline_state_pending = false, bool attach = true) : offline_(offline_state_pending) {
    server_.request({{"cmd", "new"}, {"client", kServerClient}});
    plugin_.set_first_sync_callback([this] { ++first_syncs_; });
    if (attach) this->attach();
  }

  void attach() { plugin_.attach_connection(connection_, offline_); }

  // Edits the server's page; answers the Update messages it would broadcast.
  std::vector<Bytes> server_op(nlohmann::json op) {
    // The op is taken by value, so adding the command here leaves the caller's JSON as it was.
    op["cmd"] = "op";
    std::vector<Bytes> messages;
    const nlohmann::json answer = server_.request(op);
    for (const auto& message : answer["messages"]) messages.push_back(unhex(message.get<std::string>()));
    return messages;
  }
  // An empty path means the root itself and index 0 its start, so the nodes go in front of
  // whatever the page already holds.
  std::vector<Bytes> server_page(const std::vector<nlohmann::json>& nodes) {
    return server_op({{"op", "xmlBuild"}, {"root", "prosemirror"}, {"path", nlohmann::json::array()}, {"index", 0},
                      {"nodes", nodes}});
  }
  Bytes server_message(const nlohmann::json& request) { return unhex(server_.request(request)["message"]); }
  Bytes step1() { return server_message({{"cmd", "step1"}}); }
  Bytes step2_for(const Bytes& state_vector) { return server_message({{"cmd", "step2"}, {"sv", hex(state_vector)}}); }
  // Holds just what the plugin lacks at the moment of the call. Server edits made later are not in
  // it and have to be delivered as messages of their own.
  Bytes step2() { return step2_for(plugin_state_vector()); }
  Bytes update_message(const Bytes& update) { return server_message({{"cmd", "update"}, {"update", hex(update)}}); }

  // A sync message as the pool hands it over: tag 0, then the message.
  void deliver_sync(const Bytes& message) {
    // The tag is added here, so callers write the message without it: {2, 0} is delivered as {0,
    // 2, 0}. Tests that need another tag or an empty message call connection_->deliver directly.
    Bytes tagged{0};
    tagged.insert(tagged.end(), message.begin(), message.end());
    connection_->deliver(std::move(tagged));
  }
  // An update the plugin sent reaches the server as the pool sends it: an Update message.
  void server_receive(const Bytes& update) {
    server_.request({{"cmd", "receive"}, {"message", hex(update_message(update))}});
  }
  nlohmann::json server_state() { return server_.request({{"cmd", "state"}}); }

  // The vector is computed from the plugin's exported state by loading it into a scratch Doc, so
  // the plugin itself is not touched.
  Bytes plugin_state_vector() const {
    crdt::Doc copy;
    EXPECT_TRUE(copy.apply_update(plugin_.get_yjs_state()));
    return copy.encode_state_vector();
  }
  // Drains the receiver: each call returns the events that came since the previous one. It
  // dereferences receiver_, so it must not be called after a test has reset it.
  std::vector<CollabEvent> events() {
    std::vector<CollabEvent> out;
    while (auto event = receiver_->try_recv()) out.push_back(std::move(*event));
    return out;
  }
  // The capture takes in everything under editor_core::yjs; keeping the plugin's own target lets
  // tests compare whole lists of lines without those of the sync code.
  std::vector<std::string> plugin_lines() const {
    std::vector<std::string> lines;
    for (const auto& event : log_.events()) {
      if (event.target == "editor_core::yjs::plugin") lines.push_back(event.message);
    }
    return lines;
  }
  bool logged(std::string_view line) const {
    const auto lines = plugin_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // The order of these members matters. The capture comes first so that it is running while the
  // plugin is built and until after it is destroyed; the clock must exist before the plugin that
  // is given it, and the receiver is taken from the finished plugin.
  base::LogCapture log_{"editor_core::yjs=debug"};
  base::ManualClock clock_;
  CollaborationPlugin plugin_{schema(), clock_};
  std::optional<CollabEventReceiver> receiver_ = plugin_.take_event_receiver();
  std::shared_ptr<FakeConnection> connection_ = std::make_shared<FakeConnection>("page-1");
  int first_syncs_ = 0;

 private:
  // Kept as a member because attach() may run long after construction.
  bool offline_;
  test_peers::NodePeer server_{"yjs_sync_peer.mjs"};
};

// Index 0 is the title and index 1 the paragraph. As "one" has three characters, an insert at
// index 3 of path {1, 0} appends to it.
const std::vector<nlohmann::json> kServerPage = {element("title", "Shared"), element("paragraph", "one")};

// One string per top-level child, which is enough to compare pages without building whole
// documents.
std::vector<std::string> texts(const model::Node& document) {
  std::vector<std::string> out;
  for (const model::Node& child : document.content()) out.push_back(plain_text(child));
  return out;
}

// Starts from two documents with nothing in common, so the answer to a state request must be the
// plugin's entire content. The server then takes it in, and the later requests come from a server
// that already knows every struct.
TEST(SyncExchange, StateRequestsAreAnsweredWithWhatTheServerLacks) {
  SyncExchange sync;
  sync.server_page(kServerPage);
  ASSERT_TRUE(sync.plugin_.populate_from_doc(doc(title("Mine"), p("local"))));
  sync.plugin_.add_tag("draft");
  // Drops whatever populating and tagging sent, so that the next take holds the answer alone.
  sync.connection_->take_updates();
  sync.log_.clear();

  // The server holds none of the plugin's content and the plugin none of the server's.
  sync.deliver_sync(sync.step1());
  auto sent = sync.connection_->take_updates();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sync.plugin_lines(), std::vector<std::string>{fmt::format("SyncStep1 response: {} byte delta", sent[0].size())});
  auto answer = crdt::decode_update(sent[0]);
  ASSERT_TRUE(answer);
  // Every block must come from the plugin's own client, as it has received nothing from the server
  // yet. The delete set is empty because nothing has been deleted so far.
  for (const auto& blocks : answer->clients) {
    for (const crdt::Block& block : blocks) EXPECT_EQ(block.id.client, sync.plugin_.client_id());
  }
  EXPECT_TRUE(answer->delete_set.empty());
  sync.server_receive(sent[0]);
  const auto server = sync.server_state();
  EXPECT_EQ(server["tags"], nlohmann::json::array({"draft"}));
  EXPECT_NE(server["xml"].get<std::string>().find("Mine"), std::string::npos);
  EXPECT_NE(server["xml"].get<std::string>().find("Shared"), std::string::npos);
  // A state request answers nothing and fires no first sync.
  EXPECT_TRUE(sync.events().empty());
  EXPECT_EQ(sync.first_syncs_, 0);

  // Nothing lacking: nothing sent. A state vector that does not decode: nothing sent, no
  // line.
  sync.log_.clear();
  sync.deliver_sync(sync.step1());
  // Both are state requests (type 0) cut short: the first announces 3 bytes and carries 2, the
  // second ends right after its type.
  sync.deliver_sync({0, 3, 2, 0x85});
  sync.deliver_sync({0});
  EXPECT_TRUE(sync.connection_->take_updates().empty());
  EXPECT_TRUE(sync.plugin_lines().empty());

  // Deletions are in every answer, also when every struct is known.
  sync.plugin_.remove_tag("draft");
  // A deletion adds no struct, so the clocks in the server's state vector cannot show that it is
  // missing. The answer therefore has to carry the delete set even though it has no new content to
  // offer.
  sync.deliver_sync(sync.step1());
  sent = sync.connection_->take_updates();
  ASSERT_EQ(sent.size(), 1u);
  answer = crdt::decode_update(sent[0]);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->delete_set.empty());
}

// Loads the page once, then runs a series of messages through the same plugin. An event is
// expected only where the visible document differs afterwards; duplicates and messages without
// content must stay silent.
TEST(SyncExchange, ReceivedStateAndUpdatesReachTheEditorOnlyWhenTheDocumentChanged) {
  SyncExchange sync;
  const auto page = sync.server_page(kServerPage);
  ASSERT_EQ(page.size(), 1u);

  // The initial state brings a single document event and completes the first sync. The count in
  // the log line goes from 0 because the plugin's document was empty.
  sync.deliver_sync(sync.step2());
  auto events = sync.events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(events[0].doc);
  EXPECT_FALSE(events[0].presence_only);
  EXPECT_EQ(texts(*events[0].doc), (std::vector<std::string>{"Shared", "one"}));
  EXPECT_EQ(sync.first_syncs_, 1);
  EXPECT_TRUE(sync.logged("First sync complete (Post-SyncStep2 fallback), clearing cache"));
  EXPECT_TRUE(sync.logged("Remote sync changed doc: 0 -> 2 top-level children"));

  struct Case {
    std::string name;
    std::vector<Bytes> messages;
    std::optional<std::vector<std::string>> document;  // the event's, when one is sent
    bool skipped;                                      // as dominated
  };
  // Both edits are made on the server before either is delivered, so their messages can be
  // replayed in any order. " two" at index 3 makes "one two", seven characters long, and so "!" at
  // index 7 lands at its end.
  const auto typed = sync.server_op({{"op", "textInsert"}, {"path", {1, 0}}, {"root", "prosemirror"}, {"index", 3},
                                     {"text", " two"}});
  const auto more = sync.server_op({{"op", "textInsert"}, {"path", {1, 0}}, {"root", "prosemirror"}, {"index", 7},
                                    {"text", "!"}});
  ASSERT_EQ(typed.size(), 1u);
  ASSERT_EQ(more.size(), 1u);
  // The cases build on each other and must keep their order. If the server's clock stands at n
  // before the typing, " two" ends at n+4 and "!" at n+5. Once both are applied, the second ends
  // exactly at the local clock and is not skipped, while the first ends below it and is. The
  // deletion is made while this table is built, but delivered last.
  const std::vector<Case> cases = {
      {"an update", {typed[0]}, std::vector<std::string>{"Shared", "one two"}, false},
      {"the next", {more[0]}, std::vector<std::string>{"Shared", "one two!"}, false},
      // Ends exactly at the local clock: applied, and changes nothing.
      {"the last again", {more[0]}, std::nullopt, false},
      // Ends below the local clock.
      {"an older one again", {typed[0]}, std::nullopt, true},
      {"the first state again", {page[0]}, std::nullopt, true},
      {"a later sync type", {{3, 2, 0, 0}}, std::nullopt, false},
      {"an update of length 0", {{2, 0}}, std::nullopt, false},
      {"a deletion only",
       sync.server_op({{"op", "xmlDelete"}, {"root", "prosemirror"}, {"path", nlohmann::json::array()}, {"index", 1},
                       {"length", 1}}),
       std::vector<std::string>{"Shared"}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sync.log_.clear();
    for (const Bytes& message : test.messages) sync.deliver_sync(message);
    events = sync.events();
    if (test.document) {
      ASSERT_EQ(events.size(), 1u);
      ASSERT_TRUE(events[0].doc);
      EXPECT_EQ(texts(*events[0].doc), *test.document);
    } else {
      EXPECT_TRUE(events.empty());
    }
    EXPECT_EQ(sync.logged("Skipping dominated update (duplicate/stale)"), test.skipped);
    // Content that came from the server is not sent back to it.
    EXPECT_TRUE(sync.connection_->take_updates().empty());
  }
  EXPECT_EQ(sync.first_syncs_, 1);
}

TEST(SyncExchange, TheFirstSyncCallbackRunsOnceWhateverTheMessage) {
  // Messages that count as a sync although they change nothing.
  const std::vector<Bytes> first_messages = {{3, 0}, {2, 0}, {1, 2, 0, 0}};
  // In turn: a type above the three that y-protocols defines, an update of length 0, and a
  // SyncStep2 whose two zero bytes are an update with no clients and no deletions. Each gets a new
  // plugin, since the callback can run only once per plugin.
  for (const Bytes& first : first_messages) {
    SCOPED_TRACE(hex(first));
    SyncExchange sync;
    // A request from the server tells the plugin nothing about the server's content, so it must
    // not count as the first sync.
    sync.deliver_sync(sync.step1());
    EXPECT_EQ(sync.first_syncs_, 0);
    sync.deliver_sync(first);
    sync.deliver_sync(first);
    EXPECT_EQ(sync.first_syncs_, 1);
    EXPECT_TRUE(sync.logged("First sync complete (Post-sync fallback (no-change)), clearing cache"));
  }
}

// The push hands over edits made while offline. Every case fills the plugin with the same content,
// so the outcome rests on the offline flag, on read-only mode and on whether a state request was
// answered before.
TEST(SyncExchange, OfflineStateIsPushedOnceAfterTheFirstSyncUnlessAStateRequestCameFirst) {
  struct Case {
    std::string name;
    bool offline;
    bool state_request_first;
    bool read_only;
    bool pushes;
  };
  const std::vector<Case> cases = {
      {"offline, no state request", true, false, false, true},
      {"offline, state request first", true, true, false, false},
      {"nothing offline", false, false, false, false},
      {"offline but read-only", true, false, true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SyncExchange sync(test.offline);
    ASSERT_TRUE(sync.plugin_.populate_from_doc(doc(title("Cached"), p("offline edit"))));
    sync.connection_->take_updates();
    sync.plugin_.set_read_only(test.read_only);
    sync.server_page(kServerPage);
    if (test.state_request_first) {
      // Answering this request already gives the server all the plugin holds, which makes a later
      // push redundant.
      sync.deliver_sync(sync.step1());
      sync.connection_->take_updates();
    }
    sync.deliver_sync(sync.step2());
    const auto first = sync.connection_->take_updates();
    // One more update after the first sync: whatever happened before, it must not set off a push,
    // neither a second one nor a late one.
    const auto server_update = sync.server_op({{"op", "textInsert"}, {"path", {1, 0}}, {"root", "prosemirror"},
                                               {"index", 0}, {"text", "x"}});
    sync.deliver_sync(server_update[0]);
    EXPECT_TRUE(sync.connection_->take_updates().empty());
    if (!test.pushes) {
      EXPECT_TRUE(first.empty());
      continue;
    }
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(sync.logged(
        fmt::format("Pushing {} bytes offline state to server (Post-SyncStep2 fallback)", first[0].size())));
    // The whole state: the server ends with everything the plugin holds.
    sync.server_receive(first[0]);
    EXPECT_NE(sync.server_state()["xml"].get<std::string>().find("offline edit"), std::string::npos);
  }
}

// Read-only mode filters what the plugin sends by the client that made it, and it also keeps local
// edits from being mirrored. The test first gives the plugin content from both sides, then checks
// the two effects in turn.
TEST(SyncExchange, AReadOnlyPluginSendsNothingOfItsOwn) {
  SyncExchange sync;
  sync.server_page(kServerPage);
  sync.deliver_sync(sync.step2());
  // Done before read-only is switched on, so that the plugin does hold blocks of its own that the
  // answer has to leave out.
  ASSERT_TRUE(sync.plugin_.populate_from_doc(doc(title("Mine"), p("local"))));
  sync.connection_->take_updates();
  sync.plugin_.set_read_only(true);
  EXPECT_TRUE(sync.plugin_.is_read_only());

  // A server that lost what the plugin received from another client gets it back, but
  // none of the plugin's own.
  test_peers::NodePeer fresh("yjs_sync_peer.mjs");
  // This peer has an empty document, so its request asks for everything. Without the filter the
  // answer would contain blocks of both clients.
  fresh.request({{"cmd", "new"}, {"client", 9}});
  sync.deliver_sync(unhex(fresh.request({{"cmd", "step1"}})["message"]));
  auto sent = sync.connection_->take_updates();
  ASSERT_EQ(sent.size(), 1u);
  auto answer = crdt::decode_update(sent[0]);
  ASSERT_TRUE(answer);
  bool has_server_blocks = false;
  for (const auto& blocks : answer->clients) {
    for (const crdt::Block& block : blocks) {
      EXPECT_NE(block.id.client, sync.plugin_.client_id());
      has_server_blocks = has_server_blocks || block.id.client == kServerClient;
    }
  }
  EXPECT_TRUE(has_server_blocks);

  // Transactions applied to an editor state are not mirrored, nor is the state diff sent.
  auto plugin = std::make_shared<CollaborationPlugin>(sync.plugin_);
  auto state = model::EditorState::create(doc(title("Mine"), p("local")), schema(), std::pair{9, 9}, {plugin});
  // The encoded bytes are compared as a whole, so even an edit that left the visible text alone
  // would show up.
  const Bytes before = sync.plugin_.get_yjs_state();
  state.insert_text("typed", {});
  plugin->send_state_diff();
  EXPECT_EQ(sync.plugin_.get_yjs_state(), before);
  EXPECT_TRUE(sync.connection_->take_updates().empty());
}

// A message that changes both tags and content gives two separate events, tags first. Consumers
// can therefore rely on each event carrying one or the other.
TEST(SyncExchange, TagsAreReportedBeforeTheDocumentAndNotForOwnChanges) {
  SyncExchange sync;
  sync.server_page(kServerPage);
  // The returned message is ignored because the SyncStep2 built afterwards contains the tags along
  // with the page.
  sync.server_op({{"op", "arrayInsert"}, {"name", "tags"}, {"index", 0}, {"values", {"work", "urgent"}}});
  sync.deliver_sync(sync.step2());
  auto events = sync.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].tags, (std::vector<std::string>{"work", "urgent"}));
  EXPECT_FALSE(events[0].doc);
  EXPECT_FALSE(events[0].presence_only);
  EXPECT_TRUE(events[1].doc);
  EXPECT_FALSE(events[1].tags);

  // Tags alone: a tags event and no document event.
  const auto removed = sync.server_op({{"op", "arrayDelete"}, {"name", "tags"}, {"index", 0}, {"length", 1}});
  sync.deliver_sync(removed[0]);
  events = sync.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].tags, (std::vector<std::string>{"urgent"}));

  // The caller already knows of its own tag changes, so no event follows them.
  sync.plugin_.add_tag("mine");
  sync.plugin_.remove_tag("urgent");
  EXPECT_TRUE(sync.events().empty());
}

// The fixture starts unattached, so the deliveries below wait in the connection. Attaching must
// then handle them in the order they came, after its opening log line and before its closing one.
TEST(SyncExchange, MessagesKeptBeforeAttachingAreHandledInOrderBetweenItsLogLines) {
  SyncExchange sync(false, false);
  sync.server_page(kServerPage);
  // Taken before the server types on, so it holds the paragraph as "one". Built after the edit, it
  // would already contain " two", and the two events could not be told apart.
  const auto step2 = sync.step2();
  const auto typed = sync.server_op({{"op", "textInsert"}, {"path", {1, 0}}, {"root", "prosemirror"}, {"index", 3},
                                     {"text", " two"}});
  sync.deliver_sync(step2);
  sync.deliver_sync(typed[0]);
  sync.connection_->deliver({7});
  EXPECT_TRUE(sync.events().empty());
  sync.log_.clear();
  sync.attach();
  const auto lines = sync.plugin_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Attaching connection to CollaborationPlugin for document: page-1");
  EXPECT_EQ(lines.back(), "Connection attached for document: page-1");
  // A line that is missing gets the position lines.size(). The check against size - 1 therefore
  // also proves that the unknown-tag line is present, and the comparison before it then proves the
  // same of the first-sync line.
  const auto position = [&](std::string_view line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  EXPECT_LT(position("First sync complete (Post-SyncStep2 fallback), clearing cache"),
            position("Unknown message tag from collab_pool: 7"));
  EXPECT_LT(position("Unknown message tag from collab_pool: 7"), static_cast<long>(lines.size()) - 1);
  const auto events = sync.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(texts(*events[0].doc), (std::vector<std::string>{"Shared", "one"}));
  EXPECT_EQ(texts(*events[1].doc), (std::vector<std::string>{"Shared", "one two"}));
  EXPECT_EQ(sync.plugin_.status(), CollabConnectionStatus::Connected);
}

// Repeating a status is not folded into one report: two equal reports give two log lines and two
// events.
TEST(SyncExchange, StatusReportsAreStoredLoggedAndSentEachTime) {
  SyncExchange sync;
  EXPECT_EQ(sync.plugin_.status(), CollabConnectionStatus::Connected);
  sync.log_.clear();
  sync.connection_->report_status(CollabConnectionStatus::Reconnecting);
  sync.connection_->report_status(CollabConnectionStatus::Reconnecting);
  EXPECT_EQ(sync.plugin_.status(), CollabConnectionStatus::Reconnecting);
  EXPECT_EQ(sync.plugin_lines(), (std::vector<std::string>{"Connection status changed to: Reconnecting",
                                                           "Connection status changed to: Reconnecting"}));
  const auto events = sync.events();
  ASSERT_EQ(events.size(), 2u);
  // Status events are marked presence_only and carry no document, so a receiver need not touch the
  // editor's content for them.
  for (const auto& event : events) {
    EXPECT_TRUE(event.presence_only);
    EXPECT_EQ(event.status, CollabConnectionStatus::Reconnecting);
    EXPECT_FALSE(event.doc);
  }
  // With the receiver gone nobody can take the event, yet the status must still be stored.
  sync.receiver_.reset();
  sync.connection_->report_status(CollabConnectionStatus::Disconnected);
  EXPECT_EQ(sync.plugin_.status(), CollabConnectionStatus::Disconnected);
}

TEST(SyncExchange, FailuresAreLoggedInTheirDebugForm) {
  SyncExchange sync;
  // Raw messages with their tag. In order: no sync type; a type whose high bit promises another
  // byte that never comes; an update announcing 5 bytes with 2 present; a SyncStep2 without a
  // length; a tag other than the sync tag.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{0}, "ERROR Failed to process sync message: YDoc(\"Failed to decode sync type: unexpected end of data\")"},
      {{0, 0x80}, "ERROR Failed to process sync message: YDoc(\"Failed to decode sync type: unexpected end of data\")"},
      {{0, 2, 5, 1, 2}, "ERROR Failed to process sync message: YDoc(\"Failed to read update: unexpected end of data\")"},
      {{0, 1}, "ERROR Failed to process sync message: YDoc(\"Failed to read update: unexpected end of data\")"},
      {{7, 1, 2}, "WARN Unknown message tag from collab_pool: 7"},
  };
  for (const auto& [message, line] : cases) {
    SCOPED_TRACE(line);
    sync.log_.clear();
    sync.connection_->deliver(message);
    std::vector<std::string> lines;
    // All captured events are compared here, not just the plugin's, so an extra line from
    // elsewhere in the Yjs code fails the case as well.
    for (const auto& event : sync.log_.events()) {
      lines.push_back(fmt::format("{} {}", event.level == base::LogLevel::Error ? "ERROR" : "WARN", event.message));
    }
    EXPECT_EQ(lines, std::vector<std::string>{line});
  }
  sync.log_.clear();
  sync.connection_->deliver({});
  // All 3 announced bytes are present, so the failure lies in decoding the update, not in reading
  // it. Only the start of the line is checked, which leaves the decoder's wording free.
  sync.deliver_sync({2, 3, 0xff, 0xff, 0xff});
  const auto lines = sync.plugin_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Failed to process sync message: YDoc(\"")) << lines[0];
  EXPECT_TRUE(sync.events().empty());
  // A message that failed must not count as the first sync.
  EXPECT_EQ(sync.first_syncs_, 0);
}

// A peer can add an element that this schema does not know. The plugin then cannot turn the page
// into an editor document, and the editor's outdated copy must not overwrite what the peer wrote.
TEST(SyncExchange, AnUnreadableRemoteDocumentStopsLocalEditsUntilItReadsAgain) {
  SyncExchange sync;
  sync.server_page(kServerPage);
  sync.deliver_sync(sync.step2());
  auto events = sync.events();
  ASSERT_EQ(events.size(), 1u);
  auto plugin = std::make_shared<CollaborationPlugin>(sync.plugin_);
  auto state = model::EditorState::create(*events[0].doc, schema(), std::pair{9, 9}, {plugin});
  sync.connection_->take_updates();

  // Index 2 is just behind the title and the paragraph, so the readable part of the page stays as
  // it was.
  const auto mystery = sync.server_op({{"op", "xmlBuild"}, {"root", "prosemirror"}, {"path", nlohmann::json::array()},
                                       {"index", 2}, {"nodes", {{{"el", "mystery"}}}}});
  sync.log_.clear();
  sync.deliver_sync(mystery[0]);
  // The error is a Conversion and not a YDoc one: the update itself was applied, and reading the
  // result failed.
  EXPECT_EQ(sync.plugin_lines(),
            std::vector<std::string>{"Failed to process sync message: Conversion(UnknownNodeType(\"mystery\"))"});
  EXPECT_TRUE(sync.events().empty());
  EXPECT_TRUE(sync.plugin_.is_unreadable());
  // The stale editor document is not written over the page.
  const Bytes before = sync.plugin_.get_yjs_state();
  state.insert_text("typed", {});
  EXPECT_TRUE(sync.connection_->take_updates().empty());
  EXPECT_EQ(sync.plugin_.get_yjs_state(), before);

  // Once the element is gone the document reads again and the editor gets it.
  const auto removed = sync.server_op({{"op", "xmlDelete"}, {"root", "prosemirror"},
                                       {"path", nlohmann::json::array()}, {"index", 2}, {"length", 1}});
  sync.deliver_sync(removed[0]);
  EXPECT_FALSE(sync.plugin_.is_unreadable());
  events = sync.events();
  ASSERT_EQ(events.size(), 1u);
  // The text typed in the meantime is not in the document the editor receives; the page's content
  // wins.
  EXPECT_EQ(texts(*events[0].doc), (std::vector<std::string>{"Shared", "one"}));
}

}  // namespace
}  // namespace editor_core::yjs
