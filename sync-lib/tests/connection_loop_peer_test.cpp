// The sync engine's connection loop over a real WebSocket against a scripted server
// (tests/peers/sync_server_peer.mjs: `ws` and protobufjs over the .proto transcription),
// one scenario per row: the statuses of each pass, the back-off, the first answer's
// forms, the failures, and stop and start. Waits are shortened: a back-off step lasts
// a millisecond, the log still counts it in seconds.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <peer_process.hpp>
#include <varlo_test/paths.hpp>

#include "base/log.hpp"
#include "runtime/runtime.hpp"
#include "store_fixture.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_engine.hpp"
#include "sync_stack_local/websocket_transport.hpp"

namespace sync_lib::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using ::testing::ElementsAreArray;
using ::testing::IsSupersetOf;
using S = SyncStatus;

// The target engine_lines() filters on. It has to equal the one the engine logs under, or the
// waits that count log lines run into their limit.
constexpr std::string_view engine_target = "sync_lib::sync_engine";

// Drives the node process by one JSON request and reply per command. Tests call script() before
// the engine starts, then wait() or connections(). They read connections().at(0) as the current
// script's first connection, so they rely on script() beginning a new log.
class SyncServerPeer {
 public:
  SyncServerPeer()
      : process_("sync_server_peer.mjs", {varlo_test::source_dir() + "/op-schema/tests/sync_schema.proto"}) {
    // The process announces its ports in its first line of output. That line is read before any
    // request, so it can't be taken for a reply.
    const auto ports = process_.read_json_line();
    port = ports.at("port").get<int>();
    refused_port = ports.at("refused_port").get<int>();
  }
  // `connections` holds one list of steps per expected connection, `then` the steps for a
  // connection beyond that list.
  void script(json connections, json then = json::array()) {
    process_.request({{"id", 1}, {"cmd", "script"}, {"connections", std::move(connections)}, {"then", std::move(then)}});
  }
  // Blocks until the server has seen that many connections and messages. The result is the reply's
  // "ok", so callers assert it: wait(1, 4) stands for one connection with a resume and three
  // pushes.
  bool wait(int connections, int messages, int timeout_ms = 5000) {
    return process_
        .request({{"id", 2}, {"cmd", "wait"}, {"connections", connections}, {"messages", messages}, {"timeout_ms", timeout_ms}})
        .at("ok")
        .get<bool>();
  }
  // Each entry has the request "url" and its "messages"; a message carries its arrival time
  // "at_ms" beside the decoded "message".
  json connections() { return process_.request({{"id", 3}, {"cmd", "log"}}).at("connections"); }

  int port = 0;
  int refused_port = 0;

 private:
  test_peers::NodePeer process_;
};

// One peer for every scenario: starting node costs more than a scenario.
SyncServerPeer& peer() {
  // Built on first use and kept until the process exits. Since scenarios share it, each one must
  // send its own script before it connects.
  static SyncServerPeer shared;
  return shared;
}

// Server steps that send one message.
json ack_message(std::string op_id) { return {{"ack", {{"op_id", std::move(op_id)}, {"cursor", "1"}}}}; }
// Wraps the message in a send step. ack_message() stays separate because the text-frame scenario
// needs "text" beside "send" in the same step.
json ack(std::string op_id) { return {{"send", ack_message(std::move(op_id))}}; }
// One organisation and nothing else, hence the expected log line "1 orgs, 0 spaces, 0 collections,
// 0 docs". The explicit json::array keeps the list an array even with a single element.
json snapshot() {
  return {{"send", {{"snapshot", {{"organizations", json::array({{{"id", "o"}, {"name", "Org"}, {"slug", "org"}}})}}}}}};
}
// Holds the script until one more client message has arrived. The first one in a list takes the
// resume, later ones take pushes.
const json expect = {{"expect", true}};
// An orderly close, unlike the "terminate" step, which drops the socket.
const json close_ = {{"close", true}};

// Gives each test its own store, client and log capture around the shared peer. The usual order is
// an optional make_engine(), then script(), start(), wait_for() and stop(), and only then the
// assertions on log and events.
class ConnectionLoopPeerTest : public ::testing::Test {
 public:
  ConnectionLoopPeerTest() {
    client = SyncClient::open(memory).value();
    // Subscribed before an engine exists, so even the first Connecting is received.
    receiver.emplace(client->remote_change_keepalive().activate_cloned());
  }
  // Ends a loop left running by a test, for instance after a failed ASSERT. The members are
  // destroyed only after this body, so the runtime can still carry the stop.
  ~ConnectionLoopPeerTest() override {
    if (engine) runtime.block_on(engine->stop());
  }

