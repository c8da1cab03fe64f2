// POST /internal/document-access, asked with node's fetch (tests/peers/chat_client.mjs) on
// pages made by a node sync client. Alice owns workspace A, Bob is a member (an editor by
// the workspace role), Vera a viewer; Carol is not in it. The server's clock stands still
// unless a test moves it.
#include "sync_peer.hpp"

#include <base/clock.hpp>
#include <peer_process.hpp>

#include <string>
#include <vector>

namespace devserver::testing {
namespace {

class DocumentAccessTest : public SyncSocketTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(key_.has_value()) << key_.error();
    auto server = Server::start(runtime_.handle(), {.port = 0,
                                                    .data_dir = dir_.path(),
                                                    .seed_file = write_seed(dir_.path()),
                                                    .clock = &clock_});
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
    // Collection C holds Alice's page D and G; P and S are Alice's personal pages, S shared
    // with Bob as a commenter.
    connect("alice", kAlice, {});
    recv("alice");
    push_as_alice({
        entry(uuid(), create_space(space_, kOrgA), kAlice),
        entry(uuid(), {{"create_collection", {{"id", collection_}, {"org_id", kOrgA}, {"space_id", space_}, {"name", "C"}}}},
              kAlice),
        entry(uuid(), page(d_, collection_), kAlice),
        entry(uuid(), page(g_, collection_), kAlice),
        entry(uuid(), page(p_, ""), kAlice),
        entry(uuid(), page(s_, ""), kAlice),
        entry(uuid(), {{"trash_doc", {{"id", g_}}}}, kAlice),
        entry(uuid(), {{"delete_doc", {{"id", g_}}}}, kAlice),
    });
    share(s_, {{"action", "grant"}, {"user_id", kBob}, {"role", "commenter"}});
  }

  static Json page(const std::string& id, const std::string& collection) {
    Json doc{{"id", id}, {"org_id", kOrgA}, {"title", "Page"}, {"doc_kind", "regular"}};
    if (!collection.empty()) doc["collection_id"] = collection;
    return {{"create_doc", doc}};
  }
  // Pushes on Alice's connection and takes the answers up to the last entry's acknowledgement
  // (broadcasts of the access API's changes may come first).
  void push_as_alice(std::vector<Json> entries) {
    const std::string last = entries.back()["op_id"];
    send("alice", push(std::move(entries)));
    for (int i = 0; i < 100; ++i) {
      const auto message = recv("alice");
      ASSERT_NE(kind_of(message), "reject") << message.dump();
      if (kind_of(message) == "ack" && message["ack"].value("op_id", "") == last) return;
    }
    FAIL() << "no acknowledgement of " << last;
  }
  void share(const std::string& document_id, const Json& change) {
    const auto answer = http_.request({{"url", base() + "/api/permissions/document/" + document_id + "/batch"},
                                       {"method", "POST"},
                                       {"token", token_for(kAlice)},
                                       {"raw", Json{{"changes", {change}}}.dump()}});
    ASSERT_EQ(answer.value("status", 0), 200) << answer.dump();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  // {"status", "body" (the answer's JSON)} of one request with `token` (none when null).
  Json ask(const Json& token, const std::string& raw, const std::string& method = "POST") {
    Json request{{"url", base() + "/internal/document-access"}, {"method", method}};
    if (!token.is_null()) request["token"] = token;
    if (method != "GET") request["raw"] = raw;
    const auto answer = http_.request(request);
    return {{"status", answer.value("status", 0)}, {"body", Json::parse(answer.value("text", "null"), nullptr, false)}};
  }
  Json ask_for(const char* user, const std::string& document_id) {
    return ask(token_for(user), Json{{"document_id", document_id}}.dump());
  }
  // "read-write", "read-only", or the status of a refusal.
  std::string verdict(const char* user, const std::string& document_id) {
    const auto answer = ask_for(user, document_id);
    if (answer["status"] != 200) return std::to_string(answer["status"].get<int>());
    return answer["body"].value("access", "?");
  }

  base::ManualClock clock_;
  test_peers::NodePeer http_{"chat_client.mjs"};
  const std::string space_ = uuid(), collection_ = uuid(), d_ = uuid(), g_ = uuid(), p_ = uuid(), s_ = uuid();
};

TEST_F(DocumentAccessTest, AnswersForTheTokensUserByTheRoleRule) {
  struct Row {
    const char* who;
    const char* user;
    std::string document_id;
    int status;
    const char* access;    // on 200
    bool logged;           // on 200
    const char* message;   // on a refusal
  };
  const std::string unlogged = uuid();
  const std::vector<Row> rows = {
      {"owner", kAlice, d_, 200, "read-write", true, ""},
      {"member", kBob, d_, 200, "read-write", true, ""},
      {"viewer member", kVera, d_, 200, "read-only", true, ""},
      {"commenter by a share of a personal page", kBob, s_, 200, "read-only", true, ""},
      {"creator of a personal page", kAlice, p_, 200, "read-write", true, ""},
      {"member on someone's unshared personal page", kBob, p_, 403, "", false, "no access to page "},
      {"viewer on someone's unshared personal page", kVera, p_, 403, "", false, "no access to page "},
      {"outsider", kCarol, d_, 403, "", false, "no access to page "},
      {"member, the page deleted", kBob, g_, 403, "", false, "was deleted"},
      // Outside the workspace a deleted page is not told apart from any other.
      {"outsider, the page deleted", kCarol, g_, 403, "", false, "no access to page "},
      {"anyone signed in, a page no log has created", kCarol, unlogged, 200, "read-write", false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.who);
    const auto answer = ask_for(row.user, row.document_id);
    ASSERT_EQ(answer["status"], row.status) << answer.dump();
    if (row.status == 200) {
      EXPECT_EQ(answer["body"], (Json{{"user_id", row.user}, {"access", row.access}, {"logged", row.logged}}));
    } else {
      EXPECT_NE(answer["body"].value("message", "").find(row.message), std::string::npos) << answer.dump();
    }
  }
}

TEST_F(DocumentAccessTest, RefusesARequestWithoutAGoodTokenOrPage) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_.system_now().time_since_epoch()).count();
  const std::string body = Json{{"document_id", d_}}.dump();
  struct Row {
    const char* what;
    Json token;
    std::string raw;
    std::string method;
    int status;
  };
  const std::vector<Row> rows = {
      {"no token", nullptr, body, "POST", 401},
      {"empty token", "", body, "POST", 401},
      {"expired token", issue_token(*key_, kAlice, now), body, "POST", 401},
      {"token of an unknown user", issue_token(*key_, uuid(), now + 60), body, "POST", 401},
      {"GET", token_for(kAlice), "", "GET", 405},
      {"no document id", token_for(kAlice), "{}", "POST", 400},
      {"empty document id", token_for(kAlice), R"({"document_id": ""})", "POST", 400},
      {"not JSON", token_for(kAlice), "document_id=x", "POST", 400},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto answer = ask(row.token, row.raw, row.method);
    EXPECT_EQ(answer["status"], row.status) << answer.dump();
    EXPECT_TRUE(answer["body"].contains("message")) << answer.dump();
  }
  // The answer is the token's user's: a body naming someone else changes nothing.
  const auto answer = ask(token_for(kCarol), Json{{"document_id", d_}, {"user_id", kAlice}}.dump());
  EXPECT_EQ(answer["status"], 403) << answer.dump();
}

