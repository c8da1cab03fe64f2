/*
 * Runs the proxy provider against a scripted HTTP server and checks what it posts, how failed
 * answers become errors and how a streamed body becomes events. A test scripts the answers first,
 * then builds a provider and sends; the outcome is flattened to lines of text for comparison, and
 * some tests also read back what the server received. The fixture holds the server, the workspace
 * id and the runtime, and the providers built from them share that one workspace id.
 */
#include <llm_chat/proxy_provider.hpp>

#include <runtime/runtime.hpp>

#include "event_text.hpp"
#include "fixed_token.hpp"

#include <gtest/gtest.h>
#include <peer_process.hpp>
#include <scripted_http.hpp>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

namespace llm_chat {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using llm_chat::testing::FixedToken;

// A chunk of raw bytes, which need not be UTF-8 on its own.
json raw(std::string_view bytes) { return {{"hex", test_peers::hex({bytes.begin(), bytes.end()})}}; }


class ProxyProviderTest : public ::testing::Test {
 protected:
  // The slash added to the base URL makes each test also depend on endpoint_for dropping it. The
  // limits go to the HTTP client, which lets a test shorten or lengthen the idle timeout.
  ProxyProvider provider(std::optional<std::string> token = "secret-token", http::Limits limits = {}) {
    return ProxyProvider(ProxyProvider::endpoint_for(base_url_ + "/"), std::make_shared<FixedToken>(std::move(token)),
                         workspace_, http::Client(limits));
  }

  // A minimal request for tests that look only at the answer: one user message, no tools, and the
  // second and third fields left empty.
  static ChatRequest request() {
    const std::vector<ChatMessage> messages{{MessageRole::User, "hi", {}, std::nullopt}};
    return ChatRequest{"test-model", "", "", chat_completions_api::request_body(messages, {})};
  }

  void script(json answers) { server_.script(std::move(answers)); }
  json requests() { return server_.requests(); }

  // Every event of the answer, or the send's error.
  std::vector<std::string> events(ProxyProvider provider, ChatRequest chat_request = request()) {
    // The coroutine reaches its captures through the lambda object. That temporary lives until the
    // end of this full expression, so block_on must finish within it; storing the task for later
    // would leave it dangling.
    return runtime_.block_on([&]() -> runtime::Task<std::vector<std::string>> {
      auto stream = co_await provider.send(std::move(chat_request));
      // The prefix "send:" marks a failure before any stream exists. A failure in the middle of a
      // stream shows up as an "error:" line from event_text instead, so the tests can tell the two
      // apart.
      if (!stream) co_return std::vector<std::string>{"send:" + stream.error().to_string()};
      std::vector<std::string> out;
      while (auto event = co_await (*stream)->next()) out.push_back(testing::event_text(*event));
      co_return out;
    }());
  }

