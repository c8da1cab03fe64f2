// What the tool thread receives on its one channel: a tool call handed on by the request
// bridge, or a restore that the restore worker asks for. Each carries the one-shot sender
// of its answer; dropping a message unanswered closes that one-shot, which its waiter
// reports as the answer that never came.
#pragma once

#include <llm_chat/tool_dispatcher.hpp>

#include <runtime/oneshot.hpp>

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <variant>
#include <vector>

namespace llm_chat {

// The outcome of a restore: every undo submitted, or the text of the first failure.
using RestoreReply = std::expected<void, std::string>;

struct ToolThreadMessage {
  struct Call {
    std::string name;
    nlohmann::json arguments;
    runtime::oneshot::Sender<ToolReply> reply;
  };
  struct Restore {
    // Reverted in this order.
    std::vector<std::string> undo_group_ids;
    runtime::oneshot::Sender<RestoreReply> reply;
  };

  std::variant<Call, Restore> value;
};

}  // namespace llm_chat
