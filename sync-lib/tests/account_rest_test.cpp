// The account REST calls against a scripted HTTP server (what each sends, which statuses
// succeed, the failure texts, redirects and the time limit), the strict reading of their
// records, and the role member search with python3 as the lower-casing oracle.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <python_oracle.hpp>
#include <scripted_http.hpp>

#include "collab_fixture.hpp"
#include "fake_transport.hpp"
#include "store_fixture.hpp"
#include "sync_lib/account_records.hpp"
#include "sync_lib/members_data.hpp"
#include "sync_lib/sync_client.hpp"

namespace sync_lib::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// A complete, valid preferences answer for the calls that need a read to succeed. The decoding
// test also appends text to it to probe what may follow the closing brace.
const std::string preferences_body =
    R"({"roles":[{"id":"r1","name":"Owner","slug":"owner","is_built_in":true,"member_count":2}],)"
    R"("default_role_id":"r1","caller_role_slug":"owner"})";

// A sync client whose REST base is a scripted server, with token "tok".
class AccountRestTest : public ::testing::Test {
 protected:
  explicit AccountRestTest(http::Limits limits = {}) {
    client = SyncClient::open(std::make_shared<MemoryKvStore>(),
                              {.sync_transport = std::make_shared<FakeTransport>(), .rest_limits = limits})
                 .value();
    set_token("tok");
    set_server(server);
  }

  void set_token(std::string token) { rt.block_on(client->set_auth_token(std::move(token))); }
  void set_server(const test_peers::ScriptedHttp& to) {
    rt.block_on(client->set_server_url("ws://" + to.base_url().substr(7) + "/sync"));
  }

  // Runs a call and renders its outcome: "ok" or the error's text.
  template <class T>
  std::string outcome(runtime::Task<SyncResult<T>> call) {
    // The success value is dropped here, so a test that needs it has to run the call through
    // block_on itself.
    const auto result = rt.block_on(std::move(call));
    return result ? "ok" : result.error().to_string();
  }

  // Members are destroyed in reverse order, so the fixture lets go of the client before the
  // runtime and the server that it works with.
  test_peers::ScriptedHttp server;
  runtime::Runtime rt{{.worker_threads = 0}};
  std::shared_ptr<SyncClient> client;
};

