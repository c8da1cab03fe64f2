// The chat provider that asks the language model through the inference proxy: it posts
// each chat request with the signed-in user's bearer token and the active workspace, and
// reads the answer as a stream of server-sent events (sse_frames.hpp).
//
// The token never appears in a log line or an error text: details built from the
// proxy's answer are masked with redact_secret, and the HTTP client refuses to send it
// over plain http to a host other than a loopback one.
//
// Thread-safety: shared by reference counting; its requests run on the engine thread.
#pragma once

#include <llm_chat/chat_provider.hpp>
#include <llm_chat/shared_workspace_id.hpp>

#include <http/client.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace llm_chat {

// Yields the signed-in user's current access token, or nothing when there is none.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual runtime::Task<std::optional<std::string>> access_token() = 0;
};

class ProxyProvider final : public ChatProvider {
 public:
  ProxyProvider(std::string endpoint, std::shared_ptr<TokenSource> tokens,
                std::shared_ptr<const SharedWorkspaceId> workspace, http::Client client = http::Client());

  // "{base}/api/ai/chat/completions" for the search service's base URL, whose trailing
  // slashes are dropped.
  static std::string endpoint_for(std::string_view search_base_url);

  const std::string& endpoint() const { return endpoint_; }

  // Posts the request; resolves once the answer's head has arrived.
  runtime::Task<std::expected<std::unique_ptr<EventStream>, EngineError>> send(ChatRequest request);

  bool supports_streaming() const override { return true; }
  nlohmann::json request_body(std::span<const ChatMessage> messages, std::span<const ToolSpec> tools) const override;
  // Reads the whole stream: its text and tool calls, or its first error.
  runtime::Task<std::expected<ChatCompletion, EngineError>> complete(ChatRequest request) override;
  runtime::Task<std::expected<std::unique_ptr<EventStream>, EngineError>> stream(ChatRequest request) override;

 private:
  std::string endpoint_;
  std::shared_ptr<TokenSource> tokens_;
  std::shared_ptr<const SharedWorkspaceId> workspace_;
  http::Client client_;
};

}  // namespace llm_chat
