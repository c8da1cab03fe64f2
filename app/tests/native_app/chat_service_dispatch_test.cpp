// The assistant as the dispatch drives it: SyncInitialized starts the chat service over the session's cells, the
// panel's send reaches the devserver's scripted proxy as the user's message (read-only on a document the user may
// not edit), the answer streams back into the conversation, a restore is undone in the local store through the
// service's own worker, and the local model's two buttons fail at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "native_app/native_app.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "scripted_proxy.hpp"
#include "state/sync_manager_fixture.hpp"
#include "support/task_runner.hpp"

namespace app::native_app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using integration_testing::Json;
using llm_chat::ChatEvent;
using llm_chat::ChatItem;
using llm_chat::ChatItemKind;
using llm_chat::RestoreState;
using namespace std::chrono_literals;
namespace message = state::state_message;
namespace cpm = state::chat_panel_message;

Json reply(const std::string& text) { return {{"frames", {{{"delta", text}}, {{"done", true}}}}}; }

class ChatServiceDispatchTest : public state::testing::SyncManagerFixture {
 protected:
  explicit ChatServiceDispatchTest(const Json& script = Json{{"responses", Json::array()}}) : proxy(script) {
    std::string pattern = (std::filesystem::temp_directory_path() / "chat-dispatch-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    app.application_support = folder;
    app.config.search_api_url = proxy.url();
    // No collaboration server: the assistant's pool only warns.
    app.config.collab_ws_url = "ws://127.0.0.1:1";
    app.auth.access_token = proxy.token();
    app.app_state.current_org_id = devserver::testing::kOrgA;
  }

  ~ChatServiceDispatchTest() override {
    if (app.chat_service) {
      const auto service = *app.chat_service;
      app.chat_service->shutdown();
      app.chat_service.reset();
      app.app_state.chat_panel.restore.reset();
      events.reset();
      (void)app.chat_events->take();
      EXPECT_TRUE(service.wait_for_threads(30s));
    }
    std::filesystem::remove_all(folder);
  }

  toolkit::Task send(state::StateMessage carried) { return update(app, app_message::State{std::move(carried)}); }
  toolkit::Task panel(state::ChatPanelMessage::Value kind) {
    return send(message::ChatPanelMessage{state::ChatPanelMessage{std::move(kind)}});
  }

  void start() {
    send(message::SyncInitialized{sync_manager});
    ASSERT_TRUE(app.chat_service);
    events = app.chat_events->take();
    ASSERT_TRUE(events);
  }

  // The next chat event, handed to the dispatch as the chat stream would; none within 10 s.
  std::optional<ChatEvent> next_event() {
    auto event = test_runtime.block_on(runtime::timeout(10s, events->recv()));
    if (!event || !*event) return std::nullopt;
    ChatEvent seen = **event;
    update(app, app_message::Chat{std::make_shared<ChatEvent>(std::move(**event))});
    return seen;
  }

  // Events until the turn ends, every one applied.
  void finish_turn() {
    while (auto event = next_event()) {
      if (std::holds_alternative<ChatEvent::TurnComplete>(event->value)) return;
      if (const auto* error = std::get_if<ChatEvent::Error>(&event->value)) FAIL() << error->message;
    }
    FAIL() << "the turn did not end";
  }

  void type(const std::string& text) {
    app.app_state.chat_panel.input = toolkit::text_editing::Content(text);
  }

  integration_testing::ScriptedProxy proxy;
  runtime::Runtime rt{{.worker_threads = 2}};
  platform::rt::InstalledRuntime installed{rt};
  runtime::EnterGuard entered = rt.handle().enter();
  runtime::Runtime test_runtime{{.worker_threads = 0}};
  std::filesystem::path folder;
  NativeApp app;
  std::optional<runtime::mpsc::Receiver<ChatEvent>> events;
};

class ChatSendTest : public ChatServiceDispatchTest {
 protected:
  ChatSendTest()
      : ChatServiceDispatchTest(Json{{"responses",
                                      {reply("one"), reply("two"), reply("three"), reply("four"), reply("five"),
                                       reply("six")}}}) {}
};

// Every start replaces the running service: the old one's threads end.
TEST_F(ChatServiceDispatchTest, SyncInitializedStartsTheAssistantAgainEachTime) {
  start();
  std::optional<agent_tools::chat_setup::ChatService> first = *app.chat_service;
  EXPECT_TRUE(app.app_state.chat_panel.restore);
  send(message::SyncInitialized{sync_manager});
  EXPECT_TRUE(first->wait_for_threads(30s)) << "the first service still runs";
  first.reset();
  // The stream reading the first service's events hears its channel close and takes the new one from the slot.
  const auto last = test_runtime.block_on(runtime::timeout(10s, events->recv()));
  ASSERT_TRUE(last) << "the first service's events never ended";
  EXPECT_FALSE(*last);
  events = app.chat_events->take();
  EXPECT_TRUE(events);
}

TEST_F(ChatSendTest, TheInputGoesToTheAssistantAsTheUsersMessage) {
  // Before the assistant runs, and with a blank input, nothing is sent and the input stays.
  type("hello");
  panel(cpm::Send{});
  start();
  type("  \n\t ");
  panel(cpm::Send{});
  EXPECT_EQ(app.app_state.chat_panel.input.text(), "  \n\t ");
  EXPECT_EQ(app.app_state.chat_state.send_counter, 0u);
  EXPECT_THAT(app.app_state.chat_state.conversations, IsEmpty());

  const std::string conversation = app.app_state.chat_panel.conversation_id;
  type("hello");
  panel(cpm::Send{});
  EXPECT_EQ(app.app_state.chat_panel.input.text(), "");
  EXPECT_EQ(app.app_state.chat_state.send_counter, 1u);
  EXPECT_TRUE(app.app_state.chat_state.streaming);
  finish_turn();
  EXPECT_THAT(app.app_state.chat_state.conversations[conversation],
              ElementsAre(ChatItem{"hello", {ChatItemKind::User{}}}, ChatItem{"one", {ChatItemKind::Assistant{}}}));
  EXPECT_FALSE(app.app_state.chat_state.streaming);
  const auto log = proxy.request_log();
  ASSERT_EQ(log.size(), 1u) << "the blank input and the one before the start sent nothing";
  EXPECT_EQ(log[0]["org_id"], devserver::testing::kOrgA);
  EXPECT_EQ(log[0]["messages"].back()["content"], "hello");
}

// On a document the user may only read or comment on (or whose role is unknown), the assistant is offered no tool
// that writes.
TEST_F(ChatSendTest, ADocumentTheUserCannotEditIsReadOnly) {
  start();
  struct Case {
    const char* name;
    std::optional<std::string> open_document;
    std::optional<std::string> role;
    bool read_only;
  };
  const std::vector<Case> cases = {
      {"no document", std::nullopt, std::nullopt, false},
      {"owner", "d-1", "owner", false},
      {"editor", "d-1", "editor", false},
      {"commenter", "d-1", "commenter", true},
      {"viewer", "d-1", "viewer", true},
      {"no role", "d-1", std::nullopt, true},
  };
  for (const auto& c : cases) {
    app.app_state.documents.clear();
    if (c.open_document) {
      state::document_list::DocumentListItem entry;
      entry.id = *c.open_document;
      entry.effective_role = c.role;
      app.app_state.documents.push_back(entry);
    }
    app.app_state.open_document_id = c.open_document;
    type(c.name);
    panel(cpm::Send{});
    finish_turn();
  }
  const auto log = proxy.request_log();
  ASSERT_EQ(log.size(), cases.size());
  const std::size_t all_tools = log[0]["tools"].size();
  ASSERT_GT(all_tools, 0u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::size_t offered = log[i].contains("tools") ? log[i]["tools"].size() : 0;
    if (cases[i].read_only) {
      EXPECT_LT(offered, all_tools) << cases[i].name;
    } else {
      EXPECT_EQ(offered, all_tools) << cases[i].name;
    }
  }
}

// A restore goes from the panel through the assistant's restore worker and comes back as the point's state. The
// assistant takes back only changes its own tool calls recorded (their revert is tested with the tool thread): groups
// it never recorded fail visibly and nothing is undone, rather than reading "Reverted" while nothing changed. A point
// whose turn changed nothing sends nothing: the next answer is the real restore's.
TEST_F(ChatServiceDispatchTest, ARestoreOfChangesTheAssistantNeverRecordedFailsAndUndoesNothing) {
  start();
  const std::string conversation = app.app_state.chat_panel.conversation_id;
  auto& chat = app.app_state.chat_state;
  chat.update({ChatEvent::RestorePointRecorded{std::nullopt, conversation, {{std::nullopt, 1, 2}, {std::string("ds-1"), 3, 4}}}});
  chat.update({ChatEvent::RestorePointRecorded{std::nullopt, conversation, {}}});
  auto& items = chat.conversations[conversation];
  items.push_back({"", {ChatItemKind::RestorePoint{conversation, 0, RestoreState::Available}}});
  items.push_back({"", {ChatItemKind::RestorePoint{conversation, 1, RestoreState::Available}}});
  const auto restore_states = [&] {
    std::vector<RestoreState> states;
    for (const auto& item : chat.conversations[conversation]) {
      if (const auto* p = std::get_if<ChatItemKind::RestorePoint>(&item.kind.value)) states.push_back(p->state);
    }
    return states;
  };

  panel(cpm::Restore{conversation, 1});
  EXPECT_THAT(restore_states(), ElementsAre(RestoreState::Available, RestoreState::Available));
  panel(cpm::Restore{conversation, 0});
  EXPECT_THAT(restore_states(), ElementsAre(RestoreState::Restoring, RestoreState::Available));

  const auto finished = next_event();
  ASSERT_TRUE(finished);
  const auto* outcome = std::get_if<ChatEvent::RestoreFinished>(&finished->value);
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->restore_key, 0u);
  EXPECT_FALSE(outcome->success);
  EXPECT_THAT(restore_states(), ElementsAre(RestoreState::Failed, RestoreState::Available));
  EXPECT_EQ(chat.restore_records[conversation].size(), 2u) << "the records stay in effect";
  for (const auto& op : logged_ops()) {
    EXPECT_FALSE(op.op && std::holds_alternative<op_schema::Undo>(*op.op)) << "nothing is undone";
  }
}

