// The three sign-in requests against a scripted HTTP server: what each sends (and that none
// carries authorization), how statuses and answers become outcomes or texts, the time
// limit, and the refresh token's transport rules.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <python_oracle.hpp>
#include <runtime/runtime.hpp>
#include <scripted_http.hpp>

#include <chrono>
#include <string>

#include "auth/device_flow.hpp"
#include "state/auth_manager.hpp"

namespace app::auth::device_flow {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The plain and the complete verification address differ, so a test can tell which of the two was
// used.
const std::string kStartBody =
    R"({"device_code":"dc-1","user_code":"ABCD-EFGH","verification_uri":"http://127.0.0.1:8080/device",)"
    R"("verification_uri_complete":"http://127.0.0.1:8080/device?user_code=ABCD-EFGH","expires_in":600,"interval":5})";

// Gives each test its own scripted server and runtime. A test scripts the answer, runs one call to
// its end with block_on and then looks at what the server received.
class DeviceFlowClientTest : public ::testing::Test {
 protected:
  // Builds a new client for each call, with the real time limit unless a test passes a shorter
  // one.
  SharedDeviceFlowClient client(std::chrono::milliseconds limit = DeviceFlowClient::kTimeLimit) {
    return std::make_shared<const DeviceFlowClient>(server.base_url(), limit);
  }

  // Each call's outcome: "ok" or the error text.
  template <class T>
  std::string error_of(runtime::Task<std::expected<T, std::string>> call) {
    auto result = rt.block_on(std::move(call));
    return result ? "ok" : result.error();
  }

  // The requests since the last look; none may carry a credential header.
  json requests() {
    // Some tests call this at their end without using the result, for the sake of the header
    // checks alone.
    auto log = server.requests();
    for (const auto& request : log) {
      EXPECT_FALSE(request["headers"].contains("authorization")) << request.dump();
      EXPECT_FALSE(request["headers"].contains("cookie")) << request.dump();
    }
    return log;
  }

  test_peers::ScriptedHttp server;
  // Declared after the server and therefore destroyed before it, so the server is still there
  // while the runtime shuts down.
  runtime::Runtime rt{{.worker_threads = 0}};
};

TEST_F(DeviceFlowClientTest, StartPostsWithoutBodyAndReadsTheAnswerStrictly) {
  server.script(json::array({{{"status", 200}, {"body", kStartBody}}}));
  const auto started = rt.block_on(start(client()));
  ASSERT_TRUE(started.has_value()) << started.error();
  // The address to open is the complete one, which already holds the user code.
  EXPECT_EQ(started->browser_url, "http://127.0.0.1:8080/device?user_code=ABCD-EFGH");
  EXPECT_EQ(started->response.device_code, "dc-1");
  EXPECT_EQ(started->response.interval, 5u);
  const auto sent = requests();
  // An ASSERT, because the lines below index the first entry and must not run on an empty log.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["path"], "/auth/device/start");
  EXPECT_EQ(sent[0]["body"], "");

  // Answers that are not a whole, well-typed start refuse the flow.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"device_code":"d","user_code":"u","verification_uri":"v","verification_uri_complete":"w","expires_in":1})",
       "missing field `interval`"},
      {R"({"device_code":"d","user_code":"u","verification_uri":"v","verification_uri_complete":"w","expires_in":1,)"
       R"("interval":2.5})",
       "invalid type: floating point `2.5`, expected u64"},
  };
  // The first body lacks one field; the second has every field, but a fraction where a whole
  // number belongs. Only the telling part of the message is searched for, so the words around it
  // may change.
  for (const auto& [body, message] : refused) {
    server.script(json::array({{{"status", 200}, {"body", body}}}));
    EXPECT_NE(error_of(start(client())).find(message), std::string::npos) << body;
  }
  requests();
}

