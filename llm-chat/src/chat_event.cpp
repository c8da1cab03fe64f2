/*
 * Turns the progress events of one turn into application events by adding the conversation's id,
 * with Done becoming TurnComplete and Stopped becoming TurnStopped.
 */
#include <llm_chat/chat_event.hpp>

#include <utility>

namespace llm_chat {

ChatEvent ChatEvent::forwarded(const std::string& conversation_id, TurnEvent event) {
  struct Forward {
    const std::string& id;
    // The handlers take non-const references so that the moves really take the strings out of the
    // by-value event.
    ChatEvent operator()(TurnEvent::TextDelta& e) const { return {TextDelta{id, std::move(e.text)}}; }
    ChatEvent operator()(TurnEvent::ToolCallStarted& e) const { return {ToolCallStarted{id, std::move(e.tool_name)}}; }
    ChatEvent operator()(TurnEvent::ToolCallCompleted& e) const {
      return {ToolCallCompleted{id, std::move(e.tool_name), e.success}};
    }
    ChatEvent operator()(TurnEvent::ToolCallLimitReached&) const { return {ToolCallLimitReached{id}}; }
    ChatEvent operator()(TurnEvent::Done&) const { return {TurnComplete{id}}; }
    ChatEvent operator()(TurnEvent::Stopped&) const { return {TurnStopped{id}}; }
    ChatEvent operator()(TurnEvent::RestorePointRecorded& e) const {
      return {RestorePointRecorded{e.sequence, id, std::move(e.entries)}};
    }
  };
  // There is no catch-all handler, so a new TurnEvent alternative fails to compile until it is
  // mapped.
  return std::visit(Forward{conversation_id}, event.value);
}

}  // namespace llm_chat
