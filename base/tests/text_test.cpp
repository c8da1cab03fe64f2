#include <gtest/gtest.h>

#include "base/text_search.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace base {
namespace {

struct Utf8Case {
  std::string bytes;
  bool is_valid;
  std::string lossy;
};

TEST(Utf8Test, ValidationAndLossyDecoding) {
  const std::string r = "\xEF\xBF\xBD";
  const Utf8Case cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xC0\xAF", false, r + r},                   // overlong: each byte is its own maximal subpart
      {"\xE0\x80\xAF", false, r + r + r},           // overlong three-byte form
      {"\xED\xA0\x80", false, r + r + r},           // surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},   // above U+10FFFF
      {"\xF5", false, r},
      {"a\xE2\x82", false, "a" + r},                // truncated sequence is one subpart
      {"\xE2\x82x", false, r + "x"},
      {"\xF0\x9F\x98", false, r},
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", false, r + "\xF0\x9F\x98\x80"},
      {"\x80\x80", false, r + r},                   // lone continuation bytes
      {"\xEF\xBF\xBF", true, "\xEF\xBF\xBF"},       // U+FFFF is a valid scalar value
      {std::string("nul\0inside", 10), true, std::string("nul\0inside", 10)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::is_valid(c.bytes), c.is_valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8::decode_lossy(c.bytes), c.lossy) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Test, CountsCodePointsAndUtf16Units) {
  struct {
    std::string text;
    std::size_t code_points;
    std::size_t utf16;
  } const cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"\xC3\xA9", 1, 1},                             // é
      {"\xE2\x82\xAC", 1, 1},                         // €
      {"\xF0\x9F\x98\x80", 1, 2},                     // emoji takes a surrogate pair
      {"e\xCC\x81", 2, 2},                            // e + combining acute
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 2, 4},     // thumbs up with skin tone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::count_code_points(c.text), c.code_points) << c.text;
    EXPECT_EQ(utf8::utf16_length(c.text), c.utf16) << c.text;
  }
}

TEST(Utf8Test, AppendEncodesEveryLength) {
  std::string out;
  for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) utf8::append(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf8Test, PrefixAtBoundaryNeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t max_bytes;
    std::string expected;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"ab" + emoji, 3, "ab"},
      {"ab" + emoji, 5, "ab"},
      {"ab" + emoji, 6, "ab" + emoji},
      {"a\xC3\xA9z", 2, "a"},
      {emoji, 0, ""},
      {emoji + "x", 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8::prefix_at_boundary(c.text, c.max_bytes), c.expected) << c.max_bytes;
}

