// What the application's dispatch adds to a trivial tool call ("list_documents" of a
// collection holding one document): dispatch_tool_call, with its token refresh, routing
// and reply, against the tool set's dispatcher alone on the same document manager; and
// what the hand-over adds when the engine makes the call: through the dispatch gate and
// the channel dispatcher on the engine's runtime, the bridge on the application's runtime
// and the tool loop on its own thread, against dispatch_tool_call alone; all in the same
// run. The store is in memory; the call opens no document and reaches no server.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "agent_tools/chat_setup/dispatch_tool_call.hpp"
#include "agent_tools/chat_setup/tool_thread.hpp"
#include "agent_tools/tools/dispatch.hpp"
#include "base/log.hpp"
#include "llm_chat/dispatch_gate.hpp"
#include "runtime/runtime.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/memory_kv_store.hpp"
#include "tool_call_chain.hpp"

namespace {

namespace fs = std::filesystem;
using namespace agent_tools::chat_setup;

constexpr const char* kOrg = "org-1";
constexpr const char* kAnswer = "#1 — Plan (id: d-1)\n";

const nlohmann::json& call_arguments() {
  static const nlohmann::json arguments = {{"collection_id", "col-1"}};
  return arguments;
}

// A sync client over a store in memory holding one document, and the tool thread's
// inputs over it.
class Workspace {
 public:
  Workspace() : folder_(fs::temp_directory_path() / ("varlo-dispatch-bench-" + std::to_string(::getpid()))) {
    base::log::set_filter(base::LogFilter(base::LogLevel::Off));
    if (!client_->local_store()->submit_op(
            op_schema::Op{op_schema::CreateDoc{"d-1", "col-1", "Plan", kOrg, "regular"}}, "")) {
      std::abort();
    }
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  ToolThreadInputs inputs(runtime::mpsc::Receiver<llm_chat::ToolThreadMessage> messages) const {
    return {.messages = std::move(messages),
            .search_base_url = "http://127.0.0.1:1",
            .pool = sync_lib::CollaborationPool("ws://127.0.0.1:1", "token", client_->local_store()),
            .sync_client = client_,
            .access_token = std::make_shared<llm_chat::SharedAccessToken>("token"),
            .workspace = std::make_shared<llm_chat::SharedWorkspaceId>(kOrg),
            .data_folder = folder_};
  }

 private:
  sync_lib::SharedSyncClient client_ =
      sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  fs::path folder_;
};

// The loop state the tool thread starts with.
class LoopState {
 public:
  LoopState() : state_(make_tool_loop_state(workspace_.inputs(runtime::mpsc::unbounded<llm_chat::ToolThreadMessage>().second))) {}
  ~LoopState() { state_.database.reset(); }

  ToolLoopState& get() { return state_; }

 private:
  Workspace workspace_;
  ToolLoopState state_;
};

void BM_ToolSetDispatchAlone(benchmark::State& state) {
  runtime::Runtime tool_runtime({.worker_threads = 0});
  LoopState loop;
  for (auto _ : state) {
    auto outcome =
        tool_runtime.block_on(agent_tools::tools::dispatch("list_documents", call_arguments(), *loop.get().documents));
    const auto* text = std::get_if<agent_tools::tools::dispatch_outcome::Text>(&outcome);
    if (text == nullptr || text->text != kAnswer) {
      state.SkipWithError("the call failed");
      break;
    }
  }
}
BENCHMARK(BM_ToolSetDispatchAlone)->Unit(benchmark::kMicrosecond);

void BM_DispatchToolCall(benchmark::State& state) {
  runtime::Runtime tool_runtime({.worker_threads = 0});
  LoopState loop;
  for (auto _ : state) {
    const llm_chat::ToolReply reply =
        tool_runtime.block_on(dispatch_tool_call(loop.get(), "list_documents", call_arguments()));
    const auto* success = std::get_if<llm_chat::ToolReply::Success>(&reply.value);
    if (success == nullptr || llm_chat::envelope_content(success->envelope) != kAnswer) {
      state.SkipWithError("the call failed");
      break;
    }
  }
}
BENCHMARK(BM_DispatchToolCall)->Unit(benchmark::kMicrosecond);

void BM_ToolCallThroughGateBridgeAndToolThread(benchmark::State& state) {
  const Workspace workspace;
  const varlo_bench::ToolCallChain chain([&](auto messages) { return workspace.inputs(std::move(messages)); }, kOrg);
  const llm_chat::ToolCall call{"call-1", "list_documents", call_arguments()};
  runtime::Runtime engine_runtime({.worker_threads = 0});
  for (auto _ : state) {
    const llm_chat::ToolCallOutcome outcome = engine_runtime.block_on(chain.check(call));
    if (!outcome.success || outcome.content != kAnswer) {
      state.SkipWithError("the call failed");
      break;
    }
  }
}
BENCHMARK(BM_ToolCallThroughGateBridgeAndToolThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
