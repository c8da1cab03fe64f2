// The engine's fixed configuration and the context budget: token counts are estimated
// from byte lengths (no tokenizer), and a conversation too long for the budget is sent
// without its oldest messages. Pure functions.
#pragma once

#include <llm_chat/chat_provider.hpp>
#include <llm_chat/dispatch_gate.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace llm_chat {

struct DirectProvider {
  std::string target;
  // Where the key is found: a key store entry or an environment variable of this name.
  std::string key_location;
};

struct EngineConfig {
  std::string model = "openai.gpt-oss-120b";
  std::optional<DirectProvider> direct_provider;
  std::map<std::string, ToolPolicy> tool_policies;
  std::uint32_t context_window = 128000;
  float budget_fraction = 0.8f;
  bool stream = true;
  std::uint8_t max_tool_calls = 10;

  // context_window × budget_fraction, truncated: 102400 by default.
  std::uint32_t budget() const {
    return static_cast<std::uint32_t>(static_cast<double>(context_window) * static_cast<double>(budget_fraction));
  }
};

namespace context {

// A quarter of each text's byte length, rounded up, plus fixed overheads: per message its
// content, 4, and each call's name and arguments; per tool its name and description, and
// 8 and the name per parameter.
std::uint32_t estimate_tokens(std::span<const ChatMessage> messages, std::span<const ToolSpec> tools);

// The messages of one request: all of them when they fit the budget, else the first
// system message and the last user message with as many of the others, newest first, as
// fit. An assistant message that calls tools and the tool messages answering it are kept
// or dropped together, so that no call reaches the model without its result or the
// reverse. Fails with "context error: ..." when the two pinned messages alone exceed the
// context window.
std::expected<std::vector<ChatMessage>, std::string> fit_to_budget(std::span<const ChatMessage> messages,
                                                                   std::span<const ToolSpec> tools,
                                                                   const EngineConfig& config);

}  // namespace context
}  // namespace llm_chat
