/*
 * Checks how ChannelToolDispatcher turns a tool side's behaviour into a ToolCallOutcome, and how
 * turn events are converted to chat events. A dispatch sends a ToolRequest with a one-shot reply
 * sender over a channel and waits; a reply, a dropped sender and a closed channel each become an
 * outcome. Most dispatcher tests go through dispatch_once, which runs a one-request tool side on
 * the same runtime.
 */
#include <llm_chat/tool_dispatcher.hpp>

#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace llm_chat {
namespace {

using nlohmann::json;

// Dispatches one call to a tool side that answers with `answer` (or drops the reply when
// it gives nothing), and returns the outcome and the request the tool side saw.
std::pair<ToolCallOutcome, std::optional<std::pair<std::string, json>>> dispatch_once(
    std::function<std::optional<ToolReply>()> answer, std::string_view name = "read_document",
    const json& arguments = {{"document_id", "#1"}}) {
  runtime::Runtime rt({.worker_threads = 0});
  auto [sender, receiver] = runtime::mpsc::unbounded<ToolRequest>();
  ChannelToolDispatcher dispatcher(std::move(sender));
  std::optional<std::pair<std::string, json>> seen;
  // The receiver is a parameter, so the coroutine owns it and destroys it on return. The locals
  // captured by reference are safe to use because the function blocks until the dispatch has its
  // outcome.
  auto tool_side = [&](runtime::mpsc::Receiver<ToolRequest> requests) -> runtime::Task<void> {
    auto request = co_await requests.recv();
    if (!request) co_return;
    seen.emplace(request->name, request->arguments);
    // With no answer, the request goes out of scope with its reply sender unused, which is how the
    // dispatcher learns that the reply was dropped.
    if (auto reply = answer()) (void)std::move(request->reply).send(std::move(*reply));
  };
  // Spawned before block_on, because the dispatch waits for a reply that this task alone can give.
  rt.handle().spawn(tool_side(std::move(receiver)));
  auto outcome = rt.block_on(dispatcher.dispatch(name, arguments));
  return {std::move(outcome), std::move(seen)};
}

ToolReply success(json envelope, std::vector<RestoreEntry> entries = {}) {
  return {ToolReply::Success{std::move(envelope), std::move(entries)}};
}

TEST(ChannelToolDispatcherTest, ContentComesFromTheFirstRuleThatApplies) {
  // The text of the first content item wins, then a top-level text, then the whole envelope as
  // JSON. Both texts must be strings: with 5 and 7 the envelope is dumped, its keys sorted. A text
  // in a later content item is ignored, so "top" beats "later".
  const std::pair<json, std::string> cases[] = {
      {json::parse(R"({"content":[{"type":"text","text":"Table row added."}],"isError":false})"), "Table row added."},
      {json::parse(R"({"content":[],"isError":false})"), R"({"content":[],"isError":false})"},
      {json::parse(R"({"content":[{"type":"image"},{"text":"later"}],"text":"top"})"), "top"},
      {json::parse(R"({"content":[{"text":5}],"text":7,"b":1,"a":2})"), R"({"a":2,"b":1,"content":[{"text":5}],"text":7})"},
      {json::parse(R"({"content":"not an array","text":"top"})"), "top"},
      {json("plain"), "\"plain\""},
      {json::parse(R"([{"text":"in an array"}])"), R"([{"text":"in an array"}])"},
  };
  for (const auto& [envelope, content] : cases) {
    const auto [outcome, seen] = dispatch_once([&] { return std::optional(success(envelope)); });
    EXPECT_EQ(outcome, (ToolCallOutcome{content, "", {}, std::nullopt, true, false})) << envelope.dump();
  }
}

TEST(ChannelToolDispatcherTest, HandsOverACopyAndPassesRestoreEntriesOnInOrder) {
  // The first entry is repeated and the second has no group, so the comparison fails if the
  // dispatcher merges, reorders or drops entries.
  const std::vector<RestoreEntry> entries{{"g1", 1, 2}, {std::nullopt, 3, 4}, {"g1", 1, 2}};
  const json arguments = {{"document_id", "#3"}, {"nested", {1, 2}}};
  const auto [outcome, seen] = dispatch_once(
      [&] { return std::optional(success(json::parse(R"({"content":[{"text":"ok"}]})"), entries)); }, "update_table_cell",
      arguments);
  EXPECT_EQ(outcome.restore_entries, entries);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->first, "update_table_cell");
  EXPECT_EQ(seen->second, arguments);
}