  // Must be declared before base_url_, whose initializer asks it for its address; members are
  // initialized in declaration order.
  test_peers::ScriptedHttp server_;
  // The server's, unless a test points the provider elsewhere.
  std::string base_url_ = server_.base_url();
  std::shared_ptr<SharedWorkspaceId> workspace_ = std::make_shared<SharedWorkspaceId>("ws-1");
  runtime::Runtime runtime_{{.worker_threads = 0}};
};

TEST_F(ProxyProviderTest, PostsTheWrapperWithTheTokenAndWorkspace) {
  const std::vector<ChatMessage> messages{{MessageRole::System, "s", {}, std::nullopt},
                                          {MessageRole::User, "hi", {}, std::nullopt}};
  const std::vector<ToolSpec> tools{{"search", "Find", {}, false}};
  const struct {
    json body;
    std::string org;
    // The second case shows that an empty tools array is left out of the posted body, the third
    // that absent messages become an empty array.
    json expected;
  } cases[] = {
      {chat_completions_api::request_body(messages, tools), "ws-1",
       {{"org_id", "ws-1"},
        {"model", "test-model"},
        {"messages", chat_completions_api::request_body(messages, tools)["messages"]},
        {"tools", chat_completions_api::request_body(messages, tools)["tools"]}}},
      {{{"messages", json::array()}, {"tools", json::array()}}, "",
       {{"org_id", ""}, {"model", "test-model"}, {"messages", json::array()}}},
      {json::object(), "ws-2", {{"org_id", "ws-2"}, {"model", "test-model"}, {"messages", json::array()}}},
  };
  for (const auto& c : cases) {
    script({{{"status", 200}, {"chunks", {"data: [DONE]\n\n"}}}});
    // Set through the shared pointer before each send; the org_id expected in the body follows it,
    // even when it is empty.
    workspace_->set(c.org);
    // "target" and "key" are in none of the expected bodies, so the exact comparison below fails
    // if the provider passes either of them on.
    EXPECT_EQ(events(provider(), ChatRequest{"test-model", "target", "key", c.body}), std::vector<std::string>{"done"});
    const json seen = requests();
    // One request in every round, not a running total: scripting new answers has to start the
    // server's record afresh.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["path"], "/api/ai/chat/completions");
    EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer secret-token");
    EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
    // Compared as parsed JSON, so the order of keys in the posted text does not matter.
    EXPECT_EQ(json::parse(seen[0]["body"].get<std::string>()), c.expected);
  }
}

TEST_F(ProxyProviderTest, MapsFailedAnswersToEngineErrors) {
  // 401, 403 and 429 stall after their head: reading their body would hang the send.
  const struct {
    json answer;
    // A string under "message" becomes the whole provider text, even when it is empty. When the
    // body is not JSON or its message is not a string, the text is the status line followed by the
    // body, as in "HTTP 500 Internal Server Error: oops". The token is masked in both forms, and a
    // body that breaks off leaves nothing after the colon.
    std::string expected;
  } cases[] = {
      {{{"status", 401}, {"chunks", {"{\"message\":\"x\"}"}}, {"end", "stall"}}, "send:authentication failed"},
      {{{"status", 403}, {"chunks", {"{\"message\":\"x\"}"}}, {"end", "stall"}}, "send:authentication failed"},
      {{{"status", 429}, {"chunks", {"slow down"}}, {"end", "stall"}}, "send:rate limited"},
      {{{"status", 500}, {"body", "{\"message\":\"model overloaded\"}"}}, "send:provider error: model overloaded"},
      {{{"status", 500}, {"body", "{\"message\":\"\"}"}}, "send:provider error: "},
      {{{"status", 500}, {"body", "{\"message\":7}"}}, "send:provider error: HTTP 500 Internal Server Error: {\"message\":7}"},
      {{{"status", 500}, {"body", "oops"}}, "send:provider error: HTTP 500 Internal Server Error: oops"},
      {{{"status", 599}, {"body", "gateway"}}, "send:provider error: HTTP 599 <unknown status code>: gateway"},
      {{{"status", 502}, {"body", "bad token secret-token, secret-token"}},
       "send:provider error: HTTP 502 Bad Gateway: bad token [REDACTED], [REDACTED]"},
      {{{"status", 400}, {"body", "{\"message\":\"token secret-token rejected\"}"}},
       "send:provider error: token [REDACTED] rejected"},
      {{{"status", 500}, {"chunks", {"partial"}}, {"end", "fail"}}, "send:provider error: HTTP 500 Internal Server Error: "},
  };
  for (const auto& c : cases) {
    script({c.answer});
    const auto started = std::chrono::steady_clock::now();
    // A stalled error body must not be waited out: the idle limit is far above what a loaded machine takes to
    // answer, and the bound half of it.
    EXPECT_EQ(events(provider("secret-token", {.idle = 10s})), std::vector<std::string>{c.expected}) << c.answer.dump();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.answer.dump();
  }
}

TEST_F(ProxyProviderTest, TokensThatMustNotBeSentAreNot) {
  // This answer is ready but must stay unused: if a refused token were sent after all, the send
  // would succeed and the request would show up in the server's record.
  script({{{"status", 200}, {"chunks", {"data: [DONE]\n\n"}}}});
  EXPECT_EQ(events(provider(std::nullopt)), std::vector<std::string>{"send:authentication failed"});
  // The hex escape stops at "z", which is not a hex digit, so the token is three characters with a
  // control character in the middle.
  EXPECT_EQ(events(provider("a\x01z")), std::vector<std::string>{"send:network error: invalid value for header \"authorization\""});
  EXPECT_EQ(events(provider("a\nz")), std::vector<std::string>{"send:network error: invalid value for header \"authorization\""});
  EXPECT_TRUE(requests().empty());

  // Over plain http only to a loopback host.
  ProxyProvider remote("http://example.invalid/api/ai/chat/completions", std::make_shared<FixedToken>("t"), workspace_);
  // The refusal names the host, so it comes from the check on the URL and not from a failed name
  // lookup.
  EXPECT_EQ(events(std::move(remote)),
            std::vector<std::string>{"send:network error: refusing to send credentials unencrypted to example.invalid; use https"});

  // An empty token is still sent, and nothing is masked.
  script({{{"status", 500}, {"body", "x"}}});
  // Masking an empty secret has no sensible meaning, as it would match everywhere; the body "x"
  // must come through unchanged.
  EXPECT_EQ(events(provider("")), std::vector<std::string>{"send:provider error: HTTP 500 Internal Server Error: x"});
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(ProxyProviderTest, AClosedPortIsANetworkError) {
  base_url_ = test_peers::ScriptedHttp::closed_base_url();
  const auto got = events(provider());
  ASSERT_EQ(got.size(), 1u);
  // Only the prefix is fixed, because the rest is the transport's own description of the failure.
  EXPECT_TRUE(got[0].starts_with("send:network error: ")) << got[0];
}

TEST_F(ProxyProviderTest, StreamsEventsToTheEndOfTheBody) {
  // The first case cuts the stream inside the word "data" and again after two bytes of a four-byte
  // character, so bytes must be joined before lines are split and text is decoded. The third ends
  // without [DONE] and still yields "done"; its arguments arrive as a string and come out as
  // parsed JSON. In the last, the text received before the break is kept, followed by the error
  // and then "done".
  const struct {
    json answer;
    std::vector<std::string> expected;
  } cases[] = {
      {{{"status", 200},
        {"chunks",
         {"data: {\"type\":\"delta\",\"content\":\"Hel\"}\n\nda", raw("ta: {\"type\":\"delta\",\"content\":\"lo \xF0\x9F"),
          raw("\x98\x80\"}\n\n")}}},
       {"delta:Hel", "delta:lo \xF0\x9F\x98\x80", "done"}},
      {{{"status", 200}, {"chunks", {"data: {\"type\":\"done\"}\r\n\r\ndata: [DONE]\r\n\r\n"}}}, {"done", "done"}},
      {{{"status", 201},
        {"chunks", {"data: {\"type\":\"tool_call\",\"id\":\"1\",\"name\":\"n\",\"arguments\":\"{\\\"a\\\":1}\"}\r\n\r\n"}}},
       {"call:1/n/{\"a\":1}", "done"}},
      {{{"status", 200}, {"chunks", {"data: {\"type\":\"delta\",\"content\":\"a\"}\n\n"}}, {"end", "fail"}},
       {"delta:a", "error:network error: ", "done"}},
  };
  for (const auto& c : cases) {
    script({c.answer});
    auto got = events(provider());
    // The transport's own words for a dropped body are curl's.
    for (std::string& event : got) {
      // Cuts the message back to its fixed prefix so that the whole list can still be compared
      // exactly.
      if (event.starts_with("error:network error: ")) event = "error:network error: ";
    }
    EXPECT_EQ(got, c.expected) << c.answer.dump();
  }
}

TEST_F(ProxyProviderTest, AStalledStreamTimesOutAndADroppedOneClosesAtOnce) {
  script({{{"status", 200}, {"chunks", {"data: {\"type\":\"delta\",\"content\":\"a\"}\n\n"}}, {"end", "stall"}}});
  // The idle limit runs out after the first event, so the timeout arrives as an event in the
  // stream and not as an error of the send.
  EXPECT_EQ(events(provider("secret-token", {.idle = 150ms})),
            (std::vector<std::string>{"delta:a", "error:request timed out", "done"}));
  auto closed = server_.request({{"wait_closed", 1}, {"timeout_ms", 3000}});
  EXPECT_EQ(closed["closed"], 1);

  script({{{"status", 200}, {"chunks", {"data: {\"type\":\"delta\",\"content\":\"a\"}\n\n"}}, {"end", "stall"}}});
  // Reads one event and returns while the body is still stalled. Leaving the coroutine destroys
  // the stream and then the provider, and that alone has to close the connection.
  runtime_.block_on([&]() -> runtime::Task<void> {
    auto chat = provider();
    auto stream = co_await chat.send(request());
    auto first = co_await (*stream)->next();
    EXPECT_EQ(testing::event_text(*first), "delta:a");
  }());
  // The server's count is cumulative: 2 is the connection that timed out above plus the one just
  // dropped.
  closed = server_.request({{"wait_closed", 2}, {"timeout_ms", 3000}});
  EXPECT_EQ(closed["closed"], 2);
  // Left open, the connection would stay so past the server's wait; "at once" leaves a loaded machine room.
  EXPECT_LT(closed["waited_ms"].get<int>(), 2500);
}

TEST_F(ProxyProviderTest, CompleteCollectsTextAndCallsOrTheFirstError) {
  // The three answers serve the three complete() calls below in order, so neither the answers nor
  // the calls can be rearranged alone.
  script({{{"status", 200},
           {"chunks",
            {"data: {\"type\":\"delta\",\"content\":\"a\"}\n\ndata: {\"type\":\"tool_call\",\"id\":\"1\",\"name\":\"x\"}\n\n"
             "data: {\"type\":\"delta\",\"content\":\"b\"}\n\ndata: [DONE]\n\ndata: {\"type\":\"delta\",\"content\":\"c\"}\n\n"}}},
          {{"status", 200},
           {"chunks", {"data: {\"type\":\"delta\",\"content\":\"a\"}\n\ndata: {\"type\":\"error\",\"message\":\"m\"}\n\n"}}},
          {{"status", 429}}});
  auto chat = provider();
  const auto first = runtime_.block_on(chat.complete(request()));
  ASSERT_TRUE(first.has_value());
  // "a" and "b" are joined around the tool call, and "c" is ignored because it follows [DONE]. The
  // call came without arguments and gets an empty object.
  EXPECT_EQ(*first, (ChatCompletion{"ab", {{"1", "x", json::object()}}}));
  // The text "a" that came before the error is not returned; the error replaces the whole
  // completion.
  EXPECT_EQ(runtime_.block_on(chat.complete(request())), std::unexpected(EngineError::provider("m")));
  EXPECT_EQ(runtime_.block_on(chat.complete(request())), std::unexpected(EngineError::rate_limited()));
}

TEST(ProxyEndpointTest, OneSlashBeforeThePath) {
  EXPECT_EQ(ProxyProvider::endpoint_for("http://h:8080"), "http://h:8080/api/ai/chat/completions");
  // All trailing slashes go, not just one, while a path that is already in the base, such as
  // /base, is kept.
  EXPECT_EQ(ProxyProvider::endpoint_for("http://h:8080///"), "http://h:8080/api/ai/chat/completions");
  EXPECT_EQ(ProxyProvider::endpoint_for("https://h/base/"), "https://h/base/api/ai/chat/completions");
}

}  // namespace
}  // namespace llm_chat
