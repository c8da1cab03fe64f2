/*
 * Exercises collaborative presence from its JSON form up to the editor plugin. A presence travels
 * as a JSON string inside a binary awareness update, next to a client id and a clock;
 * AwarenessState encodes and applies such updates, and remote cursors are mapped through document
 * changes. In the plugin tests a local selection goes out through a fake connection, and a
 * received update comes back as an event with mapped cursors. One test exchanges updates with a
 * Node.js script, so it needs node at run time.
 */
#include "yjs_plugin_support.hpp"

#include <editor_core/yjs/awareness.hpp>
#include <editor_core/yjs/plugin.hpp>

#include <base/log.hpp>

#include <crdt/encoding.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <peer_process.hpp>

#include <string>
#include <vector>

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using test::CollabEditor;
using test::FakeConnection;

// Writes an update by hand, so a test can send states that are no valid presence, such as an empty
// string or "null". The layout is the number of entries, then client id, clock and state string
// for each; the decoders in later tests read in the same order.
std::vector<std::uint8_t> update_of(std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> entries) {
  crdt::Encoder encoder;
  encoder.write_var_uint(entries.size());
  for (const auto& [client, clock, state] : entries) {
    encoder.write_var_uint(client);
    encoder.write_var_uint(clock);
    encoder.write_var_string(state);
  }
  return encoder.take();
}

std::string presence(std::string name, std::uint64_t cursor, std::uint64_t updated_at) {
  return presence_to_json({std::move(name), "#123456", cursor, std::nullopt, updated_at});
}

TEST(UserPresenceJson, WritesInFieldOrderAndReadsStrictly) {
  EXPECT_EQ(presence_to_json({"Ann \"A\"", "#ff0000", 7, std::pair{7u, 3u}, 1700000000123}),
            R"({"name":"Ann \"A\"","color":"#ff0000","cursor":7,"selection":[7,3],"updated_at":1700000000123})");
  EXPECT_EQ(presence_to_json({"B", "c", std::nullopt, std::nullopt, 0}),
            R"({"name":"B","color":"c","cursor":null,"selection":null,"updated_at":0})");

  struct Case {
    std::string json;
    std::optional<UserPresence> read;  // nullopt: refused
  };
  const UserPresence full{"A", "c", 4, std::pair{4u, 9u}, 12};
  const UserPresence bare{"A", "c", std::nullopt, std::nullopt, 12};
  // The object form takes fields in any order, ignores unknown ones and reads a missing or null
  // cursor or selection as none. The array form goes by position and needs its five parts. A
  // repeated key, a negative or fractional cursor and a time past 64 bits are refused, not
  // repaired.
  const std::vector<Case> cases = {
      {R"({"name":"A","color":"c","cursor":4,"selection":[4,9],"updated_at":12})", full},
      {R"({"updated_at":12,"selection":[4,9],"cursor":4,"color":"c","name":"A"})", full},
      {R"({"name":"A","color":"c","cursor":4,"selection":[4,9],"updated_at":12,"extra":{"x":[1]}})", full},
      {R"({"name":"A","color":"c","updated_at":12})", bare},
      {R"({"name":"A","color":"c","cursor":null,"selection":null,"updated_at":12})", bare},
      {R"(["A","c",4,[4,9],12])", full},
      {R"(["A","c",null,null,12])", bare},
      {R"(["A","c",4,[4,9]])", std::nullopt},
      {R"({"name":"A","name":"B","color":"c","updated_at":12})", std::nullopt},
      {R"({"name":"A","color":"c","cursor":-1,"updated_at":12})", std::nullopt},
      {R"({"name":"A","color":"c","updated_at":18446744073709551616})", std::nullopt},
      {R"({"name":"A","color":"c","selection":[1],"updated_at":12})", std::nullopt},
      {R"({"name":"A","color":"c","cursor":1.5,"updated_at":12})", std::nullopt},
      {R"({"name":"A","updated_at":12})", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = presence_from_json(c.json);
    if (c.read) {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      EXPECT_EQ(*read, *c.read) << c.json;
    } else {
      EXPECT_FALSE(read) << c.json;
    }
  }
  // The largest 64-bit value must survive exactly; read through a double it would round up to 2 to
  // the power 64, the number refused in the table.
  auto large = presence_from_json(R"({"name":"A","color":"c","updated_at":18446744073709551615})");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->updated_at, 18446744073709551615u);
}