  // Replaces any earlier engine. The new one announces on the client's channel, which is the one
  // `receiver` listens to.
  void make_engine(SyncEngineTimings timings = fast()) {
    engine = std::make_shared<SyncEngine>(client->local_store(), std::make_shared<sync_stack_local::WebSocketTransport>(),
                                          client->remote_change_tx(), timings);
  }
  // With a 1 ms step a wait logged as "60s" lasts 60 ms, so the eight waits 1, 2, 4, 8, 16, 32, 60
  // and 60 take 183 ms together.
  static SyncEngineTimings fast() {
    return {.first_answer_limit = 2s, .receive_window = 50ms, .backoff_step = 1ms, .stop_wait = 5s};
  }
  // Keeps an engine that make_engine() has already built, so special timings must be set up before
  // this call. The coroutine takes its arguments by value, which places them in its own frame.
  void start(int port, std::string token = "tok") {
    if (!engine) make_engine();
    runtime.block_on([](std::shared_ptr<SyncEngine> engine, std::string url, std::string token) -> runtime::Task<void> {
      co_await engine->set_sync_url(std::move(url));
      co_await engine->set_auth_token(std::move(token));
    }(engine, "ws://127.0.0.1:" + std::to_string(port) + "/sync", std::move(token)));
    // SyncEngine::start() needs a runtime on the calling thread, otherwise it logs an error and
    // starts nothing. The guard has to live until start() returns.
    auto entered = runtime.handle().enter();
    engine->start();
  }
  void stop() { runtime.block_on(engine->stop()); }

  std::vector<std::string> engine_lines() const {
    std::vector<std::string> lines;
    for (const auto& event : capture.events()) {
      if (event.target == engine_target) lines.push_back(event.message);
    }
    return lines;
  }
  // Matches by prefix: "Reconnecting in " counts every back-off wait, while "Reconnecting in 1s"
  // doesn't match "Reconnecting in 16s".
  std::size_t count_lines(std::string_view prefix) const {
    const auto lines = engine_lines();
    return std::ranges::count_if(lines, [&](const std::string& line) { return line.starts_with(prefix); });
  }
  // Real waits of milliseconds: the loop runs on real sockets.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) const {
    // The condition is tested before the deadline on each round, so one that turns true during the
    // last sleep still counts.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // Cuts the 16 characters of the prefix: "Reconnecting in 4s" becomes "4s".
  std::vector<std::string> waits() const {
    std::vector<std::string> out;
    for (const auto& line : engine_lines()) {
      if (line.starts_with("Reconnecting in ")) out.push_back(line.substr(16));
    }
    return out;
  }
  // try_recv() takes an event out of the channel, so the events are gathered in `seen` and the
  // whole history is returned. That lets statuses() be polled repeatedly and snapshots_received()
  // still find the same events afterwards.
  std::vector<SyncEvent> events() {
    while (auto event = receiver->try_recv()) seen.push_back(std::move(*event));
    return seen;
  }
  std::vector<SyncStatus> statuses() {
    std::vector<SyncStatus> out;
    for (const auto& event : events()) {
      if (const auto* changed = event.get_if<sync_event::SyncStatusChanged>()) out.push_back(changed->status);
    }
    return out;
  }
  std::size_t snapshots_received() {
    const auto all = events();
    return std::ranges::count_if(all, [](const SyncEvent& e) { return e.get_if<sync_event::SnapshotReceived>(); });
  }
  // Leaves an unsent rename in the local store, giving the engine something to push. Acks for
  // other ids don't settle it, so it goes out again with each push.
  std::size_t pending_push(const std::string& op_id) {
    return client->local_store()->submit_op(op_schema::Op{op_schema::RenameDoc{op_id, "t"}}, "").value();
  }

  base::LogCapture capture{"info"};
  std::shared_ptr<MemoryKvStore> memory = std::make_shared<MemoryKvStore>();
  std::shared_ptr<SyncClient> client;
  std::shared_ptr<SyncEngine> engine;
  // Bound to one client's channel; a test that opens another client must emplace it again.
  std::optional<runtime::broadcast::Receiver<SyncEvent>> receiver;
  std::vector<SyncEvent> seen;
  // The worker thread runs the loop while the test thread polls. Being the last member it is
  // destroyed first, before the engine and the client.
  runtime::Runtime runtime{{.worker_threads = 1}};
};

