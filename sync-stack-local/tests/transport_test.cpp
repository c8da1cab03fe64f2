// The WebSocket transport against real peers: a node `ws` server started by the test on
// 127.0.0.1 (tests/peers/ws_transport_peer.mjs). Time constants are shortened per test;
// one test keeps the real ones. The tests of keep-alive and silence run on paused time.
#include "sync_stack_local/websocket_transport.hpp"

#include "peer_process.hpp"

#include <base/log.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using sync_stack_local::StoreError;
using sync_stack_local::TransportMessage;
using sync_stack_local::TransportState;
using sync_stack_local::WebSocketTransport;
using sync_stack_local::WebSocketTransportOptions;

#define CO_ASSERT_TRUE(condition)               \
  do {                                          \
    if (!(condition)) {                         \
      ADD_FAILURE() << "expected: " #condition; \
      co_return;                                \
    }                                           \
  } while (0)

// The node peer: it prints its ports as one JSON line, then serves until its stdin closes.
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& extra_args = {})
      : node_("ws_transport_peer.mjs", extra_args), ports_(node_.read_json_line()) {}

  int port(const std::string& name) const { return ports_.contains(name) ? ports_[name].get<int>() : -1; }
  std::string url(const std::string& name, const std::string& scheme = "ws", const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port(name)) + "/";
  }

 private:
  test_peers::NodePeer node_;
  nlohmann::json ports_;
};

// A connect that should succeed gets the real limit, which a loaded machine (sanitizers,
// TLS) can come near; the tests that wait for the limit to pass set a short one. Pings go
// often, so that a closed connection's tick ends soon, but on real time the silence limit
// stays far above a pause that a loaded machine can put between a pong and the tick that
// reads it.
WebSocketTransportOptions fast_options() {
  WebSocketTransportOptions options;
  options.ping_interval = 50ms;
  options.dead_after = 5s;
  return options;
}

// Keep-alive and silence are measured on the clock of the runtime that connects. These
// limits are for a runtime with paused time, whose clock the test moves one ping interval
// at a time and only once the peer's side of each step is done: however slowly a loaded
// machine runs the sockets in between, the transport sees no silence the test did not make.
WebSocketTransportOptions keep_alive_options() {
  WebSocketTransportOptions options;
  options.ping_interval = 50ms;
  options.dead_after = 200ms;
  return options;
}

runtime::RuntimeOptions paused_time() { return {.worker_threads = 2, .start_paused = true, .auto_advance = false}; }

std::vector<std::uint8_t> sample_bytes() { return {0, 1, 2, 255}; }

using Received = std::expected<std::optional<TransportMessage>, StoreError>;

std::string describe(const Received& received) {
  if (!received) return "error: " + received.error().display();
  if (!*received) return "none";
  return std::string((*received)->kind == TransportMessage::Kind::Text ? "text:" : "binary:") + (*received)->payload;
}

// One text to the echo peer and its answer, in real time.
runtime::Task<std::string> ask(WebSocketTransport& transport, std::string text) {
  co_await transport.send(TransportMessage::text(std::move(text)));
  co_return describe(co_await transport.recv());
}

class TransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new Peer(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  static Peer* peer_;
  runtime::Runtime rt{{.worker_threads = 2}};
};

Peer* TransportTest::peer_ = nullptr;

TEST_F(TransportTest, NotConnected) {
  rt.block_on([]() -> runtime::Task<void> {
    WebSocketTransport transport(fast_options());
    EXPECT_EQ(transport.state(), TransportState::Disconnected);
    auto sent = co_await transport.send(TransportMessage::text("x"));
    CO_ASSERT_TRUE(!sent);
    EXPECT_EQ(sent.error().display(), "transport error: not connected");
    EXPECT_EQ(describe(co_await transport.recv()), "none");
    EXPECT_TRUE(co_await transport.close());
    EXPECT_TRUE(co_await transport.close());
  }());
}

