// The records of the device-code sign-in: what the authentication server answers to a
// start, and the tokens an authorized status poll or a refresh hands out.
//
// Thread-safety: plain values; the readers are pure.
#pragma once

#include <base/json_reader.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace app::auth::device_flow {

// The answer to a start. Read strictly: every member is required once, with its type.
struct DeviceCodeResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  std::uint64_t expires_in = 0;
  // The shortest time between two status polls, in seconds.
  std::uint64_t interval = 0;

  // The JSON reader's description of the first fault on failure.
  static std::expected<DeviceCodeResponse, std::string> from_json(std::string_view body);

  friend bool operator==(const DeviceCodeResponse&, const DeviceCodeResponse&) = default;
};

// What an authorized poll and a refresh yield.
struct TokenResponse {
  static constexpr std::uint64_t kDefaultLifetimeSecs = 3600;

  std::string access_token;
  std::string token_type = "Bearer";
  std::optional<std::string> refresh_token;
  std::uint64_t expires_in = kDefaultLifetimeSecs;

  // Lenient about the refresh token and the lifetime (absent or of another type: none and
  // an hour), but an answer without a non-empty "id_token" text carries no session and
  // gives none.
  static std::optional<TokenResponse> from_json(base::json::Value answer);

  friend bool operator==(const TokenResponse&, const TokenResponse&) = default;
};

struct Pending {
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Authorized {
  TokenResponse tokens;
  friend bool operator==(const Authorized&, const Authorized&) = default;
};
using DevicePollOutcome = std::variant<Pending, Authorized>;

// The outcome of a status answer's body that came with a success status; the error is
// "Unexpected device status response" for anything but "pending" or an authorized answer
// holding an access token.
std::expected<DevicePollOutcome, std::string> read_poll_answer(std::string_view body);

}  // namespace app::auth::device_flow
