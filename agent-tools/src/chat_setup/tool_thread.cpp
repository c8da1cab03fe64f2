/*
 * Runs the tool side of a chat on a runtime of its own. tool_thread_main blocks on a loop that
 * receives messages, awaits the dispatch or restore handler for each, and answers through the
 * reply channel the message carries. Because the handler is awaited before the next receive,
 * messages are served one at a time and in order. Both handlers work on one ToolLoopState, built
 * from the inputs before the loop starts.
 */
#include "agent_tools/chat_setup/tool_thread.hpp"

#include "agent_tools/chat_setup/dispatch_tool_call.hpp"
#include "agent_tools/chat_setup/tool_loop_state.hpp"
#include "agent_tools/document_manager.hpp"
#include "base/utf8.hpp"
#include "editor_headless/builder.hpp"
#include "op_schema/records.hpp"
#include "runtime/runtime.hpp"
#include "sync_lib/database_controller.hpp"

#include <cassert>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace agent_tools::chat_setup {
namespace {

runtime::Task<void> tool_loop(ToolThreadInputs inputs) {
  ToolLoopState state = make_tool_loop_state(inputs);
  // Both handlers capture state by reference. It lives in this coroutine's frame, which stays
  // until the awaited run_tool_loop has finished.
  ToolCallHandler dispatch = [&state](std::string name, nlohmann::json arguments) {
    return dispatch_tool_call(state, std::move(name), std::move(arguments));
  };
  RestoreHandler restore = [&state](std::vector<std::string> undo_group_ids) {
    return restore_changes(state, std::move(undo_group_ids));
  };
  co_await run_tool_loop(std::move(inputs.messages), std::move(dispatch), std::move(restore));
}

}  // namespace

ToolLoopState make_tool_loop_state(const ToolThreadInputs& inputs) {
  // Precondition: the client is dereferenced on the next line, and the assert vanishes in builds
  // with NDEBUG.
  assert(inputs.sync_client);
  const sync_lib::SharedLocalStore& store = inputs.sync_client->local_store();
  // The document manager and the database controller below are given the same local store, the
  // sync client's own.
  auto documents = std::make_unique<DocumentManager>(
      DocumentSessionInputs{.pool = std::make_shared<editor_headless::CollaborationDocumentPool>(inputs.pool),
                            .local_store = store,
                            .sync_client = inputs.sync_client,
                            .time_span = inputs.time_span});
  auto database =
      std::make_unique<sync_lib::DatabaseController>(assistant_database_folder(inputs.data_folder), store);
  return ToolLoopState{.access_token = inputs.access_token,
                       .workspace = inputs.workspace,
                       .search_base_url = inputs.search_base_url,
                       .pool = inputs.pool,
                       .documents = std::move(documents),
                       .database = std::move(database),
                       .http = http::Client(inputs.http_limits),
                       .rows_cache = {}};
}

std::filesystem::path assistant_database_folder(const std::filesystem::path& data_folder) {
  const char* store_dir = std::getenv(std::string(kStoreDirVariable).c_str());
  // An unset variable or one that is not valid UTF-8 falls back to kDefaultStoreDir.
  const bool is_usable = store_dir != nullptr && base::utf8::is_valid(store_dir);
  return data_folder / (is_usable ? std::string(store_dir) : std::string(kDefaultStoreDir)) / kAssistantDatabaseDir;
}

runtime::Task<void> run_tool_loop(runtime::mpsc::Receiver<llm_chat::ToolThreadMessage> messages,
                                  ToolCallHandler handle_call, RestoreHandler handle_restore) {
  // An empty result from recv ends the loop, and with it block_on in tool_thread_main.
  while (auto message = co_await messages.recv()) {
    if (auto* restore = std::get_if<llm_chat::ToolThreadMessage::Restore>(&message->value)) {
      llm_chat::RestoreReply reply = co_await handle_restore(std::move(restore->undo_group_ids));
      (void)std::move(restore->reply).send(std::move(reply));
      continue;
    }
    // Whatever is not a Restore is taken for a Call. std::get throws on another alternative, so a
    // new message kind needs its own branch above.
    auto& call = std::get<llm_chat::ToolThreadMessage::Call>(message->value);
    llm_chat::ToolReply reply = co_await handle_call(std::move(call.name), std::move(call.arguments));
    (void)std::move(call.reply).send(std::move(reply));
  }
}

void tool_thread_main(ToolThreadInputs inputs) {
  runtime::Runtime runtime({.worker_threads = 0});
  runtime.block_on(tool_loop(std::move(inputs)));
}

}  // namespace agent_tools::chat_setup
