// One "replace_content" call on a 1 MB page through the whole chain the application runs,
// against the tool body alone on the same page, in the same run, both against the real
// collaboration server (tests/peers/collab_server.mjs, tokens checked by the devserver):
// - body alone: the tool's entry on a document manager over its own collaboration pool,
//   on a single-threaded runtime as on the tool thread; the session is opened before the
//   clock runs, and each edit goes out as an update on the pool's socket;
// - whole chain: the dispatch gate and the channel dispatcher on the engine's runtime, the
//   request bridge on the application's runtime, the tool thread (the application's
//   dispatch, the replace_content guard, the session) and the update going out on the
//   assistant's pool.
// Each side edits its own copy of the page (the same content under two ids), so that the
// two sessions never see each other's edits. The edit swaps "opens" with "starts" in one
// of the page's first paragraphs and back, so the page keeps its size.
//
// And one turn of ten tool calls ("list_documents" of a collection of one document, one
// call per answer of the model) as the application runs it: the chat service's engine
// asking the devserver's scripted chat proxy eleven times, every call going through the
// gate, the bridge and the tool thread, the events read by the application; against the
// same ten calls dispatched by the application's dispatch on the tool thread's state
// alone.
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
#include <agent_tools/document_manager.hpp>
#include <agent_tools/tools/edit_tools.hpp>
#include <base/log.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_headless/builder.hpp>
#include <llm_chat/dispatch_gate.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "../agent-tools/large_document.hpp"
#include "collab_backend.hpp"
#include "scripted_proxy.hpp"
#include "tool_call_chain.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kOrg = "org-1";
constexpr const char* kBodyPage = "0b0d1e00-0000-4000-8000-000000000001";
constexpr const char* kChainPage = "0c4a1400-0000-4000-8000-000000000002";

// The call's arguments for edit number `i` of one side.
json swap_arguments(const char* page, std::size_t i) {
  return i % 2 == 0 ? json{{"document_id", page}, {"search", "Paragraph 3 opens"}, {"replacement", "Paragraph 3 starts"}}
                    : json{{"document_id", page}, {"search", "Paragraph 3 starts"}, {"replacement", "Paragraph 3 opens"}};
}

// The servers, and a sync client over a store in memory that holds the page's state under
// both ids, as a prefetch leaves it.
class Setting {
 public:
  Setting() : folder_(fs::temp_directory_path() / ("varlo-assistant-chain-bench-" + std::to_string(::getpid()))) {
    editor_core::yjs::CollaborationPlugin plugin(editor_core::test::schema());
    if (!plugin.populate_from_doc(agent_tools_bench::build_large_document(agent_tools_bench::kTableRows))) std::abort();
    const auto page_state = plugin.get_yjs_state();
    for (const char* page : {kBodyPage, kChainPage}) {
      if (!sync_lib::local_store::put_document_content(*client_->local_store(), page, page_state)) std::abort();
    }
  }
  ~Setting() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  sync_lib::CollaborationPool pool() const {
    return sync_lib::CollaborationPool(backend_.url(), backend_.token(), client_->local_store());
  }
  agent_tools::chat_setup::ToolThreadInputs tool_thread_inputs(
      runtime::mpsc::Receiver<llm_chat::ToolThreadMessage> messages) const {
    return {.messages = std::move(messages),
            .search_base_url = "http://127.0.0.1:1",
            .pool = pool(),
            .sync_client = client_,
            .access_token = std::make_shared<llm_chat::SharedAccessToken>(backend_.token()),
            .workspace = std::make_shared<llm_chat::SharedWorkspaceId>(kOrg),
            .data_folder = folder_};
  }
  const sync_lib::SharedSyncClient& client() const { return client_; }

 private:
  collab_testing::CollabBackend backend_;
  sync_lib::SharedSyncClient client_ =
      sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  fs::path folder_;
};

Setting& setting() {
  static Setting made;
  return made;
}

void BM_ReplaceContentBodyAlone(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  runtime::Runtime tool_runtime({.worker_threads = 0});
  agent_tools::DocumentManager manager(agent_tools::DocumentSessionInputs{
      .pool = std::make_shared<editor_headless::CollaborationDocumentPool>(setting().pool()),
      .local_store = setting().client()->local_store(),
      .sync_client = setting().client()});
  std::size_t calls = 0;
  const auto call = [&] {
    return tool_runtime.block_on(agent_tools::tools::edit::replace_content(manager, swap_arguments(kBodyPage, calls++).dump()));
  };
  // The first calls open the session; the page is there once the server's first sync
  // has been taken in.
  auto first = call();
  for (int attempt = 0; !first && attempt < 200; ++attempt) {
    tool_runtime.block_on(runtime::sleep(std::chrono::milliseconds(50)));
    first = call();
  }
  if (!first) {
    state.SkipWithError(("the first call failed: " + first.error().render()).c_str());
    return;
  }
  for (auto _ : state) {
    if (auto answer = call(); !answer) {
      state.SkipWithError(answer.error().render().c_str());
      break;
    }
  }
}
BENCHMARK(BM_ReplaceContentBodyAlone)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_ReplaceContentThroughTheChain(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  const varlo_bench::ToolCallChain chain(
      [](auto messages) { return setting().tool_thread_inputs(std::move(messages)); }, kOrg);
  runtime::Runtime engine_runtime({.worker_threads = 0});
  std::size_t calls = 0;
  const auto call = [&] {
    return engine_runtime.block_on(
        chain.check(llm_chat::ToolCall{"call-" + std::to_string(calls), "replace_content", swap_arguments(kChainPage, calls)}));
  };
  // The first calls open the session; the page is there once the server's first sync
  // has been taken in.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (attempt > 0) engine_runtime.block_on(runtime::sleep(std::chrono::milliseconds(50)));
    const llm_chat::ToolCallOutcome first = call();
    ++calls;
    if (first.success) break;
    if (attempt == 199) {
      state.SkipWithError(("the first call failed: " + first.content).c_str());
      return;
    }
  }
  for (auto _ : state) {
    const llm_chat::ToolCallOutcome outcome = call();
    ++calls;
    if (!outcome.success) {
      state.SkipWithError(outcome.content.c_str());
      break;
    }
  }
}
BENCHMARK(BM_ReplaceContentThroughTheChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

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
BENCHMARK(BM_TurnOfTenCallsAgainstTheScriptedProxy)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace
