// The engine's side of the hand-over of a tool call to the tool thread: the call goes
// out as a ToolRequest on the engine's tool channel with a one-shot reply, and the
// reply comes back reduced to the text the model reads.
//
// Thread-safety: dispatch runs on the engine thread; the channel links it to the tool
// thread. Dropping a pending dispatch drops its reply receiver; the tool still runs.
#pragma once

#include <llm_chat/chat_event.hpp>

#include <runtime/mpsc.hpp>
#include <runtime/oneshot.hpp>
#include <runtime/task.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace llm_chat {

struct ToolReply {
  struct Success {
    // The tool result envelope {"content": [{"type": "text", "text": ...}], "isError": ...}.
    nlohmann::json envelope;
    std::vector<RestoreEntry> restore_entries;
  };
  struct Failure {
    std::string message;
  };

  std::variant<Success, Failure> value;
};

struct ToolRequest {
  std::string name;
  nlohmann::json arguments;
  runtime::oneshot::Sender<ToolReply> reply;
};

// What the engine keeps of one tool call.
struct ToolCallOutcome {
  std::string content;
  // The model's id of the call; filled in by the dispatch gate.
  std::string tool_call_id;
  std::vector<RestoreEntry> restore_entries;
  // Present exactly when the call failed.
  std::optional<std::string> error;
  bool success = false;
  // Set by the dispatch gate.
  bool server_enforced = false;

  friend bool operator==(const ToolCallOutcome&, const ToolCallOutcome&) = default;
};

class ToolDispatcher {
 public:
  virtual ~ToolDispatcher() = default;
  // Never fails: every failure is reported inside the outcome.
  virtual runtime::Task<ToolCallOutcome> dispatch(std::string_view name, const nlohmann::json& arguments) = 0;
};

class ChannelToolDispatcher final : public ToolDispatcher {
 public:
  explicit ChannelToolDispatcher(runtime::mpsc::Sender<ToolRequest> tool_channel) : tool_channel_(std::move(tool_channel)) {}

  runtime::Task<ToolCallOutcome> dispatch(std::string_view name, const nlohmann::json& arguments) override;

 private:
  runtime::mpsc::Sender<ToolRequest> tool_channel_;
};

// The text the model reads from a success envelope: the first content item's "text",
// else the envelope's own "text", else the whole envelope as compact JSON.
std::string envelope_content(const nlohmann::json& envelope);

}  // namespace llm_chat
