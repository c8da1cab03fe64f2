// The search results' texts: excerpts cleaned of markdown and cut to a window of words, the query's matches found
// in any letter case (against python3's str.lower on random texts with letters whose lower case differs in length),
// the tag chips' query and the tag colours.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <python_oracle.hpp>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "ui/search_popup/excerpt.hpp"
#include "ui/search_popup/highlight.hpp"

namespace app::ui::search_popup {
namespace {

// "w0 w1 … w{n-1}" with `marked` in place of word `at` (none when `at` is past the end).
std::string numbered_words(std::size_t count, std::size_t at = SIZE_MAX, const std::string& marked = "") {
  std::vector<std::string> words;
  // The default `at`, SIZE_MAX, is an index the loop never reaches, so numbered_words(40) is plain
  // w0 to w39.
  for (std::size_t i = 0; i < count; ++i) words.push_back(i == at ? marked : fmt::format("w{}", i));
  return fmt::format("{}", fmt::join(words, " "));
}

// Both ends are included: word_range(60, 89) is 30 words. The window sums below depend on it.
std::string word_range(std::size_t first, std::size_t last) {
  std::vector<std::string> words;
  for (std::size_t i = first; i <= last; ++i) words.push_back(fmt::format("w{}", i));
  return fmt::format("{}", fmt::join(words, " "));
}

// The window holds 40 words and puts the match 20 words in when both sides have room: a match at
// 30 keeps words 10 to 49. Near the end of the excerpt the window slides back to stay full, and
// without a match it keeps words 0 to 39. Dots stand only on a side where words were dropped.
TEST(SearchExcerpt, CleansMarkdownAndCutsLongPassagesAroundTheFirstMatch) {
  struct Case {
    const char* label;
    std::string excerpt;
    std::string query;
    std::string expected;
  };
  std::string ninety_as_target = numbered_words(100, 90, "Target");
  // Starting 20 words before the match, at 70, would leave only 30 words, so the window moves back
  // to 100 - 40 = 60: 30 words, the match, and 9 more.
  std::string window_60_99 = "..." + word_range(60, 89) + " Target " + word_range(91, 99);
  // The markup cases use an empty query and stay under 40 words, so the cut plays no part in them.
  // The no-break space literal ends before the b because b is a hex digit and would be read as
  // part of the escape.
  const Case cases[] = {
      {"headings lose their marks, lines join", "# Title\n  ## Sub heading  \r\nbody", "", "Title Sub heading body"},
      {"a hash inside a line stays", "issue #12 fixed", "", "issue #12 fixed"},
      {"bold and underlined", "**bold** and __under__ words", "", "bold and under words"},
      {"lone stars go, lone underscores become spaces", "a *lone* snake_case_name", "", "a lone snake case name"},
      {"backticks", "run `make test` now", "", "run make test now"},
      {"a link and a bold word", "see [the docs](https://x.io/a) and **more**", "", "see the docs and more"},
      {"two links", "[a](x) or [b](y)", "", "a or b"},
      {"nested brackets keep the inner opening", "[a [b](c) d", "", "a [b d"},
      {"an opening without a target stays", "[a] b (c)", "", "[a] b (c)"},
      {"a target without its closing stays", "[x](no close", "", "[x](no close"},
      {"an image is unwrapped like a link", "![logo](a.png) text", "", "!logo text"},
      {"an unfinished image loses its mark", "![logo](a.png", "", "[logo](a.png"},
      {"rules vanish", "above\n---\nbelow", "", "above below"},
      {"a dash bullet", "- item one", "", "item one"},
      {"a star bullet loses its star first", "* item", "", "item"},
      {"a numbered line", "3. Step three. Done", "", "Step three. Done"},
      {"a number without a dot and space", "3.5 apples", "", "3.5 apples"},
      {"unicode white space splits words", "a\xC2\xA0" "b\xE3\x80\x80 c", "", "a b c"},
      {"40 words whole", numbered_words(40), "w0", numbered_words(40)},
      {"41 words, match at 0", numbered_words(41), "w0", word_range(0, 39) + "..."},
      {"41 words, no match keeps the start", numbered_words(41), "zzz", word_range(0, 39) + "..."},
      {"41 words, an empty query keeps the start", numbered_words(41), "", word_range(0, 39) + "..."},
      {"100 words, match at 90 in another case", ninety_as_target, "TARGET", window_60_99},
      {"100 words, match at 30", numbered_words(100, 30, "Target"),
       "target", "..." + word_range(10, 29) + " Target " + word_range(31, 49) + "..."},
      {"the query is not trimmed", numbered_words(100, 90, "Target"), " target", word_range(0, 39) + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_excerpt(c.excerpt, c.query), c.expected) << c.label;
}

TEST(SearchExcerpt, StripsOneListMarker) {
  // A marker needs the space after it and some text to follow: "-a" stays, and "1. " only loses
  // its outer space. For the numbered form a leading digit is enough, so "7 days. Then" is cut
  // after its first dot and space, while "x. y" stays whole.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  - a", "a"}, {"* b", "b"}, {"-a", "-a"}, {"12. x", "x"}, {"1.", "1."}, {"1. ", "1."}, {"x. y", "x. y"},
      {"7 days. Then", "Then"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(strip_list_marker(text), expected) << text;
}

// Turns the pieces into byte ranges [start, end) of the matches, the form in which python3
// answers, and checks on the way that the pieces tile the text. Only the query is lowered; the
// text goes in as it is.
std::vector<std::pair<std::size_t, std::size_t>> matched_bytes(std::string_view text, std::string_view query) {
  std::vector<std::pair<std::size_t, std::size_t>> matched;
  std::string rebuilt;
  for (const auto& piece : highlight_pieces(text, base::unicode::to_lower(query))) {
    // EXPECT rather than ASSERT: a googletest ASSERT returns without a value, which does not
    // compile in a function that returns a vector.
    EXPECT_FALSE(piece.text.empty());
    EXPECT_TRUE(base::utf8::is_valid(piece.text)) << "a piece cuts a character of " << text;
    // The offset is a pointer difference, so it has a meaning only while each piece is a view into
    // `text` itself and not into a lowered copy.
    const auto start = static_cast<std::size_t>(piece.text.data() - text.data());
    if (piece.is_match) matched.emplace_back(start, start + piece.text.size());
    rebuilt.append(piece.text);
  }
  // Joined in order, the pieces must give back the text byte for byte, with no gap, repeat or
  // lowered letter.
  EXPECT_EQ(rebuilt, text);
  return matched;
}

TEST(SearchHighlight, CutsTextAtNonOverlappingMatchesInAnyCase) {
  using Pieces = std::vector<HighlightPiece>;
  EXPECT_EQ(highlight_pieces("Hello hello", "hello"), (Pieces{{"Hello", true}, {" ", false}, {"hello", true}}));
  // The search resumes at the end of a match: bytes 0-2 and 2-4, and none from 1. Matches that
  // touch stay separate pieces.
  EXPECT_EQ(highlight_pieces("aaaa", "aa"), (Pieces{{"aa", true}, {"aa", true}}));
  EXPECT_EQ(highlight_pieces("abc", "x"), (Pieces{{"abc", false}}));
  // An empty query marks nothing and leaves one piece, while an empty text gives no piece at all,
  // in keeping with the rule that no piece is empty.
  EXPECT_EQ(highlight_pieces("abc", ""), (Pieces{{"abc", false}}));
  EXPECT_EQ(highlight_pieces("", "a"), Pieces{});
  // İ lowers to two characters: what follows it keeps its place, and a match inside it covers it whole.
  EXPECT_EQ(highlight_pieces("\xC4\xB0stanbul ist", "ist"),
            (Pieces{{"\xC4\xB0stanbul ", false}, {"ist", true}}));
  EXPECT_EQ(highlight_pieces("x\xC4\xB0y", "i"), (Pieces{{"x", false}, {"\xC4\xB0", true}, {"y", false}}));
}

// Random texts over letters whose lower case is longer (İ), shorter in bytes (ẞ, the Kelvin sign) or depends on
// the context (final sigma), each with queries taken from its own lower-case form and a few fixed ones; python3
// finds the matches in the lower-cased text and maps each back to the characters that produced it.
TEST(SearchHighlight, AgreesWithPythonOnTextsWhoseLowerCaseChangesLength) {
  // The bare combining dot U+0307 is included so that "i" followed by the dot can come from one
  // letter, İ, or from two.
  const std::vector<std::string> alphabet = {"a", "b", "i", "s", "S", "I", " ", "\xC4\xB0", "\xC3\x9F", "\xE1\xBA\x9E",
                                             "\xCE\xA3", "\xCF\x83", "\xCF\x82", "\xCE\x9F", "\xE2\x84\xAA", "k",
                                             "\xCC\x87"};
  // A fixed seed and the raw mt19937 output, whose sequence the standard defines, give the same
  // texts on each run. The standard's distributions may differ between libraries.
  std::mt19937 random(20261216);
  std::vector<std::pair<std::string, std::string>> cases;
  for (int n = 0; n < 300; ++n) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    // Cutting by code points lets a query start at the dot that İ lowers to, but not in the middle
    // of a UTF-8 sequence.
    const std::u32string lowered = base::utf8::to_code_points(base::unicode::to_lower(text));
    const std::size_t from = random() % lowered.size();
    // One to three characters, kept inside the text: with 5 lowered characters and from = 4,
    // min(3, 1) = 1 gives a count of 1. `from` is below the size, so the divisor is at least 1.
    const std::size_t count = 1 + random() % std::min<std::size_t>(3, lowered.size() - from);
    std::string query;
    for (std::size_t i = from; i < from + count; ++i) base::utf8::append(query, lowered[i]);
    if (base::unicode::trim_white_space(query) != query) continue;  // queries arrive trimmed
    cases.emplace_back(text, query);
    for (const char* fixed : {"i", "ss", "\xCF\x83", "\xCF\x82", "k", "i\xCC\x87"}) cases.emplace_back(text, fixed);
  }
  std::string input;
  // Tab and newline can separate the fields because neither the alphabet nor the fixed queries
  // contain them.
  for (const auto& [text, query] : cases) input += text + "\t" + query + "\n";
  // `owner` gives, for each lowered character, the index of the letter it came from; the assert
  // confirms that lowering letter by letter yields the same length as lowering the whole text. A
  // match that starts in a letter already covered is dropped: U+0307, İ, i lowers to dot, i, dot,
  // i, and the query "dot, i" is found at 0 and 2, but the second starts inside İ, which the first
  // span (0, 2) holds. `size` then turns character positions into byte offsets.
  const std::string oracle = test_peers::run_python(R"(
import sys
for line in open(sys.argv[1], encoding="utf-8").read().split("\n")[:-1]:
    text, query = line.split("\t")
    query = query.lower()
    lowered = text.lower()
    owner = [i for i, c in enumerate(text) for _ in range(len(c.lower()))]
    assert len(owner) == len(lowered)
    spans = []
    at = lowered.find(query)
    while at != -1:
        start, end = owner[at], owner[at + len(query) - 1] + 1
        if not spans or start >= spans[-1][1]:
            spans.append((start, end))
        at = lowered.find(query, at + len(query))
    size = lambda n: len(text[:n].encode("utf-8"))
    print(" ".join("%d-%d" % (size(s), size(e)) for s, e in spans))
)",
                                                   input);
  std::istringstream answers(oracle);
  std::string answer;
  std::size_t checked = 0;
  for (const auto& [text, query] : cases) {
    // Answers pair with cases by position, and a case without a match still prints an empty line.
    // A missing line ends the test, as the cases after it would have no answer.
    ASSERT_TRUE(std::getline(answers, answer)) << "python3 answered " << checked << " of " << cases.size();
    std::vector<std::string> ours;
    for (const auto& [start, end] : matched_bytes(text, query)) ours.push_back(fmt::format("{}-{}", start, end));
    EXPECT_EQ(fmt::format("{}", fmt::join(ours, " ")), answer) << base::utf8::quoted(text) << " / "
                                                                << base::utf8::quoted(query);
    ++checked;
  }
}

TEST(SearchTags, MatchesTheTagQueryWithoutHashesInAnyCase) {
  // Outer white space goes, then the leading hashes, and the rest is lowered, beyond ASCII too: Ä
  // becomes ä. A lone "#" gives an empty query, which matching_tags answers with the whole list.
  EXPECT_EQ(tag_query("  #Proj "), "proj");
  EXPECT_EQ(tag_query("##\xC3\x84" "B"), "\xC3\xA4" "b");
  EXPECT_EQ(tag_query("#"), "");
  const std::vector<std::string> tags = {"Project", "projector-x", "Plan", "my-PROJ"};
  using Views = std::vector<std::string_view>;
  // The query may stand anywhere in a tag, as in "my-PROJ", and the tags come back in list order
  // with their own letter case.
  EXPECT_EQ(matching_tags(tags, tag_query("#Proj")), (Views{"Project", "projector-x", "my-PROJ"}));
  EXPECT_EQ(matching_tags(tags, ""), (Views{"Project", "projector-x", "Plan", "my-PROJ"}));
  EXPECT_EQ(matching_tags(tags, "zz"), Views{});
}

TEST(SearchTags, ParsesSixHexDigitsAfterAnyHashes) {
  using toolkit::Color;
  // After the hashes there must be exactly six hex digits: the three-digit short form and eight
  // digits with alpha give no colour, nor does a space among the digits.
  const std::pair<std::string_view, std::optional<Color>> cases[] = {
      {"#AABBCC", Color::from_rgb8(0xAA, 0xBB, 0xCC)},
      {"##0a0B0c", Color::from_rgb8(0x0A, 0x0B, 0x0C)},
      {"ff0000", Color::from_rgb8(0xFF, 0, 0)},
      {"red", std::nullopt},
      {"#ABC", std::nullopt},
      {"#AABBCCDD", std::nullopt},
      {"#GGBBCC", std::nullopt},
      {"#AABB C", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_hex_color(text), expected) << text;
}

}  // namespace
}  // namespace app::ui::search_popup
