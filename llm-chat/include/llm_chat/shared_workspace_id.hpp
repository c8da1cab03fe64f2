// The id of the workspace a chat request is served in. The application holds one, the
// engine another; the engine copies the application's into its own as it takes each
// request, so that the provider and the dispatch gate read one stable value for the whole
// request. Safe to use from any thread.
#pragma once

#include <llm_chat/shared_text.hpp>

namespace llm_chat {

struct WorkspaceIdTag;
using SharedWorkspaceId = SharedText<WorkspaceIdTag>;

}  // namespace llm_chat
