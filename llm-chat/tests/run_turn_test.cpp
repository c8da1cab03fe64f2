/*
 * Drives run_turn with a scripted provider and fake tools, then compares the events it sent and
 * the conversation it returned, both flattened to short strings. The helper run() builds a fresh
 * runtime, tool gate and event channel, blocks until the turn ends and drains the events
 * afterwards. The fakes share one global cancel flag with the turn, so a script can cancel at an
 * exact point: before a stream event, while an answer is collected or inside a tool. The last test
 * wires up its own channel dispatcher, because it needs a tool side that leaves its request
 * unanswered.
 */
#include <llm_chat/remote_engine.hpp>

#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <deque>

namespace llm_chat::remote_engine {
namespace {

using nlohmann::json;

// The fakes dereference this without a null check, so it must be assigned before a turn starts. A
// new flag for each run keeps one test's cancel from leaking into the next.
std::shared_ptr<std::atomic<bool>> g_cancel;

class ScriptedStream final : public EventStream {
 public:
  // The default of -1 wraps to the largest size_t here, a count that given_ does not reach, so
  // such a stream leaves the flag alone.
  ScriptedStream(std::vector<StreamEvent> events, int cancel_after) : events_(std::move(events)), cancel_after_(cancel_after) {}
  runtime::Task<std::optional<StreamEvent>> next() override {
    // The flag is set before the event is handed out. With cancel_after = 1 the first call returns
    // event 0 normally, and the second sets the flag and still returns event 1, so the turn holds
    // an event it must discard.
    if (given_ == cancel_after_) g_cancel->store(true);
    // given_ stays at the size once the script is used up, so further calls keep reporting the
    // end.
    if (given_ >= events_.size()) co_return std::nullopt;
    co_return events_[given_++];
  }

 private:
  std::vector<StreamEvent> events_;
  std::size_t given_ = 0;
  std::size_t cancel_after_;
};

// Answers each request with the next scripted cycle, and keeps the bodies it was sent.
// Asked for a collected answer, it gives the cycle's texts joined and its calls, or the
// first error event as the failure.
class ScriptedProvider final : public ChatProvider {
 public:
  // Each request takes the front entry, and front() on an empty deque is undefined, so a test must
  // script at least as many cycles as the turn makes requests. An EngineError entry fails the
  // request itself; an error event inside a vector fails it partway through the answer.
  std::deque<std::variant<std::vector<StreamEvent>, EngineError>> cycles;
  int cancel_after = -1;
  bool streams = true;
  // Sets the cancel flag while a collected answer is on its way.
  bool cancel_while_collecting = false;
  std::vector<json> bodies;

