// Resource access against independent clients: node's fetch for the REST routes
// (tests/peers/chat_client.mjs) and the node sync clients (`ws` + protobufjs) for what
// reaches live connections. Alice owns workspace A, Bob is a member (an editor by the
// workspace role), Vera a viewer; Carol is not in it.
#include "sync_peer.hpp"

#include <peer_process.hpp>

#include <gmock/gmock.h>

#include <map>
#include <string>

namespace devserver::testing {
namespace {

std::vector<std::string> kinds_of(const std::vector<Json>& messages) {
  std::vector<std::string> kinds;
  for (const auto& message : messages) kinds.push_back(kind_of(message));
  return kinds;
}

class PermissionsTest : public SyncSocketTest {
 protected:
  void SetUp() override {
    SyncSocketTest::SetUp();
    if (HasFatalFailure()) return;
    for (const auto* user : {kAlice, kBob, kVera, kCarol}) tokens_[user] = token_for(user);
    // Space S holds collection C, which holds Alice's document D; space T holds
    // collection U with Bob's document E.
    connect("alice", kAlice, {});
    recv("alice");
    const std::vector<Json> structure = {
        entry(uuid(), create_space(space_, kOrgA), kAlice),
        entry(uuid(), create_collection(collection_, space_), kAlice),
        entry(uuid(), create_doc_in(document_, collection_), kAlice),
        entry(uuid(), create_space(other_space_, kOrgA), kAlice),
        entry(uuid(), create_collection(other_collection_, other_space_), kAlice),
    };
    send("alice", push(structure));
    recv_n("alice", structure.size());
    connect("bob-writer", kBob, {{kOrgA, structure.size()}});
    recv("bob-writer");
    send("bob-writer", push({entry(uuid(), create_doc_in(bobs_document_, other_collection_), kBob)}));
    recv("bob-writer");
    const Json preferences = rest(kAlice, "GET", std::string("/api/orgs/") + kOrgA + "/preferences-data-v2");
    const Json data = Json::parse(preferences["text"].get<std::string>());
    for (const auto& role : data["roles"]) {
      role_ids_[role["slug"]] = role["id"];
    }
  }

  static Json create_collection(const std::string& id, const std::string& space) {
    return {{"create_collection", {{"id", id}, {"org_id", kOrgA}, {"space_id", space}, {"name", "C " + id.substr(0, 4)}}}};
  }
  static Json create_doc_in(const std::string& id, const std::string& collection) {
    return {{"create_doc", {{"id", id}, {"org_id", kOrgA}, {"collection_id", collection}, {"title", "D"}, {"doc_kind", "regular"}}}};
  }

  // {"status", "text", …} of one request as `user`.
  Json rest(const std::string& user, const std::string& method, const std::string& path, const std::string& body = "") {
    Json request{{"url", "http://127.0.0.1:" + std::to_string(server_->port()) + path}, {"method", method},
                 {"token", tokens_[user]}};
    if (method != "GET") request["raw"] = body;
    return http_.request(request);
  }
  Json rest_json(const std::string& user, const std::string& method, const std::string& path, const std::string& body = "") {
    const Json answer = rest(user, method, path, body);
    EXPECT_EQ(answer["status"], 200) << method << " " << path << " " << answer.dump();
    return Json::parse(answer.value("text", "null"));
  }
  Json batch(const std::string& user, const std::string& kind, const std::string& id, const Json& changes) {
    return rest_json(user, "POST", "/api/permissions/" + kind + "/" + id + "/batch", Json{{"changes", changes}}.dump());
  }

  // The user's role on each record of a fresh resume's snapshot, by id.
  std::map<std::string, std::string> fresh_roles(const std::string& user) {
    const auto conn = "fresh-" + uuid();
    connect(conn, user, {});
    const Json snapshot = recv(conn)["snapshot"];
    std::map<std::string, std::string> roles;
    for (const auto* list : {"spaces", "collections", "documents"}) {
      for (const auto& record : snapshot.value(list, Json::array())) {
        roles[record["id"]] = record.value("effective_role", "");
      }
    }
    return roles;
  }

