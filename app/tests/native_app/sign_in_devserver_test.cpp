// The sign-in against the devserver as the application runs it: the sign-in state's tasks
// and the account tasks that follow, each run on the runtime and its message fed back. The
// devserver's clock is the test's, so a short token lifetime needs no waiting.
#include <base/log.hpp>
#include <base/url.hpp>
#include <devserver/server.hpp>
#include <gtest/gtest.h>
#include <http/client.hpp>
#include <runtime/runtime.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "native_app/account_tasks.hpp"
#include "native_app/native_app.hpp"
#include "peer_process.hpp"
#include "runtime/time.hpp"
#include "state/auth_manager.hpp"
#include "support/task_runner.hpp"
#include "sync_lib/hocuspocus.hpp"
#include "sync_stack_local/memory_kv_store.hpp"
#include "sync_stack_local/websocket_transport.hpp"

namespace app::native_app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts every action of `task` and waits (20 s at most) for one message per action.
std::vector<std::any> run(toolkit::Task task) {
  auto run = app_test::run_task_actions(std::move(task), 20s);
  if (!run.complete) {
    ADD_FAILURE() << "the task yielded " << run.messages.size() << " of " << run.expected << " messages";
  }
  return std::move(run.messages);
}

// The sync engine's WebSocket with a record of each connect: its address and whether the server took it. A test
// can drop the connection as a network would.
class RecordingTransport final : public sync_stack_local::Transport {
 public:
  struct Connect {
    std::string url;
    bool accepted = false;
  };
  runtime::Task<std::expected<void, sync_stack_local::StoreError>> connect(std::string url) override {
    auto connected = co_await inner_.connect(url);
    std::lock_guard lock(mutex_);
    connects_.push_back({std::move(url), connected.has_value()});
    co_return connected;
  }
  runtime::Task<std::expected<void, sync_stack_local::StoreError>> close() override { return inner_.close(); }
  runtime::Task<std::expected<void, sync_stack_local::StoreError>> send(sync_stack_local::TransportMessage message) override {
    return inner_.send(std::move(message));
  }
  runtime::Task<std::expected<std::optional<sync_stack_local::TransportMessage>, sync_stack_local::StoreError>> recv()
      override {
    return inner_.recv();
  }
  std::optional<sync_stack_local::TransportMessage> try_recv() override { return inner_.try_recv(); }
  sync_stack_local::TransportState state() const override { return inner_.state(); }

  std::vector<Connect> connects() const {
    std::lock_guard lock(mutex_);
    return connects_;
  }

 private:
  sync_stack_local::WebSocketTransport inner_;
  mutable std::mutex mutex_;
  std::vector<Connect> connects_;
};

// Waits (20 s at most, in short steps) until `ready` holds.
template <class Ready>
bool eventually(runtime::Runtime& rt, Ready ready) {
  for (int attempt = 0; attempt < 2000 && !ready(); ++attempt) rt.block_on(runtime::sleep(10ms));
  return ready();
}

