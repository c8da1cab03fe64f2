// The chat engine: the loop on the "llm-chat-engine" thread that owns the
// conversations, takes the application's requests one at a time, prepares each turn
// (system text, context line, tools, workspace, read-only flag), runs it, and forwards
// its progress to the application as ChatEvents.
//
// Thread-safety: engine_loop and everything it builds run on the engine thread; the
// requests, events and cancel flag are the links to other threads.
#pragma once

#include <llm_chat/chat_event.hpp>
#include <llm_chat/context.hpp>
#include <llm_chat/proxy_provider.hpp>
#include <llm_chat/tool_dispatcher.hpp>

#include <runtime/mpsc.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace llm_chat {

// The fixed opening text of every conversation.
extern const std::string_view SYSTEM_PROMPT;

// The system text of a new conversation: SYSTEM_PROMPT, a blank line, and the line that
// says which document is open (an empty id counts as none).
std::string system_text(const std::optional<std::string>& open_document_id);

struct EngineRequest {
  struct SendMessage {
    std::string conversation_id;
    std::string text;
    std::optional<std::string> open_document_id;
    bool read_only = false;
  };
  struct Cancel {};
  struct ClearConversation {
    std::string conversation_id;
  };

  std::variant<SendMessage, Cancel, ClearConversation> value;
};

// The conversations by id, each oldest message first.
using ConversationHistory = std::map<std::string, std::vector<ChatMessage>>;

struct EngineInputs {
  EngineConfig config;
  // The proxy's endpoint (ProxyProvider::endpoint_for).
  std::string endpoint;
  runtime::mpsc::Receiver<EngineRequest> requests;
  runtime::mpsc::Sender<ChatEvent> events;
  runtime::mpsc::Sender<ToolRequest> tool_channel;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<TokenSource> tokens;
  // The application's workspace holder, copied into the engine's own per request.
  std::shared_ptr<const SharedWorkspaceId> workspace;
  http::Limits http_limits = {};
};

// Runs until every request sender is gone and the channel is drained.
runtime::Task<void> engine_loop(EngineInputs inputs);

namespace rt {
// The "llm-chat-engine" thread's body: a current-thread runtime running engine_loop.
void engine_thread_main(EngineInputs inputs);
}  // namespace rt

}  // namespace llm_chat
