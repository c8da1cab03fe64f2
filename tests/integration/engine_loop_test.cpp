// The chat engine on its own thread against the devserver's scripted proxy, read back
// from the proxy's request log: system texts, kept histories, clearing, a failed turn,
// and histories holding tool calls with their results.
#include <llm_chat/engine_loop.hpp>

#include "fixed_token.hpp"
#include "scripted_proxy.hpp"

#include <runtime/time.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace {

using devserver::testing::Json;
using llm_chat::ChatEvent;
using llm_chat::EngineConfig;
using llm_chat::EngineInputs;
using llm_chat::EngineRequest;
using llm_chat::ProxyProvider;
using llm_chat::SharedWorkspaceId;
using llm_chat::SYSTEM_PROMPT;
using llm_chat::system_text;
using llm_chat::ToolReply;
using llm_chat::ToolRequest;
using namespace std::chrono_literals;

using llm_chat::testing::FixedToken;

// The devserver with a chat script, and the engine on its own thread talking to it. The
// tool channel's receiving end is the test's, to answer or leave alone.
class EngineAgainstProxy {
 public:
  // When the proxy does not start, the constructor returns early: the channels stay empty and no
  // thread runs. A test has to assert is_running() before it sends a request or takes
  // `tool_requests`, since both dereference an optional that is filled only past that check.
  explicit EngineAgainstProxy(const Json& script) : proxy_(script) {
    if (!proxy_.is_running()) return;
    auto [request_sender, request_receiver] = runtime::mpsc::unbounded<EngineRequest>();
    auto [event_sender, event_receiver] = runtime::mpsc::unbounded<ChatEvent>();
    auto [tool_sender, tool_receiver] = runtime::mpsc::unbounded<ToolRequest>();
    // Kept in an optional so that stop() can destroy the sender while the object lives on, which
    // is how the engine learns that no more requests come.
    requests_.emplace(std::move(request_sender));
    events_.emplace(std::move(event_receiver));
    tool_requests.emplace(std::move(tool_receiver));
    // `cancel` is copied as a shared pointer, so the engine and the test look at the same flag.
    // The channel ends are moved: after this the test holds the request sender, the event receiver
    // and the tool receiver, and the engine their counterparts.
    EngineInputs inputs{EngineConfig{},
                        ProxyProvider::endpoint_for(proxy_.url() + "/"),
                        std::move(request_receiver),
                        std::move(event_sender),
                        std::move(tool_sender),
                        cancel,
                        std::make_shared<FixedToken>(proxy_.token()),
                        std::make_shared<SharedWorkspaceId>(devserver::testing::kOrgA)};
    // The lambda is mutable because it moves the inputs out of its own capture. The thread then
    // owns them and needs nothing from this constructor's stack.
    engine_ = std::thread([inputs = std::move(inputs)]() mutable { llm_chat::rt::engine_thread_main(std::move(inputs)); });
  }

  // Also covers a test that an ASSERT ends early: destroying a std::thread that is still joinable
  // would terminate the whole test program.
  ~EngineAgainstProxy() { stop(); }

  // True from a successful start until stop() has joined the thread, so it is false again
  // afterwards.
  bool is_running() const { return engine_.joinable(); }

  // Must not be called after stop(), which empties `requests_`. The result is dropped; a request
  // that was not taken shows up in turn() as "no event" after the 10 s wait.
  void send(EngineRequest request) { (void)requests_->try_send(std::move(request)); }

  // Sends the request and gives its events up to the one that closes the turn
  // (integration_testing::turn_events).
  std::vector<std::string> turn(EngineRequest request) {
    // The events come from one queue shared by all turns, so each turn must be read to its closing
    // event before the next is sent, or its leftovers would count as the next turn's.
    send(std::move(request));
    return integration_testing::turn_events(test_runtime, *events_);
  }

