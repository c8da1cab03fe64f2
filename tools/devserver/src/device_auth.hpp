// The sign-in routes: the device flow and the renewal of its tokens.
//
//   POST /auth/device/start         a new flow: {device_code, user_code, verification_uri,
//                                   verification_uri_complete, expires_in, interval}
//   GET  /auth/device/status?device_code=…
//                                   {"status":"pending"}, or once approved {"status":"authorized",
//                                   id_token, refresh_token, expires_in} (the code is then spent);
//                                   404 for a code that is unknown, spent or expired
//   POST /auth/token/refresh        {"refresh_token"} → a new access token and a new refresh
//                                   token; the old one stops working (401 for any other)
//   GET  /auth/device?user_code=…&email=…
//                                   the approval page: a form with the code and an e-mail address
//   POST /auth/device/approve       the form (user_code, email): approves the code for the user of
//                                   that address, created on the first sign-in
//
// Codes are URL-safe (base64url device codes, user codes of consonants and a dash) and live
// 10 minutes; flows and refresh tokens are kept in memory only. Nothing here logs a code or
// a token.
//
// Thread-safety: safe from any thread (one mutex).
#pragma once

#include "state.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

class SigningKey;

namespace device_auth {

inline constexpr std::string_view kPrefix = "/auth/";
inline constexpr std::int64_t kCodeLifetimeSecs = 600;
inline constexpr std::int64_t kPollIntervalSecs = 1;

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

struct Request {
  std::string_view method;
  // The path without its query.
  std::string_view path;
  // The query's values, percent-decoded.
  std::string_view device_code, user_code, email;
  std::string_view body;
  // Unix seconds on the server's clock.
  std::int64_t now = 0;
};

class DeviceAuth {
 public:
  // `origin`: "http://127.0.0.1:{port}", where the approval page is served. Access tokens
  // live `token_ttl_secs`.
  DeviceAuth(std::string origin, std::int64_t token_ttl_secs);

  // `with_state` runs work on the state in one transaction (SyncHub::with_accounts).
  template <class WithState>
  Answer answer(const Request& request, const SigningKey& key, WithState&& with_state);

 private:
  struct Flow {
    std::string user_code;
    std::int64_t expires_at = 0;
    // Set once approved.
    std::optional<std::string> user_id;
  };

  Answer start(std::int64_t now);
  Answer status(std::string_view device_code, const SigningKey& key, std::int64_t now);
  Answer refresh(std::string_view body, const SigningKey& key, std::int64_t now);
  Answer page(std::string_view user_code, std::string_view email) const;
  // The user code's flow, if it is still waiting.
  std::optional<std::string> waiting_flow(std::string_view user_code, std::int64_t now);
  Answer approve(const std::string& device_code, const std::string& user_id, std::int64_t now);
  // A fresh access token and refresh token for the user.
  std::string token_answer(const std::string& user_id, const SigningKey& key, std::int64_t now, bool with_status);
  void forget_expired(std::int64_t now);

  std::string origin_;
  std::int64_t token_ttl_secs_;
  std::mutex mutex_;
  std::map<std::string, Flow, std::less<>> flows_;                  // by device code
  std::map<std::string, std::string, std::less<>> refresh_tokens_;  // refresh token → user id
};

// The form's fields, from an application/x-www-form-urlencoded body.
std::string form_value(std::string_view body, std::string_view key);

// The user of an e-mail address, created when it signs in for the first time.
sqlite::Result<std::string> user_for_email(State& state, std::string_view email);

template <class WithState>
Answer DeviceAuth::answer(const Request& request, const SigningKey& key, WithState&& with_state) {
  if (request.method == "POST" && request.path == "/auth/device/start") return start(request.now);
  if (request.method == "GET" && request.path == "/auth/device/status") {
    return status(request.device_code, key, request.now);
  }
  if (request.method == "POST" && request.path == "/auth/token/refresh") return refresh(request.body, key, request.now);
  if (request.method == "GET" && request.path == "/auth/device") return page(request.user_code, request.email);
  if (request.method == "POST" && request.path == "/auth/device/approve") {
    const std::string user_code = form_value(request.body, "user_code");
    const std::string email = form_value(request.body, "email");
    if (email.find('@') == std::string::npos) return {400, "An e-mail address is required.", "text/plain; charset=utf-8"};
    const auto device_code = waiting_flow(user_code, request.now);
    if (!device_code) return {404, "Unknown or expired code.", "text/plain; charset=utf-8"};
    auto user = with_state([&](State& state) { return user_for_email(state, email); },
                           [](const sqlite::Result<std::string>& done) { return done.has_value(); });
    if (!user || !*user) return {500, "The user could not be created.", "text/plain; charset=utf-8"};
    return approve(*device_code, **user, request.now);
  }
  return {404, "not found", "text/plain; charset=utf-8"};
}

}  // namespace device_auth
}  // namespace devserver
