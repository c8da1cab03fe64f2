/*
 * Signs a device in through a code that a person approves in a browser. start makes a pair of
 * codes, waiting_flow finds the device code for a typed user code, approve ties a user to it, and
 * the device's next status call gets the tokens; refresh later trades a refresh token for new
 * ones. Flows and refresh tokens live in memory under one mutex, and the time is passed in by the
 * caller.
 */
#include "device_auth.hpp"

#include "devserver/token.hpp"

#include <base/base64.hpp>
#include <base/expected.hpp>
#include <base/url.hpp>
#include <base/uuid.hpp>

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <array>
#include <cstdlib>

namespace devserver::device_auth {

namespace {

using json = nlohmann::json;

const std::string kPlain = "text/plain; charset=utf-8";
const std::string kHtml = "text/html; charset=utf-8";

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  // Aborts rather than return the zero-filled buffer, from which a guessable secret would be made.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) std::abort();
  return bytes;
}

// A secret that travels in URLs and JSON unescaped: 32 random bytes in base64url.
std::string new_secret() { return base::base64url::encode(random_bytes(32)); }

// "BCDF-GHJK": consonants only, so that no word is spelled and nothing needs escaping.
std::string new_user_code() {
  static constexpr std::string_view kLetters = "BCDFGHJKLMNPQRSTVWXZ";
  const std::string bytes = random_bytes(8);
  std::string code;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4) code += '-';
    // Each byte picks one of the 20 letters by its remainder: 47 % 20 is 7, which is K.
    code += kLetters[static_cast<unsigned char>(bytes[i]) % kLetters.size()];
  }
  return code;
}