  // Closes the request channel and waits for the engine to end.
  void stop() {
    // The sender has to go before the join, since the engine ends on the closed channel and the
    // join would otherwise wait for good. A second call does nothing, so the destructor may follow
    // an explicit stop().
    requests_.reset();
    if (engine_.joinable()) engine_.join();
  }

  std::vector<Json> request_log() const { return proxy_.request_log(); }

  // Atomic because the tool side raises it while the engine's thread reads it.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  runtime::Runtime test_runtime{{.worker_threads = 0}};
  std::optional<runtime::mpsc::Receiver<ToolRequest>> tool_requests;

 private:
  // Declared before `engine_`, so it is destroyed after it and the proxy outlives the thread that
  // talks to it.
  integration_testing::ScriptedProxy proxy_;
  std::optional<runtime::mpsc::Sender<EngineRequest>> requests_;
  std::optional<runtime::mpsc::Receiver<ChatEvent>> events_;
  std::thread engine_;
};

// "{role}:{content}" for each message of a logged body.
std::vector<std::string> contents(const Json& body) {
  // Tool calls do not show in these texts: a message that holds calls and no words reads
  // "assistant:". Their ids need a check of their own.
  std::vector<std::string> out;
  for (const Json& m : body["messages"]) out.push_back(m["role"].get<std::string>() + ":" + m["content"].get<std::string>());
  return out;
}

TEST(EngineLoopEndToEnd, KeepsConversationsAsTheProxySeesThem) {
  // The replies are used up in order, one for each chat request. Clearing and cancelling send none
  // to the proxy, so six replies serve the six messages below.
  EngineAgainstProxy engine(Json::parse(R"({"responses": [
    {"frames": [{"delta": "one"}, {"done": true}]},
    {"frames": [{"delta": "two"}, {"done": true}]},
    {"status": 500, "body": {"message": "down"}},
    {"frames": [{"delta": "four"}, {"done": true}]},
    {"frames": [{"delta": "five"}, {"done": true}]},
    {"frames": [{"delta": "six"}, {"done": true}]}
  ]})"));
  ASSERT_TRUE(engine.is_running());
  auto turn = [&](EngineRequest request) { return engine.turn(std::move(request)); };
  using Send = EngineRequest::SendMessage;
  EXPECT_EQ(turn({Send{"c1", "hello", "abc", false}}), std::vector<std::string>{"c1:one"});
  // Another open document is named here, yet the logged request still carries the system text for
  // `abc`: the conversation keeps the one from its first message.
  EXPECT_EQ(turn({Send{"c1", "again", "other", false}}), std::vector<std::string>{"c1:two"});
  EXPECT_EQ(turn({Send{"c2", "x", "", false}}), std::vector<std::string>{"error:provider error: down"});
  EXPECT_EQ(turn({Send{"c2", "y", std::nullopt, true}}), std::vector<std::string>{"c2:four"});
  // No event is awaited. The request channel keeps its order, so the conversation is cleared
  // before "fresh" is handled.
  engine.send({EngineRequest::ClearConversation{"c1"}});
  EXPECT_EQ(turn({Send{"c1", "fresh", std::nullopt, false}}), std::vector<std::string>{"c1:five"});
  // A cancel with no turn running must not stop the turn that comes next.
  engine.send({EngineRequest::Cancel{}});
  EXPECT_EQ(turn({Send{"c3", "after cancel", std::nullopt, false}}), std::vector<std::string>{"c3:six"});
  engine.stop();

  const std::vector<Json> log = engine.request_log();
  ASSERT_EQ(log.size(), 6u);
  const std::string with_abc = system_text("abc");
  const std::string no_document = system_text(std::nullopt);
  EXPECT_EQ(with_abc, std::string(SYSTEM_PROMPT) + "\n\nThe user is currently viewing the document with id `abc`. Treat this as \"this document\" / \"the current document\" ONLY when the user refers to it that way. If the user names or describes a DIFFERENT document (e.g. \"my grocery list\"), you MUST call `list_documents` to find that document's id and operate on it instead — do not assume the open document is the target.");
  EXPECT_EQ(system_text(""), no_document);
  EXPECT_EQ(contents(log[0]), (std::vector<std::string>{"system:" + with_abc, "user:hello"}));
  EXPECT_EQ(contents(log[1]), (std::vector<std::string>{"system:" + with_abc, "user:hello", "assistant:one", "user:again"}));
  EXPECT_EQ(contents(log[2]), (std::vector<std::string>{"system:" + no_document, "user:x"}));
  // The failed turn left its question in the history without an answer, so two user messages
  // follow each other.
  EXPECT_EQ(contents(log[3]), (std::vector<std::string>{"system:" + no_document, "user:x", "user:y"}));
  EXPECT_EQ(contents(log[4]), (std::vector<std::string>{"system:" + no_document, "user:fresh"}));
  for (const Json& body : log) EXPECT_EQ(body["org_id"], devserver::testing::kOrgA);
  EXPECT_EQ(log[0]["tools"].size(), 56u);
  // The read-only turn offers no write tool.
  EXPECT_LT(log[3]["tools"].size(), 56u);
  EXPECT_EQ(SYSTEM_PROMPT.substr(0, 40), "You are Tavo, an assistant for Varlo. Th");
  EXPECT_EQ(std::count(SYSTEM_PROMPT.begin(), SYSTEM_PROMPT.end(), '\n'), 11);
}

