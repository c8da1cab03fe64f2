// Search over what users wrote and the versions saved from it, through the devserver's REST routes (node's fetch,
// tests/peers/chat_client.mjs), with pages written to a collaboration store file as the collaboration server
// writes them: the editor's Yjs state of each page, and a counter raised by every write. Alice owns workspace A
// and a personal page in it; Bob is a member, Vera a viewer; Carol works in workspace B. Time is a hand-moved clock.
#include "sqlite.hpp"
#include "sync_peer.hpp"

#include <editor_core/extensions/extension.hpp>
#include <editor_core/markdown/document.hpp>
#include <editor_core/model/node_type.hpp>
#include <editor_core/yjs/plugin.hpp>

#include <base/clock.hpp>
#include <base/url.hpp>
#include <peer_process.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace devserver::testing {
namespace {

using namespace std::chrono_literals;

// A page holding `markdown` as the program's editor writes it into the page's Yjs document.
std::vector<std::uint8_t> page_state(std::string_view markdown) {
  // The extension list and its parsers are function-local statics, built on the first call and
  // shared by every later page; the schema, the parsed document and the plugin are made anew each
  // time, so no page carries over content from another.
  static const auto extensions = editor_core::extensions::default_extensions();
  static const auto parsers = editor_core::extensions::markdown_parsers(extensions);
  const auto schema = editor_core::model::Schema::from_extensions(extensions);
  auto doc = editor_core::markdown::parse_document(markdown, schema, parsers);
  EXPECT_TRUE(doc.has_value());
  editor_core::yjs::CollaborationPlugin plugin(schema);
  EXPECT_TRUE(plugin.populate_from_doc(*doc).has_value());
  return plugin.get_yjs_state();
}

// Changes only the ASCII letters A to Z, by adding 32 ('Z' is 90 and becomes 122). The bytes of an
// accented UTF-8 letter stay as they are, so the text keeps its length and an offset found in the
// lowered copy also holds in the original.
std::string lowered(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return text;
}

class PageSearchTest : public SyncSocketTest {
 protected:
  // Does not run the base SetUp, because the server here needs the collaboration store and the
  // hand-moved clock. The store file and its table are made first, then the server is started on
  // the same path, and only then are records pushed.
  void SetUp() override {
    ASSERT_TRUE(key_.has_value()) << key_.error();
    auto store = sqlite::Database::open(collab_file_);
    ASSERT_TRUE(store.has_value()) << store.error().message;
    ASSERT_TRUE(store->exec("CREATE TABLE documents (name TEXT PRIMARY KEY NOT NULL, state BLOB NOT NULL, "
                            "changed INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID").has_value());
    // The test keeps its own connection to the file open, so that write_page can go on changing
    // pages while the server runs.
    store_.emplace(std::move(*store));
    auto server = Server::start(runtime_.handle(), {.port = 0,
                                                    .data_dir = dir_.path(),
                                                    .seed_file = write_seed(dir_.path()),
                                                    .clock = &clock_,
                                                    .collab_store = collab_file_,
                                                    .body_poll_interval = poll_interval_,
                                                    .version_pause = 30s,
                                                    .version_longest = 5min});
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = std::move(*server);
    for (const auto* user : {kAlice, kBob, kVera, kCarol}) tokens_[user] = token_for(user);

    connect("alice", kAlice, {});
    recv("alice");
    // Order matters: the collection names the space and the shared document names the collection,
    // so each must come after what it refers to. The shared page's title, "Harbour notes", is
    // matched by the tests apart from its text.
    const std::vector<Json> structure = {
        entry(uuid(), create_space(space_, kOrgA), kAlice),
        entry(uuid(), {{"create_collection", {{"id", collection_}, {"org_id", kOrgA}, {"space_id", space_}, {"name", "Ops"}}}},
              kAlice),
        entry(uuid(), {{"create_doc", {{"id", shared_}, {"org_id", kOrgA}, {"collection_id", collection_},
                                       {"title", "Harbour notes"}, {"doc_kind", "regular"}}}},
              kAlice),
        entry(uuid(), create_doc(personal_, kOrgA, "Private"), kAlice),
    };
    send("alice", push(structure));
    // Takes one message for each pushed entry, so the structure has been answered before a test
    // writes pages or searches.
    recv_n("alice", structure.size());
    connect("carol", kCarol, {});
    recv("carol");
    send("carol", push({entry(uuid(), create_doc(carols_, kOrgB, "Bravo plans"), kCarol)}));
    recv("carol");
  }

