// The assistant's start-up and the application's handle on it. init_chat_service builds
// the assistant's own collaboration pool, the five channels (requests, events, engine
// tool requests, tool thread messages, restores), the threads "llm-chat-tools" and
// "llm-chat-engine", and three tasks on the caller's runtime: the pool's warm-up, the
// bridge from the engine to the tool thread and the restore worker.
//
// Lifetime: each thread keeps what it uses by shared ownership and ends when its channel
// closes. shutdown (or dropping every copy of the service) closes the request channel:
// the engine finishes the turn in progress and ends, then the bridge; the tool thread
// ends once the restore senders are gone too. wait_for_threads lets the caller (the
// application at quit, tests) see both threads end; a service dropped without waiting
// lets them run out on their own.
//
// Thread-safety: send, shutdown and wait_for_threads are safe from any thread.
// init_chat_service must run where an asynchronous runtime is current.
#pragma once

#include <llm_chat/chat_event.hpp>
#include <llm_chat/engine_loop.hpp>
#include <llm_chat/shared_access_token.hpp>
#include <llm_chat/shared_workspace_id.hpp>

#include <http/client.hpp>
#include <runtime/mpsc.hpp>
#include <sync_lib/collab_pool.hpp>
#include <sync_lib/sync_client.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace agent_tools::chat_setup {

// What the start-up reads of the application's configuration.
struct ChatServiceConfig {
  // "COLLAB_WS_URL": the collaboration server of the assistant's pool.
  std::string collab_ws_url;
  // "SEARCH_API_URL": the search service, whose proxy the engine posts to.
  std::string search_api_url;
};

// What the platform gives the start-up, and what tests replace.
struct ChatServiceEnvironment {
  // The platform layer's data folder (see assistant_database_folder).
  std::filesystem::path data_folder;
  http::Limits http_limits = {};
  sync_lib::CollaborationPoolOptions pool_options = {};
};

inline constexpr std::string_view kChatServiceStarted = "LLM ChatService initialized with MCP tool dispatch";

struct ChatServiceStart;

class ChatService {
 public:
  // Queues `request` for the engine; a Cancel sets the cancel flag first, so that a turn
  // in progress sees it at its next check. Dropped silently once the service is shut down
  // or the engine is gone.
  void send(llm_chat::EngineRequest request) const;
  // Sets the cancel flag and lets go of the request sender; the engine ends after its
  // current turn.
  void shutdown() const;
  // True when both threads have ended within `limit`.
  bool wait_for_threads(std::chrono::nanoseconds limit) const;

 private:
  struct RequestSlot {
    std::mutex mutex;
    std::optional<runtime::mpsc::Sender<llm_chat::EngineRequest>> sender;
  };
  struct Threads;

  friend ChatServiceStart init_chat_service(const ChatServiceConfig& config,
                                            const sync_lib::SharedSyncClient& sync_client, std::string access_token,
                                            std::shared_ptr<const llm_chat::SharedAccessToken> token_holder,
                                            std::shared_ptr<const llm_chat::SharedWorkspaceId> workspace,
                                            ChatServiceEnvironment environment);
  ChatService(std::shared_ptr<RequestSlot> requests, runtime::mpsc::Sender<llm_chat::ChatEvent> spare_events,
              std::shared_ptr<std::atomic<bool>> cancel, std::shared_ptr<Threads> threads);

  std::shared_ptr<RequestSlot> requests_;
  // Keeps the event channel open for as long as the service exists.
  runtime::mpsc::Sender<llm_chat::ChatEvent> spare_events_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::shared_ptr<Threads> threads_;
};

struct ChatServiceStart {
  ChatService service;
  runtime::mpsc::Receiver<llm_chat::ChatEvent> events;
  runtime::mpsc::Sender<llm_chat::RestoreRequest> restore;
};

// Does not fail; a thread that cannot be started ends the process.
ChatServiceStart init_chat_service(const ChatServiceConfig& config, const sync_lib::SharedSyncClient& sync_client,
                                   std::string access_token,
                                   std::shared_ptr<const llm_chat::SharedAccessToken> token_holder,
                                   std::shared_ptr<const llm_chat::SharedWorkspaceId> workspace,
                                   ChatServiceEnvironment environment);

}  // namespace agent_tools::chat_setup
