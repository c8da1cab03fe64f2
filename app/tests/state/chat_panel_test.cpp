// The chat panel's controls as the state dispatcher applies them: showing and sizing the panel, the input's limit,
// answering the assistant's question, the small kinds, and restoring the workspace to a restore point.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "runtime/mpsc.hpp"
#include "runtime/oneshot.hpp"
#include "state/app_state.hpp"
#include "state/state_message.hpp"
#include "state/update/handlers.hpp"

namespace app::state {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace cpm = chat_panel_message;
namespace editing = toolkit::text_editing;
using llm_chat::ChatItem;
using llm_chat::ChatItemKind;
using llm_chat::RestoreEntry;
using llm_chat::RestoreRecord;
using llm_chat::RestoreState;

void send(AppState& state, ChatPanelMessage::Value panel) {
  EXPECT_TRUE(state.update(state_message::ChatPanelMessage{ChatPanelMessage{std::move(panel)}}).is_none());
}

TEST(ChatPanel, KindsKeepTheirNumbers) {
  EXPECT_EQ(ChatPanelMessage{cpm::TogglePanel{}}.kind(), 0u);
  EXPECT_EQ(ChatPanelMessage{cpm::EditInput{}}.kind(), 5u);
  EXPECT_EQ(ChatPanelMessage{cpm::Send{}}.kind(), 6u);
  EXPECT_EQ(ChatPanelMessage{cpm::DownloadModel{}}.kind(), 8u);
  EXPECT_EQ(ChatPanelMessage{cpm::FlushStream{}}.kind(), 13u);
  EXPECT_EQ(ChatPanelMessage{cpm::Restore{}}.kind(), 14u);
}

// Wide goes back to normal; narrow is left for wide and never returned to. Neither changes whether the panel shows.
TEST(ChatPanel, TogglesAndWidthsCycle) {
  struct Case {
    const char* name;
    bool open;
    ChatPanelWidth width;
    std::vector<ChatPanelMessage::Value> messages;
    bool open_after;
    ChatPanelWidth width_after;
  };
  using enum ChatPanelWidth;
  const std::vector<Case> cases = {
      {"toggle opens", false, Normal, {cpm::TogglePanel{}}, true, Normal},
      {"toggle twice", false, Normal, {cpm::TogglePanel{}, cpm::TogglePanel{}}, false, Normal},
      {"close an open panel", true, Normal, {cpm::ClosePanel{}}, false, Normal},
      {"close a closed panel", false, Normal, {cpm::ClosePanel{}}, false, Normal},
      {"normal to wide", true, Normal, {cpm::TogglePanelWidth{}}, true, Wide},
      {"normal, wide, normal", false, Normal, {cpm::TogglePanelWidth{}, cpm::TogglePanelWidth{}}, false, Normal},
      {"narrow to wide", true, Narrow, {cpm::TogglePanelWidth{}}, true, Wide},
      {"narrow, wide, normal", true, Narrow, {cpm::TogglePanelWidth{}, cpm::TogglePanelWidth{}}, true, Normal},
      {"three from narrow", true, Narrow, {cpm::TogglePanelWidth{}, cpm::TogglePanelWidth{}, cpm::TogglePanelWidth{}},
       true, Wide},
  };
  for (const auto& c : cases) {
    AppState state;
    state.chat_panel.is_open = c.open;
    state.chat_panel.width = c.width;
    for (const auto& message : c.messages) send(state, message);
    EXPECT_EQ(state.chat_panel.is_open, c.open_after) << c.name;
    EXPECT_EQ(state.chat_panel.width, c.width_after) << c.name;
  }
}

// Typing and pasting stop once the input holds more than 7999 bytes (bytes, not characters); everything else still
// works, and a paste at 7999 bytes is taken whole.
TEST(ChatPanel, TheInputStopsTakingTextPastItsLimit) {
  const std::string two_byte = "\xc3\xa9";  // é
  auto repeated = [](const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* name;
    std::string initial;
    editing::Action action;
    std::size_t bytes_after;
  };
  const std::vector<Case> cases = {
      {"type at 8000", std::string(8000, 'a'), editing::edit::Insert{"x"}, 8000},
      {"type at 8000 bytes of 4000 characters", repeated(two_byte, 4000), editing::edit::Insert{"x"}, 8000},
      {"paste at 8000", std::string(8000, 'a'), editing::edit::Paste{"xyz"}, 8000},
      {"delete at 8000", std::string(8000, 'a'), editing::edit::Backspace{}, 7999},
      {"new line at 8000", std::string(8000, 'a'), editing::edit::Enter{}, 8001},
      {"type at 7999", std::string(7999, 'a'), editing::edit::Insert{"x"}, 8000},
      {"paste at 7999 grows past the limit", std::string(7999, 'a'), editing::edit::Paste{std::string(500, 'b')}, 8499},
      {"delete past the limit", std::string(8499, 'a'), editing::edit::Backspace{}, 8498},
      {"select all past the limit", std::string(8499, 'a'), editing::action::SelectAll{}, 8499},
  };
  for (const auto& c : cases) {
    AppState state;
    state.chat_panel.input = editing::Content(c.initial);
    send(state, cpm::EditInput{editing::action::Move{editing::Motion::DocumentEnd}});
    send(state, cpm::EditInput{c.action});
    EXPECT_EQ(state.chat_panel.input.byte_length(), c.bytes_after) << c.name;
  }
}

// The view's editor shares the content: what the panel does to its input, the view sees.
TEST(ChatPanel, TheViewSeesEveryEdit) {
  AppState state;
  const editing::Content seen_by_view = state.chat_panel.input;
  send(state, cpm::EditInput{editing::edit::Insert{"h"}});
  send(state, cpm::EditInput{editing::edit::Paste{"ello"}});
  EXPECT_EQ(seen_by_view.text(), "hello");
}

TEST(ChatPanel, AToolQuestionIsAnsweredOnce) {
  for (const bool allow : {true, false}) {
    AppState state;
    auto [decision, answer] = runtime::oneshot::channel<bool>();
    state.chat_panel.pending_tool_decision = std::make_shared<runtime::oneshot::Sender<bool>>(std::move(decision));
    send(state, allow ? ChatPanelMessage::Value{cpm::AllowTool{}} : ChatPanelMessage::Value{cpm::DenyTool{}});
    EXPECT_FALSE(state.chat_panel.pending_tool_decision);
    EXPECT_EQ(answer.try_recv(), allow);
    // No question pending: nothing happens.
    send(state, cpm::AllowTool{});
    send(state, cpm::DenyTool{});
    EXPECT_FALSE(state.chat_panel.pending_tool_decision);
  }
  // The assistant stopped waiting: the answer goes nowhere and the question is gone all the same.
  AppState state;
  state.chat_panel.pending_tool_decision =
      std::make_shared<runtime::oneshot::Sender<bool>>(runtime::oneshot::channel<bool>().first);
  send(state, cpm::AllowTool{});
  EXPECT_FALSE(state.chat_panel.pending_tool_decision);
}

TEST(ChatPanel, ModelContextStatusAndTheStreamedText) {
  AppState state;
  send(state, cpm::SelectModel{"other-model"});
  EXPECT_EQ(state.chat_panel.selected_model, "other-model");

  state.chat_panel.is_context_taken = true;
  send(state, cpm::AttachContext{{"d-1", "One"}});
  send(state, cpm::AttachContext{{"d-2", "Two"}});
  EXPECT_FALSE(state.chat_panel.is_context_taken);
  EXPECT_EQ(state.chat_panel.context, (ChatContext{"d-2", "Two"}));

  // Both local-model kinds clear the status.
  for (ChatPanelMessage::Value kind : {ChatPanelMessage::Value{cpm::DownloadModel{}}, ChatPanelMessage::Value{cpm::UpdateModel{}}}) {
    state.chat_panel.status = {5, 10, 50};
    send(state, kind);
    EXPECT_EQ(state.chat_panel.status, ChatStatus{});
  }

  // Sending and stopping belong to the dispatch: here they change nothing.
  state.chat_panel.input = editing::Content("draft");
  send(state, cpm::Send{});
  send(state, cpm::Stop{});
  EXPECT_EQ(state.chat_panel.input.text(), "draft");
  EXPECT_THAT(state.chat_state.conversations, IsEmpty());

  state.chat_state.streaming = true;
  state.chat_state.update({llm_chat::ChatEvent::TextDelta{"c", "Hel"}});
  state.chat_state.update({llm_chat::ChatEvent::TextDelta{"c", "lo"}});
  EXPECT_THAT(state.chat_state.conversations, IsEmpty()) << "held back until the tick";
  send(state, cpm::FlushStream{});
  EXPECT_THAT(state.chat_state.conversations["c"], ElementsAre(ChatItem{"Hello", {ChatItemKind::Assistant{}}}));
}

// A restore point's key counts the records before it: restoring it undoes its own changes and every later one,
// newest first. A database change names its datasource.
class ChatRestoreTest : public ::testing::Test {
 protected:
  ChatRestoreTest() {
    auto [sender, receiver] = runtime::mpsc::unbounded<llm_chat::RestoreRequest>();
    state.chat_panel.restore.emplace(std::move(sender));
    requests.emplace(std::move(receiver));
    auto& items = state.chat_state.conversations["c"];
    items.push_back({"Rename it", {ChatItemKind::User{}}});
    for (std::uint64_t key = 0; key < 3; ++key) items.push_back(point(key));
    state.chat_state.conversations["other"].push_back(point(0));
  }

