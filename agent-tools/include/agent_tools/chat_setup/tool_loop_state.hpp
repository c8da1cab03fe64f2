// What the assistant's tool calls work with: created once by the tool loop when it starts
// and kept until its channel closes, so that document sessions, the open database and
// the rows cache carry over from one call to the next.
//
// Thread-safety: tool thread only; nothing here is touched from another thread except
// the two shared holders, which lock themselves.
#pragma once

#include <memory>
#include <string>

#include "agent_tools/chat_setup/database_tools.hpp"
#include "agent_tools/chat_setup/restorable_changes.hpp"
#include "agent_tools/document_manager.hpp"
#include "http/client.hpp"
#include "llm_chat/shared_access_token.hpp"
#include "llm_chat/shared_workspace_id.hpp"
#include "sync_lib/collab_pool.hpp"
#include "sync_lib/database_controller.hpp"

namespace agent_tools::chat_setup {

struct ToolLoopState {
  // Shared with the application, which replaces the token when the session changes.
  std::shared_ptr<const llm_chat::SharedAccessToken> access_token;
  // Shared with the application; read by the workspace search.
  std::shared_ptr<const llm_chat::SharedWorkspaceId> workspace;
  // The search service's base URL, without a trailing "/".
  std::string search_base_url;
  // The assistant's own collaboration pool, whose token follows the application's before
  // each call; the document manager's sessions subscribe through it.
  sync_lib::CollaborationPool pool;
  // Holds the application's local store handle among its inputs.
  std::unique_ptr<DocumentManager> documents;
  // The assistant's own controller, over its own folder but the application's local store.
  std::unique_ptr<sync_lib::DatabaseController> database;
  http::Client http;
  RowsCache rows_cache;
  // What the calls so far changed that a restore reverts through this thread.
  RestorableChanges restorable;

  const sync_lib::LocalStore& local_store() const { return *documents->inputs().local_store; }
};

}  // namespace agent_tools::chat_setup
