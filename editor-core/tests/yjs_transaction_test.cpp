/*
 * Checks how editor transactions are written to the Yjs document and sent to peers, and how
 * changes from peers come back. An editor holds two copies of the page, its own state and the
 * plugin's Yjs document: a local transaction goes from the first to the second and queues an
 * update on the connection, while a received update lands in the second and reaches the first only
 * through apply_remote. Several tests use that gap on purpose. Convergence is judged by comparing
 * the body XML of both replicas and the node tree read back from Yjs.
 */
#include "yjs_mirror.hpp"
#include "yjs_plugin_support.hpp"

#include <editor_core/core/remote_transaction.hpp>
#include <editor_core/yjs/diff.hpp>
#include <editor_core/yjs/layout.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <peer_process.hpp>

#include <random>
#include <string>
#include <vector>

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using test::CollabEditor;
using test::plain_text;

// The body XML of a whole-document update.
std::string body_xml(const std::vector<std::uint8_t>& state) {
  // Loading into an empty document shows that the bytes hold the whole page and need no earlier
  // update.
  crdt::Doc doc;
  EXPECT_TRUE(doc.apply_update(state));
  return root_fragment(doc).to_string();
}

// An npm yjs client of the editor's document.
struct JsClient {
  // Starts the peer from the editor's full state, then throws away what the connection had queued,
  // so that receive() later hands over only changes made after this point.
  explicit JsClient(CollabEditor& e) : editor(e) {
    peer.request({{"cmd", "new"}, {"client", 4242}});
    peer.request({{"cmd", "apply"}, {"update", test_peers::hex(editor.plugin->get_yjs_state())}});
    editor.connection->take_updates();
  }
  // Runs one edit and applies its update to the editor's Yjs document the way the pool's
  // task does: before the editor's owner hears of it.
  void edit(nlohmann::json op) {
    op["cmd"] = "op";
    op["root"] = "prosemirror";
    const nlohmann::json answer = peer.request(op);
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
    for (const auto& update : answer["updates"]) {
      // Only the plugin's Yjs document changes here; editor.state stays behind until apply_remote
      // runs.
      ASSERT_TRUE(editor.plugin->apply_cached_state(test_peers::unhex(update.get<std::string>())));
    }
  }
  // Hands the editor's sent updates to the peer, in order.
  void receive() {
    for (const auto& update : editor.connection->take_updates()) {
      peer.request({{"cmd", "apply"}, {"update", test_peers::hex(update)}});
    }
  }
  std::string xml() { return peer.request({{"cmd", "tree"}, {"root", "prosemirror"}})["xml"].get<std::string>(); }

  // Held by reference, so the editor must outlive the client.
  CollabEditor& editor;
  test_peers::NodePeer peer;
};

// The owner catching up with the Yjs document, as it does on a document event.
void apply_remote(CollabEditor& editor) {
  // Reads the Yjs document as a node tree and applies the difference from the current state as a
  // transaction, so the selection is carried along instead of being reset.
  auto remote = editor.plugin->get_doc_from_ydoc();
  ASSERT_TRUE(remote);
  editor.apply(core::remote_doc_transaction(*editor.state, *remote));
}

TEST(TransactionMirroring, AChangeReceivedBeforeTheOwnerSawItSurvivesALocalKeystroke) {
  struct Case {
    std::string name;
    std::vector<nlohmann::json> remote;  // edits of the js client
    std::string xml;                     // after the local "x" typed at the end of "one"
  };
  const std::vector<Case> cases = {
      {"text in another paragraph",
       {{{"op", "textInsert"}, {"path", {2, 0}}, {"index", 0}, {"text", "Z"}}},
       "<title>T</title><paragraph>onex</paragraph><paragraph>Ztwo</paragraph><paragraph></paragraph>"},
      {"a paragraph inserted before",
       {{{"op", "xmlBuild"}, {"path", nlohmann::json::array()}, {"index", 1},
         {"nodes", {{{"el", "paragraph"}, {"children", {{{"text", {{{"insert", "new"}}}}}}}}}}}},
       "<title>T</title><paragraph>new</paragraph><paragraph>onex</paragraph><paragraph>two</paragraph>"
       "<paragraph></paragraph>"},
      {"the paragraph after deleted",
       {{{"op", "xmlDelete"}, {"path", nlohmann::json::array()}, {"index", 2}, {"length", 1}}},
       "<title>T</title><paragraph>onex</paragraph><paragraph></paragraph>"},
      {"the title retyped",
       {{{"op", "textInsert"}, {"path", {0, 0}}, {"index", 1}, {"text", "itle"}}},
       "<title>Title</title><paragraph>onex</paragraph><paragraph>two</paragraph><paragraph></paragraph>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollabEditor editor(doc(title("T"), p("one"), p("two"), p()), 8);
    JsClient client(editor);
    for (const auto& op : c.remote) client.edit(op);
    // The editor's state still lacks the remote edit at this point. Writing that whole state to
    // Yjs would undo the peer's work, for example bring back the deleted "two"; only the local "x"
    // may be written.
    editor.type("x");
    client.receive();
    EXPECT_EQ(client.xml(), c.xml);
    EXPECT_EQ(body_xml(editor.plugin->get_yjs_state()), c.xml);

    // The owner applies the event late, then types on: everything still converges.
    apply_remote(editor);
    editor.type("y");
    client.receive();
    auto ours = editor.plugin->get_doc_from_ydoc();
    ASSERT_TRUE(ours);
    EXPECT_TRUE(diff::nodes_equal(*ours, editor.state->doc())) << debug_string(*ours) << "\n" << debug_string(editor.state->doc());
    EXPECT_EQ(client.xml(), body_xml(editor.plugin->get_yjs_state()));
    // "y" lands right after "x" only if the cursor moved with the remote change: "itle" added to
    // the title, for instance, shifts it by four positions.
    EXPECT_NE(client.xml().find("onexy"), std::string::npos);
  }
}

TEST(TransactionMirroring, TheTrailingParagraphReachesTheYjsDocument) {
  CollabEditor editor(doc(title("T"), p("abc")), 8);
  crdt::Doc peer;
  ASSERT_TRUE(peer.apply_update(editor.plugin->get_yjs_state()));
  editor.type("x");
  // The document began with two children; the third is the empty paragraph added behind "abcx",
  // which the peer must receive too.
  ASSERT_EQ(editor.state->doc().child_count(), 3u);
  for (const auto& update : editor.connection->take_updates()) ASSERT_TRUE(peer.apply_update(update));
  EXPECT_EQ(root_fragment(peer).to_string(), "<title>T</title><paragraph>abcx</paragraph><paragraph></paragraph>");
}

}  // namespace
}  // namespace editor_core::yjs

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using test::CollabEditor;

