// The assistant's tool thread ("llm-chat-tools"): every tool call and every restore runs
// here, one message at a time and each to its end, so that the document sessions, the
// assistant's database controller and the rows cache belong to this one thread and need
// no locks of their own, and tool calls never overlap.
//
// The thread runs a single-threaded runtime of its own; tasks the document sessions spawn
// run on it between the loop's steps. It ends when its channel closes, that is when the
// request bridge and the restore worker are both gone, dropping everything it built.
//
// Thread-safety: tool_thread_main is the thread's body; the channel and the two shared
// holders are its only links to other threads.
#pragma once

#include <agent_tools/chat_setup/tool_loop_state.hpp>

#include <llm_chat/shared_access_token.hpp>
#include <llm_chat/shared_workspace_id.hpp>
#include <llm_chat/tool_thread_message.hpp>

#include <http/client.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/task.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_lib/sync_client.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace agent_tools::chat_setup {

// What the chat service's start-up hands the tool thread.
struct ToolThreadInputs {
  runtime::mpsc::Receiver<llm_chat::ToolThreadMessage> messages;
  // The search service's base URL without a trailing "/".
  std::string search_base_url;
  // The assistant's own collaboration pool.
  sync_lib::CollaborationPool pool;
  // The application's sync client: its local store is the one every change goes through.
  sync_lib::SharedSyncClient sync_client;
  std::shared_ptr<const llm_chat::SharedAccessToken> access_token;
  std::shared_ptr<const llm_chat::SharedWorkspaceId> workspace;
  // The platform layer's data folder; the assistant's database folder lies below it.
  std::filesystem::path data_folder;
  std::chrono::seconds time_span{300};
  http::Limits http_limits = {};
};

inline constexpr std::string_view kStoreDirVariable = "NOTE_STORE_DIR";
inline constexpr std::string_view kDefaultStoreDir = "com.varlo.editor";
inline constexpr std::string_view kAssistantDatabaseDir = "databases-ai";

// The folder of the assistant's own datasource files: `data_folder`, then the value of
// NOTE_STORE_DIR when it is set and UTF-8 (else kDefaultStoreDir), then "databases-ai",
// beside the application's own "databases".
std::filesystem::path assistant_database_folder(const std::filesystem::path& data_folder);

// The loop's state as the thread starts it: the document manager over the inputs' pool
// and the sync client's local store, the assistant's database controller over
// assistant_database_folder (created when missing), an HTTP client with the inputs'
// limits and an empty rows cache.
ToolLoopState make_tool_loop_state(const ToolThreadInputs& inputs);

// Serves one tool call to its end.
using ToolCallHandler = std::function<runtime::Task<llm_chat::ToolReply>(std::string name, nlohmann::json arguments)>;

// Serves one restore to its end.
using RestoreHandler = std::function<runtime::Task<llm_chat::RestoreReply>(std::vector<std::string> undo_group_ids)>;

// Takes back the changes of the groups, in the given order, each as it was made (see
// restorable_changes.hpp): "meta:{uuid}" is a page edit the loop keeps, else a structure
// change, reverted by one Undo of the bare group logged in that group; "ds:{datasource}:
// {uuid}" a database write, reverted by its inverse operations. The first group that
// cannot be taken back (unknown to this thread and to the log, or refused) ends the
// restore with its reason; the ones before it stay taken back.
runtime::Task<llm_chat::RestoreReply> restore_changes(ToolLoopState& state, std::vector<std::string> undo_group_ids);

// Takes the messages one at a time until the channel closes: a Call goes to `handle_call`,
// a Restore to `handle_restore`. An answer whose receiver is gone is dropped.
runtime::Task<void> run_tool_loop(runtime::mpsc::Receiver<llm_chat::ToolThreadMessage> messages,
                                  ToolCallHandler handle_call, RestoreHandler handle_restore);

// The thread's body: a single-threaded runtime running the loop on make_tool_loop_state
// with the application's tool dispatch. Returns when the channel has closed, with the
// loop's state gone.
void tool_thread_main(ToolThreadInputs inputs);

}  // namespace agent_tools::chat_setup
