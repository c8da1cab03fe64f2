// The assistant as the application starts it: init_chat_service with its two threads and
// three tasks, against the devserver's scripted proxy; the turn's events, cancelling,
// shutting down, a tool call through the tool thread and a restore through the worker.
#include <agent_tools/chat_setup/chat_service.hpp>

#include "scripted_proxy.hpp"

#include <base/log.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>
#include <sync_lib/document_lists.hpp>
#include <sync_lib/op_log.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

namespace {

using agent_tools::chat_setup::ChatServiceStart;
using integration_testing::Json;
using llm_chat::ChatEvent;
using llm_chat::EngineRequest;
using namespace std::chrono_literals;
using Send = EngineRequest::SendMessage;

// The devserver with a chat script, a sync client over a store in memory, and the chat
// service started from the application's runtime.
class ChatServiceAgainstProxy {
 public:
  explicit ChatServiceAgainstProxy(const Json& script) : proxy_(script) { token_holder->set(proxy_.token()); }

  ~ChatServiceAgainstProxy() { stop(); }

  std::string url() const { return proxy_.url(); }

  void start(const std::string& search_api_url) {
    auto entered = app_runtime.handle().enter();
    started.emplace(agent_tools::chat_setup::init_chat_service(
        {.collab_ws_url = "ws://127.0.0.1:1", .search_api_url = search_api_url}, client, proxy_.token(), token_holder,
        workspace, {.data_folder = proxy_.dir() / "data"}));
  }

  // Shuts the service down, lets go of the restore sender and waits for both threads.
  bool stop() {
    if (!started) return true;
    started->service.shutdown();
    started->restore = runtime::mpsc::unbounded<llm_chat::RestoreRequest>().first;
    const bool ended = started->service.wait_for_threads(10s);
    started.reset();
    return ended;
  }

  std::optional<ChatEvent> next_event() {
    auto event = test_runtime.block_on(runtime::timeout(10s, started->events.recv()));
    if (!event || !*event) return std::nullopt;
    return std::move(**event);
  }

  std::vector<std::string> turn_events() { return integration_testing::turn_events(test_runtime, started->events); }

  std::vector<Json> request_log() const { return proxy_.request_log(); }

  std::shared_ptr<llm_chat::SharedAccessToken> token_holder = std::make_shared<llm_chat::SharedAccessToken>();
  std::shared_ptr<llm_chat::SharedWorkspaceId> workspace =
      std::make_shared<llm_chat::SharedWorkspaceId>(devserver::testing::kOrgA);
  sync_lib::SharedSyncClient client =
      sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  runtime::Runtime app_runtime{{.worker_threads = 2}};
  runtime::Runtime test_runtime{{.worker_threads = 0}};
  std::optional<ChatServiceStart> started;

 private:
  integration_testing::ScriptedProxy proxy_;
};

Json reply(const std::string& text) {
  return {{"frames", {{{"delta", text}}, {{"done", true}}}}};
}

// However many "/" the search URL ends in, the proxy is reached at its one path; each
// start logs the line and, with no collaboration server, the pool's warm-up warning.
TEST(ChatServiceTest, TheProxyEndpointHasOneSlashWhateverTheBaseEnds) {
  ChatServiceAgainstProxy proxy(Json{{"responses", {reply("one"), reply("two"), reply("three")}}});
  const std::string suffixes[] = {"", "/", "///"};
  int n = 0;
  for (const std::string& suffix : suffixes) {
    SCOPED_TRACE("base URL ending in \"" + suffix + "\"");
    base::LogCapture capture("app::chat_setup=info");
    proxy.start(proxy.url() + suffix);
    proxy.started->service.send({Send{"c" + std::to_string(n), "hello", std::nullopt, false}});
    const std::string expected[] = {"one", "two", "three"};
    EXPECT_EQ(proxy.turn_events(), std::vector<std::string>{"c" + std::to_string(n) + ":" + expected[n]});
    EXPECT_TRUE(proxy.stop());
    // The warm-up is a task of its own: its warning may come before the line or after the turn.
    std::vector<std::string> lines;
    for (int wait = 0; wait < 1000 && lines.size() < 2; ++wait) {
      if (wait > 0) std::this_thread::sleep_for(10ms);
      lines.clear();
      for (const auto& event : capture.events()) {
        if (event.target == "app::chat_setup") lines.push_back(std::string(base::level_name(event.level)) + " " + event.message);
      }
    }
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines[0], "INFO LLM ChatService initialized with MCP tool dispatch");
    EXPECT_TRUE(lines[1].starts_with("WARN AI collab pool warm-up failed: ")) << lines[1];
    ++n;
  }
  EXPECT_EQ(proxy.request_log().size(), 3u);
}

