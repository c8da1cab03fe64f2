/*
 * Runs one turn of a conversation: asks the model, runs the tools it calls, appends the results
 * and asks again until it replies without calls. Each cycle trims a copy of the conversation to
 * the budget, so the full history is kept while the request stays small. Tool calls run one after
 * another through the gate, and progress goes out as TurnEvents. Cancellation, the tool-call limit
 * and errors also end the turn. On return, each recorded call has an answer, so the conversation
 * can be sent again.
 */
#include <llm_chat/remote_engine.hpp>

#include <base/utf8.hpp>

#include <fmt/format.h>

#include <cstdlib>

namespace llm_chat::remote_engine {
namespace {

// The key of a direct provider: the key store's entry, else the environment variable of
// that name; empty when neither holds one.
std::string resolve_key(const DirectProvider& direct, const std::map<std::string, std::string>& key_store) {
  // An empty entry in the store counts as missing, so the environment is tried next.
  if (const auto stored = key_store.find(direct.key_location); stored != key_store.end() && !stored->second.empty()) {
    return stored->second;
  }
  // A value that is empty or not valid UTF-8 counts as missing too.
  if (const char* value = std::getenv(direct.key_location.c_str()); value != nullptr && *value != '\0' &&
                                                                    base::utf8::is_valid(value)) {
    return value;
  }
  return {};
}

// Only neighbours are merged: A A B A becomes A B A, so the order of changes is kept.
void remove_consecutive_duplicates(std::vector<RestoreEntry>& entries) {
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
}

// Chat completion APIs expect a tool message for every call in an assistant message, so calls that
// did not run get an answer with the reason.
void answer_unrun(std::vector<ChatMessage>& conversation, std::span<const ToolCall> calls, std::string_view reason) {
  for (const ToolCall& call : calls) {
    conversation.push_back({MessageRole::Tool, std::string(reason), {}, call.id});
  }
}

}  // namespace

runtime::Task<std::expected<std::vector<ChatMessage>, std::string>> run_turn(
    std::vector<ChatMessage> conversation, const ToolCallContext& context, const TurnSetup& setup,
    runtime::mpsc::Sender<TurnEvent> events, std::shared_ptr<const std::atomic<bool>> cancel) {
  std::string direct_target;
  std::string direct_key;
  if (setup.config.direct_provider) {
    direct_key = resolve_key(*setup.config.direct_provider, setup.key_store);
    // Fails before any event is sent or any request is made.
    if (direct_key.empty()) {
      co_return std::unexpected(fmt::format(
          "Cannot resolve User_Provider_Key for direct provider (key_location: '{}'); the request cannot proceed and "
          "will NOT fall back to the proxied path",
          setup.config.direct_provider->key_location));
    }
    direct_target = setup.config.direct_provider->target;
  }
  // Provider errors may quote the request, so the direct key is removed from the text. The proxied
  // path has no direct key, and redact_secret does not accept an empty one.
  auto fail = [&](const EngineError& error) {
    std::string text = error.to_string();
    if (!direct_key.empty()) text = redact_secret(text, direct_key);
    return std::unexpected(std::move(text));
  };
  auto send = [&](TurnEvent event) { (void)events.try_send(std::move(event)); };
  auto is_cancelled = [&] { return cancel->load(); };

  std::vector<ToolSpec> offered;
  for (const ToolSpec& tool : setup.tools) {
    // Write tools are hidden from the model in a read-only context; the gate still refuses one
    // that the model names anyway.
    if (!(context.read_only && tool.write)) offered.push_back(tool);
  }
  // Counts over the whole turn, not over one reply.
  std::uint32_t tool_calls_made = 0;
  std::vector<RestoreEntry> restore_list;
  bool stopped = false;

  for (;;) {
    if (is_cancelled()) {
      stopped = true;
      break;
    }
    // Done anew in each cycle, because the tool results just added may push older units out.
    auto chosen = context::fit_to_budget(conversation, offered, setup.config);
    if (!chosen) co_return std::unexpected(std::move(chosen).error());
    ChatRequest request{setup.config.model, direct_target, direct_key, setup.provider.request_body(*chosen, offered)};

    std::string text;
    std::vector<ToolCall> calls;
    bool cycle_cancelled = false;
    if (setup.config.stream && setup.provider.supports_streaming()) {
      auto stream = co_await setup.provider.stream(std::move(request));
      if (!stream) co_return fail(stream.error());
      while (auto event = co_await (*stream)->next()) {
        // Checked after an event arrives, so a stop takes effect at the next event, and that event
        // is dropped.
        if (is_cancelled()) {
          cycle_cancelled = true;
          break;
        }
        if (auto* delta = std::get_if<StreamEvent::TextDelta>(&event->value)) {
          text += delta->text;
          send({TurnEvent::TextDelta{delta->text}});
        } else if (auto* call = std::get_if<ToolCall>(&event->value)) {
          calls.push_back(std::move(*call));
        } else if (auto* error = std::get_if<StreamEvent::Error>(&event->value)) {
          co_return fail(error->error);
        } else {
          break;
        }
      }
    } else {
      auto completion = co_await setup.provider.complete(std::move(request));
      if (!completion) co_return fail(completion.error());
      text = std::move(completion->text);
      calls = std::move(completion->tool_calls);
      // Without streaming the whole text goes out as one delta, so listeners handle both modes
      // alike.
      if (!text.empty()) send({TurnEvent::TextDelta{text}});
    }
    // Also catches a stop that came after the last event or while complete was running. Breaking
    // before the reply is stored leaves no unanswered calls behind; text already sent as deltas is
    // not kept in the conversation.
    if (cycle_cancelled || is_cancelled()) {
      stopped = true;
      break;
    }
    // `calls` is copied here because the loop below still needs it.
    conversation.push_back({MessageRole::Assistant, std::move(text), calls, std::nullopt});
    if (calls.empty()) break;

    bool limit_reached = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const ToolCall& call = calls[i];
      if (is_cancelled()) {
        answer_unrun(conversation, std::span(calls).subspan(i), "not run: cancelled");
        stopped = true;
        break;
      }
      // With a limit of 5, a reply with 3 calls and then one with 4 runs the first 2 of the second
      // reply; the other 2 are answered as not run and the turn ends.
      if (tool_calls_made >= setup.config.max_tool_calls) {
        send({TurnEvent::ToolCallLimitReached{}});
        answer_unrun(conversation, std::span(calls).subspan(i), "not run: tool-call limit reached");
        limit_reached = true;
        break;
      }
      send({TurnEvent::ToolCallStarted{call.name}});
      ToolCallOutcome outcome = co_await setup.gate.check(context, call);
      restore_list.insert(restore_list.end(), outcome.restore_entries.begin(), outcome.restore_entries.end());
      // Calls that were refused or failed count towards the limit as well.
      ++tool_calls_made;
      send({TurnEvent::ToolCallCompleted{call.name, outcome.success}});
      // A failure is passed to the model as the content of the tool message, so it can react in
      // the next cycle.
      std::string content = outcome.success ? std::move(outcome.content) : outcome.error.value_or("tool failed");
      conversation.push_back({MessageRole::Tool, std::move(content), {},
                              outcome.tool_call_id.empty() ? call.id : outcome.tool_call_id});
    }
    if (stopped || limit_reached) break;
  }

  // Error returns above skip these closing events; engine_loop reports such turns with an error
  // event of its own.
  remove_consecutive_duplicates(restore_list);
  send({TurnEvent::RestorePointRecorded{std::nullopt, std::move(restore_list)}});
  // Sent last, after the restore point. Reaching the tool-call limit ends with Done, not Stopped.
  send(stopped ? TurnEvent{TurnEvent::Stopped{}} : TurnEvent{TurnEvent::Done{}});
  co_return conversation;
}

}  // namespace llm_chat::remote_engine
