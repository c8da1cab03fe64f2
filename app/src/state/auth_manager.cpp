/*
 * Signs the user in through the device flow, keeps the session's tokens and renews them before
 * they run out. Everything passes through AuthManager::update: a message comes in, the state
 * changes, and at most one background task is returned, whose result arrives as a later message. A
 * stored session leads straight to Authenticated; otherwise a device code is requested, ticks poll
 * for the answer, and a PollResult ends the wait. The tokens live in the secret store, in the
 * manager's fields and in the Authenticated state, so a change has to reach all three.
 */
#include "state/auth_manager.hpp"

#include <base/base64.hpp>
#include <base/json_reader.hpp>
#include <base/log.hpp>
#include <base/url.hpp>
#include <base/unicode.hpp>
#include <base/utf8.hpp>

#include <array>
#include <chrono>
#include <utility>

#include "platform/rt.hpp"
#include "state/token_claims.hpp"
#include "toolkit/runtime_task.hpp"

namespace app::state::auth_manager {

namespace {

// Under this many seconds left, the access token is renewed.
constexpr std::uint64_t kRenewWithinSecs = 300;
// Longer error texts are cut for the sign-in screen.
constexpr std::size_t kLongestShownError = 200;
// Counted in bytes, like the limit above; with the dots a cut text has at most 103.
constexpr std::size_t kShownPrefixOfLongError = 100;

// The search is case-sensitive, and an empty list of needles gives false.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (const auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

// Leaves the address ready for a first parameter: "a/b" becomes "a/b?", while "a/b?c=1" becomes
// "a/b?c=1&".
std::string with_query_separator(std::string_view url) {
  std::string out(url);
  out += url.find('?') == std::string_view::npos ? '?' : '&';
  return out;
}

}  // namespace

// Reads the middle part of a dot-separated token; the signature part is not looked at. Fewer than
// two dots, a payload that does not decode, or JSON that is not an object all give none.
std::optional<base::json::Document> token_claims(std::string_view access_token) {
  const auto first_dot = access_token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const auto second_dot = access_token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return std::nullopt;
  // For "aa.bbbb.cc" the dots are at 2 and 7, so 4 characters are taken from position 3.
  const auto payload = base::base64url::decode(access_token.substr(first_dot + 1, second_dot - first_dot - 1));
  if (!payload) return std::nullopt;
  auto document = base::json::Document::parse(*payload);
  if (!document || document->root().kind() != base::json::Kind::Object) return std::nullopt;
  return std::move(*document);
}

std::optional<std::uint64_t> token_expiry(std::string_view access_token) {
  const auto claims = token_claims(access_token);
  if (!claims) return std::nullopt;
  std::optional<std::uint64_t> expiry;
  // A claim written twice counts as written last, as a JSON object reader that overwrites
  // repeated keys would see it.
  for (const auto member : claims->root().members()) {
    if (member.key != "exp") continue;
    const bool is_whole = member.value.kind() == base::json::Kind::Number &&
                          member.value.number_kind() == base::json::NumberKind::Unsigned;
    // Assigned even when the value is no unsigned whole number, so a later "exp" of text or a
    // fraction wipes out an earlier good one.
    expiry = is_whole ? std::optional(member.value.unsigned_integer()) : std::nullopt;
  }
  return expiry;
}

std::uint64_t now_unix_secs(const base::Clock& clock) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(clock.system_now().time_since_epoch());
  // A clock set before 1970 gives 0; the plain cast would turn the negative count into a huge time
  // and make tokens look long expired.
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

// A token counts as expired from the very second of its expiry. An unknown expiry is never
// expired.
bool is_expired(std::optional<std::uint64_t> expiry, const base::Clock& clock) {
  return expiry.has_value() && now_unix_secs(clock) >= *expiry;
}

bool expires_soon(std::optional<std::uint64_t> expiry, const base::Clock& clock) {
  if (!expiry) return false;
  const auto now = now_unix_secs(clock);
  // The numbers are unsigned, so a past expiry must be caught before the subtraction or it would
  // wrap to a huge remainder. With expiry 1000, time 700 leaves 300 and gives false, 701 leaves
  // 299 and gives true. An expired token leaves 0 and so also counts as expiring soon.
  const auto remaining = *expiry > now ? *expiry - now : 0;
  return remaining < kRenewWithinSecs;
}

// Turns a raw error into text for the sign-in screen. The order decides when several rules fit: a
// "502" page that also mentions a timeout is reported as the server being unavailable.
std::string user_facing_error(std::string_view error) {
  if (contains_any(error, {"<html", "<!DOCTYPE", "502", "Bad Gateway"})) {
    return "Server is temporarily unavailable. Please try again in a moment.";
  }
  if (contains_any(error, {"connection", "timeout", "timed out"})) {
    return "Unable to reach the server. Please check your internet connection.";
  }
  if (error.size() <= kLongestShownError) return std::string(error);
  // A cut inside a character moves back to its first byte, so the text stays valid UTF-8.
  std::string shown(base::utf8::prefix_at_boundary(error, kShownPrefixOfLongError));
  shown += "...";
  return shown;
}

std::string email_verification_url(std::string_view verification_url, std::string_view email) {
  auto url = with_query_separator(verification_url);
  url += "provider=email&email=";
  // Encoding keeps a "&" or "=" in the typed text from being read as part of the query's own
  // structure.
  url += base::percent_encode(email);
  return url;
}

std::string provider_verification_url(std::string_view verification_url, std::string_view provider) {
  auto url = with_query_separator(verification_url);
  url += "provider=";
  url += base::percent_encode(provider);
  return url;
}

std::expected<void, std::string> store_tokens(platform::SecretStore& store, std::string_view access_token,
                                              std::string_view refresh_token) {
  return store.write(platform::SessionTokens{std::string(access_token), std::string(refresh_token)});
}

std::expected<void, std::string> clear_tokens(platform::SecretStore& store) { return store.erase(); }

// Two layers are unwrapped: the read itself can fail, or it can succeed and find nothing. The
// second becomes an error too, so a caller that gets a value has tokens.
std::expected<platform::SessionTokens, std::string> restore_tokens(const platform::SecretStore& store) {
  auto stored = store.read();
  if (!stored) return std::unexpected(std::move(stored).error());
  if (!*stored) return std::unexpected(std::string("No access token found"));
  return std::move(**stored);
}

// Both arguments are taken by value because the coroutine may run on after its caller has
// returned; its frame then owns them.
runtime::Task<std::expected<auth::device_flow::TokenResponse, std::string>> refresh_task(
    auth::device_flow::SharedDeviceFlowClient client, std::string refresh_token) {
  co_return co_await auth::device_flow::refresh_token(std::move(client), std::move(refresh_token));
}

// Does no work; it exists so that refresh_check gets a message back through the runtime.
runtime::Task<void> refresh_check_task() { co_return; }

}  // namespace app::state::auth_manager