TEST_F(TransportTest, ExchangesTextAndBinaryKeepingTheirKinds) {
  rt.block_on([](std::string url) -> runtime::Task<void> {
    WebSocketTransport transport(fast_options());
    auto connected = co_await transport.connect(url);
    CO_ASSERT_TRUE(connected.has_value());
    EXPECT_EQ(transport.state(), TransportState::Connected);
    EXPECT_TRUE(co_await transport.send(TransportMessage::text("héllo")));
    auto binary_message = TransportMessage::binary(sample_bytes());
    EXPECT_TRUE(co_await transport.send(std::move(binary_message)));
    EXPECT_EQ(describe(co_await transport.recv()), "text:héllo");
    auto binary = co_await transport.recv();
    CO_ASSERT_TRUE(binary && *binary);
    EXPECT_EQ((*binary)->kind, TransportMessage::Kind::Binary);
    EXPECT_EQ((*binary)->payload, std::string("\x00\x01\x02\xff", 4));
    co_await transport.close();
    EXPECT_EQ(transport.state(), TransportState::Disconnected);
    EXPECT_EQ(describe(co_await transport.recv()), "none");
    auto after_close = co_await transport.send(TransportMessage::text("late"));
    CO_ASSERT_TRUE(!after_close);
    EXPECT_EQ(after_close.error().display(), "transport error: not connected");
  }(peer_->url("echo")));
}

