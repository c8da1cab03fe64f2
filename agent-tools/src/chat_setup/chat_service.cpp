/*
 * Starts the assistant's chat as two threads, one for tools and one for the engine, with helper
 * tasks on the application's runtime, all linked by unbounded channels. A request passes from send
 * to the engine; the engine's tool calls pass through a forwarding task to the tool thread, and
 * events come back through the receiver handed to the caller. Restore requests have a worker task
 * of their own. To end, call shutdown first and then wait_for_threads.
 */
#include "agent_tools/chat_setup/chat_service.hpp"

#include "agent_tools/chat_setup/access_token.hpp"
#include "agent_tools/chat_setup/restore_worker.hpp"
#include "agent_tools/chat_setup/tool_thread.hpp"
#include "base/log.hpp"
#include "llm_chat/proxy_provider.hpp"
#include "llm_chat/tool_request_loop.hpp"
#include "runtime/runtime.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace agent_tools::chat_setup {
namespace {

constexpr base::Logger kLog{"app::chat_setup"};

[[noreturn]] void fatal(std::string_view message) {
  kLog.error("{}", message);
  std::abort();
}

// Takes its own pool object, as the task runs on after init_chat_service has returned. A failure
// is only logged and does not stop the start.
runtime::Task<void> warm_up(sync_lib::CollaborationPool pool) {
  auto warmed = co_await pool.warm_up();
  if (!warmed) kLog.warn("AI collab pool warm-up failed: {}", warmed.error());
}

// Removes all trailing slashes, so "a//" gives "a".
std::string trimmed_base_url(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

}  // namespace

// The two threads and the count of those still running. A thread reports its end after
// everything it owned is gone; the objects stay with the service, so that no thread ever
// joins or detaches itself.
struct ChatService::Threads {
  // Held through a shared pointer by each thread as well, so that a detached thread can still
  // report its end after Threads is destroyed.
  struct Ends {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
  };

  std::shared_ptr<Ends> ends = std::make_shared<Ends>();
  // Keeps two callers of wait from joining the same thread at once.
  std::mutex join_mutex;
  std::thread tools;
  std::thread engine;

  ~Threads() {
    // Destroying a std::thread that is still joinable would terminate the process, so a thread
    // nobody waited for is let go.
    if (tools.joinable()) tools.detach();
    if (engine.joinable()) engine.detach();
  }

  // Starts `body` on a thread called `name`; a failure ends the process with `failure`.
  std::thread start(const char* name, std::move_only_function<void()> body, std::string_view failure) {
    {
      // Counted before the thread exists; counting inside the thread would let wait see zero while
      // it is still starting.
      std::lock_guard lock(ends->mutex);
      ++ends->running;
    }
    try {
      return std::thread([name, body = std::move(body), ends = ends]() mutable {
        pthread_setname_np(pthread_self(), name);
        body();
        // Destroys the inputs the body captured before the count drops, so a count of zero means
        // they are gone.
        body = nullptr;
        std::lock_guard lock(ends->mutex);
        --ends->running;
        ends->changed.notify_all();
      });
    } catch (const std::system_error&) {
      fatal(failure);
    }
  }

