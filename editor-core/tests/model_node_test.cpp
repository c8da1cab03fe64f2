/*
 * Pins down how a document tree measures itself and answers questions about its content: node
 * sizes and child offsets, the content grammar, mark and text queries, default attributes, text
 * extraction and equality. The trees come from the shared builders, apart from a few node types
 * made locally where a test needs a grammar or a writer of its own. Several tests are tables that
 * stream a label or range into the failure message. Positions count from 0 just before the root,
 * so its first child starts at 1.
 */
#include <editor_core/model/node.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace editor_core::model {
namespace {

using namespace editor_core::test;

// A text counts one per Unicode scalar value, whatever its byte length; another node counts its
// children plus 2 for its opening and closing boundaries. In the last row "Hi" is 2, its title 4,
// the empty paragraph 2 and the root's own boundaries 2, together 8.
TEST(NodeSizeTest, CountsScalarValuesAndBoundaries) {
  struct Case {
    std::string label;
    Node node;
    std::size_t size;
  };
  const Case cases[] = {
      {"empty text", text(""), 0},
      {"absent text", Node::new_empty(node_type("text")), 0},
      {"paragraph holding an empty text", p(""), 2},
      {"paragraph without children", p(), 2},
      {"horizontal rule", hr(), 2},
      {"image", image("a.png"), 2},
      {"accented letter is one position", text("h\xC3\xA9llo"), 5},
      {"emoji is one position", text("\xF0\x9F\x98\x80"), 1},
      {"combining accent counts on its own", text("e\xCC\x81"), 2},
      {"mixed marks add up", p("ab", bold("c\xC3\xA9")), 6},
      {"root with one empty paragraph", node("doc", {}, {p()}), 4},
      {"title Hi and an empty paragraph", doc(title("Hi"), p("")), 8},
  };
  for (const auto& c : cases) EXPECT_EQ(c.node.node_size(), c.size) << c.label;
}

// Offsets are relative to the content, so 0 is the start of the first child and the root's opening
// boundary is not counted. The children measure 4, 2 and 4, which puts them at 0, 4 and 6.
TEST(NodeSizeTest, FragmentOffsetsFollowChildSizes) {
  Node root = doc(title("Hi"), p(""), p("a\xF0\x9F\x98\x80"));
  const Fragment& children = root.content();
  EXPECT_EQ(children.size(), 4u + 2u + 4u);
  EXPECT_EQ(children.offset_of(0), 0u);
  EXPECT_EQ(children.offset_of(1), 4u);
  EXPECT_EQ(children.offset_of(2), 6u);
  // index_after counts the children that end at or before the offset: 3 is still inside the first
  // child, 4 is exactly its end, and 10, the end of the content, gives the child count and not a
  // usable index.
  EXPECT_EQ(children.index_after(3), 0u);
  EXPECT_EQ(children.index_after(4), 1u);
  EXPECT_EQ(children.index_after(10), 3u);
}

// Nodes are built without a grammar check, so the table can hold broken ones and ask check_content
// about them afterwards. The error names the whole expression of the parent, not the child at
// fault: a missing and a repeated paragraph both report "title paragraph".
TEST(ContentCheckTest, GrammarCases) {
  // An empty expression differs from having none: this type refuses a child, while the image type,
  // used below as the case without an expression, accepts a paragraph.
  auto empty_only = NodeType::make({.name = "empty_only", .content = ""});
  auto pair = NodeType::make({.name = "pair", .content = "title paragraph"});
  struct Case {
    std::string label;
    Node node;
    std::optional<std::string> expected_expression;  // nullopt: passes
  };
  const Case cases[] = {
      {"title and a paragraph", doc(title("T"), p("x")), std::nullopt},
      {"title and several blocks", doc(title(), p(), h(2, "h"), bullet_list(li(p("a")))), std::nullopt},
      {"title only", doc(title("T")), "title block+"},
      {"blocks without a title", doc(p("x")), "title block+"},
      {"second title", doc(title(), p(), title()), "title block+"},
      {"item starting with a heading", li(h(1, "x")), "paragraph block*"},
      {"item with nested list", li(p("a"), bullet_list(li(p("b")))), std::nullopt},
      {"list without items", bullet_list(), "list_item+"},
      {"task item in a bullet list", bullet_list(task_item(false, p("x"))), "list_item+"},
      {"rule is inline content", p("a", hr()), std::nullopt},
      {"image is not inline", p(image()), "inline*"},
      {"empty paragraph", p(), std::nullopt},
      {"code block takes text", code_block("x"), std::nullopt},
      {"code block refuses a rule", code_block(hr()), "text*"},
      {"no expression accepts anything", Node::make(node_type("image"), {}, Fragment({p("x")})), std::nullopt},
      {"empty expression accepts nothing", Node::make(empty_only, {}, Fragment({p()})), ""},
      {"empty expression, no children", Node::new_empty(empty_only), std::nullopt},
      {"plain names take one each", Node::make(pair, {}, Fragment({title(), p()})), std::nullopt},
      {"plain name missing", Node::make(pair, {}, Fragment({title()})), "title paragraph"},
      {"plain name repeated", Node::make(pair, {}, Fragment({title(), p(), p()})), "title paragraph"},
  };
  for (const auto& c : cases) {
    auto checked = c.node.check_content();
    // Tests the optional, not the string, because "" is a real expected expression for the
    // empty_only row and has to take the failure path.
    if (!c.expected_expression) {
      // gtest evaluates the streamed operands only when the expectation fails, so error() is not
      // called on a passing result.
      EXPECT_TRUE(checked.has_value()) << c.label << ": " << checked.error().message();
      continue;
    }
    // ASSERT, since the next statement reads error() and needs a failed check; it also ends the
    // test, so later rows do not run.
    ASSERT_FALSE(checked.has_value()) << c.label;
    EXPECT_EQ(checked.error().message(), "Content doesn't match schema: expected '" + *c.expected_expression + "'")
        << c.label;
  }
}

// Range and marked text are both half-open, so a shared end point is no overlap. The end may lie
// beyond the document, whose size is 12, as 0..100 shows.
TEST(NodeQueryTest, RangeHasMarkAnswersForOverlapOnly) {
  // title [1, 3); paragraph at 3: "ab" at 4..6, bold "cd" at 6..8, "ef" at 8..10.
  Node root = doc(title(), p("ab", bold("cd"), "ef"));
  struct Case {
    std::size_t from, to;
    bool expected;
  };
  const Case cases[] = {
      {8, 10, false},  // the marked text ends exactly at from
      {7, 9, true},    // one marked character
      {4, 6, false},   // ends where the marked text starts
      {5, 7, true},
      {6, 6, false},   // an empty range overlaps nothing
      {0, 100, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(root.range_has_mark(c.from, c.to, "bold", 0), c.expected) << c.from << ".." << c.to;
  }
  EXPECT_FALSE(root.range_has_mark(0, 100, "italic", 0));
}

// Lists are compared pair by pair, by type and attributes, and their lengths must agree. The same
// two marks in another order are therefore a different list.
TEST(NodeQueryTest, MarksEqualComparesInOrder) {
  EXPECT_TRUE(marks_equal(MarkList{mark("bold"), mark("italic")}, MarkList{mark("bold"), mark("italic")}));
  EXPECT_FALSE(marks_equal(MarkList{mark("bold"), mark("italic")}, MarkList{mark("italic"), mark("bold")}));
  EXPECT_FALSE(marks_equal(MarkList{mark("bold")}, MarkList{mark("bold"), mark("italic")}));
  EXPECT_TRUE(marks_equal(MarkList{mark("link", {{"href", "a"}})}, MarkList{mark("link", {{"href", "a"}})}));
  EXPECT_FALSE(marks_equal(MarkList{mark("link", {{"href", "a"}})}, MarkList{mark("link", {{"href", "b"}})}));
  // A type of the same name built elsewhere is equal when every field agrees.
  auto twin = std::make_shared<const MarkType>(*mark("bold").type);
  EXPECT_TRUE(marks_equal(MarkList{Mark{twin, {}}}, MarkList{mark("bold")}));
}

// A container whose text sits deeper, such as list_item, is not a textblock. has_text looks down
// through nested nodes and ignores empty texts, so the list counts only once one of its paragraphs
// holds "x".
TEST(NodeQueryTest, TextblocksAndText) {
  for (const char* name : {"paragraph", "title", "heading", "code_block"}) {
    EXPECT_TRUE(node_type(name)->is_textblock()) << name;
  }
  for (const char* name : {"doc", "text", "image", "bullet_list", "list_item", "blockquote", "horizontal_rule"}) {
    EXPECT_FALSE(node_type(name)->is_textblock()) << name;
  }
  EXPECT_FALSE(p("").has_text());
  EXPECT_FALSE(doc(title(), p(), bullet_list(li(p("")))).has_text());
  EXPECT_TRUE(doc(title(), p(), bullet_list(li(p(""), p("x")))).has_text());
}

TEST(NodeQueryTest, EmptyNodeSkipsDefaultsCreateAppliesThem) {
  // new_empty leaves attributes unset, so attr gives null here and not the default; callers that
  // need a level have to go through create.
  EXPECT_EQ(Node::new_empty(node_type("heading")).attr("level"), nullptr);
  Node created = NodeType::create(node_type("heading"));
  ASSERT_NE(created.attr("level"), nullptr);
  EXPECT_EQ(*created.attr("level"), 1);
  Node overridden = NodeType::create(node_type("heading"), {{"level", 3}});
  EXPECT_EQ(*overridden.attr("level"), 3);
  EXPECT_EQ(text("x").attrs().size(), 0u);
  // An empty string is still a string, so text() points to one even though the node's size is 0.
  ASSERT_NE(text("").text(), nullptr);
}

TEST(NodeQueryTest, TextContentDropsTrailingWhiteSpace) {
  // Blocks with markdown writers of their own: the text of a paragraph and of a heading
  // after its hashes, each followed by a blank line; the title has none and adds nothing.
  auto plain = [](const Node& node) {
    std::string out;
    for (const Node& child : node.content()) out += child.text_view();
    return out;
  };
  // These types are local, so the expected strings depend on the writers below. The writers
  // capture plain by reference, which ties the types to this test's scope.
  auto text_type = NodeType::make({.name = "text", .group = "inline", .is_text = true, .is_inline = true});
  auto paragraph_type = NodeType::make(
      {.name = "paragraph",
       .content = "inline*",
       .group = "block",
       .markdown_writer = [&](const Node& node, std::string& out, std::size_t) { out += plain(node) + "\n\n"; }});
  auto heading_type = NodeType::make(
      {.name = "heading",
       .content = "inline*",
       .group = "block",
       .markdown_writer = [&](const Node& node, std::string& out, std::size_t) { out += "## " + plain(node) + "\n\n"; }});
  auto title_type = NodeType::make({.name = "title", .content = "inline*"});
  auto doc_type = NodeType::make({.name = "doc", .content = "title block+"});
  auto text_node = [&](std::string value) { return Node::text(text_type, std::move(value)); };
  auto block = [&](const NodeTypePtr& type, std::string value) { return NodeType::create(type, {}, {text_node(value)}); };
  auto document = [&](std::vector<Node> children) { return NodeType::create(doc_type, {}, std::move(children)); };

  // The writers yield "one" and "## two", each with two newlines, then two newlines for the empty
  // paragraph. Trimming the end keeps the blank line between the blocks and drops the rest.
  EXPECT_EQ(document({block(title_type, "Title"), block(paragraph_type, "one"), block(heading_type, "two"),
                      block(paragraph_type, "")})
                .text_content(),
            "one\n\n## two");
  // U+00A0 and U+3000 are white space too.
  EXPECT_EQ(document({block(title_type, ""), block(paragraph_type, "x\xC2\xA0\xE3\x80\x80")}).text_content(), "x");
  EXPECT_EQ(document({block(title_type, "only a title"), NodeType::create(paragraph_type)}).text_content(), "");
  // The rule is written as three dashes, which stops the trimming before it reaches the newlines
  // after "a".
  EXPECT_EQ(document({block(title_type, ""), block(paragraph_type, "a"), hr()}).text_content(), "a\n\n---");
}

// Separately built trees are equal when their values are. The last check keeps a paragraph holding
// an empty text apart from one without children, though both have size 2 and no text.
TEST(NodeEqualityTest, ComparesValuesDeeply) {
  EXPECT_EQ(doc(title("T"), p("a", bold("b"))), doc(title("T"), p("a", bold("b"))));
  EXPECT_NE(doc(title("T"), p("a", bold("b"))), doc(title("T"), p("a", italic("b"))));
  EXPECT_NE(h(1, "x"), h(2, "x"));
  EXPECT_NE(p(""), p());
}

}  // namespace
}  // namespace editor_core::model
