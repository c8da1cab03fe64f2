// Which documents the list shows and in which order (the title filter against python3's str.lower as well), and the
// unread rule over the read maps.
#include "ui/document_list/document_list.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <python_oracle.hpp>
#include "base/clock.hpp"

namespace app::ui::document_list {
namespace {

using std::chrono::seconds;

// A short form of a list entry, with just the fields that the filter tests set; the times are
// small numbers of seconds whose order is all that matters.
struct ListedDoc {
  std::string id;
  std::string title;
  std::vector<std::string> tags;
  std::int64_t modified_seconds = 0;
};

DocumentListItem list_entry(const ListedDoc& doc) {
  DocumentListItem entry;
  entry.id = doc.id;
  entry.title = doc.title;
  entry.tags = doc.tags;
  // Seconds are counted from a default-constructed WallTime, so a larger number means a newer
  // document.
  entry.last_update = state::document_list::WallTime{} + seconds(doc.modified_seconds);
  return entry;
}

// Turns the returned pointers into ids, in the listed order, so that a failure prints readable
// names.
std::vector<std::string> listed_ids(const state::AppState& state) {
  std::vector<std::string> ids;
  for (const auto* entry : filtered_documents(state)) ids.push_back(entry->id);
  return ids;
}

TEST(DocumentListFilter, TitleAndTagFiltersAndNewestFirst) {
  struct Case {
    std::string name;
    std::string title_filter;
    std::set<std::string> selected_tags;
    std::vector<ListedDoc> documents;
    std::vector<std::string> expected;
  };
  // Tags match without regard to case, either whole or up to a slash: "work" accepts "WORK" and
  // "work/q3" but not "workshop". The sigma case works because ΟΣ lower-cases to ος with a final
  // sigma, which ends λόγος, while οσμή has the other sigma after its ο.
  const std::vector<Case> cases = {
      {"no filters: everything, newest first", "", {},
       {{"old", "Old", {}, 10}, {"new", "New", {}, 30}, {"mid", "Mid", {}, 20}},
       {"new", "mid", "old"}},
      {"capital A-umlaut B lists a small-case title", "\xC3\x84" "B", {},
       {{"hit", "Die \xC3\xA4" "bte", {}, 1}, {"miss", "ab", {}, 2}, {"caps", "X\xC3\x84" "BX", {}, 3}},
       {"caps", "hit"}},
      {"a one-letter filter is a character search in either case", "q", {},
       {{"a", "Quarter", {}, 3}, {"b", "faq", {}, 2}, {"c", "none", {}, 1}},
       {"a", "b"}},
      {"final sigma: the capital filter matches the word's end", "\xCE\x9F\xCE\xA3", {},  // ΟΣ
       {{"end", "\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82 \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82", {}, 2},  // οδός λόγος
        {"mid", "\xCE\xBF\xCF\x83\xCE\xBC\xCE\xAE", {}, 1}},                                           // οσμή
       {"end"}},
      {"selected Work and later need both, below a slash or equal", "", {"Work", "later"},
       {{"both", "1", {"work/q3", "Later"}, 4},
        {"work only", "2", {"work"}, 3},
        {"workshop", "3", {"workshop", "later"}, 2},
        {"exact both", "4", {"WORK", "later/x"}, 1}},
       {"both", "exact both"}},
      {"a selected parent does not list a document carrying only its prefix", "", {"work/q3"},
       {{"parent", "p", {"work"}, 2}, {"child", "c", {"Work/Q3/notes"}, 1}},
       {"child"}},
      {"both filters at once", "plan", {"ops"},
       {{"a", "Plan", {"ops"}, 1}, {"b", "Plan", {"dev"}, 2}, {"c", "Other", {"ops"}, 3}},
       {"a"}},
      {"equal times keep their order", "", {},
       {{"x", "", {}, 5}, {"y", "", {}, 9}, {"z", "", {}, 5}, {"w", "", {}, 9}},
       {"y", "w", "x", "z"}},
      {"everything filtered out", "zzz", {}, {{"a", "abc", {}, 1}}, {}},
  };
  for (const auto& c : cases) {
    state::AppState state;
    state.document_filter = c.title_filter;
    state.selected_tags = c.selected_tags;
    // The order of insertion matters, since documents of equal time are expected to keep it: x, y,
    // z, w with times 5, 9, 5, 9 come out as y, w, x, z.
    for (const auto& doc : c.documents) state.documents.push_back(list_entry(doc));
    EXPECT_EQ(listed_ids(state), c.expected) << c.name;
  }
}

TEST(DocumentListFilter, ResultRefersIntoTheStateAndLongListsStayStable) {
  state::AppState state;
  // Five times over 200 entries: an unstable sort shuffles entries of equal time in lists this long.
  for (int i = 0; i < 200; ++i) {
    // The times repeat as 0, 2, 4, 1, 3, so each of the five values is shared by 40 entries spread
    // over the whole list.
    state.documents.push_back(list_entry({"d" + std::to_string(i), "Doc", {}, (i * 7) % 5}));
  }
  const auto listed = filtered_documents(state);
  ASSERT_EQ(listed.size(), state.documents.size());
  std::vector<std::pair<std::int64_t, std::size_t>> expected;  // (time descending, position) order
  // The time is negated so that a plain ascending sort puts the newest first and breaks ties by
  // position: entry 2 gives (-4, 2) and stands before entry 7 with (-4, 7).
  for (std::size_t i = 0; i < state.documents.size(); ++i) expected.emplace_back(-static_cast<std::int64_t>((i * 7) % 5), i);
  std::ranges::sort(expected);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // The addresses must match, so the list points at the state's own documents. It becomes
    // invalid once that vector grows or goes away.
    EXPECT_EQ(listed[i], &state.documents[expected[i].second]) << i;
  }
}

TEST(DocumentListFilter, StampZeroIsListedFirstAsJustModified) {
  const base::ManualClock clock(state::document_list::WallTime{} + seconds(1'800'000'000));
  constexpr std::int64_t per_second = 65'536'000;
  state::AppState state;
  // The zero stamp sits between an old one and one that lies a single second before the clock. To
  // come first, it has to be taken as newer than that last one, not as the oldest time there is.
  for (const std::int64_t stamp : {1'700'000'000 * per_second, std::int64_t{0}, 1'799'999'999 * per_second}) {
    op_schema::Document document;
    document.id = std::to_string(stamp);
    document.modified = stamp;
    state.documents.push_back(state::document_list::build_item(document, std::nullopt, clock));
  }
  const auto listed = filtered_documents(state);
  ASSERT_EQ(listed.size(), 3U);
  EXPECT_EQ(listed[0], &state.documents[1]);
  EXPECT_EQ(listed[1], &state.documents[2]);
  EXPECT_EQ(listed[2], &state.documents[0]);
}

TEST(DocumentListFilter, TitleFilterAgreesWithPythonsStrLower) {
  // Letters whose lower-casing depends on context or expands (final sigma, dotted I, sharp s, Kelvin sign, the
  // title-case digraph), all older than both Unicode versions in play.
  const std::vector<std::string> pieces = {"a", "B", "\xCE\xA3", "\xCF\x83", "\xCF\x82", "\xC4\xB0", "i", "I",
                                           "\xC3\x9F", "\xE1\xBA\x9E", "\xE2\x84\xAA", "k", "\xC7\x85", "\xC3\x84",
                                           "\xC3\xA4", " ", "\xCE\x9F", "\xCE\xBF"};
  // A fixed seed, with the raw generator output reduced by remainder instead of a library
  // distribution, whose results may differ between standard libraries.
  std::mt19937 random(102);
  // Yields from zero to max_pieces - 1 pieces, so titles have up to six and may be empty.
  const auto text = [&](unsigned max_pieces) {
    std::string out;
    for (auto n = random() % max_pieces; n > 0; --n) out += pieces[random() % pieces.size()];
    return out;
  };
  state::AppState state;
  std::string titles;
  for (int i = 0; i < 400; ++i) {
    // All times are equal, so the list keeps the order of insertion, which is also the order in
    // which python3 enumerates the titles.
    state.documents.push_back(list_entry({std::to_string(i), text(7), {}, 0}));
    titles += state.documents.back().title + "\n";
  }
  // The last rounds take filters of ASCII alone, which are searched without lower-casing each title in full.
  const std::vector<std::string> ascii_filters = {"i", "k", "K", "ik", "Ki", "a b", "BA", "I"};
  for (std::size_t round = 0; round < 12 + ascii_filters.size(); ++round) {
    // One piece is always appended, so a random filter is never empty; it has one to three pieces.
    state.document_filter =
        round < 12 ? text(3) + pieces[random() % pieces.size()] : ascii_filters[round - 12];
    // The first line of the input is the filter and the rest are titles. The slice drops the empty
    // string that follows the final newline, and no piece contains a newline, so line numbers
    // equal document ids.
    const std::string expected = test_peers::run_python(
        "import sys\n"
        "lines = open(sys.argv[1], encoding='utf-8').read().split('\\n')\n"
        "needle = lines[0].lower()\n"
        "print(' '.join(str(i) for i, t in enumerate(lines[1:-1]) if needle in t.lower()))\n",
        state.document_filter + "\n" + titles);
    std::string ours;
    for (const auto& id : listed_ids(state)) ours += (ours.empty() ? "" : " ") + id;
    EXPECT_EQ(ours + "\n", expected) << state.document_filter;
  }
}

TEST(DocumentListUnread, ReadStampsAndCollectionMarks) {
  struct Case {
    std::string name;
    std::string collection_id;
    std::int64_t modified;
    bool expected;
  };
  // The mark under the empty id is far above the stamps used, so a lookup for a document without a
  // collection would wrongly make it read.
  const std::map<std::string, std::uint64_t> read_states = {{"doc", 100}};
  const std::map<std::string, std::uint64_t> marks = {{"c1", 500}, {"", 10'000}};
  // A document is unread only if its stamp is positive and greater than both its read stamp and
  // its collection's mark; equal counts as read. With 100 and 500, stamp 400 is read, and so is
  // 500, while 600 is unread.
  const std::vector<Case> cases = {
      {"read 100, mark 500, stamp 400", "c1", 400, false},
      {"read 100, mark 500, stamp 500", "c1", 500, false},
      {"read 100, mark 500, stamp 600", "c1", 600, true},
      {"no collection ignores the marks (an empty id too)", "", 400, true},
      {"no collection, stamp at the read stamp", "", 100, false},
      {"a collection without a mark", "c2", 101, true},
      {"stamp 0 is never unread", "c2", 0, false},
      {"a negative stamp is never unread", "", -5, false},
  };
  for (const auto& c : cases) {
    DocumentListItem entry;
    entry.id = "doc";
    entry.collection_id = c.collection_id;
    // The stamp is signed while the maps hold unsigned values. Converted without a check of its
    // sign, -5 would become a huge number and look unread.
    entry.modified_hlc = c.modified;
    EXPECT_EQ(is_unread(entry, read_states, marks), c.expected) << c.name;
  }
  DocumentListItem never_read;
  never_read.id = "other";
  never_read.modified_hlc = 1;
  EXPECT_TRUE(is_unread(never_read, {}, {})) << "never read nor marked: unread once its stamp is positive";
  // Converted to a signed number, this read stamp would become -1 and the stamp 1 would seem
  // newer, so the comparison has to be made unsigned.
  EXPECT_FALSE(is_unread(never_read, {{"other", UINT64_MAX}}, {})) << "a read stamp past the signed range";
}

}  // namespace
}  // namespace app::ui::document_list
