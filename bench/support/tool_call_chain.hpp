// The way an engine's tool call takes through the application, for the assistant's
// benchmarks: the dispatch gate (every call allowed and approved) with the channel
// dispatcher, checked on the caller's runtime; the request bridge on an application
// runtime of its own; and the tool thread running tool_thread_main. Destroying the chain
// drops the gate, which holds the engine's end of the channel: the bridge ends, and with
// it the tool thread, which is waited for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent_tools/chat_setup/tool_thread.hpp"
#include "llm_chat/chat_provider.hpp"
#include "llm_chat/dispatch_gate.hpp"
#include "llm_chat/shared_workspace_id.hpp"
#include "llm_chat/tool_dispatcher.hpp"
#include "llm_chat/tool_request_loop.hpp"
#include "runtime/runtime.hpp"

namespace varlo_bench {

class ToolCallChain {
 public:
  // `make_inputs` gives the tool thread's inputs over the receiving end of its channel;
  // the calls are made in workspace `org`.
  template <class MakeInputs>
  ToolCallChain(MakeInputs&& make_inputs, std::string org) : context_{std::move(org), "", {}, false} {
    auto [tool_sender, tool_receiver] = runtime::mpsc::unbounded<llm_chat::ToolThreadMessage>();
    tool_thread_ = std::thread([inputs = std::forward<MakeInputs>(make_inputs)(std::move(tool_receiver))]() mutable {
      agent_tools::chat_setup::tool_thread_main(std::move(inputs));
    });
    auto [engine_tool_sender, engine_tool_receiver] = runtime::mpsc::unbounded<llm_chat::ToolRequest>();
    app_runtime_.handle().spawn(llm_chat::rt::tool_request_loop(std::move(engine_tool_receiver), std::move(tool_sender)));
    gate_.emplace(std::make_shared<llm_chat::PermissiveClientAuthority>(
                      std::make_shared<llm_chat::SharedWorkspaceId>(context_.workspace_id)),
                  std::make_shared<llm_chat::AutoApprove>(),
                  std::make_shared<llm_chat::ChannelToolDispatcher>(std::move(engine_tool_sender)),
                  std::make_shared<const std::vector<llm_chat::ToolSpec>>(llm_chat::registry_tool_specs()));
  }
  ~ToolCallChain() {
    gate_.reset();
    tool_thread_.join();
  }
  ToolCallChain(const ToolCallChain&) = delete;
  ToolCallChain& operator=(const ToolCallChain&) = delete;

  // The gate's check of `call`, to be run on the engine's runtime.
  runtime::Task<llm_chat::ToolCallOutcome> check(const llm_chat::ToolCall& call) const {
    return gate_->check(context_, call);
  }

 private:
  runtime::Runtime app_runtime_{{.worker_threads = 2}};
  std::thread tool_thread_;
  std::optional<llm_chat::DispatchGate> gate_;
  llm_chat::ToolCallContext context_;
};

}  // namespace varlo_bench
