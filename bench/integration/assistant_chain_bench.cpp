// One turn of ten tool calls ("list_documents" of a collection of one document, one
// call per answer of the model) as the application runs it: the chat service's engine
// asking the devserver's scripted chat proxy eleven times, every call going through the
// gate, the bridge and the tool thread, the events read by the application; against the
// same ten calls dispatched by the application's dispatch on the tool thread's state
// alone, in the same run.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <optional>
#include <variant>
#include <vector>

#include <agent_tools/chat_setup/chat_service.hpp>
#include <agent_tools/chat_setup/dispatch_tool_call.hpp>
#include <agent_tools/chat_setup/tool_thread.hpp>
#include <base/log.hpp>
#include <llm_chat/tool_dispatcher.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "scripted_proxy.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- A turn of ten tool calls ----

constexpr int kTurnCalls = 10;
constexpr const char* kListAnswer = "#1 — Plan (id: d-1)\n";
constexpr const char* kTurnAnswer = "There is one document, Plan.";

const json& list_arguments() {
  static const json arguments = {{"collection_id", "col-1"}};
  return arguments;
}

// The model's script: each answer calls "list_documents" once, until ten results are in;
// then it answers in text. A rule matches the request that carries exactly the calls
// before it, so every conversation replays the same script.
json ten_call_script() {
  json responses = json::array();
  std::vector<std::string> calls;
  const auto rule = [&](const json& frame) {
    return json{{"when", {{"tool_calls", calls}}}, {"frames", {frame, {{"done", true}}}}};
  };
  for (int i = 0; i < kTurnCalls; ++i) {
    const std::string id = "call-" + std::to_string(i);
    responses.push_back(rule({{"tool_call", {{"id", id}, {"name", "list_documents"}, {"arguments", list_arguments().dump()}}}}));
    calls.push_back(id);
  }
  responses.push_back(rule({{"delta", kTurnAnswer}}));
  return {{"responses", responses}};
}

// A sync client over a store in memory, not connected, holding one document.
sync_lib::SharedSyncClient client_with_one_document(const char* org) {
  auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  if (!client->local_store()->submit_op(op_schema::Op{op_schema::CreateDoc{"d-1", "col-1", "Plan", org, "regular"}}, "")) {
    std::abort();
  }
  return client;
}

void BM_TenCallsOnTheToolThreadAlone(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  const fs::path folder = fs::temp_directory_path() / ("varlo-ten-calls-bench-" + std::to_string(::getpid()));
  {
    auto client = client_with_one_document(devserver::testing::kOrgA);
    agent_tools::chat_setup::ToolLoopState loop = agent_tools::chat_setup::make_tool_loop_state(
        {.messages = runtime::mpsc::unbounded<llm_chat::ToolThreadMessage>().second,
         .search_base_url = "http://127.0.0.1:1",
         .pool = sync_lib::CollaborationPool("ws://127.0.0.1:1", "token", client->local_store()),
         .sync_client = client,
         .access_token = std::make_shared<llm_chat::SharedAccessToken>("token"),
         .workspace = std::make_shared<llm_chat::SharedWorkspaceId>(devserver::testing::kOrgA),
         .data_folder = folder});
    runtime::Runtime tool_runtime({.worker_threads = 0});
    for (auto _ : state) {
      for (int i = 0; i < kTurnCalls; ++i) {
        const llm_chat::ToolReply reply = tool_runtime.block_on(
            agent_tools::chat_setup::dispatch_tool_call(loop, "list_documents", list_arguments()));
        const auto* success = std::get_if<llm_chat::ToolReply::Success>(&reply.value);
        if (success == nullptr || llm_chat::envelope_content(success->envelope) != kListAnswer) {
          state.SkipWithError("a call failed");
          break;
        }
      }
    }
    loop.database.reset();
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
BENCHMARK(BM_TenCallsOnTheToolThreadAlone)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_TurnOfTenCallsAgainstTheScriptedProxy(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  integration_testing::ScriptedProxy proxy(ten_call_script());
  if (!proxy.is_running()) {
    state.SkipWithError("the proxy did not start");
    return;
  }
  runtime::Runtime app_runtime({.worker_threads = 2});
  runtime::Runtime reader({.worker_threads = 0});
  auto client = client_with_one_document(devserver::testing::kOrgA);
  auto token_holder = std::make_shared<llm_chat::SharedAccessToken>(proxy.token());
  auto workspace_holder = std::make_shared<llm_chat::SharedWorkspaceId>(devserver::testing::kOrgA);
  std::optional<agent_tools::chat_setup::ChatServiceStart> chat;
  {
    auto entered = app_runtime.handle().enter();
    chat.emplace(agent_tools::chat_setup::init_chat_service(
        {.collab_ws_url = "ws://127.0.0.1:1", .search_api_url = proxy.url() + "/"}, client, proxy.token(),
        token_holder, workspace_holder, {.data_folder = proxy.dir() / "data"}));
  }
  std::size_t turns = 0;
  for (auto _ : state) {
    // A new conversation each time, so that every turn replays the script from its start.
    chat->service.send(
        {llm_chat::EngineRequest::SendMessage{"conversation-" + std::to_string(turns++), "What is in Plan?", std::nullopt, false}});
    int completed_calls = 0;
    bool answered = false;
    for (;;) {
      auto event = reader.block_on(runtime::timeout(std::chrono::seconds(20), chat->events.recv()));
      if (!event || !*event) break;
      const auto& value = (*event)->value;
      if (std::holds_alternative<llm_chat::ChatEvent::ToolCallCompleted>(value)) ++completed_calls;
      if (const auto* delta = std::get_if<llm_chat::ChatEvent::TextDelta>(&value)) answered = delta->text == kTurnAnswer;
      if (std::holds_alternative<llm_chat::ChatEvent::TurnComplete>(value) ||
          std::holds_alternative<llm_chat::ChatEvent::TurnStopped>(value) ||
          std::holds_alternative<llm_chat::ChatEvent::Error>(value)) {
        break;
      }
    }
    if (completed_calls != kTurnCalls || !answered) {
      state.SkipWithError("the turn did not run its ten calls to the answer");
      break;
    }
  }
  chat->service.shutdown();
  // The pool's warm-up may still be retrying its unreachable server: the threads are
  // waited for, not required to have ended.
  (void)chat->service.wait_for_threads(std::chrono::seconds(30));
}
BENCHMARK(BM_TurnOfTenCallsAgainstTheScriptedProxy)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace
