// The resource access calls against a scripted HTTP server: what each sends byte for
// byte, how their answers read, and their failure texts.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <scripted_http.hpp>

#include "fake_transport.hpp"
#include "store_fixture.hpp"
#include "sync_lib/permission_records.hpp"
#include "sync_lib/sync_client.hpp"

namespace sync_lib::testing {
namespace {

using json = nlohmann::json;

// The client keeps its data in memory and syncs over a fake transport, so only the HTTP calls
// reach the scripted server. Members are destroyed in reverse order: the client goes first, then
// the runtime, then the server.
class PermissionRestTest : public ::testing::Test {
 protected:
  PermissionRestTest() {
    client = SyncClient::open(std::make_shared<MemoryKvStore>(), {.sync_transport = std::make_shared<FakeTransport>()})
                 .value();
    // This token is the one expected back as "Bearer tok" in the authorization header of each
    // request.
    rt.block_on(client->set_auth_token("tok"));
    point_at(server.base_url());
  }

  // The client is given only a sync address, and the tests expect its HTTP calls on the same host
  // under /api. substr(7) drops the seven characters of the http prefix so the rest can be joined
  // to the ws scheme and the /sync path.
  void point_at(const std::string& base) { rt.block_on(client->set_server_url("ws://" + base.substr(7) + "/sync")); }

  // Runs a call to its end and reduces it to text: "ok" for success whatever the value, otherwise
  // the error's text. Calls with different result types can then share one table of rows.
  template <class T>
  std::string outcome(runtime::Task<SyncResult<T>> call) {
    const auto result = rt.block_on(std::move(call));
    return result ? "ok" : result.error().to_string();
  }

