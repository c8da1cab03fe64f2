// The collaboration pool over a scripted transport, on a runtime whose paused clock
// jumps from timer to timer: subscriptions and their Auth frames, the receive loop's
// routing and its end, the reconnect loop's back-off, the configuration calls, and the
// choices taken where waiting could last for ever or a dropped frame would be lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <base/log.hpp>
#include <runtime/time.hpp>

#include "collab_fixture.hpp"
#include "crdt/doc.hpp"
#include "fake_transport.hpp"
#include "sync_lib/collab_pool.hpp"
#include "sync_lib/hocuspocus.hpp"

namespace {

using namespace std::chrono_literals;
namespace hocuspocus = sync_lib::hocuspocus;
using sync_lib::CollaborationPool;
using sync_lib::ConnectionHandle;
using sync_lib::ConnectionStatus;
using sync_lib::testing::FakeTransport;
using sync_lib::testing::release_on_runtime;
using sync_lib::testing::TestRuntime;
using sync_stack_local::StoreError;
using sync_stack_local::TransportMessage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;
using HandlePtr = std::shared_ptr<ConnectionHandle>;

// Plays the server's side of the connection by hand: pool calls run on the test's runtime, the
// frames they send are read back from the fake transport as short words, and incoming frames,
// closes and failed connects are scripted on it. The pool's tasks move only while the runtime
// runs, so a test prepares a state, lets a chosen time pass, and then compares frames, statuses
// and log lines. Times just before and just after a timer show when something happens. The last
// test leaves out the fake and uses the pool's own transport.
constexpr const char* kUrl = "ws://127.0.0.1:1234/collab";

// A sent frame in words: "auth d1 tok", "step1 d1", "update d1 3", "awareness d1 2".
std::string describe(const TransportMessage& message) {
  const std::span<const std::uint8_t> frame(reinterpret_cast<const std::uint8_t*>(message.payload.data()),
                                            message.payload.size());
  const auto header = hocuspocus::decode_header(frame);
  if (!header) return "undecodable";
  const std::string name(header->document_name);
  switch (header->message_type) {
    case 0: {
      // The step number picks the word: 0 is a request for state and is printed without a size, 1
      // is the answer to it, and other steps print as updates. An update of {1, 2, 3} for d1
      // becomes "update d1 3".
      const auto sync = hocuspocus::read_sync_message(header->payload);
      if (!sync) return "broken sync " + name;
      if (sync->step == 0) return "step1 " + name;
      return (sync->step == 1 ? "step2 " : "update ") + name + " " + std::to_string(sync->content.size());
    }
    // One byte in front of the awareness data is not counted: {4, 5} travels as a payload of three
    // bytes and prints as 2.
    case 1: return "awareness " + name + " " + std::to_string(header->payload.size() - 1);
    case 2: {
      // Two bytes stand before the token, so "tok" is read from a payload of five bytes.
      const std::string token(header->payload.begin() + 2, header->payload.end());
      return "auth " + name + " " + token;
    }
    default: return "type " + std::to_string(header->message_type) + " " + name;
  }
}

TransportMessage frame(std::vector<std::uint8_t> bytes) { return TransportMessage::binary(std::move(bytes)); }

class CollabPoolTest : public ::testing::Test {
 protected:
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& message : transport->sent()) out.push_back(describe(message));
    return out;
  }
  // Returns the frames sent after the first `mark` ones and moves `mark` to the end, so that a
  // second call shows only what came in between. With two frames sent before and two after, a mark
  // of 2 returns the last two and becomes 4.
  std::vector<std::string> sent_since(std::size_t& mark) {
    auto all = sent();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    mark = all.size();
    return out;
  }

  HandlePtr subscribe(const std::string& document_id) {
    auto handle = rt.block_on(pool.subscribe(document_id));
    // A failure is recorded without leaving the helper, and the caller then gets null. The error
    // is read only when the expectation fails, as a successful result has none.
    EXPECT_TRUE(handle.has_value()) << handle.error().to_string();
    return handle ? *handle : nullptr;
  }
  ConnectionStatus status() { return rt.block_on(pool.status()); }
  // Lets every task run and the paused clock pass `time`.
  void pass(std::chrono::nanoseconds time) { rt.block_on(runtime::sleep(time)); }
  bool logged(std::string_view line) const { return log.contains(line); }

  // The order matters: members are built from here down and destroyed in reverse, so the log is
  // captured before the pool exists, and the pool goes before the transport and the runtime.
  TestRuntime rt;
  base::LogCapture log{"sync_lib::collab_pool=debug"};
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  CollaborationPool pool{kUrl, "tok", nullptr, transport};
};