// A tool side on the test's runtime: answers each tool request with "result of {tool}"
// and notes what it was asked; while the request numbered `cancel_at` (from 1) runs, the
// user stops the reply.
runtime::Task<void> answer_tools(runtime::mpsc::Receiver<ToolRequest> requests, std::shared_ptr<std::atomic<bool>> cancel,
                                 const int& cancel_at, std::vector<std::string>& asked) {
  // Ends when the engine's sender is gone. `cancel_at` and `asked` are references held across
  // suspensions, so the caller's variables must outlive this task.
  while (auto request = co_await requests.recv()) {
    asked.push_back(request->name + " " + request->arguments.dump());
    // The flag goes up before the reply is sent, so the engine finds it set once it has the
    // result: this call still counts as answered, and the one after it is not run.
    if (static_cast<int>(asked.size()) == cancel_at) cancel->store(true);
    Json envelope = {{"content", {{{"type", "text"}, {"text", "result of " + request->name}}}}, {"isError", false}};
    (void)std::move(request->reply).send(ToolReply{ToolReply::Success{std::move(envelope), {}}});
  }
}

// The arguments travel as a string of JSON text, not as a nested object, hence the dump().
Json tool_call_frame(const std::string& id, const std::string& name, const Json& arguments) {
  return {{"tool_call", {{"id", id}, {"name", name}, {"arguments", arguments.dump()}}}};
}