bool plugin_value(const CollabEditor& editor) {
  const bool* value = editor.state->plugin_state_by_type<bool>();
  EXPECT_NE(value, nullptr);
  return value != nullptr && *value;
}

TEST(TransactionMirroring, EachKindOfTransactionIsTreatedByItsMeta) {
  struct Case {
    std::vector<std::string> meta;
    bool steps;
    bool mirrored;
    bool sent;
    bool counted;
    bool maps;
    bool value;
  };
  // Each row gets a new editor. Two rows stand out: "init" is written and sent but opens no undo
  // group, and "undo-redo" is not written to the body, yet an update is sent and its step map
  // kept. The second row shows that "collab-mark-initialized" wins over "init".
  const std::vector<Case> cases = {
      {{"collab-mark-initialized"}, true, false, false, false, false, true},
      {{"collab-mark-initialized", "init"}, true, false, false, false, false, true},
      {{"collaboration-remote"}, true, false, false, false, false, false},
      {{"collab"}, true, false, false, false, false, false},
      {{}, false, false, false, false, false, false},
      {{"init"}, true, true, true, false, false, true},
      {{"undo-redo"}, true, false, true, false, true, true},
      {{}, true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.meta) + (c.steps ? " with steps" : " without steps"));
    CollabEditor editor(doc(title("T"), p("abc"), p()), 8);
    const auto before = editor.plugin->get_yjs_state();
    model::Transaction tr = editor.state->tr();
    if (c.steps) {
      // Position 8 is the end of "abc", so a mirrored step shows up as "abcx".
      ASSERT_TRUE(tr.insert_text(8, "x"));
    } else {
      tr.set_selection(model::Selection::cursor(5));
    }
    for (const auto& key : c.meta) tr.set_meta(key, "true");
    editor.apply(tr);
    const auto after = editor.plugin->get_yjs_state();
    EXPECT_EQ(body_xml(after).find("abcx") != std::string::npos, c.mirrored);
    EXPECT_EQ(!editor.connection->take_updates().empty(), c.sent);
    EXPECT_EQ(editor.plugin->group_change_count(), c.counted ? 1u : 0u);
    EXPECT_EQ(editor.plugin->pending_step_map_count(), c.maps ? 1u : 0u);
    EXPECT_EQ(plugin_value(editor), c.value);
    // An edit that is not mirrored must leave the whole body as it was, not merely lack "abcx".
    if (!c.mirrored) {
      EXPECT_EQ(body_xml(after), body_xml(before));
    }
  }
}

