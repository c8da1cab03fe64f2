// The index of what users wrote: full-text matches (accents and letter case ignored, FTS5 syntax in a query taken
// as words), the passage around a match with its ranges, an edit replacing what a page is found by, and the
// versions saved from a page's text as time passes (moved by hand).
#include "body_index.hpp"

#include "seeded_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace devserver::body_index {
namespace {

using namespace std::chrono_literals;

class BodyIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = BodyIndex::open(dir_.path() / "bodies.sqlite3");
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    index_.emplace(std::move(*opened));
  }

  void put(const std::string& id, const std::string& text, std::int64_t at_ms = 0) {
    auto put = index_->put(id, text, at_ms);
    ASSERT_TRUE(put.has_value()) << put.error().message;
  }
  std::vector<std::string> found(const std::string& query) {
    auto hits = index_->search(query);
    EXPECT_TRUE(hits.has_value()) << query << ": " << hits.error().message;
    std::vector<std::string> ids;
    if (hits) {
      for (const auto& hit : *hits) ids.push_back(hit.document_id);
    }
    std::ranges::sort(ids);
    return ids;
  }
  // The numbers and texts of a page's saved versions, oldest first.
  std::vector<std::pair<std::int32_t, std::string>> versions(const std::string& id) {
    auto saved = index_->versions_of(id);
    EXPECT_TRUE(saved.has_value());
    std::vector<std::pair<std::int32_t, std::string>> out;
    if (saved) {
      for (const auto& version : *saved) out.emplace_back(version.version_number, version.text);
    }
    return out;
  }
  int save_due(std::int64_t now_ms, std::int32_t seed_last = 0) {
    auto saved = index_->save_due_versions(now_ms, timing_, "2026-12-17T08:00:00Z",
                                           [&](std::string_view) { return seed_last; });
    EXPECT_TRUE(saved.has_value()) << saved.error().message;
    return saved.value_or(-1);
  }

  devserver::testing::TempDir dir_;
  std::optional<BodyIndex> index_;
  const Timing timing_{30s, 5min};
};

TEST_F(BodyIndexTest, QueryWordsAreQuotedSoThatTheirSyntaxIsText) {
  struct Case {
    std::string query;
    std::string expected;
  };
  for (const auto& c : std::vector<Case>{{"plan", "\"plan\"*"},
                                         {"  launch   plan ", "\"launch\" \"plan\"*"},
                                         {"say \"hi\"", "\"say\" \"\"\"hi\"\"\"*"},
                                         {"a OR b", "\"a\" \"OR\" \"b\"*"},
                                         {"", ""},
                                         {" \t\n", ""}}) {
    EXPECT_EQ(fts_query(c.query), c.expected) << c.query;
  }

  put("d1", "The launch plan: NEAR the end, text:secret and a OR b");
  put("d2", "Nothing of that kind");
  // Each of these is FTS5 syntax when written raw: as words they find only the page that holds them, or nothing,
  // and never fail.
  struct Search {
    std::string query;
    std::vector<std::string> expected;
  };
  for (const auto& s : std::vector<Search>{{"NEAR(launch plan)", {}},
                                           {"text:secret", {"d1"}},
                                           {"a OR b", {"d1"}},
                                           {"kind OR launch", {}},
                                           {"launch*", {"d1"}},
                                           {"\"", {}},
                                           {"-", {}},
                                           {"(", {}},
                                           {"') OR 1=1 --", {}}}) {
    EXPECT_EQ(found(s.query), s.expected) << s.query;
  }
}

TEST_F(BodyIndexTest, WordsAreFoundWithoutTheirAccentsOrCaseAndByTheirStart) {
  put("cafe", "Notes from the Café Crème meeting");
  put("naive", "A naïve approach to Ærø ferries");
  put("plain", "Nothing accented here: cafe naive");
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  for (const auto& c : std::vector<Case>{{"cafe", {"cafe", "plain"}},
                                         {"CAFÉ crème", {"cafe"}},
                                         {"creme", {"cafe"}},
                                         {"naive", {"naive", "plain"}},
                                         {"naïve approach", {"naive"}},
                                         {"ærø", {"naive"}},
                                         {"accen", {"plain"}},
                                         {"meet", {"cafe"}},
                                         {"eeting", {}}}) {
    EXPECT_EQ(found(c.query), c.expected) << c.query;
  }
}