  bool supports_streaming() const override { return streams; }
  // Uses the real body builder, so the tests can check the messages and tools that a request would
  // carry.
  json request_body(std::span<const ChatMessage> messages, std::span<const ToolSpec> tools) const override {
    return chat_completions_api::request_body(messages, tools);
  }
  runtime::Task<std::expected<ChatCompletion, EngineError>> complete(ChatRequest request) override {
    // Recorded before the outcome is known, so failed requests count in bodies too.
    bodies.push_back(request.body);
    if (cancel_while_collecting) g_cancel->store(true);
    auto cycle = std::move(cycles.front());
    cycles.pop_front();
    if (auto* error = std::get_if<EngineError>(&cycle)) co_return std::unexpected(*error);
    ChatCompletion completion;
    // Done events match none of the branches and are skipped. An error returns at once and
    // discards the text and calls gathered so far, so a delta before it does not reach the turn.
    for (StreamEvent& event : std::get<0>(cycle)) {
      if (auto* delta = std::get_if<StreamEvent::TextDelta>(&event.value)) completion.text += delta->text;
      if (auto* call = std::get_if<ToolCall>(&event.value)) completion.tool_calls.push_back(std::move(*call));
      if (auto* error = std::get_if<StreamEvent::Error>(&event.value)) co_return std::unexpected(error->error);
    }
    co_return completion;
  }
  runtime::Task<std::expected<std::unique_ptr<EventStream>, EngineError>> stream(ChatRequest request) override {
    bodies.push_back(request.body);
    auto cycle = std::move(cycles.front());
    cycles.pop_front();
    if (auto* error = std::get_if<EngineError>(&cycle)) co_return std::unexpected(*error);
    // Each stream counts from zero, so cancel_after applies to every streamed cycle separately,
    // not to the turn as a whole.
    co_return std::make_unique<ScriptedStream>(std::get<0>(std::move(cycle)), cancel_after);
  }
};

// Runs every tool as "ran {name}", fails "broken", and cancels during "cancel_me".
class FakeTools final : public ToolDispatcher {
 public:
  runtime::Task<ToolCallOutcome> dispatch(std::string_view name, const json&) override {
    // The flag is set while the tool is still running, and the call then succeeds as usual. This
    // lets a test tell a finished call from the ones after it that must not start.
    if (name == "cancel_me") g_cancel->store(true);
    if (name == "broken") co_return ToolCallOutcome{"", "", {}, "[NOT_RETRYABLE] it broke", false, false};
    // Each success reports the same restore entry, while "broken" reports none. Tests use this to
    // see how the turn combines entries from several calls.
    co_return ToolCallOutcome{"ran " + std::string(name), "", {{"g", 1, 2}}, std::nullopt, true, false};
  }
};

StreamEvent delta(std::string text) { return {StreamEvent::TextDelta{std::move(text)}}; }
StreamEvent call(std::string id, std::string name) { return {ToolCall{std::move(id), std::move(name), json::object()}}; }
StreamEvent done() { return {StreamEvent::Done{}}; }

// Reduces an event to a short string so that a whole sequence can be compared at once. Restore
// points show just their number of entries, and an alternative without a branch becomes "?", which
// no expectation contains.
std::string event_text(const TurnEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, TurnEvent::TextDelta>) return "delta:" + e.text;
        if constexpr (std::is_same_v<E, TurnEvent::ToolCallStarted>) return "started:" + e.tool_name;
        if constexpr (std::is_same_v<E, TurnEvent::ToolCallCompleted>) {
          return (e.success ? "completed:" : "failed:") + e.tool_name;
        }
        if constexpr (std::is_same_v<E, TurnEvent::ToolCallLimitReached>) return "limit";
        if constexpr (std::is_same_v<E, TurnEvent::Done>) return "done";
        if constexpr (std::is_same_v<E, TurnEvent::Stopped>) return "stopped";
        if constexpr (std::is_same_v<E, TurnEvent::RestorePointRecorded>) return fmt::format("restore:{}", e.entries.size());
        return "?";
      },
      event.value);
}

// Appends the ids of requested calls in square brackets and the id being answered in angle
// brackets. An assistant message asking for a and b reads "assistant:Looking[a][b]", and the reply
// to a reads "tool:ran list_documents<a>", so unmatched calls stand out.
std::string message_text(const ChatMessage& m) {
  std::string out = std::string(role_text(m.role)) + ":" + m.content;
  for (const auto& c : m.tool_calls) out += "[" + c.id + "]";
  if (m.tool_call_id) out += "<" + *m.tool_call_id + ">";
  return out;
}

// A failed turn leaves conversation empty and fills error; a successful one does the reverse.
// Events are kept in both cases, since a turn can send some before it fails.
struct Outcome {
  std::vector<std::string> events;
  std::vector<std::string> conversation;
  std::string error;
};

Outcome run(ScriptedProvider& provider, bool read_only = false, EngineConfig config = {},
            std::map<std::string, std::string> keys = {}) {
  g_cancel = std::make_shared<std::atomic<bool>>(false);
  runtime::Runtime rt({.worker_threads = 0});
  auto tools = std::make_shared<const std::vector<ToolSpec>>(registry_tool_specs());
  auto workspace = std::make_shared<SharedWorkspaceId>("ws");
  // The authority and approval used here let calls through, so a refusal in these tests comes from
  // the read_only flag in the context or from the turn itself.
  const DispatchGate gate(std::make_shared<PermissiveClientAuthority>(workspace), std::make_shared<AutoApprove>(),
                          std::make_shared<FakeTools>(), tools);
  const TurnSetup setup{config, provider, gate, *tools, keys};
  const ToolCallContext context{"ws", "", {}, read_only};
  auto [sender, receiver] = runtime::mpsc::unbounded<TurnEvent>();
  const std::vector<ChatMessage> conversation{{MessageRole::System, "sys", {}, std::nullopt},
                                              {MessageRole::User, "hi", {}, std::nullopt}};
  // The turn runs to its end before anything reads the channel, so the channel has to be
  // unbounded. Moving the sender in leaves the turn as the sole owner of the sending end.
  auto result = rt.block_on(run_turn(conversation, context, setup, std::move(sender), g_cancel));
  Outcome out;
  while (auto event = receiver.try_recv()) out.events.push_back(event_text(*event));
  if (!result) {
    out.error = result.error();
  } else {
    for (const auto& m : *result) out.conversation.push_back(message_text(m));
  }
  return out;
}