// Turns that run tools, stop between calls and reach the tool-call limit leave histories
// the proxy's strict checks accept: every call answered, every answer after its call.
TEST(EngineLoopEndToEnd, HistoriesWithToolCallsPassTheProxyChecks) {
  const Json done = {{"done", true}};
  Json many = Json::array();
  // Twelve calls in one reply, `m0` to `m11`, are two more than the ten the engine runs in a turn.
  for (int i = 0; i < 12; ++i) many.push_back(tool_call_frame("m" + std::to_string(i), "search_workspace", {{"query", "q"}}));
  many.push_back(done);
  // Replies are picked by request number. The first turn takes requests 1 and 2, the second
  // carrying the tool results; the stopped turn, the limited turn and the last one take one each,
  // five in all.
  const Json script = {
      {"responses",
       {{{"when", {{"request", 1}}},
         {"frames",
          {{{"delta", "Looking"}}, tool_call_frame("c1", "search_workspace", {{"query", "plans"}}),
           tool_call_frame("c2", "read_document", {{"document_id", "d1"}}), done}}},
        {{"when", {{"request", 2}}}, {"frames", {{{"delta", "Found it"}}, done}}},
        {{"when", {{"request", 3}}},
         {"frames",
          {tool_call_frame("c3", "search_workspace", {{"query", "again"}}),
           tool_call_frame("c4", "read_document", {{"document_id", "d2"}}), done}}},
        {{"when", {{"request", 4}}}, {"frames", many}},
        {{"when", {{"request", 5}}}, {"frames", {{{"delta", "still here"}}, done}}}}}};
  // The third tool request is `c3`, after `c1` and `c2`. Both variables are declared before the
  // engine because the tool task refers to them.
  int cancel_at = 3;
  std::vector<std::string> asked;
  EngineAgainstProxy engine(script);
  ASSERT_TRUE(engine.is_running());
  // Spawned before the first turn, because the engine waits for tool replies. Taking the receiver
  // is valid only after the assertion above.
  engine.test_runtime.handle().spawn(answer_tools(std::move(*engine.tool_requests), engine.cancel, cancel_at, asked));

  using Send = EngineRequest::SendMessage;
  EXPECT_EQ(engine.turn({Send{"c1", "find plans", std::nullopt, false}}),
            (std::vector<std::string>{"c1:Looking", "started:search_workspace", "completed:search_workspace",
                                      "started:read_document", "completed:read_document", "c1:Found it"}));
  EXPECT_EQ(engine.turn({Send{"c1", "again", std::nullopt, false}}),
            (std::vector<std::string>{"started:search_workspace", "completed:search_workspace", "stopped"}));
  std::vector<std::string> limited;
  for (int i = 0; i < 10; ++i) {
    limited.push_back("started:search_workspace");
    limited.push_back("completed:search_workspace");
  }
  // Nothing follows "limit" because the turn then closes with TurnComplete, which turn_events does
  // not record.
  limited.push_back("limit");
  EXPECT_EQ(engine.turn({Send{"c1", "many", std::nullopt, false}}), limited);
  EXPECT_EQ(engine.turn({Send{"c1", "last", std::nullopt, false}}), std::vector<std::string>{"c1:still here"});
  engine.stop();

  // 2 from the first turn, 1 from the stopped one and 10 from the limited one; `c4`, `m10` and
  // `m11` did not reach the tool side.
  ASSERT_EQ(asked.size(), 13u);
  EXPECT_EQ(asked[0], R"(search_workspace {"query":"plans"})");
  EXPECT_EQ(asked[1], R"(read_document {"document_id":"d1"})");
  EXPECT_EQ(asked[2], R"(search_workspace {"query":"again"})");

  const std::vector<Json> log = engine.request_log();
  ASSERT_EQ(log.size(), 5u);
  // The last request carries the whole conversation, so this one body shows what every earlier
  // turn left behind. Calls that were not run still get a tool message that says why.
  std::vector<std::string> expected{"system:" + system_text(std::nullopt),
                                    "user:find plans",
                                    "assistant:Looking",
                                    "tool:result of search_workspace",
                                    "tool:result of read_document",
                                    "assistant:Found it",
                                    "user:again",
                                    "assistant:",
                                    "tool:result of search_workspace",
                                    "tool:not run: cancelled",
                                    "user:many",
                                    "assistant:"};
  for (int i = 0; i < 10; ++i) expected.push_back("tool:result of search_workspace");
  expected.push_back("tool:not run: tool-call limit reached");
  expected.push_back("tool:not run: tool-call limit reached");
  expected.push_back("user:last");
  EXPECT_EQ(contents(log[4]), expected);
  std::vector<std::string> answered;
  // Compares the ids, which contents() leaves out: the 16 answers must name the 16 calls in the
  // order they were made.
  for (const Json& m : log[4]["messages"]) {
    if (m.contains("tool_call_id")) answered.push_back(m["tool_call_id"]);
  }
  std::vector<std::string> called{"c1", "c2", "c3", "c4"};
  for (int i = 0; i < 12; ++i) called.push_back("m" + std::to_string(i));
  EXPECT_EQ(answered, called);
}

}  // namespace
