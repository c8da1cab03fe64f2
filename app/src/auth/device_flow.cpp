/*
 * Runs the device sign-in requests and turns their answers into records or error texts fit to
 * show. Each request is built by request_to and sent by exchange, which returns the status and the
 * body separately; the caller then checks for a transport failure, the status and the body, in
 * that order, before parsing. A flow begins with start, whose device code is passed to poll_status
 * until it yields tokens or an error; refresh_token later trades a refresh token for new ones. The
 * client is held by shared pointer so that it outlives every suspended request.
 */
#include "auth/device_flow.hpp"

#include <base/json_writer.hpp>
#include <base/url.hpp>
#include <fmt/format.h>

#include <array>

#include "config/app_config.hpp"
#include "http/body.hpp"

namespace app::auth::device_flow {

namespace {

constexpr std::string_view kUnexpectedStatus = "Unexpected device status response";
constexpr std::string_view kTimeoutText = "Connection timeout - please check your network";

// The last member named `key` of an object, as a reader that overwrites repeated keys sees it.
std::optional<base::json::Value> member(base::json::Value object, std::string_view key) {
  std::optional<base::json::Value> found;
  for (const auto entry : object.members()) {
    if (entry.key == key) found = entry.value;
  }
  return found;
}

}  // namespace

// The values come back in the order of kFields, and the two loops below rely on it: the four texts
// take positions 0 to 3, the two numbers 4 and 5. A field added or moved in one list must be
// changed in the other.
std::expected<DeviceCodeResponse, std::string> DeviceCodeResponse::from_json(std::string_view body) {
  auto document = base::json::Document::parse(body);
  if (!document) return std::unexpected(std::move(document).error().message);
  using base::json::Field;
  static constexpr std::array<Field, 6> kFields = {
      Field{"device_code"},      Field{"user_code"},  Field{"verification_uri"},
      Field{"verification_uri_complete"}, Field{"expires_in"}, Field{"interval"},
  };
  const auto values = base::json::read_record(document->root(), "struct DeviceCodeResponse", kFields);
  if (!values) return std::unexpected(values.error().message);
  DeviceCodeResponse response;
  std::string* const texts[] = {&response.device_code, &response.user_code, &response.verification_uri,
                                &response.verification_uri_complete};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const auto text = base::json::read_string(*(*values)[i]);
    if (!text) return std::unexpected(text.error().message);
    *texts[i] = *text;
  }
  std::uint64_t* const numbers[] = {&response.expires_in, &response.interval};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    // The numbers follow the texts, so expires_in is read at 4 + 0 and interval at 4 + 1.
    const auto number = base::json::read_u64(*(*values)[std::size(texts) + i]);
    if (!number) return std::unexpected(number.error().message);
    *numbers[i] = *number;
  }
  return response;
}

std::optional<TokenResponse> TokenResponse::from_json(base::json::Value answer) {
  if (answer.kind() != base::json::Kind::Object) return std::nullopt;
  const auto id_token = member(answer, "id_token");
  if (!id_token || id_token->kind() != base::json::Kind::String || id_token->string().empty()) return std::nullopt;
  TokenResponse tokens;
  // The bearer token used from here on is the answer's id_token; an access_token member in the
  // answer is not read.
  tokens.access_token = id_token->string();
  if (const auto refresh = member(answer, "refresh_token"); refresh && refresh->kind() == base::json::Kind::String) {
    tokens.refresh_token = std::string(refresh->string());
  }
  // Only an unsigned integer replaces the default. A missing lifetime, a text such as "3600" or a
  // number of another kind leaves 3600 seconds.
  if (const auto lifetime = member(answer, "expires_in");
      lifetime && lifetime->kind() == base::json::Kind::Number &&
      lifetime->number_kind() == base::json::NumberKind::Unsigned) {
    tokens.expires_in = lifetime->unsigned_integer();
  }
  return tokens;
}

std::expected<DevicePollOutcome, std::string> read_poll_answer(std::string_view body) {
  auto document = base::json::Document::parse(body);
  if (!document) return std::unexpected(std::move(document).error().message);
  const auto root = document->root();
  if (root.kind() != base::json::Kind::Object) return std::unexpected(std::string(kUnexpectedStatus));
  const auto status = member(root, "status");
  if (!status || status->kind() != base::json::Kind::String) return std::unexpected(std::string(kUnexpectedStatus));
  if (status->string() == "pending") return Pending{};
  if (status->string() == "authorized") {
    // An authorized status without a usable id_token falls through to the error below, so an
    // Authorized outcome always holds a non-empty access token.
    if (auto tokens = TokenResponse::from_json(root)) return Authorized{std::move(*tokens)};
  }
  return std::unexpected(std::string(kUnexpectedStatus));
}

namespace {

bool is_success(int status) { return status >= 200 && status <= 299; }

// The text of a failure to send or to answer: the timeout's own sentence, else the HTTP
// client's description.
std::string transport_failure(const http::Error& error) {
  return error.is_timeout() ? std::string(kTimeoutText) : error.message;
}

// The path brings its own leading slash and any query, which must already be escaped, since the
// pieces are joined as they are. Redirects are followed unless the caller turns that off, as
// refresh_token does.
http::Request request_to(const DeviceFlowClient& client, std::string method, std::string path) {
  return http::Request{.method = std::move(method),
                       .url = client.base_url() + path,
                       .follow_redirects = true,
                       .time_limit = client.time_limit()};
}

// The answer's head, then its body read whole within the same time limit.
struct Answer {
  int status = 0;
  // An error here means that the head arrived but the body could not be read. The status is still
  // known, so a caller can report a 404 even when its body was cut off.
  std::expected<std::string, http::Error> body;
};

// The outer error means no answer came at all. The client is taken by reference across two
// suspensions, so the awaiting caller must keep it alive; the callers here do so through their own
// shared pointer.
runtime::Task<std::expected<Answer, http::Error>> exchange(const DeviceFlowClient& client, http::Request request) {
  auto response = co_await client.http().send_streamed(std::move(request));
  if (!response) co_return std::unexpected(std::move(response).error());
  auto body = co_await http::read_all(response->body);
  co_return Answer{response->status, std::move(body)};
}

}  // namespace

