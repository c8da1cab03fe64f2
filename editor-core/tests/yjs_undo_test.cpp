/*
 * Checks undo and redo of local changes in a shared document: how typing is grouped into steps,
 * which selection comes back, and what happens when other users' updates arrive in between. Undo
 * works on the plugin's Yjs document and then rebuilds the editor's document from it, so a remote
 * change the editor had not yet seen appears with the undo. The plugin's undo only answers a
 * result; the editor helper's install puts it into the state. Because the rebuild can fail, the
 * last test follows the plugin into its unreadable state and out again.
 */
#include "yjs_plugin_support.hpp"

#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/plugin.hpp>

#include <base/log.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <peer_process.hpp>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using test::CollabEditor;
using std::chrono::milliseconds;

// "abc" is at 5..8 in doc(title("T"), p("abc"), p()) (the document node counts).
Node start_document() { return doc(title("T"), p("abc"), p()); }

// A peer of the editor's Yjs document made of our own CRDT: takes the editor's state, edits
// and hands its update back as a received one.
struct RemotePeer {
  // Takes a snapshot: later edits in the editor do not reach this peer, so it has to be created
  // after the changes it should know.
  explicit RemotePeer(const CollabEditor& editor) : doc(crdt::DocOptions{77}) {
    EXPECT_TRUE(doc.apply_update(editor.plugin->get_yjs_state()));
  }
  // Index 0 is the title, so 1 is the first paragraph. The child must be an element whose first
  // child is a text; nothing here checks that.
  crdt::XmlText paragraph_text(std::uint64_t index) {
    auto element = root_fragment(doc).get(index);
    return crdt::XmlText(crdt::XmlElement(element->branch()).get(0)->branch());
  }
  // Runs `edit` and answers the update it made.
  std::vector<std::uint8_t> edit(const std::function<void()>& change) {
    // The state vector has to be taken before the change, since the update is encoded as the
    // difference from it.
    const auto before = doc.encode_state_vector();
    change();
    return doc.encode_state_as_update(before);
  }
  crdt::Doc doc;
};

struct Expected {
  std::string text;
  std::pair<std::size_t, std::size_t> selection;
};

struct Scenario {
  std::string name;
  std::function<void(CollabEditor&)> run;
  std::string text;  // the first paragraph's text at the end
  // Left empty where the final selection is not compared.
  std::optional<std::pair<std::size_t, std::size_t>> selection;
};