TEST_F(CollabPoolTest, FirstSubscribeConnectsAndAuthenticatesOncePerConnection) {
  // Building a pool opens no connection; the first subscribe does.
  EXPECT_EQ(status(), ConnectionStatus::Disconnected);
  auto first = subscribe("d1");
  EXPECT_EQ(status(), ConnectionStatus::Connected);
  EXPECT_EQ(first->status(), ConnectionStatus::Connected);
  EXPECT_EQ(transport->connected_urls(), std::vector<std::string>{kUrl});
  EXPECT_THAT(sent(), ElementsAre("auth d1 tok"));
  EXPECT_TRUE(logged("INFO sync_lib::collab_pool: Connection not established, warming up for document: d1"));
  EXPECT_TRUE(logged("INFO sync_lib::collab_pool: Subscribed to document: d1 (total subscriptions: 1)"));

  // Again, and after leaving and coming back: no second Auth on this connection.
  auto again = subscribe("d1");
  rt.block_on(pool.unsubscribe("d1"));
  auto back = subscribe("d1");
  EXPECT_THAT(sent(), ElementsAre("auth d1 tok"));
  EXPECT_TRUE(logged("DEBUG sync_lib::collab_pool: Skipping per-document auth for d1 (already authed on this connection)"));

  // A new token without reconnecting: the next subscription authenticates with it.
  rt.block_on(pool.refresh_auth_token_soft("tok2"));
  auto refreshed = subscribe("d1");
  EXPECT_THAT(sent(), ElementsAre("auth d1 tok", "auth d1 tok2"));

  // The same token again changes and logs nothing; an empty one is refused.
  log.clear();
  rt.block_on(pool.refresh_auth_token_soft("tok2"));
  EXPECT_TRUE(log.lines().empty());
  rt.block_on(pool.refresh_auth_token_soft(""));
  EXPECT_THAT(log.lines(), ElementsAre("WARN sync_lib::collab_pool: refresh_auth_token_soft called with empty token — keeping existing token"));
  auto after_empty = subscribe("d2");
  EXPECT_EQ(sent().back(), "auth d2 tok2");
  EXPECT_EQ(transport->connected_urls().size(), 1u);
}

// The handle of an earlier subscription, released after the document was subscribed
// again, leaves the newer subscription alone.
TEST_F(CollabPoolTest, AReleasedEarlierHandleLeavesTheNewerSubscription) {
  auto first = subscribe("d1");
  auto second = subscribe("d1");
  pass(1ms);  // the first subscription's delivery task ends with its replaced entry
  // The last reference has to go inside a task: a handle destroyed on the test's own thread,
  // outside the runtime, starts no unsubscribe.
  rt.block_on(release_on_runtime(std::move(first)));
  // Runs the unsubscribe that the destroyed handle started; it carries the older subscription's
  // number, which no longer matches the entry for d1.
  pass(1ms);
  EXPECT_TRUE(logged("DEBUG sync_lib::collab_pool: Released handle of an earlier subscription to d1; the current subscription stays"));

  std::vector<hocuspocus::DocumentMessage> seen;
  second->set_message_handler([&](hocuspocus::DocumentMessage m) { seen.push_back(std::move(m)); });
  transport->push_incoming(frame(hocuspocus::encode_sync_update("d1", Bytes{1})));
  pass(1ms);
  EXPECT_EQ(seen.size(), 1u);

  // Once the document has left, the last handle's release finds nothing to remove.
  rt.block_on(pool.unsubscribe("d1"));
  second->set_message_handler(nullptr);
  rt.block_on(release_on_runtime(std::move(second)));
  pass(1ms);
  EXPECT_TRUE(logged("WARN sync_lib::collab_pool: Attempted to unsubscribe from non-existent document: d1"));
}

