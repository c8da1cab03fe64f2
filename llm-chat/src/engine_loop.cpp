/*
 * Runs the chat engine: takes requests from a channel one at a time and plays each sent message as
 * a full turn. For a turn, engine_loop takes the stored history out of its map, adds the user
 * message and awaits remote_engine::run_turn. A spawned forward task meanwhile relays the turn's
 * events to the outer channel, tagged with the conversation id. The history goes back into the map
 * when the turn ends, whether it succeeded or failed. The loop ends when the request channel
 * yields no more requests.
 */
#include <llm_chat/engine_loop.hpp>

#include <llm_chat/dispatch_gate.hpp>
#include <llm_chat/remote_engine.hpp>

#include <runtime/oneshot.hpp>
#include <runtime/runtime.hpp>

#include <fmt/format.h>

#include <utility>

namespace llm_chat {
namespace {

constexpr std::string_view kPromptLines[] = {
    "You are Tavo, an assistant for Varlo. The user's workspace — their documents — is your primary source of truth. Use tools efficiently: make the FEWEST tool calls that answer the question, and never repeat a call you already made.",
    "",
    "To answer a question about the user's own notes, data, or preferences, follow this procedure exactly:",
    "1. Call `search_workspace` ONCE with the key nouns from the question (e.g. \"one piece chapters\"). Do not call it again with reworded queries.",
    "2. Look at the top matching result. Each result may include a bracketed hint telling you exactly which tool and id to use next — follow it:",
    "- If the result is a DATABASE, or is a ROW inside a database, call `db_query_rows` with the id given in the hint and answer from the rows. `db_query_rows` returns every row with its cell values labeled by column name, so you normally do NOT need `db_read_schema` first. A search hit that is a database row (e.g. one entry in a tracker) means the answer is in that database — do NOT give up just because the row's own excerpt looks empty.",
    "- Otherwise it is a regular document. If the returned excerpt already contains the answer, ANSWER immediately. If it does NOT, you MUST call `read_document` (with the id from search) to read the full body before answering. For a question about the user's content or preferences, NEVER conclude \"I couldn't find it\" until you have `read_document`-ed the body of the top matching document — the excerpt is only a snippet and usually omits the relevant line.",
    "3. Answer, citing the document you used. Only after reading the top match's body and still finding nothing may you say it isn't recorded. Do NOT reword the search and retry, and do NOT fall back to `list_documents`.",
    "",
    "Do NOT use `list_documents` to find content — that is what `search_workspace` is for. Only use `list_documents` when the user explicitly wants a list or count of their documents. Never call `read_document` on a database (its body holds no row data — use `db_query_rows`).",
    "",
    "For edits: you must know the target document id before reading or editing — NEVER guess one. Resolve it via `search_workspace` (or `list_documents` if the user wants a listing), then pass the id explicitly. If several documents match, ask which one rather than guessing. A document may be open; that is only context for phrases like \"this document\". When the user names a specific document, operate on that one even if a different document is open."
};

// Puts a line break between entries but not after the last, so an empty entry shows up as a blank
// line.
std::string join_prompt() {
  std::string out;
  for (std::size_t i = 0; i < std::size(kPromptLines); ++i) {
    if (i > 0) out += '\n';
    out += kPromptLines[i];
  }
  return out;
}

// The function-local static is built on first use, so the text is ready even if another static
// initializer asks for it early.
const std::string& prompt_text() {
  static const std::string text = join_prompt();
  return text;
}

// Drains the turn channel until it closes, then signals `finished`. Send results are ignored, so a
// closed outer channel does not stop the draining or hold back the signal.
runtime::Task<void> forward(runtime::mpsc::Receiver<TurnEvent> turn_events, runtime::mpsc::Sender<ChatEvent> events,
                            std::string conversation_id, runtime::oneshot::Sender<bool> finished) {
  while (auto event = co_await turn_events.recv()) {
    (void)events.try_send(ChatEvent::forwarded(conversation_id, std::move(*event)));
  }
  (void)std::move(finished).send(true);
}

}  // namespace

// A view into the static string of prompt_text(), which lives until program exit.
const std::string_view SYSTEM_PROMPT = prompt_text();

// An absent id and an empty one are treated alike, as no open document. The line about the
// document goes last, after a blank line, so the fixed prompt stays an unchanged prefix.
std::string system_text(const std::optional<std::string>& open_document_id) {
  std::string line;
  if (open_document_id && !open_document_id->empty()) {
    line = fmt::format("The user is currently viewing the document with id `{}`. Treat this as \"this document\" / \"the current document\" ONLY when the user refers to it that way. If the user names or describes a DIFFERENT document (e.g. \"my grocery list\"), you MUST call `list_documents` to find that document's id and operate on it instead — do not assume the open document is the target.", *open_document_id);
  } else {
    line = "No document is currently open. To read or edit a document, first call `list_documents` to find the document the user is referring to (match on title), then pass its id explicitly to the relevant tool.";
  }
  return prompt_text() + "\n\n" + line;
}

runtime::Task<void> engine_loop(EngineInputs inputs) {
  // The engine keeps its own workspace id, shared by the authority and the provider. It changes
  // only between turns, so a switch in inputs.workspace during a turn does not redirect requests
  // or tool calls already under way.
  auto engine_workspace = std::make_shared<SharedWorkspaceId>(inputs.workspace->get());
  auto tools = std::make_shared<const std::vector<ToolSpec>>(registry_tool_specs());
  const DispatchGate gate(std::make_shared<PermissiveClientAuthority>(engine_workspace), std::make_shared<AutoApprove>(),
                          std::make_shared<ChannelToolDispatcher>(inputs.tool_channel), tools);
  ProxyProvider provider(inputs.endpoint, inputs.tokens, engine_workspace, http::Client(inputs.http_limits));
  const std::map<std::string, std::string> key_store;
  ConversationHistory conversations;
  const remote_engine::TurnSetup setup{inputs.config, provider, gate, *tools, key_store};

  while (auto request = co_await inputs.requests.recv()) {
    if (std::holds_alternative<EngineRequest::Cancel>(request->value)) {
      inputs.cancel->store(true);
      continue;
    }
    if (auto* clear = std::get_if<EngineRequest::ClearConversation>(&request->value)) {
      conversations.erase(clear->conversation_id);
      continue;
    }
    auto& send = std::get<EngineRequest::SendMessage>(request->value);
    // A stop left over from earlier would end this turn at the first check in run_turn, so the
    // flag is cleared before each turn.
    inputs.cancel->store(false);
    // Read once, so that the call context and engine_workspace hold the same id; the gate refuses
    // targets when the two differ.
    const std::string workspace_id = inputs.workspace->get();
    engine_workspace->set(workspace_id);

    std::vector<ChatMessage> history;
    // Extracting moves the history out without a copy and leaves no entry in the map, so both
    // outcomes below must store one again.
    if (auto stored = conversations.extract(send.conversation_id)) {
      history = std::move(stored.mapped());
    } else {
      // The system message is written once, when a conversation has no stored history. Later
      // messages reuse it until ClearConversation removes the entry.
      history.push_back({MessageRole::System, system_text(send.open_document_id), {}, std::nullopt});
    }
    history.push_back({MessageRole::User, send.text, {}, std::nullopt});
    const ToolCallContext context{workspace_id, "", inputs.config.tool_policies, send.read_only};

    auto [turn_sender, turn_receiver] = runtime::mpsc::unbounded<TurnEvent>();
    auto [finished_sender, finished_receiver] = runtime::oneshot::channel<bool>();
    auto handle = runtime::Handle::current();
    handle->spawn(forward(std::move(turn_receiver), inputs.events, send.conversation_id, std::move(finished_sender)));
    // `history` is passed as a copy and stays intact for the failure path. turn_sender is moved,
    // not copied: a sender left in this scope would keep the channel open, and the wait for
    // `finished` below would not end.
    auto result = co_await remote_engine::run_turn(history, context, setup, std::move(turn_sender), inputs.cancel);
    (void)co_await finished_receiver.recv();
    // By now the forwarder has relayed the events of the turn, so the error comes after them in
    // the outer channel.
    if (!result) {
      (void)inputs.events.try_send(ChatEvent{ChatEvent::Error{send.conversation_id, std::move(result).error()}});
      // After a failure the conversation keeps the new user message but none of the replies or
      // tool results of the failed turn.
      conversations[send.conversation_id] = std::move(history);
    } else {
      // A cancelled turn also arrives here, since run_turn reports it as a success with the
      // conversation so far.
      conversations[send.conversation_id] = std::move(*result);
    }
  }
}

namespace rt {

// Blocks the calling thread until engine_loop returns, so it is meant to be the body of a thread
// of its own.
void engine_thread_main(EngineInputs inputs) {
  runtime::Runtime runtime({.worker_threads = 0});
  runtime.block_on(engine_loop(std::move(inputs)));
}

}  // namespace rt
}  // namespace llm_chat
