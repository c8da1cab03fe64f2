// The REST routes of the sync client against an independent client (node's fetch, via
// tests/peers/chat_client.mjs): members data from the seed, the datasource snapshot's
// answers when there is no table to send, and the refusals, with ids percent-decoded from
// the path.
#include "state.hpp"

#include "op_routing.hpp"
#include "sync_peer.hpp"

#include <peer_process.hpp>
#include <shell_command.hpp>

#include <map>
#include <optional>
#include <string>

namespace devserver::testing {
namespace {

// SetUp records this datasource under organisation B, so the snapshot test can tell a member of B
// (404) from an outsider (403).
constexpr char kDatasourceOfB[] = "d5000000-0000-4000-8000-0000000000bb";

// Each test gets a fresh folder, a server running on it, tokens signed with that folder's key, and
// a Node process that makes the requests. SetUp fills the folder before the server starts; the
// tests then go through get for any answer, or through read when they expect a 200 with a JSON
// body.
class RestApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A datasource that B's log created, so that its organisation is known.
    {
      // The inner block ends the State's life before Server::start is given the same folder.
      auto state = State::open(dir_.path());
      ASSERT_TRUE(state.has_value()) << state.error().message;
      ASSERT_TRUE(state->add_entity(EntityKind::Datasource, kDatasourceOfB, kOrgB).has_value());
    }
    // Port 0 lets the system pick a free port, which get asks the server for; a fixed port could
    // clash with another process.
    auto server = Server::start(runtime_.handle(), {.port = 0, .data_dir = dir_.path(),
                                                    .seed_file = write_seed(dir_.path())});
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
    // The key has to come from the server's own folder, since a token signed with another key
    // would not be accepted.
    auto key = SigningKey::load_or_create(dir_.path());
    ASSERT_TRUE(key.has_value()) << key.error();
    // The last argument is the expiry in Unix seconds: 4'000'000'000 falls in the year 2096, so
    // these tokens outlast any run.
    alice_ = issue_token(*key, kAlice, 4'000'000'000);
    carol_ = issue_token(*key, kCarol, 4'000'000'000);
    bob_ = issue_token(*key, kBob, 4'000'000'000);
    // Expired one second into 1970. It names Alice, an owner of A, so a refusal comes from the
    // expiry and not from missing membership.
    expired_ = issue_token(*key, kAlice, 1);
  }

  // Sends one request with any method, despite its name, and returns the client's answer with its
  // status, content_type and text. Without a token the "token" key is left out entirely, which is
  // how the 401 cases are made.
  Json get(const std::string& path, const std::optional<std::string>& token, const std::string& method = "GET",
           const std::string& body = "") {
    Json request{{"url", "http://127.0.0.1:" + std::to_string(server_->port()) + path}, {"method", method}};
    if (token) request["token"] = *token;
    // fetch throws when a GET carries a body, so a body passed along with GET is dropped here.
    if (method != "GET") request["raw"] = body;
    return client_.request(request);
  }
  // The answer's JSON body.
  Json read(const std::string& path, const std::string& token) {
    // EXPECT does not stop the helper: after a refusal, the plain text goes on to Json::parse,
    // which throws and ends the test, with the status already reported.
    const Json answer = get(path, token);
    EXPECT_EQ(answer["status"], 200) << path << " " << answer.dump();
    return Json::parse(answer["text"].get<std::string>());
  }

  // The order of these members matters, as they are destroyed in reverse: the server goes before
  // the runtime whose handle it was given, and the folder outlives both.
  TempDir dir_;
  runtime::Runtime runtime_{{.worker_threads = 2}};
  std::unique_ptr<Server> server_;
  std::string alice_, bob_, carol_, expired_;
  test_peers::NodePeer client_{"chat_client.mjs"};
};

TEST_F(RestApiTest, MembersDataComesFromTheSeedForMembersOnly) {
  const std::string path = std::string("/api/orgs/") + kOrgA + "/members-data";
  const Json answer = get(path, alice_);
  ASSERT_EQ(answer["status"], 200) << answer.dump();
  EXPECT_EQ(answer["content_type"], "application/json");
  const Json data = Json::parse(answer["text"].get<std::string>());

  EXPECT_EQ(data["caller_role_slug"], "owner");
  // Flattening each member to "name:role:picture" lets one comparison check order, roles and
  // pictures together; a null picture becomes "-", as in "Alice:owner:-".
  std::vector<std::string> members;
  for (const Json& m : data["members"]) {
    members.push_back(m["name"].get<std::string>() + ":" + m["role_slug"].get<std::string>() + ":" +
                      (m["picture"].is_null() ? "-" : m["picture"].get<std::string>()));
  }
  EXPECT_EQ(members, (std::vector<std::string>{"Alice:owner:-", "Bob:member:http://127.0.0.1/b.png", "Vera:viewer:-"}));
  EXPECT_EQ(data["members"][0]["email"], "alice@example.com");
  // An ASSERT, because the next lines index element 0 of a const Json, which is undefined when the
  // array is empty.
  ASSERT_EQ(data["pending_roles"].size(), 1u);
  EXPECT_EQ(data["pending_roles"][0]["email"], "dan@example.com");
  EXPECT_EQ(data["pending_roles"][0]["role_slug"], "viewer");
  EXPECT_EQ(data["pending_roles"][0]["created_at"], "2026-01-02T03:04:05Z");
  // The test does not know the role ids beforehand, so it collects them by slug and compares ids
  // within the one answer.
  std::map<std::string, std::string> role_ids;
  for (const Json& r : data["roles"]) {
    EXPECT_EQ(r["is_built_in"], true);
    role_ids[r["slug"].get<std::string>()] = r["id"].get<std::string>();
  }
  // Two roles with the same slug would collapse into one entry, so this also shows that the slugs
  // differ. It has to precede the lookups below, where operator[] would add an empty id for a
  // missing slug.
  EXPECT_EQ(role_ids.size(), 4u);
  EXPECT_EQ(data["default_role_id"], role_ids["member"]);
  // Index 1 is Bob, whose slug was compared above; here his role id must agree with the roles
  // list.
  EXPECT_EQ(data["members"][1]["role_id"], role_ids["member"]);

  // B has no default role.
  const Json other = get(std::string("/api/orgs/") + kOrgB + "/members-data", carol_);
  ASSERT_EQ(other["status"], 200);
  EXPECT_TRUE(Json::parse(other["text"].get<std::string>())["default_role_id"].is_null());

  // An empty text means that the body is not compared.
  struct Row {
    std::string path;
    std::optional<std::string> token;
    std::string method;
    int status;
    std::string text;
  };
  // The id's first character escaped: segments are decoded.
  const std::string escaped = std::string("/api/orgs/%30") + (kOrgA + 1) + "/members-data";
  // %30 is "0", the first character of kOrgA, and kOrgA + 1 supplies the rest. In the last row %2F
  // must not split the path: it still reaches the members route, with "a/b" as the id, and answers
  // 403 instead of the 404 of an unknown route.
  const Row rows[] = {
      {escaped, alice_, "GET", 200, ""},
      {path, carol_, "GET", 403, std::string("not a member of organisation ") + kOrgA},
      {path, std::nullopt, "GET", 401, ""},
      {path, expired_, "GET", 401, ""},
      {path, "not-a-token", "GET", 401, ""},
      {path, alice_, "POST", 405, "use GET"},
      {"/api/orgs/x/members-list", alice_, "GET", 404, "not found"},
      {"/api/orgs/a%2Fb/members-data", alice_, "GET", 403, "not a member of organisation a/b"},
  };
  for (const auto& row : rows) {
    const Json seen = get(row.path, row.token, row.method);
    EXPECT_EQ(seen["status"], row.status) << row.path << " " << seen.dump();
    if (!row.text.empty()) {
      EXPECT_EQ(seen["text"], row.text) << row.path;
    }
    // Refusals are plain text, unlike the JSON of a successful answer.
    if (row.status >= 400) {
      EXPECT_EQ(seen["content_type"], "text/plain; charset=utf-8") << row.path;
    }
  }
}

// A datasource no log has created is not ready yet (204); one whose record is gone is not
// found, but only a member of its workspace learns that.
TEST_F(RestApiTest, SnapshotRequestsThatFindNoTable) {
  struct Row {
    std::string id;
    std::optional<std::string> token;
    int status;
  };
  // The first and last rows ask for the same id, so only the token makes the difference between
  // 204 and 401. The middle rows do the same for membership: Carol belongs to B and learns that
  // the record is missing, Alice does not and gets 403.
  const Row rows[] = {
      {"d5000000-0000-4000-8000-000000000001", alice_, 204},
      {kDatasourceOfB, carol_, 404},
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

// All steps share one server and build on each other: the refusals must leave the seed's data as
// it was, the changes at the end of the table set up what is checked after it, and the role
// created later relies on the changed default role.
TEST_F(RestApiTest, AccountRoutesFollowTheirRules) {
  const std::string org = std::string("/api/orgs/") + kOrgA;
  // Asks the server on every call instead of keeping the ids, so it also finds roles created
  // later, such as "editor-2". An unknown slug gives "none", which matches no id and so fails the
  // comparison that uses it.
  auto role_id = [&](const std::string& slug) {
    const Json data = read(org + "/preferences-data-v2", alice_);
    for (const Json& role : data["roles"]) {
      if (role["slug"] == slug) return role["id"].get<std::string>();
    }
    return std::string("none");
  };
  // Fetched before the table, because the rows build their paths and bodies from these ids.
  const std::string owner = role_id("owner"), member = role_id("member"), editor = role_id("editor");

  struct Row {
    std::string token;
    std::string method;
    std::string path;
    std::string body;
    int status;
    std::string text;  // checked when not empty
  };
  // The order of the rows counts. Eve is invited first with an empty role_id, which is accepted,
  // then again as editor, so the later role must win. %62 is "b", the first character of kBob.
  // Bob's attempt to remove Vera must fail before Alice's succeeds, and the last row makes editor
  // the default role, which the deletion further down depends on.
  const Row rows[] = {
      // Reads need a member, writes an owner.
      {carol_, "GET", org + "/preferences-data-v2", "", 403, std::string("not a member of organisation ") + kOrgA},
      {bob_, "GET", org + "/roles/" + member + "/members", "", 200, ""},
      {bob_, "POST", org + "/roles", R"({"name":"Lead"})", 403,
       std::string("only an owner can change organisation ") + kOrgA},
      {bob_, "DELETE", org + "/members/" + kVera, "", 403, ""},
      {carol_, "GET", std::string("/api/users/search?q=a&org_id=") + kOrgA, "", 403, ""},
      // Built-in roles stay.
      {alice_, "PUT", org + "/roles/" + editor + "/name", R"({"name":"Writer"})", 400,
       "built-in roles cannot be renamed"},
      {alice_, "DELETE", org + "/roles/" + member, "", 400, "built-in roles cannot be deleted"},
      // Unknown ids, wrong methods, malformed bodies.
      {alice_, "DELETE", org + "/roles/nope", "", 404, std::string("no role nope in organisation ") + kOrgA},
      {alice_, "PUT", org + "/default-role", R"({"role_id":"nope"})", 400, ""},
      {alice_, "PUT", org + "/members/" + std::string(kCarol) + "/role", R"({"role_id":")" + member + R"("})", 404, ""},
      {alice_, "DELETE", org + "/pending-roles/nope", "", 404, ""},
      {alice_, "GET", org + "/roles", "", 405, "use POST"},
      {alice_, "POST", org + "/roles", R"({"title":"x"})", 400, "expected a JSON object with \"name\""},
      {alice_, "POST", org + "/roles", "not json", 400, ""},
      {alice_, "POST", org + "/roles", R"({"name":"  "})", 400, "a role needs a name"},
      {alice_, "POST", org + "/members", R"({"email":"nobody","role_id":""})", 400, "not an e-mail address: nobody"},
      // The only owner stays one.
      {alice_, "PUT", org + "/members/" + std::string(kAlice) + "/role", R"({"role_id":")" + member + R"("})", 400,
       std::string("organisation ") + kOrgA + " must keep an owner"},
      {alice_, "DELETE", org + "/members/" + std::string(kAlice), "", 400, ""},
      // Changes; ids percent-decoded.
      {alice_, "POST", org + "/members", R"({"email":" eve@example.com ","role_id":""})", 201, ""},
      {alice_, "POST", org + "/members", R"({"email":"eve@example.com","role_id":")" + editor + R"("})", 201, ""},
      {alice_, "PUT", org + "/members/%62" + std::string(kBob + 1) + "/role", R"({"role_id":")" + editor + R"("})", 204,
       ""},
      {alice_, "DELETE", org + "/members/" + std::string(kVera), "", 204, ""},
      {alice_, "PUT", org + "/default-role", R"({"role_id":")" + editor + R"("})", 204, ""},
  };
  for (const auto& row : rows) {
    const Json seen = get(row.path, row.token, row.method, row.body);
    EXPECT_EQ(seen["status"], row.status) << row.method << " " << row.path << " " << seen.dump();
    if (!row.text.empty()) {
      EXPECT_EQ(seen["text"], row.text) << row.path;
    }
  }

  // One invitation per address, trimmed, with the role of the last one.
  const Json data = read(org + "/members-data", alice_);
  std::vector<std::string> invited;
  for (const Json& pending : data["pending_roles"]) {
    invited.push_back(pending["email"].get<std::string>() + ":" + pending["role_slug"].get<std::string>());
  }
  EXPECT_EQ(invited, (std::vector<std::string>{"dan@example.com:viewer", "eve@example.com:editor"}));
  // The seed's three members less Vera; Bob moves to editor but keeps index 1.
  EXPECT_EQ(data["members"].size(), 2u);
  EXPECT_EQ(data["members"][1]["role_slug"], "editor");
  EXPECT_EQ(data["default_role_id"], editor);

  // A new role gets its own slug; deleting it moves its members to the default role.
  const Json created = get(org + "/roles", alice_, "POST", R"({"name":"Editor"})");
  // The name "Editor" would give the slug "editor", which the built-in role holds, so the new role
  // is expected under "editor-2".
  ASSERT_EQ(created["status"], 201) << created.dump();
  const std::string lead = Json::parse(created["text"].get<std::string>())["id"];
  EXPECT_EQ(role_id("editor-2"), lead);
  EXPECT_EQ(get(org + "/members/" + std::string(kBob) + "/role", alice_, "PUT", R"({"role_id":")" + lead + R"("})")["status"],
            204);
  // Bob makes this request although he is no owner: reading needs membership alone.
  Json members_of_lead = read(org + "/roles/" + lead + "/members", bob_);
  ASSERT_EQ(members_of_lead.size(), 1u);
  EXPECT_EQ(members_of_lead[0], (Json{{"user_id", kBob}, {"email", "bob@example.com"}, {"name", "Bob"},
                                      {"picture", "http://127.0.0.1/b.png"}}));
  const Json preferences = read(org + "/preferences-data-v2", bob_);
  // Bob was moved to the new role and Alice is still the sole owner, so both counts are 1.
  for (const Json& role : preferences["roles"]) {
    if (role["id"] == lead) {
      EXPECT_EQ(role["member_count"], 1);
    }
    if (role["id"] == owner) {
      EXPECT_EQ(role["member_count"], 1);
    }
  }
  // The default role is editor since the table's last row; with the seed's default, Bob would have
  // ended up as member.
  EXPECT_EQ(get(org + "/roles/" + lead, alice_, "DELETE")["status"], 204);
  EXPECT_EQ(read(org + "/members-data", bob_)["caller_role_slug"], "editor");

  // The user's workspaces and the member search.
  const Json orgs = read("/api/me/orgs", alice_);
  ASSERT_EQ(orgs.size(), 1u);
  EXPECT_EQ(orgs[0], (Json{{"org_id", kOrgA}, {"org_name", "Acme"}, {"org_slug", "acme"}, {"role_id", owner},
                           {"role_name", "Owner"}, {"role_slug", "owner"}}));
  EXPECT_EQ(read("/api/me/orgs", bob_)[0]["role_slug"], "editor");
  // The upper-case query matches the e-mail domain regardless of case. Vera was removed, Eve is
  // only invited and Carol is not in A, which leaves Alice and Bob.
  const Json found = read(std::string("/api/users/search?q=EXAMPLE.com&org_id=") + kOrgA, bob_);
  std::vector<std::string> names;
  for (const Json& user : found) names.push_back(user["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "Bob"}));
  EXPECT_TRUE(found[0]["picture"].is_null());
  EXPECT_EQ(read(std::string("/api/users/search?q=ali&org_id=") + kOrgA, bob_).size(), 1u);
}

// The profiles are compared as whole objects, so an extra field fails too: Carol's answer has no
// picture key at all, where the members list gives null for a missing picture.
TEST_F(RestApiTest, MeIsTheCallersOwnProfile) {
  EXPECT_EQ(read("/api/me", bob_),
            (Json{{"name", "Bob"}, {"email", "bob@example.com"}, {"picture", "http://127.0.0.1/b.png"}}));
  EXPECT_EQ(read("/api/me", carol_), (Json{{"name", "Carol"}, {"email", "carol@example.com"}})) << "no picture";
  EXPECT_EQ(get("/api/me", std::nullopt)["status"], 401);
  EXPECT_EQ(get("/api/me", expired_)["status"], 401);
  EXPECT_EQ(get("/api/me", alice_, "POST")["status"], 405);
}

// A picture a seed gives as a path is served by the devserver: clients get an address on the server, and the
// address answers a PNG that independent tools read.
TEST(PictureTest, SeededPicturesAreImagesOnTheServer) {
  // The ids in this seed have to equal kAlice and kOrgA, because the token and the members path
  // below are built from those constants.
  SeededServer server(R"({
    "users": [{"id": "a0000000-0000-4000-8000-000000000001", "name": "Ann", "email": "ann@example.com",
               "picture": "/avatars/ann.png"},
              {"id": "b0000000-0000-4000-8000-000000000002", "name": "Bo", "email": "bo@example.com"}],
    "organizations": [{"id": "0a000000-0000-4000-8000-0000000000aa", "name": "Acme", "slug": "acme"}],
    "memberships": [
      {"org_id": "0a000000-0000-4000-8000-0000000000aa", "user_id": "a0000000-0000-4000-8000-000000000001", "role": "owner"},
      {"org_id": "0a000000-0000-4000-8000-0000000000aa", "user_id": "b0000000-0000-4000-8000-000000000002", "role": "member"}]
  })");
  test_peers::NodePeer client("chat_client.mjs");
  const auto get = [&](const std::string& path, const std::string& method = "GET") {
    return client.request(Json{{"url", server.http_url() + path}, {"method", method}, {"token", server.token_for(kAlice)}});
  };
  // The seed's path with the server's own address in front; both routes must give exactly this
  // string.
  const std::string address = server.http_url() + "/avatars/ann.png";
  EXPECT_EQ(Json::parse(get("/api/me")["text"].get<std::string>())["picture"], address);
  const Json members = Json::parse(get(std::string("/api/orgs/") + kOrgA + "/members-data")["text"].get<std::string>());
  EXPECT_EQ(members["members"][0]["picture"], address);
  EXPECT_TRUE(members["members"][1]["picture"].is_null()) << "no picture stays none";

  const auto file = (server.folder() / "ann.png").string();
  // With -f curl fails on an HTTP error instead of saving the error page as the picture. No token
  // is sent, so the picture has to be served without one.
  test_peers::run_command("/usr/bin/curl -sf -o '" + file + "' '" + address + "'");
  test_peers::run_command("/usr/bin/pngcheck -q '" + file + "'");
  EXPECT_EQ(test_peers::run_command("/usr/bin/identify -format '%w %h %m' '" + file + "'"), "192 192 PNG");
  // Bo has no picture in the seed, yet this address answers one: a picture does not depend on a
  // user's record.
  const auto other = (server.folder() / "bo.png").string();
  test_peers::run_command("/usr/bin/curl -sf -o '" + other + "' '" + server.http_url() + "/avatars/bo.png'");
  // cmp -s prints nothing and reports a difference only by its exit status; the echo turns that
  // into output, so an empty result means equal files.
  EXPECT_NE(test_peers::run_command("/usr/bin/cmp -s '" + file + "' '" + other + "' || echo differ"), "")
      << "each name its own picture";

  // A wrong extension, an empty name, an escaped slash inside the name, a path leading out of the
  // folder, and no name at all. fetch resolves the ".." itself, so that request arrives as
  // /api/me.png.
  for (const char* path : {"/avatars/ann.gif", "/avatars/.png", "/avatars/a%2Fb.png", "/avatars/../api/me.png", "/avatars/"}) {
    EXPECT_EQ(get(path)["status"], 404) << path;
  }
  // Unlike the API routes, which answer 405 to a wrong method, this one answers 404.
  EXPECT_EQ(get("/avatars/ann.png", "POST")["status"], 404);
}

}  // namespace
}  // namespace devserver::testing