  static ChatItem point(std::uint64_t key) { return {"", {ChatItemKind::RestorePoint{"c", key, RestoreState::Available}}}; }

  void record(std::vector<RestoreEntry> entries, const std::string& conversation = "c") {
    state.chat_state.update({llm_chat::ChatEvent::RestorePointRecorded{std::nullopt, conversation, std::move(entries)}});
  }

  std::vector<llm_chat::RestoreRequest> sent() {
    std::vector<llm_chat::RestoreRequest> out;
    while (auto request = requests->try_recv()) out.push_back(std::move(*request));
    return out;
  }

  std::vector<RestoreState> states(const std::string& conversation = "c") {
    std::vector<RestoreState> out;
    for (const auto& item : state.chat_state.conversations[conversation]) {
      if (const auto* p = std::get_if<ChatItemKind::RestorePoint>(&item.kind.value)) out.push_back(p->state);
    }
    return out;
  }

  AppState state;
  std::optional<runtime::mpsc::Receiver<llm_chat::RestoreRequest>> requests;
};

TEST_F(ChatRestoreTest, RestoreSendsTheGroupsFromThePointOnNewestFirst) {
  // Record 0: a metadata change and a change in datasource "ds-1"; record 1: nothing; record 2: two more.
  record({{std::nullopt, 1, 2}, {std::string("ds-1"), 0x0123456789abcdefULL, 0xfedcba9876543210ULL}});
  record({});
  record({{std::nullopt, 3, 4}, {std::string("ds:with:colons"), 5, 6}});
  const std::string meta_1_2 = "meta:00000000-0000-0001-0000-000000000002";
  const std::string ds_1 = "ds:ds-1:01234567-89ab-cdef-fedc-ba9876543210";
  const std::string meta_3_4 = "meta:00000000-0000-0003-0000-000000000004";
  const std::string ds_colons = "ds:ds:with:colons:00000000-0000-0005-0000-000000000006";

  struct Case {
    std::uint64_t key;
    std::vector<std::string> groups;
  };
  const std::vector<Case> cases = {
      {0, {ds_colons, meta_3_4, ds_1, meta_1_2}},
      {1, {ds_colons, meta_3_4}},
      {2, {ds_colons, meta_3_4}},
  };
  for (const auto& c : cases) {
    send(state, cpm::Restore{"c", c.key});
    const auto requests_sent = sent();
    ASSERT_EQ(requests_sent.size(), 1u) << "key " << c.key;
    EXPECT_EQ(requests_sent[0].conversation_id, "c");
    EXPECT_EQ(requests_sent[0].restore_key, c.key);
    EXPECT_EQ(requests_sent[0].undo_group_ids, c.groups) << "key " << c.key;
  }
  // Every point restored is shown restoring; the other conversation's point with key 0 is not touched.
  EXPECT_THAT(states(), ElementsAre(RestoreState::Restoring, RestoreState::Restoring, RestoreState::Restoring));
  EXPECT_THAT(states("other"), ElementsAre(RestoreState::Available));
}

// The program makes a turn's restore point itself: after the turn's answer, keyed by the records before it, and
// only for a turn that recorded changes. Its button sends this turn's groups and those of every later turn.
TEST(ChatRestorePoints, ATurnWithChangesGetsItsPointAfterItsAnswer) {
  AppState state;
  auto [sender, receiver] = runtime::mpsc::unbounded<llm_chat::RestoreRequest>();
  state.chat_panel.restore.emplace(std::move(sender));
  using llm_chat::ChatEvent;
  const auto turn = [&](std::string answer, std::vector<RestoreEntry> entries) {
    update::chat_panel::apply_chat_event(state, {ChatEvent::ToolCallStarted{"c", "insert_content"}});
    update::chat_panel::apply_chat_event(state, {ChatEvent::ToolCallCompleted{"c", "insert_content"}});
    update::chat_panel::apply_chat_event(state, {ChatEvent::TextDelta{"c", std::move(answer)}});
    update::chat_panel::apply_chat_event(state, {ChatEvent::RestorePointRecorded{std::nullopt, "c", std::move(entries)}});
    update::chat_panel::apply_chat_event(state, {ChatEvent::TurnComplete{"c"}});
  };
  turn("Added it.", {{std::nullopt, 1, 2}});
  turn("Nothing changed.", {});
  turn("Renamed it.", {{std::nullopt, 3, 4}});

  std::vector<std::string> shown;
  for (const auto& item : state.chat_state.conversations["c"]) {
    if (const auto* point = std::get_if<ChatItemKind::RestorePoint>(&item.kind.value)) {
      shown.push_back(fmt::format("point {}", point->restore_key));
    } else if (item.is_assistant()) {
      shown.push_back(item.text);
    }
  }
  EXPECT_THAT(shown, ElementsAre("Added it.", "point 0", "Nothing changed.", "Renamed it.", "point 2"));

  send(state, cpm::Restore{"c", 0});
  auto request = receiver.try_recv();
  ASSERT_TRUE(request);
  EXPECT_THAT(request->undo_group_ids, ElementsAre("meta:00000000-0000-0003-0000-000000000004",
                                                   "meta:00000000-0000-0001-0000-000000000002"));
}

// With nothing to undo the worker would answer "success" and the point would read "Reverted" while nothing
// changed: nothing is sent and nothing marked.
TEST_F(ChatRestoreTest, NothingToUndoSendsNothing) {
  record({});
  record({{std::nullopt, 1, 2}});
  record({}, "other");
  struct Case {
    const char* name;
    std::string conversation;
    std::uint64_t key;
  };
  const std::vector<Case> cases = {
      {"a point whose turn changed nothing", "other", 0},
      {"a key past the last record", "c", 2},
      {"a conversation not in the map", "gone", 0},
      {"a conversation without records", "c-empty", 0},
  };
  state.chat_state.conversations["c-empty"].push_back(point(0));
  for (const auto& c : cases) {
    send(state, cpm::Restore{c.conversation, c.key});
    EXPECT_THAT(sent(), IsEmpty()) << c.name;
  }
  EXPECT_FALSE(state.chat_state.conversations.contains("gone"));
  EXPECT_THAT(states(), ElementsAre(RestoreState::Available, RestoreState::Available, RestoreState::Available));
  EXPECT_THAT(states("other"), ElementsAre(RestoreState::Available));

  // The point's own record has a change: that one is restored.
  send(state, cpm::Restore{"c", 1});
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_THAT(states(), ElementsAre(RestoreState::Available, RestoreState::Restoring, RestoreState::Available));
}

// Without a running assistant nobody would finish the restore: the point keeps its button.
TEST_F(ChatRestoreTest, AStoppedAssistantLeavesThePointAsItWas) {
  record({{std::nullopt, 1, 2}});
  requests.reset();
  send(state, cpm::Restore{"c", 0});
  state.chat_panel.restore.reset();
  send(state, cpm::Restore{"c", 0});
  EXPECT_THAT(states(), ElementsAre(RestoreState::Available, RestoreState::Available, RestoreState::Available));
}

}  // namespace
}  // namespace app::state