TEST_F(CollabPoolTest, OutgoingAndIncomingTraffic) {
  auto handle = subscribe("d1");
  ASSERT_TRUE(handle->send_update({1, 2, 3}).has_value());
  ASSERT_TRUE(handle->send_awareness({4, 5}).has_value());
  rt.block_on(pool.send_sync_step1("d1"));
  pass(1ms);
  // The document's own tasks and the step 1 share the socket: only each one's order holds.
  EXPECT_THAT(sent(), ElementsAre("auth d1 tok", ::testing::_, ::testing::_, ::testing::_));
  EXPECT_THAT(sent(), ::testing::IsSupersetOf({"step1 d1", "update d1 3", "awareness d1 2"}));

  std::vector<hocuspocus::DocumentMessage> seen;
  handle->set_message_handler([&](hocuspocus::DocumentMessage m) { seen.push_back(std::move(m)); });
  const Bytes update{9, 9};
  transport->push_incoming(frame(hocuspocus::encode_sync_update("d1", update)));
  transport->push_incoming(TransportMessage::text("ignored"));
  transport->push_incoming(frame({0x05, 0x61, 0x62}));  // name cut short
  transport->push_incoming(frame(hocuspocus::encode_awareness_message("d1", Bytes{7})));
  transport->push_incoming(frame(hocuspocus::encode_sync_update("other", update)));
  // These four frames are a name of two bytes, d1, followed by a message type. Their log lines are
  // checked below; none of them may reach the handler.
  transport->push_incoming(frame({0x02, 'd', '1', 0x02, 0x00}));
  transport->push_incoming(frame({0x02, 'd', '1', 0x03}));
  transport->push_incoming(frame({0x02, 'd', '1', 0x08}));
  transport->push_incoming(frame({0x02, 'd', '1', 0x05}));
  pass(1ms);
  // Only the frames for d1 that carry sync or awareness arrive, without the document's name. The
  // update is the type 0x00, step 2, a length of 2 and the two bytes; the awareness message is its
  // type 0x01 and the data.
  EXPECT_EQ(seen, (std::vector<hocuspocus::DocumentMessage>{{0x00, 0x02, 0x02, 9, 9}, {0x01, 7}}));
  for (const char* line : {
           "ERROR sync_lib::collab_pool: Failed to decode Hocuspocus message: Other error: Failed to decode document name",
           "DEBUG sync_lib::collab_pool: Received message for unsubscribed document: other",
           "DEBUG sync_lib::collab_pool: Received auth response for d1",
           "DEBUG sync_lib::collab_pool: Received query awareness for d1",
           "DEBUG sync_lib::collab_pool: Received stateless message for d1",
           "DEBUG sync_lib::collab_pool: Unknown message type: 5 for document: d1",
       })
    EXPECT_TRUE(logged(line)) << line;
}

