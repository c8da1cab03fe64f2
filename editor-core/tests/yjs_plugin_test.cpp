/*
 * Exercises the collaboration plugin from outside: its document state, event channel, connection,
 * tags, cached updates and seeding. Results are mostly observed in three ways: the state is loaded
 * into a second document, the fake connection hands over what was sent, or a log capture gives the
 * plugin's lines. Several tests depend on call order, since each send covers only what changed
 * after the one before, and cached updates are judged against the clocks already reached.
 */
#include "yjs_mirror.hpp"
#include "yjs_plugin_support.hpp"

#include <editor_core/yjs/diff.hpp>
#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/plugin.hpp>

#include <base/log.hpp>

#include <crdt/update.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <peer_process.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using test::as_stored;
using test::FakeConnection;

// Keeps only events whose target is exactly the plugin's, so lines from other modules under a
// wider capture filter cannot disturb the exact comparisons in the tests.
std::vector<std::string> plugin_lines(const base::LogCapture& capture) {
  std::vector<std::string> lines;
  for (const auto& event : capture.events()) {
    if (event.target == "editor_core::yjs::plugin") lines.push_back(event.message);
  }
  return lines;
}

// The tags of a whole-document update.
std::vector<std::string> tags_of(const std::vector<std::uint8_t>& state) {
  // Starts from a blank document, so the update has to be complete: an incremental one would refer
  // to blocks that this document does not hold.
  crdt::Doc doc;
  EXPECT_TRUE(doc.apply_update(state));
  std::vector<std::string> tags;
  for (const auto& value : tags_array(doc).to_vector()) tags.push_back(tag_text(value));
  return tags;
}

// Looks at blocks only. An update that carries nothing but deletions gives false, which the tests
// use to tell new content from an empty diff.
bool has_items(const std::vector<std::uint8_t>& update) {
  auto decoded = crdt::decode_update(update);
  EXPECT_TRUE(decoded);
  return std::any_of(decoded->clients.begin(), decoded->clients.end(), [](const auto& blocks) { return !blocks.empty(); });
}

TEST(CollaborationPlugin, NewPluginIsDetachedWithAnEmptyDocument) {
  base::LogCapture capture("editor_core::yjs=debug");
  CollaborationPlugin plugin(schema());
  EXPECT_EQ(plugin.status(), CollabConnectionStatus::Disconnected);
  EXPECT_EQ(plugin.connection(), nullptr);
  EXPECT_FALSE(plugin.has_undo_manager());
  EXPECT_FALSE(plugin.is_unreadable());
  // The origin is the client id, most significant byte first.
  ASSERT_TRUE(plugin.origin().has_value());
  std::uint64_t from_origin = 0;
  // Folds the bytes back into a number: trailing bytes 1 and 2 give 1, then 1 << 8 | 2 = 258.
  // Without the unsigned char cast, a byte of 0x80 or more could be sign-extended and overwrite
  // the higher bits.
  for (char byte : *plugin.origin()) from_origin = from_origin << 8 | static_cast<unsigned char>(byte);
  EXPECT_EQ(plugin.origin()->size(), 8u);
  EXPECT_EQ(from_origin, plugin.client_id());

  const auto state = plugin.get_yjs_state();
  crdt::Doc doc;
  EXPECT_TRUE(doc.apply_update(state));
  // Compared before the read-back below, which logs a debug line of its own.
  EXPECT_EQ(plugin_lines(capture),
            std::vector<std::string>{fmt::format("get_yjs_state: {} bytes, 0 top-level children", state.size())});
  auto read = plugin.get_doc_from_ydoc();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->child_count(), 0u);
}

