/*
 * Hands a tool call to whoever serves the tool channel and turns the single reply into a
 * ToolCallOutcome. Each request carries its own one-shot sender while the dispatcher suspends on
 * the receiver, so a closed channel, a dropped sender and a reported failure all come back as
 * outcomes with an error.
 */
#include <llm_chat/tool_dispatcher.hpp>

#include <utility>

namespace llm_chat {
namespace {

ToolCallOutcome failed(std::string message) {
  ToolCallOutcome outcome;
  outcome.error = std::move(message);
  return outcome;
}

}  // namespace

// Prefers the text of the first content block, then a top-level "text", then the whole envelope as
// JSON: {"content":[],"text":"hi"} gives "hi".
std::string envelope_content(const nlohmann::json& envelope) {
  if (envelope.is_object()) {
    const auto content = envelope.find("content");
    if (content != envelope.end() && content->is_array() && !content->empty() && content->front().is_object()) {
      const auto text = content->front().find("text");
      if (text != content->front().end() && text->is_string()) return text->get<std::string>();
    }
    const auto text = envelope.find("text");
    if (text != envelope.end() && text->is_string()) return text->get<std::string>();
  }
  // The replace handler keeps dump from throwing on invalid UTF-8.
  return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

runtime::Task<ToolCallOutcome> ChannelToolDispatcher::dispatch(std::string_view name, const nlohmann::json& arguments) {
  auto [reply_sender, reply_receiver] = runtime::oneshot::channel<ToolReply>();
  ToolRequest request{std::string(name), arguments, std::move(reply_sender)};
  if (!tool_channel_.try_send(std::move(request))) co_return failed("tool dispatch channel closed");
  auto reply = co_await reply_receiver.recv();
  if (!reply) co_return failed("tool dispatch result dropped");
  if (auto* failure = std::get_if<ToolReply::Failure>(&reply->value)) co_return failed(std::move(failure->message));
  auto& success = std::get<ToolReply::Success>(reply->value);
  ToolCallOutcome outcome;
  outcome.content = envelope_content(success.envelope);
  outcome.restore_entries = std::move(success.restore_entries);
  outcome.success = true;
  co_return outcome;
}

}  // namespace llm_chat
