// The search record reader and the offline search: scores, snippets and order.
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/utf8.hpp"
#include "store_fixture.hpp"
#include "sync_lib/search.hpp"

namespace sync_lib::testing {
namespace {

using Kind = SyncError::Kind;
using ::testing::ElementsAre;

TEST(SearchRecordReaderTest, ReadsObjectsAndArraysAndNamesWhatIsWrong) {
  struct Case {
    std::string json;
    std::string error;  // empty: reads
  };
  // The order matters, as cases 0 and 2 are read again below by index. The second case mixes key
  // order and whitespace, leaves out the tags and carries an unknown object whose own repeated
  // title must not count as a duplicate.
  const std::vector<Case> cases = {
      {R"({"document_id":"d","title":"T","content_text":"C","modified_hlc":-5,"tags":["a"],"owner_name":"O"})", ""},
      {R"( { "owner_name" : "O", "extra": {"title": 1, "title": 2}, "modified_hlc": 9223372036854775807,
            "content_text":"C", "title":"T", "document_id":"d" } )", ""},
      {R"(["d","T","C",1])", ""},
      {R"(["d","T","C",1,["a"],"O"])", ""},
      {R"({"document_id":"d","content_text":"C","modified_hlc":1})", "missing field `title`"},
      {R"({"document_id":"d","title":"T","content_text":"C"})", "missing field `modified_hlc`"},
      {R"({"document_id":"d","title":"T","content_text":"C","modified_hlc":1,"tags":[],"tags":["x"]})",
       "duplicate field `tags`"},
      {R"(["d","T","C"])", "invalid length 3, expected struct DocumentSearchIndex with 6 elements"},
      {R"(["d","T","C",1,[],"O",7])", "invalid length 7, expected fewer elements in array"},
      {R"({"document_id":"d","title":"T","content_text":"C","modified_hlc":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"document_id":"d","title":"T","content_text":"C","modified_hlc":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"document_id":"d","title":"T","content_text":"C","modified_hlc":1,"tags":["a",2]})",
       "invalid type: integer `2`, expected a string"},
      {R"({"document_id":"d","title":"T","content_text":"C","modified_hlc":1,"tags":null})",
       "invalid type: null, expected a sequence"},
      {R"({"document_id":"d","title":"T","content_text":"C","modified_hlc":1} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    const auto read = DocumentSearchIndex::from_json(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << c.json << ": " << read.error();
    } else {
      // Stops here on an unexpected success, because error() may not be called on a result that
      // holds a value.
      ASSERT_FALSE(read.has_value()) << c.json;
      EXPECT_EQ(read.error(), c.error);
    }
  }
  const auto full = DocumentSearchIndex::from_json(cases[0].json).value();
  // The text comes back unchanged only because case 0 is already compact and has its keys in the
  // writer's order.
  EXPECT_EQ(full.to_json(), cases[0].json);
  // The four-element array: the tags and the owner may be left off its end and then read as empty.
  const auto short_form = DocumentSearchIndex::from_json(cases[2].json).value();
  EXPECT_TRUE(short_form.tags.empty());
  EXPECT_EQ(short_form.owner_name, "");
  EXPECT_FALSE(DocumentSearchIndex::from_json("{").has_value());
}

// Puts index records straight into the store, without documents, and searches them against a
// manual clock, so that a score depends only on the fields a test sets.
class SearchTest : public StoreFixture {
 public:
  // 2023-11-14, well after every stamp below except the future one.
  base::ManualClock wall;
  // Must stay declared after wall, since members are initialised in declaration order and this one
  // reads the clock.
  const std::int64_t now_ms = wall.unix_millis();