namespace app::state {

namespace {

constexpr base::Logger kAuthLog{"app::state::auth_manager"};
constexpr std::string_view kTimeoutText = "Connection timeout. Please check your network and try again.";
namespace device_flow = auth::device_flow;

// Runs `work` on the application runtime current on this (main) thread; `to_message` makes
// its result the message that comes back.
template <class T, class F>
toolkit::Task auth_task(runtime::Task<T> work, F to_message) {
  // The result is moved into `to_message`, whose return value initialises an AuthMessage. The
  // callers can therefore return a bare payload or, as poll_task does, the whole variant.
  return toolkit::perform(platform::rt::current_handle("a sign-in task"), std::move(work),
                          [to_message = std::move(to_message)](T result) { return AuthMessage{to_message(std::move(result))}; });
}

// Changes no state by itself; the manager moves on only when DeviceCodeReceived arrives, with
// either a flow or an error.
toolkit::Task start_device_flow(const device_flow::SharedDeviceFlowClient& client) {
  return auth_task(device_flow::start_task(client), [](std::expected<device_flow::StartedFlow, std::string> outcome) {
    return auth_message::DeviceCodeReceived{std::move(outcome)};
  });
}

// A pending answer comes back as a tick, which polls again once the interval has passed.
toolkit::Task poll_task(const device_flow::SharedDeviceFlowClient& client, std::string device_code) {
  using Outcome = std::expected<device_flow::DevicePollOutcome, std::string>;
  return auth_task(device_flow::poll_status(client, std::move(device_code)), [](Outcome outcome) {
    // The branches make different message types while a lambda has one return type, so the variant
    // is declared first and then filled.
    decltype(AuthMessage::value) message;
    if (!outcome) {
      message = auth_message::PollResult{std::unexpected(std::move(outcome).error())};
    } else if (auto* authorized = std::get_if<device_flow::Authorized>(&*outcome)) {
      message = auth_message::PollResult{std::move(authorized->tokens)};
    } else {
      message = auth_message::PollTick{};
    }
    return message;
  });
}

toolkit::Task refresh_request(const device_flow::SharedDeviceFlowClient& client, std::string refresh_token) {
  return auth_task(auth_manager::refresh_task(client, std::move(refresh_token)),
                   [](std::expected<device_flow::TokenResponse, std::string> outcome) {
                     return auth_message::RefreshResult{std::move(outcome)};
                   });
}

// Lets the loop turn once before the expiry is checked again.
toolkit::Task refresh_check() {
  return toolkit::perform(platform::rt::current_handle("a sign-in task"), auth_manager::refresh_check_task(),
                          [] { return AuthMessage{auth_message::RefreshTick{}}; });
}

// A store failure never reaches the user: the session carries on with the tokens in memory.
void keep_tokens(const AuthContext& context, const std::string& access_token, const std::string& refresh_token) {
  // Without a sync manager or a store nothing is written, and the tokens last only as long as this
  // manager.
  if (!context.sync_manager || context.secret_store == nullptr) return;
  if (auto stored = auth_manager::store_tokens(*context.secret_store, access_token, refresh_token); !stored) {
    kAuthLog.debug("Failed to store the session tokens: {}", stored.error());
  }
}

// Shared by a finished sign-in and a finished renewal, so both leave the store, the fields and the
// state in step.
void become_authenticated(AuthManager& auth, std::string access_token, std::string refresh_token,
                          std::uint64_t lifetime, const AuthContext& context) {
  keep_tokens(context, access_token, refresh_token);
  // The lifetime counts from the local clock at the moment the answer is handled: at 1000 with
  // 3600 seconds the expiry is 4600, and renewal becomes due from 4301.
  auth.expiry = auth_manager::now_unix_secs(context.clock) + lifetime;
  auth.access_token = access_token;
  auth.refresh_token = refresh_token;
  // The strings are moved only here, after the store and the fields have had their copies; moved
  // earlier, those would receive emptied text.
  auth.state = auth_state::Authenticated{std::move(refresh_token), std::move(access_token)};
}

}  // namespace

AuthManager AuthManager::create(std::string_view api_base, const base::Clock& clock) {
  AuthManager auth;
  // An empty base address leaves the client null, which turns sign-in off: the branches of update
  // that would start a request test for it first.
  if (!api_base.empty()) auth.client = std::make_shared<const device_flow::DeviceFlowClient>(std::string(api_base));
  auth.sign_in_started = clock.steady_now();
  return auth;
}

toolkit::Task AuthManager::update(AuthMessage message, const AuthContext& context) {
  using namespace auth_message;
  const auto& clock = context.clock;
  // One branch per message type, chosen at compile time. The branches work on the manager's own
  // fields and return the follow-up task, or none.
  return std::visit(
      [&]<class M>(M& payload) -> toolkit::Task {
        if constexpr (std::is_same_v<M, RestoreSession>) {
          if (!client) return toolkit::Task::none();
          // Starts as a failure, so that a missing sync manager or store takes the same path as a
          // failed read.
          std::expected<platform::SessionTokens, std::string> stored = std::unexpected(std::string("No sync manager"));
          if (context.sync_manager && context.secret_store != nullptr) {
            stored = auth_manager::restore_tokens(*context.secret_store);
          }
          // Whatever kept the session from being read, the user signs in again.
          if (!stored) return start_device_flow(client);
          // A token whose expiry cannot be read is given an assumed lifetime from now, so the
          // renewal checks still have a time to work with.
          expiry = auth_manager::token_expiry(stored->access_token)
                       .value_or(auth_manager::now_unix_secs(clock) + kAssumedLifetimeSecs);
          // Copied here because the next step but one moves the same strings into the state.
          access_token = stored->access_token;
          refresh_token = stored->refresh_token;
          state = auth_state::Authenticated{std::move(stored->refresh_token), std::move(stored->access_token)};
          // The session already shows as Authenticated while this check is under way. The
          // RefreshTick it sends back makes the same test again and then requests the new tokens.
          if (auth_manager::is_expired(expiry, clock) || auth_manager::expires_soon(expiry, clock)) return refresh_check();
          return toolkit::Task::none();
        } else if constexpr (std::is_same_v<M, DeviceCodeReceived>) {
          if (!payload.outcome) {
            state = auth_state::Error{auth_manager::user_facing_error(payload.outcome.error())};
            return toolkit::Task::none();
          }
          auto& response = payload.outcome->response;
          device_code = response.device_code;
          poll_interval = response.interval;
          // Forgetting the last poll lets the first tick for the new code poll at once instead of
          // waiting out an interval begun for an older one.
          last_poll.reset();
          // Kept apart from the state, which takes the original by move below, because SubmitEmail
          // builds its link from it.
          verification_address = response.verification_uri_complete;
          state = auth_state::AwaitingUser{std::move(response.verification_uri_complete), std::move(response.user_code)};
          return toolkit::Task::none();
        } else if constexpr (std::is_same_v<M, PollTick>) {
          const auto now = clock.steady_now();
          // A tick inside the interval is dropped and schedules nothing: with an interval of 5 and
          // a poll at second 10, ticks before second 15 do nothing.
          if (last_poll && now - *last_poll < std::chrono::seconds(poll_interval)) return toolkit::Task::none();
          if (!client || !device_code) return toolkit::Task::none();
          // Set when the request leaves, not when it is answered, so ticks that arrive meanwhile
          // are held to the interval as well.
          last_poll = now;
          return poll_task(client, *device_code);
        } else if constexpr (std::is_same_v<M, PollResult>) {
          if (!payload.outcome) {
            state = auth_state::Error{auth_manager::user_facing_error(payload.outcome.error())};
            return toolkit::Task::none();
          }
          auto& tokens = *payload.outcome;
          become_authenticated(*this, std::move(tokens.access_token), std::move(tokens.refresh_token).value_or(""),
                               tokens.expires_in, context);
          return toolkit::Task::none();
        } else if constexpr (std::is_same_v<M, SignInTimedOut>) {
          state = auth_state::Error{std::string(kTimeoutText)};
          return toolkit::Task::none();
        } else if constexpr (std::is_same_v<M, RefreshTick> || std::is_same_v<M, RefreshNow>) {
          // Only the tick is bound to the clock; RefreshNow skips these tests and renews however
          // long the token still has.
          if constexpr (std::is_same_v<M, RefreshTick>) {
            if (!expiry) return toolkit::Task::none();
            if (!auth_manager::expires_soon(expiry, clock) && !auth_manager::is_expired(expiry, clock)) {
              return toolkit::Task::none();
            }
          }
          // Both kinds need a client and a refresh token; with either missing, the current state
          // simply stays.
          if (!client || !refresh_token) return toolkit::Task::none();
          return refresh_request(client, *refresh_token);
        } else if constexpr (std::is_same_v<M, RefreshResult>) {
          if (!payload.outcome) {
            // The server no longer honours the session: forget it and sign in again.
            if (context.sync_manager && context.secret_store != nullptr) {
              if (auto cleared = auth_manager::clear_tokens(*context.secret_store); !cleared) {
                kAuthLog.debug("Failed to clear the session tokens: {}", cleared.error());
              }
            }
            access_token.reset();
            refresh_token.reset();
            expiry.reset();
            // Idle lasts until the new device code arrives or its request fails.
            state = auth_state::Idle{};
            if (!client) return toolkit::Task::none();
            return start_device_flow(client);
          }
          auto& tokens = *payload.outcome;
          // An answer may come without a new refresh token; the present one is then kept, since
          // storing an empty text would lose the means of the next renewal.
          auto kept = std::move(tokens.refresh_token).value_or(refresh_token.value_or(""));
          become_authenticated(*this, std::move(tokens.access_token), std::move(kept), tokens.expires_in, context);
          return toolkit::Task::none();
        } else if constexpr (std::is_same_v<M, EmailChanged>) {
          // A link kept for copying carries the old address, so it is dropped once the text
          // differs. Setting the same text again keeps it.
          if (payload.text != email) {
            unopened_email_link.reset();
            email_link_copied = false;
          }
          email = std::move(payload.text);
          return toolkit::Task::none();
        } else if constexpr (std::is_same_v<M, SubmitEmail>) {
          // An address of nothing but white space is ignored, and no flag changes.
          if (base::unicode::trim_white_space(email).empty()) return toolkit::Task::none();
          if (!verification_address) {
            email_link_opened = true;
            return toolkit::Task::none();
          }
          const auto link = auth_manager::email_verification_url(*verification_address, email);
          // Starts as a failure, which stands when there is no opener; a successful open replaces
          // it with the empty value that means success.
          std::expected<void, std::string> opened = std::unexpected(std::string("no URL opener"));
          if (context.url_opener != nullptr) {
            if (auto result = context.url_opener->open_url(link); result) {
              opened = {};
            } else {
              opened = std::unexpected(result.error().message);
            }
          }
          // Cleared on each attempt, because "copied" would otherwise refer to an earlier link.
          email_link_copied = false;
          if (opened) {
            email_link_opened = true;
            unopened_email_link.reset();
          } else {
            kAuthLog.error("Failed to open browser for email: {}", opened.error());
            email_error = "Could not open browser";
            // Kept only after a failed open, so that CopyEmailLink can offer the same link by
            // hand; a successful open clears it above.
            unopened_email_link = link;
          }
          return toolkit::Task::none();
        } else if constexpr (std::is_same_v<M, CopyEmailLink>) {
          // Nothing to copy unless an open has failed for the address as it now stands.
          if (!unopened_email_link) return toolkit::Task::none();
          if (context.clipboard == nullptr) {
            kAuthLog.error("Failed to copy the sign-in link: no clipboard");
          } else if (auto written = context.clipboard->write_text(*unopened_email_link); !written) {
            kAuthLog.error("Failed to copy the sign-in link: {}", written.error().message);
          } else {
            // Set only once the clipboard has accepted the text; a failure is logged and leaves
            // the flag as it was.
            email_link_copied = true;
          }
          return toolkit::Task::none();
        } else {
          // Makes the last branch explicit: a message type added without a branch of its own stops
          // the build here instead of being treated as MarkEmailLinkOpened.
          static_assert(std::is_same_v<M, MarkEmailLinkOpened>);
          email_link_opened = true;
          return toolkit::Task::none();
        }
      },
      message.value);
}

}  // namespace app::state
