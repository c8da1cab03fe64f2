// What the application's dispatch adds to a trivial tool call ("list_documents" of a
// collection holding one document): dispatch_tool_call, with its token refresh, routing
// and reply, against the tool set's dispatcher alone on the same document manager, in the
// same run. The store is in memory; the call opens no document and reaches no server.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "agent_tools/chat_setup/dispatch_tool_call.hpp"
#include "agent_tools/tools/dispatch.hpp"
#include "base/log.hpp"
#include "runtime/runtime.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace {

namespace fs = std::filesystem;
using agent_tools::chat_setup::ToolLoopState;

constexpr const char* kOrg = "org-1";
constexpr const char* kAnswer = "#1 — Plan (id: d-1)\n";

const nlohmann::json& call_arguments() {
  static const nlohmann::json arguments = {{"collection_id", "col-1"}};
  return arguments;
}

class LoopState {
 public:
  LoopState()
      : folder_(fs::temp_directory_path() / ("varlo-dispatch-bench-" + std::to_string(::getpid()))),
        state_{.access_token = std::make_shared<llm_chat::SharedAccessToken>("token"),
               .workspace = std::make_shared<llm_chat::SharedWorkspaceId>(kOrg),
               .search_base_url = "http://127.0.0.1:1",
               .pool = sync_lib::CollaborationPool("ws://127.0.0.1:1", "token", client_->local_store()),
               .documents = std::make_unique<agent_tools::DocumentManager>(agent_tools::DocumentSessionInputs{
                   .local_store = client_->local_store(), .sync_client = client_}),
               .database = std::make_unique<sync_lib::DatabaseController>(folder_ / "databases-ai",
                                                                          client_->local_store()),
               .http = http::Client(),
               .rows_cache = {}} {
    base::log::set_filter(base::LogFilter(base::LogLevel::Off));
    if (!client_->local_store()->submit_op(
            op_schema::Op{op_schema::CreateDoc{"d-1", "col-1", "Plan", kOrg, "regular"}}, "")) {
      std::abort();
    }
  }
  ~LoopState() {
    state_.database.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  ToolLoopState& get() { return state_; }

 private:
  sync_lib::SharedSyncClient client_ =
      sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  fs::path folder_;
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
        tool_runtime.block_on(agent_tools::chat_setup::dispatch_tool_call(loop.get(), "list_documents", call_arguments()));
    const auto* success = std::get_if<llm_chat::ToolReply::Success>(&reply.value);
    if (success == nullptr || llm_chat::envelope_content(success->envelope) != kAnswer) {
      state.SkipWithError("the call failed");
      break;
    }
  }
}
BENCHMARK(BM_DispatchToolCall)->Unit(benchmark::kMicrosecond);

}  // namespace
