/*
 * Serves tool requests one at a time: each is forwarded to the tool thread with a fresh one-shot
 * channel, and its answer goes back through the request's own reply sender before the next request
 * is received. The loop ends when recv yields nothing.
 */
#include <llm_chat/tool_request_loop.hpp>

#include <string>
#include <utility>

namespace llm_chat::rt {
namespace {

ToolReply failure(std::string_view message) { return ToolReply{ToolReply::Failure{std::string(message)}}; }

// Moves the name and arguments out of the request but leaves its reply sender, which the loop
// still needs afterwards.
runtime::Task<ToolReply> call_tool_thread(ToolRequest& request, runtime::mpsc::Sender<ToolThreadMessage>& tool_channel) {
  auto [reply_sender, reply_receiver] = runtime::oneshot::channel<ToolReply>();
  ToolThreadMessage call{ToolThreadMessage::Call{std::move(request.name), std::move(request.arguments),
                                                 std::move(reply_sender)}};
  if (!tool_channel.try_send(std::move(call))) co_return failure(kToolChannelClosed);
  auto reply = co_await reply_receiver.recv();
  if (!reply) co_return failure(kToolResultChannelClosed);
  co_return std::move(*reply);
}

}  // namespace

runtime::Task<void> tool_request_loop(runtime::mpsc::Receiver<ToolRequest> requests,
                                      runtime::mpsc::Sender<ToolThreadMessage> tool_channel) {
  while (auto request = co_await requests.recv()) {
    ToolReply answer = co_await call_tool_thread(*request, tool_channel);
    // An engine that gave up has dropped its receiver; the answer goes nowhere.
    (void)std::move(request->reply).send(std::move(answer));
  }
}

}  // namespace llm_chat::rt