TEST(TransactionMirroring, AKeystrokeSendsItsOwnChangeAloneAfterManyEditsAndPeersConverge) {
  std::vector<Child> children{title("T")};
  constexpr std::size_t kParagraphs = 30;
  for (std::size_t i = 0; i < kParagraphs; ++i) {
    children.emplace_back(p("paragraph " + std::to_string(i) + " holding some text to edit"));
  }
  CollabEditor editor(node("doc", {}, children), 3);
  JsClient client(editor);
  // Computed from the current document on each call, because earlier edits shift the later
  // paragraphs.
  const auto text_start = [&](std::size_t paragraph) { return editor.state->doc().content().offset_of(paragraph) + 1; };

  // A fixed seed makes the same 300 edits on every run.
  std::mt19937 random(11);
  for (int i = 0; i < 300; ++i) {
    if (i == 100) {
      // A change received in between, then one undone: both reach the peer as well.
      client.edit({{"op", "textInsert"}, {"path", {3, 0}}, {"index", 0}, {"text", "R"}});
      apply_remote(editor);
    }
    if (i == 200) {
      ASSERT_TRUE(editor.undo());
    }
    const std::size_t start = text_start(1 + random() % kParagraphs);
    // Offsets run from 4 to 11, near the front of texts that start with at least 37 characters,
    // which leaves room for the two-character deletions.
    const std::size_t offset = 4 + random() % 8;
    model::Transaction tr = editor.state->tr();
    if (random() % 2 == 0) {
      ASSERT_TRUE(tr.insert_text(start + offset, "ab"));
    } else {
      ASSERT_TRUE(tr.delete_range(start + offset, start + offset + 2));
    }
    // More than 500 ms pass before each edit, so each forms its own undo group and the undo at 200
    // takes back a single edit.
    editor.clock.advance(std::chrono::milliseconds(700));
    editor.apply(tr);
  }
  // Empties the queue, so that what is taken after the next keystroke belongs to it alone.
  client.receive();

  // One more keystroke: its update holds one character and no earlier deletion.
  model::Transaction keystroke = editor.state->tr();
  ASSERT_TRUE(keystroke.insert_text(text_start(kParagraphs / 2) + 2, "x"));
  editor.apply(keystroke);
  auto sent = editor.connection->take_updates();
  ASSERT_EQ(sent.size(), 1u);
  // The paragraphs hold over a thousand characters, so an update that repeated the document could
  // not fit in 40 bytes.
  EXPECT_LT(sent[0].size(), 40u);
  auto decoded = crdt::decode_update(sent[0]);
  ASSERT_TRUE(decoded);
  // The loop deleted text many times; an entry here would mean that old deletions are sent again
  // with each keystroke.
  EXPECT_TRUE(decoded->delete_set.empty());
  client.peer.request({{"cmd", "apply"}, {"update", test_peers::hex(sent[0])}});

  EXPECT_EQ(client.xml(), body_xml(editor.plugin->get_yjs_state()));
  auto ours = editor.plugin->get_doc_from_ydoc();
  ASSERT_TRUE(ours);
  EXPECT_TRUE(diff::nodes_equal(*ours, editor.state->doc())) << debug_string(*ours) << "\n" << debug_string(editor.state->doc());
}

TEST(TransactionMirroring, GroupsPendingMapsAndStateVectorFollowTheTransactions) {
  CollabEditor editor(doc(title("T"), p("abc"), p()), 8);
  editor.type("x");
  ASSERT_EQ(editor.plugin->group_change_count(), 1u);
  // Inserting a paragraph is structural: the typing group closes, the insert opens the next
  // at the selection before it.
  model::Transaction split = editor.state->tr();
  ASSERT_TRUE(split.insert_node(4, editor_core::test::p("new")));
  editor.apply(split);
  // Only the closed group is listed: it opened with the cursor at 8 and holds one change, the "x".
  // The count below is the inserted paragraph in the group still open.
  EXPECT_EQ(editor.plugin->undo_selections(), (std::vector<UndoGroupRecord>{{8, 8, 1}}));
  EXPECT_EQ(editor.plugin->group_change_count(), 1u);

  // An undo-redo transaction leaves the open group alone.
  model::Transaction marked = editor.state->tr();
  ASSERT_TRUE(marked.insert_text(6, "y"));
  marked.set_meta("undo-redo", "true");
  editor.apply(marked);
  EXPECT_EQ(editor.plugin->group_change_count(), 1u);
  EXPECT_EQ(editor.plugin->undo_selections().size(), 1u);

  // Without a connection the update is dropped, and the state vector still advances.
  editor.plugin->detach_connection();
  editor.type("z");
  auto connection = std::make_shared<test::FakeConnection>();
  editor.plugin->attach_connection(connection, false);
  editor.plugin->send_state_diff();
  auto updates = connection->take_updates();
  ASSERT_EQ(updates.size(), 1u);
  auto decoded = crdt::decode_update(updates[0]);
  ASSERT_TRUE(decoded);
  // "z" counts as already sent although no connection took it, so the difference holds no blocks.
  for (const auto& blocks : decoded->clients) EXPECT_TRUE(blocks.empty());

  // The list of pending maps is emptied when it would hold more than 1,000.
  const std::uint64_t held = editor.plugin->pending_step_map_count();
  // A transaction marked "undo-redo" adds one step map without touching the open group or the Yjs
  // body, which makes it a plain way to fill the list.
  for (std::uint64_t i = held; i < 1000; ++i) {
    model::Transaction tr = editor.state->tr();
    ASSERT_TRUE(tr.insert_text(6, "q"));
    tr.set_meta("undo-redo", "true");
    editor.apply(tr);
  }
  EXPECT_EQ(editor.plugin->pending_step_map_count(), 1000u);
  // This map would be number 1,001. The list is emptied and the new map is not kept either, hence
  // 0 and not 1.
  editor.type("w");
  EXPECT_EQ(editor.plugin->pending_step_map_count(), 0u);
}

}  // namespace
}  // namespace editor_core::yjs