TEST(RunTurnTest, TextOnlyAndTwoTools) {
  ScriptedProvider text_only;
  text_only.cycles = {std::vector{delta("Hel"), delta("lo"), done()}};
  const auto first = run(text_only);
  EXPECT_EQ(first.events, (std::vector<std::string>{"delta:Hel", "delta:lo", "restore:0", "done"}));
  EXPECT_EQ(first.conversation, (std::vector<std::string>{"system:sys", "user:hi", "assistant:Hello"}));

  ScriptedProvider two_tools;
  // The second cycle has no Done event: the end of the stream is enough to finish an answer. The
  // failing tool does not end the turn either; its error text goes back to the model as the result
  // for b.
  two_tools.cycles = {std::vector{delta("Looking"), call("a", "list_documents"), call("b", "broken"), done()},
                      std::vector{delta("ok")}};
  const auto second = run(two_tools);
  EXPECT_EQ(second.events, (std::vector<std::string>{"delta:Looking", "started:list_documents", "completed:list_documents",
                                                     "started:broken", "failed:broken", "delta:ok", "restore:1", "done"}));
  EXPECT_EQ(second.conversation,
            (std::vector<std::string>{"system:sys", "user:hi", "assistant:Looking[a][b]", "tool:ran list_documents<a>",
                                      "tool:[NOT_RETRYABLE] it broke<b>", "assistant:ok"}));
  ASSERT_EQ(two_tools.bodies.size(), 2u);
  // The second request carries system, user, the assistant message with both calls, and the two
  // results: 2 + 1 + 2 = 5.
  EXPECT_EQ(two_tools.bodies[1]["messages"].size(), 5u);
}

TEST(RunTurnTest, TheLimitAndCancelsLeaveNoCallUnanswered) {
  ScriptedProvider twelve;
  std::vector<StreamEvent> calls;
  for (int i = 0; i < 12; ++i) calls.push_back(call(std::to_string(i), "list_documents"));
  // Just one cycle is scripted, so the turn has to finish at the limit without asking the provider
  // again.
  twelve.cycles = {calls};
  const auto limited = run(twelve);
  // Ten calls run and send two events each, then come the limit, the restore point and done: 10 *
  // 2 + 3 = 23. The two refused calls send no events. Ten identical restore entries count as one.
  ASSERT_EQ(limited.events.size(), 23u);
  EXPECT_EQ(std::vector<std::string>(limited.events.end() - 3, limited.events.end()),
            (std::vector<std::string>{"limit", "restore:1", "done"}));
  // Two opening messages, one assistant message and twelve results make 15, so the answer to call
  // n sits at index 3 + n. Refused calls still get a result message, which leaves no call id
  // unanswered.
  ASSERT_EQ(limited.conversation.size(), 15u);
  EXPECT_EQ(limited.conversation[12], "tool:ran list_documents<9>");
  EXPECT_EQ(limited.conversation[13], "tool:not run: tool-call limit reached<10>");
  EXPECT_EQ(limited.conversation[14], "tool:not run: tool-call limit reached<11>");

  ScriptedProvider between;
  // The first tool raises the flag as it runs. It still completes and keeps its restore entry,
  // while b gets a "cancelled" result without a started event.
  between.cycles = {std::vector{call("a", "cancel_me"), call("b", "list_documents"), done()}};
  const auto cancelled = run(between);
  EXPECT_EQ(cancelled.events,
            (std::vector<std::string>{"started:cancel_me", "completed:cancel_me", "restore:1", "stopped"}));
  EXPECT_EQ(cancelled.conversation, (std::vector<std::string>{"system:sys", "user:hi", "assistant:[a][b]",
                                                              "tool:ran cancel_me<a>", "tool:not run: cancelled<b>"}));

  ScriptedProvider streaming;
  streaming.cycles = {std::vector{delta("partial"), delta("more"), done()}};
  // "partial" goes out before the flag is set, and "more" arrives with it set and is dropped. The
  // unfinished assistant text is left out of the conversation.
  streaming.cancel_after = 1;
  const auto stopped = run(streaming);
  EXPECT_EQ(stopped.events, (std::vector<std::string>{"delta:partial", "restore:0", "stopped"}));
  EXPECT_EQ(stopped.conversation, (std::vector<std::string>{"system:sys", "user:hi"}));
}

