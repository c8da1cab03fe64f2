// The conversation records and the one interface through which a turn talks to a
// language model: the messages and offered tools go in, a collected completion or a
// stream of events comes out. Records are plain values; a ChatProvider is shared by
// reference counting and used from the engine thread only.
#pragma once

#include <llm_chat/engine_error.hpp>

#include <runtime/task.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace llm_chat {

enum class MessageRole : std::uint8_t { System = 0, User = 1, Assistant = 2, Tool = 3 };

// "system", "user", "assistant", "tool".
std::string_view role_text(MessageRole role);

struct ToolCall {
  std::string id;
  std::string name;
  nlohmann::json arguments;

  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

struct ChatMessage {
  MessageRole role = MessageRole::User;
  std::string content;
  std::vector<ToolCall> tool_calls;
  // Present on the message that carries a tool's result.
  std::optional<std::string> tool_call_id;

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

enum class ParamType : std::uint8_t { String = 0, Number = 1, Integer = 2, Boolean = 3, Array = 4, Object = 5 };

// "string", "number", "integer", "boolean", "array", "object".
std::string_view param_type_text(ParamType type);

struct ToolSpecParam {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> enum_values;
  bool required = false;
  ParamType param_type = ParamType::String;

  friend bool operator==(const ToolSpecParam&, const ToolSpecParam&) = default;
};

struct ToolSpec {
  std::string name;
  std::string description;
  std::vector<ToolSpecParam> params;
  // Changes data; read by the dispatch gate, never sent to the model.
  bool write = false;

  friend bool operator==(const ToolSpec&, const ToolSpec&) = default;
};

struct ChatRequest {
  std::string model;
  // A direct-provider setting; both empty unless the engine names one.
  std::string direct_target;
  std::string direct_key;
  nlohmann::json body;
};

struct ChatCompletion {
  std::string text;
  std::vector<ToolCall> tool_calls;

  friend bool operator==(const ChatCompletion&, const ChatCompletion&) = default;
};

// One item of a streamed answer.
struct StreamEvent {
  struct TextDelta {
    std::string text;
    friend bool operator==(const TextDelta&, const TextDelta&) = default;
  };
  struct Done {
    friend bool operator==(const Done&, const Done&) = default;
  };
  struct Error {
    EngineError error;
    friend bool operator==(const Error&, const Error&) = default;
  };
  using ToolCall = llm_chat::ToolCall;

  std::variant<TextDelta, ToolCall, Done, Error> value;

  friend bool operator==(const StreamEvent&, const StreamEvent&) = default;
};

// The events of one streamed answer, consumed by one task. Dropping it abandons the
// request.
class EventStream {
 public:
  virtual ~EventStream() = default;
  // The next event; nothing once the stream has ended.
  virtual runtime::Task<std::optional<StreamEvent>> next() = 0;
};

class ChatProvider {
 public:
  virtual ~ChatProvider() = default;

  virtual bool supports_streaming() const = 0;
  virtual nlohmann::json request_body(std::span<const ChatMessage> messages, std::span<const ToolSpec> tools) const = 0;
  virtual runtime::Task<std::expected<ChatCompletion, EngineError>> complete(ChatRequest request) = 0;
  virtual runtime::Task<std::expected<std::unique_ptr<EventStream>, EngineError>> stream(ChatRequest request) = 0;
};

namespace chat_completions_api {

// The chat-completions body {"messages": [...], "tools": [...]} ("tools" only when some
// are offered). Object members are kept in ascending key order.
nlohmann::json request_body(std::span<const ChatMessage> messages, std::span<const ToolSpec> tools);

// A call's arguments as compact JSON text, or "{}" when they cannot be written.
std::string arguments_text(const nlohmann::json& arguments);

}  // namespace chat_completions_api

// One spec per entry of the tool registry, in registry order, as the model is offered
// them: integer parameters as "number".
std::vector<ToolSpec> registry_tool_specs();

}  // namespace llm_chat
