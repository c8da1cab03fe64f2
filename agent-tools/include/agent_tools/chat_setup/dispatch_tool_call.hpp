// One tool call of the assistant, start to end, on the tool thread: the collaboration
// pool's token is brought up to the application's, the call goes by its exact name to the
// database tools, the workspace search or the tool set (a "replace_content" aimed at a
// table cell or an image is refused first), and the outcome becomes the reply the engine
// hands to the model.
//
// Thread-safety: tool thread only, one call at a time.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "agent_tools/chat_setup/tool_loop_state.hpp"
#include "llm_chat/tool_dispatcher.hpp"
#include "runtime/task.hpp"

namespace agent_tools::chat_setup {

inline constexpr std::string_view kToolCallFailed = "Tool call failed";

// Never fails: every failure of a tool is a failure reply with the text the model reads.
// `state` outlives the task.
runtime::Task<llm_chat::ToolReply> dispatch_tool_call(ToolLoopState& state, std::string name,
                                                      nlohmann::json arguments);

// The reply for a result envelope: success with the envelope, or, when "isError" is
// true, failure with the text of its first content item ("Tool call failed" when it has
// none).
llm_chat::ToolReply reply_from_envelope(nlohmann::json envelope);

}  // namespace agent_tools::chat_setup