// The flag is set before the request is queued: the engine, busy with the turn, sees it
// at the turn's next step; queued behind the turn, the request would come too late.
TEST(ChatServiceTest, CancelStopsTheTurnInProgress) {
  ChatServiceAgainstProxy proxy(Json{
      {"responses",
       {{{"frames", {{{"delta", "a"}}, {{"delta", "b"}, {"stall_ms", 300}}, {{"delta", "c"}}, {{"done", true}}}}},
        reply("after")}}});
  proxy.start(proxy.url());
  proxy.started->service.send({Send{"c1", "hello", std::nullopt, false}});
  auto first = proxy.next_event();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (ChatEvent{ChatEvent::TextDelta{"c1", "a"}}));
  proxy.started->service.send({EngineRequest::Cancel{}});
  EXPECT_EQ(proxy.turn_events(), std::vector<std::string>{"stopped"});
  // The next message starts afresh.
  proxy.started->service.send({Send{"c1", "again", std::nullopt, false}});
  EXPECT_EQ(proxy.turn_events(), std::vector<std::string>{"c1:after"});
}

// shutdown during a turn: the turn stops at its next step, the engine ends, a later send
// is dropped, and once the restore sender is gone both threads end.
TEST(ChatServiceTest, AfterShutdownSendsAreDroppedAndBothThreadsEnd) {
  ChatServiceAgainstProxy proxy(Json{
      {"responses", {{{"frames", {{{"delta", "a"}}, {{"delta", "b"}, {"stall_ms", 300}}, {{"done", true}}}}},
                     reply("never")}}});
  proxy.start(proxy.url());
  auto& service = proxy.started->service;
  service.send({Send{"c1", "hello", std::nullopt, false}});
  ASSERT_TRUE(proxy.next_event());
  service.shutdown();
  EXPECT_EQ(proxy.turn_events(), std::vector<std::string>{"stopped"});
  service.send({Send{"c1", "dropped", std::nullopt, false}});
  service.send({EngineRequest::Cancel{}});
  EXPECT_FALSE(service.wait_for_threads(50ms)) << "the tool thread waits for the restore sender";
  proxy.started->restore = runtime::mpsc::unbounded<llm_chat::RestoreRequest>().first;
  EXPECT_TRUE(service.wait_for_threads(10s));
  EXPECT_EQ(proxy.request_log().size(), 1u);
  // Only the service's spare sender keeps the event channel open now.
  auto events = std::move(proxy.started->events);
  proxy.started.reset();
  auto closed = proxy.test_runtime.block_on(runtime::timeout(1s, events.recv()));
  ASSERT_TRUE(closed);
  EXPECT_FALSE(*closed);
}

// A tool call of the model runs on the tool thread and its result reaches the proxy in
// the next request; a restore goes through the worker and the tool thread and comes back
// as a chat event. The assistant takes back only what its own calls recorded (tested with
// the tool thread and in the program's X check): a group it never recorded fails and
// leaves the store as it was.
TEST(ChatServiceTest, AToolCallAndARestoreReachTheToolThread) {
  const Json call = {{"tool_call", {{"id", "c1"}, {"name", "list_documents"}, {"arguments", R"({"collection_id":"col-1"})"}}}};
  ChatServiceAgainstProxy proxy(Json{{"responses",
                                      {{{"when", {{"request", 1}}}, {"frames", {call, {{"done", true}}}}},
                                       {{"when", {{"tool_result", "list_documents"}}}, {"frames", {{{"delta", "Listed"}}, {{"done", true}}}}}}}});
  sync_lib::LocalStore& store = *proxy.client->local_store();
  ASSERT_TRUE(store.submit_op(op_schema::Op{op_schema::CreateDoc{"d-1", "col-1", "Plan", devserver::testing::kOrgA, "regular"}}, "g1"));
  proxy.start(proxy.url());
  proxy.started->service.send({Send{"c1", "what do I have", std::nullopt, false}});
  EXPECT_EQ(proxy.turn_events(),
            (std::vector<std::string>{"started:list_documents", "completed:list_documents", "c1:Listed"}));
  const auto log = proxy.request_log();
  ASSERT_EQ(log.size(), 2u);
  const Json& tool_message = log[1]["messages"].back();
  EXPECT_EQ(tool_message["role"], "tool");
  EXPECT_EQ(tool_message["tool_call_id"], "c1");
  EXPECT_EQ(tool_message["content"], "#1 — Plan (id: d-1)\n");

  ASSERT_TRUE(proxy.started->restore.try_send(llm_chat::RestoreRequest{"c1", {"meta:g1"}, 5}));
  std::optional<ChatEvent> event;
  do {
    event = proxy.next_event();
  } while (event && !std::holds_alternative<ChatEvent::RestoreFinished>(event->value));
  ASSERT_TRUE(event);
  const auto& finished = std::get<ChatEvent::RestoreFinished>(event->value);
  EXPECT_EQ(finished.restore_key, 5u);
  EXPECT_FALSE(finished.success);
  EXPECT_TRUE(finished.error.has_value());
  const auto entries = sync_lib::local_store::load_op_log(store).value();
  ASSERT_EQ(entries.size(), 1u) << "nothing is undone";
  EXPECT_EQ(sync_lib::local_store::list_collection_documents(store, "col-1").value().size(), 1u);
}

}  // namespace
