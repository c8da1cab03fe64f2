// Who may open a page on the collaboration server, and whether it takes their changes:
// the collaboration server (tests/peers/collab_server.mjs) asks the devserver about each
// opening, and a plain yjs client (tests/peers/collab_access_probe.mjs) opens pages with
// the seed users' tokens and tries to write. Alice owns workspace A, Bob is a member, Vera
// a viewer; Carol belongs to workspace B only. The devserver's clock stands still, so an
// answer it has kept stays kept unless a change makes it forget.
#include <gtest/gtest.h>

#include <base/clock.hpp>

#include "peer_process.hpp"
#include "seeded_server.hpp"
#include "sync_peer.hpp"

#include <string>
#include <vector>

namespace collab_access_test {

using devserver::testing::kAlice;
using devserver::testing::kBob;
using devserver::testing::kCarol;
using devserver::testing::kOrgA;
using devserver::testing::kVera;
using devserver::testing::uuid;
using Json = nlohmann::json;

class CollabAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    collab_url_ = "ws://127.0.0.1:" + std::to_string(collab_.read_json_line()["port"].get<int>());
    // Space S holds collection C with Alice's pages D and G; P and Q are Alice's personal
    // pages, and Q is shared with Bob as a viewer.
    push_as_alice({
        devserver::testing::entry(uuid(), devserver::testing::create_space(space_, kOrgA), kAlice),
        devserver::testing::entry(uuid(), create_collection(collection_, space_), kAlice),
        devserver::testing::entry(uuid(), create_doc(d_, collection_), kAlice),
        devserver::testing::entry(uuid(), create_doc(g_, collection_), kAlice),
        devserver::testing::entry(uuid(), create_doc(p_, ""), kAlice),
        devserver::testing::entry(uuid(), create_doc(q_, ""), kAlice),
    });
    share(q_, {{"action", "grant"}, {"user_id", kBob}, {"role", "viewer"}});
  }

  static Json create_collection(const std::string& id, const std::string& space) {
    return {{"create_collection", {{"id", id}, {"org_id", kOrgA}, {"space_id", space}, {"name", "C"}}}};
  }
  static Json create_doc(const std::string& id, const std::string& collection) {
    Json doc{{"id", id}, {"org_id", kOrgA}, {"title", "Page"}, {"doc_kind", "regular"}};
    if (!collection.empty()) doc["collection_id"] = collection;
    return {{"create_doc", doc}};
  }

  // Pushes the entries as Alice on a connection of her own and checks that each is acknowledged.
  void push_as_alice(std::vector<Json> entries) {
    const std::string conn = "alice-" + uuid();
    const std::string url = devserver_.sync_url() + "?token=" + devserver_.token_for(kAlice) + "&v=0.1.0";
    ASSERT_EQ(sync_.call({{"cmd", "open"}, {"conn", conn}, {"url", url}}).value("ok", false), true);
    // A cursor past the head: nothing is replayed, the first answer is a single message.
    sync_.call({{"cmd", "send"}, {"conn", conn}, {"message", devserver::testing::resume({{kOrgA, 1'000'000}})}});
    ASSERT_TRUE(sync_.call({{"cmd", "recv"}, {"conn", conn}, {"timeout_ms", 10000}}).contains("message"));
    const auto count = entries.size();
    sync_.call({{"cmd", "send"}, {"conn", conn}, {"message", devserver::testing::push(std::move(entries))}});
    const auto answers = sync_.call({{"cmd", "recv_n"}, {"conn", conn}, {"count", count}, {"timeout_ms", 10000}});
    const auto messages = answers.value("messages", std::vector<Json>{});
    ASSERT_EQ(messages.size(), count) << answers.dump();
    for (const auto& message : messages) EXPECT_EQ(message.value("message", ""), "ack") << message.dump();
    sync_.call({{"cmd", "terminate"}, {"conn", conn}});
  }

  // One change of a page's access list, made by Alice through the access API.
  void share(const std::string& document_id, const Json& change) {
    const auto answer =
        http_.request({{"url", devserver_.http_url() + "/api/permissions/document/" + document_id + "/batch"},
                       {"method", "POST"},
                       {"token", devserver_.token_for(kAlice)},
                       {"raw", Json{{"changes", {change}}}.dump()}});
    ASSERT_EQ(answer.value("status", 0), 200) << answer.dump();
  }
  void remove_member(const std::string& user_id) {
    const auto answer =
        http_.request({{"url", devserver_.http_url() + "/api/orgs/" + kOrgA + "/members/" + user_id},
                       {"method", "DELETE"},
                       {"token", devserver_.token_for(kAlice)}});
    ASSERT_EQ(answer.value("status", 0), 204) << answer.dump();
  }

  // Opens the page on a fresh socket with `token`, writing `write` when it is not empty.
  Json open(const std::string& token, const std::string& document_id, const std::string& write = "") {
    Json request{{"cmd", "open"}, {"url", collab_url_}, {"token", token}, {"document", document_id}};
    if (!write.empty()) request["write"] = write;
    return probe_.request(request);
  }
  std::string token(const char* user) { return devserver_.token_for(user); }
  std::string text_of(const std::string& document_id) { return open(token(kAlice), document_id).value("text", ""); }

  base::ManualClock clock_;
  devserver::testing::SeededServer devserver_{devserver::testing::kSeed, devserver::ServerOptions{.clock = &clock_}};
  test_peers::NodePeer collab_{"collab_server.mjs",
                               {"--port", "0", "--devserver", devserver_.http_url(), "--database",
                                (devserver_.folder() / "collab.sqlite3").string(), "--exit-with-stdin"}};
  test_peers::NodePeer probe_{"collab_access_probe.mjs"};
  test_peers::NodePeer http_{"chat_client.mjs"};
  devserver::testing::NodeClients sync_;
  std::string collab_url_;
  const std::string space_ = uuid(), collection_ = uuid();
  const std::string d_ = uuid(), g_ = uuid(), p_ = uuid(), q_ = uuid();
};