TEST_F(BodyIndexTest, TheExcerptIsThePassageAroundTheFirstMatchWithItsRanges) {
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "filler" + std::to_string(i) + " ";
  long_text += "the **Zeppelin** landed; zeppelins again ";
  for (int i = 40; i < 80; ++i) long_text += "tail" + std::to_string(i) + " ";
  put("long", long_text);

  struct Case {
    std::string id;
    const std::string& source;
    std::string query;
    std::vector<std::string> matched;  // the text at each range
    bool cut_before;
    bool cut_after;
  };
  const std::string short_text = "Café, then café again.";
  put("short", short_text);
  for (const auto& c : std::vector<Case>{{"long", long_text, "zeppelin", {"Zeppelin", "zeppelins"}, true, true},
                                         {"short", short_text, "cafe", {"Café", "café"}, false, false}}) {
    auto excerpts = index_->excerpts(c.query, {c.id, "long", "short", "missing"});
    ASSERT_TRUE(excerpts.has_value()) << excerpts.error().message;
    ASSERT_EQ(excerpts->size(), 1U) << "only the page that matches";
    ASSERT_TRUE(excerpts->contains(c.id)) << c.id;
    const Excerpt& passage = excerpts->at(c.id);
    std::vector<std::string> matched;
    for (const auto& [begin, end] : passage.ranges) {
      ASSERT_LE(begin, end);
      ASSERT_LE(end, passage.text.size());
      matched.push_back(passage.text.substr(begin, end - begin));
    }
    EXPECT_EQ(matched, c.matched) << passage.text;
    EXPECT_EQ(passage.text.starts_with("..."), c.cut_before) << passage.text;
    EXPECT_EQ(passage.text.ends_with("..."), c.cut_after) << passage.text;
    // Between its dots the passage is a stretch of the text that starts and ends at white space, never inside a
    // word, and keeps at most 80 bytes before the first match and 160 after it.
    std::string inner = passage.text;
    if (c.cut_before) inner.erase(0, 3);
    if (c.cut_after) inner.erase(inner.size() - 3);
    const auto at = c.source.find(inner);
    ASSERT_NE(at, std::string::npos) << passage.text;
    if (c.cut_before) {
      EXPECT_EQ(c.source[at - 1], ' ') << passage.text;
    }
    if (c.cut_after) {
      EXPECT_EQ(c.source[at + inner.size()], ' ') << passage.text;
    }
    EXPECT_LE(inner.size(), 80U + 160U + c.matched.front().size()) << passage.text;
  }
  auto missing = index_->excerpts("zeppelin", {"short"});
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->empty());
}

TEST_F(BodyIndexTest, AnEditReplacesWhatAPageIsFoundBy) {
  put("d1", "Draft about otters");
  EXPECT_EQ(found("otters"), std::vector<std::string>{"d1"});
  auto same = index_->put("d1", "Draft about otters", 5);
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(*same);
  put("d1", "Draft about beavers", 10);
  EXPECT_EQ(found("otters"), std::vector<std::string>{});
  EXPECT_EQ(found("beavers"), std::vector<std::string>{"d1"});
  EXPECT_EQ(found("draft"), std::vector<std::string>{"d1"});
  auto text = index_->text_of("d1");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, std::optional<std::string>("Draft about beavers"));
}

// Times in seconds from 0; the pause is 30 s and the longest wait 5 min.
TEST_F(BodyIndexTest, AVersionIsSavedAfterAPauseOrOnceEditingHasGoneOnTooLong) {
  const auto s = [](std::int64_t seconds) { return seconds * 1000; };

  // An edit, then a pause: nothing before 30 s of stillness, one version at 30 s, nothing more after it.
  put("paused", "first words", s(0));
  EXPECT_EQ(save_due(s(29)), 0);
  EXPECT_EQ(save_due(s(30)), 1);
  EXPECT_EQ(save_due(s(400)), 0);
  EXPECT_EQ(versions("paused"), (std::vector<std::pair<std::int32_t, std::string>>{{1, "first words"}}));

  // Typing on, every 20 s: still is never 30 s, so no version until the first unsaved change is 5 min old.
  std::string text = "typing";
  for (std::int64_t at = 0; at < 300; at += 20) {
    text += " more";
    put("typing", text, s(1000 + at));
    EXPECT_EQ(save_due(s(1000 + at + 19)), 0) << at;
    EXPECT_TRUE(versions("typing").empty()) << at;
  }
  EXPECT_EQ(save_due(s(1300)), 1);
  EXPECT_EQ(versions("typing"), (std::vector<std::pair<std::int32_t, std::string>>{{1, text}}));

  // Back to the saved text: no version repeats it. A further change is numbered after the seed's versions.
  put("paused", "other words", s(500));
  put("paused", "first words", s(510));
  EXPECT_EQ(save_due(s(600)), 0);
  put("seeded", "from the seed on", s(0));
  EXPECT_EQ(save_due(s(30), 4), 1);
  EXPECT_EQ(versions("seeded"), (std::vector<std::pair<std::int32_t, std::string>>{{5, "from the seed on"}}));
}

}  // namespace
}  // namespace devserver::body_index