  // The default stamp of 0 lies far enough back to earn no recency, which leaves the other parts
  // of the score exact.
  void add(std::string id, std::string title, std::string content, std::vector<std::string> tags = {},
           std::string owner = "", std::int64_t modified_hlc = 0) {
    // The record takes the stamp before the tags, unlike the parameter list, where it comes last.
    DocumentSearchIndex record{std::move(id), std::move(title), std::move(content), modified_hlc,
                               std::move(tags), std::move(owner)};
    // Uses the record's id because the parameter has been moved from. Text that is not UTF-8 would
    // make value() throw.
    raw_put(KvTable::DocumentSearchIndex, record.document_id, bytes(record.to_json().value()));
  }
  std::vector<DocumentSearchHit> search(std::string_view query) {
    auto hits = local_store::search_documents(*store, query, wall);
    // The streamed message is evaluated only when the check fails, so error() is not touched on
    // success.
    EXPECT_TRUE(hits.has_value()) << hits.error().to_string();
    // A failed search is recorded above and then gives no hits, so the calling test carries on.
    return hits.value_or(std::vector<DocumentSearchHit>{});
  }
  // Runs a new search on every call and returns -1 when the id is not among the hits.
  float score_of(std::string_view query, std::string_view id) {
    for (const auto& hit : search(query)) {
      if (hit.document_id == id) return hit.score;
    }
    return -1;
  }
};

TEST_F(SearchTest, ScoresAddTheirPartsAsTheExamplesGive) {
  add("title-equal", "plan", "x");
  add("title-prefix", "Plan B", "x");
  add("title-inside", "Plan", "x");
  // Twelve matches, but the text part is 1 plus 0.5 for each match up to ten, hence 1 + 0.5 * 10 =
  // 6.
  add("text-12", "t", std::string("ab ab ab ab ab ab ab ab ab ab ab ab"));
  // Matches do not overlap: "aa" is found twice in "aaaa", which gives 1 + 0.5 * 2 = 2. Counting
  // overlaps would find three and give 2.5.
  add("text-overlap", "t", "aaaa");
  add("tag-exact", "t", "x", {"Design"});
  add("tag-part", "t", "x", {"designers"});
  add("tag-title", "#design notes", "x");
  add("owner-exact", "t", "x", {}, "Ann");
  add("owner-part", "t", "x", {}, "Annabel");
  add("sigma", "ΟΔΟΣ", "x");
  struct Case {
    std::string query;
    std::string id;
    float score;  // -1: no hit
  };
  // Titles compare without regard to case: 100 when equal, 50 as a prefix, 25 inside. A query
  // starting with # scores tags 40 or 15 and owners 30 or 10, for a whole or a partial match, and
  // can still match a title that contains the # itself.
  const std::vector<Case> cases = {
      {"Plan", "title-equal", 100},  {"pla", "title-prefix", 50}, {"an", "title-inside", 25},
      {"ab", "text-12", 6},          {"aa", "text-overlap", 2},   {"#design", "tag-exact", 40},
      {"#design", "tag-part", 15},   {"#design", "tag-title", 50}, {"#ann", "owner-exact", 30},
      {"#ann", "owner-part", 10},    {"###", "tag-exact", -1},    {"#nobody", "owner-exact", -1},
      {"ΟΔΟΣ", "sigma", 100},        {"οδος", "sigma", 100},
      {"οδοσ", "sigma", -1},  // a capital sigma at the end of a word lowers to the final form
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(score_of(c.query, c.id), c.score) << c.query << " " << c.id;
}

TEST_F(SearchTest, RecencyAddsUpToTwoForTheLastSixtyDays) {
  const auto stamp = [&](std::int64_t days_ago) {
    // A stamp holds Unix milliseconds above its low 16 bits, which are zero here. One day is
    // 86,400,000 ms.
    return (now_ms - days_ago * 86'400'000) << 16;
  };
  add("d-now", "", "q", {}, "", stamp(0));
  add("d-30", "", "q", {}, "", stamp(30));
  add("d-90", "", "q", {}, "", stamp(90));
  add("d-future", "", "q", {}, "", stamp(-30));
  add("d-negative", "", "q", {}, "", -1);
  // One match of "q" in the content gives 1 + 0.5, and the empty title adds nothing.
  const float text_part = 1.5f;
  EXPECT_FLOAT_EQ(score_of("q", "d-now"), text_part + 2);
  // The bonus falls in a straight line from 2 at age zero to 0 at 60 days, so 30 days leave 1.
  EXPECT_FLOAT_EQ(score_of("q", "d-30"), text_part + 1);
  EXPECT_FLOAT_EQ(score_of("q", "d-90"), text_part);
  // The line continues for stamps ahead of the clock: 30 days in the future add 3, not 2.
  EXPECT_FLOAT_EQ(score_of("q", "d-future"), text_part + 3);
  EXPECT_FLOAT_EQ(score_of("q", "d-negative"), text_part);
}

TEST_F(SearchTest, SnippetsCutAroundTheMatchOnCharacterBoundaries) {
  // Seventy characters on each side exceed the 50 bytes of context, so both ends have to be cut.
  const std::string long_text = std::string(70, 'a') + "needle" + std::string(70, 'b');
  add("around", "t", long_text);
  add("short", "t", "0123456789needle0123456789ab");
  add("boundary", "t", std::string("é").append(std::string("é")).append(std::string(58, 'z')) + "éxneedle");
  add("tag-only", "t", std::string(60, 'c') + "ü" + std::string(60, 'd'), {"needle"});
  add("lengthened", "t", [] {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "İ";
    return text + "needle";
  }());
  // Looking up an id that was not found yields an empty snippet, so a missing hit fails its
  // comparison below.
  std::map<std::string, std::string> snippets;
  for (const auto& hit : search("needle")) snippets[hit.document_id] = hit.snippet;
  EXPECT_EQ(snippets["around"], "..." + std::string(50, 'a') + "needle" + std::string(50, 'b') + "...");
  // The dots are added on both sides even when the context reaches the ends of the text.
  EXPECT_EQ(snippets["short"], "...0123456789needle0123456789ab...");
  // The content has no match, so the snippet is its beginning, without dots: 60 c, the two-byte ü
  // and 39 d make 101 bytes.
  EXPECT_EQ(snippets["tag-only"].size(), 101u) << "100 characters, one of them two bytes";
  // İ takes two bytes but three once lowered, so the match lies at byte 180 of the lowered text
  // while the original has only 126 bytes. No text is left between the dots.
  EXPECT_EQ(snippets["lengthened"], "......");
  const auto boundary = snippets["boundary"];
  EXPECT_TRUE(base::utf8::is_valid(boundary)) << boundary;

  std::vector<std::string> all;
  for (const auto& hit : search("")) all.push_back(hit.snippet);
  EXPECT_EQ(all.size(), 5u) << "an empty query matches everything";
}

TEST_F(SearchTest, AnEmptyQueryMatchesEveryRecord) {
  add("d-1", "Title", "Title\n" + std::string(48, 'x') + "ééé");
  add("d-2", "", "\n");
  const auto hits = search("");
  ASSERT_EQ(hits.size(), 2u);
  // d-2 leads with 102 against 56, although d-1 comes first by id.
  EXPECT_EQ(hits[0].document_id, "d-2");
  EXPECT_FLOAT_EQ(hits[0].score, 100 + 1 + 0.5f * 2) << "empty title equals the query; 1 character + 1";
  EXPECT_EQ(hits[0].snippet, "...\n...");
  // Every title starts with the empty query, which gives 50. The content would count 58 matches,
  // one more than its characters, but the limit of ten applies.
  EXPECT_FLOAT_EQ(hits[1].score, 50 + 1 + 0.5f * 10);
  EXPECT_EQ(hits[1].snippet, "...Title\n" + std::string(44, 'x') + "...")
      << "the first 50 bytes, extended to a character boundary";
}

TEST_F(SearchTest, EqualScoresKeepIdOrderAndABadRecordFailsTheSearch) {
  // Added in reverse, so the expected order cannot come from insertion.
  add("d-b", "same", "x");
  add("d-a", "same", "x");
  // Only a prefix match, so 50 + 1.5 stays below the 100 of the equal titles.
  add("d-c", "same better", "same");
  std::vector<std::string> ids;
  for (const auto& hit : search("same")) ids.push_back(hit.document_id);
  EXPECT_THAT(ids, ElementsAre("d-a", "d-b", "d-c"));

  // The key and the id are fine, but the title is missing. The search reports the reader's message
  // instead of skipping the record.
  raw_put(KvTable::DocumentSearchIndex, "d-z", bytes(R"({"document_id":"d-z"})"));
  const auto failed = local_store::search_documents(*store, "same", wall);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), Kind::JsonSerialization);
  EXPECT_EQ(failed.error().text(), "missing field `title`");
}

}  // namespace
}  // namespace sync_lib::testing