TEST_F(CollabAccessTest, EachUserOpensAPageAsTheirRoleOnItSays) {
  struct Row {
    const char* who;
    std::string token;
    std::string document_id;
    const char* answer;  // "read-write", "readonly" or "refused"
  };
  const std::string unlogged = uuid();
  const std::vector<Row> rows = {
      {"owner", token(kAlice), d_, "read-write"},
      {"member", token(kBob), d_, "read-write"},
      {"viewer member", token(kVera), d_, "readonly"},
      {"viewer by a share of a personal page", token(kBob), q_, "readonly"},
      {"member on someone's unshared personal page", token(kBob), p_, "refused"},
      {"member of another workspace", token(kCarol), d_, "refused"},
      {"no token", "", d_, "refused"},
      {"expired token", devserver_.token_for(kAlice, -1), d_, "refused"},
      // Made on a device whose push has not arrived: open to any signed-in user.
      {"any user on a page no log has created", token(kCarol), unlogged, "read-write"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.who);
    const std::string mark = std::string("[") + row.who + "]";
    const auto answer = open(row.token, row.document_id, mark);
    ASSERT_EQ(answer.value("answer", ""), row.answer) << answer.dump();
    if (std::string(row.answer) == "refused") {
      // The server's permission-denied answer, without the devserver's reason.
      EXPECT_EQ(answer.value("reason", ""), "permission-denied");
      continue;
    }
    EXPECT_EQ(answer["saved"], std::string(row.answer) == "read-write") << answer.dump();
  }
  // What the server kept: the writers' changes, none of the readers'.
  EXPECT_EQ(text_of(d_), "[member][owner]");
  EXPECT_EQ(text_of(q_), "");
  EXPECT_EQ(text_of(p_), "");
  EXPECT_EQ(open(token(kCarol), unlogged).value("text", ""), "[any user on a page no log has created]");
}

// Each change comes right after the answer it overturns was given (and kept), and the next
// opening follows it.
TEST_F(CollabAccessTest, AnOpeningAfterAChangeOfAccessFollowsTheChange) {
  // A viewer made an editor of the page writes.
  ASSERT_EQ(open(token(kBob), q_).value("answer", ""), "readonly");
  share(q_, {{"action", "update"}, {"user_id", kBob}, {"role", "editor"}});
  auto answer = open(token(kBob), q_, "bob");
  EXPECT_EQ(answer.value("answer", ""), "read-write") << answer.dump();
  EXPECT_EQ(answer["saved"], true) << answer.dump();

  // The share taken back, the page is refused.
  share(q_, {{"action", "remove"}, {"user_id", kBob}});
  EXPECT_EQ(open(token(kBob), q_, "again").value("answer", ""), "refused");
  EXPECT_EQ(text_of(q_), "bob");

  // A member removed from the workspace is refused.
  ASSERT_EQ(open(token(kVera), d_).value("answer", ""), "readonly");
  remove_member(kVera);
  EXPECT_EQ(open(token(kVera), d_).value("answer", ""), "refused");

  // A page deleted by a device's push is refused, also to its owner.
  ASSERT_EQ(open(token(kAlice), g_).value("answer", ""), "read-write");
  push_as_alice({devserver::testing::entry(uuid(), {{"trash_doc", {{"id", g_}}}}, kAlice),
                 devserver::testing::entry(uuid(), {{"delete_doc", {{"id", g_}}}}, kAlice)});
  EXPECT_EQ(open(token(kAlice), g_).value("answer", ""), "refused");
}

}  // namespace collab_access_test