TEST_F(AccountRestTest, EachCallSendsItsMethodPathHeadersAndBody) {
  struct Row {
    std::string name;
    // A function rather than a ready task, so that the call is made only after the loop has
    // scripted its answer.
    std::function<std::string()> call;
    std::string answer;  // the 200 answer's body
    std::string method;
    std::string path;
    std::string body;  // empty: none, and no content-type
  };
  // Ids holding "/", "?", "#" and a blank each arrive as one path segment.
  const std::string org = "org/1?x";
  // The slash becomes %2F and the question mark %3F; left raw, `org/1?x` would add a path segment
  // and begin a query.
  const std::string org_path = "/api/orgs/org%2F1%3Fx";
  // Rows with an empty answer are writes that succeed on the status alone, while create role needs
  // an id and the reads need JSON of the right shape. Two bodies show that arguments are passed on
  // unchanged: the blanks around ` New Role ` stay, and an empty role_id is sent rather than left
  // out.
  const Row rows[] = {
      {"preferences", [&] { return outcome(client->get_preferences_data_v2(org)); }, preferences_body, "GET",
       org_path + "/preferences-data-v2", ""},
      {"create role", [&] { return outcome(client->create_role(org, " New Role ")); }, R"({"id":"r9"})", "POST",
       org_path + "/roles", R"({"name":" New Role "})"},
      {"rename role", [&] { return outcome(client->rename_role(org, "r#1", "Lead")); }, "", "PUT",
       org_path + "/roles/r%231/name", R"({"name":"Lead"})"},
      {"delete role", [&] { return outcome(client->delete_role(org, "r 1")); }, "", "DELETE", org_path + "/roles/r%201",
       ""},
      {"set default role", [&] { return outcome(client->set_default_role(org, "r2")); }, "", "PUT",
       org_path + "/default-role", R"({"role_id":"r2"})"},
      {"role members", [&] { return outcome(client->list_role_members(org, "r/2")); }, "[]", "GET",
       org_path + "/roles/r%2F2/members", ""},
      {"invite", [&] { return outcome(client->invite_member(org, "a@x.org", "")); }, "", "POST", org_path + "/members",
       R"({"email":"a@x.org","role_id":""})"},
      {"change role", [&] { return outcome(client->update_member_role(org, "u?1", "r3")); }, "", "PUT",
       org_path + "/members/u%3F1/role", R"({"role_id":"r3"})"},
      {"remove member", [&] { return outcome(client->remove_member(org, "u/1")); }, "", "DELETE",
       org_path + "/members/u%2F1", ""},
      {"withdraw invitation", [&] { return outcome(client->delete_pending_role(org, "p1")); }, "", "DELETE",
       org_path + "/pending-roles/p1", ""},
      {"user orgs", [&] { return outcome(client->list_user_orgs()); }, "[]", "GET", "/api/me/orgs", ""},
      {"members data", [&] { return outcome(client->get_members_data(org)); },
       R"({"members":[],"pending_roles":[],"roles":[],"caller_role_slug":"owner"})", "GET", org_path + "/members-data",
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.script(json::array({{{"status", 200}, {"body", row.answer}}}));
    EXPECT_EQ(row.call(), "ok");
    // Taking the requests also empties the server's list, which is why the count below is one in
    // every round and not a running total.
    const json requests = server.requests();
    // Must stop the test on failure, since indexing a const json array beyond its end is undefined
    // behaviour.
    ASSERT_EQ(requests.size(), 1u);
    const json& seen = requests[0];
    EXPECT_EQ(seen["method"], row.method);
    EXPECT_EQ(seen["path"], row.path);
    EXPECT_EQ(seen["headers"]["authorization"], "Bearer tok");
    EXPECT_EQ(seen["body"], row.body);
    // A call without a body must not announce a content type. With a body the comparison is exact,
    // so an added charset parameter would fail it.
    if (row.body.empty()) {
      EXPECT_FALSE(seen["headers"].contains("content-type")) << seen.dump();
    } else {
      EXPECT_EQ(seen["headers"]["content-type"], "application/json");
    }
  }
}

TEST_F(AccountRestTest, StatusesAndFailureTexts) {
  // rename stands for the writes, which look only at the status, and preferences for the reads,
  // which must also receive and decode the whole body.
  auto rename = [&] { return outcome(client->rename_role("o", "r", "n")); };
  auto preferences = [&] { return outcome(client->get_preferences_data_v2("o")); };
  struct Row {
    std::string name;
    json answer;
    std::function<std::string()> call;
    std::string expected;  // the outcome, or its start when it ends in "…"
  };
  // 299 and 300 lie on either side of the upper success limit. A failure's text carries the body
  // after the status, but a body that breaks off counts as empty: `bad ga` arrives with the 502
  // and the text still ends after the colon. The same break in a success answer fails a read, with
  // the address in the text, and goes unnoticed by a write.
  const Row rows[] = {
      {"299 succeeds", {{"status", 299}, {"body", "x"}}, rename, "ok"},
      {"300 fails", {{"status", 300}, {"body", "choose"}}, rename, "Network error: HTTP 300: choose"},
      {"199 fails", {{"status", 199}, {"body", "early"}}, rename, "Network error: …"},
      {"an empty failure body", {{"status", 500}}, rename, "Network error: HTTP 500: "},
      {"a failure body kept as it is", {{"status", 400}, {"body", "built-in roles cannot be renamed"}}, rename,
       "Network error: HTTP 400: built-in roles cannot be renamed"},
      {"a failure body cut short", {{"status", 502}, {"chunks", {"bad ga"}}, {"end", "fail"}}, preferences,
       "Network error: HTTP 502: "},
      {"a success body cut short", {{"status", 200}, {"chunks", {R"({"roles":[)"}}, {"end", "fail"}}, preferences,
       "Network error: request or response body error for url (" + server.base_url() +
           "/api/orgs/o/preferences-data-v2): …"},
      {"a write's answer is not read", {{"status", 200}, {"body", "<html>not json"}}, rename, "ok"},
      {"a write's answer cut short is not read", {{"status", 204}, {"chunks", {"ab"}}, {"end", "fail"}}, rename, "ok"},
      {"an undecodable read", {{"status", 200}, {"body", "<html>"}}, preferences,
       "Network error: error decoding response body"},
      {"create role without a text id", {{"status", 201}, {"body", R"({"id":7})"}},
       [&] { return outcome(client->create_role("o", "n")); }, "Network error: Missing role id in response"},
      {"create role with a body that is not JSON", {{"status", 201}, {"body", "created"}},
       [&] { return outcome(client->create_role("o", "n")); }, "Network error: error decoding response body"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.script(json::array({row.answer}));
    const std::string seen = row.call();
    // The ellipsis takes three bytes in UTF-8, hence the 3 below: `Network error: …` is compared
    // as the prefix `Network error: `.
    if (row.expected.ends_with("…")) {
      EXPECT_THAT(seen, ::testing::StartsWith(row.expected.substr(0, row.expected.size() - 3)));
    } else {
      EXPECT_EQ(seen, row.expected);
    }
  }

  // An empty id is still a text, so it counts as success, unlike the number 7 in the table. It is
  // checked apart from the rows because outcome() would show only `ok` and not the value.
  server.script(json::array({{{"status", 201}, {"body", R"({"id":""})"}}}));
  const auto empty_id = rt.block_on(client->create_role("o", "n"));
  ASSERT_TRUE(empty_id) << empty_id.error().to_string();
  EXPECT_EQ(*empty_id, "");
}

TEST_F(AccountRestTest, UserSearchEscapesItsQueryAndReportsFailuresInItsOwnWords) {
  using Kind = UserSearchError::Kind;
  // Run without outcome(), which would keep only the error's text and lose its kind.
  auto search = [&] { return rt.block_on(client->search_users("anne marie", "o/1")); };

  // The hits give their keys in different orders, and the first has an unknown key that must be
  // passed over. For the picture, null becomes nullopt while an empty text stays an empty text.
  server.script(json::array({{{"status", 200},
                              {"body", R"([{"picture":"https://p/a.png","email":"a@x","name":"Anne","id":"u1","x":1},)"
                                       R"({"id":"u2","name":"Marie","email":"m@x","picture":null},)"
                                       R"({"id":"u3","name":"","email":"","picture":""}])"}}}));
  const auto found = search();
  ASSERT_TRUE(found) << found.error().to_string();
  const std::vector<UserSearchResult> expected = {{"u1", "Anne", "a@x", "https://p/a.png"},
                                                  {"u2", "Marie", "m@x", std::nullopt},
                                                  {"u3", "", "", ""}};
  EXPECT_EQ(*found, expected);
  const json seen = server.requests().at(0);
  EXPECT_EQ(seen["method"], "GET");
  // In the query a blank is written as %20, not as a plus sign, and the slash of the id as %2F.
  // The bare ampersand is the separator between the two parameters.
  EXPECT_EQ(seen["path"], "/api/users/search?q=anne%20marie&org_id=o%2F1");
  EXPECT_EQ(seen["headers"]["authorization"], "Bearer tok");

  struct Row {
    std::string name;
    json answer;
    Kind kind;
    std::string message;  // or its start when it ends in "…"
  };
  // The status is judged first, so a 500 is of kind Status even when its body breaks off. With a
  // success status, a body that arrives whole but has the wrong shape is Decode, and one that
  // breaks off is Transport. These texts have no `Network error: ` in front, unlike those of the
  // other calls.
  const Row rows[] = {
      {"a refusal", {{"status", 403}, {"body", "forbidden"}}, Kind::Status, "HTTP 403: forbidden"},
      {"a refusal whose body breaks off", {{"status", 500}, {"chunks", {"par"}}, {"end", "fail"}}, Kind::Status,
       "HTTP 500: "},
      {"not an array", {{"status", 200}, {"body", R"({"id":"u1"})"}}, Kind::Decode, "…"},
      {"a hit without an e-mail", {{"status", 200}, {"body", R"([{"id":"u1","name":"A"}])"}}, Kind::Decode, "…"},
      {"a success body that breaks off", {{"status", 200}, {"chunks", {"[{"}}, {"end", "fail"}}, Kind::Transport,
       "request or response body error for url (" + server.base_url() + "/api/users/search?q=anne%20marie&org_id=o%2F1): …"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.script(json::array({row.answer}));
    const auto result = search();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, row.kind);
    // A message of just the ellipsis leaves an empty prefix, which matches every text, so for the
    // Decode rows only the kind is checked.
    if (row.message.ends_with("…")) {
      EXPECT_THAT(result.error().to_string(), ::testing::StartsWith(row.message.substr(0, row.message.size() - 3)));
    } else {
      EXPECT_EQ(result.error().to_string(), row.message);
    }
  }

  // Nothing answers at this address, so the search fails before there is a status. That is of kind
  // Transport too, and the expected text stops before the port number.
  rt.block_on(client->set_server_url("ws://" + test_peers::ScriptedHttp::closed_base_url().substr(7) + "/sync"));
  const auto unreachable = search();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, Kind::Transport);
  EXPECT_THAT(unreachable.error().to_string(), ::testing::StartsWith("error sending request for url (http://127.0.0.1:"));
}

TEST_F(AccountRestTest, AnEmptyTokenIsSentAsItIs) {
  set_token("");
  server.script(json::array({{{"status", 401}, {"body", "missing token"}}}));
  EXPECT_EQ(outcome(client->delete_role("o", "r")), "Network error: HTTP 401: missing token");
  // The header is compared as a whole line, so the blank after `Bearer` counts and the empty token
  // is seen to be sent rather than the header dropped.
  const json lines = server.requests().at(0)["header_lines"];
  EXPECT_NE(std::find(lines.begin(), lines.end(), "authorization: Bearer "), lines.end()) << lines.dump();
}

TEST_F(AccountRestTest, TheTokenStaysWithTheApisHostAndPort) {
  // A second server on the same machine differs from the first only in its port, which is enough
  // for the token to be withheld.
  test_peers::ScriptedHttp elsewhere;
  const json moved_away = {{"status", 307}, {"headers", {{"Location", elsewhere.base_url() + "/other"}}}};
  const json moved_here = {{"status", 308}, {"headers", {{"Location", server.base_url() + "/api/here"}}}};
  // Three answers serve two calls: the first call uses the 307 and goes on to the other server,
  // and the second uses the 308 and then the 200 at the new path.
  server.script(json::array({moved_away, moved_here, {{"status", 200}, {"body", preferences_body}}}));
  elsewhere.script(json::array({{{"status", 200}, {"body", preferences_body}}}));

  EXPECT_EQ(outcome(client->get_preferences_data_v2("o")), "ok");
  const json redirected = elsewhere.requests();
  ASSERT_EQ(redirected.size(), 1u);
  EXPECT_EQ(redirected[0]["path"], "/other");
  EXPECT_FALSE(redirected[0]["headers"].contains("authorization")) << "another port is another host";

  EXPECT_EQ(outcome(client->get_preferences_data_v2("o")), "ok");
  const json api = server.requests();
  // The first entry belongs to the call that was sent elsewhere; the second call accounts for the
  // other two, before and after its redirect.
  ASSERT_EQ(api.size(), 3u);
  EXPECT_EQ(api[1]["path"], "/api/orgs/o/preferences-data-v2");
  EXPECT_EQ(api[2]["path"], "/api/here");
  EXPECT_EQ(api[2]["headers"]["authorization"], "Bearer tok") << "a redirect within the API keeps the token";

  // Plain http carries the token only to a loopback host; nothing is sent.
  rt.block_on(client->set_server_url("ws://example.invalid/sync"));
  // Names under `.invalid` are reserved and never resolve, so it is this text that tells a refusal
  // from a failed lookup.
  EXPECT_THAT(outcome(client->remove_member("o", "u")),
              ::testing::HasSubstr("refusing to send credentials unencrypted to example.invalid"));
}

TEST_F(AccountRestTest, BodiesAreWrittenAsPythonsCompactJson) {
  // The text with NULs needs its explicit length, as a string built from the bare literal would
  // end after `nul`. The nine bytes are its eight characters and the literal's own terminator.
  const std::vector<std::string> texts = {
      "plain@example.com", "quo\"te@x", "back\\slash", "tab\there\nnew\rline", std::string("nul\0x\x01\x1f\x7f", 9),
      "\b\f", "ünï©ødé 日本 😀", "</script>", ""};
  // The texts travel to python as hex, one to a line, because some hold line breaks or NULs
  // themselves. The empty text becomes an empty line, which decodes to no bytes.
  std::string input;
  for (const auto& text : texts) input += test_peers::hex(std::vector<std::uint8_t>(text.begin(), text.end())) + "\n";
  // Per text: the invitation's body (the text as the e-mail), then the rename's.
  const std::string expected = test_peers::run_python(
      "import json, sys\n"
      "dump = lambda o: print(json.dumps(o, separators=(',', ':'), ensure_ascii=False).encode('utf-8').hex())\n"
      "for line in open(sys.argv[1]):\n"
      "    t = bytes.fromhex(line.strip()).decode('utf-8')\n"
      "    dump({'email': t, 'role_id': 'r\"1'})\n"
      "    dump({'name': t})\n",
      input);
  // Gathered in the order in which the script prints: for each text the invitation first, then the
  // rename. Both sides are hex, so the comparison is byte by byte and a difference in escaping
  // shows.
  std::string ours;
  for (const auto& text : texts) {
    // One answer for each of the two calls below.
    server.script(json::array({{{"status", 200}}, {{"status", 200}}}));
    EXPECT_EQ(outcome(client->invite_member("o", text, "r\"1")), "ok");
    EXPECT_EQ(outcome(client->rename_role("o", "r", text)), "ok");
    for (const json& request : server.requests()) ours += request["body_hex"].get<std::string>() + "\n";
  }
  EXPECT_EQ(ours, expected);

  // Text that is not UTF-8 has no JSON form: nothing is sent.
  EXPECT_THAT(outcome(client->create_role("o", "bad \xff")), ::testing::StartsWith("Network error: builder error"));
  // The loop has already taken its own requests from the server, so the list is empty only if this
  // call sent nothing.
  EXPECT_TRUE(server.requests().empty());
}

class AccountRestLimitTest : public AccountRestTest {
 protected:
  // Limits the whole call to 200 ms, so that waiting for a silent server stays short.
  AccountRestLimitTest() : AccountRestTest({.total = 200ms}) {}
};

TEST_F(AccountRestLimitTest, ASilentServerEndsTheCallAtTheLimitAndFreesTheBaseUrl) {
  server.script(json::array({{{"status", 200}, {"end", "silent"}}}));
  const auto started = std::chrono::steady_clock::now();
  // The client comes in as a parameter because a coroutine's frame keeps its parameters, whereas
  // captures would stay behind in the closure object. Both awaits share one task, so the change of
  // address directly follows the failed call.
  const auto result = rt.block_on([](SyncClient& client) -> runtime::Task<SyncResult<void>> {
    auto renamed = co_await client.rename_role("o", "r", "n");
    // Waits for the read lock that the call held.
    co_await client.set_server_url("ws://127.0.0.1:1/sync");
    co_return renamed;
  }(*client));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().to_string(), ::testing::StartsWith("Network error: error sending request for url ("));
  EXPECT_THAT(result.error().to_string(), ::testing::HasSubstr("Operation timed out after "));
  // Far above the 200 ms limit, so that a slow machine passes while a call that ignored the limit
  // does not.
  EXPECT_LT(took, 5s);
  // Shows that the change of address went through after the timeout, and how the REST base is
  // derived: `ws` becomes `http` and the `/sync` path is dropped.
  EXPECT_EQ(rt.block_on(client->api_base_url()), "http://127.0.0.1:1");
  // Waits up to three seconds for one connection to close, since the server may notice the close
  // only after the call has returned.
  EXPECT_EQ(server.request({{"wait_closed", 1}, {"timeout_ms", 3000}})["closed"], 1) << "the connection is dropped";
}

