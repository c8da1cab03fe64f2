// The REST routes of the sync client against an independent client (node's fetch, via
// tests/peers/chat_client.mjs): members data from the seed, the datasource snapshot's
// 204, and the refusals, with ids percent-decoded from the path.
#include "state.hpp"

#include "op_routing.hpp"
#include "sync_peer.hpp"

#include <peer_process.hpp>

#include <map>
#include <optional>
#include <string>

namespace devserver::testing {
namespace {

constexpr char kDatasourceOfB[] = "d5000000-0000-4000-8000-0000000000bb";

class RestApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A datasource that B's log created, so that its organisation is known.
    {
      auto state = State::open(dir_.path());
      ASSERT_TRUE(state.has_value()) << state.error().message;
      ASSERT_TRUE(state->add_entity(EntityKind::Datasource, kDatasourceOfB, kOrgB).has_value());
    }
    auto server = Server::start(runtime_.handle(), {.port = 0, .data_dir = dir_.path(),
                                                    .seed_file = write_seed(dir_.path())});
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
    auto key = SigningKey::load_or_create(dir_.path());
    ASSERT_TRUE(key.has_value()) << key.error();
    alice_ = issue_token(*key, kAlice, 4'000'000'000);
    carol_ = issue_token(*key, kCarol, 4'000'000'000);
    expired_ = issue_token(*key, kAlice, 1);
  }

  Json get(const std::string& path, const std::optional<std::string>& token, const std::string& method = "GET") {
    Json request{{"url", "http://127.0.0.1:" + std::to_string(server_->port()) + path}, {"method", method}};
    if (token) request["token"] = *token;
    if (method != "GET") request["raw"] = "";
    return client_.request(request);
  }

  TempDir dir_;
  runtime::Runtime runtime_{{.worker_threads = 2}};
  std::unique_ptr<Server> server_;
  std::string alice_, carol_, expired_;
  test_peers::NodePeer client_{"chat_client.mjs"};
};

TEST_F(RestApiTest, MembersDataComesFromTheSeedForMembersOnly) {
  const std::string path = std::string("/api/orgs/") + kOrgA + "/members-data";
  const Json answer = get(path, alice_);
  ASSERT_EQ(answer["status"], 200) << answer.dump();
  EXPECT_EQ(answer["content_type"], "application/json");
  const Json data = Json::parse(answer["text"].get<std::string>());

  EXPECT_EQ(data["caller_role_slug"], "owner");
  std::vector<std::string> members;
  for (const Json& m : data["members"]) {
    members.push_back(m["name"].get<std::string>() + ":" + m["role_slug"].get<std::string>() + ":" +
                      (m["picture"].is_null() ? "-" : m["picture"].get<std::string>()));
  }
  EXPECT_EQ(members, (std::vector<std::string>{"Alice:owner:-", "Bob:member:http://127.0.0.1/b.png", "Vera:viewer:-"}));
  EXPECT_EQ(data["members"][0]["email"], "alice@example.com");
  ASSERT_EQ(data["pending_roles"].size(), 1u);
  EXPECT_EQ(data["pending_roles"][0]["email"], "dan@example.com");
  EXPECT_EQ(data["pending_roles"][0]["role_slug"], "viewer");
  EXPECT_EQ(data["pending_roles"][0]["created_at"], "2026-01-02T03:04:05Z");
  std::map<std::string, std::string> role_ids;
  for (const Json& r : data["roles"]) {
    EXPECT_EQ(r["is_built_in"], true);
    role_ids[r["slug"].get<std::string>()] = r["id"].get<std::string>();
  }
  EXPECT_EQ(role_ids.size(), 3u);
  EXPECT_EQ(data["default_role_id"], role_ids["member"]);
  EXPECT_EQ(data["members"][1]["role_id"], role_ids["member"]);

  // B has no default role.
  const Json other = get(std::string("/api/orgs/") + kOrgB + "/members-data", carol_);
  ASSERT_EQ(other["status"], 200);
  EXPECT_TRUE(Json::parse(other["text"].get<std::string>())["default_role_id"].is_null());

  struct Row {
    std::string path;
    std::optional<std::string> token;
    std::string method;
    int status;
    std::string text;
  };
  // The id's first character escaped: segments are decoded.
  const std::string escaped = std::string("/api/orgs/%30") + (kOrgA + 1) + "/members-data";
  const Row rows[] = {
      {escaped, alice_, "GET", 200, ""},
      {path, carol_, "GET", 403, std::string("not a member of organisation ") + kOrgA},
      {path, std::nullopt, "GET", 401, ""},
      {path, expired_, "GET", 401, ""},
      {path, "not-a-token", "GET", 401, ""},
      {path, alice_, "POST", 405, "use GET"},
      {"/api/orgs/x/members", alice_, "GET", 404, "not found"},
      {"/api/orgs/a%2Fb/members-data", alice_, "GET", 403, "not a member of organisation a/b"},
  };
  for (const auto& row : rows) {
    const Json seen = get(row.path, row.token, row.method);
    EXPECT_EQ(seen["status"], row.status) << row.path << " " << seen.dump();
    if (!row.text.empty()) {
      EXPECT_EQ(seen["text"], row.text) << row.path;
    }
    if (row.status >= 400) {
      EXPECT_EQ(seen["content_type"], "text/plain; charset=utf-8") << row.path;
    }
  }
}

TEST_F(RestApiTest, NoSnapshotIsReadyForADatasource) {
  struct Row {
    std::string id;
    std::optional<std::string> token;
    int status;
  };
  const Row rows[] = {
      {"d5000000-0000-4000-8000-000000000001", alice_, 204},
      {kDatasourceOfB, carol_, 204},
      {kDatasourceOfB, alice_, 403},
      {"d5000000-0000-4000-8000-000000000001", std::nullopt, 401},
  };
  for (const auto& row : rows) {
    const Json seen = get("/api/datasources/" + row.id + "/snapshot", row.token);
    EXPECT_EQ(seen["status"], row.status) << row.id << " " << seen.dump();
    if (row.status == 204) {
      EXPECT_EQ(seen["text"], "");
    }
  }
}

}  // namespace
}  // namespace devserver::testing
