// The search stream's and the version history's answers over a caller's Snapshot: which documents match and in what
// order, the event stream's framing (read back line by line), the web mode, the refusals; the seed's versions.
#include "search_api.hpp"
#include "seed.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace devserver::search_api {
namespace {

using Json = nlohmann::json;

// Builds a record that a search may return: it holds a role, and a trashed_at of 0 means not in
// the trash. Tests that need something else change the field afterwards. The preview follows from
// the id, so an excerpt shows which document it came from.
op_schema::Document document(std::string id, std::string title, std::string org, std::int64_t created,
                             std::int64_t modified, std::int64_t trashed_at = 0) {
  op_schema::Document record;
  record.id = std::move(id);
  record.title = std::move(title);
  record.org_id = std::move(org);
  record.created = created;
  record.modified = modified;
  record.trashed_at = trashed_at;
  record.preview = "preview of " + record.id;
  record.effective_role = "editor";
  return record;
}

// The JSON value of every "data: " line; each block must hold exactly one and end with a blank line.
std::vector<Json> events_of(const std::string& body) {
  std::vector<Json> events;
  std::size_t at = 0;
  // An empty body yields no events. Without the break below, a missing terminator would make end
  // npos and the next offset meaningless.
  while (at < body.size()) {
    const auto end = body.find("\n\n", at);
    EXPECT_NE(end, std::string::npos) << "an unfinished block: " << body.substr(at);
    if (end == std::string::npos) break;
    const std::string block = body.substr(at, end - at);
    EXPECT_TRUE(block.starts_with("data: ") && block.find('\n') == std::string::npos) << block;
    // The 6 skips "data: ". The check above does not stop the function, so a malformed block is
    // reported there and may then throw here.
    events.push_back(Json::parse(block.substr(6)));
    at = end + 2;
  }
  return events;
}

// Checks the shape of a successful stream on the way: status 200, source events only, and one
// closing "complete" event. A search without matches thus returns an empty list, while a stream
// without any event fails.
std::vector<std::string> titles(const rest::Answer& answer) {
  EXPECT_EQ(answer.status, 200) << answer.body;
  std::vector<std::string> out;
  const auto events = events_of(answer.body);
  EXPECT_FALSE(events.empty());
  // back() on an empty vector is undefined, and the EXPECT above does not return.
  if (events.empty()) return out;
  EXPECT_EQ(events.back(), Json({{"type", "complete"}}));
  // The bound leaves out the last event, the "complete" one checked above.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["type"], "source");
    out.push_back(events[i]["source"]["title"].get<std::string>());
  }
  return out;
}

TEST(SearchApiTest, MatchesTitlesAndOrdersThemAsAsked) {
  op_schema::Snapshot snapshot;
  // Creation times rise from d1 to d4 while edit times fall, so sorting by the wrong field gives a
  // visibly different order. d3 does not match the title query, and d5 matches but is in the
  // trash.
  snapshot.documents = {document("d1", "Weekly report", "o1", 10, 40), document("d2", "Report draft", "o1", 20, 30),
                        document("d3", "Recipes", "o1", 30, 20), document("d4", "REPORT archive", "o2", 40, 10),
                        document("d5", "Old report", "o1", 50, 50, 99)};
  struct Case {
    SearchQuery query;
    std::vector<std::string> expected;
  };
  // Each query lists text, mode, sort and workspace. With no sort, the two titles that begin with
  // "report" come before "Weekly report", although that one was edited last. The created_oldest
  // row also filters on o1, which drops d4 and leaves creation times 10 and 20.
  const std::vector<Case> cases{
      {{"report", "knowledge_base", "", ""}, {"Report draft", "REPORT archive", "Weekly report"}},
      {{"report", "knowledge_base", "last_edited_newest", ""}, {"Weekly report", "Report draft", "REPORT archive"}},
      {{"report", "knowledge_base", "last_edited_oldest", ""}, {"REPORT archive", "Report draft", "Weekly report"}},
      {{"report", "knowledge_base", "created_newest", ""}, {"REPORT archive", "Report draft", "Weekly report"}},
      {{"report", "knowledge_base", "created_oldest", "o1"}, {"Weekly report", "Report draft"}},
      {{"nothing", "knowledge_base", "", ""}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(titles(search_answer(snapshot, c.query)), c.expected) << c.query.q << " " << c.query.sort;
  }

  // Compared as a whole, so a field added to or missing from a source event fails here.
  const auto events = events_of(search_answer(snapshot, {"weekly", "knowledge_base", "", ""}).body);
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0], Json::parse(R"({"type": "source", "source": {"type": "document", "id": "d1",
      "title": "Weekly report", "excerpt": "preview of d1", "score": 1.0, "doc_kind": "regular"}})"));

  // Three titles match "report", yet web mode sends no source event, just one text event and the
  // closing one.
  const auto web = events_of(search_answer(snapshot, {"report", "web", "", ""}).body);
  ASSERT_EQ(web.size(), 2U);
  EXPECT_EQ(web[0]["type"], "text");
  EXPECT_EQ(web[1]["type"], "complete");

  // An unknown mode or sort is refused instead of falling back to a default.
  EXPECT_EQ(search_answer(snapshot, {"report", "other", "", ""}).status, 400);
  EXPECT_EQ(search_answer(snapshot, {"report", "knowledge_base", "alphabetical", ""}).status, 400);
}

