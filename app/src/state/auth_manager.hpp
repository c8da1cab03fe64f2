// The sign-in state (AuthManager) and its handler, which drives the device-code sign-in,
// restores a stored session at start, renews the access token before it runs out and turns
// failures into the sign-in screen's texts; and its helpers: the expiry claim of an access
// token, the wall-clock tests on the session's expiry, the verification page's address with
// the chosen sign-in provider, the session's tokens in the secret store, and the refresh
// tasks.
//
// Thread-safety: AuthManager lives on the main thread and only its handler changes it; the
// requests run as tasks on the application runtime and report back as AuthMessages. The
// pure functions (the clock is read, never changed) are safe from any thread; the token
// storage runs where its store may be used (the main thread).
#pragma once

#include <base/clock.hpp>
#include <runtime/task.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "auth/device_flow.hpp"
#include "editor_core/providers/clipboard.hpp"
#include "editor_core/providers/url_opener.hpp"
#include "platform/secret_store.hpp"
#include "state/sync_manager.hpp"
#include "toolkit/task.hpp"

namespace app::state {

namespace auth_message {
// Start-up (after the sync client is built) and sign-out: use the stored session, or sign in.
struct RestoreSession {};
struct DeviceCodeReceived {
  std::expected<auth::device_flow::StartedFlow, std::string> outcome;
};
// The poll timer, and a poll that the server answered with "pending".
struct PollTick {};
struct PollResult {
  std::expected<auth::device_flow::TokenResponse, std::string> outcome;
};
struct SignInTimedOut {};
struct RefreshTick {};
struct RefreshResult {
  std::expected<auth::device_flow::TokenResponse, std::string> outcome;
};
// A fresh token is needed now, whatever the expiry says.
struct RefreshNow {};
struct EmailChanged {
  std::string text;
};
struct SubmitEmail {};
struct MarkEmailLinkOpened {};
// The e-mail sign-in link the browser could not be opened on goes to the clipboard.
struct CopyEmailLink {};
}  // namespace auth_message

struct AuthMessage {
  std::variant<auth_message::RestoreSession, auth_message::DeviceCodeReceived, auth_message::PollTick,
               auth_message::PollResult, auth_message::SignInTimedOut, auth_message::RefreshTick,
               auth_message::RefreshResult, auth_message::RefreshNow, auth_message::EmailChanged,
               auth_message::SubmitEmail, auth_message::MarkEmailLinkOpened, auth_message::CopyEmailLink>
      value;
};

namespace auth_state {
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
// The two texts the sign-in screen shows while the user signs in in the browser.
struct AwaitingUser {
  std::string verification_link;
  std::string user_code;
  friend bool operator==(const AwaitingUser&, const AwaitingUser&) = default;
};
struct Authenticated {
  std::string refresh_token;
  std::string access_token;
  friend bool operator==(const Authenticated&, const Authenticated&) = default;
};
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace auth_state

// The subscription chooses its sign-in timer by this kind.
using AuthState = std::variant<auth_state::Idle, auth_state::AwaitingUser, auth_state::Authenticated, auth_state::Error>;

// What the handler works with besides its own record. The token store is only used while a
// sync manager exists: before the sync client is built there is no session to restore.
struct AuthContext {
  const std::optional<SharedSyncManager>& sync_manager;
  platform::SecretStore* secret_store = nullptr;
  editor_core::providers::UrlOpener* url_opener = nullptr;
  const base::Clock& clock = base::real_clock();
  editor_core::providers::ClipboardProvider* clipboard = nullptr;
};

// The window's sign-in state.
struct AuthManager {
  static constexpr std::uint64_t kDefaultPollIntervalSecs = 5;
  static constexpr std::uint64_t kAssumedLifetimeSecs = 3600;

  std::optional<std::uint64_t> expiry;
  AuthState state = auth_state::Idle{};
  std::string email;
  // None without an API base address: nothing is requested then.
  auth::device_flow::SharedDeviceFlowClient client;
  std::optional<std::string> device_code;
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> email_error;
  std::optional<std::string> verification_address;
  std::optional<std::chrono::steady_clock::time_point> sign_in_started;
  std::optional<std::chrono::steady_clock::time_point> last_poll;
  std::uint64_t poll_interval = kDefaultPollIntervalSecs;
  bool email_link_opened = false;
  // The e-mail sign-in link when no browser could be opened on it: the sign-in screen shows it, to be opened
  // elsewhere. Cleared by an edit of the address and by a link that opens.
  std::optional<std::string> unopened_email_link;
  // That link went to the clipboard.
  bool email_link_copied = false;

  // A fresh record over the sign-in API at `api_base` (empty: none); its sign-in attempt
  // starts now.
  static AuthManager create(std::string_view api_base, const base::Clock& clock = base::real_clock());

  bool is_authenticated() const { return std::holds_alternative<auth_state::Authenticated>(state); }

  // Applies one message; the task yields AuthMessages. Main thread, inside the application
  // runtime (the requests are spawned on it).
  toolkit::Task update(AuthMessage message, const AuthContext& context);
};

}  // namespace app::state

namespace app::state::auth_manager {

// The access token's "exp" claim in Unix seconds, read without checking the signature.
// None for anything but a token of at least three dot-separated parts whose second part
// is unpadded base64url of a JSON object holding a non-negative whole "exp".
std::optional<std::uint64_t> token_expiry(std::string_view access_token);

// Wall-clock seconds since the Unix epoch; 0 while the clock is before the epoch.
std::uint64_t now_unix_secs(const base::Clock& clock = base::real_clock());

// A set expiry that has been reached.
bool is_expired(std::optional<std::uint64_t> expiry, const base::Clock& clock = base::real_clock());

// A set expiry less than five minutes away (or already past): time to renew the token.
bool expires_soon(std::optional<std::uint64_t> expiry, const base::Clock& clock = base::real_clock());

// What the sign-in screen shows for a failure: gateway pages and network failures become
// one plain sentence each, and long texts are cut to their first 100 bytes (never inside a
// character) followed by "...".
std::string user_facing_error(std::string_view error);

// The verification page with the e-mail provider chosen and the address filled in. The
// address is sent as typed, white space included, percent-encoded byte by byte.
std::string email_verification_url(std::string_view verification_url, std::string_view email);

// The verification page with another provider ("google", "apple") chosen.
std::string provider_verification_url(std::string_view verification_url, std::string_view provider);

// Keeps the pair for the next start, both tokens or neither; the error is the store's text.
std::expected<void, std::string> store_tokens(platform::SecretStore& store, std::string_view access_token,
                                              std::string_view refresh_token);

// Forgets the stored pair (sign-out, a failed refresh); the error is the store's text.
std::expected<void, std::string> clear_tokens(platform::SecretStore& store);

// The pair a previous run stored. Errors: "No access token found" when nothing is stored,
// else the store's text.
std::expected<platform::SessionTokens, std::string> restore_tokens(const platform::SecretStore& store);

// Renews the tokens with `refresh_token` (device_flow::refresh_token on the shared client).
runtime::Task<std::expected<auth::device_flow::TokenResponse, std::string>> refresh_task(
    auth::device_flow::SharedDeviceFlowClient client, std::string refresh_token);

// Ends at once: the sign-in state answers it by checking the expiry again.
runtime::Task<void> refresh_check_task();

}  // namespace app::state::auth_manager
