// The pure parts of the sign-in state: the expiry claim of an access token, the
// wall-clock tests on the session's expiry, the texts the sign-in screen shows for a
// failure, and the verification page's address with the chosen sign-in provider.
//
// Thread-safety: pure functions (the clock is read, never changed); safe from any thread.
#pragma once

#include <base/clock.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace app::state::auth_manager