TEST(RunTurnTest, RefusalsAndFailures) {
  ScriptedProvider write_tool;
  write_tool.cycles = {std::vector{call("a", "create_document")}, std::vector{done()}};
  const auto refused = run(write_tool, true);
  // FakeTools would have answered "ran create_document", so this text shows that the refusal took
  // its place. The started event is sent even for a refused call.
  EXPECT_EQ(refused.conversation[3], "tool:read-only: write tools are not available in this context<a>");
  EXPECT_EQ(refused.events[0], "started:create_document");
  // A read-only turn offers no write tool.
  for (const json& tool : write_tool.bodies[0]["tools"]) EXPECT_NE(tool["function"]["name"], "create_document");

  ScriptedProvider failing;
  failing.cycles = {std::vector{delta("a"), StreamEvent{StreamEvent::Error{EngineError::provider("bad sk-1")}}}};
  EngineConfig direct;
  direct.direct_provider = DirectProvider{"target", "KEY_FOR_TEST"};
  // The direct provider names a key by its location, and the map supplies its value. That value
  // occurs in the provider's message and must come out masked. The delta sent earlier remains, but
  // no restore, done or stopped event follows the failure.
  const auto masked = run(failing, false, direct, {{"KEY_FOR_TEST", "sk-1"}});
  EXPECT_EQ(masked.error, "provider error: bad [REDACTED]");
  EXPECT_EQ(masked.events, (std::vector<std::string>{"delta:a"}));

  ScriptedProvider unreachable;
  unreachable.cycles = {EngineError::rate_limited()};
  EXPECT_EQ(run(unreachable).error, "rate limited");

  // With no cycles scripted, a request would read an empty deque. The test therefore depends on
  // the missing key being noticed before the provider is called.
  ScriptedProvider never;
  EXPECT_EQ(run(never, false, direct).error,
            "Cannot resolve User_Provider_Key for direct provider (key_location: 'KEY_FOR_TEST'); the request cannot "
            "proceed and will NOT fall back to the proxied path");
}

// Without streaming the answer comes whole: its text is one delta (none when empty), and
// everything else goes as when it streams. Both ways of turning streaming off are taken.
TEST(RunTurnTest, CollectedAnswers) {
  using Cycles = std::deque<std::variant<std::vector<StreamEvent>, EngineError>>;
  struct Case {
    std::string name;
    Cycles cycles;
    std::vector<std::string> events;
    std::vector<std::string> conversation;
    std::string error;
    bool cancel_while_collecting = false;
  };
  const std::vector<std::string> asked{"system:sys", "user:hi"};
  // A cancel during collection takes effect after the whole answer has arrived, so its text is
  // still sent as a delta, yet the conversation stays as it was asked. An empty answer sends no
  // delta but still adds an empty assistant message.
  const Case cases[] = {
      {"text only", {std::vector{delta("Hel"), delta("lo"), done()}}, {"delta:Hello", "restore:0", "done"},
       {"system:sys", "user:hi", "assistant:Hello"}, ""},
      {"empty text",
       {std::vector{done()}},
       {"restore:0", "done"},
       {"system:sys", "user:hi", "assistant:"},
       ""},
      {"tool calls",
       {std::vector{call("a", "list_documents"), call("b", "broken")}, std::vector{delta("ok")}},
       {"started:list_documents", "completed:list_documents", "started:broken", "failed:broken", "delta:ok",
        "restore:1", "done"},
       {"system:sys", "user:hi", "assistant:[a][b]", "tool:ran list_documents<a>", "tool:[NOT_RETRYABLE] it broke<b>",
        "assistant:ok"},
       ""},
      {"provider error", {EngineError::provider("down")}, {}, {}, "provider error: down"},
      {"error in the answer",
       {std::vector{delta("a"), StreamEvent{StreamEvent::Error{EngineError::rate_limited()}}}},
       {},
       {},
       "rate limited"},
      {"error after a tool ran",
       {std::vector{call("a", "list_documents")}, EngineError::network("reset")},
       {"started:list_documents", "completed:list_documents"},
       {},
       EngineError::network("reset").to_string()},
      {"cancelled while collecting", {std::vector{delta("late")}}, {"delta:late", "restore:0", "stopped"}, asked, "", true},
  };
  // The first pass has a provider that cannot stream with streaming configured on, the second the
  // reverse. If either pass streamed, "text only" would give two deltas instead of "delta:Hello".
  for (const bool provider_streams : {false, true}) {
    for (const Case& c : cases) {
      ScriptedProvider provider;
      // A copy, because the provider consumes its cycles while the original is still needed for
      // the request count below.
      provider.cycles = c.cycles;
      provider.streams = provider_streams;
      provider.cancel_while_collecting = c.cancel_while_collecting;
      EngineConfig config;
      config.stream = !provider_streams;
      const auto out = run(provider, false, config);
      const std::string label = c.name + (provider_streams ? " (stream off)" : " (provider cannot stream)");
      EXPECT_EQ(out.events, c.events) << label;
      EXPECT_EQ(out.conversation, c.conversation) << label;
      EXPECT_EQ(out.error, c.error) << label;
      EXPECT_EQ(provider.bodies.size(), c.cycles.size()) << label;
    }
  }
}

