// The sign-in state's handler: restoring a stored session, the device flow's pacing and
// outcomes, the refresh rules, the e-mail link. Tasks are only built here (their requests
// are tested against servers elsewhere); what matters is whether one is started.
#include "state/auth_manager.hpp"

#include <base/base64.hpp>
#include <base/clock.hpp>
#include <base/log.hpp>
#include <gtest/gtest.h>
#include <runtime/runtime.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor_core_test/fake_providers.hpp"
#include "state/sync_manager_fixture.hpp"
#include "support/recording_opener.hpp"

namespace app::state {
namespace {

using namespace std::chrono_literals;
namespace device_flow = auth::device_flow;

// Seconds since the epoch at which each test's clock starts. Expiries are written as offsets from
// it, so a limit can be tested to the second.
constexpr std::uint64_t kNow = 1'800'000'000;

// Builds the three dot-separated parts of a JWT, header and payload in base64url. The last part is
// a fixed text, so tokens differ by their payload alone.
std::string token_with(const std::string& payload) {
  return base::base64url::encode(R"({"alg":"HS256"})") + "." + base::base64url::encode(payload) + ".sig";
}
// `exp` is an absolute time in epoch seconds, written as a JSON number. Contrast `tokens` below,
// whose lifetime is counted from the moment the answer is handled.
std::string token_expiring_at(std::uint64_t exp) {
  return token_with(R"({"sub":"u-1","exp":)" + std::to_string(exp) + "}");
}

using RecordingOpener = app_test::RecordingOpener;

// Builds a token answer as the server would give it. The lifetime is relative: 120 handled at kNow
// gives an expiry of kNow + 120. A missing refresh token is a case of its own, which poll and
// refresh treat differently.
device_flow::TokenResponse tokens(std::string access, std::optional<std::string> refresh, std::uint64_t lifetime) {
  device_flow::TokenResponse response;
  response.access_token = std::move(access);
  response.refresh_token = std::move(refresh);
  response.expires_in = lifetime;
  return response;
}

// Holds a manager and the fakes it acts on. Tests move time by advancing `clock`, make a fake fail
// by setting its failure, and read the outcome from the public fields of `auth`. State carries
// over from one message to the next, so the order of sends within a test matters.
class SignInFlowTest : public testing::SyncManagerFixture {
 protected:
  SignInFlowTest() : clock(std::chrono::system_clock::time_point{std::chrono::seconds{kNow}}) {
    auth = AuthManager::create("http://127.0.0.1:9", clock);
  }

  // Applies the message; whether the handler started work.
  bool send(AuthMessage message, bool with_sync_manager = true) {
    // Leaving out the sync manager stands for the time before one exists. Restoring then does not
    // sign in, and new tokens are not written to the store.
    const std::optional<SharedSyncManager> manager =
        with_sync_manager ? std::optional<SharedSyncManager>(sync_manager) : std::nullopt;
    // The context is rebuilt for each message and points at the fixture's members, so a failure
    // set between two sends is seen by the next one. The task that `update` returns is dropped at
    // the end of the statement below, after it has been asked whether it is empty.
    const AuthContext context{manager, &store, &opener, clock, &clipboard};
    return !auth.update(std::move(message), context).is_none();
  }

  // Fills the store only; the caller still has to send RestoreSession. A failed ASSERT here leaves
  // this helper but not the calling test.
  void restore_with(const std::string& access, const std::string& refresh) {
    ASSERT_TRUE(store.write({access, refresh}));
  }

