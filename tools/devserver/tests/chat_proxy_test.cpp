// The chat proxy against an independent client: node's fetch with eventsource-parser
// (tests/peers/chat_client.mjs) drives one scripted run and the access and strict-check
// rows, and the request log is read back.
#include "sync_peer.hpp"

#include <peer_process.hpp>

#include <fstream>
#include <sstream>

namespace devserver::testing {
namespace {

// Starts a real server for each test in its own temporary directory and talks to it over HTTP
// through a node process. A test first writes the script file that decides the answers, then posts
// conversations with tokens it signs itself, and may read the request log back. Server, script and
// log live as long as the test, so the rows of a table are not independent: the order of requests
// decides which scripted response is left and which log line belongs to which row.
class ChatProxyTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which is why the address can be built only after the
  // start. The key comes from the server's own data directory, so tokens signed here pass the
  // server's check.
  void SetUp() override {
    auto server = Server::start(runtime_.handle(), {.port = 0,
                                                    .data_dir = dir_.path(),
                                                    .seed_file = write_seed(dir_.path()),
                                                    .chat_script = dir_.path() / "script.json",
                                                    .chat_log = dir_.path() / "chat.jsonl"});
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
    url_ = "http://127.0.0.1:" + std::to_string(server_->port()) + "/api/ai/chat/completions";
    key_ = SigningKey::load_or_create(dir_.path());
    ASSERT_TRUE(key_.has_value()) << key_.error();
  }

  // The default expiry, in Unix seconds, lies in the year 2096; tests pass 1000 to get a token
  // that is correctly signed but long expired.
  std::string token(const std::string& user_id, std::int64_t expires_at = 4'000'000'000) {
    return issue_token(*key_, user_id, expires_at);
  }

  // The stream is a temporary that closes at the end of the statement, so the whole script is on
  // disk before the next request. Each call replaces the earlier script.
  void script(const Json& responses) { std::ofstream(dir_.path() / "script.json") << Json{{"responses", responses}}.dump(); }

  // Takes the request by value, so adding the address leaves the caller's row as it was for
  // failure messages.
  Json post(Json request) {
    request["url"] = url_;
    return client_.request(request);
  }

  // The smallest body the proxy accepts; tests add or erase members to break one rule at a time.
  // An empty org asks without a workspace.
  static Json body(Json messages, const std::string& org = kOrgA) {
    return {{"org_id", org}, {"model", "openai.gpt-oss-120b"}, {"messages", std::move(messages)}};
  }
  static Json user(const std::string& text) { return {{"role", "user"}, {"content", text}}; }

