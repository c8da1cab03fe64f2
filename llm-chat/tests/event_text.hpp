// One line of text per stream event, so that tests compare event lists as text tables.
#pragma once

#include <llm_chat/chat_provider.hpp>

#include <fmt/format.h>

#include <string>

namespace llm_chat::testing {

// "delta:{text}", "call:{id}/{name}/{arguments}", "error:{rendered error}" or "done".
inline std::string event_text(const StreamEvent& event) {
  if (const auto* delta = std::get_if<StreamEvent::TextDelta>(&event.value)) return "delta:" + delta->text;
  if (const auto* call = std::get_if<ToolCall>(&event.value)) {
    return fmt::format("call:{}/{}/{}", call->id, call->name, call->arguments.dump());
  }
  if (const auto* error = std::get_if<StreamEvent::Error>(&event.value)) return "error:" + error->error.to_string();
  return "done";
}

}  // namespace llm_chat::testing
