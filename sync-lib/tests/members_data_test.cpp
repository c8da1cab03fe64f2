// The members-data call: the strict reading of its body, and the call itself against a
// scripted HTTP server (statuses, the header it sends, the escaped path).
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <scripted_http.hpp>

#include "collab_fixture.hpp"
#include "fake_transport.hpp"
#include "store_fixture.hpp"
#include "sync_lib/members_data.hpp"
#include "sync_lib/sync_client.hpp"

namespace sync_lib::testing {
namespace {

// One optional text, email, holds a value and the other, picture, is null, so decoding this record
// covers both outcomes: "a@x" and an empty optional.
const std::string member_a =
    R"({"user_id":"u1","name":"Ann","email":"a@x","picture":null,"role_id":"r1","role_name":"Admin","role_slug":"admin"})";
const std::string pending_a =
    R"({"id":"p1","email":"b@x","role_id":"r2","role_name":"Member","role_slug":"member","created_at":"2026-01-02T03:04:05Z"})";
const std::string role_a = R"({"id":"r1","name":"Admin","slug":"admin","is_built_in":true})";

// Builds a whole answer by pasting raw JSON, so each argument must already be the text of one
// object. The tail lands after caller_role_slug and before the closing brace, so it has to start
// with a comma, as in ,"more":1.
std::string body_with(const std::string& member, const std::string& role = role_a, const std::string& tail = "") {
  return R"({"members":[)" + member + R"(],"pending_roles":[)" + pending_a + R"(],"roles":[)" + role +
         R"(],"default_role_id":"r2","caller_role_slug":"admin")" + tail + "}";
}

// Each body differs from an acceptable one in a single respect, so a wrong verdict points at one
// rule. Unknown keys are tolerated at every level, while a repeated known key is refused even when
// it is optional.
TEST(MembersDataDecode, ReadsStrictly) {
  struct Case {
    std::string name;
    std::string body;
    bool accepted;
  };
  const Case cases[] = {
      {"a whole answer", body_with(member_a), true},
      {"optional texts missing or null",
       R"({"members":[{"user_id":"u","name":"N","role_id":"r","role_name":"R","role_slug":"s","email":null}],)"
       R"("pending_roles":[],"roles":[],"caller_role_slug":"viewer"})",
       true},
      {"unknown keys at every level",
       body_with(R"({"x":{"deep":[1,{"y":null}]},"user_id":"u1","name":"Ann","role_id":"r1","role_name":"A","role_slug":"a"})",
                 R"({"id":"r1","name":"Admin","slug":"admin","is_built_in":false,"extra":[]})", R"(,"more":1)"),
       true},
      {"whitespace around the value", "  \n" + body_with(member_a) + "\t ", true},
      {"a null name", body_with(R"({"user_id":"u1","name":null,"role_id":"r1","role_name":"A","role_slug":"a"})"), false},
      {"a missing required key", body_with(R"({"user_id":"u1","role_id":"r1","role_name":"A","role_slug":"a"})"), false},
      {"is_built_in as a string", body_with(member_a, R"({"id":"r1","name":"Admin","slug":"admin","is_built_in":"true"})"),
       false},
      {"a duplicate key in a member",
       body_with(R"({"user_id":"u1","user_id":"u2","name":"N","role_id":"r1","role_name":"A","role_slug":"a"})"), false},
      {"a duplicate optional key", body_with(member_a, role_a, R"(,"default_role_id":null)"), false},
      {"a number for a text", body_with(R"({"user_id":7,"name":"N","role_id":"r1","role_name":"A","role_slug":"a"})"),
       false},
      {"null for a list", R"({"members":null,"pending_roles":[],"roles":[],"caller_role_slug":"a"})", false},
      {"a record as an array", R"(["members","pending_roles","roles",null,"a"])", false},
      {"a second JSON value", body_with(member_a) + " {}", false},
      {"an empty body", "", false},
  };
  // The decoder returns a value or an error text. The text is printed with the case name when a
  // body that should pass was refused.
  for (const auto& c : cases) {
    const auto decoded = sync_client::decode_members_data(c.body);
    EXPECT_EQ(decoded.has_value(), c.accepted) << c.name << ": " << (decoded ? "" : decoded.error());
  }
  // Acceptance alone would not show that the texts reached the right fields, so the complete
  // answer is decoded again and compared with known values.
  const auto whole = sync_client::decode_members_data(body_with(member_a)).value();
  ASSERT_EQ(whole.members.size(), 1u);
  EXPECT_EQ(whole.members[0],
            (OrgMemberEntry{"u1", "Ann", std::string("a@x"), std::nullopt, "r1", "Admin", "admin"}));
  EXPECT_EQ(whole.pending_roles.at(0).created_at, "2026-01-02T03:04:05Z");
  EXPECT_EQ(whole.roles.at(0), (OrgRoleEntry{"r1", "Admin", "admin", true}));
  EXPECT_EQ(whole.default_role_id, "r2");
  EXPECT_EQ(whole.caller_role_slug, "admin");
}

TEST(MembersDataCall, SendsTheTokenToTheEscapedPathAndReportsStatuses) {
  TestRuntime rt;
  test_peers::ScriptedHttp server;
  auto client = SyncClient::open(std::make_shared<MemoryKvStore>(), {.sync_transport = std::make_shared<FakeTransport>()}).value();
  // The URL is a by-value parameter, not a capture, so it lives in the coroutine's own frame while
  // the two calls are awaited one after the other.
  rt.block_on([](SyncClient& client, std::string url) -> runtime::Task<void> {
    co_await client.set_auth_token("tok");
    co_await client.set_server_url(std::move(url));
  }(*client, "ws://" + server.base_url().substr(7) + "/sync"));
  auto call = [&](std::string org) { return rt.block_on(client->get_members_data(std::move(org))); };

  struct Case {
    std::string name;
    nlohmann::json answer;
    std::string error;  // empty: the record
  };
  // A refused status is reported with its number and body text, but a body that breaks off gives
  // an empty text, not the "par" already received. A 204 and an empty 200 count as success
  // statuses and then fail in decoding, with the same message as a mismatched record.
  const Case cases[] = {
      {"200 with the record", {{"status", 200}, {"body", body_with(member_a)}}, ""},
      {"401", {{"status", 401}, {"body", "token expired"}}, "Network error: HTTP 401: token expired"},
      {"500 whose body breaks off", {{"status", 500}, {"chunks", {"par"}}, {"end", "fail"}}, "Network error: HTTP 500: "},
      {"204", {{"status", 204}}, "Network error: error decoding response body"},
      {"an empty 200", {{"status", 200}, {"body", ""}}, "Network error: error decoding response body"},
      {"a 200 that does not match", {{"status", 200}, {"body", R"({"members":[]})"}},
       "Network error: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly one answer is scripted before each call, so every case gets its own.
    server.script(nlohmann::json::array({c.answer}));
    const auto result = call("org/1?x");
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().to_string();
      EXPECT_EQ(result->caller_role_slug, "admin");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().to_string(), c.error);
    }
  }
  // The first recorded request is already the GET, so setting the token and the URL sent nothing
  // to this server. In the id "org/1?x" the slash becomes %2F and the question mark %3F.
  // Unescaped, they would split the path and start a query.
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.at(0).at("method"), "GET");
  EXPECT_EQ(requests.at(0).at("path"), "/api/orgs/org%2F1%3Fx/members-data");
  EXPECT_EQ(requests.at(0).at("headers").at("authorization"), "Bearer tok");
}

}  // namespace
}  // namespace sync_lib::testing