class SignInDevserverTest : public ::testing::Test {
 protected:
  SignInDevserverTest() {
    folder = fs::temp_directory_path() / ("varlo-sign-in-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    clock.set_system(std::chrono::system_clock::time_point{std::chrono::seconds{1'800'000'000}});
    auto started = devserver::Server::start(server_runtime.handle(),
                                            {.port = 0, .data_dir = folder, .clock = &clock, .token_ttl_secs = 5});
    if (!started) ADD_FAILURE() << started.error();
    server = std::move(*started);
    base_url = "http://127.0.0.1:" + std::to_string(server->port());
    auth = state::AuthManager::create(base_url, clock);
    manager = std::make_shared<state::SyncManager>(
        sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value());
  }
  ~SignInDevserverTest() override {
    server->stop();
    fs::remove_all(folder);
  }

  // Applies the message and every sign-in message its work yields, until the work yields
  // something else (returned) or nothing.
  std::vector<std::any> drive(state::AuthMessage message, bool with_manager = true) {
    const std::optional<state::SharedSyncManager> present =
        with_manager ? std::optional<state::SharedSyncManager>(manager) : std::nullopt;
    const state::AuthContext context{present, &store, nullptr, clock};
    auto yielded = run(auth.update(std::move(message), context));
    std::vector<std::any> others;
    for (auto& item : yielded) {
      if (auto* next = std::any_cast<state::AuthMessage>(&item)) {
        auto more = drive(std::move(*next), with_manager);
        others.insert(others.end(), more.begin(), more.end());
      } else {
        others.push_back(std::move(item));
      }
    }
    return others;
  }

  // What the browser does: the page, then its form.
  void approve(const std::string& email) {
    const auto& awaiting = std::get<state::auth_state::AwaitingUser>(auth.state);
    const http::Client browser;
    auto page = rt.block_on(browser.send({.url = state::auth_manager::email_verification_url(awaiting.verification_link, email)}));
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->status, 200);
    auto sent = rt.block_on(browser.send({.method = "POST",
                                          .url = base_url + "/auth/device/approve",
                                          .headers = {{"content-type", "application/x-www-form-urlencoded"}},
                                          .body = "user_code=" + awaiting.user_code + "&email=" + base::percent_encode(email)}));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->status, 200) << sent->body;
  }

  // Signs in through the device flow, polling until the approval arrives.
  void sign_in(const std::string& email) {
    drive(state::AuthMessage{state::auth_message::RestoreSession{}});
    ASSERT_TRUE(std::holds_alternative<state::auth_state::AwaitingUser>(auth.state));
    drive(state::AuthMessage{state::auth_message::PollTick{}});
    EXPECT_TRUE(std::holds_alternative<state::auth_state::AwaitingUser>(auth.state)) << "still pending";
    approve(email);
    clock.advance(std::chrono::seconds(auth.poll_interval));
    drive(state::AuthMessage{state::auth_message::PollTick{}});
    ASSERT_TRUE(auth.is_authenticated());
  }

  fs::path folder;
  base::ManualClock clock;
  runtime::Runtime server_runtime{{.worker_threads = 2}};
  std::unique_ptr<devserver::Server> server;
  std::string base_url;
  runtime::Runtime rt{{.worker_threads = 2}};
  runtime::EnterGuard entered = rt.handle().enter();
  platform::MemorySecretStore store;
  state::AuthManager auth;
  state::SharedSyncManager manager;
  std::shared_ptr<const http::Client> http = std::make_shared<const http::Client>();
};

TEST_F(SignInDevserverTest, SignInConfiguresTheSyncLayerAndNamesTheUser) {
  base::LogCapture logs;
  sign_in("new.user@example.com");
  ASSERT_TRUE(store.stored().has_value());
  EXPECT_EQ(store.stored()->access_token, auth.access_token);
  EXPECT_EQ(store.stored()->refresh_token, auth.refresh_token);
  EXPECT_EQ(auth.expiry, state::auth_manager::now_unix_secs(clock) + 5) << "the server's lifetime";

  // The profile of the token's user.
  auto me = rt.block_on(fetch_me(http, base_url, *auth.access_token, false));
  ASSERT_TRUE(me.get_if<app_message::PresenceIdentity>() != nullptr);
  EXPECT_EQ(me.get_if<app_message::PresenceIdentity>()->email, "new.user@example.com");
  EXPECT_FALSE(me.get_if<app_message::PresenceIdentity>()->name.empty());
  // A refused token is logged and changes nothing.
  auto refused = rt.block_on(fetch_me(http, base_url, "not-a-token", false));
  EXPECT_TRUE(refused.get_if<app_message::Noop>() != nullptr);
  EXPECT_TRUE(logs.contains("WARN app::native_app: GET /api/me returned 401"));

  // The sync client's REST calls go to the base of the sync address, the engine to the address.
  const auto sync_url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/sync";
  auto configured = rt.block_on(configure_collaboration(*auth.access_token, sync_url, "ws://127.0.0.1:9", manager));
  const auto* initialized = configured.get_if<app_message::State>();
  ASSERT_TRUE(initialized != nullptr);
  EXPECT_TRUE(initialized->message.get_if<state::state_message::SyncInitialized>() != nullptr);
  EXPECT_EQ(rt.block_on(manager->client()->api_base_url()), base_url);
  EXPECT_EQ(rt.block_on(manager->client()->auth_token()), *auth.access_token);
}