// ---- the records ----

TEST(AccountRecordsDecode, PreferencesRolesMembersAndWorkspaces) {
  struct Row {
    std::string name;
    std::function<bool(std::string_view)> decodes;
    std::string body;
    bool accepted;
  };
  // The three decoders return different types, so each is reduced to whether it accepted the body,
  // which lets one table hold them all. The values themselves are checked after the loop.
  auto preferences = [](std::string_view body) { return sync_client::decode_preferences_data_v2(body).has_value(); };
  auto members = [](std::string_view body) { return sync_client::decode_role_members(body).has_value(); };
  auto orgs = [](std::string_view body) { return sync_client::decode_user_orgs(body).has_value(); };
  // The count is spliced in as raw text so that spellings such as `2e0` reach the decoder
  // unchanged. extra lands inside the role object right after the count and so has to begin with a
  // comma. There is no default_role_id, which makes a plain role("3") the case of the absent key.
  auto role = [](const std::string& count, const std::string& extra = "") {
    return R"({"roles":[{"id":"r","name":"N","slug":"s","is_built_in":false,"member_count":)" + count + extra +
           R"(}],"caller_role_slug":"member"})";
  };
  // A single object without its list, which the rows wrap in brackets. The duplicate key row cuts
  // off the final brace to add a second org_id.
  const std::string org = R"({"org_id":"o","org_name":"O","org_slug":"o","role_id":"r","role_name":"R","role_slug":"owner"})";
  // member_count must be written as an integer: -1 passes, 2e0 fails although it equals 2, and
  // 9223372036854775808 is one more than a signed 64-bit integer holds. An unknown key is passed
  // over, but a known key given twice rejects the body. A record may also come as an array of its
  // values in field order, with null for an absent optional.
  const Row rows[] = {
      {"preferences whole", preferences, preferences_body, true},
      {"default role absent", preferences, role("3"), true},
      {"default role null", preferences, R"({"roles":[],"default_role_id":null,"caller_role_slug":"a"})", true},
      {"member count -1", preferences, role("-1"), true},
      {"member count 2.5", preferences, role("2.5"), false},
      {"member count 2e0", preferences, role("2e0"), false},
      {"member count beyond 64 bits", preferences, role("9223372036854775808"), false},
      {"an unknown key in a role", preferences, role("1", R"(,"colour":[1,{"x":null}])"), true},
      {"a duplicate key in a role", preferences, role("1", R"(,"slug":"t")"), false},
      {"caller role missing", preferences, R"({"roles":[]})", false},
      {"is_built_in as a string", preferences,
       R"({"roles":[{"id":"r","name":"N","slug":"s","is_built_in":"true","member_count":1}],"caller_role_slug":"a"})",
       false},
      {"the array form", preferences, R"([[["r","N","s",true,4]],null,"owner"])", true},
      {"trailing text", preferences, preferences_body + " x", false},
      {"trailing white space", preferences, preferences_body + " \n", true},
      {"role members", members, R"([{"user_id":"u","email":"e","name":"N","picture":"p"}])", true},
      {"a role member without email or picture", members, R"([{"user_id":"u","name":"N"}])", true},
      {"a role member with null email and picture", members, R"([{"user_id":"u","name":"N","email":null,"picture":null}])",
       true},
      {"a role member without name", members, R"([{"user_id":"u","name":"N"},{"user_id":"v","email":"e"}])", false},
      {"a role member in the array form", members, R"([["u",null,"N",null]])", true},
      {"role members that are not a list", members, R"({"user_id":"u","name":"N"})", false},
      {"workspaces", orgs, "[" + org + "," + org + "]", true},
      {"a workspace without its role slug", orgs, R"([{"org_id":"o","org_name":"O","org_slug":"o","role_id":"r","role_name":"R"}])",
       false},
      {"a workspace as an array", orgs, R"([["o","O","o","r","R","owner"]])", true},
      {"a workspace with a duplicate key", orgs, "[" + org.substr(0, org.size() - 1) + R"(,"org_id":"p"}])", false},
      {"no workspaces", orgs, "[]", true},
      {"an empty body", orgs, "", false},
  };
  for (const auto& row : rows) EXPECT_EQ(row.decodes(row.body), row.accepted) << row.name;

  // Acceptance alone would not show a value landing in the wrong field, so one body of each kind
  // is compared whole. In the array form the outer items are the roles, the default role and the
  // caller's slug.
  const auto read = sync_client::decode_preferences_data_v2(R"([[["r","N","s",true,-1]],null,"owner"])").value();
  EXPECT_EQ(read, (PreferencesDataV2{{{"r", "N", "s", true, -1}}, std::nullopt, "owner"}));
  // The keys come in another order than the fields, and the absent picture reads as nullopt.
  EXPECT_EQ(sync_client::decode_role_members(R"([{"name":"N","user_id":"u","email":"e"}])").value(),
            (std::vector<RoleMemberEntry>{{"u", std::string("e"), "N", std::nullopt}}));
  EXPECT_EQ(sync_client::decode_user_orgs("[" + org + "]").value(),
            (std::vector<UserOrgEntry>{{"o", "O", "o", "r", "R", "owner"}}));
}

