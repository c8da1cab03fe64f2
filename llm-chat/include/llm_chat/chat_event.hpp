// What the assistant reports to the application (ChatEvent, over one unbounded channel),
// what a turn reports to the engine that forwards it (TurnEvent), and the restore
// records: the entries a turn collects from its tool calls, and the application's
// request to revert a restore point. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace llm_chat {

// One restorable change a tool reported. The two numbers are carried unchanged from the
// tool side to the application, which gives them their meaning.
struct RestoreEntry {
  std::optional<std::string> undo_group_id;
  std::uint64_t first = 0;
  std::uint64_t second = 0;

  friend bool operator==(const RestoreEntry&, const RestoreEntry&) = default;
};

struct RestoreRequest {
  std::string conversation_id;
  // The undo groups to revert, in order.
  std::vector<std::string> undo_group_ids;
  // Chosen by the application; passed back unchanged.
  std::uint64_t restore_key = 0;

  friend bool operator==(const RestoreRequest&, const RestoreRequest&) = default;
};

struct TurnEvent {
  struct TextDelta {
    std::string text;
    friend bool operator==(const TextDelta&, const TextDelta&) = default;
  };
  struct ToolCallStarted {
    std::string tool_name;
    friend bool operator==(const ToolCallStarted&, const ToolCallStarted&) = default;
  };
  struct ToolCallCompleted {
    std::string tool_name;
    // False when the tool reported a failure or the call could not be made.
    bool success = true;
    friend bool operator==(const ToolCallCompleted&, const ToolCallCompleted&) = default;
  };
  struct ToolCallLimitReached {
    friend bool operator==(const ToolCallLimitReached&, const ToolCallLimitReached&) = default;
  };
  struct Done {
    friend bool operator==(const Done&, const Done&) = default;
  };
  struct Stopped {
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };
  struct RestorePointRecorded {
    std::optional<std::uint64_t> sequence;
    std::vector<RestoreEntry> entries;
    friend bool operator==(const RestorePointRecorded&, const RestorePointRecorded&) = default;
  };

  std::variant<TextDelta, ToolCallStarted, ToolCallCompleted, ToolCallLimitReached, Done, Stopped, RestorePointRecorded>
      value;

  friend bool operator==(const TurnEvent&, const TurnEvent&) = default;
};

struct ChatEvent {
  struct TextDelta {
    std::string conversation_id;
    std::string text;
    friend bool operator==(const TextDelta&, const TextDelta&) = default;
  };
  struct TurnComplete {
    std::string conversation_id;
    friend bool operator==(const TurnComplete&, const TurnComplete&) = default;
  };
  struct TurnStopped {
    std::string conversation_id;
    friend bool operator==(const TurnStopped&, const TurnStopped&) = default;
  };
  struct ToolCallStarted {
    std::string conversation_id;
    std::string tool_name;
    friend bool operator==(const ToolCallStarted&, const ToolCallStarted&) = default;
  };
  struct ToolCallCompleted {
    std::string conversation_id;
    std::string tool_name;
    // False when the tool reported a failure or the call could not be made.
    bool success = true;
    friend bool operator==(const ToolCallCompleted&, const ToolCallCompleted&) = default;
  };
  struct ToolCallLimitReached {
    std::string conversation_id;
    friend bool operator==(const ToolCallLimitReached&, const ToolCallLimitReached&) = default;
  };
  struct Error {
    std::string conversation_id;
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
  };
  struct RestorePointRecorded {
    // The engine always leaves it absent.
    std::optional<std::uint64_t> sequence;
    std::string conversation_id;
    std::vector<RestoreEntry> entries;
    friend bool operator==(const RestorePointRecorded&, const RestorePointRecorded&) = default;
  };
  struct RestoreFinished {
    std::string conversation_id;
    std::optional<std::string> error;
    std::uint64_t restore_key = 0;
    bool success = false;
    friend bool operator==(const RestoreFinished&, const RestoreFinished&) = default;
  };

  std::variant<TextDelta, TurnComplete, TurnStopped, ToolCallStarted, ToolCallCompleted, ToolCallLimitReached, Error,
               RestorePointRecorded, RestoreFinished>
      value;

  // The chat event that forwards `event` for the turn of `conversation_id`.
  static ChatEvent forwarded(const std::string& conversation_id, TurnEvent event);

  friend bool operator==(const ChatEvent&, const ChatEvent&) = default;
};

}  // namespace llm_chat