struct Scenario {
  std::string name;
  json connections;  // one list of server steps per connection; later ones stay open and silent
  // Connects to the peer's refused port, so the scripted connections play no part.
  bool refused = false;
  // The loop runs until this many back-off waits have begun ("Reconnecting in"), or, at 0,
  // until it is Connected.
  std::size_t reconnects = 0;
  std::vector<SyncStatus> statuses;  // the first statuses announced, in order
  // Together the rows pin how the delay moves: a graceful end restarts it at 1 s, whereas merely
  // reaching Connected before an error doesn't, so an error after an earlier failure waits 2 s.
  std::vector<std::string> waits;    // the first back-off waits
  std::vector<std::string> lines;    // engine log lines that must appear
  // SnapshotReceived: one after every first answer, and one more from installing a snapshot.
  std::size_t snapshots_received = 0;
};

// Statuses and waits are compared as prefixes, because the loop may begin another pass before the
// stop takes hold. The snapshot count can be exact: such an extra pass gets no first answer and so
// adds none.
TEST_F(ConnectionLoopPeerTest, ScenariosGiveTheirStatusesWaitsAndLines) {
  const std::string no_snapshot = "Sync error: Other error: No snapshot received";
  const std::vector<Scenario> scenarios = {
      {"a pass that the server ends",
       json::array({json::array({expect, snapshot(), close_})}),
       false, 1,
       {S::Connecting, S::Syncing, S::Connected, S::Disconnected},
       {"1s"},
       {"Connected to sync server", "Received snapshot with 1 orgs, 0 spaces, 0 collections, 0 docs",
        "Server closed the connection", "Sync connection closed gracefully"},
       2},
      {"refused connections cap the wait at 5 s",
       json::array(), true, 6,
       {S::Connecting, S::Disconnected, S::Connecting, S::Disconnected, S::Connecting, S::Disconnected},
       {"1s", "2s", "4s", "5s", "5s", "5s"},
       {"Cannot reach sync server (offline, connection reset, or dead connection)"}},
      {"other errors double the wait up to 60 s",
       json::array({json::array({expect, close_}), json::array({expect, close_}), json::array({expect, close_}),
                    json::array({expect, close_}), json::array({expect, close_}), json::array({expect, close_}),
                    json::array({expect, close_}), json::array({expect, close_})}),
       false, 8,
       {S::Connecting, S::Syncing, S::Error, S::Connecting, S::Syncing, S::Error},
       {"1s", "2s", "4s", "8s", "16s", "32s", "60s", "60s"},
       {"No message received from server after ResumeFrom - connection closed?", no_snapshot}},
      {"a graceful end waits 1 s and leaves 2 s",
       json::array({json::array({expect, snapshot(), close_}), json::array({expect, close_})}),
       false, 2,
       {S::Connecting, S::Syncing, S::Connected, S::Disconnected, S::Connecting, S::Syncing, S::Error},
       {"1s", "2s"},
       {"Sync connection closed gracefully", no_snapshot},
       2},
      {"a first answer that is an Ack",
       json::array({json::array({expect, ack("op-a")})}),
       false, 0,
       {S::Connecting, S::Syncing, S::Connected},
       {},
       {"Received ACK for op op-a"},
       1},
      {"a first answer that is the empty message",
       json::array({json::array({expect, {{"send_hex", ""}}})}),
       false, 0,
       {S::Connecting, S::Syncing, S::Connected},
       {},
       {"Received empty ServerMessage"},
       1},
      {"a first answer in a text frame",
       json::array({json::array({expect, {{"send", ack_message("op-t")}, {"text", true}}})}),
       false, 0,
       {S::Connecting, S::Syncing, S::Connected},
       {},
       {"Received ACK for op op-t"},
       1},
      {"an undecodable first answer",
       json::array({json::array({expect, {{"send_hex", "ff"}}})}),
       false, 1,
       {S::Connecting, S::Syncing, S::Error},
       {"1s"},
       {}},
      {"an undecodable message mid-connection keeps the back-off",
       json::array({json::array({expect, close_}), json::array({expect, ack("op-b"), {{"wait_ms", 20}},
                                                                {{"send_hex", "0a05"}}})}),
       false, 2,
       {S::Connecting, S::Syncing, S::Error, S::Connecting, S::Syncing, S::Connected, S::Error},
       {"1s", "2s"},
       {"Received ACK for op op-b"},
       1},
      {"a dropped socket mid-connection",
       json::array({json::array({expect, ack("op-c"), {{"wait_ms", 20}}, {{"terminate", true}}})}),
       false, 1,
       {S::Connecting, S::Syncing, S::Connected, S::Disconnected},
       {"1s"},
       {},
       1},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // Makes start() build a new engine, so no row inherits the back-off of the one before.
    engine.reset();
    seen.clear();
    // Discards events of the previous engine that nobody has read yet; events() would have put
    // them into `seen`.
    while (receiver->try_recv()) {
    }
    capture.clear();
    // A connection past the script closes after the resume: left unanswered, it would hold
    // the stop until the first-answer limit ran out.
    peer().script(scenario.connections, json::array({expect, close_}));
    start(scenario.refused ? peer().refused_port : peer().port);
    if (scenario.reconnects > 0) {
      ASSERT_TRUE(wait_for([&] { return count_lines("Reconnecting in ") >= scenario.reconnects; }));
    } else {
      ASSERT_TRUE(wait_for([&] { return std::ranges::count(statuses(), S::Connected) > 0; }));
    }
    // The loop has ended once this returns, so the log and the events no longer change under the
    // checks below.
    stop();
    EXPECT_FALSE(engine->is_running());
    const auto announced = statuses();
    // Also guards the iterator arithmetic below, which would run past the end if fewer statuses
    // had come.
    ASSERT_GE(announced.size(), scenario.statuses.size()) << ::testing::PrintToString(engine_lines());
    EXPECT_THAT(std::vector(announced.begin(), announced.begin() + scenario.statuses.size()),
                ElementsAreArray(scenario.statuses));
    const auto waited = waits();
    ASSERT_GE(waited.size(), scenario.waits.size());
    EXPECT_THAT(std::vector(waited.begin(), waited.begin() + scenario.waits.size()), ElementsAreArray(scenario.waits));
    EXPECT_THAT(engine_lines(), IsSupersetOf(scenario.lines));
    EXPECT_EQ(snapshots_received(), scenario.snapshots_received);
  }
}