TEST_F(TransportTest, ConnectFailures) {
  rt.block_on([](std::string raw_url) -> runtime::Task<void> {
    auto short_limit = fast_options();
    short_limit.connect_timeout = 300ms;
    WebSocketTransport impatient(short_limit);
    // A listener that accepts TCP but never answers the upgrade.
    const auto started = std::chrono::steady_clock::now();
    auto timed_out = co_await impatient.connect(raw_url);
    CO_ASSERT_TRUE(!timed_out);
    EXPECT_EQ(timed_out.error().display(), "transport error: WebSocket connection timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(impatient.state(), TransportState::Disconnected);

    WebSocketTransport transport(fast_options());
    // Nothing listening: refused at once, in the system's words.
    auto refused = co_await transport.connect("ws://127.0.0.1:1/");
    CO_ASSERT_TRUE(!refused);
    EXPECT_THAT(refused.error().display(), ::testing::StartsWith("transport error: WebSocket connection failed: "));
    EXPECT_THAT(refused.error().display(), ::testing::HasSubstr("Connection refused"));

    auto bad_scheme = co_await transport.connect("http://127.0.0.1:1/");
    CO_ASSERT_TRUE(!bad_scheme);
    EXPECT_THAT(bad_scheme.error().display(), ::testing::StartsWith("transport error: WebSocket connection failed: "));

    auto unresolvable = co_await transport.connect("ws://no-such-host.invalid/");
    CO_ASSERT_TRUE(!unresolvable);
    EXPECT_THAT(unresolvable.error().display(), ::testing::HasSubstr("failed to lookup address"));
  }(peer_->url("raw")));
}

TEST_F(TransportTest, CredentialsInTheUrlOnlyOverTlsOrLoopback) {
  rt.block_on([](int echo_port) -> runtime::Task<void> {
    WebSocketTransport transport(fast_options());
    auto remote = co_await transport.connect("ws://192.0.2.1:80/sync?token=secret&v=0.1.0");
    CO_ASSERT_TRUE(!remote);
    EXPECT_THAT(remote.error().display(), ::testing::HasSubstr("refusing to send credentials unencrypted"));
    // Loopback stays allowed for development.
    auto local = co_await transport.connect("ws://127.0.0.1:" + std::to_string(echo_port) + "/sync?token=secret");
    EXPECT_TRUE(local.has_value());
    co_await transport.close();

    // A transport whose messages carry the token holds every URL to the same rule.
    auto options = fast_options();
    options.messages_carry_credentials = true;
    WebSocketTransport carrying(options);
    auto plain_remote = co_await carrying.connect("ws://192.0.2.1:80/collab");
    CO_ASSERT_TRUE(!plain_remote);
    EXPECT_THAT(plain_remote.error().display(), ::testing::HasSubstr("refusing to send credentials unencrypted"));
    auto plain_local = co_await carrying.connect("ws://127.0.0.1:" + std::to_string(echo_port) + "/collab");
    EXPECT_TRUE(plain_local.has_value());
    co_await carrying.close();
  }(peer_->port("echo")));
}

TEST_F(TransportTest, ServerPingsAreAnsweredAndNeverSurface) {
  rt.block_on([](std::string url) -> runtime::Task<void> {
    WebSocketTransport transport(fast_options());
    CO_ASSERT_TRUE((co_await transport.connect(url)).has_value());
    co_await transport.send(TransportMessage::text("cmd:ping"));
    // The peer reports our automatic pong; the ping itself is not returned.
    EXPECT_EQ(describe(co_await transport.recv()), "text:pong received");
    co_await transport.close();
  }(peer_->url("echo")));
}

// Three times the silence limit with nothing but the tick's pings and the peer's pongs on
// the connection. Each step moves the clock one interval, then asks the peer over a second
// connection until it has counted that step's ping: its pong left before the count, on the
// connection under test.
TEST_F(TransportTest, KeepAlivePingsHoldAnAnsweringPeer) {
  runtime::Runtime paused(paused_time());
  paused.block_on([](std::string url) -> runtime::Task<void> {
    const auto options = keep_alive_options();
    WebSocketTransport transport(options);
    auto patient = fast_options();
    patient.dead_after = 1h;
    WebSocketTransport observer(patient);
    CO_ASSERT_TRUE((co_await transport.connect(url + "keep-alive")).has_value());
    CO_ASSERT_TRUE((co_await observer.connect(url)).has_value());
    // The reader starts the tick before its first read: once a message has come through,
    // the tick waits on the clock.
    EXPECT_EQ(co_await ask(transport, "first"), "text:first");
    const auto handle = *runtime::Handle::current();
    for (int step = 1; step <= 12; ++step) {
      handle.advance(options.ping_interval);
      const std::string counted = "text:pings=" + std::to_string(step);
      std::string seen;
      for (int asks = 0; asks < 10'000 && (seen = co_await ask(observer, "cmd:pings /keep-alive")) != counted; ++asks) {
      }
      CO_ASSERT_TRUE(seen == counted);
    }
    EXPECT_EQ(transport.state(), TransportState::Connected);
    EXPECT_EQ(co_await ask(transport, "still here"), "text:still here");
    co_await transport.close();
    co_await observer.close();
  }(peer_->url("echo")));
}

// The silent peer answers no ping: the first tick past the limit ends the connection. Each
// step moves the clock one interval, then gives the tick its turn with a round trip to the
// echo peer.
TEST_F(TransportTest, SilentPeerIsDeclaredDead) {
  base::LogCapture capture;
  runtime::Runtime paused(paused_time());
  paused.block_on([](std::string silent_url, std::string echo_url) -> runtime::Task<void> {
    const auto options = keep_alive_options();
    WebSocketTransport transport(options);
    auto patient = fast_options();
    patient.dead_after = 1h;
    WebSocketTransport observer(patient);
    CO_ASSERT_TRUE((co_await transport.connect(silent_url)).has_value());
    CO_ASSERT_TRUE((co_await observer.connect(echo_url)).has_value());
    const auto handle = *runtime::Handle::current();
    for (int step = 0; step < 10'000 && transport.state() == TransportState::Connected; ++step) {
      handle.advance(options.ping_interval);
      EXPECT_EQ(co_await ask(observer, "turn"), "text:turn");
    }
    EXPECT_EQ(describe(co_await transport.recv()), "none");
    EXPECT_EQ(transport.state(), TransportState::Disconnected);
    co_await observer.close();
  }(peer_->url("silent"), peer_->url("echo")));
  int dead_lines = 0;
  for (const auto& line : capture.lines()) {
    if (line.starts_with("WARN sync_stack_local::transport: WebSocketTransport: no activity for ") &&
        line.ends_with("s, declaring dead"))
      ++dead_lines;
  }
  EXPECT_EQ(dead_lines, 1) << ::testing::PrintToString(capture.lines());
}

TEST_F(TransportTest, CloseFrameEndsTheConnectionAfterQueuedMessagesAndIsLoggedOnce) {
  base::LogCapture capture;
  rt.block_on([](std::string url) -> runtime::Task<void> {
    WebSocketTransport transport(fast_options());
    CO_ASSERT_TRUE((co_await transport.connect(url)).has_value());
    co_await transport.send(TransportMessage::text("cmd:burst 3"));
    co_await transport.send(TransportMessage::text("cmd:close"));
    const std::vector<std::string> expected_order{"text:m0", "text:m1", "text:m2", "none"};
    for (const auto& expected : expected_order) EXPECT_EQ(describe(co_await transport.recv()), expected);
    EXPECT_EQ(transport.state(), TransportState::Disconnected);
    co_await runtime::sleep(100ms);
  }(peer_->url("echo")));
  int closed_lines = 0;
  for (const auto& line : capture.lines())
    if (line == "INFO sync_stack_local::transport: WebSocketTransport: connection closed") ++closed_lines;
  EXPECT_EQ(closed_lines, 1) << ::testing::PrintToString(capture.lines());
}

// Messages that have arrived are taken without waiting, in order; nothing waiting (or no
// connection, or another task receiving) gives none and takes nothing away from recv.
TEST_F(TransportTest, TryRecvTakesOnlyWhatHasArrived) {
  rt.block_on([](std::string url) -> runtime::Task<void> {
    WebSocketTransport transport(fast_options());
    EXPECT_EQ(transport.try_recv(), std::nullopt);
    CO_ASSERT_TRUE((co_await transport.connect(url)).has_value());
    EXPECT_EQ(transport.try_recv(), std::nullopt);
    co_await transport.send(TransportMessage::text("cmd:burst 3"));
    EXPECT_EQ(describe(co_await transport.recv()), "text:m0");
    std::vector<std::string> taken;
    for (int polls = 0; taken.size() < 2 && polls < 400; ++polls) {
      if (auto message = transport.try_recv()) {
        taken.push_back(message->payload);
      } else {
        co_await runtime::sleep(5ms);
      }
    }
    EXPECT_THAT(taken, ::testing::ElementsAre("m1", "m2"));
    EXPECT_EQ(transport.try_recv(), std::nullopt);

    // While a recv waits it holds the queue: try_recv leaves the next message to it.
    auto waiting = std::make_shared<Received>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    runtime::try_spawn([](WebSocketTransport* t, std::shared_ptr<Received> out,
                      std::shared_ptr<std::atomic<bool>> finished) -> runtime::Task<void> {
      *out = co_await t->recv();
      finished->store(true);
    }(&transport, waiting, done));
    co_await runtime::sleep(20ms);
    EXPECT_EQ(transport.try_recv(), std::nullopt);
    co_await transport.send(TransportMessage::text("after"));
    for (int polls = 0; !done->load() && polls < 400; ++polls) co_await runtime::sleep(5ms);
    EXPECT_EQ(describe(*waiting), "text:after");
    co_await transport.close();
    EXPECT_EQ(transport.try_recv(), std::nullopt);
  }(peer_->url("echo")));
}

TEST_F(TransportTest, OversizedMessageEndsTheConnection) {
  base::LogCapture capture;
  rt.block_on([](std::string url) -> runtime::Task<void> {
    auto options = fast_options();
    options.max_message_bytes = 1 << 20;
    WebSocketTransport transport(options);
    CO_ASSERT_TRUE((co_await transport.connect(url)).has_value());
    co_await transport.send(TransportMessage::text("before"));
    co_await transport.send(TransportMessage::text("cmd:big 2000000"));
    EXPECT_EQ(describe(co_await transport.recv()), "text:before");
    EXPECT_EQ(describe(co_await transport.recv()), "none");
    EXPECT_EQ(transport.state(), TransportState::Disconnected);
  }(peer_->url("echo")));
  int error_lines = 0;
  for (const auto& line : capture.lines())
    if (line.starts_with("ERROR sync_stack_local::transport: WebSocketTransport recv error: ")) ++error_lines;
  EXPECT_EQ(error_lines, 1) << ::testing::PrintToString(capture.lines());
}

TEST_F(TransportTest, CloseDoesNotWaitBehindAPendingReceive) {
  rt.block_on([](std::string url) -> runtime::Task<void> {
    auto transport = std::make_shared<WebSocketTransport>(fast_options());
    CO_ASSERT_TRUE((co_await transport->connect(url)).has_value());
    auto received = std::make_shared<std::optional<Received>>();
    runtime::try_spawn([](std::shared_ptr<WebSocketTransport> t, std::shared_ptr<std::optional<Received>> out) -> runtime::Task<void> {
      *out = co_await t->recv();
    }(transport, received));
    co_await runtime::sleep(50ms);
    EXPECT_FALSE(received->has_value()) << "nothing was sent, so recv waits";
    // Nothing will ever arrive, so any limit shows that close does not wait for a message;
    // this one is far above what a loaded machine takes to close.
    auto closed = co_await runtime::timeout(10s, transport->close());
    EXPECT_TRUE(closed.has_value()) << "close finished without waiting for a message";
    for (int polls = 0; polls < 1000 && !received->has_value(); ++polls) co_await runtime::sleep(5ms);
    CO_ASSERT_TRUE(received->has_value());
    EXPECT_EQ(describe(**received), "none");
  }(peer_->url("echo")));
}

// close ends the connection itself: the server sees it go at once (not when the silence
// limit, set far away here, would declare it dead), and its reader ends without a line.
TEST_F(TransportTest, CloseEndsTheConnectionAtOnceAndQuietly) {
  base::LogCapture capture;
  rt.block_on([](std::string url) -> runtime::Task<void> {
    auto options = fast_options();
    options.dead_after = 30s;
    WebSocketTransport closing(options);
    WebSocketTransport observer(options);
    CO_ASSERT_TRUE((co_await closing.connect(url + "closing")).has_value());
    CO_ASSERT_TRUE((co_await observer.connect(url)).has_value());
    auto open_on_server = [&]() -> runtime::Task<std::string> {
      co_await observer.send(TransportMessage::text("cmd:open /closing"));
      co_return describe(co_await observer.recv());
    };
    EXPECT_EQ(co_await open_on_server(), "text:open=1");
    co_await closing.close();
    std::string seen;
    for (int polls = 0; polls < 100 && (seen = co_await open_on_server()) != "text:open=0"; ++polls) {
      co_await runtime::sleep(10ms);
    }
    EXPECT_EQ(seen, "text:open=0") << "the server still holds the closed connection";
    EXPECT_EQ(closing.state(), TransportState::Disconnected);
    co_await observer.close();
    co_await runtime::sleep(100ms);  // two ping intervals: the closed connection's tick has ended
  }(peer_->url("echo")));
  for (const auto& line : capture.lines()) {
    EXPECT_FALSE(line.starts_with("WARN") || line.starts_with("ERROR") || line.ends_with("connection closed")) << line;
  }
}

// The older connection, to the silent peer, is declared dead after the newer one, to the
// echo peer, has taken its place; the newer one's messages keep it alive meanwhile.
TEST_F(TransportTest, OlderConnectionNeverOverwritesTheStateOfANewerOne) {
  base::LogCapture capture;
  runtime::Runtime paused(paused_time());
  paused.block_on([](const base::LogCapture& log, std::string silent_url,
                     std::string echo_url) -> runtime::Task<void> {
    const auto options = keep_alive_options();
    WebSocketTransport transport(options);
    CO_ASSERT_TRUE((co_await transport.connect(silent_url)).has_value());
    CO_ASSERT_TRUE((co_await transport.connect(echo_url)).has_value());
    const auto is_declared_dead = [&log] {
      for (const auto& line : log.lines())
        if (line.ends_with("declaring dead")) return true;
      return false;
    };
    const auto handle = *runtime::Handle::current();
    for (int step = 0; step < 10'000 && !is_declared_dead(); ++step) {
      handle.advance(options.ping_interval);
      EXPECT_EQ(co_await ask(transport, "turn"), "text:turn");
    }
    CO_ASSERT_TRUE(is_declared_dead());
    // The old reader ends on the strand right after the line; one more round trip is
    // longer than that.
    EXPECT_EQ(co_await ask(transport, "still here"), "text:still here");
    EXPECT_EQ(transport.state(), TransportState::Connected);
    co_await transport.close();
  }(capture, peer_->url("silent"), peer_->url("echo")));
}

// Connect limits of a few milliseconds land on every step of the handshakes, on a pool of
// threads. A limit that expires just as a step completes must neither close a connection
// that was established nor leave the next step believing it timed out.
TEST_F(TransportTest, LimitsExpiringDuringTheHandshakeSpareEstablishedConnections) {
  runtime::Runtime pool({.worker_threads = 4});
  pool.block_on([](std::string url) -> runtime::Task<void> {
    int established = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
      auto options = fast_options();
      options.connect_timeout = std::chrono::microseconds(500 + 50 * attempt);
      WebSocketTransport transport(options);
      if (!(co_await transport.connect(url))) continue;
      ++established;
      EXPECT_TRUE(co_await transport.send(TransportMessage::text("still open")));
      auto echoed = co_await runtime::timeout(5s, transport.recv());
      CO_ASSERT_TRUE(echoed.has_value());
      EXPECT_EQ(describe(*echoed), "text:still open") << "attempt " << attempt;
      co_await transport.close();
    }
    EXPECT_GT(established, 0);
  }(peer_->url("echo")));
}