TEST_F(SignInDevserverTest, RefreshRenewsTheTokenAndARefusedOneSignsInAgain) {
  sign_in("refresh.user@example.com");
  const auto first_token = *auth.access_token;
  const auto first_refresh = *auth.refresh_token;
  // Five seconds of lifetime: the periodic check renews it.
  clock.advance(3s);
  drive(state::AuthMessage{state::auth_message::RefreshTick{}});
  ASSERT_TRUE(auth.is_authenticated());
  EXPECT_NE(*auth.access_token, first_token);
  EXPECT_NE(*auth.refresh_token, first_refresh);
  EXPECT_EQ(store.stored()->access_token, *auth.access_token);

  // The pool is told the new token and reconnects once, as nothing else reconnects it.
  {
    base::LogCapture logs;
    auto done = rt.block_on(token_refresh_reconnect(*auth.access_token, manager));
    EXPECT_TRUE(done.get_if<app_message::Noop>() != nullptr);
    EXPECT_EQ(rt.block_on(manager->client()->auth_token()), *auth.access_token);
    int reconnects = 0;
    for (const auto& line : logs.lines()) reconnects += line.ends_with("Token refreshed, reconnecting collaboration pool");
    EXPECT_EQ(reconnects, 1);
  }

  // The server no longer knows the refresh token: the session ends and a device flow starts.
  auth.refresh_token = first_refresh;
  drive(state::AuthMessage{state::auth_message::RefreshNow{}});
  EXPECT_TRUE(std::holds_alternative<state::auth_state::AwaitingUser>(auth.state));
  EXPECT_FALSE(auth.access_token.has_value());
  EXPECT_FALSE(store.stored().has_value());
}

// The demo user's picture is an image on the devserver: the profile names it, and its download becomes the round
// avatar. A picture the server does not have answers a page that is no image: initials, and no second download.
TEST_F(SignInDevserverTest, TheSignedInUsersPictureBecomesTheirAvatar) {
  sign_in("demo@example.com");
  auto me = rt.block_on(fetch_me(http, base_url, *auth.access_token, false));
  const auto* identity = me.get_if<app_message::PresenceIdentity>();
  ASSERT_NE(identity, nullptr);
  const std::string demo_user(devserver::kDemoUserId);
  ASSERT_EQ(identity->picture, base_url + "/avatars/" + demo_user + ".png");

  state::UserManager profiles;
  const auto apply = [&](AppMessage answer) {
    auto* loaded = answer.get_if<app_message::Profiles>();
    ASSERT_NE(loaded, nullptr);
    (void)profiles.update(std::move(loaded->message), {});
  };
  apply(rt.block_on(download_avatar(http, *identity->picture, demo_user)));
  ASSERT_TRUE(profiles.avatars.contains(demo_user));
  EXPECT_EQ(profiles.avatars.at(demo_user).size(), (toolkit::Size{128, 128}));

  apply(rt.block_on(download_avatar(http, base_url + "/avatars/gone.gif", "u-gone")));
  EXPECT_FALSE(profiles.avatars.contains("u-gone"));
  EXPECT_FALSE(profiles.request_avatar("u-gone"));
}

// A refresh against both servers: the collaboration pool reconnects once and its document is taken with the new
// token, and the sync engine's next connect carries it. The first token has expired by then, so neither server
// would take it.
TEST_F(SignInDevserverTest, ARefreshReconnectsBothConnectionsWithTheNewToken) {
  test_peers::NodePeer collab_server("collab_server.mjs",
                                     std::vector<std::string>{"--port", "0", "--devserver", base_url, "--database",
                                                              (folder / "collab.sqlite3").string(), "--exit-with-stdin"});
  const std::string collab_url = "ws://127.0.0.1:" + std::to_string(collab_server.read_json_line()["port"].get<int>());
  auto engine_transport = std::make_shared<RecordingTransport>();
  sync_lib::SyncClientOptions options;
  options.sync_transport = engine_transport;
  options.engine_timings.backoff_step = 10ms;
  manager = std::make_shared<state::SyncManager>(
      sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>(), std::move(options)).value());

  sign_in("collab.user@example.com");
  const std::string first_token = *auth.access_token;
  const auto sync_url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/sync";
  (void)rt.block_on(configure_collaboration(first_token, sync_url, collab_url, manager));
  manager->client()->start_engine();
  ASSERT_TRUE(eventually(rt, [&] { return !engine_transport->connects().empty(); }));
  EXPECT_TRUE(engine_transport->connects()[0].accepted);

  // A document on the pool, and the server's second sync step for it (the answer to the pool's own first step).
  auto pool = manager->client()->collab_pool();
  auto handle = rt.block_on(pool.subscribe("5d1c9e7a-3f24-4b8e-9a61-2c7d0e4f8b19"));
  ASSERT_TRUE(handle.has_value()) << handle.error().to_string();
  std::atomic<int> second_steps{0};
  (*handle)->set_message_handler([&](sync_lib::hocuspocus::DocumentMessage message) {
    if (message.empty() || message[0] != sync_lib::hocuspocus::kSyncDocumentMessage) return;
    const auto sync = sync_lib::hocuspocus::read_sync_message(std::span(message).subspan(1));
    if (sync && sync->step == 1) ++second_steps;
  });

  clock.advance(3s);
  drive(state::AuthMessage{state::auth_message::RefreshTick{}});
  const std::string new_token = *auth.access_token;
  ASSERT_NE(new_token, first_token);
  clock.advance(3s);  // the first token has expired

  base::LogCapture logs;
  EXPECT_TRUE(rt.block_on(token_refresh_reconnect(new_token, manager)).get_if<app_message::Noop>() != nullptr);
  const auto count = [&](std::string_view text) {
    int found = 0;
    for (const auto& line : logs.lines()) found += line.find(text) != std::string::npos;
    return found;
  };
  EXPECT_EQ(count("Token refreshed, reconnecting collaboration pool"), 1);
  EXPECT_EQ(count("Warming up WebSocket connection to"), 1);
  EXPECT_EQ(rt.block_on(pool.status()), sync_lib::ConnectionStatus::Connected);
  // The pool asks for the kept document again after it authenticated it; only a token the server took is answered.
  EXPECT_TRUE(eventually(rt, [&] { return second_steps.load() > 0; })) << "the document was not taken again";

  // The engine's connection drops; its next connect carries the new token and the server takes it.
  (void)rt.block_on(engine_transport->close());
  ASSERT_TRUE(eventually(rt, [&] {
    const auto connects = engine_transport->connects();
    return connects.size() >= 2 && connects.back().accepted;
  }));
  EXPECT_NE(engine_transport->connects().back().url.find("token=" + base::percent_encode(new_token) + "&"),
            std::string::npos);
  (*handle)->set_message_handler(nullptr);
  rt.block_on(manager->stop());
}