TEST(ChannelToolDispatcherTest, FailuresAreOutcomes) {
  const auto failure = dispatch_once([] { return std::optional(ToolReply{ToolReply::Failure{"[NOT_RETRYABLE] no such row"}}); });
  EXPECT_EQ(failure.first, (ToolCallOutcome{"", "", {}, "[NOT_RETRYABLE] no such row", false, false}));

  const auto dropped = dispatch_once([] { return std::optional<ToolReply>(); });
  EXPECT_EQ(dropped.first, (ToolCallOutcome{"", "", {}, "tool dispatch result dropped", false, false}));

  runtime::Runtime rt({.worker_threads = 0});
  // The receiver is moved into an inner block and destroyed there, which closes the channel while
  // the dispatcher still holds its sender.
  auto [sender, receiver] = runtime::mpsc::unbounded<ToolRequest>();
  { auto gone = std::move(receiver); }
  ChannelToolDispatcher dispatcher(std::move(sender));
  // The second round shows that a failed send leaves the dispatcher usable and giving the same
  // outcome.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rt.block_on(dispatcher.dispatch("x", json::object())),
              (ToolCallOutcome{"", "", {}, "tool dispatch channel closed", false, false}));
  }
}

// A dispatch that stops waiting (its time limit expired) drops its reply receiver: the
// request stays with the tool side, which still runs the tool, and the late answer is
// handed back to it instead of reaching anyone.
TEST(ChannelToolDispatcherTest, ADispatchThatStopsWaitingDropsItsReceiver) {
  runtime::Runtime rt({.worker_threads = 0, .start_paused = true});
  auto [sender, receiver] = runtime::mpsc::unbounded<ToolRequest>();
  ChannelToolDispatcher dispatcher(std::move(sender));
  // Nothing reads the channel meanwhile, so the time limit is what ends the wait.
  const auto waited = rt.block_on(runtime::timeout(std::chrono::seconds(1), dispatcher.dispatch("read_document", json::object())));
  EXPECT_FALSE(waited);
  auto request = receiver.try_recv();
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->reply.is_closed());
  // A failed send returns the unsent reply as its error, which is why the text can be read back
  // from late.
  const auto late = std::move(request->reply).send(success(json::parse(R"({"content":[{"text":"too late"}]})")));
  ASSERT_FALSE(late);
  EXPECT_EQ(std::get<ToolReply::Success>(late.error().value).envelope["content"][0]["text"], "too late");
}

TEST(ChatEventTest, ForwardedEventsCarryTheConversation) {
  // The conversation id "c" is added to each event. The pair with success set to false guards
  // against that flag falling back to its default, and the restore point must keep its number 7
  // and its entries.
  const std::pair<TurnEvent, ChatEvent> cases[] = {
      {{TurnEvent::TextDelta{"hi"}}, {ChatEvent::TextDelta{"c", "hi"}}},
      {{TurnEvent::ToolCallStarted{"t"}}, {ChatEvent::ToolCallStarted{"c", "t"}}},
      {{TurnEvent::ToolCallCompleted{"t"}}, {ChatEvent::ToolCallCompleted{"c", "t"}}},
      {{TurnEvent::ToolCallCompleted{"t", false}}, {ChatEvent::ToolCallCompleted{"c", "t", false}}},
      {{TurnEvent::ToolCallLimitReached{}}, {ChatEvent::ToolCallLimitReached{"c"}}},
      {{TurnEvent::Done{}}, {ChatEvent::TurnComplete{"c"}}},
      {{TurnEvent::Stopped{}}, {ChatEvent::TurnStopped{"c"}}},
      {{TurnEvent::RestorePointRecorded{7, {{"g", 1, 2}}}}, {ChatEvent::RestorePointRecorded{7, "c", {{"g", 1, 2}}}}},
  };
  for (const auto& [turn, chat] : cases) EXPECT_EQ(ChatEvent::forwarded("c", turn), chat);
}

}  // namespace
}  // namespace llm_chat