TEST(CollaborationPlugin, CopiesShareTheCellsAndHandOutTheReceiverOnce) {
  auto plugin = std::make_unique<CollaborationPlugin>(schema());
  // The copy is made before the document is filled, so reading "shared" through it shows that both
  // objects work on the same state rather than on a snapshot.
  CollaborationPlugin copy = *plugin;
  ASSERT_TRUE(plugin->populate_from_doc(doc(title("T"), p("shared"))));
  auto read = copy.get_doc_from_ydoc();
  ASSERT_TRUE(read);
  EXPECT_EQ(test::plain_text(read->child(1)), "shared");

  auto receiver = copy.take_event_receiver();
  ASSERT_TRUE(receiver.has_value());
  EXPECT_FALSE(plugin->take_event_receiver().has_value());
  EXPECT_FALSE(copy.take_event_receiver().has_value());

  // Nothing queued: a bounded wait gives nothing; the channel closes with the last copy.
  EXPECT_FALSE(receiver->recv_for(std::chrono::milliseconds(1)).has_value());
  EXPECT_FALSE(receiver->is_closed());
  plugin.reset();
  EXPECT_FALSE(receiver->is_closed());
  // Assigning a fresh plugin releases the last holder of the old shared state. Resetting the
  // original was not enough to close the channel, because the copy still kept the sending side
  // alive.
  copy = CollaborationPlugin(schema());
  EXPECT_TRUE(receiver->is_closed());
}

TEST(CollabEventChannel, QueuesInOrderAndDropsOnceTheReceiverIsGone) {
  auto [sender, receiver] = collab_event_channel();
  CollabEventSender second = sender;
  EXPECT_TRUE(sender.send(CollabEvent{.presence_only = true, .status = CollabConnectionStatus::Connecting}));
  EXPECT_TRUE(second.send(CollabEvent{.tags = std::vector<std::string>{"a"}}));
  // The event is already queued, so the five seconds are only an upper bound. The first event came
  // from the original sender and the second from its copy, which shows that both feed one queue.
  auto first = receiver.recv_for(std::chrono::seconds(5));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, CollabConnectionStatus::Connecting);
  auto next = receiver.try_recv();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->tags, std::vector<std::string>{"a"});
  EXPECT_FALSE(receiver.try_recv());
  {
    // Moving the receiver into this scope destroys it at the closing brace; from then on send
    // reports false.
    auto dropped = std::move(receiver);
  }
  EXPECT_FALSE(sender.send(CollabEvent{}));
}

TEST(CollaborationPlugin, DetachLogsOnceAndOnlyWithAConnection) {
  base::LogCapture capture("editor_core::yjs::plugin=info");
  CollaborationPlugin plugin(schema());
  plugin.detach_connection();
  EXPECT_TRUE(plugin_lines(capture).empty());
  EXPECT_EQ(plugin.status(), CollabConnectionStatus::Disconnected);

  plugin.attach_connection(std::make_shared<FakeConnection>("page-7"), false);
  EXPECT_EQ(plugin.status(), CollabConnectionStatus::Connected);
  // Drops whatever attaching logged, so that the exact comparison below sees the detach line
  // alone.
  capture.clear();
  plugin.detach_connection();
  EXPECT_EQ(plugin_lines(capture), std::vector<std::string>{"Connection detached for document: page-7"});
  EXPECT_EQ(plugin.status(), CollabConnectionStatus::Disconnected);
  EXPECT_EQ(plugin.connection(), nullptr);
  // The capture is not cleared here: the count must stay at one, so a second detach has to be
  // silent.
  plugin.detach_connection();
  EXPECT_EQ(plugin_lines(capture).size(), 1u);
}

TEST(CollaborationPlugin, SendStateDiffSendsWhatChangedSinceTheLastSend) {
  CollaborationPlugin plugin(schema());
  ASSERT_TRUE(plugin.populate_from_doc(doc(title("T"), p("a"))));
  plugin.add_tag("x");
  // Without a connection nothing is sent and the state vector stays: the first send below
  // still carries the tag.
  plugin.send_state_diff();

  auto connection = std::make_shared<FakeConnection>();
  plugin.attach_connection(connection, false);
  plugin.send_state_diff();
  // With nothing changed in between, this call still sends an update, but one without blocks. That
  // is why two updates are expected and only the first has items.
  plugin.send_state_diff();
  auto updates = connection->take_updates();
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_TRUE(has_items(updates[0]));
  EXPECT_FALSE(has_items(updates[1]));

  crdt::Doc peer;
  // The peer needs the full state first, because the next update holds only what was added after
  // the last send. Tag "x" reaches it here and "y" through the update.
  ASSERT_TRUE(peer.apply_update(plugin.get_yjs_state()));
  plugin.add_tag("y");
  plugin.send_state_diff();
  updates = connection->take_updates();
  ASSERT_EQ(updates.size(), 1u);
  ASSERT_TRUE(peer.apply_update(updates[0]));
  EXPECT_EQ(tags_of(peer.encode_state_as_update()), (std::vector<std::string>{"x", "y"}));

  // A refused send is dropped; the state vector has moved on all the same.
  connection->close();
  plugin.add_tag("z");
  plugin.send_state_diff();
  EXPECT_TRUE(connection->take_updates().empty());
}