TEST_F(TransportTest, FailedConnectKeepsTheEarlierConnectionInService) {
  rt.block_on([](std::string echo_url) -> runtime::Task<void> {
    WebSocketTransport transport(fast_options());
    CO_ASSERT_TRUE((co_await transport.connect(echo_url)).has_value());
    auto failed = co_await transport.connect("ws://127.0.0.1:1/");  // nothing listens there
    EXPECT_FALSE(failed.has_value());
    EXPECT_EQ(transport.state(), TransportState::Disconnected);
    EXPECT_TRUE(co_await transport.send(TransportMessage::text("old queues")));
    EXPECT_EQ(describe(co_await transport.recv()), "text:old queues");
    co_await transport.close();
  }(peer_->url("echo")));
}

// With the peer not reading for a while, the socket buffers fill, the writer blocks, the small
// outgoing queue fills and sends wait; once the peer reads again every message arrives,
// in the order of the send calls. The peer's pause leaves a loaded machine seconds to
// reach the checks made while it lasts.
TEST_F(TransportTest, BackPressureKeepsOrder) {
  rt.block_on([](std::string url) -> runtime::Task<void> {
    auto options = fast_options();
    options.queue_capacity = 2;
    options.dead_after = 30s;
    auto transport = std::make_shared<WebSocketTransport>(options);
    CO_ASSERT_TRUE((co_await transport->connect(url)).has_value());
    co_await transport->send(TransportMessage::text("cmd:stall_for 3000"));
    co_await runtime::sleep(50ms);
    constexpr int kMessages = 64;
    const std::string filler(1 << 20, 'x');
    auto completed = std::make_shared<std::atomic<int>>(0);
    runtime::try_spawn([](std::shared_ptr<WebSocketTransport> t, std::string body, std::shared_ptr<std::atomic<int>> done) -> runtime::Task<void> {
      for (int i = 0; i < kMessages; ++i) {
        EXPECT_TRUE(co_await t->send(TransportMessage::text(std::to_string(i) + ":" + body)));
        ++*done;
      }
    }(transport, filler, completed));
    co_await runtime::sleep(300ms);
    EXPECT_LT(completed->load(), kMessages) << "sends wait while the queue is full";
    // A second sender queues behind the first one's pending send.
    auto second = std::make_shared<std::atomic<bool>>(false);
    runtime::try_spawn([](std::shared_ptr<WebSocketTransport> t, std::shared_ptr<std::atomic<bool>> done) -> runtime::Task<void> {
      EXPECT_TRUE(co_await t->send(TransportMessage::text("last")));
      *done = true;
    }(transport, second));
    co_await runtime::sleep(50ms);
    EXPECT_FALSE(second->load());
    // Everything arrives; the first sender's messages in order, and the second sender's
    // one after the message the first sender was waiting with when it called.
    int expected = 0;
    int last_seen_after = -1;
    while (expected < kMessages || last_seen_after < 0) {
      auto message = co_await runtime::timeout(10s, transport->recv());
      CO_ASSERT_TRUE(message.has_value());
      CO_ASSERT_TRUE(*message && **message);
      const auto& payload = (***message).payload;
      if (payload == "last") {
        last_seen_after = expected;
        continue;
      }
      EXPECT_EQ(payload.substr(0, payload.find(':')), std::to_string(expected));
      ++expected;
    }
    EXPECT_EQ(expected, kMessages);
    EXPECT_GT(last_seen_after, 0);
    EXPECT_LT(last_seen_after, kMessages) << "the second sender did not wait for the first one's whole loop";
    EXPECT_TRUE(second->load());
    co_await transport->close();
  }(peer_->url("echo")));
}