  runtime::Runtime rt{{.worker_threads = 0}};
  // Declared after `rt` because members are destroyed in reverse order: the guard has to leave the
  // runtime before the runtime itself goes away.
  runtime::EnterGuard entered = rt.handle().enter();
  base::ManualClock clock;
  platform::MemorySecretStore store;
  RecordingOpener opener;
  editor_core_test::FakeClipboard clipboard;
  AuthManager auth;
};

// Runs each row on a new manager and an emptied store, so no row inherits a session. A stored pair
// signs in at once, even when its token has expired, and the time left decides whether a refresh
// starts too.
TEST_F(SignInFlowTest, RestoreSessionUsesTheStoredPairOrStartsTheDeviceFlow) {
  struct Case {
    const char* name;
    std::optional<std::string> stored_access;  // none: nothing stored
    bool with_sync_manager;
    std::optional<std::string> store_failure;
    bool signed_in;
    std::optional<std::uint64_t> expiry;
    bool starts_work;  // the refresh check when signed in, else the device start
  };
  // The limit is strict: 299 s left is under 300 and refreshes, exactly 300 is not. A token whose
  // `exp` cannot be read counts as good for 3600 s, which is well over the limit, so those rows
  // start nothing.
  const Case cases[] = {
      {"expires in 299 s: refresh right away", token_expiring_at(kNow + 299), true, {}, true, kNow + 299, true},
      {"expires in 300 s: no refresh", token_expiring_at(kNow + 300), true, {}, true, kNow + 300, false},
      {"expired", token_expiring_at(kNow - 10), true, {}, true, kNow - 10, true},
      {"no exp claim: an hour from now", token_with(R"({"sub":"u-1"})"), true, {}, true, kNow + 3600, false},
      {"not a token at all: an hour", std::string("opaque"), true, {}, true, kNow + 3600, false},
      {"nothing stored", std::nullopt, true, {}, false, std::nullopt, true},
      {"no sync manager yet", token_expiring_at(kNow + 3000), false, {}, false, std::nullopt, true},
      {"the store fails", token_expiring_at(kNow + 3000), true, std::string("locked"), false, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auth = AuthManager::create("http://127.0.0.1:9", clock);
    ASSERT_TRUE(store.erase());
    if (c.stored_access) restore_with(*c.stored_access, "r-1");
    // Set after the pair was written, since that write is asserted to succeed. It is cleared again
    // right after the send, before the next row erases and writes.
    store.fail_with(c.store_failure);
    EXPECT_EQ(send(AuthMessage{auth_message::RestoreSession{}}, c.with_sync_manager), c.starts_work);
    store.fail_with(std::nullopt);
    EXPECT_EQ(auth.is_authenticated(), c.signed_in);
    EXPECT_EQ(auth.expiry, c.expiry);
    if (c.signed_in) {
      // `Authenticated` takes the refresh token first and the access token second, the reverse of
      // the stored pair. Both are strings, so swapping them would still compile.
      EXPECT_EQ(auth.state, AuthState(auth_state::Authenticated{"r-1", *c.stored_access}));
      EXPECT_EQ(auth.refresh_token, "r-1");
    } else {
      EXPECT_EQ(auth.state, AuthState(auth_state::Idle{})) << "the state waits for the device code";
    }
  }

  // Without a sign-in address nothing is requested and nothing read.
  auth = AuthManager::create("", clock);
  // A valid pair is stored on purpose: with an address and a sync manager it would sign in, so
  // staying signed out can be put down to the empty address.
  restore_with(token_expiring_at(kNow + 3000), "r-1");
  EXPECT_FALSE(send(AuthMessage{auth_message::RestoreSession{}}));
  EXPECT_FALSE(auth.is_authenticated());
}

TEST_F(SignInFlowTest, DeviceCodeAndPollPacing) {
  const std::string answer =
      R"({"device_code":"dc-1","user_code":"ABCD","verification_uri":"http://x/device",)"
      R"("verification_uri_complete":"http://x/device?user_code=ABCD","expires_in":600,"interval":5})";
  auto response = device_flow::DeviceCodeResponse::from_json(answer);
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_FALSE(send(AuthMessage{auth_message::PollTick{}})) << "no device code yet";
  // Receiving the code starts no task by itself; polling waits for the ticks. The second member of
  // the started flow leaves no trace in the state checked below.
  EXPECT_FALSE(send(AuthMessage{auth_message::DeviceCodeReceived{device_flow::StartedFlow{*response, "ignored"}}}));
  // The address kept is the complete one, which already carries the user code, and not the plain
  // `verification_uri`.
  EXPECT_EQ(auth.state, AuthState(auth_state::AwaitingUser{"http://x/device?user_code=ABCD", "ABCD"}));
  EXPECT_EQ(auth.device_code, "dc-1");
  EXPECT_EQ(auth.poll_interval, 5u);
  EXPECT_EQ(auth.verification_address, "http://x/device?user_code=ABCD");

  // One poll per interval, however many ticks arrive (a pending answer is a tick too).
  EXPECT_TRUE(send(AuthMessage{auth_message::PollTick{}}));
  // The first tick polled at once, without waiting an interval. From that poll 4999 ms is still
  // short of the 5 s interval, and one more millisecond reaches it.
  clock.advance(4999ms);
  EXPECT_FALSE(send(AuthMessage{auth_message::PollTick{}}));
  clock.advance(1ms);
  EXPECT_TRUE(send(AuthMessage{auth_message::PollTick{}}));
  EXPECT_FALSE(send(AuthMessage{auth_message::PollTick{}}));

  // An interval of 0 polls on every tick.
  auto eager = *response;
  // The clock stands still across both ticks below: zero time passed already satisfies an interval
  // of zero.
  eager.interval = 0;
  send(AuthMessage{auth_message::DeviceCodeReceived{device_flow::StartedFlow{eager, ""}}});
  EXPECT_TRUE(send(AuthMessage{auth_message::PollTick{}}));
  EXPECT_TRUE(send(AuthMessage{auth_message::PollTick{}}));
}

TEST_F(SignInFlowTest, FailuresBecomeTheScreensText) {
  // A start answer without one of its members fails as a whole: no code, no polling.
  const auto incomplete = device_flow::DeviceCodeResponse::from_json(
      R"({"device_code":"dc","user_code":"U","verification_uri":"v","expires_in":1,"interval":1})");
  // The answer lacks `verification_uri_complete`, which the answer in the pacing test has. That
  // member is therefore required, although a plain `verification_uri` is present.
  ASSERT_FALSE(incomplete.has_value());
  send(AuthMessage{auth_message::DeviceCodeReceived{std::unexpected(incomplete.error())}});
  ASSERT_TRUE(std::holds_alternative<auth_state::Error>(auth.state));
  // The parse error passes through `user_facing_error` before it reaches the screen, so the
  // expected text is computed with the same function rather than spelled out.
  EXPECT_EQ(std::get<auth_state::Error>(auth.state).message, auth_manager::user_facing_error(incomplete.error()));
  EXPECT_FALSE(auth.device_code.has_value());
  EXPECT_FALSE(send(AuthMessage{auth_message::PollTick{}}));

  auth = AuthManager::create("http://127.0.0.1:9", clock);
  send(AuthMessage{auth_message::SignInTimedOut{}});
  EXPECT_EQ(auth.state, AuthState(auth_state::Error{"Connection timeout. Please check your network and try again."}));

  // Sent while the manager is still in the timeout's error state: the newer failure replaces the
  // older text, and this message reaches the screen unchanged.
  send(AuthMessage{auth_message::PollResult{std::unexpected(std::string("Device code expired or not found"))}});
  EXPECT_EQ(auth.state, AuthState(auth_state::Error{"Device code expired or not found"}));
}

// Follows one session through its answers, each step building on the tokens the step before left
// behind. Reordering the sends would change what the later expectations mean.
TEST_F(SignInFlowTest, TokensAreKeptAsThePollAndTheRefreshGiveThem) {
  // A poll answer without a refresh token stores the empty text.
  EXPECT_FALSE(send(AuthMessage{auth_message::PollResult{tokens("a-1", std::nullopt, 120)}}));
  EXPECT_EQ(auth.state, AuthState(auth_state::Authenticated{"", "a-1"}));
  EXPECT_EQ(store.stored(), (platform::SessionTokens{"a-1", ""}));
  EXPECT_EQ(auth.expiry, kNow + 120);

  send(AuthMessage{auth_message::PollResult{tokens("a-2", "r-2", 60)}});
  // A refresh answer without one keeps the previous refresh token.
  clock.advance(30s);
  send(AuthMessage{auth_message::RefreshResult{tokens("a-3", std::nullopt, 600)}});
  EXPECT_EQ(auth.state, AuthState(auth_state::Authenticated{"r-2", "a-3"}));
  EXPECT_EQ(store.stored(), (platform::SessionTokens{"a-3", "r-2"}));
  // The lifetime counts from the moment the answer is handled, 30 s after the start: kNow + 630.
  // The previous expiry of kNow + 60 plays no part.
  EXPECT_EQ(auth.expiry, kNow + 30 + 600);

  // Without a sync manager the tokens live in memory only; a failing store is no failure.
  send(AuthMessage{auth_message::RefreshResult{tokens("a-4", "r-4", 600)}}, false);
  EXPECT_EQ(store.stored(), (platform::SessionTokens{"a-3", "r-2"}));
  store.fail_with("locked");
  send(AuthMessage{auth_message::RefreshResult{tokens("a-5", "r-5", 600)}});
  EXPECT_EQ(auth.access_token, "a-5");
  // The store has to work again before the refused refresh, because that step is expected to empty
  // it.
  store.fail_with(std::nullopt);

  // A refused refresh ends the session and signs in again.
  EXPECT_TRUE(send(AuthMessage{auth_message::RefreshResult{std::unexpected(std::string("Token refresh error: no"))}}));
  EXPECT_EQ(auth.state, AuthState(auth_state::Idle{}));
  EXPECT_FALSE(auth.access_token || auth.refresh_token || auth.expiry);
  // The stored pair must go as well, or the next RestoreSession would sign in with the tokens that
  // were just refused.
  EXPECT_FALSE(store.stored().has_value());
}

// Sets the two fields directly instead of signing in, since the decision rests on them and the
// clock. The periodic tick applies the five-minute limit; RefreshNow skips it and needs just a
// refresh token.
TEST_F(SignInFlowTest, RefreshStartsUnderFiveMinutesLeftOrWhenAskedFor) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> expiry;
    std::optional<std::string> refresh_token;
    bool tick_refreshes;
    bool now_refreshes;
  };
  const Case cases[] = {
      {"299 s left", kNow + 299, "r", true, true},
      {"300 s left", kNow + 300, "r", false, true},
      {"expired", kNow - 1, "r", true, true},
      {"no expiry", std::nullopt, "r", false, true},
      {"no refresh token", kNow + 10, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auth.expiry = c.expiry;
    auth.refresh_token = c.refresh_token;
    EXPECT_EQ(send(AuthMessage{auth_message::RefreshTick{}}), c.tick_refreshes);
    // Sent right after the tick on the same manager. Where the tick already started a refresh, as
    // with 299 s left, RefreshNow still starts another.
    EXPECT_EQ(send(AuthMessage{auth_message::RefreshNow{}}), c.now_refreshes);
  }
}

TEST_F(SignInFlowTest, EmailLinkOpensTheVerificationPageWithTheAddress) {
  struct Case {
    const char* name;
    std::optional<std::string> verification;
    std::string email;
    std::optional<std::string> failure;
    std::vector<std::string> opened;
    bool link_opened;
    std::optional<std::string> email_error;
  };
  // The parameters are joined with `&` when the address has a query and with `?` otherwise. The
  // e-mail is percent-encoded untrimmed, outer spaces included, yet an address of spaces alone
  // counts as empty and opens nothing. With no page known, the flag is set without any browser
  // call or error.
  const Case cases[] = {
      {"a query already there", "http://x/device?user_code=AB", " a b@c.d ", std::nullopt,
       {"http://x/device?user_code=AB&provider=email&email=%20a%20b%40c.d%20"}, true, std::nullopt},
      {"no query yet", "http://x/device", "me@x.io", std::nullopt, {"http://x/device?provider=email&email=me%40x.io"},
       true, std::nullopt},
      {"only spaces", "http://x/device", "   ", std::nullopt, {}, false, std::nullopt},
      {"the browser fails", "http://x/device", "me@x.io", std::string("no xdg-open"),
       {"http://x/device?provider=email&email=me%40x.io"}, false, std::string("Could not open browser")},
      {"no page known yet", std::nullopt, "me@x.io", std::nullopt, {}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auth = AuthManager::create("http://127.0.0.1:9", clock);
    auth.verification_address = c.verification;
    opener.opened.clear();
    opener.failure = c.failure;
    base::LogCapture logs;
    // The address travels in the manager's state, not in SubmitEmail, so this message has to come
    // first.
    send(AuthMessage{auth_message::EmailChanged{c.email}});
    EXPECT_FALSE(send(AuthMessage{auth_message::SubmitEmail{}}));
    EXPECT_EQ(opener.opened, c.opened);
    EXPECT_EQ(auth.email_link_opened, c.link_opened);
    EXPECT_EQ(auth.email_error, c.email_error);
    // The opener's own reason goes to the log, while the screen gets the general text checked
    // above. The attempt is still recorded in `opened`.
    EXPECT_EQ(logs.contains("ERROR app::state::auth_manager: Failed to open browser for email: no xdg-open"), c.failure.has_value());
  }
  send(AuthMessage{auth_message::MarkEmailLinkOpened{}});
  EXPECT_TRUE(auth.email_link_opened);
}

TEST_F(SignInFlowTest, ALinkNoBrowserOpenedIsKeptToBeCopied) {
  const std::string link = "http://x/device?provider=email&email=me%40x.io";
  auth.verification_address = "http://x/device";
  opener.failure = "no xdg-open";
  send(AuthMessage{auth_message::EmailChanged{"me@x.io"}});
  send(AuthMessage{auth_message::SubmitEmail{}});
  // The complete link is kept, with the encoded address in it, so the user can paste it into a
  // browser by hand.
  ASSERT_EQ(auth.unopened_email_link, link);
  EXPECT_EQ(auth.email_error, "Could not open browser");

  {
    base::LogCapture logs;
    clipboard.failure = editor_core::providers::ClipboardError{editor_core::providers::ClipboardError::Kind::AccessDenied,
                                                               "locked"};
    EXPECT_FALSE(send(AuthMessage{auth_message::CopyEmailLink{}}));
    // The flag follows the real outcome: it stays unset when the clipboard refuses, and the kept
    // link survives for the second try below.
    EXPECT_FALSE(auth.email_link_copied);
    EXPECT_TRUE(logs.contains("ERROR app::state::auth_manager: Failed to copy the sign-in link: locked"));
  }
  clipboard.failure.reset();
  EXPECT_FALSE(send(AuthMessage{auth_message::CopyEmailLink{}}));
  EXPECT_EQ(clipboard.text, link);
  EXPECT_TRUE(auth.email_link_copied);

  // The same address again keeps the link; another one drops it, the old link being for the old address.
  send(AuthMessage{auth_message::EmailChanged{"me@x.io"}});
  EXPECT_EQ(auth.unopened_email_link, link);
  EXPECT_TRUE(auth.email_link_copied);
  send(AuthMessage{auth_message::EmailChanged{"me@x.ion"}});
  EXPECT_EQ(auth.unopened_email_link, std::nullopt);
  EXPECT_FALSE(auth.email_link_copied);
  // A marker text: if the copy wrote anything, even an empty string, it would be overwritten.
  clipboard.text = "before";
  send(AuthMessage{auth_message::CopyEmailLink{}});
  EXPECT_EQ(clipboard.text, "before") << "no link: nothing copied";

  // A failed attempt, then one that opens: the link goes, the flag of a sent link is set.
  send(AuthMessage{auth_message::SubmitEmail{}});
  ASSERT_TRUE(auth.unopened_email_link.has_value());
  opener.failure.reset();
  send(AuthMessage{auth_message::SubmitEmail{}});
  EXPECT_EQ(auth.unopened_email_link, std::nullopt);
  EXPECT_TRUE(auth.email_link_opened);
}

}  // namespace
}  // namespace app::state
