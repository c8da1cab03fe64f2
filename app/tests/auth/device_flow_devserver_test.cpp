// The whole device sign-in against the devserver: start, pending, approval on its page,
// authorized, refresh with rotation, and the expiry of an unused code; nothing it logs
// holds a code or a token.
#include <base/base64.hpp>
#include <base/log.hpp>
#include <base/url.hpp>
#include <devserver/server.hpp>
#include <devserver/token.hpp>
#include <gtest/gtest.h>
#include <http/client.hpp>
#include <nlohmann/json.hpp>
#include <runtime/runtime.hpp>

#include <chrono>
#include <filesystem>
#include <string>

#include "auth/device_flow.hpp"
#include "state/auth_manager.hpp"

namespace app::auth::device_flow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Given to the server as its token lifetime and compared below with both `expires_in` and the
// expiry inside the token, so the two figures are held to one source.
constexpr std::int64_t kTokenTtl = 120;

// The server works on its own runtime with two worker threads, while `rt` has none and advances
// only while the test thread sits in `block_on`. The server gets a handle to `server_runtime` and
// a pointer to `clock`, so both are declared before it and are therefore destroyed after it.
class DeviceFlowDevserverTest : public ::testing::Test {
 protected:
  DeviceFlowDevserverTest() {
    // The process id keeps test programs running at the same time out of each other's folder; the
    // removal below clears what an earlier run with the same id may have left.
    folder = fs::temp_directory_path() / fmt::format("varlo-device-flow-{}", ::getpid());
    fs::remove_all(folder);
    // A fixed system time makes expiries exact numbers: a token issued now must expire at
    // 1'800'000'000 + 120 = 1'800'000'120.
    clock.set_system(std::chrono::system_clock::time_point{std::chrono::seconds{1'800'000'000}});
    auto started = devserver::Server::start(
        server_runtime.handle(), {.port = 0, .data_dir = folder, .clock = &clock, .token_ttl_secs = kTokenTtl});
    if (!started) ADD_FAILURE() << started.error();
    server = std::move(*started);
    // The server was started on port 0, which lets the system pick a free one, so the address can
    // be built only after the start.
    base_url = "http://127.0.0.1:" + std::to_string(server->port());
    client = std::make_shared<const DeviceFlowClient>(base_url);
  }
  ~DeviceFlowDevserverTest() override {
    // The server is stopped before its data folder is deleted from under it.
    server->stop();
    fs::remove_all(folder);
  }

  // ASSERT macros need a void function, so a failure is recorded with EXPECT and an empty flow is
  // returned for the caller to go on with.
  StartedFlow start_flow() {
    auto started = rt.block_on(start(client));
    EXPECT_TRUE(started.has_value()) << started.error();
    return started.value_or(StartedFlow{});
  }

  std::expected<DevicePollOutcome, std::string> poll(const std::string& device_code) {
    return rt.block_on(poll_status(client, device_code));
  }

  // What the browser does: open the page, then send its form.
  http::Response approve(const std::string& browser_url, const std::string& user_code, const std::string& email) {
    const http::Client browser;
    auto page = rt.block_on(browser.send({.url = state::auth_manager::email_verification_url(browser_url, email)}));
    EXPECT_TRUE(page.has_value());
    EXPECT_EQ(page->status, 200);
    // The POST further down is written by hand, not taken from the page, so these checks tie the
    // two together: the same action path, and the user code already filled in.
    EXPECT_NE(page->body.find("<form method=\"post\" action=\"/auth/device/approve\">"), std::string::npos);
    EXPECT_NE(page->body.find("value=\"" + user_code + "\""), std::string::npos);
    auto sent = rt.block_on(browser.send({.method = "POST",
                                          .url = base_url + "/auth/device/approve",
                                          .headers = {{"content-type", "application/x-www-form-urlencoded"}},
                                          .body = "user_code=" + user_code + "&email=" + base::percent_encode(email)}));
    EXPECT_TRUE(sent.has_value());
    return sent.value_or(http::Response{});
  }

  // Checks the signature with the key kept in the server's own data folder, then returns the user
  // the token names, or "" after a recorded failure. The time passed in is the clock's starting
  // value, which holds as long as the calling test does not advance the clock.
  std::string subject_of(const std::string& access_token) {
    const auto key = devserver::SigningKey::load_or_create(folder);
    const auto claims = devserver::verify_token(*key, access_token, 1'800'000'000);
    EXPECT_TRUE(claims.has_value()) << access_token;
    return claims ? claims->user_id : "";
  }

  fs::path folder;
  base::ManualClock clock;
  runtime::Runtime server_runtime{{.worker_threads = 2}};
  std::unique_ptr<devserver::Server> server;
  std::string base_url;
  runtime::Runtime rt{{.worker_threads = 0}};
  SharedDeviceFlowClient client;
};

TEST_F(DeviceFlowDevserverTest, SignInApprovalAuthorizesAndRefreshRotates) {
  // Capturing starts before the first request, so the search at the end covers the whole sign-in.
  base::LogCapture logs;
  const auto flow = start_flow();
  EXPECT_TRUE(flow.browser_url.starts_with(base_url + "/auth/device?user_code=")) << flow.browser_url;
  EXPECT_EQ(flow.response.verification_uri, base_url + "/auth/device");
  // Encoding that changes nothing shows the device code has no character that would need escaping
  // in a URL.
  EXPECT_EQ(base::percent_encode(flow.response.device_code), flow.response.device_code) << "URL-safe code";
  EXPECT_EQ(poll(flow.response.device_code), DevicePollOutcome{Pending{}});

  const auto approved = approve(flow.browser_url, flow.response.user_code, "new.user@example.com");
  EXPECT_EQ(approved.status, 200) << approved.body;
  const auto outcome = poll(flow.response.device_code);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_TRUE(std::holds_alternative<Authorized>(*outcome));
  const auto tokens = std::get<Authorized>(*outcome).tokens;
  EXPECT_EQ(tokens.expires_in, static_cast<std::uint64_t>(kTokenTtl));
  // This expiry is read out of the token itself, so it must agree with the `expires_in` that came
  // beside it: 1'800'000'120.
  EXPECT_EQ(state::auth_manager::token_expiry(tokens.access_token), 1'800'000'000u + kTokenTtl);
  // The refresh token is optional and is dereferenced several times below, so the test has to stop
  // here without one.
  ASSERT_TRUE(tokens.refresh_token.has_value());
  const std::string user = subject_of(tokens.access_token);
  // The code is spent once its tokens are out.
  EXPECT_EQ(poll(flow.response.device_code), std::unexpected(std::string("Device code expired or not found")));

  // Rotation in three steps: the first refresh hands out a different refresh token, the used one
  // is then refused, and the new one still works after that refusal.
  const auto renewed = rt.block_on(state::auth_manager::refresh_task(client, *tokens.refresh_token));
  ASSERT_TRUE(renewed.has_value()) << renewed.error();
  EXPECT_NE(renewed->refresh_token, tokens.refresh_token);
  EXPECT_EQ(subject_of(renewed->access_token), user);
  EXPECT_EQ(rt.block_on(refresh_token(client, *tokens.refresh_token)),
            std::unexpected(std::string("Token refresh error: invalid refresh token")));
  EXPECT_TRUE(rt.block_on(refresh_token(client, *renewed->refresh_token)).has_value());

  // The same address signs in as the same user, who was created only once.
  const auto again = start_flow();
  // A second flow has its own codes; the email address is what links it to the user of the first.
  EXPECT_EQ(approve(again.browser_url, again.response.user_code, "new.user@example.com").status, 200);
  const auto second = poll(again.response.device_code);
  ASSERT_TRUE(second && std::holds_alternative<Authorized>(*second));
  EXPECT_EQ(subject_of(std::get<Authorized>(*second).tokens.access_token), user);

  // By now the log also covers the refused poll and the refused refresh, where an error message
  // could easily have quoted the code or token it was given.
  for (const auto& line : logs.lines()) {
    for (const auto& secret : {flow.response.device_code, flow.response.user_code, tokens.access_token,
                               *tokens.refresh_token, renewed->access_token}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST_F(DeviceFlowDevserverTest, UnapprovedCodeExpiresAndUnknownCodesAreRefused) {
  const auto flow = start_flow();
  EXPECT_EQ(poll(flow.response.device_code), DevicePollOutcome{Pending{}});
  // Moving the clock by exactly `expires_in` tests the boundary: the code is already refused at
  // that second, not one later. No real time passes.
  clock.advance(std::chrono::seconds(flow.response.expires_in));
  // Expired, spent and unknown codes give the same message, so the client cannot tell them apart.
  EXPECT_EQ(poll(flow.response.device_code), std::unexpected(std::string("Device code expired or not found")));
  // `approve` still expects the page itself to answer 200 with its form; it is the submitted form
  // that gets 404 once the code has expired.
  EXPECT_EQ(approve(flow.browser_url, flow.response.user_code, "late@example.com").status, 404);
  EXPECT_EQ(poll("no-such-code"), std::unexpected(std::string("Device code expired or not found")));
  EXPECT_EQ(rt.block_on(refresh_token(client, "never-issued")),
            std::unexpected(std::string("Token refresh error: invalid refresh token")));
}

}  // namespace
}  // namespace app::auth::device_flow