TEST(CollaborationPlugin, TagsAreAddedOnceAndRemovedFirstOccurrenceFirst) {
  CollaborationPlugin plugin(schema());
  plugin.add_tag("a");
  plugin.add_tag("a");
  EXPECT_EQ(tags_of(plugin.get_yjs_state()), std::vector<std::string>{"a"});

  // Another peer's list holding a tag twice.
  crdt::Doc other;
  ASSERT_TRUE(other.apply_update(plugin.get_yjs_state()));
  // Pushes straight into the array, past the duplicate check in add_tag. This is how a list can
  // hold the same tag twice after a merge.
  tags_array(other).push({crdt::Any::string("b"), crdt::Any::string("a")});
  ASSERT_TRUE(plugin.apply_cached_state(other.encode_state_as_update()));
  EXPECT_EQ(tags_of(plugin.get_yjs_state()), (std::vector<std::string>{"a", "b", "a"}));
  // Each call takes out one occurrence, the earliest: [a, b, a] becomes [b, a].
  plugin.remove_tag("a");
  EXPECT_EQ(tags_of(plugin.get_yjs_state()), (std::vector<std::string>{"b", "a"}));
  plugin.remove_tag("missing");
  EXPECT_EQ(tags_of(plugin.get_yjs_state()), (std::vector<std::string>{"b", "a"}));
}

// A peer document with one paragraph, and updates that extend it.
struct CachedPeer {
  CachedPeer() : doc(crdt::DocOptions{5}) {
    fragment = root_fragment(doc);
    // Each inserted type takes one clock tick and each character of "hello" another, so the first
    // snapshot ends at clock 2 + 5 = 7. The snapshot is taken here, before a test extends the
    // text.
    doc.transact([&](crdt::Transaction&) { text = fragment.insert_element(0, "paragraph").value().insert_text(0); });
    text.insert(0, "hello");
    first = doc.encode_state_as_update();
  }
  crdt::Doc doc;
  crdt::XmlFragment fragment;
  crdt::XmlText text;
  std::vector<std::uint8_t> first;
};

