// The chat panel's controls: what each does to the panel and to the conversations. Sending and stopping need the
// chat service, which the dispatch holds: it does both before the message arrives here.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "state/app_state.hpp"
#include "state/update/handlers.hpp"

namespace app::state::update::chat_panel {

namespace {

constexpr base::Logger kLog{"app::state::update::modals"};

namespace cpm = chat_panel_message;
namespace edit = toolkit::text_editing::edit;

// A recorded change names its undo group by the group's UUID, split into its first and last eight bytes, and the
// datasource it belongs to when it is a database change.
std::string undo_group_text(const llm_chat::RestoreEntry& entry) {
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(entry.first >> (56 - 8 * i));
    bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(entry.second >> (56 - 8 * i));
  }
  const std::string group = base::Uuid(bytes).to_string();
  if (!entry.undo_group_id) return "meta:" + group;
  return fmt::format("ds:{}:{}", *entry.undo_group_id, group);
}

// Typing and pasting stop once the input is past the limit; moves, selections, deletions and new lines never do.
void edit_input(ChatPanelState& panel, const toolkit::text_editing::Action& action) {
  const auto* change = std::get_if<toolkit::text_editing::Edit>(&action);
  const bool adds_text =
      change != nullptr && (std::holds_alternative<edit::Insert>(*change) || std::holds_alternative<edit::Paste>(*change));
  if (adds_text && panel.input.byte_length() > kChatInputLimit) return;
  panel.input.perform(action);
}

void answer_tool_request(ChatPanelState& panel, bool allow) {
  auto decision = std::exchange(panel.pending_tool_decision, nullptr);
  // An assistant that stopped waiting has nobody to hear the answer.
  if (decision) (void)std::move(*decision).send(allow);
}

// The groups of the restore point `key` and of every later one, newest first. A successful restore keeps the
// first `key` records, so the key counts the records before the point.
std::vector<std::string> undo_groups_from(const llm_chat::ChatState& chat, const std::string& conversation_id,
                                          std::uint64_t key) {
  std::vector<std::string> groups;
  const auto records = chat.restore_records.find(conversation_id);
  if (records == chat.restore_records.end()) return groups;
  for (std::size_t index = key; index < records->second.size(); ++index) {
    for (const auto& entry : records->second[index].entries) groups.push_back(undo_group_text(entry));
  }
  std::ranges::reverse(groups);
  return groups;
}

void restore(AppState& state, const cpm::Restore& request) {
  auto conversation = state.chat_state.conversations.find(request.conversation_id);
  if (conversation == state.chat_state.conversations.end()) return;
  auto groups = undo_groups_from(state.chat_state, request.conversation_id, request.restore_key);
  // The restore worker reports an empty request as a success: with nothing to undo the point would read
  // "Reverted" while nothing changed.
  if (groups.empty()) return;
  auto& restore_channel = state.chat_panel.restore;
  if (!restore_channel) return;
  auto sent = restore_channel->try_send(
      llm_chat::RestoreRequest{request.conversation_id, std::move(groups), request.restore_key});
  if (!sent) {
    // The service is gone: nothing would ever finish the restore, so the point keeps its button.
    kLog.warn("Restore of {}@{} not sent: the assistant is not running", request.conversation_id, request.restore_key);
    return;
  }
  for (auto& item : conversation->second) {
    auto* point = std::get_if<llm_chat::ChatItemKind::RestorePoint>(&item.kind.value);
    if (point != nullptr && point->restore_key == request.restore_key) point->state = llm_chat::RestoreState::Restoring;
  }
}

}  // namespace

void apply_chat_event(AppState& state, llm_chat::ChatEvent event) {
  auto& chat = state.chat_state;
  std::optional<std::string> restorable;
  if (const auto* recorded = std::get_if<llm_chat::ChatEvent::RestorePointRecorded>(&event.value);
      recorded != nullptr && !recorded->entries.empty()) {
    restorable = recorded->conversation_id;
  }
  chat.update(std::move(event));
  if (!restorable) return;
  // The point comes at the turn's end: the answer's streamed text goes in before it. Its key counts the records
  // before this turn's, the ones a restore from here keeps.
  chat.flush_stream_buffer();
  const std::uint64_t key = chat.restore_records[*restorable].size() - 1;
  chat.conversations[*restorable].push_back(
      {"⟲ Restore", {llm_chat::ChatItemKind::RestorePoint{*restorable, key, llm_chat::RestoreState::Available}}});
}

toolkit::Task update(AppState& state, ChatPanelMessage message) {
  auto& panel = state.chat_panel;
  std::visit(
      [&](auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, cpm::TogglePanel>) {
          panel.is_open = !panel.is_open;
        } else if constexpr (std::is_same_v<Kind, cpm::ClosePanel>) {
          panel.is_open = false;
        } else if constexpr (std::is_same_v<Kind, cpm::TogglePanelWidth>) {
          panel.width = panel.width == ChatPanelWidth::Wide ? ChatPanelWidth::Normal : ChatPanelWidth::Wide;
        } else if constexpr (std::is_same_v<Kind, cpm::SelectModel>) {
          panel.selected_model = std::move(kind.name);
        } else if constexpr (std::is_same_v<Kind, cpm::EditInput>) {
          edit_input(panel, kind.action);
        } else if constexpr (std::is_same_v<Kind, cpm::DownloadModel> || std::is_same_v<Kind, cpm::UpdateModel>) {
          panel.status = {};
        } else if constexpr (std::is_same_v<Kind, cpm::AttachContext>) {
          panel.is_context_taken = false;
          panel.context = std::move(kind.context);
        } else if constexpr (std::is_same_v<Kind, cpm::AllowTool>) {
          answer_tool_request(panel, true);
        } else if constexpr (std::is_same_v<Kind, cpm::DenyTool>) {
          answer_tool_request(panel, false);
        } else if constexpr (std::is_same_v<Kind, cpm::FlushStream>) {
          state.chat_state.flush_stream_buffer();
        } else if constexpr (std::is_same_v<Kind, cpm::Restore>) {
          restore(state, kind);
        }
        // Send and Stop were done by the dispatch, which holds the chat service; 4 has no control.
      },
      message.value);
  return toolkit::Task::none();
}

}  // namespace app::state::update::chat_panel
