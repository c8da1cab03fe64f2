/*
 * Checks the inline layer of the markdown dialect in both directions: a line is parsed into text
 * nodes with marks, and nodes are written back as markdown. Parsed nodes are compared as strings
 * built by describe, so an expectation fixes where the text was split as well as which marks it
 * got. The tables for reading and writing each stand alone, and two later tests chain the writer
 * and the reader. The very long inputs are not compared with an exact result; they check that
 * parsing succeeds and, for unclosed openers, that the text does not outgrow the line.
 */
#include <editor_core/markdown/inline.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_core::markdown {
namespace {

using model::Node;
namespace t = editor_core::test;

// The nodes as one line each: the marks in order (a link with its href), then the text.
std::string describe(const std::vector<Node>& nodes) {
  std::string out;
  for (const Node& node : nodes) {
    // The separator depends on what was already written, so an empty node list gives "", the
    // result expected for "[](u)".
    if (!out.empty()) out += " | ";
    for (const model::Mark& mark : node.marks()) {
      out += mark.name();
      if (const auto href = mark.attrs.find("href"); href != mark.attrs.end()) out += "(" + href->second + ")";
      out += ' ';
    }
    // The quotes keep edge spaces visible: "a " before a bold span differs from "a".
    out += "\"" + std::string(node.text_view()) + "\"";
  }
  return out;
}

std::string read(std::string_view line) {
  auto nodes = parse_inline(line, t::schema());
  EXPECT_TRUE(nodes.has_value());
  // A failed parse has been recorded by the check above; returning the message instead of
  // dereferencing lets the table go on to its next row.
  return nodes ? describe(*nodes) : std::string(message(nodes.error()));
}

struct ReadCase {
  std::string markdown;
  // Expected output of describe. The raw strings need the "-" delimiter because texts such as "a]
  // (b)" contain a parenthesis followed by a quote, which would end a plain raw string.
  std::string nodes;
};

// An opener that finds no closer gives up one character as its own text, and reading goes on after
// it: "<u>open" becomes "<" and "u>open". A span ends at its first usable closer, so in "<u>a
// <u>b</u> c</u>" the first "</u>" closes the outer span and " c" is no longer underlined.
TEST(MarkdownParseInline, ReadsSpansAndKeepsWhatDoesNotCloseLiteral) {
  // In "_a_b_" the middle underscore stands between two letters and cannot close, so the span runs
  // to the last one. "é_b_" shows that a letter outside ASCII also counts as part of a word.
  const std::vector<ReadCase> cases = {
      {"", ""},
      {"   ", R"-("   ")-"},
      {"  leading spaces", R"-("  leading spaces")-"},
      {"plain text", R"-("plain text")-"},
      {"**b**", R"-(bold "b")-"},
      {"*i*", R"-(italic "i")-"},
      {"_i_", R"-(italic "i")-"},
      {"~~s~~", R"-(strikethrough "s")-"},
      {"==h==", R"-(highlight "h")-"},
      {"<u>u</u>", R"-(underline "u")-"},
      {"`c`", R"-(code "c")-"},
      {"[a](https://x.test/p?q=1)", R"-(link(https://x.test/p?q=1) "a")-"},
      {"a **b** c", R"-("a " | bold "b" | " c")-"},
      // Nested spans carry their outer marks first.
      {"_it **bo** it_", R"-(italic "it " | italic bold "bo" | italic " it")-"},
      // Italic closes at the first asterisk, so bold inside "*" cuts it short.
      {"*it **bo***", R"-(italic "it " | "*" | "bo" | "*" | "*" | "*")-"},
      {"**[a](u)**", R"-(bold link(u) "a")-"},
      {"[**a** b](u)", R"-(link(u) bold "a" | link(u) " b")-"},
      // A mark never nests in itself: the inner pair stays literal inside the bold text.
      {"<u>a <u>b</u> c</u>", R"-(underline "a " | underline "<" | underline "u>b" | " c" | "<" | "/u>")-"},
      {"~~a ~~", R"-(strikethrough "a ")-"},
      // Bold is tried before italic, so three asterisks leave one of each side over.
      {"***a***", R"-(bold "*" | bold "a" | "*")-"},
      {"`**no** [x](y)`", R"-(code "**no** [x](y)")-"},
      {"*", R"-("*")-"},
      {"* alone", R"-("*" | " alone")-"},
      {"**open", R"-("*" | "*" | "open")-"},
      {"a ~~b", R"-("a " | "~" | "~" | "b")-"},
      {"<u>open", R"-("<" | "u>open")-"},
      {"[a] (b)", R"-("[" | "a] (b)")-"},
      {"[a](b", R"-("[" | "a](b")-"},
      {"[](u)", ""},
      {"x = y == z", R"-("x " | "=" | " y " | "=" | "=" | " z")-"},
      // Underscores inside words belong to them.
      {"snake_case_name", R"-("snake" | "_" | "case" | "_" | "name")-"},
      {"a _b_ c", R"-("a " | italic "b" | " c")-"},
      {"_a_b_", R"-(italic "a" | italic "_" | italic "b")-"},
      {"(_é_)", R"-("(" | italic "é" | ")")-"},
      {"é_b_", R"-("é" | "_" | "b" | "_")-"},
      {"日本**語**", R"-("日本" | bold "語")-"},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(read(c.markdown), c.nodes) << c.markdown;
}

TEST(MarkdownParseInline, MissingTypesAreErrorsOrPlainText) {
  const model::Schema empty;
  auto result = parse_inline("a", empty);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(message(result.error()), "text type not found");
  EXPECT_EQ(message(MarkdownError::DocTypeNotFound), "doc type not found");
  EXPECT_EQ(message(MarkdownError::DefaultTextBlockNotFound), "default text block not found");

  // Without a bold mark type the span is still read: its delimiters go and the text stays.
  model::Schema text_only({t::node_type("text")}, {});
  // The address goes with the missing link mark: "[c](u)" leaves only "c".
  auto plain = parse_inline("a **b** [c](u)", text_only);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(describe(*plain), R"-("a " | "b" | " " | "c")-");
}

// With bold already in force, each "**" stays as two literal asterisks and is not taken for
// italic, while "*z*" still adds italic after the given bold.
TEST(MarkdownParseSpans, MarksInForceComeFirstAndAreNotReadAgain) {
  auto nodes = parse_spans("x **y** *z*", t::schema(), t::node_type("text"), {t::mark("bold")});
  ASSERT_TRUE(nodes.has_value());
  EXPECT_EQ(describe(*nodes), R"-(bold "x " | bold "*" | bold "*" | bold "y" | bold "*" | bold "*" | bold " " | bold italic "z")-");
}

TEST(MarkdownFindChars, FindsTheFirstOccurrenceFromStart) {
  // Positions count code points, not bytes: the second character of "日本" is at 1, though it starts
  // at byte 3 in UTF-8.
  EXPECT_EQ(find_chars(U"a**b**", 0, U"**"), 1U);
  EXPECT_EQ(find_chars(U"a**b**", 2, U"**"), 4U);
  // From 5 a single asterisk is left, too short for a match; a start past the end, as in the next
  // check, also finds nothing.
  EXPECT_EQ(find_chars(U"a**b**", 5, U"**"), std::nullopt);
  EXPECT_EQ(find_chars(U"ab", 9, U"b"), std::nullopt);
  EXPECT_EQ(find_chars(U"日本", 0, U"本"), 1U);
}

TEST(MarkdownParseInline, HostileLinesStayBounded) {
  // Unclosed openers, and nesting as deep as the line allows: each must read in one
  // linear pass and without deep recursion.
  for (const std::string unit : {"[", "[a](", "**", "~~a", "<u>", "_", "`", "*a", "[[", "](", "==", " _a", "(_)"}) {
    std::string line;
    for (int k = 0; k < 20000; ++k) line += unit;
    auto nodes = parse_inline(line, t::schema());
    ASSERT_TRUE(nodes.has_value()) << unit;
    std::string text;
    for (const Node& node : *nodes) text += node.text_view();
    // Reading may drop delimiters and addresses but must not add or repeat characters, so the
    // line's length is the upper bound.
    EXPECT_LE(text.size(), line.size()) << unit;
  }
  // Unlike the repeated units, every bracket here has its closer, giving 50,000 links inside one
  // another.
  std::string nested;
  for (int k = 0; k < 50000; ++k) nested += "[";
  nested += "a";
  for (int k = 0; k < 50000; ++k) nested += "](u)";
  // A schema without mark types means no link mark can be in force inside the brackets.
  model::Schema text_only({t::node_type("text")}, {});
  EXPECT_TRUE(parse_inline(nested, text_only).has_value());
}

std::string write(const std::vector<Node>& nodes) {
  std::string out;
  write_inline(nodes, out);
  return out;
}

struct WriteCase {
  std::vector<Node> nodes;
  std::string markdown;
};

// Link brackets go closest to the text wherever the link stands among the marks, so bold around a
// link and a link around bold both give "**[a](u)**". A link mark without an address writes no
// brackets, and an image among the nodes writes nothing.
TEST(MarkdownWriteInline, WrapsMarksFirstInnermostAroundTheLink) {
  const std::vector<WriteCase> cases = {
      {{}, ""},
      {{t::text("plain *not* [escaped]")}, "plain *not* [escaped]"},
      {{t::bold("")}, "****"},
      {{t::italic(t::bold("a"))}, "***a***"},
      {{t::code(t::italic("a"))}, "`*a*`"},
      {{t::link("u", t::bold("a"))}, "**[a](u)**"},
      {{t::bold(t::link("u", "a"))}, "**[a](u)**"},
      {{t::text("a", {t::mark("bold"), t::mark("link")})}, "**a**"},
      // Only the first link mark is consulted.
      {{t::text("a", {t::mark("link"), t::mark("link", {{"href", "u"}})})}, "a"},
      {{t::text("a", {t::mark("link", {{"href", "u"}}), t::mark("link", {{"href", "v"}})})}, "[a](u)"},
      {{t::underline(t::strike(t::highlight("x")))}, "<u>~~==x==~~</u>"},
      {{t::text("a "), t::bold("b"), t::text(" "), t::link("u", "c")}, "a **b** [c](u)"},
      {{t::text("a"), t::image("x.png"), t::text("b")}, "ab"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(write(c.nodes), c.markdown) << c.markdown;
}

TEST(MarkdownInline, WrittenRunsReadBackTheSame) {
  const std::vector<std::vector<Node>> runs = {
      {t::text("plain words")},
      {t::text("a "), t::bold("b"), t::text(" c")},
      {t::link("https://x.test/a", t::bold("link"))},
      {t::link("u", "a "), t::link("u", t::bold("b")), t::link("u", " c")},
      {t::text("a "), t::italic("b"), t::text(" "), t::bold("c")},
      {t::code("a * b [c](d)")},
      {t::underline("u"), t::text(" "), t::strike("s"), t::text(" "), t::highlight("h")},
      {t::text("日本 "), t::bold("語")},
  };
  for (const auto& run : runs) {
    const std::string markdown = write(run);
    auto back = parse_inline(markdown, t::schema());
    ASSERT_TRUE(back.has_value());
    // Mark order and node boundaries count here. The bold link is written with the asterisks
    // outside the brackets and reads back as bold, then link, so the run has to hold its marks in
    // that order.
    EXPECT_EQ(describe(*back), describe(run)) << markdown;
  }
}

TEST(MarkdownInline, TextTheDialectCannotCarryStillComesBack) {
  // Markdown characters in text are written unescaped; the marks may differ on the way
  // back, the characters may not.
  const std::vector<std::vector<Node>> runs = {
      {t::text("2 * 3 = 6, a_b, [x] ~ <y>")},
      {t::text("snake_case_name")},
  };
  for (const auto& run : runs) {
    const std::string markdown = write(run);
    auto back = parse_inline(markdown, t::schema());
    ASSERT_TRUE(back.has_value());
    // The characters are joined before comparing because the reader splits at literal delimiters:
    // "snake_case_name" comes back as five nodes.
    std::string written_text;
    std::string read_text;
    for (const Node& node : run) written_text += node.text_view();
    for (const Node& node : *back) read_text += node.text_view();
    EXPECT_EQ(read_text, written_text) << markdown;
  }
}

}  // namespace
}  // namespace editor_core::markdown
