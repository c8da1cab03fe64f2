/*
 * Types text into small documents under the default input rules and checks what becomes of it. The
 * text goes in first and then at most one rule acts, so a rule that is refused still leaves the
 * text. The typing table states the document, the cursor and the stored marks afterwards; the
 * marks matter because they decide how the next typed character looks. The other tests take the
 * parts separately: the runner's helpers, the order and patterns of the rules, and the matching
 * itself against expected groups from a fixture file.
 */
#include <editor_core/core/editor_core.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/input_rules.hpp>
#include <editor_core_test/builders.hpp>
#include <varlo_test/paths.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace editor_core::input_rules_test {
namespace {

using namespace editor_core::test;
using extensions::InputRule;
using model::Attrs;
using model::EditorState;
using model::Mark;
using model::MarkList;
using model::Selection;
using model::Transaction;
namespace inputrules = model::inputrules;

const std::vector<InputRule>& rules() {
  // Built on first use and shared by the tests, so the references and rule numbers they use refer
  // to one and the same list.
  static const std::vector<InputRule> all = default_input_rules();
  return all;
}

std::optional<std::vector<std::string>> mark_names(const std::optional<MarkList>& marks) {
  // No stored marks and an empty list of them are kept apart. The first lets new text take the
  // marks around it, the second makes it plain.
  if (!marks) return std::nullopt;
  std::vector<std::string> names;
  for (const Mark& mark : *marks) names.push_back(mark.name());
  return names;
}

Node img(Attrs attrs) { return node("image", attrs, {}); }

// Every applied state ends in an empty paragraph, added when the document does not.
Node ending_in_empty_paragraph(const Node& d) {
  // Needs a document with at least one child; with none the index would wrap around.
  const Node& last = d.child(d.child_count() - 1);
  // One empty text counts as empty too, so that both ways of building an empty paragraph pass.
  bool empty = last.child_count() == 0 || (last.child_count() == 1 && last.child(0).text_view().empty());
  if (last.type_name() == "paragraph" && empty) return d;
  std::vector<Child> children(d.content().begin(), d.content().end());
  children.emplace_back(p(""));
  return node("doc", {}, std::move(children));
}

struct TypingCase {
  std::string name;
  Node before;
  std::size_t anchor;
  std::size_t head;
  std::string typed;
  Node after;
  std::size_t cursor;
  // Stored marks after the insertion; none when the state keeps none.
  std::optional<std::vector<std::string>> stored;
};

// In the first row the paragraph's text begins at 5 and the cursor is at 14, after nine
// characters. The typed asterisk completes the pattern, the four asterisks go, and the cursor
// stands after "a word", at 5 + 6 = 11. The stored marks are then an empty list, so that typing
// does not continue in bold.
TEST(InputRulesTest, TypedTextThenAtMostOneRule) {
  using Names = std::vector<std::string>;
  // The cursor follows the converted part, not the typed character: with bold pasted earlier and
  // "c" typed later it goes to 8, right after the bold "x". Positions count characters, so the
  // accent, emoji and CJK row starts its cursor at 13 although its text takes 14 bytes. A width
  // that is not finite is dropped while the height stays. In the last row both the bold and the
  // highlight pattern match, and the highlight is left as typed because bold comes earlier in the
  // list.
  const std::vector<TypingCase> cases = {
      {"closing asterisk makes the word bold", doc(title("T"), p("a **word*")), 14, 14, "*",
       doc(title("T"), p("a ", bold("word"))), 11, Names{}},
      {"pasted bold converted by typing elsewhere", doc(title("T"), p("a **x** b")), 14, 14, "c",
       doc(title("T"), p("a ", bold("x"), " bc")), 8, Names{}},
      {"nothing in a code block", doc(title("T"), code_block("**x*")), 9, 9, "*",
       doc(title("T"), code_block("**x**")), 10, std::nullopt},
      {"nothing over a range selection", doc(title("T"), p("**x*y")), 9, 10, "*", doc(title("T"), p("**x**")), 10,
       std::nullopt},
      {"two hashes give a level-2 heading", doc(title("T"), p("##")), 7, 7, " ", doc(title("T"), h(2)), 5,
       std::nullopt},
      {"a hash followed by a hash stays text", doc(title("T"), p("# ")), 7, 7, "#", doc(title("T"), p("# #")), 8,
       std::nullopt},
      {"dash at the start of a heading gives a list of paragraphs", doc(title("T"), h(1, "-x")), 6, 6, " ",
       doc(title("T"), bullet_list(li(p("x")))), 8, std::nullopt},
      {"dash inside a quote gives a list inside it, without marks",
       doc(title("T"), blockquote(p("-", bold("x")))), 7, 7, " ", doc(title("T"), blockquote(bullet_list(li(p("x"))))),
       9, std::nullopt},
      {"link typed over a link replaces it", doc(title("T"), p(link("http://old", "[a](b"))), 10, 10, ")",
       doc(title("T"), p(link("b", "a"))), 6, Names{}},
      {"link keeps the marks around it", doc(title("T"), p(italic("x [a](b"))), 12, 12, ")",
       doc(title("T"), p(italic("x "), link("b", italic("a")))), 8, Names{"italic"}},
      {"three dashes in the last paragraph", doc(title("T"), p("--")), 7, 7, "-", doc(title("T"), hr(), p("")), 7,
       std::nullopt},
      {"three dashes before a paragraph", doc(title("T"), p("--"), p("next")), 7, 7, "-",
       doc(title("T"), hr(), p("next")), 7, std::nullopt},
      {"three dashes before a list", doc(title("T"), p("--"), bullet_list(li(p("n")))), 7, 7, "-",
       doc(title("T"), hr(), bullet_list(li(p("n")))), 9, std::nullopt},
      {"image with a size", doc(title("T"), p("![alt](pic.png =320x200")), 28, 28, ")",
       doc(title("T"), img({{"src", "pic.png"}, {"alt", "alt"}, {"width", 320}, {"height", 200}}), p("")), 7,
       std::nullopt},
      {"image with an infinite width", doc(title("T"), p("![a](p.png =infx20")), 23, 23, ")",
       doc(title("T"), img({{"src", "p.png"}, {"alt", "a"}, {"height", 20}}), p("")), 7, std::nullopt},
      {"image keeps the text before it", doc(title("T"), p("see ", bold("this"), " ![a](p.png")), 24, 24, ")",
       doc(title("T"), p("see ", bold("this"), " "), img({{"src", "p.png"}, {"alt", "a"}}), p("")), 18,
       std::nullopt},
      {"accents, emoji and CJK before a mark", doc(title("T"), p("é😀中 **w*")), 13, 13, "*",
       doc(title("T"), p("é😀中 ", bold("w"))), 10, Names{}},
      {"emoji before a link", doc(title("T"), p("😀 [a](b")), 12, 12, ")", doc(title("T"), p("😀 ", link("b", "a"))),
       8, Names{}},
      {"a Unicode space before a list dash", doc(title("T"), p("\u2003-x")), 7, 7, " ",
       doc(title("T"), bullet_list(li(p("x")))), 8, std::nullopt},
      {"CJK before an image", doc(title("T"), p("中文 ![a](b")), 14, 14, ")",
       doc(title("T"), p("中文 "), img({{"src", "b"}, {"alt", "a"}}), p("")), 12, std::nullopt},
      {"emoji before a heading's text", doc(title("T"), p("#😀")), 6, 6, " ", doc(title("T"), h(1, "😀")), 6,
       std::nullopt},
      {"a bar and table give a table of one cell", doc(title("T"), p("|table")), 11, 11, " ",
       doc(title("T"), node("table", {{"num_columns", 1}}, {table_row(table_cell(p("")))}), p("")), 8, std::nullopt},
      {"the first rule in order wins", doc(title("T"), p("**a** ==b")), 14, 14, "==",
       doc(title("T"), p(bold("a"), " ==b==")), 6, Names{}},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState state = EditorState::create(c.before, schema(), std::pair{c.anchor, c.head});
    // Changes the state in place: the text and any rule that follows are both applied when the
    // call returns.
    state.insert_text(c.typed, rules());
    // Adjacent texts are merged on both sides, since a rule may leave a run in several pieces
    // where the table writes one.
    EXPECT_EQ(merged_texts(state.doc()), merged_texts(ending_in_empty_paragraph(c.after)));
    EXPECT_EQ(state.selection(), Selection::cursor(c.cursor));
    EXPECT_EQ(mark_names(state.stored_marks()), c.stored);
  }
}

// The bold word ends at 9, and a character typed there would otherwise take over the mark of the
// one before it. The stored empty list left by the rule prevents that, and the cursor ends at 10
// after a plain "x".
TEST(InputRulesTest, TextTypedAfterAConvertedMarkGoesWithoutIt) {
  auto extensions = extensions::default_extensions();
  core::EditorCore core(extensions, EditorState::create(doc(title("T"), p("**word*")), schema(), std::pair{12, 12}),
                        {});
  core.insert_text("*");
  core.insert_text("x");
  EXPECT_EQ(merged_texts(core.state().doc()), merged_texts(doc(title("T"), p(bold("word"), "x"), p(""))));
  EXPECT_EQ(core.state().selection(), Selection::cursor(10));
}

TEST(InputRulesTest, TypedTextIsKeptWhenNoRuleApplies) {
  // "---" matches, but a rule cannot open a list item, whose first child is a paragraph:
  // the step is refused and only the text stays.
  EditorState state = EditorState::create(doc(title("T"), bullet_list(li(p("--")))), schema(), std::pair{9, 9});
  state.insert_text("-", rules());
  EXPECT_EQ(state.doc(), doc(title("T"), bullet_list(li(p("---"))), p("")));
  EXPECT_EQ(state.selection(), Selection::cursor(10));
}

// The paragraph's text runs from 5 to 7 and the quoted one starts at 12. textblock_text_at answers
// only for the start of a textblock's text, so 6, although inside "ab", gives nothing.
TEST(InputRulesTest, HelpersOfTheRunner) {
  Node d = doc(title("T"), p("a", bold("b")), blockquote(bullet_list(li(p("x")))), hr());
  EXPECT_EQ(d.textblock_text_at(5), "ab");
  EXPECT_EQ(d.textblock_text_at(12), "x");
  EXPECT_EQ(d.textblock_text_at(6), std::nullopt);
  // The marks come from the character before the position: at 6 that is the plain "a", at 7 the
  // bold "b".
  EXPECT_EQ(mark_names(inputrules::marks_at(d, 6)), std::vector<std::string>{});
  EXPECT_EQ(mark_names(inputrules::marks_at(d, 7)), std::vector<std::string>{"bold"});
  EXPECT_EQ(mark_names(inputrules::marks_at(d, 5)), std::vector<std::string>{});
  EXPECT_EQ(inputrules::first_textblock_depth(d.child(1)), 1u);
  // Counts the levels down through first children: quote, list, item, paragraph. Where the first
  // child on the way leads to no textblock the answer is 0, even if a later sibling is one, as in
  // the quote that starts with a rule.
  EXPECT_EQ(inputrules::first_textblock_depth(d.child(2)), 4u);
  EXPECT_EQ(inputrules::first_textblock_depth(d.child(3)), 0u);
  EXPECT_EQ(inputrules::first_textblock_depth(blockquote(hr(), p("x"))), 0u);
}

// Nothing is stored yet, so the first removal starts from the bold and italic of the text before
// the cursor and stores what remains. The second works on that stored list and leaves it empty but
// present; starting from the text again would bring bold back.
TEST(InputRulesTest, RemoveStoredMarkStartsFromTheInheritedMarks) {
  Transaction tr(schema(), doc(title("T"), p(bold(italic("ab")))));
  tr.set_selection(Selection::cursor(7));
  tr.remove_stored_mark("bold");
  EXPECT_EQ(mark_names(tr.stored_marks()), std::vector<std::string>{"italic"});
  tr.remove_stored_mark("italic");
  EXPECT_EQ(mark_names(tr.stored_marks()), std::vector<std::string>{});
}

TEST(InputRulesTest, DefaultRuleTable) {
  // Other code here refers to rules by number and the first match wins, so both the count and the
  // order are part of what is fixed.
  ASSERT_EQ(rules().size(), 21u);
  EXPECT_EQ(rules()[3].target, "underline");
  EXPECT_EQ(rules()[3].pattern.source(), R"((^|\W)\+\+([^+]+)\+\+($|\W))");
  EXPECT_EQ(rules()[4].target, "highlight");
  EXPECT_EQ(rules()[11].pattern.source(), R"(^\s*#{2}\s)");
  EXPECT_EQ(rules()[11].attrs.at("level"), 2);
  EXPECT_EQ(rules()[19].kind, InputRule::Kind::Node);
  // The same source compiles once and is shared.
  EXPECT_EQ(&extensions::RulePattern::compile("^---$").source(), &rules()[19].pattern.source());

  struct MatchCase {
    std::string text;
    std::set<std::size_t> matching;  // rule numbers, from 1
  };
  // Some near misses belong to the table: a list number other than 1, three dashes with a space
  // after them, and four dashes match no rule.
  const std::vector<MatchCase> cases = {
      {"**a** ", {1}}, {"****", {}},      {"a_b_c", {}},       {"1. ", {18}},       {"2. ", {}},
      {"### ", {13}},  {"#### ", {14}},   {"---", {20}},       {"--- ", {}},        {"----", {}},
      {"|table ", {21}}, {"[ ] x", {19}}, {"> q", {9}},        {"``` ", {10}},      {"- x", {17}},
  };
  for (const MatchCase& c : cases) {
    std::set<std::size_t> matching;
    for (std::size_t i = 0; i < rules().size(); ++i) {
      // The table counts rules from 1 and the vector from 0, hence the one added.
      if (rules()[i].pattern.matches(c.text)) matching.insert(i + 1);
    }
    EXPECT_EQ(matching, c.matching) << c.text;
  }
  std::optional<extensions::RuleMatch> bold = rules()[0].pattern.search("**a** ");
  ASSERT_TRUE(bold);
  // Group 2 is the text between the markers. In "**a** " the letter lies at offset 2 and ends at
  // 3, which are offsets into the string, not document positions.
  EXPECT_EQ(bold->group(2)->begin, 2u);
  EXPECT_EQ(bold->group(2)->end, 3u);
}

// The characters where the two engines' Unicode classes part: PCRE2 counts U+180E as
// horizontal space (\s) while Python does not; Python counts the information separators
// U+001C..U+001F as space while PCRE2 does not.
bool engines_differ_on(std::string_view text) {
  return text.find("\u180e") != std::string_view::npos || text.find('\x1c') != std::string_view::npos;
}

TEST(InputRulesTest, SameMatchesAsPythonRe) {
  std::ifstream in(varlo_test::source_dir() + "/editor-core/tests/cases/input_rule_matches.json");
  ASSERT_TRUE(in) << "fixture missing";
  nlohmann::json fixture = nlohmann::json::parse(in);
  // An assertion that ends the test, because the rule numbers in the fixture are later used as
  // indexes into the list.
  ASSERT_EQ(fixture["patterns"].size(), rules().size());
  // The expected groups are worth comparing only if they belong to these very patterns, so a
  // changed rule needs a new fixture.
  for (std::size_t i = 0; i < rules().size(); ++i) EXPECT_EQ(fixture["patterns"][i], rules()[i].pattern.source());
  std::size_t compared = 0;
  for (const auto& c : fixture["cases"]) {
    std::string text = c["text"];
    if (engines_differ_on(text)) continue;
    const InputRule& rule = rules()[c["rule"].get<std::size_t>() - 1];
    SCOPED_TRACE(rule.pattern.source() + " on " + text);
    std::optional<extensions::RuleMatch> match = rule.pattern.search(text);
    // The plain yes-or-no match and the search with groups must agree on each text.
    EXPECT_EQ(rule.pattern.matches(text), match.has_value());
    if (c["groups"].is_null()) {
      EXPECT_FALSE(match);
      continue;
    }
    ASSERT_TRUE(match);
    ASSERT_EQ(match->groups.size(), c["groups"].size());
    for (std::size_t g = 0; g < match->groups.size(); ++g) {
      const auto& expected = c["groups"][g];
      const auto& got = match->group(g);
      // A group that took no part in the match is null in the fixture and has no value here, which
      // is different from an empty group.
      ASSERT_EQ(got.has_value(), !expected.is_null()) << "group " << g;
      if (!got) continue;
      // The engine gives byte offsets and the fixture counts characters, so the part before the
      // offset is counted in Unicode scalars. After a leading "é", for example, the byte offset is
      // 2 and the character offset 1.
      EXPECT_EQ(model::count_scalars(std::string_view(text).substr(0, got->begin)), expected[0].get<std::size_t>());
      EXPECT_EQ(model::count_scalars(std::string_view(text).substr(0, got->end)), expected[1].get<std::size_t>());
    }
    ++compared;
  }
  // Guards against a fixture in which no case with a match is left to compare, which would let the
  // test pass without having checked any group.
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace editor_core::input_rules_test