// The local model is gone: its download and its update fail at once, after the panel has cleared its status.
TEST_F(ChatServiceDispatchTest, TheLocalModelsButtonsFailAtOnce) {
  EXPECT_EQ(panel(cpm::DownloadModel{}).actions().size(), 0u) << "no assistant, no stub";
  start();
  struct Case {
    state::ChatPanelMessage::Value kind;
    const char* line;
  };
  const std::vector<Case> cases = {
      {cpm::DownloadModel{}, "Model download failed: Local inference removed — configure a remote provider"},
      {cpm::UpdateModel{}, "Model version update failed: Local inference removed — configure a remote provider"},
  };
  for (const auto& c : cases) {
    base::LogCapture logs("app::native_app=error");
    app.app_state.chat_panel.status = {1, 2, 50};
    const auto run = app_test::run_task_actions(panel(c.kind), 30s);
    ASSERT_TRUE(run.complete);
    ASSERT_EQ(run.messages.size(), 1u);
    const auto* result = std::any_cast<AppMessage>(&run.messages[0]);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->get_if<app_message::Noop>() != nullptr);
    EXPECT_EQ(app.app_state.chat_panel.status, state::ChatStatus{});
    std::vector<std::string> lines;
    // The assistant's own pool warns of its missing server meanwhile, under its own target.
    for (const auto& event : logs.events()) {
      if (event.target == "app::native_app") lines.push_back(event.message);
    }
    EXPECT_THAT(lines, ElementsAre(c.line));
  }
}

}  // namespace
}  // namespace app::native_app
