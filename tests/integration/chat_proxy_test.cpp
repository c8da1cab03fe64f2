// The proxy client against the devserver's scripted proxy: for every scripted response,
// ProxyProvider yields the events whose payloads an independent client (fetch with
// eventsource-parser, tests/peers/chat_client.mjs) saw in the same answer.
#include <llm_chat/proxy_provider.hpp>
#include <llm_chat/sse_frames.hpp>

#include "event_text.hpp"
#include "fixed_token.hpp"
#include "sync_peer.hpp"

#include <peer_process.hpp>

#include <deque>
#include <fstream>

namespace {

using devserver::testing::Json;
using llm_chat::ChatMessage;
using llm_chat::ChatRequest;
using llm_chat::MessageRole;
using llm_chat::ProxyProvider;
using llm_chat::SharedWorkspaceId;
using llm_chat::StreamEvent;

using llm_chat::testing::FixedToken;

using llm_chat::testing::event_text;

// Each pass of the last loop asks twice, first through the Node client and then through the
// provider, and compares two lists of event texts. The expected list is built with llm_chat's own
// payload_events, so the independent part is how the answer is read and split into payloads, not
// what a payload means.
TEST(ChatProxyEndToEnd, ProxyProviderSeesWhatAnIndependentClientSees) {
  devserver::testing::TempDir dir;
  // The server must answer while this thread is blocked in node.request or block_on, so it runs on
  // a runtime with workers of its own.
  runtime::Runtime server_runtime({.worker_threads = 2});
  const auto script_path = dir.path() / "script.json";
  // Port 0 lets the system pick a free port, which is why the base URL is built from port() after
  // the start.
  auto server = devserver::Server::start(server_runtime.handle(), {.port = 0,
                                                                   .data_dir = dir.path(),
                                                                   .seed_file = devserver::testing::write_seed(dir.path()),
                                                                   .chat_script = script_path});
  ASSERT_TRUE(server.has_value()) << server.error();
  const auto key = devserver::SigningKey::load_or_create(dir.path());
  ASSERT_TRUE(key.has_value());
  const std::string token = devserver::issue_token(*key, devserver::testing::kAlice, 4'000'000'000);
  const std::string base = "http://127.0.0.1:" + std::to_string((*server)->port());

  const Json responses = Json::parse(R"([
    {"frames": [{"delta": "Hel"}, {"delta": "lo \ud83d\ude00"}, {"done": true}], "chunk_sizes": [1, 2, 3]},
    {"frames": [{"tool_call": {"id": "c1", "name": "read_document", "arguments": "{\"document_id\":\"#1\"}"}},
                {"tool_call": {"id": "c2", "name": "x", "arguments": "{bad"}}, "[DONE]"], "crlf": true},
    {"frames": [{"delta": "a"}, {"error": {"message": "overloaded", "code": "529"}}, {"error": {}}, {"done": true}]},
    {"frames": [{"delta": "no done"}, {"data": "garbage"}, {"delta": "b", "stall_ms": 100}]},
    {"frames": [{"done": true}, {"delta": "after"}, {"done": true}], "crlf": true, "chunk_sizes": [5]}
  ])");
  // Each response twice in a row: once for each client.
  Json doubled = Json::array();
  // Five responses become ten entries in the order 1, 1, 2, 2 and so on. One request more or less
  // in the loop below would shift every later pair.
  for (const Json& response : responses) {
    doubled.push_back(response);
    doubled.push_back(response);
  }
  // The server was given this path before the file existed. The temporary stream closes at the end
  // of the statement, so the whole script is on disk before the first request.
  std::ofstream(script_path) << Json{{"responses", doubled}}.dump();

  test_peers::NodePeer node("chat_client.mjs");
  auto workspace = std::make_shared<SharedWorkspaceId>(devserver::testing::kOrgA);
  ProxyProvider provider(ProxyProvider::endpoint_for(base), std::make_shared<FixedToken>(token), workspace);
  const std::vector<ChatMessage> messages{{MessageRole::User, "hi", {}, std::nullopt}};
  const ChatRequest request{"openai.gpt-oss-120b", "", "", llm_chat::chat_completions_api::request_body(messages, {})};
  // The messages are taken from the provider's request, so both clients ask the same thing.
  Json wrapper = {{"org_id", devserver::testing::kOrgA}, {"model", request.model}, {"messages", request.body["messages"]}};
  runtime::Runtime client_runtime({.worker_threads = 0});

  for (const Json& response : responses) {
    const Json seen = node.request({{"url", provider.endpoint()}, {"token", token}, {"body", wrapper}});
    ASSERT_EQ(seen["status"], 200) << seen.dump();
    std::deque<StreamEvent> expected_events;
    base::json::Document scratch;
    // Events are appended, so the deque gathers those of all payloads in order.
    for (const Json& payload : seen["payloads"]) llm_chat::proxy::payload_events(payload.get<std::string>(), scratch, expected_events);
    std::vector<std::string> expected;
    for (const StreamEvent& event : expected_events) expected.push_back(event_text(event));
    // For the fourth response no payload supplies the end, yet the provider must still report one,
    // so it is added here.
    if (std::find(expected.begin(), expected.end(), "done") == expected.end()) expected.push_back("done");

    // The coroutine uses the lambda's captures after it suspends. The closure lives until the full
    // expression ends, thus past block_on; a task kept from an already destroyed lambda would
    // dangle.
    const auto ours = client_runtime.block_on([&]() -> runtime::Task<std::vector<std::string>> {
      std::vector<std::string> out;
      auto stream = co_await provider.send(request);
      // A failed send becomes an entry of the list, so its error text shows in the comparison.
      if (!stream) co_return std::vector<std::string>{"send:" + stream.error().to_string()};
      while (auto event = co_await (*stream)->next()) out.push_back(event_text(*event));
      co_return out;
    }());
    EXPECT_EQ(ours, expected) << response.dump();
  }
}

}  // namespace
