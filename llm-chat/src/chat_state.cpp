#include <llm_chat/chat_state.hpp>

#include <base/log.hpp>
#include <base/unicode.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace llm_chat {
namespace {

// The chat state belongs to the application state; its log target says so.
constexpr base::Logger kLog{"app::state::chat_state"};

constexpr std::string_view kToolCallOpen = "<tool_call>";
constexpr std::string_view kToolCallClose = "</tool_call>";

// The model sometimes writes its tool call as text before the call itself arrives.
// Drops from the first opening marker on, and the white space left before it.
void cut_unfinished_tool_call(std::string& text) {
  const auto marker = text.find(kToolCallOpen);
  if (marker == std::string::npos) return;
  text.resize(marker);
  const auto kept = base::unicode::trim_white_space(text);
  text.resize(kept.empty() ? 0 : static_cast<std::size_t>(kept.data() + kept.size() - text.data()));
}

// A finished reply: every complete marker span goes, an unclosed opening marker takes
// the rest of the text with it, and the text is trimmed.
void clean_finished_reply(std::string& text) {
  std::size_t search_from = 0;
  while (true) {
    const auto open = text.find(kToolCallOpen, search_from);
    if (open == std::string::npos) break;
    const auto close = text.find(kToolCallClose, open);
    if (close == std::string::npos) {
      text.resize(open);
      break;
    }
    text.erase(open, close + kToolCallClose.size() - open);
    // Joining the two sides can form a new opening marker that starts at most one
    // marker length before the join; nothing earlier can have changed.
    search_from = open >= kToolCallOpen.size() ? open - (kToolCallOpen.size() - 1) : 0;
  }
  const auto kept = base::unicode::trim_white_space(text);
  if (kept.size() != text.size()) text = std::string(kept);
}

std::string debug_form(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({:?})", *text) : std::string("None");
}

}  // namespace

std::vector<ChatItem>& ChatState::conversation(const std::string& id) {
  return conversations.try_emplace(id).first->second;
}

void ChatState::push(const std::string& conversation_id, ChatItem item) {
  conversation(conversation_id).push_back(std::move(item));
}

void ChatState::append_text(const std::string& conversation_id, std::string chunk) {
  auto& items = conversation(conversation_id);
  if (!items.empty() && items.back().is_assistant()) {
    items.back().text += chunk;
    return;
  }
  items.push_back({std::move(chunk), {ChatItemKind::Assistant{}}});
}

void ChatState::update(ChatEvent event) {
  struct Apply {
    ChatState& state;

    void operator()(ChatEvent::TextDelta& e) const {
      if (state.streaming) {
        state.stream_buffer.emplace_back(std::move(e.conversation_id), std::move(e.text));
      } else {
        state.append_text(e.conversation_id, std::move(e.text));
      }
    }
    void operator()(ChatEvent::TurnComplete& e) const {
      state.flush_stream_buffer();
      state.streaming = false;
      const auto found = state.conversations.find(e.conversation_id);
      if (found == state.conversations.end()) return;
      auto& items = found->second;
      for (auto& item : items) {
        if (item.is_assistant()) clean_finished_reply(item.text);
      }
      std::erase_if(items, [](const ChatItem& item) { return item.text.empty(); });
    }
    void operator()(ChatEvent::TurnStopped&) const { state.streaming = false; }
    void operator()(ChatEvent::ToolCallStarted& e) const {
      auto& items = state.conversation(e.conversation_id);
      if (!items.empty() && items.back().is_assistant()) {
        cut_unfinished_tool_call(items.back().text);
        if (items.back().text.empty()) items.pop_back();
      }
      items.push_back({fmt::format("Calling {}...", e.tool_name), {ChatItemKind::ToolRunning{std::move(e.tool_name)}}});
    }
    void operator()(ChatEvent::ToolCallCompleted& e) const {
      std::string text = e.success ? fmt::format("{} completed", e.tool_name) : fmt::format("{} failed", e.tool_name);
      state.push(e.conversation_id, {std::move(text), {ChatItemKind::ToolDone{std::move(e.tool_name), e.success}}});
    }
    void operator()(ChatEvent::ToolCallLimitReached& e) const {
      state.push(e.conversation_id, {"Tool call limit reached.", {ChatItemKind::Notice{}}});
    }
    void operator()(ChatEvent::Error& e) const {
      state.push(e.conversation_id, {fmt::format("Error: {}", e.message), {ChatItemKind::Notice{}}});
      state.streaming = false;
    }
    void operator()(ChatEvent::RestorePointRecorded& e) const {
      auto& records = state.restore_records.try_emplace(e.conversation_id).first->second;
      std::optional<std::string> conversation_id;
      if (!e.conversation_id.empty()) conversation_id = std::move(e.conversation_id);
      records.push_back({e.sequence, std::move(e.entries), {}, std::move(conversation_id)});
    }
    void operator()(ChatEvent::RestoreFinished& e) const {
      RestoreState outcome = RestoreState::Reverted;
      if (e.success) {
        // A restore for key k keeps the first k records, the ones still in effect.
        const auto records = state.restore_records.find(e.conversation_id);
        if (records != state.restore_records.end() && records->second.size() >= e.restore_key) {
          records->second.resize(e.restore_key);
        }
      } else {
        kLog.warn("Restore failed for {}@{}: {}", e.conversation_id, e.restore_key, debug_form(e.error));
        outcome = RestoreState::Failed;
      }
      const auto found = state.conversations.find(e.conversation_id);
      if (found == state.conversations.end()) return;
      for (auto& item : found->second) {
        if (auto* point = std::get_if<ChatItemKind::RestorePoint>(&item.kind.value);
            point && point->restore_key == e.restore_key) {
          point->state = outcome;
        }
      }
    }
  };
  std::visit(Apply{*this}, event.value);
}

void ChatState::flush_stream_buffer() {
  auto pending = std::move(stream_buffer);
  stream_buffer.clear();
  const auto counter = send_counter;
  // A flush holds hundreds of chunks, nearly always of one conversation: each run of one
  // conversation's chunks finds its items and its mark once.
  for (std::size_t run = 0; run < pending.size();) {
    const std::string& conversation_id = pending[run].first;
    append_text(conversation_id, std::move(pending[run].second));
    std::string& reply = conversation(conversation_id).back().text;
    std::size_t next = run + 1;
    for (; next < pending.size() && pending[next].first == conversation_id; ++next) reply += pending[next].second;
    stream_marks.insert_or_assign(conversation_id, counter);
    run = next;
  }
}

}  // namespace llm_chat