// A document made in a collection carries no workspace id: the workspace filter finds it through its collection.
TEST(SearchApiTest, FindsADocumentOfACollectionInItsCollectionsWorkspace) {
  // d1 gets its workspace through c1, which belongs to o1. The collection of d2 is not in the
  // snapshot, so no workspace can be found for it and neither filter may return it.
  op_schema::Snapshot snapshot;
  op_schema::Collection plans;
  plans.id = "c1";
  plans.org_id = "o1";
  auto in_plans = document("d1", "Launch report", "", 10, 10);
  in_plans.collection_id = "c1";
  auto elsewhere = document("d2", "Lost report", "", 20, 20);
  elsewhere.collection_id = "gone";
  snapshot.collections = {plans};
  snapshot.documents = {in_plans, elsewhere, document("d3", "Other report", "o2", 30, 30)};
  EXPECT_EQ(titles(search_answer(snapshot, {"report", "knowledge_base", "", "o1"})),
            std::vector<std::string>{"Launch report"});
  EXPECT_EQ(titles(search_answer(snapshot, {"report", "knowledge_base", "", "o2"})),
            std::vector<std::string>{"Other report"});
}

// What the text index found joins the title matches: below every title match, by relevance, with the passage and
// its ranges as the excerpt; records the caller holds no role on, and trash, stay out; at most kMostSources go out.
TEST(SearchApiTest, TextMatchesRankBelowTitleMatchesAndShowTheirPassage) {
  op_schema::Snapshot snapshot;
  // An empty effective_role means that the caller holds no role. The index rates this document
  // 9.0, so without the role check it would come ahead of d2.
  auto hidden = document("d4", "Someone's own", "o1", 40, 40);
  hidden.effective_role.clear();
  snapshot.documents = {document("d1", "Report", "o1", 10, 10), document("d3", "Misc", "o1", 30, 30),
                        document("d2", "Notes", "o1", 20, 20), hidden, document("d5", "Old", "o1", 50, 50, 99),
                        document("d6", "Reports of the week", "o1", 60, 60)};
  BodySearch bodies;
  // d6 matches by title as well, so its low 0.1 must not push it below the text matches; d1 is
  // found by title alone. d5 has a high score but is in the trash.
  bodies.relevance = {{"d2", 5.0}, {"d3", 0.5}, {"d4", 9.0}, {"d5", 9.0}, {"d6", 0.1}};
  // Called with document ids, it returns the passages it has. Leaving out d6 exercises the
  // fallback to the preview. In "...the report of d2" the word "report" starts at offset 7 and
  // ends before 13, so the range's end is exclusive.
  bodies.excerpts = [](const std::vector<std::string>& ids) {
    std::unordered_map<std::string, BodyExcerpt> passages;
    for (const auto& id : ids) {
      if (id != "d6") passages.emplace(id, BodyExcerpt{"...the report of " + id, {{7, 13}}});
    }
    return passages;
  };
  const auto events = events_of(search_answer(snapshot, {"report", "knowledge_base", "", ""}, bodies).body);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) ids.push_back(events[i]["source"]["id"]);
  // d6 and d1 match by title; d2 (5.0) and d3 (0.5) follow by relevance.
  EXPECT_EQ(ids, (std::vector<std::string>{"d6", "d1", "d2", "d3"}));
  EXPECT_EQ(events[2]["source"]["excerpt"], "...the report of d2");
  EXPECT_EQ(events[2]["source"]["match_ranges"], Json::parse("[[7, 13]]"));
  EXPECT_FALSE(events[1]["source"].contains("match_ranges")) << "a title match shows its preview";
  EXPECT_EQ(events[0]["source"]["excerpt"], "preview of d6") << "no passage: the preview";
  // The same matches by date: the text matches are sorted with the others.
  const auto newest = events_of(search_answer(snapshot, {"report", "knowledge_base", "created_newest", ""}, bodies).body);
  // Creation times are 60 for d6 and 30 for d3, so d3 moves up from last place: with a date order,
  // title matches no longer come first.
  EXPECT_EQ(newest[0]["source"]["id"], "d6");
  EXPECT_EQ(newest[1]["source"]["id"], "d3");

  // No title contains "word", so all 60 documents come from the index alone. Relevance rises with
  // i up to 60.0 for m59, which the snapshot lists last, so the cap has to be applied after
  // sorting.
  op_schema::Snapshot many;
  BodySearch everywhere;
  for (int i = 0; i < 60; ++i) {
    many.documents.push_back(document("m" + std::to_string(i), "Page", "o1", i, i));
    everywhere.relevance.emplace("m" + std::to_string(i), 1.0 + i);
  }
  const auto capped = events_of(search_answer(many, {"word", "knowledge_base", "", ""}, everywhere).body);
  // The extra one is the closing "complete" event.
  ASSERT_EQ(capped.size(), kMostSources + 1);
  EXPECT_EQ(capped.front()["source"]["id"], "m59") << "the most relevant first";
}