// One limit serves for connecting, for silence on the line and for the whole exchange, so the
// total is what bounds a slow answer that keeps trickling in.
DeviceFlowClient::DeviceFlowClient(std::string base_url, std::chrono::milliseconds time_limit)
    : base_url_(std::move(base_url)),
      time_limit_(time_limit),
      http_(http::Limits{.connect = time_limit, .total = time_limit, .idle = time_limit}) {}

SharedDeviceFlowClient DeviceFlowClient::from_config(const AppConfig& config) {
  return std::make_shared<const DeviceFlowClient>(config.auth_api_url);
}

SharedDeviceFlowClient DeviceFlowClient::from_env() { return from_config(AppConfig::from_env()); }

runtime::Task<std::expected<StartedFlow, std::string>> start(SharedDeviceFlowClient client) {
  auto answer = co_await exchange(*client, request_to(*client, "POST", "/auth/device/start"));
  if (!answer) co_return std::unexpected(transport_failure(answer.error()));
  // A bad status is reported before a failed body read. If the body was lost, the message ends
  // with an empty text and the status still shows.
  if (!is_success(answer->status)) {
    co_return std::unexpected(fmt::format("Server returned {} — {}", http::status_with_reason(answer->status),
                                          answer->body.value_or(std::string())));
  }
  if (!answer->body) co_return std::unexpected(transport_failure(answer->body.error()));
  auto response = DeviceCodeResponse::from_json(*answer->body);
  if (!response) co_return std::unexpected(std::move(response).error());
  // Copied out before the next line moves the response away; taken afterwards, it could be empty.
  std::string browser_url = response->verification_uri_complete;
  co_return StartedFlow{std::move(*response), std::move(browser_url)};
}

runtime::Task<std::expected<DevicePollOutcome, std::string>> poll_status(SharedDeviceFlowClient client,
                                                                         std::string device_code) {
  // The code is the server's text: escaped, it cannot add a parameter or end the query.
  auto answer = co_await exchange(
      *client, request_to(*client, "GET", "/auth/device/status?device_code=" + base::percent_encode(device_code)));
  if (!answer) co_return std::unexpected(transport_failure(answer.error()));
  // Checked ahead of the general status test, which would otherwise report an expired code as a
  // plain "Auth error".
  if (answer->status == 404) co_return std::unexpected(std::string("Device code expired or not found"));
  if (!is_success(answer->status)) {
    co_return std::unexpected(fmt::format("Auth error: {}", answer->body.value_or(std::string())));
  }
  if (!answer->body) co_return std::unexpected(transport_failure(answer->body.error()));
  co_return read_poll_answer(*answer->body);
}

runtime::Task<std::expected<TokenResponse, std::string>> refresh_token(SharedDeviceFlowClient client,
                                                                       std::string refresh_token) {
  auto request = request_to(*client, "POST", "/auth/token/refresh");
  // The refresh token is a lasting credential: never in clear text off this machine, and
  // never handed on to wherever a redirect points.
  request.follow_redirects = false;
  // Tested on the finished address and before the token is put into the request, so a refused
  // address ends the task with nothing sent.
  if (!http::may_carry_credentials(request.url)) {
    co_return std::unexpected(
        std::string("Network error: the refresh token is sent only over https or to a loopback host"));
  }
  request.headers.push_back({"content-type", "application/json"});
  request.body = "{\"refresh_token\":";
  // The pieces around this call hold no quotes for the value, so append_string has to supply them
  // along with the escapes. A token abc gives {"refresh_token":"abc"}.
  if (!base::json::append_string(request.body, refresh_token)) {
    co_return std::unexpected(std::string("Network error: the refresh token is not valid UTF-8"));
  }
  request.body += '}';
  auto answer = co_await exchange(*client, std::move(request));
  if (!answer) {
    // Only failures other than a timeout get the "Network error" prefix, which is why
    // transport_failure is not used here as it is in the other requests.
    if (answer.error().is_timeout()) co_return std::unexpected(std::string(kTimeoutText));
    co_return std::unexpected(fmt::format("Network error: {}", answer.error().message));
  }
  if (!is_success(answer->status)) {
    co_return std::unexpected(fmt::format("Token refresh error: {}", answer->body.value_or(std::string())));
  }
  if (!answer->body) co_return std::unexpected(transport_failure(answer->body.error()));
  auto document = base::json::Document::parse(*answer->body);
  if (!document) co_return std::unexpected(std::move(document).error().message);
  // If the answer names no new refresh token, the result holds none: the one that was sent is not
  // carried over, so a caller that wants to go on using it must keep it.
  auto tokens = TokenResponse::from_json(document->root());
  // An answer without an access token would leave a session holding nothing.
  if (!tokens) co_return std::unexpected(fmt::format("Token refresh error: {}", *answer->body));
  co_return std::move(*tokens);
}

// Takes the client by value, so the task owns a share of it and can be started later than it was
// built.
runtime::Task<std::expected<StartedFlow, std::string>> start_task(SharedDeviceFlowClient client) {
  co_return co_await start(std::move(client));
}

}  // namespace app::auth::device_flow