TEST(ApplyCachedState, AppliesSkipsAndRefuses) {
  CachedPeer peer;
  peer.text.insert(5, " world");
  const auto whole = peer.doc.encode_state_as_update();
  // Takes "hello " off the front and leaves "world". Encoding against the peer's own state vector
  // then leaves out every block, so only the deletions remain.
  peer.text.remove(0, 6);
  // Deletions only: no blocks.
  const auto deletions = peer.doc.encode_state_as_update(peer.doc.encode_state_vector());
  ASSERT_FALSE(has_items(deletions));
  std::vector<std::uint8_t> truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));

  CollaborationPlugin plugin(schema());
  auto text = [&] {
    auto read = plugin.get_doc_from_ydoc();
    if (!read) return std::string("<unreadable>");
    return read->child_count() == 0 ? std::string() : test::plain_text(read->child(0));
  };
  struct Step {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string text_after;
    std::vector<std::string> lines;  // the plugin's, without the debug line of the read-back
    std::string error;
  };
  const std::string skipped = "Skipping dominated update in apply_update (duplicate/stale)";
  // The steps share one plugin, so their order matters. After "first" the local clock is 7, which
  // equals that update's end, and it is applied again. After "whole" the clock is 13, so the same
  // bytes end below it and are skipped. The truncated update logs its size before decoding fails
  // and therefore has no closing line.
  const std::vector<Step> steps = {
      {"empty", {}, "", {}, ""},
      {"first", peer.first, "hello",
       {fmt::format("Applying cached state: {} bytes", peer.first.size()), "After cached state: 1 top-level YDoc children"},
       ""},
      // The document's clock equals the update's end: applied again, changing nothing.
      {"first again", peer.first, "hello",
       {fmt::format("Applying cached state: {} bytes", peer.first.size()), "After cached state: 1 top-level YDoc children"},
       ""},
      {"whole", whole, "hello world",
       {fmt::format("Applying cached state: {} bytes", whole.size()), "After cached state: 1 top-level YDoc children"},
       ""},
      // Every block ends below the document's clock.
      {"stale", peer.first, "hello world",
       {fmt::format("Applying cached state: {} bytes", peer.first.size()), skipped,
        "After cached state: 1 top-level YDoc children"},
       ""},
      {"truncated", truncated, "hello world", {fmt::format("Applying cached state: {} bytes", truncated.size())},
       "YDoc error: Validation failed: Malformed update: "},
      {"deletions only", deletions, "world",
       {fmt::format("Applying cached state: {} bytes", deletions.size()), "After cached state: 1 top-level YDoc children"},
       ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Taken before the capture opens, since get_yjs_state logs a debug line too. It is compared
    // after a failure to show that a refused update leaves the document as it was.
    const auto before = plugin.get_yjs_state();
    std::vector<std::string> lines;
    std::expected<void, YjsError> result;
    {
      // The capture lives only in this block, which keeps the read-back in text() out of the
      // expected lines.
      base::LogCapture capture("editor_core::yjs::plugin=debug");
      result = plugin.apply_cached_state(step.bytes);
      lines = plugin_lines(capture);
    }
    EXPECT_EQ(lines, step.lines);
    if (step.error.empty()) {
      EXPECT_TRUE(result) << result.error().message();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind(), YjsError::Kind::YDoc);
      EXPECT_TRUE(result.error().message().starts_with(step.error)) << result.error().message();
      // Some detail must follow the prefix, but its wording is left open.
      EXPECT_GT(result.error().message().size(), step.error.size());
      EXPECT_EQ(plugin.get_yjs_state(), before);
    }
    EXPECT_EQ(text(), step.text_after);
  }
}

TEST(ApplyCachedState, CachedChangesAreNotUndone) {
  test::CollabEditor editor(doc(title("T"), p("abc"), p()), 8);
  editor.type("x");
  CachedPeer peer;
  // Applied after the typing and before the undo: if cached changes were recorded as undoable, the
  // undo below would take away "hello" as well.
  ASSERT_TRUE(editor.plugin->apply_cached_state(peer.first));
  ASSERT_TRUE(editor.undo());
  auto read = editor.plugin->get_doc_from_ydoc();
  ASSERT_TRUE(read);
  // The peer's paragraph is there; only the typed character went.
  EXPECT_NE(test::plain_text(*read).find("abc"), std::string::npos);
  EXPECT_EQ(test::plain_text(*read).find('x'), std::string::npos);
  EXPECT_NE(test::plain_text(*read).find("hello"), std::string::npos);
  // One undo empties the stack, so neither the cached paragraph nor the seeded document counts as
  // an undoable step.
  EXPECT_FALSE(editor.plugin->can_undo());
}