// The clock does not move: every answer below would be the kept one, were it not forgotten.
TEST_F(DocumentAccessTest, ACommittedChangeForgetsTheKeptAnswers) {
  // The access API.
  ASSERT_EQ(verdict(kBob, s_), "read-only");
  share(s_, {{"action", "update"}, {"user_id", kBob}, {"role", "editor"}});
  EXPECT_EQ(verdict(kBob, s_), "read-write");
  share(s_, {{"action", "remove"}, {"user_id", kBob}});
  EXPECT_EQ(verdict(kBob, s_), "403");

  // A push: the page moves out of its collection into Alice's own space, and deleted.
  ASSERT_EQ(verdict(kBob, d_), "read-write");
  auto move = entry(uuid(), {{"move_doc", {{"id", d_}, {"new_collection_id", ""}}}}, kAlice);
  move["timestamp_hlc"] = "131072";  // later than the page's creation
  push_as_alice({move});
  EXPECT_EQ(verdict(kBob, d_), "403");
  ASSERT_EQ(verdict(kAlice, d_), "read-write");
  push_as_alice({entry(uuid(), {{"trash_doc", {{"id", d_}}}}, kAlice), entry(uuid(), {{"delete_doc", {{"id", d_}}}}, kAlice)});
  EXPECT_EQ(verdict(kAlice, d_), "403");

  // The account routes: a viewer made an editor of the workspace, then removed from it.
  const std::string other = uuid();
  push_as_alice({entry(uuid(), page(other, collection_), kAlice)});
  ASSERT_EQ(verdict(kVera, other), "read-only");
  const auto roles = Json::parse(http_.request({{"url", base() + "/api/orgs/" + kOrgA + "/members-data"},
                                                {"method", "GET"},
                                                {"token", token_for(kAlice)}})
                                     .value("text", "{}"));
  std::string editor_role;
  for (const auto& role : roles["roles"]) {
    if (role["slug"] == "editor") editor_role = role["id"];
  }
  ASSERT_FALSE(editor_role.empty()) << roles.dump();
  auto changed = http_.request({{"url", base() + "/api/orgs/" + kOrgA + "/members/" + kVera + "/role"},
                                {"method", "PUT"},
                                {"token", token_for(kAlice)},
                                {"raw", Json{{"role_id", editor_role}}.dump()}});
  ASSERT_EQ(changed.value("status", 0) / 100, 2) << changed.dump();
  EXPECT_EQ(verdict(kVera, other), "read-write");
  changed = http_.request({{"url", base() + "/api/orgs/" + kOrgA + "/members/" + kVera},
                           {"method", "DELETE"},
                           {"token", token_for(kAlice)}});
  ASSERT_EQ(changed.value("status", 0) / 100, 2) << changed.dump();
  EXPECT_EQ(verdict(kVera, other), "403");
}

}  // namespace
}  // namespace devserver::testing
