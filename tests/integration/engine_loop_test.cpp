// The chat engine on its own thread against the devserver's scripted proxy, read back
// from the proxy's request log: system texts, kept histories, clearing, a failed turn.
#include <llm_chat/engine_loop.hpp>

#include "fixed_token.hpp"
#include "sync_peer.hpp"

#include <runtime/time.hpp>

#include <fstream>
#include <thread>

namespace {

using devserver::testing::Json;
using namespace llm_chat;
using namespace std::chrono_literals;

using llm_chat::testing::FixedToken;

TEST(EngineLoopEndToEnd, KeepsConversationsAsTheProxySeesThem) {
  devserver::testing::TempDir dir;
  runtime::Runtime server_runtime({.worker_threads = 2});
  std::ofstream(dir.path() / "script.json") << Json::parse(R"({"responses": [
    {"frames": [{"delta": "one"}, {"done": true}]},
    {"frames": [{"delta": "two"}, {"done": true}]},
    {"status": 500, "body": {"message": "down"}},
    {"frames": [{"delta": "four"}, {"done": true}]},
    {"frames": [{"delta": "five"}, {"done": true}]},
    {"frames": [{"delta": "six"}, {"done": true}]}
  ]})").dump();
  auto server = devserver::Server::start(server_runtime.handle(), {.port = 0,
                                                                   .data_dir = dir.path(),
                                                                   .seed_file = devserver::testing::write_seed(dir.path()),
                                                                   .chat_script = dir.path() / "script.json",
                                                                   .chat_log = dir.path() / "chat.jsonl"});
  ASSERT_TRUE(server.has_value()) << server.error();
  const auto key = devserver::SigningKey::load_or_create(dir.path());
  const std::string token = devserver::issue_token(*key, devserver::testing::kAlice, 4'000'000'000);

  auto [request_sender, request_receiver] = runtime::mpsc::unbounded<EngineRequest>();
  auto [event_sender, event_receiver] = runtime::mpsc::unbounded<ChatEvent>();
  auto [tool_sender, tool_receiver] = runtime::mpsc::unbounded<ToolRequest>();
  EngineInputs inputs{EngineConfig{},
                      ProxyProvider::endpoint_for("http://127.0.0.1:" + std::to_string((*server)->port()) + "/"),
                      std::move(request_receiver),
                      std::move(event_sender),
                      std::move(tool_sender),
                      std::make_shared<std::atomic<bool>>(false),
                      std::make_shared<FixedToken>(token),
                      std::make_shared<SharedWorkspaceId>(devserver::testing::kOrgA)};
  std::thread engine([inputs = std::move(inputs)]() mutable { rt::engine_thread_main(std::move(inputs)); });

  runtime::Runtime test_runtime({.worker_threads = 0});
  // The events of one request, up to its closing event.
  auto turn = [&](EngineRequest request) {
    (void)request_sender.try_send(std::move(request));
    std::vector<std::string> seen;
    for (;;) {
      auto event = test_runtime.block_on(runtime::timeout(10s, event_receiver.recv()));
      if (!event || !*event) {
        seen.push_back("no event");
        break;
      }
      if (auto* delta = std::get_if<ChatEvent::TextDelta>(&(*event)->value)) seen.push_back(delta->conversation_id + ":" + delta->text);
      if (auto* error = std::get_if<ChatEvent::Error>(&(*event)->value)) {
        seen.push_back("error:" + error->message);
        break;
      }
      if (std::holds_alternative<ChatEvent::TurnComplete>((*event)->value)) break;
    }
    return seen;
  };
  using Send = EngineRequest::SendMessage;
  EXPECT_EQ(turn({Send{"c1", "hello", "abc", false}}), std::vector<std::string>{"c1:one"});
  EXPECT_EQ(turn({Send{"c1", "again", "other", false}}), std::vector<std::string>{"c1:two"});
  EXPECT_EQ(turn({Send{"c2", "x", "", false}}), std::vector<std::string>{"error:provider error: down"});
  EXPECT_EQ(turn({Send{"c2", "y", std::nullopt, true}}), std::vector<std::string>{"c2:four"});
  (void)request_sender.try_send({EngineRequest::ClearConversation{"c1"}});
  EXPECT_EQ(turn({Send{"c1", "fresh", std::nullopt, false}}), std::vector<std::string>{"c1:five"});
  (void)request_sender.try_send({EngineRequest::Cancel{}});
  EXPECT_EQ(turn({Send{"c3", "after cancel", std::nullopt, false}}), std::vector<std::string>{"c3:six"});
  { auto closing = std::move(request_sender); }
  engine.join();

  std::vector<Json> log;
  std::ifstream in(dir.path() / "chat.jsonl");
  for (std::string line; std::getline(in, line);) log.push_back(Json::parse(line));
  ASSERT_EQ(log.size(), 6u);
  auto contents = [](const Json& body) {
    std::vector<std::string> out;
    for (const Json& m : body["messages"]) out.push_back(m["role"].get<std::string>() + ":" + m["content"].get<std::string>());
    return out;
  };
  const std::string with_abc = system_text("abc");
  const std::string no_document = system_text(std::nullopt);
  EXPECT_EQ(with_abc, std::string(SYSTEM_PROMPT) + "\n\nThe user is currently viewing the document with id `abc`. Treat this as \"this document\" / \"the current document\" ONLY when the user refers to it that way. If the user names or describes a DIFFERENT document (e.g. \"my grocery list\"), you MUST call `list_documents` to find that document's id and operate on it instead — do not assume the open document is the target.");
  EXPECT_EQ(system_text(""), no_document);
  EXPECT_EQ(contents(log[0]), (std::vector<std::string>{"system:" + with_abc, "user:hello"}));
  EXPECT_EQ(contents(log[1]), (std::vector<std::string>{"system:" + with_abc, "user:hello", "assistant:one", "user:again"}));
  EXPECT_EQ(contents(log[2]), (std::vector<std::string>{"system:" + no_document, "user:x"}));
  EXPECT_EQ(contents(log[3]), (std::vector<std::string>{"system:" + no_document, "user:x", "user:y"}));
  EXPECT_EQ(contents(log[4]), (std::vector<std::string>{"system:" + no_document, "user:fresh"}));
  for (const Json& body : log) EXPECT_EQ(body["org_id"], devserver::testing::kOrgA);
  EXPECT_EQ(log[0]["tools"].size(), 56u);
  // The read-only turn offers no write tool.
  EXPECT_LT(log[3]["tools"].size(), 56u);
  EXPECT_EQ(SYSTEM_PROMPT.substr(0, 40), "You are Tavo, an assistant for Varlo. Th");
  EXPECT_EQ(std::count(SYSTEM_PROMPT.begin(), SYSTEM_PROMPT.end(), '\n'), 11);
}

}  // namespace