TEST(CollaborationUndo, GroupsLocalChangesIntoSteps) {
  const std::vector<Scenario> scenarios = {
      {"three characters, one undo",
       [](CollabEditor& e) {
         e.type("x");
         e.type("y");
         e.type("z");
         EXPECT_EQ(e.text(), "abcxyz");
         EXPECT_TRUE(e.undo());
       },
       "abc", std::pair{8u, 8u}},
      {"a pause of 600 ms gives two steps",
       [](CollabEditor& e) {
         e.type("x");
         e.type("y");
         e.type("z", milliseconds(600));
         EXPECT_TRUE(e.undo());
         EXPECT_EQ(e.text(), "abcxy");
         // The cursor returns to where the undone group began: 8 plus the two characters "x" and
         // "y" gives 10.
         EXPECT_EQ(e.selection(), (std::pair<std::size_t, std::size_t>{10, 10}));
         EXPECT_TRUE(e.undo());
       },
       "abc", std::pair{8u, 8u}},
      {"exactly 500 ms is still the same step",
       [](CollabEditor& e) {
         e.type("x");
         // The limit is inclusive: a group closes only when more than 500 ms have passed.
         e.type("y", milliseconds(500));
         EXPECT_TRUE(e.undo());
         EXPECT_FALSE(e.plugin->can_undo());
       },
       "abc", std::pair{8u, 8u}},
      {"a structural change closes the group and opens the next",
       [](CollabEditor& e) {
         e.type("x");
         e.type("y");
         model::Transaction tr = e.state->tr();
         // The text is "abcxy" with the cursor at 10. Removing three positions leaves "xy" and
         // moves the cursor to 7, so the "z" typed next ends up behind them.
         ASSERT_TRUE(tr.delete_range(5, 8));  // "abc": three positions
         e.apply(tr);
         e.type("z");
         EXPECT_EQ(e.text(), "xyz");
         EXPECT_TRUE(e.undo());  // the deletion and what was typed after it
         EXPECT_EQ(e.text(), "abcxy");
         EXPECT_EQ(e.selection(), (std::pair<std::size_t, std::size_t>{10, 10}));
         EXPECT_TRUE(e.undo());
         EXPECT_FALSE(e.plugin->can_undo());
       },
       "abc", std::pair{8u, 8u}},
      {"two deleted positions are no structural change",
       [](CollabEditor& e) {
         e.type("x");
         model::Transaction tr = e.state->tr();
         // Removes "ab" and stays in the group of "x", so a single undo takes back both. The
         // threshold lies between two and three positions.
         ASSERT_TRUE(tr.delete_range(5, 7));
         e.apply(tr);
         EXPECT_EQ(e.text(), "cx");
         EXPECT_TRUE(e.undo());
         EXPECT_FALSE(e.plugin->can_undo());
       },
       "abc", std::pair{8u, 8u}},
      {"undo then redo",
       [](CollabEditor& e) {
         e.type("x");
         e.type("y");
         EXPECT_TRUE(e.undo());
         EXPECT_TRUE(e.plugin->can_redo());
         // Redo brings back the text but not the cursor behind it: the selection stays at 8, where
         // the undo had put it, and does not go to 10.
         EXPECT_TRUE(e.redo());
         EXPECT_FALSE(e.plugin->can_redo());
       },
       "abcxy", std::pair{8u, 8u}},
      {"undo, a new group, redo gives nothing",
       [](CollabEditor& e) {
         e.type("x");
         EXPECT_TRUE(e.undo());
         e.type("y");
         e.type("z", milliseconds(600));  // closes the group of "y"
         EXPECT_FALSE(e.redo());
         EXPECT_TRUE(e.plugin->redo_selections().empty());
       },
       "abcyz", std::nullopt},
      {"undo, a change still open, redo gives nothing and later undos stay in step",
       [](CollabEditor& e) {
         e.type("x");
         e.type("y", milliseconds(600));
         EXPECT_TRUE(e.undo());  // "y"
         e.type("z");
         EXPECT_FALSE(e.redo());  // the manager dropped its redo item at "z"
         // "z" forms a group of its own although "x" is still on the stack; each undo must pair
         // the text it removes with the selection stored for that same group.
         EXPECT_TRUE(e.undo());   // "z"
         EXPECT_EQ(e.text(), "abcx");
         EXPECT_TRUE(e.undo());  // "x"
         EXPECT_FALSE(e.undo());
       },
       "abc", std::pair{8u, 8u}},
      {"nothing to undo",
       [](CollabEditor& e) {
         EXPECT_FALSE(e.plugin->can_undo());
         EXPECT_FALSE(e.undo());
         EXPECT_FALSE(e.redo());
       },
       "abc", std::pair{8u, 8u}},
      {"a selection past the rebuilt document is clamped",
       [](CollabEditor& e) {
         model::Transaction to_end = e.state->tr();
         // Title 1 to 4, first paragraph 4 to 9, so 10 is inside the last one. The group of "x"
         // remembers this position.
         to_end.set_selection(model::Selection::cursor(10));  // in the last paragraph
         e.apply(to_end);
         e.type("x");
         // Another user deletes the first paragraph's text.
         RemotePeer peer(e);
         auto update = peer.edit([&] { peer.paragraph_text(1).remove(0, 3); });
         ASSERT_TRUE(e.plugin->apply_cached_state(update));
         // Called on the plugin itself, so that the result can be examined before it is installed
         // in the editor.
         auto result = e.plugin->undo();
         ASSERT_TRUE(result);
         // title(T) p() p(): the document ends at 8, the selection was 10.
         EXPECT_EQ(result->doc.node_size(), 9u);
         EXPECT_EQ(result->anchor, 8u);
         EXPECT_EQ(result->head, 8u);
         EXPECT_TRUE(e.install(result));
       },
       "", std::nullopt},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    CollabEditor editor(start_document(), 8);
    scenario.run(editor);
    EXPECT_EQ(editor.text(), scenario.text);
    if (scenario.selection) {
      EXPECT_EQ(editor.selection(), *scenario.selection);
    }
    // The Yjs document holds what the editor shows.
    auto read = editor.plugin->get_doc_from_ydoc();
    ASSERT_TRUE(read);
    EXPECT_EQ(test::plain_text(read->child(1)), scenario.text);
  }
}

TEST(CollaborationUndo, AnotherUsersEditSurvivesTheUndo) {
  CollabEditor editor(start_document(), 8);
  test_peers::NodePeer peer;
  peer.request({{"cmd", "new"}, {"client", 9}});
  auto forward = [&] {
    for (const auto& update : editor.connection->take_updates()) {
      peer.request({{"cmd", "apply"}, {"update", test_peers::hex(update)}});
    }
  };
  peer.request({{"cmd", "apply"}, {"update", test_peers::hex(editor.plugin->get_yjs_state())}});
  editor.type("x");
  editor.type("y");
  // The peer must hold "xy" before it types, so that its "Q" is made in a text containing the
  // characters undone later.
  forward();
  // The peer types at the start of the same paragraph.
  auto answer = peer.request(
      {{"cmd", "op"}, {"op", "textInsert"}, {"root", "prosemirror"}, {"path", {1, 0}}, {"index", 0}, {"text", "Q"}});
  for (const auto& update : answer["updates"]) {
    ASSERT_TRUE(editor.plugin->apply_cached_state(test_peers::unhex(update.get<std::string>())));
  }
  // The editor was never told of "Q"; it appears because undo rebuilds the document from Yjs, and
  // only the local "xy" is removed.
  ASSERT_TRUE(editor.undo());
  EXPECT_EQ(editor.text(), "Qabc");
  forward();
  auto tree = peer.request({{"cmd", "tree"}, {"root", "prosemirror"}});
  EXPECT_EQ(tree["xml"].get<std::string>(), "<title>T</title><paragraph>Qabc</paragraph><paragraph></paragraph>");
}

