/*
 * Estimates the token cost of a chat history and trims the history so that a request fits the
 * configured budget. Costs are rough sums over byte lengths, not real tokenizer counts.
 * fit_to_budget pins the first system message and the last user message, then walks the units from
 * newest to oldest and adds those that still fit. The chosen messages are copied out in their
 * original order, and the input stays unchanged.
 */
#include <llm_chat/context.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace llm_chat::context {
namespace {

// Rounds up: 0 bytes cost 0, 1 to 4 bytes cost 1, and 5 bytes cost 2.
std::uint32_t ceil4(std::size_t length) { return static_cast<std::uint32_t>((length + 3) / 4); }

// The fixed 4 gives even an empty message a cost; 10 bytes of content come to 3 + 4 = 7.
std::uint32_t message_cost(const ChatMessage& message) {
  std::uint32_t cost = ceil4(message.content.size()) + 4;
  for (const ToolCall& call : message.tool_calls) {
    cost += ceil4(call.name.size()) + ceil4(chat_completions_api::arguments_text(call.arguments).size());
  }
  return cost;
}

std::uint32_t tools_cost(std::span<const ToolSpec> tools) {
  std::uint32_t cost = 0;
  for (const ToolSpec& tool : tools) {
    cost += ceil4(tool.name.size()) + ceil4(tool.description.size());
    for (const ToolSpecParam& param : tool.params) cost += ceil4(param.name.size()) + 8;
  }
  return cost;
}

// Messages that are kept or dropped as one: an assistant message with tool calls and the
// tool messages right after it that answer those calls; any other message alone.
struct Unit {
  std::size_t first = 0;
  std::size_t last = 0;  // inclusive
};

std::vector<Unit> units_of(std::span<const ChatMessage> messages) {
  std::vector<Unit> units;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    Unit unit{i, i};
    if (messages[i].role == MessageRole::Assistant && !messages[i].tool_calls.empty()) {
      std::set<std::string> ids;
      for (const ToolCall& call : messages[i].tool_calls) ids.insert(call.id);
      // The run ends at the first message that is not a matching tool answer. A tool message left
      // outside such a run becomes a unit of its own.
      while (unit.last + 1 < messages.size() && messages[unit.last + 1].role == MessageRole::Tool &&
             ids.contains(messages[unit.last + 1].tool_call_id.value_or(""))) {
        ++unit.last;
      }
    }
    units.push_back(unit);
    i = unit.last;
  }
  return units;
}

}  // namespace

std::uint32_t estimate_tokens(std::span<const ChatMessage> messages, std::span<const ToolSpec> tools) {
  std::uint32_t estimate = tools_cost(tools);
  for (const ChatMessage& message : messages) estimate += message_cost(message);
  return estimate;
}

std::expected<std::vector<ChatMessage>, std::string> fit_to_budget(std::span<const ChatMessage> messages,
                                                                   std::span<const ToolSpec> tools,
                                                                   const EngineConfig& config) {
  const auto system = std::find_if(messages.begin(), messages.end(),
                                   [](const ChatMessage& m) { return m.role == MessageRole::System; });
  const auto user = std::find_if(messages.rbegin(), messages.rend(),
                                 [](const ChatMessage& m) { return m.role == MessageRole::User; });
  std::vector<bool> keep(messages.size(), false);
  if (system != messages.end()) keep[static_cast<std::size_t>(system - messages.begin())] = true;
  // The distance to rend() counts the match itself, so 1 is taken off: a match at index 3 of 5
  // gives 4 - 1 = 3.
  if (user != messages.rend()) keep[static_cast<std::size_t>(messages.rend() - user - 1)] = true;

  std::uint32_t pinned = tools_cost(tools);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (keep[i]) pinned += message_cost(messages[i]);
  }
  // Pinned messages over budget() but within context_window pass this check and are returned
  // without any other unit.
  if (pinned > config.context_window) {
    return std::unexpected(fmt::format(
        "context error: system prompt and most recent user message ({} estimated tokens) exceed the context budget ({})",
        pinned, config.context_window));
  }
  const std::uint32_t budget = config.budget();
  if (estimate_tokens(messages, tools) <= budget) return std::vector<ChatMessage>(messages.begin(), messages.end());

  const auto units = units_of(messages);
  std::uint32_t total = pinned;
  for (auto unit = units.rbegin(); unit != units.rend(); ++unit) {
    std::uint32_t cost = 0;
    bool holds_pinned = false;
    for (std::size_t i = unit->first; i <= unit->last; ++i) {
      holds_pinned = holds_pinned || keep[i];
      cost += message_cost(messages[i]);
    }
    // Pinned messages are never part of a larger unit: a unit of several messages is an
    // assistant message and tool messages.
    if (holds_pinned) continue;
    // A unit that is too large is skipped, but older ones are still tried. With a budget of 100,
    // 40 pinned and units of 30, 50 and 20 from newest to oldest, the 30 and the 20 are kept for a
    // total of 90.
    if (total + cost > budget) continue;
    total += cost;
    for (std::size_t i = unit->first; i <= unit->last; ++i) keep[i] = true;
  }
  std::vector<ChatMessage> chosen;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (keep[i]) chosen.push_back(messages[i]);
  }
  return chosen;
}

}  // namespace llm_chat::context