// A turn given up while a tool runs (its time limit expired, the way the engine's
// runtime drops what it no longer waits for) drops the tool's reply receiver. The tool
// side still finishes; its late answer finds no receiver and is handed back, and nothing
// of it reaches the turn's events.
TEST(RunTurnTest, ATurnThatStopsWaitingDropsTheToolReply) {
  g_cancel = std::make_shared<std::atomic<bool>>(false);
  runtime::Runtime rt({.worker_threads = 0, .start_paused = true});
  auto tools = std::make_shared<const std::vector<ToolSpec>>(registry_tool_specs());
  // The test keeps the receiver without reading it during the turn, so the request waits in the
  // channel and the turn stays suspended on its reply.
  auto [tool_sender, tool_receiver] = runtime::mpsc::unbounded<ToolRequest>();
  const DispatchGate gate(std::make_shared<PermissiveClientAuthority>(std::make_shared<SharedWorkspaceId>("ws")),
                          std::make_shared<AutoApprove>(), std::make_shared<ChannelToolDispatcher>(std::move(tool_sender)),
                          tools);
  ScriptedProvider provider;
  // The second cycle would be used if the turn went on after the tool call. The single recorded
  // body at the end shows that it did not.
  provider.cycles = {std::vector{call("a", "list_documents"), done()}, std::vector{delta("never asked")}};
  const EngineConfig config;
  const std::map<std::string, std::string> keys;
  const TurnSetup setup{config, provider, gate, *tools, keys};
  const ToolCallContext context{"ws", "", {}, false};
  auto [sender, receiver] = runtime::mpsc::unbounded<TurnEvent>();
  const std::vector<ChatMessage> conversation{{MessageRole::User, "hi", {}, std::nullopt}};

  // The timeout owns the turn's task, so when it expires the turn is destroyed where it is
  // suspended, along with the reply receiver and the event sender.
  const auto waited = rt.block_on(
      runtime::timeout(std::chrono::seconds(30), run_turn(conversation, context, setup, std::move(sender), g_cancel)));
  EXPECT_FALSE(waited);

  auto request = tool_receiver.try_recv();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->name, "list_documents");
  EXPECT_TRUE(request->reply.is_closed());
  EXPECT_FALSE(std::move(request->reply).send(ToolReply{ToolReply::Success{json::object(), {{"g", 1, 2}}}}));
  std::vector<std::string> events;
  while (auto event = receiver.try_recv()) events.push_back(event_text(*event));
  // A dropped turn gets no chance to close its sequence: the started event has no completed,
  // restore or stopped event after it.
  EXPECT_EQ(events, std::vector<std::string>{"started:list_documents"});
  // The turn's sending end went with it.
  EXPECT_EQ(receiver.try_recv().error(), runtime::mpsc::TryRecvError::Closed);
  EXPECT_EQ(provider.bodies.size(), 1u);
}

}  // namespace
}  // namespace llm_chat::remote_engine