TEST(AccountRecordsDecode, CreatedRoleId) {
  using sync_client::CreatedRoleError;
  struct Row {
    std::string body;
    std::expected<std::string, CreatedRoleError> id;
  };
  // The two errors divide at parsing. A body that is valid JSON but has no text under a top-level
  // `id` is MissingId, which covers the nested id, the array and the quoted `"r1"`. The bare r1
  // and the empty body do not parse and are NotJson.
  const Row rows[] = {
      {R"({"id":"r1","name":"x"})", "r1"},
      {R"({"id":""})", ""},
      {R"({"id":7})", std::unexpected(CreatedRoleError::MissingId)},
      {R"({"id":null})", std::unexpected(CreatedRoleError::MissingId)},
      {R"({"role":{"id":"nested"}})", std::unexpected(CreatedRoleError::MissingId)},
      {R"(["r1"])", std::unexpected(CreatedRoleError::MissingId)},
      {R"("r1")", std::unexpected(CreatedRoleError::MissingId)},
      {"r1", std::unexpected(CreatedRoleError::NotJson)},
      {"", std::unexpected(CreatedRoleError::NotJson)},
  };
  for (const auto& row : rows) EXPECT_EQ(sync_client::decode_created_role_id(row.body), row.id) << row.body;
}

// ---- the role member search ----