TEST_F(DeviceFlowClientTest, StartFailuresNameTheStatusAsPythonDoes) {
  const int statuses[] = {400, 401, 403, 404, 405, 409, 429, 500, 501, 503, 504};
  std::string list;
  for (const int status : statuses) list += std::to_string(status) + "\n";
  // The expected phrases come from Python's own status table instead of a list kept here. One
  // status goes in per line and one phrase comes out per line, in the same order.
  const auto phrases = test_peers::run_python(
      "import http, sys\n"
      "for line in open(sys.argv[1]):\n"
      "    print(http.HTTPStatus(int(line)).phrase)\n",
      list);
  // Walks the output line by line: in "Bad Request\nUnauthorized\n" the first newline is at 11, so
  // the phrase is the first 11 characters and the next search starts at 12.
  std::size_t at = 0;
  for (const int status : statuses) {
    const auto end = phrases.find('\n', at);
    const std::string phrase = phrases.substr(at, end - at);
    at = end + 1;
    server.script(json::array({{{"status", status}, {"body", "try later"}}}));
    EXPECT_EQ(error_of(start(client())), "Server returned " + std::to_string(status) + " " + phrase + " — try later");
  }

  // A gateway's error page becomes one plain sentence on the sign-in screen.
  server.script(json::array({{{"status", 502}, {"body", "<html><body><h1>502 Bad Gateway</h1></body></html>"}}}));
  const auto gateway = error_of(start(client()));
  // The client's error keeps the page as it came; only user_facing_error turns it into the
  // sentence for the screen.
  EXPECT_EQ(gateway, "Server returned 502 Bad Gateway — <html><body><h1>502 Bad Gateway</h1></body></html>");
  EXPECT_EQ(state::auth_manager::user_facing_error(gateway),
            "Server is temporarily unavailable. Please try again in a moment.");
  requests();
}

TEST_F(DeviceFlowClientTest, PollReadsEachStatusAndEscapesTheCode) {
  struct Case {
    int status;
    std::string body;
    std::string outcome;  // "pending", the access token, or the error text
  };
  // Tokens are written as access token, refresh token and lifetime. "jwt-2 - 3600" thus means that
  // no refresh token came and that the lifetime fell back to 3600 seconds. An authorized answer
  // without a usable "id_token" is refused, and so is a status word other than the two known ones.
  const Case cases[] = {
      {200, R"({"status":"pending"})", "pending"},
      {200, R"({"status":"authorized","id_token":"jwt-1","refresh_token":"r-1","expires_in":60})", "jwt-1 r-1 60"},
      {200, R"({"status":"authorized","id_token":"jwt-2"})", "jwt-2 - 3600"},
      {200, R"({"status":"authorized","refresh_token":"r-1","expires_in":60})", "Unexpected device status response"},
      {200, R"({"status":"authorized","id_token":null})", "Unexpected device status response"},
      {200, R"({"status":"denied"})", "Unexpected device status response"},
      {200, R"({"status":"slow_down"})", "Unexpected device status response"},
      {201, R"({"status":"pending"})", "pending"},
      {404, "no such code", "Device code expired or not found"},
      {400, "bad code", "Auth error: bad code"},
      {500, "", "Auth error: "},
  };
  for (const auto& c : cases) {
    server.script(json::array({{{"status", c.status}, {"body", c.body}}}));
    // The code is made of characters that mean something in a query, a space and a letter outside
    // ASCII, so each kind of escaping is exercised in every case.
    const auto outcome = rt.block_on(poll_status(client(), "a&b=c d/é"));
    std::string rendered;
    if (!outcome) {
      rendered = outcome.error();
    } else if (std::holds_alternative<Pending>(*outcome)) {
      rendered = "pending";
    } else {
      const auto& tokens = std::get<Authorized>(*outcome).tokens;
      rendered = tokens.access_token + " " + tokens.refresh_token.value_or("-") + " " +
                 std::to_string(tokens.expires_in);
      // None of the scripted answers names a token type, so this value has to come from the
      // client.
      EXPECT_EQ(tokens.token_type, "Bearer");
    }
    EXPECT_EQ(rendered, c.outcome) << c.body;
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["method"], "GET");
    // A code holding "&" cannot add a parameter to the query.
    EXPECT_EQ(sent[0]["path"], "/auth/device/status?device_code=a%26b%3Dc%20d%2F%C3%A9");
  }
}

