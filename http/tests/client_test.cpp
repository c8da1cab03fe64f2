#include <http/body.hpp>
#include <http/client.hpp>

#include <runtime/runtime.hpp>

#include <gtest/gtest.h>
#include <scripted_http.hpp>

#include <chrono>
#include <string>

namespace http {
namespace {

using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  void script(nlohmann::json answers) { server_.script(std::move(answers)); }
  nlohmann::json requests() { return server_.requests(); }

  template <class T>
  T run(runtime::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }

  // Every chunk, and the error that ended the body, if any.
  runtime::Task<std::pair<std::string, std::optional<Error>>> read_chunks(BodyStream& body) {
    std::string text;
    while (auto chunk = co_await body.next()) {
      if (!*chunk) co_return std::pair{text, std::optional<Error>(chunk->error())};
      text += **chunk;
    }
    co_return std::pair{text, std::optional<Error>()};
  }

  test_peers::ScriptedHttp server_;
  runtime::Runtime runtime_{{.worker_threads = 0}};
};

TEST_F(HttpClientTest, StreamsAChunkedBodyAndSendsTheRequestAsGiven) {
  script({{{"status", 200}, {"headers", {{"content-type", "text/plain"}}}, {"chunks", {"one ", "two ", "three"}}}});
  const Client client;
  auto outcome = run([&]() -> runtime::Task<std::pair<int, std::string>> {
    Request request{.method = "POST", .url = server_.base_url() + "/a/b?c=1", .headers = {}, .body = "payload"};
    request.headers.push_back({"x-name", "value\tok"});
    auto response = co_await client.send_streamed(std::move(request));
    EXPECT_TRUE(response.has_value()) << response.error().message;
    if (!response) co_return std::pair{0, std::string()};
    auto read = co_await http::read_all(response->body);
    EXPECT_TRUE(read.has_value());
    co_return std::pair{response->status, read.value_or("")};
  }());
  EXPECT_EQ(outcome, (std::pair{200, std::string("one two three")}));
  const auto seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["path"], "/a/b?c=1");
  EXPECT_EQ(seen[0]["headers"]["x-name"], "value\tok");
  EXPECT_EQ(seen[0]["body"], "payload");
  EXPECT_FALSE(seen[0]["headers"].contains("expect"));
}

TEST_F(HttpClientTest, CollectsAWholeResponse) {
  script({{{"status", 503}, {"body", "busy"}}});
  const auto response = run(Client().send({.method = "GET", .url = server_.base_url() + "/x"}));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 503);
  EXPECT_EQ(response->body, "busy");
}

TEST_F(HttpClientTest, RefusesBeforeSendingWhatMustNotLeave) {
  const struct {
    Request request;
    std::string message;
  } cases[] = {
      {{.method = "POST", .url = "http://example.invalid/x", .headers = {{"Authorization", "Bearer s"}}},
       "refusing to send credentials unencrypted to example.invalid; use https"},
      {{.method = "GET", .url = "file:///etc/passwd"}, "unsupported URL scheme \"file\""},
      {{.method = "GET", .url = server_.base_url(), .headers = {{"authorization", "Bearer a\nb"}}},
       "invalid value for header \"authorization\""},
      {{.method = "GET", .url = server_.base_url(), .headers = {{"authorization", "Bearer \x7f"}}},
       "invalid value for header \"authorization\""},
      {{.method = "GET", .url = server_.base_url(), .headers = {{"bad name", "v"}}}, "invalid header name"},
      {{.method = "GET", .url = "not a url"}, "invalid URL"},
  };
  const Client client;
  for (const auto& c : cases) {
    const auto response = run(client.send_streamed(c.request));
    ASSERT_FALSE(response.has_value()) << c.request.url;
    EXPECT_EQ(response.error(), (Error{ErrorKind::Network, c.message}));
  }
  EXPECT_TRUE(requests().empty());
  // Loopback hosts may take a credential over plain http.
  script({{{"status", 204}}});
  EXPECT_TRUE(run(client.send({.url = server_.base_url(), .headers = {{"authorization", "Bearer s"}}})).has_value());
}

TEST_F(HttpClientTest, AClosedPortIsANetworkError) {
  const auto response = run(Client().send_streamed({.url = test_peers::ScriptedHttp::closed_base_url() + "/"}));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, ErrorKind::Network);
  EXPECT_NE(response.error().message.find("onnect"), std::string::npos) << response.error().message;
}

TEST_F(HttpClientTest, ABodyDroppedMidwayEndsWithANetworkError) {
  script({{{"status", 200}, {"chunks", {"partial"}}, {"end", "fail"}}});
  const auto [text, error] = run([&]() -> runtime::Task<std::pair<std::string, std::optional<Error>>> {
    Request request{.url = server_.base_url()};
    auto response = co_await Client().send_streamed(std::move(request));
    co_return co_await read_chunks(response->body);
  }());
  EXPECT_EQ(text, "partial");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ErrorKind::Network);

  // Read whole, the same body is the error alone: a caller never takes the part that arrived for the answer.
  script({{{"status", 200}, {"chunks", {"partial"}}, {"end", "fail"}}});
  const auto whole = run([&]() -> runtime::Task<std::expected<std::string, Error>> {
    Request request{.url = server_.base_url()};
    auto response = co_await Client().send_streamed(std::move(request));
    co_return co_await http::read_all(response->body);
  }());
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().kind, ErrorKind::Network);
}