  test_peers::ScriptedHttp server;
  runtime::Runtime rt{{.worker_threads = 0}};
  std::shared_ptr<SyncClient> client;
};

TEST_F(PermissionRestTest, EachCallSendsItsMethodPathAndBodyByteForByte) {
  struct Row {
    std::string name;
    std::function<std::string()> call;
    json answer;
    std::string method;
    std::string path;
    std::string body;  // empty: none, and no content-type
  };
  // The kind word and ids are escaped into one path segment each.
  const std::vector<BatchChange> changes = {
      BatchChange::grant("u1", "editor"),        BatchChange::invite("new@x.org", "viewer"),
      BatchChange::update("u2", "commenter"),    BatchChange::remove("u3"),
      BatchChange::remove_pending("old@x.org"),
  };
  // The ids hold characters that would break a path: "s/1" must arrive as s%2F1 and "c?1" as
  // c%3F1. In a JSON body an id goes as it is, as "r#1" shows, and the level "Viewer " keeps its
  // capital and trailing space. Removing an override succeeds on a 200 whose body is not JSON, so
  // that body must not be parsed.
  const Row rows[] = {
      {"list", [&] { return outcome(client->list_permissions("space", "s/1")); }, {{"status", 200}, {"body", "[]"}},
       "GET", "/api/permissions/space/s%2F1", ""},
      {"inherited count", [&] { return outcome(client->get_inherited_count("document", "d 1")); },
       {{"status", 200}, {"body", R"({"count":3})"}}, "GET", "/api/permissions/document/d%201/inherited-count", ""},
      {"role overrides", [&] { return outcome(client->list_role_permissions("collection", "c?1")); },
       {{"status", 200}, {"body", "[]"}}, "GET", "/api/role-permissions/collection/c%3F1", ""},
      {"grant override answered 201 with nothing",
       [&] { return outcome(client->grant_role_permission("space", "s1", "r#1", "editor")); }, {{"status", 201}},
       "POST", "/api/role-permissions/space/s1", R"({"role_id":"r#1","permission_level":"editor"})"},
      {"change override answered 204",
       [&] { return outcome(client->update_role_permission("space", "s1", "r/1", "Viewer ")); }, {{"status", 204}},
       "PUT", "/api/role-permissions/space/s1/r%2F1", R"({"permission_level":"Viewer "})"},
      {"remove override", [&] { return outcome(client->remove_role_permission("collection", "c1", "r1")); },
       {{"status", 200}, {"body", "not json"}}, "DELETE", "/api/role-permissions/collection/c1/r1", ""},
      {"batch", [&] { return outcome(client->batch_update_permissions("org", "o1", changes)); },
       {{"status", 200}, {"body", R"({"results":[]})"}}, "POST", "/api/permissions/org/o1/batch",
       R"({"changes":[{"action":"grant","user_id":"u1","role":"editor"},)"
       R"({"action":"invite","email":"new@x.org","role":"viewer"},)"
       R"({"action":"update","user_id":"u2","role":"commenter"},)"
       R"({"action":"remove","user_id":"u3"},{"action":"remove_pending","email":"old@x.org"}]})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The answer has to be in place before the call is made; the row's function starts the request
    // only when it is invoked on the next line.
    server.script(json::array({row.answer}));
    EXPECT_EQ(row.call(), "ok");
    const json requests = server.requests();
    // Exactly one request per row, so a retry or an extra call would fail here. It also stops the
    // test before requests[0] is read from an empty list.
    ASSERT_EQ(requests.size(), 1u);
    const json& seen = requests[0];
    EXPECT_EQ(seen["method"], row.method);
    EXPECT_EQ(seen["path"], row.path);
    EXPECT_EQ(seen["headers"]["authorization"], "Bearer tok");
    // The body is compared as text, not as parsed JSON, so the order of the keys and the absence
    // of spaces are part of what is checked.
    EXPECT_EQ(seen["body"], row.body);
    if (row.body.empty()) {
      // A call without a body must not announce a content type at all.
      EXPECT_FALSE(seen["headers"].contains("content-type"));
    } else {
      EXPECT_EQ(seen["headers"]["content-type"], "application/json");
    }
  }
}

TEST_F(PermissionRestTest, AnswersReadStrictly) {
  // The first entry has its keys in another order and an unknown "extra" key, and both must be
  // tolerated. The second has a null user_id and leaves out name and picture.
  server.script(json::array({{{"status", 200},
                              {"body", R"([{"email":"a@x","user_id":"u1","name":"Ann","picture":"p","role":"Owner",)"
                                       R"("granted_at":"t","pending":false,"extra":[1]},)"
                                       R"({"user_id":null,"email":"b@x","role":"editor","granted_at":"t","pending":true}])"}}}));
  const auto listed = rt.block_on(client->list_permissions("org", "o1"));
  ASSERT_TRUE(listed) << listed.error().to_string();
  // Null and missing optional fields both read as nullopt, and the role "Owner" keeps its capital
  // letter.
  const std::vector<PermissionEntry> expected = {{"u1", "a@x", "Ann", "p", "Owner", false},
                                                 {std::nullopt, "b@x", std::nullopt, std::nullopt, "editor", true}};
  EXPECT_EQ(*listed, expected);

  server.script(json::array({{{"status", 200},
                              {"body", R"([{"role_id":"r1","role_name":"Ops","role_slug":"ops",)"
                                       R"("permission_level":"editor","granted_at":"t"}])"}}}));
  const auto overrides = rt.block_on(client->list_role_permissions("space", "s1"));
  ASSERT_TRUE(overrides) << overrides.error().to_string();
  EXPECT_EQ(*overrides, (std::vector<RoleOverridePermissionEntry>{{"r1", "Ops", "ops", "editor", "t"}}));

  // The answer carries three results although one change is sent, so results are taken from the
  // answer as they stand and not matched against the request. A null error reads the same as a
  // missing one.
  server.script(json::array({{{"status", 200},
                              {"body", R"({"results":[{"index":0,"success":true},)"
                                       R"({"index":1,"success":false,"error":"no such user"},)"
                                       R"({"index":2,"success":false,"error":null}]})"}}}));
  const auto results = rt.block_on(client->batch_update_permissions("space", "s1", {BatchChange::remove("u")}));
  ASSERT_TRUE(results) << results.error().to_string();
  EXPECT_EQ(*results, (std::vector<BatchChangeResult>{{0, true, std::nullopt}, {1, false, "no such user"},
                                                      {2, false, std::nullopt}}));

  struct Row {
    std::string name;
    std::string body;
    std::function<std::string()> call;
  };
  // These wrap the calls as text-returning functions, so each bad body can be paired with the call
  // that has to read it.
  auto list = [&] { return outcome(client->list_permissions("org", "o1")); };
  auto count = [&] { return outcome(client->get_inherited_count("org", "o1")); };
  auto role_overrides = [&] { return outcome(client->list_role_permissions("space", "s1")); };
  auto batch = [&] { return outcome(client->batch_update_permissions("space", "s1", {BatchChange::remove("u")})); };
  // Each body is sent with status 200, so the status gives no hint and the decoding itself has to
  // refuse it. Counts are not converted: -1, 2.5 and the text "2" are all errors rather than being
  // rounded or parsed.
  const Row undecodable[] = {
      {"an entry without pending", R"([{"email":"a@x","role":"viewer","granted_at":"t"}])", list},
      {"granted_at not a text", R"([{"email":"a@x","role":"viewer","granted_at":1,"pending":false}])", list},
      {"a negative count", R"({"count":-1})", count},
      {"a fractional count", R"({"count":2.5})", count},
      {"a count as text", R"({"count":"2"})", count},
      {"an override without its slug", R"([{"role_id":"r","role_name":"n","permission_level":"l","granted_at":"t"}])",
       role_overrides},
      {"results missing", R"({})", batch},
      {"a result without success", R"({"results":[{"index":0}]})", batch},
  };
  for (const auto& row : undecodable) {
    SCOPED_TRACE(row.name);
    server.script(json::array({{{"status", 200}, {"body", row.body}}}));
    // The text is the same for every bad body and does not say which field was wrong.
    EXPECT_EQ(row.call(), "Network error: error decoding response body");
  }
}

TEST_F(PermissionRestTest, FailureTexts) {
  // On success this call does not need the body, but on a failure status the body has to be read,
  // because its text ends up in the error.
  server.script(json::array({{{"status", 404}, {"body", "no such override"}}}));
  EXPECT_EQ(outcome(client->remove_role_permission("space", "s1", "r1")), "Network error: HTTP 404: no such override");
  server.script(json::array({{{"status", 403}, {"body", "forbidden"}}}));
  EXPECT_EQ(outcome(client->batch_update_permissions("space", "s1", {BatchChange::remove("u")})),
            "Network error: HTTP 403: forbidden");

  // Nobody listens: the list names its URL and the client's full description; the
  // other calls keep the short one.
  const std::string closed = test_peers::ScriptedHttp::closed_base_url();
  // Pointing the client at a closed port makes the connection itself fail, so there is no status
  // or body to report.
  point_at(closed);
  const std::string url = closed + "/api/permissions/space/s1";
  const std::string listed = outcome(client->list_permissions("space", "s1"));
  // Only the start of the description and the quoted URL are checked; the details in between and
  // after are left open.
  EXPECT_THAT(listed, ::testing::StartsWith("Network error: list_permissions GET " + url + " failed: Error { kind: "));
  EXPECT_THAT(listed, ::testing::HasSubstr("url: \"" + url + "\""));
  // The URL in the short text is that of the call actually made, so it carries the
  // /inherited-count ending.
  EXPECT_THAT(outcome(client->get_inherited_count("space", "s1")),
              ::testing::StartsWith("Network error: error sending request for url (" + url + "/inherited-count): "));
}

}  // namespace
}  // namespace sync_lib::testing
