/*
 * Sends chat requests to the inference proxy over HTTP and turns the answers into engine events or
 * errors. Both stream and complete go through send, which gets a token, wraps the request body and
 * maps the HTTP status. A successful answer becomes an event stream read from the response body;
 * complete drains that stream into a single result. Failure texts pass through redaction before
 * they leave, because a server may echo the token.
 */
#include <llm_chat/proxy_provider.hpp>

#include <llm_chat/sse_frames.hpp>

#include <base/utf8.hpp>

#include <fmt/format.h>

#include <utility>

namespace llm_chat {
namespace {

// The members of the body the proxy forwards, with the model and the workspace.
nlohmann::json wrapper(const ChatRequest& request, std::string org_id) {
  // Builds a new object instead of editing the given body, so members other than messages and
  // tools are not forwarded.
  nlohmann::json out = nlohmann::json::object();
  out["org_id"] = std::move(org_id);
  out["model"] = request.model;
  const auto messages = request.body.find("messages");
  out["messages"] = messages != request.body.end() ? *messages : nlohmann::json::array();
  const auto tools = request.body.find("tools");
  // An empty tool list is left out altogether instead of being sent as an empty array.
  if (tools != request.body.end() && tools->is_array() && !tools->empty()) out["tools"] = *tools;
  return out;
}

// The detail of a failed answer: the JSON body's "message", else the status line and
// the body text.
std::string failure_detail(int status, const std::string& body) {
  // Parsing with exceptions turned off gives a discarded value for bad JSON, which is not an
  // object and so falls through to the status line. An HTML body with status 502 becomes "HTTP 502
  // Bad Gateway: " and the body text.
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_object()) {
    const auto message = parsed.find("message");
    if (message != parsed.end() && message->is_string()) return message->get<std::string>();
  }
  std::string_view reason = http::reason_phrase(status);
  if (reason.empty()) reason = "<unknown status code>";
  return fmt::format("HTTP {} {}: {}", status, reason, body);
}

}  // namespace

ProxyProvider::ProxyProvider(std::string endpoint, std::shared_ptr<TokenSource> tokens,
                             std::shared_ptr<const SharedWorkspaceId> workspace, http::Client client)
    : endpoint_(std::move(endpoint)), tokens_(std::move(tokens)), workspace_(std::move(workspace)),
      client_(client) {}

// Trailing slashes are removed first, so "host", "host/" and "host//" give the same endpoint.
std::string ProxyProvider::endpoint_for(std::string_view search_base_url) {
  while (search_base_url.ends_with('/')) search_base_url.remove_suffix(1);
  return std::string(search_base_url) + "/api/ai/chat/completions";
}

nlohmann::json ProxyProvider::request_body(std::span<const ChatMessage> messages,
                                           std::span<const ToolSpec> tools) const {
  return chat_completions_api::request_body(messages, tools);
}

runtime::Task<std::expected<std::unique_ptr<EventStream>, EngineError>> ProxyProvider::send(ChatRequest request) {
  std::optional<std::string> token = co_await tokens_->access_token();
  // Without a token no request is made.
  if (!token) co_return std::unexpected(EngineError::authentication_failed());

  http::Request post;
  post.method = "POST";
  post.url = endpoint_;
  post.headers = {{"authorization", "Bearer " + *token}, {"content-type", "application/json"}};
  // The workspace id is read at the time of sending. The replace handler puts a replacement
  // character in place of invalid UTF-8, where the default handler would throw from dump.
  post.body = wrapper(request, workspace_->get()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto response = co_await client_.send_streamed(std::move(post));
  if (!response) co_return std::unexpected(proxy::engine_error(response.error()));

  const int status = response->status;
  if (status == 401 || status == 403) co_return std::unexpected(EngineError::authentication_failed());
  if (status == 429) co_return std::unexpected(EngineError::rate_limited());
  // The body moves into the stream, so nothing below may read it; only failed answers go on from
  // here.
  if (status >= 200 && status <= 299) co_return proxy::sse_frames(std::move(response->body));

  std::string body;
  for (;;) {
    auto chunk = co_await response->body.next();
    if (!chunk) break;
    // A read error drops the part received so far, so the detail is then built from the status
    // with an empty body.
    if (!*chunk) {
      body.clear();
      break;
    }
    body += **chunk;
  }
  std::string detail = failure_detail(status, base::utf8::decode_lossy(body));
  // redact_secret requires a secret that is not empty.
  if (!token->empty()) detail = redact_secret(detail, *token);
  co_return std::unexpected(EngineError::provider(std::move(detail)));
}

runtime::Task<std::expected<std::unique_ptr<EventStream>, EngineError>> ProxyProvider::stream(ChatRequest request) {
  co_return co_await send(std::move(request));
}

// Waits for the whole answer. An error event discards the text and calls gathered before it, while
// a done event or the end of the stream returns them.
runtime::Task<std::expected<ChatCompletion, EngineError>> ProxyProvider::complete(ChatRequest request) {
  auto events = co_await send(std::move(request));
  if (!events) co_return std::unexpected(std::move(events).error());
  ChatCompletion completion;
  while (auto event = co_await (*events)->next()) {
    if (auto* delta = std::get_if<StreamEvent::TextDelta>(&event->value)) {
      completion.text += delta->text;
    } else if (auto* call = std::get_if<ToolCall>(&event->value)) {
      completion.tool_calls.push_back(std::move(*call));
    } else if (auto* error = std::get_if<StreamEvent::Error>(&event->value)) {
      co_return std::unexpected(std::move(error->error));
    } else {
      break;
    }
  }
  co_return completion;
}

}  // namespace llm_chat