TEST(IsDominatedUpdate, ComparesEachClientsEndWithTheLocalClock) {
  using Kind = crdt::Block::Kind;
  struct BlockSpec {
    std::uint64_t client, clock, length;
    Kind kind;
  };
  struct Case {
    std::vector<BlockSpec> blocks;  // each the last of its client
    std::vector<std::pair<std::uint64_t, std::uint64_t>> local;
    bool dominated;
  };
  // A block at clock 0 with length 5 ends at 5. Local clock 6 lies beyond that, so the update is
  // dominated; local clock 5 only equals it, so it is not. Every client in the update must pass:
  // with ends 2 and 2, local clocks 9 and 2 fail, while 9 and 3 pass. An update without blocks is
  // never dominated, or its deletions would be lost.
  const std::vector<Case> cases = {
      {{{1, 0, 5, Kind::Item}}, {{1, 6}}, true},
      {{{1, 0, 5, Kind::Item}}, {{1, 5}}, false},  // reaches the local clock exactly
      {{{1, 0, 5, Kind::Skip}}, {{1, 6}}, false},  // a skip ends one further
      {{{1, 0, 5, Kind::Gc}}, {{1, 7}}, true},
      {{{1, 0, 5, Kind::Item}}, {{2, 9}}, false},  // client unknown here
      {{}, {{1, 9}}, false},                       // no blocks: deletions only
      {{{1, 0, 2, Kind::Item}, {2, 0, 2, Kind::Item}}, {{1, 9}, {2, 2}}, false},
      {{{1, 0, 2, Kind::Item}, {2, 0, 2, Kind::Item}}, {{1, 9}, {2, 3}}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    crdt::DecodedUpdate update;
    for (const BlockSpec& spec : cases[i].blocks) {
      crdt::Block block;
      block.kind = spec.kind;
      block.id = {spec.client, spec.clock};
      block.length = spec.length;
      // Each spec opens a client list of its own, so its single block is also the one that sets
      // that client's end.
      update.clients.emplace_back().push_back(std::move(block));
    }
    crdt::StateVector local;
    for (auto [client, clock] : cases[i].local) local.set(client, clock);
    EXPECT_EQ(is_dominated_update(update, local), cases[i].dominated) << "case " << i;
  }
}

TEST(PopulateFromDoc, ReplacesTheBodyAndSendsItWhenConnected) {
  const Node seeded = doc(title("Caf\xC3\xA9"), h(2, "Head"), p(text("x", {mark("bold"), mark("italic")}), text(""), "y"),
                          image("a.png"));
  // The expected form after storage: bold encloses italic, the empty text between "x" and "y" is
  // gone, and the image's unset attributes appear as empty texts in name order.
  const std::string xml =
      "<title>Caf\xC3\xA9</title><heading level=\"2\">Head</heading><paragraph><bold><italic>x</italic></bold>y</paragraph>"
      "<image alt=\"\" height=\"\" src=\"a.png\" temp-src=\"\" title=\"\" width=\"\"></image>";
  CollaborationPlugin plugin(schema());
  auto connection = std::make_shared<FakeConnection>();
  // Seeded before the connection is attached, so this body is not among the recorded updates. The
  // peer gets it from the full state below, and the first round's update then has to remove it.
  ASSERT_TRUE(plugin.populate_from_doc(doc(title("Old"), p("gone"), p("also gone"))));
  plugin.attach_connection(connection, false);

  test_peers::NodePeer peer;
  peer.request({{"cmd", "new"}, {"client", 3}});
  peer.request({{"cmd", "apply"}, {"update", test_peers::hex(plugin.get_yjs_state())}});
  // The second round seeds the same content again: it must still send exactly one update and must
  // not leave the body doubled.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(plugin.populate_from_doc(seeded));
    auto read = plugin.get_doc_from_ydoc();
    ASSERT_TRUE(read);
    // Compared with the stored form, since null attributes and the empty text do not survive the
    // trip through the fragment.
    EXPECT_TRUE(diff::nodes_equal(*read, as_stored(seeded))) << debug_string(*read);
    auto updates = connection->take_updates();
    ASSERT_EQ(updates.size(), 1u);
    peer.request({{"cmd", "apply"}, {"update", test_peers::hex(updates[0])}});
    EXPECT_EQ(peer.request({{"cmd", "tree"}, {"root", "prosemirror"}})["xml"].get<std::string>(), xml);
  }
  // Our reader reads what the peer now holds.
  crdt::Doc back;
  ASSERT_TRUE(back.apply_update(test_peers::unhex(peer.request({{"cmd", "state"}})["update"].get<std::string>())));
  // Reads from a plain document without the plugin, so the match rests only on what the peer sent
  // back.
  auto reread = fragment_to_doc(schema(), root_fragment(back));
  ASSERT_TRUE(reread);
  EXPECT_TRUE(diff::nodes_equal(*reread, as_stored(seeded))) << debug_string(*reread);
}

}  // namespace
}  // namespace editor_core::yjs
