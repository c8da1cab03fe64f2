/*
 * Serves restore requests one after another: each is passed to the tool thread with a oneshot
 * sender, its answer awaited, and the outcome sent out as a RestoreFinished event. The next
 * request is received only after that, and the worker ends when its request channel yields nothing
 * more.
 */
#include "agent_tools/chat_setup/restore_worker.hpp"

#include <optional>
#include <string>
#include <utility>

namespace agent_tools::chat_setup {
namespace {

// The error of one restore, none when it succeeded.
runtime::Task<std::optional<std::string>> restore(llm_chat::RestoreRequest& request,
                                                  runtime::mpsc::Sender<llm_chat::ToolThreadMessage>& tool_channel) {
  auto [reply_sender, reply_receiver] = runtime::oneshot::channel<llm_chat::RestoreReply>();
  // Only the group ids leave the request; its conversation id and restore key are still needed for
  // the event.
  llm_chat::ToolThreadMessage message{
      llm_chat::ToolThreadMessage::Restore{std::move(request.undo_group_ids), std::move(reply_sender)}};
  if (!tool_channel.try_send(std::move(message))) co_return std::string(kRestoreToolThreadGone);
  auto reply = co_await reply_receiver.recv();
  // No reply at all differs from a reply that carries the reason a restore failed.
  if (!reply) co_return std::string(kRestoreNotAnswered);
  if (!*reply) co_return std::move(reply->error());
  co_return std::nullopt;
}

}  // namespace

runtime::Task<void> restore_worker(runtime::mpsc::Receiver<llm_chat::RestoreRequest> requests,
                                   runtime::mpsc::Sender<llm_chat::ToolThreadMessage> tool_channel,
                                   runtime::mpsc::Sender<llm_chat::ChatEvent> events) {
  while (auto request = co_await requests.recv()) {
    std::optional<std::string> error = co_await restore(*request, tool_channel);
    const bool success = !error;
    (void)events.try_send(llm_chat::ChatEvent{llm_chat::ChatEvent::RestoreFinished{
        std::move(request->conversation_id), std::move(error), request->restore_key, success}});
  }
}

}  // namespace agent_tools::chat_setup