TEST(RoleMemberSearch, MatchesNameOrEmailAsPythonLowerCasesThem) {
  // The user id is built from the name, so a result can be traced to its entry: Bob gets `u-Bob`.
  auto member = [](std::string name, std::optional<std::string> email) {
    return OrgMemberEntry{"u-" + name, name, std::move(email), std::nullopt, "r", "R", "member"};
  };
  // Several names change in ways that a letter by letter ASCII conversion would miss. İ becomes an
  // i followed by a combining dot, ẞ becomes ß and not ss, and the last Σ of ΟΔΥΣΣΕΥΣ becomes ς
  // while the ones before it become σ. Entries without an e-mail, and one without a name, make
  // sure that either field can be missing from the match.
  const std::vector<OrgMemberEntry> members = {
      member("Ann Lee", "ann@Example.COM"),  member("Bob", std::nullopt),       member("İlker", "ilker@x.tr"),
      member("STRASSE ẞ", "s@x.de"),         member("ΟΔΥΣΣΕΥΣ", std::nullopt), member("", "only.mail@corp.io"),
      member("Zoë", "zoe@x.org"),
  };
  // The script looks for each search text as it stands and lower-cases only the names and e-mails,
  // so the texts here are lower-case already. The empty one keeps every member. The lone ς finds
  // the Greek name through its last letter only.
  const std::vector<std::string> searches = {"",   "ann", "example.com", "bob", "i̇l", "ss", "ß", "οδυσσευς",
                                             "ς", "corp", "zoë", " ", "x"};
  std::string input;
  // A missing e-mail is written as null, so that the script can tell it from an empty one. dump()
  // escapes line breaks, which keeps each entry on one line.
  for (const auto& m : members) input += json::array({m.name, m.email ? json(*m.email) : json(nullptr)}).dump() + "\n";
  // Not valid JSON, so the divider cannot be mistaken for an entry on either side of it.
  input += "---\n";
  // Written as quoted JSON, which keeps the search for a single blank from being lost when the
  // script strips the line.
  for (const auto& s : searches) input += json(s).dump() + "\n";
  const std::string expected = test_peers::run_python(
      "import json, sys\n"
      "members, searches, part = [], [], 0\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    if line.strip() == '---': part = 1; continue\n"
      "    (searches if part else members).append(json.loads(line))\n"
      "for s in searches:\n"
      "    print(json.dumps([n for n, e in members\n"
      "        if s == '' or s in n.lower() or (e is not None and s in e.lower())], ensure_ascii=False, separators=(',', ':')))\n",
      input);
  std::string ours;
  for (const auto& search : searches) {
    json names = json::array();
    for (const auto& kept : sync_client::role_member_search(members, search)) names.push_back(kept.name);
    // dump() without arguments writes no blanks and leaves non-ASCII letters as UTF-8, which
    // matches the separators and ensure_ascii=False of the script. The order of the kept members
    // is compared too.
    ours += names.dump() + "\n";
  }
  EXPECT_EQ(ours, expected);
  // The two cases that matter most, spelled out.
  EXPECT_EQ(sync_client::role_member_search(members, "corp").at(0).email, "only.mail@corp.io");
  EXPECT_EQ(sync_client::role_member_search(members, "bob").at(0).user_id, "u-Bob");
}

}  // namespace
}  // namespace sync_lib::testing