TEST(Utf8Test, ToCodePointsDecodesEveryLength) {
  EXPECT_EQ(utf8::to_code_points("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), std::u32string(U"A\u00E9\u20AC\U0001F600"));
  EXPECT_EQ(utf8::to_code_points(""), std::u32string());
}

TEST(UnicodeTest, WordCharactersAndNumerics) {
  // Letters of any script, marks that are Alphabetic, and numerics of any kind belong to
  // words; punctuation, symbols and spaces do not.
  for (char32_t inside : {U'a', U'Z', U'7', U'_', U'\u00E9', U'\u00DF', U'\u0416', U'\u4E2D', U'\u0663', U'\u00B2',
                          U'\u2167', U'\u0345'}) {
    EXPECT_TRUE(unicode::is_word_character(inside)) << static_cast<std::uint32_t>(inside);
  }
  for (char32_t outside : {U'-', U'.', U' ', U'\u00A0', U'\u2014', U'\u00AB', U'$', U'\U0001F600', U'\u200B'}) {
    EXPECT_FALSE(unicode::is_word_character(outside)) << static_cast<std::uint32_t>(outside);
  }
  for (char32_t numeric : {U'0', U'\u0663', U'\u00BD', U'\u2167', U'\u0967'}) {
    EXPECT_TRUE(unicode::is_numeric(numeric)) << static_cast<std::uint32_t>(numeric);
  }
  for (char32_t other : {U'a', U'.', U'-', U'\u4E00'}) {
    EXPECT_FALSE(unicode::is_numeric(other)) << static_cast<std::uint32_t>(other);
  }
  for (char32_t currency : {U'$', U'\u20AC', U'\u00A3', U'\u00A5', U'\u20B9'}) {
    EXPECT_TRUE(text_search::is_currency_symbol(currency)) << static_cast<std::uint32_t>(currency);
  }
  for (char32_t other : {U'-', U'%', U'1', U'\u00A6'}) {
    EXPECT_FALSE(text_search::is_currency_symbol(other)) << static_cast<std::uint32_t>(other);
  }
}

TEST(UnicodeTest, FullCaseMappingAndWhiteSpace) {
  EXPECT_EQ(unicode::to_lower("Hello WORLD"), "hello world");
  EXPECT_EQ(unicode::to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");          // ÉTÉ
  EXPECT_EQ(unicode::to_lower("\xC4\xB0"), "i\xCC\x87");                           // İ becomes two code points
  EXPECT_EQ(unicode::to_lower("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3"),       // ΣΟΦΟΣ: final sigma
            "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82");
  EXPECT_EQ(unicode::to_lower("A\xFF"), "a\xEF\xBF\xBD");                          // invalid input decoded lossily
  EXPECT_EQ(unicode::to_upper("Hello world"), "HELLO WORLD");
  EXPECT_EQ(unicode::to_upper("stra\xC3\x9F" "e"), "STRASSE");                  // ß becomes two letters
  EXPECT_EQ(unicode::to_upper("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");          // été
  EXPECT_EQ(unicode::to_upper("a\xFF"), "A\xEF\xBF\xBD");                          // invalid input decoded lossily

  for (char32_t space : {U' ', U'\t', U'\n', U'\u00A0', U'\u2003', U'\u3000', U'\u2028'}) {
    EXPECT_TRUE(unicode::is_white_space(space)) << static_cast<std::uint32_t>(space);
  }
  for (char32_t other : {U'a', U'\u200B', U'\uFEFF', U'_'}) {
    EXPECT_FALSE(unicode::is_white_space(other)) << static_cast<std::uint32_t>(other);
  }
}

TEST(UnicodeTest, FindsLoweredQueryAtOffsetsOfTheText) {
  using text_search::TextRange;
  struct Case {
    const char* label;
    std::string text;
    std::string query;
    std::vector<TextRange> expected;
  };
  const Case cases[] = {
      {"either letter case, without overlaps", "abAB", "ab", {{0, 2}, {2, 4}}},
      {"overlapping occurrences count once", "aaaa", "aa", {{0, 2}, {2, 4}}},
      {"empty query", "abc", "", {}},
      {"query longer than the text", "ab", "abc", {}},
      {"ASCII text never holds a non-ASCII query", "KELVIN", "\xE2\x84\xAA", {}},
      // İ (two bytes) lowers to three: the hit after it keeps the offsets of the text.
      {"after a lengthened character", "x\xC4\xB0" "ab", "ab", {{3, 5}}},
      {"part of a lengthened character covers it", "x\xC4\xB0", "i", {{1, 3}}},
      {"across a lengthened character", "\xC4\xB0STANBUL", "i\xCC\x87s", {{0, 3}}},
      // ẞ (three bytes) lowers to ß (two).
      {"after a shortened character", "\xE1\xBA\x9E" "ab", "ab", {{3, 5}}},
      // The Kelvin sign lowers to an ASCII k.
      {"a sign that lowers to ASCII", "\xE2\x84\xAA" "elvin", "kelvin", {{0, 8}}},
      // The text is lowered whole: a final capital sigma becomes the final form.
      {"final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCF\x82", {{6, 8}}},
      {"accented letters", "\xC3\x89T\xC3\x89 \xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", {{0, 5}, {6, 11}}},
      {"bytes that are not UTF-8 stay", "\xC3\x89\xFF" "A", "a", {{3, 4}}},
  };
  for (const auto& c : cases) EXPECT_EQ(text_search::find_lowered(c.text, c.query), c.expected) << c.label;
}

TEST(UnicodeTest, TrimsWhiteSpaceOfAnyScriptOnly) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"  a b \t\n", "a b"},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\x83", "x"},  // no-break, ideographic and em spaces
      {" \xE2\x80\x8Bx ", "\xE2\x80\x8Bx"},           // a zero-width space is no white space
      {"\xFF \x80", "\xFF \x80"},                     // bytes that are no UTF-8 stay
      {" \xC3", "\xC3"},                                // a cut character stays
      {"\xE3\x80\x80", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::trim_white_space(c.text), c.trimmed) << c.text;
  EXPECT_TRUE(unicode::is_alphanumeric(U'\u00E9'));
  EXPECT_FALSE(unicode::is_alphanumeric(U'_'));
}

}  // namespace
}  // namespace base