  // Expects one JSON document per line; a line that does not parse throws and fails the test.
  std::vector<Json> logged() {
    std::ifstream in(dir_.path() / "chat.jsonl");
    std::vector<Json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  // Members are destroyed in reverse order, so the client and the server go before the runtime and
  // the directory the server was given. Keep that order when adding members.
  TempDir dir_;
  runtime::Runtime runtime_{{.worker_threads = 2}};
  std::unique_ptr<Server> server_;
  std::string url_;
  // Holds an error until SetUp loads the key; the assertion there keeps a test body from running,
  // and token() from dereferencing it, without one.
  std::expected<SigningKey, std::string> key_ = std::unexpected(std::string("unset"));
  test_peers::NodePeer client_{"chat_client.mjs"};
};

TEST_F(ChatProxyTest, ScriptedRunServesEveryTriggerAndFrameKind) {
  // Rules with a condition are tried before the plain ones, which are handed out in order, once
  // each. So "hello" skips three rules and gets the tool call, "plain" gets the next plain rule,
  // and the fifth request gets the 429 by its number. The eighth finds nothing left. The small
  // chunks and CRLF line ends make the client join frames, and possibly multibyte characters, from
  // pieces.
  script(Json::parse(R"([
    {"when": {"user_text": "weather"}, "frames": [{"delta": "Sunny"}, {"done": true}]},
    {"when": {"tool_result": "search_workspace"}, "frames": [{"delta": "Found it"}, "[DONE]"]},
    {"when": {"request": 5}, "status": 429, "body": {"message": "slow down"}},
    {"frames": [{"tool_call": {"id": "c1", "name": "search_workspace", "arguments": "{\"query\":\"x\"}"}}, {"done": true}]},
    {"frames": [{"delta": "h\u00e9llo \ud83d\ude00"}, {"error": {"message": "overloaded", "code": "529"}}, {"error": {}},
                {"data": "not json"}, {"done": true}],
     "chunk_sizes": [1, 2, 3], "crlf": true},
    {"frames": [{"delta": "a"}, {"delta": "b", "stall_ms": 300}]},
    {"status": 500, "body": {"message": "boom"}}
  ])"));
  const std::string alice = token(kAlice);
  const Json call = {{"role", "assistant"},
                     {"content", ""},
                     {"tool_calls", {{{"id", "c1"}, {"name", "search_workspace"}, {"arguments", "{}"}}}}};
  // The tool message carries just the call's id; the rule for search_workspace matches because the
  // earlier assistant message ties c1 to that name.
  const Json result = {{"role", "tool"}, {"content", "3 hits"}, {"tool_call_id", "c1"}};
  const struct {
    Json body;
    int status;
    // Payloads are compared as the raw text of each event, so the order of members inside the JSON
    // counts, and "not json" and "[DONE]" can be expected too.
    Json payloads;
    std::string text;
  } rows[] = {
      {body({user("hello")}), 200,
       {R"({"arguments":"{\"query\":\"x\"}","id":"c1","name":"search_workspace","type":"tool_call"})", R"({"type":"done"})"}, ""},
      {body({user("hello"), call, result}), 200, {R"({"content":"Found it","type":"delta"})", "[DONE]"}, ""},
      {body({user("how is the weather")}, ""), 200, {R"({"content":"Sunny","type":"delta"})", R"({"type":"done"})"}, ""},
      {body({user("plain")}), 200,
       {"{\"content\":\"h\xC3\xA9llo \xF0\x9F\x98\x80\",\"type\":\"delta\"}", R"({"code":"529","message":"overloaded","type":"error"})",
        R"({"type":"error"})", "not json", R"({"type":"done"})"},
       ""},
      {body({user("fifth")}), 429, Json::array(), R"({"message":"slow down"})"},
      {body({user("stall")}), 200, {R"({"content":"a","type":"delta"})", R"({"content":"b","type":"delta"})"}, ""},
      {body({user("seventh")}), 500, Json::array(), R"({"message":"boom"})"},
      {body({user("eighth")}), 500, Json::array(), R"({"message":"no scripted response left"})"},
  };
  for (const auto& row : rows) {
    const Json answer = post({{"token", alice}, {"body", row.body}});
    EXPECT_EQ(answer["status"], row.status) << answer.dump();
    EXPECT_EQ(answer["payloads"], row.payloads) << answer.dump();
    if (!row.text.empty()) {
      EXPECT_EQ(answer["text"], row.text) << answer.dump();
    }
    // The second frame is held back for 300 ms. A first frame within 250 ms shows that the proxy
    // sends frames as they come and does not collect the whole answer first.
    if (row.body["messages"][0]["content"] == "stall") {
      EXPECT_LT(answer["first_ms"].get<double>(), 250.0);
      EXPECT_GE(answer["total_ms"].get<double>(), 300.0);
    }
  }
  // Scripted failures are logged like successes: all eight bodies appear, unchanged and in the
  // order sent.
  const auto lines = logged();
  ASSERT_EQ(lines.size(), std::size(rows));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], rows[i].body);
}

TEST_F(ChatProxyTest, RefusesWhatARealBackEndRefuses) {
  // One response serves the whole table. The last row needs it for its 200, so the test also shows
  // that a refused request does not use up a scripted response.
  script(Json::parse(R"([{"frames": [{"done": true}]}])"));
  const Json call = {{"role", "assistant"}, {"content", ""}, {"tool_calls", {{{"id", "c1"}, {"name", "t"}, {"arguments", "{}"}}}}};
  const Json result = {{"role", "tool"}, {"content", "ok"}, {"tool_call_id", "c1"}};
  Json not_object_schema = body({user("x")});
  not_object_schema["tools"] = {{{"type", "function"},
                                 {"function", {{"name", "t"}, {"description", ""}, {"parameters", {{"type", "string"}}}}}}};
  Json extra_member = body({user("x")});
  extra_member["stream"] = true;
  // An empty list is refused, while leaving tools out is fine, as the accepted last row shows.
  Json empty_tools = body({user("x")});
  empty_tools["tools"] = Json::array();
  Json no_model = body({user("x")});
  no_model.erase("model");
  const struct {
    Json request;
    int status;
    // Empty means the wording is not compared; the refusal must still be JSON, because the loop
    // parses it before looking here.
    std::string message;
  } rows[] = {
      {{{"body", body({user("x")})}}, 401, "missing bearer token"},
      {{{"token", "not-a-token"}, {"body", body({user("x")})}}, 401, ""},
      {{{"token", token(kAlice, 1000)}, {"body", body({user("x")})}}, 401, ""},
      {{{"token", token("f0000000-0000-4000-8000-00000000000f")}, {"body", body({user("x")})}}, 401, "unknown user"},
      {{{"token", token(kAlice)}, {"body", body({user("x")}, kOrgB)}}, 403, std::string("not a member of organisation ") + kOrgB},
      {{{"token", token(kAlice)}, {"raw", "{not json"}}, 400, "the body must be a JSON object"},
      {{{"token", token(kAlice)}, {"body", no_model}}, 400, "model must be a string"},
      {{{"token", token(kAlice)}, {"body", extra_member}}, 400, "the body has an unknown member"},
      {{{"token", token(kAlice)}, {"body", empty_tools}}, 400, "tools must be a non-empty array when present"},
      {{{"token", token(kAlice)}, {"body", body({user("x"), call})}}, 400, "tool call 'c1' has no tool message with its result"},
      {{{"token", token(kAlice)}, {"body", body({user("x"), result, call})}}, 400, "tool message for 'c1' answers no earlier tool call"},
      {{{"token", token(kAlice)}, {"body", not_object_schema}}, 400, "tools[0].function.parameters must be an object schema"},
      // A member of the workspace, and no workspace at all, pass.
      {{{"token", token(kBob)}, {"body", body({user("x"), call, result})}}, 200, ""},
  };
  for (const auto& row : rows) {
    const Json answer = post(row.request);
    EXPECT_EQ(answer["status"], row.status) << row.request.dump() << " " << answer.dump();
    if (row.status != 200) {
      const Json failure = Json::parse(answer["text"].get<std::string>());
      if (!row.message.empty()) {
        EXPECT_EQ(failure, (Json{{"message", row.message}})) << row.request.dump();
      }
    }
  }
  // Refused requests are logged as well, even the one without a token and the one whose body is
  // not JSON.
  EXPECT_EQ(logged().size(), std::size(rows));
}

// A rule may ask for the exact tool calls the conversation carries, in order, and every
// condition of a rule must hold: a script can tell a conversation's turns and steps apart.
TEST_F(ChatProxyTest, RulesMatchTheToolCallsCarriedAndEveryConditionTheyName) {
  // The text condition is a substring: "log" matches "log it". With call a carried and "again"
  // said, the first rule holds in full; without "again" it fails and the second answers. An empty
  // "when" matches nothing, so the conversation with call b alone passes over "never" and takes
  // the fallback, which has no "when" at all.
  script(Json::parse(R"([
    {"when": {"user_text": "again", "tool_calls": ["a"]}, "frames": [{"delta": "second turn"}]},
    {"when": {"tool_calls": ["a"]}, "frames": [{"delta": "after a"}]},
    {"when": {"tool_calls": ["a", "b"]}, "frames": [{"delta": "after a and b"}]},
    {"when": {}, "frames": [{"delta": "never"}]},
    {"when": {"user_text": "log"}, "frames": [{"delta": "log"}]},
    {"frames": [{"delta": "fallback"}]}
  ])"));
  // Every call names the same tool, so the rules can tell calls apart by id alone. Each call needs
  // its result after it, or the proxy answers 400 before any rule is tried.
  const auto call = [](const std::string& id) {
    return Json{{"role", "assistant"}, {"content", ""}, {"tool_calls", {{{"id", id}, {"name", "list_documents"}, {"arguments", "{}"}}}}};
  };
  const auto result = [](const std::string& id) { return Json{{"role", "tool"}, {"content", "ok"}, {"tool_call_id", id}}; };
  const struct {
    Json messages;
    std::string answer;
  } rows[] = {
      {{user("log it")}, R"({"content":"log","type":"delta"})"},
      {{user("log it"), call("a"), result("a")}, R"({"content":"after a","type":"delta"})"},
      {{user("log it"), call("a"), result("a"), user("again")}, R"({"content":"second turn","type":"delta"})"},
      {{user("x"), call("b"), result("b")}, R"({"content":"fallback","type":"delta"})"},
      {{user("x"), call("a"), result("a"), call("b"), result("b")}, R"({"content":"after a and b","type":"delta"})"},
      // The same calls in another order match no rule, and the fallback is used up.
      {{user("x"), call("b"), result("b"), call("a"), result("a")}, R"({"message":"no scripted response left"})"},
  };
  const std::string alice = token(kAlice);
  for (const auto& row : rows) {
    const Json answer = post({{"token", alice}, {"body", body(row.messages)}});
    // The answer's status picks the field to compare: a served response has its text in the
    // payloads, a refusal in the plain body.
    if (answer["status"] == 200) {
      EXPECT_EQ(answer["payloads"], Json({row.answer})) << row.messages.dump();
    } else {
      EXPECT_EQ(answer["text"], row.answer) << row.messages.dump();
    }
  }
}

TEST_F(ChatProxyTest, TheScriptIsReadAgainWhenItChanges) {
  script(Json::parse(R"([{"frames": [{"delta": "first"}]}])"));
  const std::string alice = token(kAlice);
  EXPECT_EQ(post({{"token", alice}, {"body", body({user("x")})}})["payloads"], Json({R"({"content":"first","type":"delta"})"}));
  // The server keeps running and its one response is spent, so the second answer can come only
  // from the new file. The longer text changes the file's size too, even if both writes fall
  // within one tick of its timestamp.
  script(Json::parse(R"([{"frames": [{"delta": "second, longer"}]}])"));
  EXPECT_EQ(post({{"token", alice}, {"body", body({user("x")})}})["payloads"],
            Json({R"({"content":"second, longer","type":"delta"})"}));
}

// The loopback endpoint the collaboration server asks about each client's token: the
// same checks as every other request, and the user the token names.
TEST_F(ChatProxyTest, VerifyTokenAnswersTheUserOrWhyNot) {
  const std::string url = "http://127.0.0.1:" + std::to_string(server_->port()) + "/internal/verify-token";
  // Dropping the first character breaks the token's form, while an added last one leaves it
  // readable but spoils the signature, hence two messages. The expired token and the unknown
  // user's are correctly signed and fail on later checks.
  const struct {
    Json request;
    int status;
    Json body;
  } rows[] = {
      {{{"token", token(kAlice)}}, 200, {{"user_id", kAlice}}},
      {{{"token", token(kAlice, 1000)}}, 401, {{"message", "token expired"}}},
      {{{"token", token(kAlice).substr(1)}}, 401, {{"message", "malformed token"}}},
      {{{"token", token(kAlice) + "A"}}, 401, {{"message", "invalid token signature"}}},
      {{{"token", token("f0000000-0000-4000-8000-00000000000f")}}, 401, {{"message", "unknown user"}}},
      {Json::object(), 401, {{"message", "missing token"}}},
  };
  for (const auto& row : rows) {
    Json request = row.request;
    // post() would overwrite this with the chat address, so the request goes straight to the
    // client.
    request["url"] = url;
    request["raw"] = "";
    const Json answer = client_.request(request);
    EXPECT_EQ(answer["status"], row.status) << request.dump() << " " << answer.dump();
    EXPECT_EQ(Json::parse(answer["text"].get<std::string>()), row.body) << request.dump();
  }
}

}  // namespace
}  // namespace devserver::testing