TEST(SearchApiTest, VersionsOfVisibleDocuments) {
  // d1 has versions 1 and 3 but no 2, so the previous version cannot be found by subtracting one.
  // d2 has a version too, but its document is in the trash.
  const auto seed = parse_seed(R"({"versions": [
      {"document_id": "d1", "version_number": 1, "created_at": "t1", "text": "one\n"},
      {"document_id": "d1", "version_number": 3, "created_at": "t3", "text": "three €\n"},
      {"document_id": "d2", "version_number": 1, "created_at": "t", "text": "trashed"}]})");
  ASSERT_TRUE(seed.has_value()) << seed.error();
  op_schema::Snapshot snapshot;
  snapshot.documents = {document("d1", "A", "o1", 1, 1), document("d2", "B", "o1", 1, 1, 5)};
  // Takes the part of the path after /api/documents and puts those two segments in front, as
  // versions_answer expects the whole path.
  const auto answer = [&](std::vector<std::string> segments) {
    segments.insert(segments.begin(), {"api", "documents"});
    return versions_answer(snapshot, seed->versions, segments);
  };

  const auto list = answer({"d1", "versions"});
  ASSERT_EQ(list.status, 200);
  // Newest first. char_count counts characters, not bytes: "three €\n" has 8 characters, though
  // the euro sign alone takes three bytes in UTF-8.
  EXPECT_EQ(Json::parse(list.body), Json::parse(R"([{"version_number": 3, "created_at": "t3", "char_count": 8},
                                                    {"version_number": 1, "created_at": "t1", "char_count": 4}])"));
  // Version 3 is compared with version 1, the nearest earlier one that exists; version 1 has none
  // before it, so its old text is empty.
  EXPECT_EQ(Json::parse(answer({"d1", "versions", "3", "diff"}).body),
            Json({{"old_text", "one\n"}, {"new_text", "three €\n"}, {"version_number", 3}}));
  EXPECT_EQ(Json::parse(answer({"d1", "versions", "1", "diff"}).body),
            Json({{"old_text", ""}, {"new_text", "one\n"}, {"version_number", 1}}));

  struct Refusal {
    std::vector<std::string> segments;
    int status;
  };
  // In order: a trashed document, one not in the snapshot, a version that does not exist, a
  // version that is not a number (the only 400), and a path without its final "diff".
  for (const auto& refusal : std::vector<Refusal>{{{"d2", "versions"}, 404},
                                                  {{"d9", "versions"}, 404},
                                                  {{"d1", "versions", "2", "diff"}, 404},
                                                  {{"d1", "versions", "x", "diff"}, 400},
                                                  {{"d1", "versions", "1"}, 404}}) {
    EXPECT_EQ(answer(refusal.segments).status, refusal.status) << refusal.segments[0] << " " << refusal.segments.size();
  }

  // 2147483648 is one more than a signed 32-bit integer can hold; the seed is refused instead of
  // the number wrapping round.
  EXPECT_FALSE(parse_seed(R"({"versions": [{"document_id": "d", "version_number": 2147483648, "created_at": "t",
                                            "text": ""}]})").has_value());
}

}  // namespace
}  // namespace devserver::search_api
