// The device-code sign-in against the authentication server: the three requests (start a
// flow, poll its status, renew the tokens), the records they answer with, and the tasks
// that run them on the application runtime. None of them sends an authorization header,
// and none logs a code or a token.
//
// Thread-safety: the records are plain values and their readers pure; a DeviceFlowClient
// is immutable and shared by every request task; the requests run on any runtime thread.
#pragma once

#include <base/json_reader.hpp>
#include <http/client.hpp>
#include <runtime/task.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace app {
struct AppConfig;
}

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

// The authentication server's address and the HTTP client its requests share.
class DeviceFlowClient {
 public:
  // Every request, answer included, ends within this.
  static constexpr std::chrono::milliseconds kTimeLimit{10'000};

  // `base_url`: the authentication API URL, the paths "/auth/..." go under it. Tests
  // shorten the limit.
  explicit DeviceFlowClient(std::string base_url, std::chrono::milliseconds time_limit = kTimeLimit);

  // The client of the configuration's authentication API URL.
  static std::shared_ptr<const DeviceFlowClient> from_config(const AppConfig& config);
  // The same, on the configuration read afresh from the environment.
  static std::shared_ptr<const DeviceFlowClient> from_env();

  const std::string& base_url() const { return base_url_; }
  std::chrono::milliseconds time_limit() const { return time_limit_; }
  const http::Client& http() const { return http_; }

 private:
  std::string base_url_;
  std::chrono::milliseconds time_limit_;
  http::Client http_;
};

using SharedDeviceFlowClient = std::shared_ptr<const DeviceFlowClient>;

// A started flow: the server's answer and the page to open in the browser (a copy of its
// "verification_uri_complete").
struct StartedFlow {
  DeviceCodeResponse response;
  std::string browser_url;

  friend bool operator==(const StartedFlow&, const StartedFlow&) = default;
};

// POST "/auth/device/start". Failures: "Server returned {status} {reason} — {body}" for a
// status outside 2xx, "Connection timeout - please check your network", the HTTP client's
// or the JSON reader's description otherwise.
runtime::Task<std::expected<StartedFlow, std::string>> start(SharedDeviceFlowClient client);

// One status poll, GET "/auth/device/status?device_code=…" with the code percent-encoded.
// Failures: "Device code expired or not found" (404), "Auth error: {body}" (another status
// outside 2xx), "Unexpected device status response", and the transport texts of `start`.
runtime::Task<std::expected<DevicePollOutcome, std::string>> poll_status(SharedDeviceFlowClient client,
                                                                         std::string device_code);

// POST "/auth/token/refresh" with {"refresh_token": …}. The token travels only over https
// or to a loopback host, and no redirect is followed. Failures: "Token refresh error:
// {body}" for a status outside 2xx or an answer without an access token, "Network error:
// {}" when the request cannot be sent, the timeout text of `start`.
runtime::Task<std::expected<TokenResponse, std::string>> refresh_token(SharedDeviceFlowClient client,
                                                                       std::string refresh_token);

// The task the sign-in state starts a flow with: `start` on a client of the configuration
// as it stands when the task is built (the default), or on the one given.
runtime::Task<std::expected<StartedFlow, std::string>> start_task(
    SharedDeviceFlowClient client = DeviceFlowClient::from_env());

}  // namespace app::auth::device_flow