// The server closes the connection with two documents subscribed: each handle hears
// Disconnected once, one reconnect loop connects again, and both documents authenticate
// in map order, then after the pause ask for their state.
TEST_F(CollabPoolTest, ServerCloseReconnectsAndResynchronisesEveryDocument) {
  // Subscribed against the alphabet, so the order doc-a, doc-b further down can come only from the
  // map.
  auto b = subscribe("doc-b");
  auto a = subscribe("doc-a");
  std::vector<ConnectionStatus> a_statuses;
  std::vector<ConnectionStatus> b_statuses;
  a->set_status_handler([&](ConnectionStatus s) { a_statuses.push_back(s); });
  b->set_status_handler([&](ConnectionStatus s) { b_statuses.push_back(s); });
  std::size_t mark = sent().size();

  log.clear();
  transport->end_connection();
  // The clock is stopped on both sides of each timer. At 999 ms nothing is sent; at 1001 ms the
  // connect at 1 s has produced the Auth frames; at 1049 ms there is still no step 1; at 1051 ms
  // the pause of 50 ms is over and both have gone out.
  pass(999ms);
  EXPECT_EQ(status(), ConnectionStatus::Disconnected);
  EXPECT_THAT(a_statuses, ElementsAre(ConnectionStatus::Disconnected));
  EXPECT_THAT(b_statuses, ElementsAre(ConnectionStatus::Disconnected));
  EXPECT_TRUE(logged("INFO sync_lib::collab_pool: Transport stream ended"));
  EXPECT_TRUE(logged("INFO sync_lib::collab_pool: Attempting reconnect in 1s..."));
  EXPECT_TRUE(sent_since(mark).empty());

  pass(2ms);  // the delay ends: connect, both Auth frames at once
  EXPECT_THAT(sent_since(mark), ElementsAre("auth doc-a tok", "auth doc-b tok"));
  pass(48ms);
  EXPECT_TRUE(sent_since(mark).empty());
  pass(2ms);
  EXPECT_THAT(sent_since(mark), ElementsAre("step1 doc-a", "step1 doc-b"));
  EXPECT_TRUE(logged("INFO sync_lib::collab_pool: Re-authenticating 2 existing document(s) after reconnect"));
  EXPECT_TRUE(logged("INFO sync_lib::collab_pool: Reconnected successfully"));
  EXPECT_THAT(a_statuses, ElementsAre(ConnectionStatus::Disconnected, ConnectionStatus::Connecting, ConnectionStatus::Connected));
  EXPECT_EQ(transport->connected_urls().size(), 2u);

  // A second close starts a fresh loop at 1 second again.
  transport->end_connection();
  pass(1s + 50ms);
  EXPECT_EQ(transport->connected_urls().size(), 3u);
}

TEST_F(CollabPoolTest, ReconnectBacksOffWhileTheServerIsUnreachable) {
  auto handle = subscribe("d1");
  transport->fail_next_connects(std::vector<StoreError>(7, StoreError::transport("WebSocket connection timed out")));
  log.clear();
  transport->end_connection();
  // The delay doubles from 1 s, and after 16 s it is held at 30 s instead of 32. The seven waits
  // add up to 91 s, each ending in one scripted failure, and the last millisecond lets the eighth
  // wait be announced.
  pass(1s + 2s + 4s + 8s + 16s + 30s + 30s + 1ms);
  std::vector<std::string> attempts;
  for (const auto& line : log.lines()) {
    // The cut takes off the level and target: the first colon followed by a space comes after the
    // target, since the colons inside it have none.
    if (line.find("Attempting reconnect") != std::string::npos || line.find("Reconnect failed") != std::string::npos)
      attempts.push_back(line.substr(line.find(": ") + 2));
  }
  const std::string failed =
      "Reconnect failed: Other error: WebSocket connection failed: transport error: WebSocket connection timed out";
  EXPECT_THAT(attempts, ElementsAre("Attempting reconnect in 1s...", failed, "Attempting reconnect in 2s...", failed,
                                    "Attempting reconnect in 4s...", failed, "Attempting reconnect in 8s...", failed,
                                    "Attempting reconnect in 16s...", failed, "Attempting reconnect in 30s...", failed,
                                    "Attempting reconnect in 30s...", failed, "Attempting reconnect in 30s..."));
  EXPECT_EQ(handle->status(), ConnectionStatus::Connecting);

  // Leaving during the wait ends the loop before it connects again.
  rt.block_on(pool.unsubscribe("d1"));
  const auto connects = transport->connected_urls().size();
  // Longer than the 30 s wait, so the loop has woken, found no document and stopped.
  pass(31s);
  EXPECT_EQ(transport->connected_urls().size(), connects);
  EXPECT_TRUE(logged("DEBUG sync_lib::collab_pool: No active documents, stopping reconnect loop"));
}

