// The assistant's chat panel: the message its controls send (ChatPanelMessage, one kind per control, numbered by
// position) and what the panel keeps beside the conversations of llm_chat::ChatState: whether it shows and how
// wide, the chosen model, the message being written, a context for the next message, the assistant's pending
// question whether to run a tool, and the channel to the restore worker.
//
// Main thread only; the message is a value moved between threads with the application message that carries it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/uuid.hpp"
#include "llm_chat/chat_event.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/oneshot.hpp"
#include "toolkit/text_editor.hpp"

namespace app::state {

// A document the user attached to the next message.
struct ChatContext {
  std::string document_id;
  std::string title;
  friend bool operator==(const ChatContext&, const ChatContext&) = default;
};

namespace chat_panel_message {
struct TogglePanel {  // 0
  friend bool operator==(TogglePanel, TogglePanel) = default;
};
struct ClosePanel {  // 1
  friend bool operator==(ClosePanel, ClosePanel) = default;
};
// Normal and narrow go to wide, wide goes back to normal.
struct TogglePanelWidth {  // 2
  friend bool operator==(TogglePanelWidth, TogglePanelWidth) = default;
};
struct SelectModel {  // 3
  std::string name;
  friend bool operator==(const SelectModel&, const SelectModel&) = default;
};
struct Unused4 {  // 4
  friend bool operator==(Unused4, Unused4) = default;
};
struct EditInput {  // 5
  toolkit::text_editing::Action action;
  friend bool operator==(const EditInput&, const EditInput&) = default;
};
// Sends the input to the assistant (the dispatch does it: it holds the chat service).
struct Send {  // 6
  friend bool operator==(Send, Send) = default;
};
// Stops the answer being written (the dispatch again).
struct Stop {  // 7
  friend bool operator==(Stop, Stop) = default;
};
// The local model's download and update, which no longer exist: the dispatch reports them failed, the panel
// clears its status.
struct DownloadModel {  // 8
  friend bool operator==(DownloadModel, DownloadModel) = default;
};
struct UpdateModel {  // 9
  friend bool operator==(UpdateModel, UpdateModel) = default;
};
struct AttachContext {  // 10
  ChatContext context;
  friend bool operator==(const AttachContext&, const AttachContext&) = default;
};
struct AllowTool {  // 11
  friend bool operator==(AllowTool, AllowTool) = default;
};
struct DenyTool {  // 12
  friend bool operator==(DenyTool, DenyTool) = default;
};
// The 50 ms tick while an answer streams: the held-back text goes into the conversation.
struct FlushStream {  // 13
  friend bool operator==(FlushStream, FlushStream) = default;
};
// Undoes the assistant's changes from the restore point `restore_key` of the conversation on.
struct Restore {  // 14
  std::string conversation_id;
  std::uint64_t restore_key = 0;
  friend bool operator==(const Restore&, const Restore&) = default;
};
}  // namespace chat_panel_message

struct ChatPanelMessage {
  using Value = std::variant<chat_panel_message::TogglePanel, chat_panel_message::ClosePanel,
                             chat_panel_message::TogglePanelWidth, chat_panel_message::SelectModel,
                             chat_panel_message::Unused4, chat_panel_message::EditInput, chat_panel_message::Send,
                             chat_panel_message::Stop, chat_panel_message::DownloadModel,
                             chat_panel_message::UpdateModel, chat_panel_message::AttachContext,
                             chat_panel_message::AllowTool, chat_panel_message::DenyTool,
                             chat_panel_message::FlushStream, chat_panel_message::Restore>;
  Value value;

  // The kind number: the position in Value.
  std::size_t kind() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const ChatPanelMessage&, const ChatPanelMessage&) = default;
};

// The width the panel takes: 0 normal, 1 narrow, 2 wide.
enum class ChatPanelWidth : std::uint8_t { Normal = 0, Narrow = 1, Wide = 2 };

// The local model's status line: bytes done, bytes in all and the percentage. Nothing reports a local model any
// more; the panel only clears it (all zero).
struct ChatStatus {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t percent = 0;
  friend bool operator==(const ChatStatus&, const ChatStatus&) = default;
};

// Every text the input may hold before typing and pasting stop being taken. A paste just below it is taken
// whole, so the input can grow past it.
inline constexpr std::size_t kChatInputLimit = 7999;

struct ChatPanelState {
  bool is_open = false;
  ChatPanelWidth width = ChatPanelWidth::Normal;
  // Empty: the panel shows "No model".
  std::string selected_model = "openai.gpt-oss-120b";
  std::string title = "New Chat";
  // The message being written; copies share the content with the view's editor.
  toolkit::text_editing::Content input;
  // The conversation the panel shows and sends to.
  std::string conversation_id = base::new_uuid_v4();
  std::optional<ChatContext> context;
  // Set when the attached context was taken away with a sent message.
  bool is_context_taken = false;
  // The assistant waits on it for the user's answer whether to run a tool. Shared, so that the state stays a
  // value the views and tests can copy; whoever answers first takes it.
  std::shared_ptr<runtime::oneshot::Sender<bool>> pending_tool_decision;
  ChatStatus status;
  // To the running chat service's restore worker; none before the service starts.
  std::optional<runtime::mpsc::Sender<llm_chat::RestoreRequest>> restore;
};

}  // namespace app::state
