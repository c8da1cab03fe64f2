// One trivial tool call ("list_documents" of a collection holding one document) as the
// engine makes it: through the dispatch gate and the channel dispatcher on the engine's
// runtime, the bridge on the application's runtime and the tool loop on its own thread;
// against dispatch_tool_call alone on a loop state built the same way, in the same run.
// The difference is what the hand-over between the three threads adds to each call.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "agent_tools/chat_setup/dispatch_tool_call.hpp"
#include "agent_tools/chat_setup/tool_thread.hpp"
#include "llm_chat/dispatch_gate.hpp"
#include "llm_chat/tool_request_loop.hpp"
#include "runtime/runtime.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace agent_tools::chat_setup;

constexpr const char* kOrg = "org-1";

const nlohmann::json& call_arguments() {
  static const nlohmann::json arguments = {{"collection_id", "col-1"}};
  return arguments;
}

// A sync client over a store in memory holding one document, and the tool thread's
// inputs over it (no collaboration server: the call opens no document).
struct Workspace {
  Workspace() {
    const auto& store = client->local_store();
    if (!store->submit_op(op_schema::Op{op_schema::CreateDoc{"d-1", "col-1", "Plan", kOrg, "regular"}}, "")) {
      std::abort();
    }
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(data_folder, ignored);
  }

  ToolThreadInputs inputs(runtime::mpsc::Receiver<llm_chat::ToolThreadMessage> messages) const {
    return {.messages = std::move(messages),
            .search_base_url = "http://127.0.0.1:1",
            .pool = sync_lib::CollaborationPool("ws://127.0.0.1:1", "token", client->local_store()),
            .sync_client = client,
            .access_token = std::make_shared<llm_chat::SharedAccessToken>("token"),
            .workspace = std::make_shared<llm_chat::SharedWorkspaceId>(kOrg),
            .data_folder = data_folder};
  }

  sync_lib::SharedSyncClient client =
      sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  fs::path data_folder = fs::temp_directory_path() / ("varlo-tool-thread-bench-" + std::to_string(::getpid()));
};

const Workspace& workspace() {
  static const Workspace made;
  return made;
}

void BM_ToolCallThroughGateBridgeAndToolThread(benchmark::State& state) {
  runtime::Runtime app_runtime({.worker_threads = 2});
  auto [tool_sender, tool_receiver] = runtime::mpsc::unbounded<llm_chat::ToolThreadMessage>();
  std::thread tool_thread(
      [inputs = workspace().inputs(std::move(tool_receiver))]() mutable { tool_thread_main(std::move(inputs)); });
  auto [engine_tool_sender, engine_tool_receiver] = runtime::mpsc::unbounded<llm_chat::ToolRequest>();
  app_runtime.handle().spawn(llm_chat::rt::tool_request_loop(std::move(engine_tool_receiver), std::move(tool_sender)));
  {
    auto engine_workspace = std::make_shared<llm_chat::SharedWorkspaceId>(kOrg);
    const llm_chat::DispatchGate gate(
        std::make_shared<llm_chat::PermissiveClientAuthority>(engine_workspace), std::make_shared<llm_chat::AutoApprove>(),
        std::make_shared<llm_chat::ChannelToolDispatcher>(std::move(engine_tool_sender)),
        std::make_shared<const std::vector<llm_chat::ToolSpec>>(llm_chat::registry_tool_specs()));
    const llm_chat::ToolCallContext context{kOrg, "", {}, false};
    const llm_chat::ToolCall call{"call-1", "list_documents", call_arguments()};
    runtime::Runtime engine_runtime({.worker_threads = 0});
    for (auto _ : state) {
      const llm_chat::ToolCallOutcome outcome = engine_runtime.block_on(gate.check(context, call));
      if (!outcome.success || outcome.content != "#1 — Plan (id: d-1)\n") {
        state.SkipWithError(outcome.error.value_or(outcome.content).c_str());
        break;
      }
    }
  }
  // The gate held the engine's channel: with it gone the bridge ends, and with it the
  // tool thread.
  tool_thread.join();
}
BENCHMARK(BM_ToolCallThroughGateBridgeAndToolThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DispatchToolCallAlone(benchmark::State& state) {
  runtime::Runtime tool_runtime({.worker_threads = 0});
  const ToolThreadInputs inputs = workspace().inputs(runtime::mpsc::unbounded<llm_chat::ToolThreadMessage>().second);
  ToolLoopState loop_state = make_tool_loop_state(inputs);
  for (auto _ : state) {
    const llm_chat::ToolReply reply =
        tool_runtime.block_on(dispatch_tool_call(loop_state, "list_documents", call_arguments()));
    if (!std::holds_alternative<llm_chat::ToolReply::Success>(reply.value)) {
      state.SkipWithError("the call failed");
      break;
    }
  }
}
BENCHMARK(BM_DispatchToolCallAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