  // False when the limit passes with a thread still running; nothing is joined then, and the call
  // may be repeated. Once the count is zero the joins are short, since each thread has only its
  // last steps left. After a success, further calls find nothing joinable and answer true again.
  bool wait(std::chrono::nanoseconds limit) {
    {
      std::unique_lock lock(ends->mutex);
      if (!ends->changed.wait_for(lock, limit, [&] { return ends->running == 0; })) return false;
    }
    std::lock_guard lock(join_mutex);
    if (tools.joinable()) tools.join();
    if (engine.joinable()) engine.join();
    return true;
  }
};

ChatService::ChatService(std::shared_ptr<RequestSlot> requests, runtime::mpsc::Sender<llm_chat::ChatEvent> spare_events,
                         std::shared_ptr<std::atomic<bool>> cancel, std::shared_ptr<Threads> threads)
    : requests_(std::move(requests)),
      spare_events_(std::move(spare_events)),
      cancel_(std::move(cancel)),
      threads_(std::move(threads)) {}

void ChatService::send(llm_chat::EngineRequest request) const {
  // Raised at once, while the request itself has to queue behind earlier ones.
  if (std::holds_alternative<llm_chat::EngineRequest::Cancel>(request.value)) cancel_->store(true);
  std::lock_guard lock(requests_->mutex);
  // After shutdown the slot is empty and the request is dropped without notice, as is one the
  // channel refuses.
  if (requests_->sender) (void)requests_->sender->try_send(std::move(request));
}

void ChatService::shutdown() const {
  cancel_->store(true);
  // Declared before the lock so that it is destroyed after it: the sender goes away once the mutex
  // is free. A second shutdown swaps two empty values and does no harm.
  std::optional<runtime::mpsc::Sender<llm_chat::EngineRequest>> dropped;
  std::lock_guard lock(requests_->mutex);
  dropped.swap(requests_->sender);
}

bool ChatService::wait_for_threads(std::chrono::nanoseconds limit) const { return threads_->wait(limit); }

ChatServiceStart init_chat_service(const ChatServiceConfig& config, const sync_lib::SharedSyncClient& sync_client,
                                   std::string access_token,
                                   std::shared_ptr<const llm_chat::SharedAccessToken> token_holder,
                                   std::shared_ptr<const llm_chat::SharedWorkspaceId> workspace,
                                   ChatServiceEnvironment environment) {
  // The tasks below are spawned on this runtime, so the call must come from a thread that has one.
  const auto app_runtime = runtime::Handle::current();
  if (!app_runtime) fatal("init_chat_service needs the application's runtime on this thread");
  auto threads = std::make_shared<ChatService::Threads>();

  // The pool gets the token's text as it is now, whereas the tool thread and the engine get the
  // holder and can read a later token.
  sync_lib::CollaborationPool pool(config.collab_ws_url, std::move(access_token), sync_client->local_store(),
                                   environment.pool_options);
  app_runtime->spawn(warm_up(pool));

  const std::string search_base_url = trimmed_base_url(config.search_api_url);

  auto [tool_sender, tool_receiver] = runtime::mpsc::unbounded<llm_chat::ToolThreadMessage>();
  ToolThreadInputs tool_inputs{.messages = std::move(tool_receiver),
                               .search_base_url = search_base_url,
                               .pool = pool,
                               .sync_client = sync_client,
                               .access_token = token_holder,
                               .workspace = workspace,
                               .data_folder = std::move(environment.data_folder),
                               .http_limits = environment.http_limits};
  threads->tools = threads->start(
      "llm-chat-tools", [inputs = std::move(tool_inputs)]() mutable { tool_thread_main(std::move(inputs)); },
      "Failed to spawn llm-chat-tools thread");

  const llm_chat::EngineConfig engine_config;
  std::string endpoint = llm_chat::ProxyProvider::endpoint_for(search_base_url);
  std::shared_ptr<llm_chat::TokenSource> tokens = access_token_source(token_holder);

  auto [request_sender, request_receiver] = runtime::mpsc::unbounded<llm_chat::EngineRequest>();
  auto [event_sender, event_receiver] = runtime::mpsc::unbounded<llm_chat::ChatEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto [engine_tool_sender, engine_tool_receiver] = runtime::mpsc::unbounded<llm_chat::ToolRequest>();
  // The forwarding task takes a copy of the tool sender; the original moves to the restore worker
  // below, so these two tasks feed the tool thread.
  app_runtime->spawn(llm_chat::rt::tool_request_loop(std::move(engine_tool_receiver), tool_sender));

  // `workspace` can be moved here only because the tool thread's inputs took their copy earlier;
  // keep that order.
  llm_chat::EngineInputs engine_inputs{.config = engine_config,
                                       .endpoint = std::move(endpoint),
                                       .requests = std::move(request_receiver),
                                       .events = event_sender,
                                       .tool_channel = std::move(engine_tool_sender),
                                       .cancel = cancel,
                                       .tokens = std::move(tokens),
                                       .workspace = std::move(workspace),
                                       .http_limits = environment.http_limits};
  threads->engine = threads->start(
      "llm-chat-engine",
      [inputs = std::move(engine_inputs)]() mutable { llm_chat::rt::engine_thread_main(std::move(inputs)); },
      "failed to spawn llm-chat engine thread");

  auto requests = std::make_shared<ChatService::RequestSlot>();
  // The slot holds the engine's only request sender, so emptying it in shutdown leaves nothing
  // that could send to the engine.
  requests->sender.emplace(std::move(request_sender));
  kLog.info("{}", kChatServiceStarted);

  auto [restore_sender, restore_receiver] = runtime::mpsc::unbounded<llm_chat::RestoreRequest>();
  app_runtime->spawn(restore_worker(std::move(restore_receiver), std::move(tool_sender), event_sender));

  // The service keeps an event sender of its own, next to the copies given to the engine and the
  // restore worker.
  return ChatServiceStart{ChatService(std::move(requests), std::move(event_sender), std::move(cancel), std::move(threads)),
                          std::move(event_receiver), std::move(restore_sender)};
}

}  // namespace agent_tools::chat_setup
