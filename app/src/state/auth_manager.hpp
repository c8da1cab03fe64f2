// The sign-in state's helpers: the expiry claim of an access token, the wall-clock tests on
// the session's expiry, the texts the sign-in screen shows for a failure, the verification
// page's address with the chosen sign-in provider, the session's tokens in the secret
// store, and the refresh tasks.
//
// Thread-safety: the pure functions (the clock is read, never changed) are safe from any
// thread; the token storage runs where its store may be used (the main thread); the tasks
// run on the application runtime.
#pragma once

#include <base/clock.hpp>
#include <runtime/task.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "auth/device_flow.hpp"
#include "platform/secret_store.hpp"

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