TEST(CollaborationUndo, RunsWholeWhileAnotherThreadAppliesUpdates) {
  constexpr int kTyped = 40;
  constexpr int kRemote = 200;
  // How the two threads interleave differs from run to run, so the race is tried five times.
  for (int attempt = 0; attempt < 5; ++attempt) {
    CollabEditor editor(doc(title("T"), p("abc"), p("remote")), 8);
    RemotePeer peer(editor);
    std::vector<std::vector<std::uint8_t>> remote;
    for (int i = 0; i < kRemote; ++i) {
      // All updates are prepared beforehand, so the thread does nothing but apply them. They go to
      // the "remote" paragraph, away from the typed text.
      remote.push_back(peer.edit([&] { peer.paragraph_text(2).insert(0, "r"); }));
    }
    // One millisecond apart, the 40 characters form a single group that one undo removes.
    for (int i = 0; i < kTyped; ++i) editor.type("x", milliseconds(1));

    base::LogCapture quiet("editor_core::yjs::plugin=warn");
    std::atomic<bool> started{false};
    std::thread pool([&] {
      started = true;
      for (const auto& update : remote) ASSERT_TRUE(editor.plugin->apply_cached_state(update));
    });
    while (!started) std::this_thread::yield();
    ASSERT_TRUE(editor.undo());
    pool.join();
    EXPECT_EQ(editor.text(), "abc");
    auto read = editor.plugin->get_doc_from_ydoc();
    ASSERT_TRUE(read);
    EXPECT_EQ(test::plain_text(read->child(1)), "abc");
    // Every remote insertion must be there, whether it arrived before, during or after the undo.
    EXPECT_EQ(test::plain_text(read->child(2)), std::string(kRemote, 'r') + "remote");
    EXPECT_FALSE(editor.plugin->can_undo());
    // The remote updates must not have cleared the redo step.
    ASSERT_TRUE(editor.redo());
    EXPECT_EQ(editor.text(), "abc" + std::string(kTyped, 'x'));
  }
}

TEST(CollaborationUndo, AFailedRebuildMarksThePluginUnreadableUntilAReadSucceeds) {
  CollabEditor editor(start_document(), 8);
  editor.type("x");
  // A peer adds an element this editor does not know.
  RemotePeer peer(editor);
  auto add = peer.edit([&] { peer.doc.transact([&](crdt::Transaction&) { root_fragment(peer.doc).insert_element(3, "widget"); }); });
  // Applying an update does not convert it to editor nodes, so the unknown element goes unnoticed
  // until the document is next rebuilt.
  ASSERT_TRUE(editor.plugin->apply_cached_state(add));
  EXPECT_FALSE(editor.plugin->is_unreadable());

  base::LogCapture capture("editor_core::yjs::plugin=warn");
  EXPECT_FALSE(editor.plugin->undo());
  EXPECT_TRUE(editor.plugin->is_unreadable());
  EXPECT_TRUE(capture.contains(
      "WARN editor_core::yjs::plugin: Rebuilding the document after undo failed: Conversion(UnknownNodeType(\"widget\"))"))
      << ::testing::PrintToString(capture.lines());

  // The editor's copy is stale now: typing into it is not written over the Yjs document.
  editor.connection->take_updates();
  const auto before = editor.plugin->get_yjs_state();
  editor.type("y");
  EXPECT_TRUE(editor.connection->take_updates().empty());
  EXPECT_EQ(editor.plugin->get_yjs_state(), before);

  // Takes the unknown element out again at index 3, behind the title and the two paragraphs.
  auto remove = peer.edit([&] { peer.doc.transact([&](crdt::Transaction&) { root_fragment(peer.doc).remove(3, 1); }); });
  ASSERT_TRUE(editor.plugin->apply_cached_state(remove));
  // A successful read is what clears the unreadable mark; applying the repairing update is not
  // tested to do so.
  auto read = editor.plugin->get_doc_from_ydoc();
  ASSERT_TRUE(read);
  EXPECT_FALSE(editor.plugin->is_unreadable());
  // The undo had removed "x" from the Yjs document even though its rebuild failed, and "y" was
  // never written there.
  EXPECT_EQ(test::plain_text(read->child(1)), "abc");
}

}  // namespace
}  // namespace editor_core::yjs