  const std::string space_ = uuid(), collection_ = uuid(), document_ = uuid();
  const std::string other_space_ = uuid(), other_collection_ = uuid(), bobs_document_ = uuid();
  std::map<std::string, std::string> tokens_;
  std::map<std::string, std::string> role_ids_;
  test_peers::NodePeer http_{"chat_client.mjs"};
};

// Every call on every kind as the owner, an editor, a viewer and an outsider, with each
// id's dashes percent-encoded in the path.
TEST_F(PermissionsTest, TheSevenCallsOnEachKindAnswerByTheCallersRole) {
  const std::string member_role = role_ids_["member"];
  struct Call {
    const char* name;
    std::string method, suffix, body;
    // Carol (outside), Vera (viewer), Bob (editor), Alice (owner), called in this order.
    int outsider, viewer, editor, owner;
    int owner_on_org = 0;  // when the owner's answer differs on a workspace
  };
  const std::vector<Call> calls = {
      {"list", "GET", "", "", 403, 200, 200, 200},
      {"inherited count", "GET", "/inherited-count", "", 403, 200, 200, 200},
      {"batch of a grant", "POST", "/batch",
       Json{{"changes", {{{"action", "grant"}, {"user_id", kVera}, {"role", "viewer"}}}}}.dump(), 403, 403, 200, 200},
      {"overrides", "GET:role", "", "", 403, 200, 200, 200},
      {"add an override", "POST:role", "",
       Json{{"role_id", member_role}, {"permission_level", "viewer"}}.dump(), 403, 403, 403, 201, 400},
      {"change an override", "PUT:role", "/" + member_role, Json{{"permission_level", "editor"}}.dump(), 403, 403,
       403, 204, 400},
      {"remove an override", "DELETE:role", "/" + member_role, "", 403, 403, 403, 204, 400},
  };
  auto escaped = [](std::string id) {
    for (std::size_t at = id.find('-'); at != std::string::npos; at = id.find('-', at)) id.replace(at, 1, "%2D");
    return id;
  };
  const std::map<std::string, std::string> kinds = {
      {"org", kOrgA}, {"space", space_}, {"collection", collection_}, {"document", document_}};
  for (const auto& [kind, id] : kinds) {
    for (const auto& call : calls) {
      const std::string method(call.method.substr(0, call.method.find(':')));
      const bool is_override = call.method.ends_with(":role");
      const std::string path =
          std::string(is_override ? "/api/role-permissions/" : "/api/permissions/") + kind + "/" + escaped(id) + call.suffix;
      const int owner = kind == "org" && call.owner_on_org != 0 ? call.owner_on_org : call.owner;
      const std::pair<const char*, int> callers[] = {
          {kCarol, call.outsider}, {kVera, call.viewer}, {kBob, call.editor}, {kAlice, owner}};
      for (const auto& [user, status] : callers) {
        const Json answer = rest(user, method, path, call.body);
        EXPECT_EQ(answer["status"], status) << kind << ": " << call.name << " as " << user << " " << answer.dump();
        if (status == 200 && call.suffix == "/batch") {
          EXPECT_EQ(Json::parse(answer["text"].get<std::string>())["results"][0]["success"], true) << kind;
        }
      }
    }
  }
  // The outsider learns nothing, and unknown resources and kinds are not found.
  EXPECT_EQ(rest(kCarol, "GET", "/api/permissions/space/" + space_)["text"], "no access to space " + space_);
  EXPECT_EQ(rest(kAlice, "GET", "/api/permissions/space/" + uuid())["status"], 404);
  EXPECT_EQ(rest(kAlice, "GET", "/api/permissions/tag/" + space_)["status"], 404);
}

// The five actions in one batch, applied in order; a change that cannot apply fails
// alone with its reason.
TEST_F(PermissionsTest, ABatchAppliesEachChangeInOrderWithItsOwnResult) {
  const Json changes = {
      {{"action", "grant"}, {"user_id", kBob}, {"role", "commenter"}},
      {{"action", "invite"}, {"email", " Dan@Example.com "}, {"role", "viewer"}},
      {{"action", "invite"}, {"email", "eve@example.com"}, {"role", "editor"}},
      {{"action", "update"}, {"user_id", kBob}, {"role", "editor"}},
      {{"action", "grant"}, {"user_id", kCarol}, {"role", "viewer"}},
      {{"action", "grant"}, {"user_id", kVera}, {"role", "viewer"}},
      {{"action", "remove"}, {"user_id", kVera}},
      {{"action", "remove_pending"}, {"email", "EVE@example.com"}},
      {{"action", "remove"}, {"user_id", kVera}},
  };
  const Json results = batch(kAlice, "collection", collection_, changes)["results"];
  auto ok = [](int index) { return Json{{"index", index}, {"success", true}, {"error", nullptr}}; };
  auto failed = [](int index, std::string why) { return Json{{"index", index}, {"success", false}, {"error", why}}; };
  EXPECT_EQ(results, (Json{ok(0), ok(1), ok(2), ok(3),
                           failed(4, std::string("user ") + kCarol + " is not a member of this workspace"), ok(5),
                           ok(6), ok(7),
                           failed(8, std::string("user ") + kVera + " is not on the access list of collection " +
                                         collection_)}));

  const Json list = rest_json(kVera, "GET", "/api/permissions/collection/" + collection_);
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[0]["user_id"], kBob);
  EXPECT_EQ(list[0]["email"], "bob@example.com");
  EXPECT_EQ(list[0]["name"], "Bob");
  EXPECT_EQ(list[0]["picture"], "http://127.0.0.1/b.png");
  EXPECT_EQ(list[0]["role"], "editor");
  EXPECT_EQ(list[0]["pending"], false);
  EXPECT_TRUE(list[0]["granted_at"].is_string());
  EXPECT_EQ(list[1], (Json{{"user_id", nullptr}, {"email", "dan@example.com"}, {"name", nullptr}, {"picture", nullptr},
                           {"role", "viewer"}, {"granted_at", list[1]["granted_at"]}, {"pending", true}}));

