// The sign-in against the devserver as the application runs it: the sign-in state's tasks
// and the account tasks that follow, each run on the runtime and its message fed back. The
// devserver's clock is the test's, so a short token lifetime needs no waiting.
#include <base/log.hpp>
#include <base/url.hpp>
#include <devserver/server.hpp>
#include <gtest/gtest.h>
#include <http/client.hpp>
#include <runtime/runtime.hpp>

#include <any>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "native_app/account_tasks.hpp"
#include "native_app/native_app.hpp"
#include "state/auth_manager.hpp"
#include "support/task_runner.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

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