// The refresh's reconnect leaves a connect that is under way alone (it authenticates with the new token) and starts
// one only when the pool is disconnected. The server here accepts the connection and never answers, so the pool
// stays connecting until it closes.
TEST(RefreshReconnectTest, AConnectUnderWayIsNotStartedAgain) {
  runtime::Runtime rt{{.worker_threads = 2}};
  runtime::EnterGuard entered = rt.handle().enter();
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  auto pool = client->collab_pool();
  rt.block_on(pool.set_config("ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "token"));

  base::LogCapture logs;
  const auto count = [&](std::string_view text) {
    int found = 0;
    for (const auto& line : logs.lines()) found += line.find(text) != std::string::npos;
    return found;
  };
  runtime::try_spawn([](sync_lib::CollaborationPool pool) -> runtime::Task<void> {
    (void)co_await pool.warm_up();
  }(pool));
  ASSERT_TRUE(eventually(rt, [&] { return rt.block_on(pool.status()) == sync_lib::ConnectionStatus::Connecting; }));
  rt.block_on(reconnect_unless_connecting(pool));
  EXPECT_EQ(count("Token refreshed, reconnecting collaboration pool"), 0);
  EXPECT_EQ(count("Warming up WebSocket connection to"), 1) << "only the connect that was under way";

  // The server goes: the connect fails, and the next refresh's reconnect is the one that tries (and fails too).
  ::close(silent);
  ASSERT_TRUE(eventually(rt, [&] { return rt.block_on(pool.status()) == sync_lib::ConnectionStatus::Disconnected; }));
  rt.block_on(reconnect_unless_connecting(pool));
  EXPECT_EQ(count("Token refreshed, reconnecting collaboration pool"), 1);
  EXPECT_EQ(count("Warming up WebSocket connection to"), 2);
  EXPECT_EQ(count("Failed to reconnect collaboration after token refresh"), 1);
}

TEST(ProfileBodyTest, MissingOrMistypedMembersFallBack) {
  struct Case {
    const char* body;
    std::optional<app_message::PresenceIdentity> identity;
  };
  using Identity = app_message::PresenceIdentity;
  const Case cases[] = {
      {R"({"name":"Ann","email":"a@x","picture":"http://h/a.png"})", Identity{"Ann", "a@x", "http://h/a.png"}},
      {R"({"email":"only@x"})", Identity{"User", "only@x", std::nullopt}},
      {R"({"name":42,"email":null,"picture":7})", Identity{"User", "", std::nullopt}},
      {R"(["Ann"])", Identity{"User", "", std::nullopt}},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_profile(c.body);
    ASSERT_EQ(read.has_value(), c.identity.has_value()) << c.body;
    if (!read) continue;
    EXPECT_EQ(read->name, c.identity->name) << c.body;
    EXPECT_EQ(read->email, c.identity->email) << c.body;
    EXPECT_EQ(read->picture, c.identity->picture) << c.body;
  }
}

}  // namespace
}  // namespace app::native_app