TEST_F(CollabPoolTest, OnlyTheCurrentConnectionsReceiveLoopActsAtItsEnd) {
  auto handle = subscribe("d1");
  // A disconnect and a new warm-up before the old receive loop has seen its end.
  rt.block_on([](CollaborationPool pool) -> runtime::Task<void> {
    // The subscription is kept, so the old receive loop would still have a document to reconnect
    // for. What holds it back is the generation: its connection was number 1 and the warm-up has
    // made number 2.
    co_await pool.disconnect(true);
    auto warmed = co_await pool.warm_up();
    EXPECT_TRUE(warmed.has_value());
  }(pool));
  // Past the first reconnect delay of 1 s, so a loop started by mistake would have shown a third
  // connect.
  pass(1s + 100ms);
  EXPECT_TRUE(logged("DEBUG sync_lib::collab_pool: Stale receive task (gen 1 vs current 2), skipping reconnect"));
  EXPECT_EQ(status(), ConnectionStatus::Connected);
  EXPECT_EQ(transport->connected_urls().size(), 2u);
  EXPECT_FALSE(logged("INFO sync_lib::collab_pool: Attempting reconnect in 1s..."));
}

TEST_F(CollabPoolTest, ADroppedPoolStartsNothingWhenItsConnectionEnds) {
  {
    CollaborationPool alone{kUrl, "tok", nullptr, transport};
    ASSERT_TRUE(rt.block_on(alone.warm_up()).has_value());
  }
  // The receive task is still there after `alone` has gone out of scope. It logs its end, and the
  // 2 s that follow would cover the first reconnect delay.
  transport->end_connection();
  pass(2s);
  EXPECT_TRUE(logged("DEBUG sync_lib::collab_pool: Transport receive task ended (generation 1)"));
  EXPECT_FALSE(logged("INFO sync_lib::collab_pool: Attempting reconnect in 1s..."));
  EXPECT_EQ(transport->connected_urls().size(), 1u);
}