TEST(AwarenessState, AppliesUpdatesAndPrunes) {
  AwarenessState state;
  state.client_id = 1;
  const std::uint64_t now = 1'700'000'000'000;
  ASSERT_TRUE(state.apply_update(update_of({{2, 5, presence("B", 3, now)},
                                            {1, 9, presence("echo of me", 4, now)},
                                            {3, 1, R"({"name":"C","color":"c","updated_at":1})"},
                                            {4, 1, "null"},
                                            {5, 1, presence("E", 8, now - 29'999)},
                                            {6, 1, presence("F", 8, now - 30'000)}})));
  // The echo is stored, never reported; C has no cursor; "null" is not a presence.
  EXPECT_EQ(state.remote.size(), 5u);
  EXPECT_FALSE(state.remote.contains(4));
  std::vector<std::uint64_t> clients;
  for (const auto& cursor : state.remote_cursors()) clients.push_back(cursor.client_id);
  EXPECT_EQ(clients, (std::vector<std::uint64_t>{2, 5, 6}));

  // The limit is 30,000 ms and is itself too old: client 5, at 29,999 ms, stays and client 6, at
  // exactly 30,000, goes.
  state.prune_stale(now);
  EXPECT_TRUE(state.remote.contains(5));
  EXPECT_FALSE(state.remote.contains(6));

  // An empty state removes its client; "null" keeps the earlier presence.
  ASSERT_TRUE(state.apply_update(update_of({{2, 6, ""}, {5, 2, "null"}})));
  EXPECT_FALSE(state.remote.contains(2));
  EXPECT_TRUE(state.remote.contains(5));

  // Truncated: the entries before stay, the update fails.
  auto truncated = update_of({{7, 1, presence("G", 1, now)}, {8, 1, presence("H", 1, now)}});
  // Cuts into the last entry's state string, whose length prefix still promises the full text.
  // Client 7's entry is whole and is applied before the failure.
  truncated.resize(truncated.size() - 5);
  auto failed = state.apply_update(truncated);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().debug(), "YDoc(\"Failed to process awareness\")");
  EXPECT_TRUE(state.remote.contains(7));
  EXPECT_FALSE(state.remote.contains(8));
}

TEST(AwarenessState, LocalUpdateInteroperatesWithYProtocols) {
  AwarenessState state;
  state.client_id = 4242;
  // The name holds a two-byte UTF-8 letter, which would expose a string length counted in
  // characters, and the time exceeds 32 bits for the clock check at the end.
  state.local = {"Zo\xC3\xA9", "#00ff00", 7, std::pair{7u, 3u}, (1ull << 32) + 5};
  const std::string expected_json = presence_to_json(state.local);
  auto answer = nlohmann::json::parse(test_peers::run_node(
      "'" + test_peers::peer_script("awareness_peer.mjs") + "' read " + test_peers::hex(state.encode_local_update())));
  EXPECT_EQ(answer["json"]["4242"].get<std::string>(), expected_json);

  // Their update read here.
  auto written = nlohmann::json::parse(test_peers::run_node("'" + test_peers::peer_script("awareness_peer.mjs") +
                                                            "' write 77 '" + expected_json + "'"));
  AwarenessState reader;
  ASSERT_TRUE(reader.apply_update(test_peers::unhex(written["update"].get<std::string>())));
  ASSERT_TRUE(reader.remote.contains(77));
  EXPECT_EQ(reader.remote.at(77), state.local);

  // The clock is the low 32 bits of updated_at.
  const auto local_update = state.encode_local_update();
  crdt::Decoder decoder(local_update);
  // The fields are the entry count, the client id and the clock. With updated_at at 2 to the power
  // 32 plus 5, the clock keeps 5.
  EXPECT_EQ(decoder.read_var_uint(), 1u);
  EXPECT_EQ(decoder.read_var_uint(), 4242u);
  EXPECT_EQ(decoder.read_var_uint(), 5u);
}

TEST(MapRemoteCursors, FollowsLocalChangesAndStaysInTheDocument) {
  // An insertion of 3 at 10, then a deletion of [20, 25) of the document after it.
  const std::vector<model::StepMap> maps = {{{{10, 10, 3}}}, {{{20, 25, 0}}}};
  struct Case {
    std::uint64_t position;
    std::uint64_t mapped;
  };
  // Each position passes through both maps in turn, then the limit of 100. 17 becomes 20 and
  // stays, at the edge of the deletion; 22 becomes 25 and falls back to 20; 25 becomes 28, then
  // 23; 500 becomes 503, then 498, and is cut to 100. A cursor at the insertion point, 10, lands
  // behind the new text at 13.
  const std::vector<Case> cases = {{5, 5}, {10, 13}, {11, 14}, {17, 20}, {22, 20}, {25, 23}, {30, 28}, {500, 100}};
  for (const Case& c : cases) {
    auto mapped = map_remote_cursors({{1, "n", "c", c.position, std::pair{c.position, std::uint64_t{10}}}}, maps, 100);
    EXPECT_EQ(mapped[0].cursor, c.mapped) << c.position;
    EXPECT_EQ(mapped[0].selection, (std::pair<std::uint64_t, std::uint64_t>{c.mapped, 13})) << c.position;
  }
}

TEST(CollaborationPresence, PublishesTheLocalSelectionWhenItChanges) {
  // The document's opening is position 0, the title spans 1 to 4 and the long paragraph 4 to 14,
  // so the cursor at 8 sits between c and d.
  CollabEditor editor(doc(title("T"), p("abcdefgh"), p()), 8);
  auto connection = std::make_shared<FakeConnection>();
  editor.plugin->attach_connection(connection, false);
  auto awareness = std::make_shared<SharedAwareness>();
  awareness->state = {{"Me", "#abc", std::nullopt, std::nullopt, 0}, {}, editor.plugin->client_id()};
  editor.plugin->set_awareness(awareness);

  // Drains the updates sent so far and steps over entry count, client id and clock to reach the
  // state. Parsing and dumping sorts the keys here and in the expected strings, so the comparison
  // ignores field order.
  auto sent_json = [&] {
    std::vector<std::string> texts;
    for (const auto& update : connection->take_awareness()) {
      crdt::Decoder decoder(update);
      decoder.read_var_uint();
      decoder.read_var_uint();
      decoder.read_var_uint();
      texts.push_back(nlohmann::json::parse(decoder.read_var_string()).dump());
    }
    return texts;
  };
  editor.plugin->send_local_presence(7, 3);
  editor.plugin->send_local_presence(7, 7);
  // Repeats the call before it and must send nothing: three calls, two updates. Equal ends, as in
  // 7 and 7, publish a cursor with no selection.
  editor.plugin->send_local_presence(7, 7);
  // Read after the sends yet expected inside them, so the test editor's clock must stand still in
  // between.
  const std::uint64_t now = static_cast<std::uint64_t>(editor.clock.unix_millis());
  EXPECT_EQ(sent_json(),
            (std::vector<std::string>{
                nlohmann::json::parse(presence_to_json({"Me", "#abc", 7, std::pair{7u, 3u}, now})).dump(),
                nlohmann::json::parse(presence_to_json({"Me", "#abc", 7, std::nullopt, now})).dump()}));

  // A node selection publishes its position and end; the editor's thread never waits.
  model::Transaction tr = editor.state->tr();
  tr.set_selection(model::Selection::node(4, 10));
  editor.apply(tr);
  awareness::update_local_cursor(*editor.state, *editor.plugin);
  EXPECT_EQ(awareness->state.local.selection, (std::pair<std::uint64_t, std::uint64_t>{4, 14}));
  {
    // Holds the mutex while the cursor moves to 5. The publishing call has to give up rather than
    // block, so the shared state still shows 4 afterwards.
    std::lock_guard busy(awareness->mutex);
    model::Transaction back = editor.state->tr();
    back.set_selection(model::Selection::cursor(5));
    editor.apply(back);
    awareness::update_local_cursor(*editor.state, *editor.plugin);
  }
  EXPECT_EQ(awareness->state.local.cursor, 4u);
}

TEST(CollaborationPresence, ReceivedPresencesAndLocalEditsReportMappedCursors) {
  CollabEditor editor(doc(title("T"), p("abcdefgh"), p()), 8);
  auto awareness = std::make_shared<SharedAwareness>();
  awareness->state.client_id = editor.plugin->client_id();
  editor.plugin->set_awareness(awareness);
  auto receiver = editor.plugin->take_event_receiver();
  ASSERT_TRUE(receiver);
  const std::uint64_t now = static_cast<std::uint64_t>(editor.clock.unix_millis());

  editor.plugin->handle_awareness_message(update_of({{2, 1, presence("B", 9, now)}, {3, 1, presence("Far", 900, now)}}));
  auto event = receiver->try_recv();
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->presence_only);
  // The document is 17 long: title 3, paragraphs 10 and 2, and its own two ends. Client 3's cursor
  // of 900 therefore becomes 16, while 9 passes through.
  ASSERT_EQ(event->remote_cursors.size(), 2u);
  EXPECT_EQ(event->remote_cursors[0].cursor, 9u);
  // Past the document: clamped to its end.
  EXPECT_EQ(event->remote_cursors[1].cursor, editor.state->doc().node_size() - 1);

  // Typing before B's cursor moves it along.
  editor.type("x");  // at 8
  // The x goes in at 8, before B's cursor at 9, so the local edit alone must produce an event with
  // the new position.
  event = receiver->try_recv();
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->presence_only);
  EXPECT_EQ(event->remote_cursors[0].cursor, 10u);
  EXPECT_EQ(awareness::collect_remote_cursors(*editor.state, *editor.plugin)[0].cursor, 10u);

  // A malformed update is logged and reports nothing.
  base::LogCapture capture("editor_core::yjs::plugin=error");
  // The bytes announce three entries and give one client id, then end before its clock.
  editor.plugin->handle_awareness_message(std::vector<std::uint8_t>{3, 1});
  EXPECT_TRUE(capture.contains(
      "ERROR editor_core::yjs::plugin: Failed to process awareness message: YDoc(\"Failed to process awareness\")"));
  EXPECT_FALSE(receiver->try_recv());
}

}  // namespace
}  // namespace editor_core::yjs
