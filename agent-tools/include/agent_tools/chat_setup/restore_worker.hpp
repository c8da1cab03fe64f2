// The restore worker: takes the application's restore requests one at a time, has the
// tool thread revert each one's undo groups, and reports every outcome as a
// RestoreFinished chat event, failures included; a failure never stops it. Restores go
// straight onto the tool channel, so a restore waits behind a running tool call and the
// next tool call waits behind it.
//
// Thread-safety: a task on the application's runtime; the channels are its only links.
#pragma once

#include <llm_chat/chat_event.hpp>
#include <llm_chat/tool_thread_message.hpp>

#include <runtime/mpsc.hpp>
#include <runtime/task.hpp>

#include <string_view>

namespace agent_tools::chat_setup {

inline constexpr std::string_view kRestoreToolThreadGone = "restore channel closed (tool thread gone)";
inline constexpr std::string_view kRestoreNotAnswered = "restore worker dropped without responding";

// Runs until the restore channel is closed and drained. Events the application no longer
// receives are dropped.
runtime::Task<void> restore_worker(runtime::mpsc::Receiver<llm_chat::RestoreRequest> requests,
                                   runtime::mpsc::Sender<llm_chat::ToolThreadMessage> tool_channel,
                                   runtime::mpsc::Sender<llm_chat::ChatEvent> events);

}  // namespace agent_tools::chat_setup
