// The signed-in user's access token as the application keeps it: replaced by the
// application when the session changes, copied by the engine before each model request
// and by the tool thread before each tool call. An empty text means no session. Safe to
// use from any thread.
#pragma once

#include <llm_chat/shared_text.hpp>

namespace llm_chat {

struct AccessTokenTag;
using SharedAccessToken = SharedText<AccessTokenTag>;

}  // namespace llm_chat
