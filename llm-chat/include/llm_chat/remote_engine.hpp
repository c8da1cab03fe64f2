// One assistant turn: ask the model, run the tools it calls through the dispatch gate,
// feed their results back, and repeat until it answers without tools, the tool-call
// limit is reached, the user cancels or something fails. Progress goes out as
// TurnEvents; the result is the grown conversation or the failure's text.
//
// Every tool call the conversation keeps has its tool message: a call the turn does not
// run (limit reached, cancelled) gets "not run: ..." as its result, since chat back
// ends refuse a call without one.
//
// Thread-safety: runs on the engine thread; the cancel flag may be set from any thread.
#pragma once

#include <llm_chat/context.hpp>
#include <llm_chat/dispatch_gate.hpp>

#include <runtime/mpsc.hpp>

#include <atomic>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace llm_chat::remote_engine {

struct TurnSetup {
  const EngineConfig& config;
  ChatProvider& provider;
  const DispatchGate& gate;
  // The engine's tool specs in registry order.
  std::span<const ToolSpec> tools;
  // Keys for a direct provider, by key location.
  const std::map<std::string, std::string>& key_store;
};

runtime::Task<std::expected<std::vector<ChatMessage>, std::string>> run_turn(
    std::vector<ChatMessage> conversation, const ToolCallContext& context, const TurnSetup& setup,
    runtime::mpsc::Sender<TurnEvent> events, std::shared_ptr<const std::atomic<bool>> cancel);

}  // namespace llm_chat::remote_engine
