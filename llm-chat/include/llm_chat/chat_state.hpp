// The application's record of the assistant conversations as the chat panel shows them:
// the items of each conversation, the streamed reply text still held back, and the
// restore records. `update` applies one chat event; `flush_stream_buffer` moves the
// held-back text into the conversations (the application calls it on its flush tick).
//
// Thread-safety: none; the application's main thread owns it.
#pragma once

#include <llm_chat/chat_event.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace llm_chat {

enum class RestoreState : std::uint8_t { Available = 0, Restoring = 1, Failed = 2, Reverted = 3 };

struct ChatItemKind {
  struct User {
    friend bool operator==(const User&, const User&) = default;
  };
  struct Assistant {
    friend bool operator==(const Assistant&, const Assistant&) = default;
  };
  struct ToolRunning {
    std::string tool_name;
    friend bool operator==(const ToolRunning&, const ToolRunning&) = default;
  };
  struct ToolDone {
    std::string tool_name;
    // False for a call that failed: the panel shows it as failed, not as done.
    bool success = true;
    friend bool operator==(const ToolDone&, const ToolDone&) = default;
  };
  struct Notice {
    friend bool operator==(const Notice&, const Notice&) = default;
  };
  struct RestorePoint {
    std::string conversation_id;
    std::uint64_t restore_key = 0;
    RestoreState state = RestoreState::Available;
    friend bool operator==(const RestorePoint&, const RestorePoint&) = default;
  };

  std::variant<User, Assistant, ToolRunning, ToolDone, Notice, RestorePoint> value;

  friend bool operator==(const ChatItemKind&, const ChatItemKind&) = default;
};

struct ChatItem {
  std::string text;
  ChatItemKind kind;

  bool is_assistant() const { return std::holds_alternative<ChatItemKind::Assistant>(kind.value); }

  friend bool operator==(const ChatItem&, const ChatItem&) = default;
};

// What one recorded restore point can undo, kept as the engine reported it.
struct RestoreRecord {
  std::optional<std::uint64_t> sequence;
  std::vector<RestoreEntry> entries;
  // Empty when the record is made; the chat message handling may fill it.
  std::string label;
  // Absent for the empty conversation id.
  std::optional<std::string> conversation_id;

  friend bool operator==(const RestoreRecord&, const RestoreRecord&) = default;
};

class ChatState {
 public:
  // Reply text held back while a reply streams, in arrival order: (conversation id, chunk).
  std::vector<std::pair<std::string, std::string>> stream_buffer;
  std::map<std::string, std::vector<ChatItem>, std::less<>> conversations;
  // The send counter at the last flush that added text to the conversation.
  std::map<std::string, std::uint64_t, std::less<>> stream_marks;
  std::map<std::string, std::vector<RestoreRecord>, std::less<>> restore_records;
  // Messages the user has sent; the send action adds one per message.
  std::uint64_t send_counter = 0;
  // A reply is streaming: text waits in `stream_buffer` until the next flush.
  bool streaming = false;

  // Applies one event, consuming it. Never fails.
  void update(ChatEvent event);
  // Moves the whole stream buffer into the conversations.
  void flush_stream_buffer();

 private:
  std::vector<ChatItem>& conversation(const std::string& id);
  void append_text(const std::string& conversation_id, std::string chunk);
  void push(const std::string& conversation_id, ChatItem item);
};

}  // namespace llm_chat