  // Stores a page the way the collaboration server does: its whole state, the write counter raised.
  void write_page(const std::string& id, std::string_view markdown) {
    // The counter is one above the highest in the whole table, not in the page's own row. In an
    // empty table coalesce gives 0 and the first write gets 1; after three pages hold 1, 2 and 3,
    // rewriting the first gives it 4.
    auto write = store_->prepare(
        "INSERT INTO documents (name, state, changed) VALUES (?1, ?2, (SELECT coalesce(max(changed), 0) + 1 FROM documents)) "
        "ON CONFLICT (name) DO UPDATE SET state = excluded.state, changed = excluded.changed");
    ASSERT_TRUE(write.has_value());
    const auto state = page_state(markdown);
    ASSERT_TRUE(write->bind(1, id).bind_blob(2, state).run().has_value());
  }
  // Makes the server read the store now and checks how many pages it reports. Tests also call it
  // with 0 after moving the clock, since a version can become due without any page having changed.
  void refresh(int expected_pages) {
    auto read = server_->refresh_bodies();
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, expected_pages);
  }

  Json rest(const std::string& user, const std::string& method, const std::string& path) {
    Json request{{"url", "http://127.0.0.1:" + std::to_string(server_->port()) + path}, {"method", method},
                 {"token", tokens_[user]}};
    if (method != "GET") request["raw"] = "";
    return http_.request(request);
  }
  // The "source" objects of a search as `user`, in the order sent.
  std::vector<Json> search(const std::string& user, const std::string& q, const std::string& more = "") {
    // The query is percent-encoded here, but `more` is appended as it stands, so it must begin
    // with "&" and already be fit for a URL.
    const Json answer =
        rest(user, "POST", "/api/search/stream?q=" + base::percent_encode(q) + "&mode=knowledge_base" + more);
    EXPECT_EQ(answer["status"], 200) << answer.dump();
    std::vector<Json> sources;
    for (const auto& payload : answer.value("payloads", Json::array())) {
      const Json event = Json::parse(payload.get<std::string>());
      // The stream's payloads are JSON texts with a type each; those of other types are skipped.
      if (event["type"] == "source") sources.push_back(event["source"]);
    }
    return sources;
  }
  // A set forgets order and repeats, so tests of ranking use search() instead.
  std::set<std::string> found(const std::string& user, const std::string& q) {
    std::set<std::string> ids;
    for (const auto& source : search(user, q)) ids.insert(source["id"].get<std::string>());
    return ids;
  }

  base::ManualClock clock_;
  std::chrono::milliseconds poll_interval_ = 1h;  // refreshed by hand unless a test polls
  const std::filesystem::path collab_file_ = dir_.path() / "collab.sqlite3";
  std::optional<sqlite::Database> store_;
  std::map<std::string, std::string> tokens_;
  const std::string space_ = uuid(), collection_ = uuid(), shared_ = uuid(), personal_ = uuid(), carols_ = uuid();
  test_peers::NodePeer http_{"chat_client.mjs"};
};

TEST_F(PageSearchTest, WordsOfAPageAreFoundByThoseWhoMaySeeIt) {
  write_page(shared_, "The **zeppelin** docks at the Café near the pier.");
  write_page(personal_, "zeppelin secrets nobody else reads");
  write_page(carols_, "A zeppelin for Bravo");
  write_page("never-announced", "zeppelin of a page no record names");
  // Counts the unannounced page too: the server reads it, yet none of the searches below may
  // return it.
  refresh(4);

  struct Case {
    const char* who;
    std::string user;
    std::string q;
    std::set<std::string> expected;
  };
  // Each row expects the exact set, so a page leaking to the wrong user fails just as a missing
  // one does. "harbour" stands only in the shared page's title, not in its text.
  const std::vector<Case> cases{
      {"owner", kAlice, "zeppelin", {shared_, personal_}},
      {"member", kBob, "zeppelin", {shared_}},
      {"viewer", kVera, "Zeppelin", {shared_}},
      {"other workspace", kCarol, "zeppelin", {carols_}},
      {"accent left out", kBob, "cafe", {shared_}},
      {"word being typed", kBob, "zepp", {shared_}},
      {"title alone", kBob, "harbour", {shared_}},
      {"nothing", kBob, "walrus", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.user, c.q), c.expected) << c.who;

  // The passage shows the match where the result list colours it: the query, lower-cased, is found in the
  // lower-cased excerpt exactly at the range the server names.
  const auto sources = search(kBob, "zeppelin");
  ASSERT_EQ(sources.size(), 1U);
  const std::string excerpt = sources[0]["excerpt"];
  ASSERT_EQ(sources[0]["match_ranges"].size(), 1U) << sources[0].dump();
  // The range is half-open and counts bytes: in an excerpt opening with "The zeppelin" it would be
  // 4 to 12, a length of 8.
  const std::size_t begin = sources[0]["match_ranges"][0][0];
  const std::size_t end = sources[0]["match_ranges"][0][1];
  EXPECT_EQ(excerpt.substr(begin, end - begin), "zeppelin");
  EXPECT_EQ(lowered(excerpt).find("zeppelin"), begin) << excerpt;
  EXPECT_EQ(sources[0]["title"], "Harbour notes");

  // A title match comes before a match in the text alone.
  write_page(personal_, "notes about the harbour");
  refresh(1);
  const auto ranked = search(kAlice, "harbour");
  ASSERT_EQ(ranked.size(), 2U);
  EXPECT_EQ(ranked[0]["id"], shared_);
  EXPECT_EQ(ranked[1]["id"], personal_);
  // A strict comparison, so the order above cannot come from a tie.
  EXPECT_GT(ranked[0]["score"].get<double>(), ranked[1]["score"].get<double>());
  // The shared page still holds the word, so the empty answer comes from narrowing the search to a
  // workspace Alice is not in.
  EXPECT_TRUE(search(kAlice, "zeppelin", std::string("&org_id=") + kOrgB).empty());
}