// The real constants: a ping goes out five seconds after connecting.
TEST_F(TransportTest, RealConstantsPingAfterFiveSeconds) {
  rt.block_on([](std::string url) -> runtime::Task<void> {
    WebSocketTransport transport;
    CO_ASSERT_TRUE((co_await transport.connect(url)).has_value());
    co_await runtime::sleep(5500ms);
    co_await transport.send(TransportMessage::text("cmd:pings"));
    EXPECT_EQ(describe(co_await transport.recv()), "text:pings=1");
    EXPECT_EQ(transport.state(), TransportState::Connected);
    co_await transport.close();
  }(peer_->url("echo")));
}

}  // namespace

namespace {

// A self-signed certificate for "localhost" only, made for the run.
struct SelfSignedCertificate {
  SelfSignedCertificate() {
    directory = std::filesystem::temp_directory_path() / ("varlo-transport-tls-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                                " -subj /CN=localhost -addext subjectAltName=DNS:localhost"
                                " -keyout " + (directory / "key.pem").string() +
                                " -out " + (directory / "cert.pem").string() + " 2>/dev/null";
    ok = std::system(command.c_str()) == 0;
    std::ifstream in(directory / "cert.pem");
    std::stringstream text;
    text << in.rdbuf();
    pem = text.str();
  }
  ~SelfSignedCertificate() { std::filesystem::remove_all(directory); }

  std::filesystem::path directory;
  std::string pem;
  bool ok = false;
};

TEST(TransportTls, VerifiesTheCertificateAndTheHostName) {
  SelfSignedCertificate certificate;
  ASSERT_TRUE(certificate.ok) << "openssl could not make a certificate";
  Peer peer({(certificate.directory / "cert.pem").string(), (certificate.directory / "key.pem").string()});
  ASSERT_GT(peer.port("tls"), 0);
  runtime::Runtime rt({.worker_threads = 2});
  rt.block_on([](std::string localhost_url, std::string address_url, std::string pem) -> runtime::Task<void> {
    {
      // Unknown issuer: refused.
      WebSocketTransport transport(fast_options());
      auto refused = co_await transport.connect(localhost_url);
      CO_ASSERT_TRUE(!refused);
      EXPECT_THAT(refused.error().display(), ::testing::StartsWith("transport error: WebSocket connection failed: "));
      EXPECT_THAT(refused.error().display(), ::testing::HasSubstr("certificate verify failed"));
      EXPECT_EQ(transport.state(), TransportState::Disconnected);
    }
    auto options = fast_options();
    options.extra_trusted_pem = pem;
    {
      // Trusted issuer, but the certificate does not name 127.0.0.1: refused.
      WebSocketTransport transport(options);
      auto wrong_name = co_await transport.connect(address_url);
      CO_ASSERT_TRUE(!wrong_name);
      EXPECT_THAT(wrong_name.error().display(), ::testing::HasSubstr("WebSocket connection failed: "));
    }
    {
      WebSocketTransport transport(options);
      auto connected = co_await transport.connect(localhost_url);
      CO_ASSERT_TRUE(connected.has_value());
      EXPECT_TRUE(co_await transport.send(TransportMessage::text("over tls")));
      EXPECT_EQ(describe(co_await transport.recv()), "text:over tls");
      co_await transport.close();
    }
  }(peer.url("tls", "wss", "localhost"), peer.url("tls", "wss"), certificate.pem));
}

}  // namespace