TEST_F(DeviceFlowClientTest, RefreshSendsTheTokenAsJsonAndNeedsAnAccessTokenBack) {
  struct Case {
    json answer;
    std::string outcome;
  };
  // An answer without an "id_token" is an error even with status 200, and the error text carries
  // the body as it was received.
  const Case cases[] = {
      {{{"status", 200}, {"body", R"({"id_token":"jwt-2","refresh_token":"r-2","expires_in":30})"}}, "jwt-2 r-2 30"},
      // The server may keep the refresh token: the caller keeps its own.
      {{{"status", 200}, {"body", R"({"id_token":"jwt-3"})"}}, "jwt-3 - 3600"},
      {{{"status", 200}, {"body", R"({"refresh_token":"r-2"})"}}, R"(Token refresh error: {"refresh_token":"r-2"})"},
      {{{"status", 200}, {"body", "[]"}}, "Token refresh error: []"},
      {{{"status", 401}, {"body", "refresh token expired"}}, "Token refresh error: refresh token expired"},
      // A redirect is not followed, so the token goes nowhere else.
      {{{"status", 307}, {"headers", {{"location", "http://127.0.0.2:9/auth/token/refresh"}}}, {"body", "moved"}},
       "Token refresh error: moved"},
  };
  for (const auto& c : cases) {
    server.script(json::array({c.answer}));
    // The quotation mark in the token shows that the body is built as JSON: it must arrive as \"
    // and not end the string early.
    const auto tokens = rt.block_on(state::auth_manager::refresh_task(client(), "r-1\"x"));
    const std::string rendered = tokens ? tokens->access_token + " " + tokens->refresh_token.value_or("-") + " " +
                                              std::to_string(tokens->expires_in)
                                        : tokens.error();
    EXPECT_EQ(rendered, c.outcome) << c.answer.dump();
    const auto sent = requests();
    // For the redirect this also shows that the token was not posted to this server a second time.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["method"], "POST");
    EXPECT_EQ(sent[0]["path"], "/auth/token/refresh");
    EXPECT_EQ(sent[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(sent[0]["body"], R"({"refresh_token":"r-1\"x"})");
  }
}

TEST_F(DeviceFlowClientTest, RefreshTokenStaysOffPlainHttpToOtherHostsAndNetworkFailuresSayWhy) {
  // Refused before anything is sent: no connection to this address is even tried.
  const auto remote = std::make_shared<const DeviceFlowClient>("http://192.0.2.1:9", 200ms);
  // The full text is compared, because a failed connection would also begin with "Network error:
  // ".
  EXPECT_EQ(error_of(refresh_token(remote, "r-1")),
            "Network error: the refresh token is sent only over https or to a loopback host");

  const auto closed = std::make_shared<const DeviceFlowClient>(test_peers::ScriptedHttp::closed_base_url());
  const auto refused = error_of(refresh_token(closed, "r-1"));
  EXPECT_TRUE(refused.starts_with("Network error: ")) << refused;
  // The same dead address through start gives an error without that prefix, so the two calls word
  // their network failures differently.
  const auto start_refused = error_of(start(closed));
  EXPECT_FALSE(start_refused.starts_with("Network error: ")) << "start reports the client's own text";
  EXPECT_FALSE(start_refused.empty());
}

TEST_F(DeviceFlowClientTest, SilentServerTimesOutWithinTheLimit) {
  // The limit is injected: 300 ms stands for the 10 seconds.
  for (int i = 0; i < 3; ++i) {
    // Scripted anew in each round, so that start, poll and refresh each meet a server that does
    // not answer.
    server.script(json::array({{{"status", 200}, {"end", "silent"}}}));
    std::string error;
    if (i == 0) error = error_of(start(client(300ms)));
    if (i == 1) error = error_of(poll_status(client(300ms), "dc"));
    if (i == 2) error = error_of(refresh_token(client(300ms), "r"));
    EXPECT_EQ(error, "Connection timeout - please check your network") << i;
    // All three calls must give exactly the text that user_facing_error recognises; a change of
    // wording in one of them would show here.
    EXPECT_EQ(state::auth_manager::user_facing_error(error),
              "Unable to reach the server. Please check your internet connection.");
  }
  // The log now holds the requests of all three rounds, and each is checked for credential
  // headers.
  requests();
}

}  // namespace
}  // namespace app::auth::device_flow