TEST_F(ConnectionLoopPeerTest, TheFirstAnswerHasItsTimeLimit) {
  auto timings = fast();
  timings.first_answer_limit = 100ms;
  make_engine(timings);
  // The server reads the resume and stays silent. A second connection would too, but with this
  // limit it can hold the stop for only about 100 ms.
  peer().script(json::array({json::array({expect})}));
  start(peer().port);
  ASSERT_TRUE(wait_for([&] { return count_lines("Reconnecting in ") >= 1; }));
  stop();
  EXPECT_THAT(engine_lines(), IsSupersetOf({"Sync error: Other error: Timed out waiting for server response to ResumeFrom"}));
  EXPECT_THAT(waits().front(), "1s");
}

TEST_F(ConnectionLoopPeerTest, TheResumeCarriesTheCursorsAndTheUrlItsEscapedToken) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, Bytes>> stored;
    json cursors;  // what the server reads; null: an empty map
  };
  // The number 5 as eight little-endian bytes, which the server reads back as "5".
  const Bytes five{5, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<Case> cases = {
      {"no cursors", {}, nullptr},
      {"two organisations, one at 0", {{"o", five}, {"p", Bytes(8, 0)}}, {{"o", "5"}, {"p", "0"}}},
      {"a 7-byte cursor empties the map", {{"o", five}, {"p", Bytes(7, 1)}}, nullptr},
      {"a 9-byte cursor empties the map", {{"o", Bytes(9, 1)}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropped before the store is replaced, so that start() builds the next engine on the new
    // client's store.
    engine.reset();
    memory = std::make_shared<MemoryKvStore>();
    for (const auto& [org, value] : c.stored) ASSERT_TRUE(memory->put(KvTable::OrgCursors, bytes(org), value));
    client = SyncClient::open(memory).value();
    receiver.emplace(client->remote_change_keepalive().activate_cloned());
    capture.clear();
    peer().script(json::array({json::array({expect, ack("x")})}));
    // Holds characters that are special in a query: unescaped, the & would end the token and "v=9"
    // would pass for a parameter of its own.
    start(peer().port, "a&v=9#b/c d");
    ASSERT_TRUE(peer().wait(1, 1));
    stop();
    const auto connection = peer().connections().at(0);
    EXPECT_EQ(connection.at("url"), "/sync?token=a%26v%3D9%23b%2Fc%20d&v=0.1.0");
    const auto resume = connection.at("messages").at(0).at("message");
    EXPECT_EQ(resume.at("message"), "resume_from");
    // An empty map is absent from the decoded message, so the default null stands for it.
    EXPECT_EQ(resume.at("resume_from").value("org_cursors", json(nullptr)), c.cursors);
    // The token is never logged, and an unreadable cursor is dropped without a word.
    for (const auto& event : capture.events()) {
      EXPECT_EQ(event.message.find("a&v"), std::string::npos) << event.line();
      if (event.target == engine_target) {
        EXPECT_EQ(event.level, base::LogLevel::Info) << event.line();
      }
    }
    EXPECT_THAT(engine_lines(), IsSupersetOf({"Connecting to sync server: ws://127.0.0.1:" +
                                              std::to_string(peer().port) + "/sync"}));
  }
}

TEST_F(ConnectionLoopPeerTest, TextFramesAreIgnoredAndEveryBinaryMessageIsFollowedByAPush) {
  auto timings = fast();
  timings.receive_window = 1s;  // no push for silence while the script plays
  make_engine(timings);
  // Submitted before the start, since the script's later steps wait for pushes.
  pending_push("d-1");
  peer().script(json::array({json::array({expect, ack("other"), expect, {{"send_text", "hello"}},
                                          {{"send_text", "again"}}, {{"wait_ms", 50}}, {{"send_hex", ""}}, expect,
                                          ack("other-2"), expect})}));
  start(peer().port);
  ASSERT_TRUE(peer().wait(1, 4));
  // Read before the stop and within the 1 s window, after which silence would bring a fifth
  // message.
  const auto messages = peer().connections().at(0).at("messages");
  stop();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages.at(0).at("message").at("message"), "resume_from");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(messages.at(i).at("message").at("message"), "push_ops") << i;
  // The text frames came 50 ms before the empty message; the second push answers that.
  EXPECT_GE(messages.at(2).at("at_ms").get<double>() - messages.at(1).at("at_ms").get<double>(), 45.0);
}

TEST_F(ConnectionLoopPeerTest, StopEndsALiveConnectionWithThePassLines) {
  auto timings = fast();
  timings.backoff_step = 20ms;
  make_engine(timings);
  peer().script(json::array({json::array({expect, snapshot()})}));
  start(peer().port);
  ASSERT_TRUE(wait_for([&] { return std::ranges::count(statuses(), S::Connected) > 0; }));
  const auto before = std::chrono::steady_clock::now();
  stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_FALSE(engine->is_running());
  const auto lines = engine_lines();
  // A stop ends the pass like a graceful close, so the loop still announces Disconnected and
  // begins a 1 s back-off before it shuts down.
  const std::vector<std::string> tail = {"Shutdown signal received, closing connection",
                                         "Sync connection closed gracefully", "Reconnecting in 1s",
                                         "Sync engine shutting down"};
  ASSERT_GE(lines.size(), tail.size());
  EXPECT_THAT(std::vector(lines.end() - tail.size(), lines.end()), ElementsAreArray(tail));
  EXPECT_EQ(statuses().back(), S::Disconnected);
  // The loop ends after that wait without connecting again.
  EXPECT_EQ(peer().connections().size(), 1u);
}

TEST_F(ConnectionLoopPeerTest, StartTwiceStopTwiceAndStartAfterAStopInABackOff) {
  make_engine();
  stop();  // not running: returns at once
  EXPECT_TRUE(engine_lines().empty());

  auto timings = fast();
  // Long enough for the stop to arrive while the first back-off is still running.
  timings.backoff_step = 300ms;
  make_engine(timings);
  // The first connection fails to bring on the back-off; the second is left for the start after
  // the stop.
  peer().script(json::array({json::array({expect, close_}), json::array({expect, ack("again")})}));
  start(peer().port);
  start(peer().port);
  EXPECT_EQ(count_lines("Sync engine already running, skipping duplicate start"), 1u);
  // Stopped during the first back-off: the stop returns when the wait is over and the
  // loop has ended, leaving its second signal queued.
  ASSERT_TRUE(wait_for([&] { return count_lines("Reconnecting in 1s") == 1; }));
  stop();
  EXPECT_FALSE(engine->is_running());
  EXPECT_EQ(peer().connections().size(), 1u);
  stop();
  // A new start is not ended by the signal left over: it syncs.
  start(peer().port);
  ASSERT_TRUE(wait_for([&] { return count_lines("Received ACK for op again") == 1; }));
  // Counted while the second loop is still live: the one line belongs to the first loop, and a
  // leftover signal would have added another. The fixture's destructor stops this engine.
  EXPECT_EQ(count_lines("Sync engine shutting down"), 1u);
}

}  // namespace
}  // namespace sync_lib::testing
