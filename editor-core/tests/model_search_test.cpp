/*
 * Covers text search in two layers: find_matches, which scans a document for a query, and
 * SearchPlugin, which keeps the query, the matches and a current index in the editor state. The
 * plugin is driven by metadata on transactions, where the key is the command and the value its
 * argument. Applying a transaction gives a new state that replaces the old one, and the search
 * state is read back from it. Matches are half-open ranges of document positions.
 */
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/search.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_core::model::search {
namespace {

using namespace editor_core::test;

// After a hit the scan goes on from its end: in "aaa" the match 4..6 leaves a single "a", too
// short for "aa". Texts are searched one by one, so "wo" followed by a bold "rd" does not contain
// "word".
TEST(FindMatchesTest, Table) {
  // Every document starts its first paragraph's text at 4 (an empty title before it).
  struct Case {
    std::string label;
    Node document;
    std::string query;
    std::vector<Match> expected;
  };
  const Case cases[] = {
      {"case-insensitive", doc(title(), p("ABxAB")), "ab", {{4, 6}, {7, 9}}},
      {"query case does not matter", doc(title(), p("abxab")), "AB", {{4, 6}, {7, 9}}},
      {"no overlapping matches", doc(title(), p("aaa")), "aa", {{4, 6}}},
      {"matches do not cross a mark boundary", doc(title(), p("wo", bold("rd"))), "word", {}},
      {"each text piece is searched", doc(title(), p("ab", bold("ab"))), "ab", {{4, 6}, {6, 8}}},
      {"the title is searched too", doc(title("Find"), p("find")), "find", {{2, 6}, {8, 12}}},
      {"positions count characters", doc(title(), p("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xC3\x89T\xC3\x89")),
       "\xC3\xA9t\xC3\xA9", {{4, 7}, {10, 13}}},
      // The capital I with dot above lower-cases to two characters; the match after it
      // still lands on the original characters.
      {"after a capital I with dot above", doc(title(), p("\xC4\xB0x ab")), "ab", {{7, 9}}},
      // Part of what that I became covers the whole I.
      {"a hit inside a lengthened character", doc(title(), p("x\xC4\xB0")), "i", {{5, 6}}},
      {"empty query finds nothing", doc(title(), p("abc")), "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_matches(c.document, c.query), c.expected) << c.label;
}

class SearchPluginTest : public ::testing::Test {
 protected:
  // "one two one two one" in the paragraph from 4: matches of "one" at 4, 12, 20.
  SearchPluginTest()
      : state_(EditorState::create(doc(title(), p("one two one two one"), p("")), schema(), std::pair{4, 4},
                                   {std::make_shared<SearchPlugin>()})) {}

  // The transaction carries metadata and no steps, so the document stays as it is and only plugin
  // state can change.
  void command(const std::string& key, const std::string& value = "") {
    Transaction tr = state_.tr();
    tr.set_meta(key, value);
    state_ = state_.apply(tr);
  }
  // Relies on the plugin registered in the constructor, as the pointer is not checked. Do not keep
  // the reference across command(), which assigns a new state to state_.
  const SearchState& search() const { return *state_.plugin_state_by_type<SearchState>(); }
  std::optional<std::size_t> current() const { return search().current_index; }

  EditorState state_;
};

// A query with matches makes the first one current, and one without leaves no current match.
// Clearing the index keeps the matches, whereas clearSearch goes back to the default state, query
// included.
TEST_F(SearchPluginTest, QueryAndWrappingNavigation) {
  EXPECT_EQ(search(), SearchState{});
  command("setSearchQuery", "ONE");
  EXPECT_EQ(search().query, "ONE");
  EXPECT_EQ(search().matches, (std::vector<Match>{{4, 7}, {12, 15}, {20, 23}}));
  EXPECT_EQ(current(), 0u);
  command("prevMatch");
  EXPECT_EQ(current(), 2u) << "from the first to the last";
  command("nextMatch");
  EXPECT_EQ(current(), 0u) << "from the last to the first";
  command("nextMatch");
  EXPECT_EQ(current(), 1u);
  command("clearCurrentIndex");
  EXPECT_EQ(current(), std::nullopt);
  command("nextMatch");
  EXPECT_EQ(current(), std::nullopt) << "no current match, none is started";
  EXPECT_EQ(search().matches.size(), 3u);
  command("setSearchQuery", "absent");
  EXPECT_TRUE(search().matches.empty());
  EXPECT_EQ(current(), std::nullopt);
  command("setSearchQuery", "two");
  command("clearSearch");
  EXPECT_EQ(search(), SearchState{});
}

// The index starts at 1, so a rejected value shows as 1 and an accepted one as 0 or 2. Rejected
// are 3, which is out of range for three matches, signs without digits, negative numbers, stray
// characters, the empty string and a number too large to hold.
TEST_F(SearchPluginTest, SetCurrentIndexParsing) {
  struct Case {
    std::string value;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"2", 2}, {"+2", 2}, {"0", 0}, {"3", 1}, {"-1", 1}, {"+", 1}, {"-", 1}, {"2a", 1}, {"", 1}, {" 2", 1},
      {"99999999999999999999999", 1}, {"+-2", 1},
  };
  for (const auto& c : cases) {
    // Setting the query again puts the index back to 0, whatever the row before left behind, and
    // nextMatch then moves it to 1.
    command("setSearchQuery", "one");
    command("nextMatch");
    ASSERT_EQ(current(), 1u);
    command("setCurrentIndex", c.value);
    EXPECT_EQ(current(), c.expected) << "value \"" << c.value << "\"";
  }
}

// Matches are mapped through the edit and not searched for again. Two characters inserted at 4
// move both by 2; deleting 10..13 leaves the first as the empty range at 10, which a new search
// would not report, and moves the second back by 3.
TEST_F(SearchPluginTest, MatchesFollowEdits) {
  command("setSearchQuery", "two");
  ASSERT_EQ(search().matches, (std::vector<Match>{{8, 11}, {16, 19}}));
  Transaction typing = state_.tr();
  ASSERT_TRUE(typing.insert_text(4, "xy"));
  state_ = state_.apply(typing);
  EXPECT_EQ(search().matches, (std::vector<Match>{{10, 13}, {18, 21}}));
  EXPECT_EQ(current(), 0u);

  Transaction deleting = state_.tr();
  ASSERT_TRUE(deleting.delete_range(10, 13));
  state_ = state_.apply(deleting);
  EXPECT_EQ(search().matches, (std::vector<Match>{{10, 10}, {15, 18}})) << "the deleted match collapses";
  EXPECT_EQ(search().query, "two");
}

}  // namespace
}  // namespace editor_core::model::search
