// The bridge between the chat engine and the tool thread: each tool request of the engine
// goes on to the tool thread as a Call, and its answer comes back on the request's own
// reply. One request at a time: the next is taken only once the current one is answered,
// so at most one call is in flight and the rest queue in the engine's channel. A call
// whose engine stopped waiting still runs to its end; its answer is then dropped.
//
// Thread-safety: a task on any runtime; the channels are its only links.
#pragma once

#include <llm_chat/tool_dispatcher.hpp>
#include <llm_chat/tool_thread_message.hpp>

#include <runtime/mpsc.hpp>
#include <runtime/task.hpp>

#include <string_view>

namespace llm_chat::rt {

// The answers given when the tool thread cannot give one.
inline constexpr std::string_view kToolChannelClosed = "Tool dispatch channel closed";
inline constexpr std::string_view kToolResultChannelClosed = "Tool dispatch result channel closed";

// Runs until every sender of `requests` is gone.
runtime::Task<void> tool_request_loop(runtime::mpsc::Receiver<ToolRequest> requests,
                                      runtime::mpsc::Sender<ToolThreadMessage> tool_channel);

}  // namespace llm_chat::rt