  // An editor shares, but gives no role above its own and changes nobody else's.
  const Json by_editor = batch(kBob, "collection", collection_,
                               {{{"action", "grant"}, {"user_id", kVera}, {"role", "owner"}},
                                {{"action", "grant"}, {"user_id", kVera}, {"role", "Editor"}},
                                {{"action", "invite"}, {"email", "no-address"}, {"role", "viewer"}},
                                {{"action", "invite"}, {"email", "fay@example.com"}, {"role", "editor"}}})["results"];
  EXPECT_EQ(by_editor, (Json{failed(0, "an editor cannot give the role owner"), failed(1, "unknown role \"Editor\""),
                             failed(2, "not an e-mail address: no-address"), ok(3)}));
  const Json refused = rest(kBob, "POST", "/api/permissions/collection/" + collection_ + "/batch",
                            Json{{"changes", {{{"action", "remove_pending"}, {"email", "fay@example.com"}}}}}.dump());
  EXPECT_EQ(refused["status"], 403);
  EXPECT_EQ(refused["text"], "only an owner can change the access to collection " + collection_);
  EXPECT_EQ(rest(kAlice, "POST", "/api/permissions/collection/" + collection_ + "/batch", "[]")["status"], 400);
}

// A document inherits the grants of its collection and its space.
TEST_F(PermissionsTest, TheInheritedCountIsTheGrantsAboveUpToTheSpace) {
  batch(kAlice, "space", space_, {{{"action", "grant"}, {"user_id", kVera}, {"role", "viewer"}},
                                  {{"action", "invite"}, {"email", "dan@example.com"}, {"role", "viewer"}}});
  batch(kAlice, "collection", collection_, {{{"action", "grant"}, {"user_id", kBob}, {"role", "editor"}},
                                            {{"action", "grant"}, {"user_id", kVera}, {"role", "editor"}}});
  batch(kAlice, "document", document_, {{{"action", "grant"}, {"user_id", kBob}, {"role", "viewer"}}});
  batch(kAlice, "org", kOrgA, {{{"action", "grant"}, {"user_id", kBob}, {"role", "viewer"}}});
  auto count = [&](const std::string& kind, const std::string& id) {
    return rest_json(kBob, "GET", "/api/permissions/" + kind + "/" + id + "/inherited-count")["count"];
  };
  EXPECT_EQ(count("document", document_), 3);
  EXPECT_EQ(count("collection", collection_), 1);
  EXPECT_EQ(count("space", space_), 0);
  EXPECT_EQ(count("org", kOrgA), 0);
}

// The rule: the workspace owner and the creator own; the nearest grant or override from
// the resource up to its space decides, the user's own grant before an override of the
// workspace role; else the workspace role.
TEST_F(PermissionsTest, RolesComeFromTheNearestGrantOrOverride) {
  const auto vera_doc = uuid();
  send("alice", push({entry(uuid(), create_doc_in(vera_doc, collection_), kAlice)}));
  recv("alice");
  batch(kAlice, "collection", collection_, {{{"action", "grant"}, {"user_id", kVera}, {"role", "editor"}}});
  batch(kAlice, "document", vera_doc, {{{"action", "grant"}, {"user_id", kVera}, {"role", "commenter"}}});
  const std::string member = role_ids_["member"];
  ASSERT_EQ(rest(kAlice, "POST", "/api/role-permissions/space/" + other_space_,
                 Json{{"role_id", member}, {"permission_level", "viewer"}}.dump())["status"], 201);
  // Bob's own grant on the space comes before the override there.
  batch(kAlice, "space", space_, {{{"action", "grant"}, {"user_id", kBob}, {"role", "viewer"}}});
  ASSERT_EQ(rest(kAlice, "POST", "/api/role-permissions/space/" + space_,
                 Json{{"role_id", member}, {"permission_level", "editor"}}.dump())["status"], 201);

  const auto vera = fresh_roles(kVera);
  const auto bob = fresh_roles(kBob);
  const auto alice = fresh_roles(kAlice);
  struct Row {
    const char* name;
    std::string role, expected;
  };
  const Row rows[] = {
      {"through a collection grant", vera.at(document_), "editor"},
      {"the document's own grant before the collection's", vera.at(vera_doc), "commenter"},
      {"the workspace role where nothing is granted", vera.at(bobs_document_), "viewer"},
      {"through an override of the workspace role", bob.at(other_collection_), "viewer"},
      {"the creator, under an override", bob.at(bobs_document_), "owner"},
      {"the user's own grant before an override", bob.at(document_), "viewer"},
      {"the workspace owner, whatever is granted", alice.at(bobs_document_), "owner"},
      {"a space without grants for the user", vera.at(other_space_), "viewer"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.role, row.expected) << row.name;

  // Roles decide the access calls too: Vera shares the collection she edits.
  EXPECT_EQ(batch(kVera, "document", document_, {{{"action", "grant"}, {"user_id", kBob}, {"role", "viewer"}}})
                ["results"][0]["success"], true);
  EXPECT_EQ(rest(kVera, "POST", "/api/permissions/document/" + bobs_document_ + "/batch",
                 Json{{"changes", {{{"action", "grant"}, {"user_id", kBob}, {"role", "viewer"}}}}}.dump())["status"], 403);
  const Json overrides = rest_json(kBob, "GET", "/api/role-permissions/space/" + other_space_);
  ASSERT_EQ(overrides.size(), 1u);
  EXPECT_EQ(overrides[0]["role_slug"], "member");
  EXPECT_EQ(overrides[0]["permission_level"], "viewer");
}

// A document outside any collection lies in its creator's own space: the workspace role,
// the owner's included, reaches it not at all; a grant on it does, and its removal takes
// the role away again. Documents in collections keep the workspace role (above).
TEST_F(PermissionsTest, APersonalDocumentIsItsCreatorsAndTheirsItIsSharedWith) {
  const auto personal = uuid();
  send("bob-writer", push({entry(uuid(), {{"create_doc", {{"id", personal}, {"org_id", kOrgA}, {"title", "Mine"},
                                                          {"doc_kind", "regular"}}}}, kBob)}));
  recv("bob-writer");
  const std::string list = "/api/permissions/document/" + personal;
  const std::string overrides = "/api/role-permissions/document/" + personal;
  struct Row {
    const char* user;
    const char* role;  // on a fresh snapshot; empty for none (an outsider's has no record)
    int list_status;
  };
  auto check = [&](const char* stage, const std::vector<Row>& rows) {
    for (const auto& row : rows) {
      const auto roles = fresh_roles(row.user);
      const auto found = roles.find(personal);
      EXPECT_EQ(found == roles.end() ? "" : found->second, row.role) << stage << ": " << row.user;
      EXPECT_EQ(rest(row.user, "GET", list)["status"], row.list_status) << stage << ": " << row.user;
      EXPECT_EQ(rest(row.user, "GET", overrides)["status"], row.list_status) << stage << ": " << row.user;
    }
  };
  check("unshared", {{kBob, "owner", 200}, {kAlice, "", 403}, {kVera, "", 403}, {kCarol, "", 403}});
  EXPECT_EQ(rest(kAlice, "POST", list + "/batch",
                 Json{{"changes", {{{"action", "grant"}, {"user_id", kAlice}, {"role", "owner"}}}}}.dump())["status"], 403);

  batch(kBob, "document", personal, {{{"action", "grant"}, {"user_id", kVera}, {"role", "editor"}}});
  check("shared with Vera", {{kBob, "owner", 200}, {kVera, "editor", 200}, {kAlice, "", 403}});

  batch(kBob, "document", personal, {{{"action", "remove"}, {"user_id", kVera}}});
  check("taken back", {{kBob, "owner", 200}, {kVera, "", 403}, {kAlice, "", 403}});
}

// A member's live connection gets the permission operation, the member count, then a
// whole snapshot with its new role; another member's new collection reaches it with its
// role too. A member whose roles did not change gets no snapshot.
TEST_F(PermissionsTest, LiveConnectionsLearnOfChangesAndNewRecords) {
  connect("bob", kBob, {});
  connect("vera", kVera, {});
  // The snapshot, then the six entries so far.
  EXPECT_EQ(kinds_of(recv_n("bob", 7)), (std::vector<std::string>{"snapshot", "op_broadcast", "op_broadcast", "op_broadcast", "op_broadcast", "op_broadcast", "op_broadcast"}));
  recv_n("vera", 7);

  batch(kAlice, "collection", collection_, {{{"action", "grant"}, {"user_id", kBob}, {"role", "viewer"}}});
  const auto heard = recv_n("bob", 3);
  ASSERT_EQ(heard.size(), 3u);
  ASSERT_EQ(kind_of(heard[0]), "op_broadcast");
  const Json logged = heard[0]["op_broadcast"]["op"];
  EXPECT_EQ(logged["op"]["share_resource"],
            (Json{{"resource_type", "collection"}, {"resource_id", collection_}, {"user_id", kBob}, {"role", "viewer"}}));
  EXPECT_EQ(logged["client_id"], "devserver");
  EXPECT_EQ(logged["user_id"], kAlice);
  EXPECT_EQ(heard[1], (Json{{"message", "entity_update"},
                            {"entity_update", {{"member_counts", {{{"resource_type", "collection"},
                                                                   {"resource_id", collection_},
                                                                   {"member_count", 1}}}}}}}));
  ASSERT_EQ(kind_of(heard[2]), "snapshot");
  const Json snapshot = heard[2]["snapshot"];
  EXPECT_EQ(snapshot["spaces"].size() + snapshot["collections"].size() + snapshot["documents"].size(), 6u)
      << "whole, not only what changed";
  for (const auto& document : snapshot["documents"]) {
    if (document["id"] == document_) {
      EXPECT_EQ(document["effective_role"], "viewer");
    }
  }
  for (const auto& collection : snapshot["collections"]) {
    if (collection["id"] == collection_) {
      EXPECT_EQ(collection.value("member_count", 0), 1);
    }
  }
  EXPECT_THAT(kinds_of(recv_n("vera", 2)), ::testing::ElementsAre("op_broadcast", "entity_update"));
  expect_quiet("vera");

  // Alice's new collection in space S, where Bob now holds a grant.
  batch(kAlice, "space", space_, {{{"action", "grant"}, {"user_id", kBob}, {"role", "commenter"}}});
  recv_n("bob", 3);
  const auto added = uuid();
  send("alice", push({entry(uuid(), create_collection(added, space_), kAlice)}));
  const auto news = recv_n("bob", 2);
  ASSERT_EQ(news.size(), 2u);
  EXPECT_EQ(news[0]["op_broadcast"]["op"]["op"]["create_collection"]["id"], added);
  ASSERT_EQ(kind_of(news[1]), "snapshot");
  bool found = false;
  for (const auto& collection : news[1]["snapshot"]["collections"]) {
    if (collection["id"] != added) continue;
    found = true;
    EXPECT_EQ(collection["effective_role"], "commenter");
  }
  EXPECT_TRUE(found);
  expect_quiet("bob");
}

// A member whose workspace role changes gets a whole snapshot with the new roles; one who
// is removed gets one without the workspace and hears no more of it.
TEST_F(PermissionsTest, AWorkspaceRoleChangeReachesLiveConnections) {
  connect("bob", kBob, {{kOrgA, 6}});
  connect("vera", kVera, {{kOrgA, 6}});
  recv("bob");
  recv("vera");
  const std::string org = std::string("/api/orgs/") + kOrgA;
  ASSERT_EQ(rest(kAlice, "PUT", org + "/members/" + kBob + "/role", Json{{"role_id", role_ids_["viewer"]}}.dump())["status"], 204);
  const Json snapshot = recv("bob")["snapshot"];
  EXPECT_EQ(snapshot["organizations"][0]["effective_role"], "viewer");
  for (const auto& collection : snapshot["collections"]) EXPECT_EQ(collection["effective_role"], "viewer");
  expect_quiet("vera");

  ASSERT_EQ(rest(kAlice, "DELETE", org + "/members/" + kVera)["status"], 204);
  EXPECT_FALSE(recv("vera")["snapshot"].contains("organizations"));
  send("alice", push({entry(uuid(), create_doc_in(uuid(), collection_), kAlice)}));
  recv("alice");
  EXPECT_EQ(kinds_of(recv_n("bob", 2)), (std::vector<std::string>{"op_broadcast", "snapshot"}));
  expect_quiet("vera");
}

}  // namespace
}  // namespace devserver::testing
