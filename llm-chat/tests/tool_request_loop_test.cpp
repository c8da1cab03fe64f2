#include <llm_chat/tool_request_loop.hpp>

#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace llm_chat {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The bridge on a single-threaded runtime between the test's engine side (request sender)
// and the test's tool thread (tool channel receiver).
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    auto [request_sender, request_receiver] = runtime::mpsc::unbounded<ToolRequest>();
    auto [tool_sender, tool_receiver] = runtime::mpsc::unbounded<ToolThreadMessage>();
    requests.emplace(std::move(request_sender));
    tool_channel.emplace(std::move(tool_receiver));
    rt.handle().spawn(watch(rt::tool_request_loop(std::move(request_receiver), std::move(tool_sender))));
  }

  runtime::Task<void> watch(runtime::Task<void> bridge) {
    co_await std::move(bridge);
    bridge_ended = true;
  }

  // Queues one request as the engine does and gives the receiver of its reply.
  runtime::oneshot::Receiver<ToolReply> request(std::string name, json arguments = json::object()) {
    auto [reply_sender, reply_receiver] = runtime::oneshot::channel<ToolReply>();
    EXPECT_TRUE(requests->try_send(ToolRequest{std::move(name), std::move(arguments), std::move(reply_sender)}));
    return std::move(reply_receiver);
  }

  // The next message on the tool channel, once the bridge has had its turn.
  std::optional<ToolThreadMessage::Call> next_call() {
    auto message = rt.block_on(runtime::timeout(1s, tool_channel->recv()));
    if (!message || !*message) return std::nullopt;
    return std::get<ToolThreadMessage::Call>(std::move((*message)->value));
  }

  bool nothing_waiting() {
    auto message = tool_channel->try_recv();
    return !message && message.error() == runtime::mpsc::TryRecvError::Empty;
  }

  // Lets every ready task run.
  void settle() { rt.block_on(runtime::sleep(1ms)); }

  std::optional<ToolReply> answer_of(runtime::oneshot::Receiver<ToolReply>& reply) {
    auto answer = rt.block_on(runtime::timeout(1s, reply.recv()));
    if (!answer || !*answer) return std::nullopt;
    return std::move(**answer);
  }

  static std::string failure_text(const std::optional<ToolReply>& reply) {
    if (!reply) return "<no answer>";
    const auto* failure = std::get_if<ToolReply::Failure>(&reply->value);
    return failure ? failure->message : "<success>";
  }

  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
  std::optional<runtime::mpsc::Sender<ToolRequest>> requests;
  std::optional<runtime::mpsc::Receiver<ToolThreadMessage>> tool_channel;
  bool bridge_ended = false;
};

TEST_F(BridgeTest, CallsGoOneAtATimeAndRepliesComeBackUnchanged) {
  auto first = request("db_add_row", {{"database_id", "d1"}});
  auto second = request("read_document", {{"document_id", "#2"}});

  auto call = next_call();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "db_add_row");
  EXPECT_EQ(call->arguments, (json{{"database_id", "d1"}}));
  // The second request stays with the engine until the first is answered.
  settle();
  EXPECT_TRUE(nothing_waiting());

  const json envelope = json::parse(R"({"content":[{"type":"text","text":"Row added."}],"isError":false})");
  const std::vector<RestoreEntry> entries{{"g1", 1, 2}};
  ASSERT_TRUE(std::move(call->reply).send(ToolReply{ToolReply::Success{envelope, entries}}));
  const auto answer = answer_of(first);
  ASSERT_TRUE(answer);
  const auto* success = std::get_if<ToolReply::Success>(&answer->value);
  ASSERT_TRUE(success);
  EXPECT_EQ(success->envelope, envelope);
  EXPECT_EQ(success->restore_entries, entries);

  call = next_call();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "read_document");
  ASSERT_TRUE(std::move(call->reply).send(ToolReply{ToolReply::Failure{"[RETRYABLE] Text not found: 'x'"}}));
  EXPECT_EQ(failure_text(answer_of(second)), "[RETRYABLE] Text not found: 'x'");
}

// The engine stops waiting (its receiver is gone): the tool thread still gets to finish
// the call, its answer is dropped, and the next request goes through as usual.
TEST_F(BridgeTest, ACallTheEngineGaveUpOnRunsToItsEnd) {
  std::optional<runtime::oneshot::Receiver<ToolReply>> abandoned = request("slow_tool");
  auto call = next_call();
  ASSERT_TRUE(call);
  abandoned.reset();
  auto next = request("next_tool");
  settle();
  EXPECT_TRUE(nothing_waiting());

  EXPECT_TRUE(std::move(call->reply).send(ToolReply{ToolReply::Failure{"late"}}));
  call = next_call();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "next_tool");
  ASSERT_TRUE(std::move(call->reply).send(ToolReply{ToolReply::Failure{"second"}}));
  EXPECT_EQ(failure_text(answer_of(next)), "second");
}

TEST_F(BridgeTest, ACallDroppedUnansweredAndAToolThreadThatIsGoneHaveTheirTexts) {
  auto dropped = request("a");
  {
    auto call = next_call();
    ASSERT_TRUE(call);
  }
  EXPECT_EQ(failure_text(answer_of(dropped)), "Tool dispatch result channel closed");

  tool_channel.reset();
  auto first = request("b");
  auto second = request("c");
  EXPECT_EQ(failure_text(answer_of(first)), "Tool dispatch channel closed");
  EXPECT_EQ(failure_text(answer_of(second)), "Tool dispatch channel closed");
  EXPECT_FALSE(bridge_ended);
}

// The bridge ends when the engine's channel closes, after answering what was queued, and
// its end closes the tool channel for the tool thread.
TEST_F(BridgeTest, EndsWithTheEnginesChannel) {
  auto queued = request("last");
  requests.reset();
  auto call = next_call();
  ASSERT_TRUE(call);
  ASSERT_TRUE(std::move(call->reply).send(ToolReply{ToolReply::Failure{"done"}}));
  EXPECT_EQ(failure_text(answer_of(queued)), "done");
  auto closed = rt.block_on(runtime::timeout(1s, tool_channel->recv()));
  ASSERT_TRUE(closed);
  EXPECT_FALSE(*closed);
  EXPECT_TRUE(bridge_ended);
}

}  // namespace
}  // namespace llm_chat