TEST_F(PageSearchTest, TheIndexFollowsAnEdit) {
  write_page(shared_, "Meeting about otters");
  refresh(1);
  EXPECT_EQ(found(kBob, "otters"), std::set<std::string>{shared_});
  write_page(shared_, "Meeting about beavers");
  refresh(1);
  EXPECT_EQ(found(kBob, "otters"), std::set<std::string>{});
  EXPECT_EQ(found(kBob, "beavers"), std::set<std::string>{shared_});
  // The same state written again changes nothing.
  write_page(shared_, "Meeting about beavers");
  // The write still raised the counter, from 2 to 3, so the 0 shows that a higher counter alone
  // does not make a page count as changed.
  refresh(0);
}

class PolledPageSearchTest : public PageSearchTest {
 protected:
  // The fixture's constructor runs before SetUp, so the server is already started with this
  // interval instead of the hour set by the base class.
  PolledPageSearchTest() { poll_interval_ = 20ms; }
};

TEST_F(PolledPageSearchTest, APageWrittenLaterIsFoundWithoutBeingAsked) {
  write_page(shared_, "A note on narwhals");
  // Real time, since clock_ is not moved in this test. The loop ends at the first hit or after
  // five seconds, and the check below it decides either way.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (found(kBob, "narwhals").empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(found(kBob, "narwhals"), std::set<std::string>{shared_});
}

// The pause is 30 s without an edit. Edits come at 0 s and 20 s; at 40 s only 20 s have passed
// since the last one, so nothing is listed, though the first is 40 s old. At 50 s the pause is
// full and one version appears.
TEST_F(PageSearchTest, AVersionIsListedAfterAnEditAndAPause) {
  const std::string path = "/api/documents/" + shared_ + "/versions";
  const auto list = [&](const std::string& user) {
    const Json answer = rest(user, "GET", path);
    EXPECT_EQ(answer["status"], 200) << answer.dump();
    return Json::parse(answer.value("text", "[]"));
  };
  write_page(shared_, "Draft one");
  refresh(1);
  clock_.advance(20s);
  write_page(shared_, "Draft one, longer");
  refresh(1);
  clock_.advance(20s);
  refresh(0);
  EXPECT_EQ(list(kBob), Json::array()) << "still typing 20 s ago";
  clock_.advance(10s);
  refresh(0);
  const Json versions = list(kBob);
  ASSERT_EQ(versions.size(), 1U) << versions.dump();
  EXPECT_EQ(versions[0]["version_number"], 1);
  // "Draft one, longer" has 17 characters, so the version holds the text after the last edit, and
  // "Draft one" got no version of its own.
  EXPECT_EQ(versions[0]["char_count"], 17);

  write_page(shared_, "Draft two\n\nWith a second paragraph");
  refresh(1);
  clock_.advance(30s);
  refresh(0);
  const Json both = list(kBob);
  ASSERT_EQ(both.size(), 2U) << both.dump();
  EXPECT_EQ(both[0]["version_number"], 2);
  // The diff of version 2 sets it against version 1, with paragraphs parted by a blank line.
  const Json answer = rest(kBob, "GET", path + "/2/diff");
  ASSERT_EQ(answer["status"], 200) << answer.dump();
  EXPECT_EQ(Json::parse(answer["text"].get<std::string>()),
            Json({{"old_text", "Draft one, longer"},
                  {"new_text", "Draft two\n\nWith a second paragraph"},
                  {"version_number", 2}}));
  // Someone outside the workspace gets 404, as if the document did not exist, rather than a
  // refusal that would confirm it.
  EXPECT_EQ(rest(kCarol, "GET", path)["status"], 404);
}

}  // namespace
}  // namespace devserver::testing