// Escapes both kinds of quote too, because page() puts the result inside quoted attributes.
std::string html_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// The first pair with the key wins. A missing key and a key without "=" both give an empty string,
// so a caller cannot tell them apart.
std::string form_value(std::string_view body, std::string_view key) {
  while (!body.empty()) {
    const auto amp = body.find('&');
    // Without another '&' the position is npos and substr takes all that is left; the key below
    // relies on the same when there is no '='.
    const auto pair = body.substr(0, amp);
    const auto equals = pair.find('=');
    if (base::percent_decode(pair.substr(0, equals), true) == key) {
      return equals == std::string_view::npos ? "" : base::percent_decode(pair.substr(equals + 1), true);
    }
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return {};
}

sqlite::Result<std::string> user_for_email(State& state, std::string_view email) {
  // A failed lookup returns its error here; only a lookup that worked and found nobody goes on to
  // make a user.
  if (auto existing = VARLO_TRY(state.user_by_email(email))) return std::move(*existing);
  op_schema::UserProfile user;
  user.id = base::new_uuid_v4();
  user.email = std::string(email);
  // The part before the '@', or the whole text when there is none.
  user.name = std::string(email.substr(0, email.find('@')));
  VARLO_TRY(state.put_user(user));
  return user.id;
}

DeviceAuth::DeviceAuth(std::string origin, std::int64_t token_ttl_secs)
    : origin_(std::move(origin)), token_ttl_secs_(token_ttl_secs) {}

// The caller must hold mutex_. A flow is gone at the very second it expires. Methods that look up
// a flow call this first, so they need not compare times themselves.
void DeviceAuth::forget_expired(std::int64_t now) {
  std::erase_if(flows_, [now](const auto& entry) { return entry.second.expires_at <= now; });
}

Answer DeviceAuth::start(std::int64_t now) {
  std::lock_guard lock(mutex_);
  forget_expired(now);
  const std::string device_code = new_secret();
  const std::string user_code = new_user_code();
  // No user yet: that is what marks a flow as waiting.
  flows_[device_code] = Flow{user_code, now + kCodeLifetimeSecs, std::nullopt};
  const std::string page = origin_ + "/auth/device";
  const json answer = {{"device_code", device_code},
                       {"user_code", user_code},
                       {"verification_uri", page},
                       {"verification_uri_complete", page + "?user_code=" + user_code},
                       {"expires_in", kCodeLifetimeSecs},
                       {"interval", kPollIntervalSecs}};
  return {200, answer.dump()};
}

Answer DeviceAuth::status(std::string_view device_code, const SigningKey& key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  forget_expired(now);
  const auto flow = flows_.find(device_code);
  if (flow == flows_.end()) return {404, "Device code expired or not found", kPlain};
  if (!flow->second.user_id) return {200, R"({"status":"pending"})"};
  // Copied, since the erase below destroys the flow that holds it.
  const std::string user_id = *flow->second.user_id;
  // An approved code yields its tokens once.
  flows_.erase(flow);
  return {200, token_answer(user_id, key, now, true)};
}

Answer DeviceAuth::refresh(std::string_view body, const SigningKey& key, std::int64_t now) {
  const json request = json::parse(body, nullptr, false);
  // Text that does not parse is no object either, so it ends in the same 400 as a missing or
  // non-string token.
  const auto token = request.is_object() ? request.find("refresh_token") : request.end();
  if (!request.is_object() || token == request.end() || !token->is_string()) {
    return {400, "a JSON body with \"refresh_token\" is required", kPlain};
  }
  std::lock_guard lock(mutex_);
  const auto held = refresh_tokens_.find(token->get_ref<const std::string&>());
  if (held == refresh_tokens_.end()) return {401, "invalid refresh token", kPlain};
  // Copied before its entry is erased.
  const std::string user_id = held->second;
  // Rotation: each refresh token is good for one renewal.
  refresh_tokens_.erase(held);
  return {200, token_answer(user_id, key, now, false)};
}

// Writes refresh_tokens_ without locking: status and refresh already hold mutex_, which cannot be
// locked twice. The token gets an absolute expiry but the answer a duration: at 1000 with a
// lifetime of 3600, the token ends at 4600 and expires_in is 3600.
std::string DeviceAuth::token_answer(const std::string& user_id, const SigningKey& key, std::int64_t now,
                                     bool with_status) {
  const std::string refresh_token = new_secret();
  refresh_tokens_[refresh_token] = user_id;
  json answer = json::object();
  if (with_status) answer["status"] = "authorized";
  answer["id_token"] = issue_token(key, user_id, now + token_ttl_secs_);
  answer["refresh_token"] = refresh_token;
  answer["expires_in"] = token_ttl_secs_;
  return answer.dump();
}

Answer DeviceAuth::page(std::string_view user_code, std::string_view email) const {
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body>\n"
      "<h1>Sign in to Varlo</h1>\n<form method=\"post\" action=\"/auth/device/approve\">\n"
      "<label>Code <input name=\"user_code\" value=\"";
  html += html_escape(user_code);
  html += "\"></label>\n<label>E-mail <input name=\"email\" type=\"email\" value=\"";
  html += html_escape(email);
  html += "\"></label>\n<button type=\"submit\">Approve this device</button>\n</form>\n</body></html>\n";
  return {200, std::move(html), kHtml};
}

std::optional<std::string> DeviceAuth::waiting_flow(std::string_view user_code, std::int64_t now) {
  std::lock_guard lock(mutex_);
  forget_expired(now);
  // A scan, as flows are keyed by device code. Approved flows are passed over, so their user code
  // no longer finds anything.
  for (const auto& [device_code, flow] : flows_) {
    if (flow.user_code == user_code && !flow.user_id) return device_code;
  }
  return std::nullopt;
}

Answer DeviceAuth::approve(const std::string& device_code, const std::string& user_id, std::int64_t now) {
  std::lock_guard lock(mutex_);
  forget_expired(now);
  // Looked up again because the lock was released after waiting_flow, and the flow may have
  // expired since.
  const auto flow = flows_.find(device_code);
  if (flow == flows_.end()) return {404, "Unknown or expired code.", kPlain};
  flow->second.user_id = user_id;
  return {200,
          "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Signed in</title></head><body>\n"
          "<p>This device is approved. You can return to the application.</p>\n</body></html>\n",
          kHtml};
}

}  // namespace devserver::device_auth