TEST_F(HttpClientTest, AStalledBodyTimesOutAndDroppingItClosesTheConnectionAtOnce) {
  script({{{"status", 200}, {"chunks", {"first"}}, {"end", "stall"}}});
  const Client client({.idle = 150ms});
  const auto [text, error] = run([&]() -> runtime::Task<std::pair<std::string, std::optional<Error>>> {
    Request request{.url = server_.base_url()};
    auto response = co_await client.send_streamed(std::move(request));
    co_return co_await read_chunks(response->body);
  }());
  EXPECT_EQ(text, "first");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ErrorKind::Timeout);
  // A connection left open stays so until the server's wait ends; "at once" is any time well short of that, which
  // leaves a loaded machine room.
  auto closed = server_.request({{"wait_closed", 1}, {"timeout_ms", 3000}});
  EXPECT_EQ(closed["closed"], 1);
  EXPECT_LT(closed["waited_ms"].get<int>(), 2500);

  script({{{"status", 200}, {"chunks", {"first"}}, {"end", "stall"}}});
  run([&]() -> runtime::Task<void> {
    Request request{.url = server_.base_url()};
    auto response = co_await Client().send_streamed(std::move(request));
    auto chunk = co_await response->body.next();
    EXPECT_EQ(chunk, (std::optional<std::expected<std::string, Error>>("first")));
  }());
  closed = server_.request({{"wait_closed", 2}, {"timeout_ms", 3000}});
  EXPECT_EQ(closed["closed"], 2);
  EXPECT_LT(closed["waited_ms"].get<int>(), 2500);
}

TEST_F(HttpClientTest, ATimeLimitBoundsAStreamedTransferThatKeepsSendingSlowly) {
  // Each chunk comes well within the idle limit; the whole does not fit the time limit.
  script({{{"status", 200}, {"chunks", {"a", "b", "c", "d", "e", "f"}}, {"delay_ms", 100}}});
  const Client client({.idle = 1000ms});
  const auto [text, error] = run([&]() -> runtime::Task<std::pair<std::string, std::optional<Error>>> {
    Request request{.url = server_.base_url(), .time_limit = 250ms};
    auto response = co_await client.send_streamed(std::move(request));
    co_return co_await read_chunks(response->body);
  }());
  EXPECT_LT(text.size(), 6u);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ErrorKind::Timeout);
}

TEST_F(HttpClientTest, FollowsRedirectsOnlyWhenAskedAndOnlyToHttp) {
  const Client client;
  const std::string target = server_.base_url() + "/final";
  auto redirect_to = [](const std::string& location) {
    return nlohmann::json{{"status", 302}, {"headers", {{"Location", location}}}, {"body", "moved"}};
  };

  // Followed: the last answer is the response, and the redirect's own body is not part of it.
  script({redirect_to("/second"), redirect_to(target), {{"status", 200}, {"body", "landed"}}});
  auto followed = run(client.send({.url = server_.base_url() + "/first", .follow_redirects = true}));
  ASSERT_TRUE(followed.has_value()) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "landed");
  auto seen = requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2]["path"], "/final");

  // Not asked: the redirect itself is the answer.
  script({redirect_to(target)});
  auto kept = run(client.send({.url = server_.base_url() + "/first"}));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->body, "moved");

  // Another scheme is refused even behind a redirect.
  for (const std::string location : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
    script({redirect_to(location)});
    auto refused = run(client.send({.url = server_.base_url() + "/first", .follow_redirects = true}));
    EXPECT_FALSE(refused.has_value()) << location;
    auto streamed = run([&]() -> runtime::Task<bool> {
      script({redirect_to(location)});
      // Named: g++ 12 mishandles a braced temporary inside a co_await expression.
      Request request{.url = server_.base_url() + "/first", .follow_redirects = true};
      auto response = co_await client.send_streamed(std::move(request));
      co_return response.has_value();
    }());
    EXPECT_FALSE(streamed) << location;
  }
}

TEST(ReasonPhraseTest, StandardPhrasesOnly) {
  EXPECT_EQ(reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(599), "");
  EXPECT_EQ(reason_phrase(0), "");
}


TEST(UrlTest, OriginsAndRedirectTargets) {
  struct Case {
    const char* url;
    std::optional<Origin> origin;
  };
  const Case cases[] = {
      {"https://API.example.com/a?b", Origin{"https", "api.example.com", 443}},
      {"http://127.0.0.1:8080/x", Origin{"http", "127.0.0.1", 8080}},
      {"http://example.com", Origin{"http", "example.com", 80}},
      {"https://user:secret@example.com:8443/", Origin{"https", "example.com", 8443}},
      {"http://[::1]:9000/", Origin{"http", "::1", 9000}},
      {"not a url", std::nullopt},
      {"/relative/path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.url), c.origin) << c.url;

  EXPECT_EQ(resolve_location("https://a.example/one/two?q=1", "three"), "https://a.example/one/three");
  EXPECT_EQ(resolve_location("https://a.example/one/two", "/root"), "https://a.example/root");
  EXPECT_EQ(resolve_location("https://a.example/one", "//b.example/x"), "https://b.example/x");
  EXPECT_EQ(resolve_location("https://a.example/one", "http://c.example:81/y"), "http://c.example:81/y");
  EXPECT_EQ(resolve_location("not a url", "/x"), std::nullopt);
}

}  // namespace
}  // namespace http