TEST_F(CollabPoolTest, ConfigurationCalls) {
  // One configuration call with what it must log, leave as status and leave subscribed. The last
  // field lists the Auth frames of the next warm-up, and so the surviving subscriptions and the
  // token in use; it is empty when nothing survived or the connection was never closed.
  struct Case {
    const char* what;
    bool connected_first;
    std::function<runtime::Task<void>(CollaborationPool)> call;
    std::vector<std::string> lines;
    ConnectionStatus status_after;
    std::vector<std::string> auths_on_next_warm_up;
  };
  // The closed connection's receive loop and the reconnect loop it may start log too.
  const auto is_call_line = [](const std::string& line) {
    // Those tasks log in their own turn, so their lines are left out to compare the call's lines
    // exactly.
    return line.find("receive task") == std::string::npos && line.find("reconnect") == std::string::npos &&
           line.find("Transport stream ended") == std::string::npos;
  };
  // The cases differ in whether the three subscriptions survive: set_config while connected or
  // disconnect(false) drops them, a new token alone or disconnect(true) keeps them. The logs show
  // the token's length, 5 for both "fresh" and "newer", and not the token.
  const std::vector<Case> cases{
      {"set_config while disconnected only stores", false,
       [](CollaborationPool p) -> runtime::Task<void> { co_await p.set_config("ws://127.0.0.1:9/new", "fresh"); },
       {"INFO sync_lib::collab_pool: Updating CollaborationPool config: url=ws://127.0.0.1:9/new, token_len=5"},
       ConnectionStatus::Disconnected, {"auth a fresh", "auth b fresh", "auth c fresh"}},
      {"set_config while connected drops every subscription", true,
       [](CollaborationPool p) -> runtime::Task<void> { co_await p.set_config("ws://127.0.0.1:9/new", "fresh"); },
       {"INFO sync_lib::collab_pool: Updating CollaborationPool config: url=ws://127.0.0.1:9/new, token_len=5",
        "INFO sync_lib::collab_pool: Disconnecting CollaborationPool (keep_subscriptions=false)",
        "INFO sync_lib::collab_pool: Disconnected CollaborationPool, cleaned up 3 active documents"},
       ConnectionStatus::Disconnected, {}},
      {"update_auth_token while connected keeps them", true,
       [](CollaborationPool p) -> runtime::Task<void> { co_await p.update_auth_token("newer"); },
       {"INFO sync_lib::collab_pool: Updating CollaborationPool auth token, token_len=5",
        "INFO sync_lib::collab_pool: Disconnecting CollaborationPool (keep_subscriptions=true)",
        "INFO sync_lib::collab_pool: Disconnected CollaborationPool, preserved 3 active document subscriptions"},
       ConnectionStatus::Disconnected, {"auth a newer", "auth b newer", "auth c newer"}},
      {"disconnect keeping subscriptions", true,
       [](CollaborationPool p) -> runtime::Task<void> { co_await p.disconnect(true); },
       {"INFO sync_lib::collab_pool: Disconnecting CollaborationPool (keep_subscriptions=true)",
        "INFO sync_lib::collab_pool: Disconnected CollaborationPool, preserved 3 active document subscriptions"},
       ConnectionStatus::Disconnected, {"auth a tok", "auth b tok", "auth c tok"}},
      {"disconnect dropping subscriptions", true,
       [](CollaborationPool p) -> runtime::Task<void> { co_await p.disconnect(false); },
       {"INFO sync_lib::collab_pool: Disconnecting CollaborationPool (keep_subscriptions=false)",
        "INFO sync_lib::collab_pool: Disconnected CollaborationPool, cleaned up 3 active documents"},
       ConnectionStatus::Disconnected, {}},
      {"warm_up on a connected pool", true,
       [](CollaborationPool p) -> runtime::Task<void> { EXPECT_TRUE((co_await p.warm_up()).has_value()); },
       {"DEBUG sync_lib::collab_pool: Connection already established or connecting, skipping warm_up"},
       ConnectionStatus::Connected, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own runtime, transport and pool, so no connection or subscription is
    // carried over; only the log capture is the fixture's, and it is cleared below.
    TestRuntime runtime;
    auto fake = std::make_shared<FakeTransport>();
    CollaborationPool subject{kUrl, "tok", nullptr, fake};
    std::vector<ConnectionStatus> statuses;
    std::vector<HandlePtr> handles;
    // The order c, a, b differs from the expected a, b, c, which shows that re-authentication goes
    // by the map and not by the time of subscribing.
    for (const char* id : {"c", "a", "b"}) handles.push_back(runtime.block_on(subject.subscribe(id)).value());
    if (!c.connected_first) runtime.block_on(subject.disconnect(true));
    // Set after the preparing disconnect, so that `statuses` holds only what comes from the call
    // onwards.
    handles[0]->set_status_handler([&](ConnectionStatus s) { statuses.push_back(s); });

    log.clear();
    runtime.block_on(c.call(subject));
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
      if (is_call_line(line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(runtime.block_on(subject.status()), c.status_after);
    if (c.connected_first && c.status_after == ConnectionStatus::Disconnected) {
      ASSERT_FALSE(statuses.empty());
      EXPECT_EQ(statuses.front(), ConnectionStatus::Disconnected) << "told before any entry goes";
    }

    // The next warm-up authenticates whatever is still subscribed, with the current token.
    const auto before = fake->sent().size();
    runtime.block_on(subject.warm_up());
    // Covers the pause of 50 ms between the Auth frames and the step 1 frames, which are counted
    // below.
    runtime.block_on(runtime::sleep(100ms));
    std::vector<std::string> auths;
    const auto all = fake->sent();
    for (auto i = before; i < all.size(); ++i)
      if (describe(all[i]).starts_with("auth")) auths.push_back(describe(all[i]));
    EXPECT_EQ(auths, c.auths_on_next_warm_up);
    EXPECT_EQ(std::count_if(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                            [](const auto& m) { return describe(m).starts_with("step1"); }),
              static_cast<std::ptrdiff_t>(c.auths_on_next_warm_up.size()));
  }
}

// A subscribe that waits on a connect in progress returns that attempt's error when it
// fails; a send_sync_step1 waiting alongside sends after the next successful connect.
TEST_F(CollabPoolTest, WaitersOnAFailingConnect) {
  transport->hold_connects();
  transport->fail_next_connects({StoreError::transport("Connection refused")});
  // The outer optional is empty while the subscribe still waits; the inner value is its outcome.
  std::optional<std::expected<HandlePtr, sync_lib::SyncError>> subscribed;
  bool step1_done = false;
  // The pool is passed by value: the copies share one state, and a parameter lives in the
  // coroutine's frame, while a capture would go with the lambda at the end of the statement.
  rt.spawn([](CollaborationPool p) -> runtime::Task<void> { (void)co_await p.warm_up(); }(pool));
  pass(1ms);
  EXPECT_EQ(status(), ConnectionStatus::Connecting);
  rt.spawn([](CollaborationPool p, std::optional<std::expected<HandlePtr, sync_lib::SyncError>>* out) -> runtime::Task<void> {
    out->emplace(co_await p.subscribe("d1"));
  }(pool, &subscribed));
  rt.spawn([](CollaborationPool p, bool* done) -> runtime::Task<void> {
    co_await p.send_sync_step1("d2");
    *done = true;
  }(pool, &step1_done));
  pass(1ms);
  EXPECT_FALSE(subscribed.has_value());
  EXPECT_TRUE(logged("DEBUG sync_lib::collab_pool: send_sync_step1: waiting for connection before sending for d2"));

  // One connect is let through and takes the scripted error. The subscribe gives up with it, but
  // the step 1 goes on waiting.
  transport->release_connects(1);
  pass(1ms);
  ASSERT_TRUE(subscribed.has_value());
  ASSERT_FALSE(subscribed->has_value());
  EXPECT_EQ(subscribed->error().to_string(),
            "Other error: WebSocket connection failed: transport error: Connection refused");
  EXPECT_FALSE(step1_done);
  EXPECT_TRUE(sent().empty()) << "nothing of the subscription exists";

  // Released beforehand because connects are still held: warm_up would otherwise keep block_on
  // waiting for ever.
  transport->release_connects(1);
  ASSERT_TRUE(rt.block_on(pool.warm_up()).has_value());
  pass(1ms);
  EXPECT_TRUE(step1_done);
  // No Auth comes first: d1's subscribe failed, and d2 was never subscribed.
  EXPECT_THAT(sent(), ElementsAre("step1 d2"));
}

// The reconnect loop that finds another attempt in progress waits for its outcome and
// goes on retrying when it fails.
TEST_F(CollabPoolTest, ReconnectLoopOutlivesAnotherFailedAttempt) {
  auto handle = subscribe("d1");
  transport->hold_connects();
  transport->fail_next_connects({StoreError::transport("Connection refused")});
  transport->end_connection();
  pass(500ms);
  // Starts 500 ms into the loop's delay of 1 s and is held in its connect. At 1100 ms the loop is
  // awake and finds it, and the count of two connects shows that it started none of its own.
  rt.spawn([](CollaborationPool p) -> runtime::Task<void> { (void)co_await p.warm_up(); }(pool));
  pass(600ms);  // the loop's delay ends while the other attempt is still connecting
  EXPECT_EQ(status(), ConnectionStatus::Connecting);
  EXPECT_EQ(transport->connected_urls().size(), 2u);
  transport->release_connects(1);  // the other attempt fails
  pass(1ms);
  // The loop reports the other attempt's error as its own failed round and doubles its delay to 2
  // s.
  EXPECT_TRUE(logged("WARN sync_lib::collab_pool: Reconnect failed: Other error: WebSocket connection failed: transport error: Connection refused"));
  transport->release_connects(1);
  pass(3s);  // the doubled delay, the connect and the re-authentication's pause
  EXPECT_EQ(status(), ConnectionStatus::Connected);
  EXPECT_TRUE(logged("INFO sync_lib::collab_pool: Reconnected successfully"));
}

// A sync frame dropped because the document's channel is full makes the document ask
// for the whole state once it has room, so it converges instead of missing an update.
TEST_F(CollabPoolTest, ADroppedSyncFrameIsFollowedByAFullResync) {
  auto handle = subscribe("d1");
  crdt::Doc server;
  crdt::Doc client;
  handle->set_message_handler([&](hocuspocus::DocumentMessage m) {
    const auto sync = hocuspocus::read_sync_message(std::span(m).subspan(1));
    ASSERT_TRUE(sync.has_value());
    ASSERT_TRUE(client.apply_update(sync->content).has_value());
  });
  // More updates than the channel holds, all before the delivery task runs.
  for (int i = 0; i < 300; ++i) {
    // Each frame holds just the one inserted character, as the difference from the state before
    // it; a lost frame therefore leaves a gap that later ones do not fill.
    const auto before = server.encode_state_vector();
    server.get_text("t").insert(static_cast<std::uint64_t>(i), "x");
    transport->push_incoming(frame(hocuspocus::encode_sync_update("d1", server.encode_state_as_update(before))));
  }
  std::size_t mark = sent().size();
  pass(1ms);
  EXPECT_TRUE(logged("WARN sync_lib::collab_pool: Document update channel full for d1, dropping sync message: no available capacity"));
  EXPECT_THAT(sent_since(mark), ElementsAre("step1 d1"));
  // Checks that something was really lost, or the agreement below would prove nothing.
  EXPECT_NE(client.get_text("t").to_string(), server.get_text("t").to_string());

  // The server answers the request with the whole document.
  transport->push_incoming(frame(hocuspocus::encode_sync_message("d1", 1, server.encode_state_as_update())));
  pass(1ms);
  // Changes the client already has are ignored when the whole state is merged in, so the full
  // answer can be applied over a partial copy.
  EXPECT_EQ(client.get_text("t").to_string(), server.get_text("t").to_string());
  EXPECT_TRUE(sent_since(mark).empty()) << "one request per drop";
}

TEST(CollabPoolTransport, TokensGoUnencryptedOnlyToThisMachine) {
  TestRuntime rt;
  // Without a given transport the pool uses its own. The host is from a range reserved for
  // documentation, and subscribe fails with the refusal to send the token in the clear.
  CollaborationPool pool{"ws://192.0.2.1:1234/collab", "secret", nullptr};
  auto subscribed = rt.block_on(pool.subscribe("d1"));
  ASSERT_FALSE(subscribed.has_value());
  EXPECT_THAT(subscribed.error().to_string(),
              HasSubstr("Other error: WebSocket connection failed: transport error: WebSocket connection failed: "
                        "refusing to send credentials unencrypted to 192.0.2.1"));
  // The failed subscribe leaves the pool Disconnected and not stuck in Connecting.
  EXPECT_EQ(rt.block_on(pool.status()), ConnectionStatus::Disconnected);
}

}  // namespace
