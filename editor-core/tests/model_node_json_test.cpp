/*
 * Checks how document nodes are written to JSON and read back, and how check_marks reports
 * failures. Writing is compared with exact strings, reading with expected nodes or error texts,
 * and one large document goes through both directions. Reading is lenient about malformed members
 * but fails on a missing or unknown node type and on nesting beyond a limit. It does not validate
 * content; check_marks looks at content and marks as a separate step on a finished node.
 */
#include <editor_core/model/node.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace editor_core::model {
namespace {

using namespace editor_core::test;

// Object members come out sorted by name. A node's attrs, content and marks are left out when
// empty, whereas a mark writes its attrs even when empty, and a text node writes its text even
// when it is "".
TEST(NodeJsonTest, WritesMembersInByteOrderCompactly) {
  EXPECT_EQ(p(bold("hi")).to_json().dump(),
            R"({"content":[{"marks":[{"attrs":{},"type":"bold"}],"text":"hi","type":"text"}],"type":"paragraph"})");
  EXPECT_EQ(h(2).to_json().dump(), R"({"attrs":{"level":2},"type":"heading"})");
  // Every member at once, and a mark with attributes.
  EXPECT_EQ(task_item(true, p(link("https://a.example/?q=\"x\"", "go"))).to_json().dump(),
            R"({"attrs":{"checked":true},"content":[{"content":[{"marks":[{"attrs":{"href":"https://a.example/?q=\"x\""},"type":"link"}],"text":"go","type":"text"}],"type":"paragraph"}],"type":"task_item"})");
  EXPECT_EQ(text("").to_json().dump(), R"({"text":"","type":"text"})");
  EXPECT_EQ(Node::new_empty(node_type("text")).to_json().dump(), R"({"text":"","type":"text"})");
}

TEST(NodeJsonTest, ReadsLenientlyAndFailsWithItsTexts) {
  struct Case {
    std::string label;
    std::string json;
    // Holds the node that reading must give, or the error message when it must fail.
    std::variant<Node, std::string> expected;
  };
  // Only a node's type can make these reads fail, and a failing child fails the whole read. Other
  // members of the wrong kind count as absent. Members a node does not use are not even looked
  // into: the unknown "video" type under a text node's content causes no error, while under a
  // paragraph it does.
  const Case cases[] = {
      {"not an object", R"("paragraph")", "Missing type"},
      {"array", R"([{"type":"paragraph"}])", "Missing type"},
      {"no type", R"({"content":[]})", "Missing type"},
      {"type not a string", R"({"type":3})", "Missing type"},
      {"unknown type", R"({"type":"video"})", "Unknown node type: video"},
      {"a child fails, the parent with it", R"({"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"video"}]})",
       "Unknown node type: video"},
      {"a child without type", R"({"type":"blockquote","content":[{"type":"paragraph"},7]})", "Missing type"},
      {"text without text", R"({"type":"text"})", text("")},
      {"text not a string", R"({"type":"text","text":5})", text("")},
      {"content not an array", R"({"type":"paragraph","content":"x"})", p()},
      {"a text's attrs and content are ignored", R"({"type":"text","text":"a","attrs":{"x":1},"content":[{"type":"video"}]})",
       text("a")},
      {"a paragraph's marks and text are ignored", R"({"type":"paragraph","marks":[{"type":"bold"}],"text":"zz"})", p()},
      {"malformed and unknown marks are dropped",
       R"({"type":"text","text":"a","marks":[5,{"attrs":{}},{"type":7},{"type":"blink"},{"type":"bold"}]})", bold("a")},
      {"non-string mark attributes become empty strings",
       R"({"type":"text","text":"a","marks":[{"type":"link","attrs":{"href":7,"title":"t","rel":null}}]})",
       with_mark(text("a"), mark("link", {{"href", ""}, {"title", "t"}, {"rel", ""}}))},
      {"mark attrs not an object", R"({"type":"text","text":"a","marks":[{"type":"italic","attrs":"x"}]})", italic("a")},
      {"marks not an array", R"({"type":"text","text":"a","marks":{"type":"bold"}})", text("a")},
      {"defaults restored, unknown attributes kept", R"({"type":"image","attrs":{"src":"a.png","data-x":[1,{"b":null}]}})",
       node("image", {{"src", "a.png"}, {"data-x", JsonValue::parse(R"([1,{"b":null}])")}}, {})},
      {"attrs not an object", R"({"type":"heading","attrs":[2]})", h(1)},
      {"attribute values unchanged", R"({"type":"heading","attrs":{"level":"2"}})", node("heading", {{"level", "2"}}, {})},
      {"no content check", R"({"type":"paragraph","content":[{"type":"paragraph"}]})", p(p())},
      {"other members ignored", R"({"type":"horizontal_rule","version":9})", hr()},
  };
  for (const auto& c : cases) {
    auto read = Node::from_json(JsonValue::parse(c.json), schema());
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      // These two checks stop the test rather than just record a failure, because the lines after
      // them access the error or the node, and only one of the two exists.
      ASSERT_FALSE(read.has_value()) << c.label;
      EXPECT_EQ(read.error().message(), *message) << c.label;
    } else {
      ASSERT_TRUE(read.has_value()) << c.label << ": " << read.error().message();
      EXPECT_EQ(*read, std::get<Node>(c.expected)) << c.label;
      EXPECT_EQ(read->attrs(), std::get<Node>(c.expected).attrs()) << c.label;
    }
  }
}

TEST(NodeJsonTest, ReadsBackWhatItWrites) {
  // Mixes nested marks, nested lists, whole and fractional numbers, a null inside an array and
  // multi-byte characters, so that a loss in any of them shows up in the comparison.
  const Node document = doc(
      title("T ", italic("i")), p("plain ", bold(italic("both")), link("https://x.example", "l")), h(3, code("c")),
      blockquote(p(strike("s"), underline("u"), highlight("h"))), code_block("int x;\n"),
      bullet_list(li(p("a"), ordered_list(li(p("b"))))), task_list(task_item(true, p("done")), task_item(false, p(""))),
      node("image", {{"src", "a.png"}, {"alt", "A"}, {"width", 10.5}, {"height", 20}, {"title", "t"}}, {}), hr(),
      node("table", {{"num_columns", 2}, {"col_widths", JsonValue::parse("[100,null]")}},
           {table_row(table_cell(p("1")), table_cell(p("2")))}),
      p("caf\xC3\xA9 \xF0\x9F\x98\x80 <&> \"q\""));
  // Goes through the dumped string and not just the JSON value, so escaping and number formatting
  // are covered too.
  auto read = Node::from_json(JsonValue::parse(document.to_json().dump()), schema());
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(*read, document);
  EXPECT_EQ(read->to_json(), document.to_json());
}

TEST(NodeJsonTest, WritesTextAsTheJsonValueDumps) {
  // Covers the cases where a direct writer could differ from the library: control characters,
  // quotes in attribute values, numbers such as 0.1 and 1.5e300, and the largest unsigned 64-bit
  // integer, which a signed conversion would turn into -1. In the bold text, the byte C3 opens a
  // two-byte UTF-8 sequence that "(" does not continue.
  const Node document = doc(
      title("quote \" backslash \\ controls \b\f\n\r\t\x01\x1f\x7f"),
      p("caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8", link("https://x.example/\"\n", bold("not UTF-8 \xC3("))),
      node("image", {{"src", "a\"b"}, {"width", 0.1}, {"height", -7}, {"title", JsonValue::parse(R"({"z":[1.5e300,null,true],"a":"\u0000"})")}}, {}),
      node("heading", {{"level", 18446744073709551615ull}}, {}), task_item(false, p()));
  std::string written;
  document.append_json(written);
  // The arguments ask for compact output with non-ASCII characters left as they are. The replace
  // handler is needed because the default one throws on invalid UTF-8; append_json must give the
  // same replacement.
  EXPECT_EQ(written, document.to_json().dump(-1, ' ', false, JsonValue::error_handler_t::replace));
}

// The innermost paragraph counts as a level, so there are levels - 1 quotes around it: 3 gives a
// quote in a quote with a paragraph inside.
std::string nested_quotes(std::size_t levels) {
  std::string json;
  for (std::size_t i = 1; i < levels; ++i) json += R"({"type":"blockquote","content":[)";
  json += R"({"type":"paragraph"})";
  for (std::size_t i = 1; i < levels; ++i) json += "]}";
  return json;
}

// The limit is inclusive and counts the root: kMaxJsonDepth nodes on one path are read, and one
// more is refused.
TEST(NodeJsonTest, RefusesNodesNestedDeeperThanTheLimit) {
  auto deepest = Node::from_json(JsonValue::parse(nested_quotes(Node::kMaxJsonDepth)), schema());
  ASSERT_TRUE(deepest.has_value());
  auto deeper = Node::from_json(JsonValue::parse(nested_quotes(Node::kMaxJsonDepth + 1)), schema());
  ASSERT_FALSE(deeper.has_value());
  EXPECT_EQ(deeper.error(), NodeJsonError::too_deep());
}

TEST(CheckMarksTest, ChecksContentThenMarksParentsFirst) {
  const Node bold_paragraph = p("x").with_marks({mark("bold")});
  struct Case {
    std::string label;
    Node node;
    std::string error;
  };
  // An empty error means the check passes. Some nodes break two rules at once to fix the order of
  // reporting: the marked paragraph inside a paragraph reports its content first, and the table
  // row reports its own content before the bold mark on its child. With several marks, the first
  // in the given order is named.
  const Case cases[] = {
      {"marked text", p(bold("x")), ""},
      {"marked block", bold_paragraph, "Mark 'bold' not allowed on node 'paragraph'"},
      {"first mark named", p("x").with_marks({mark("italic"), mark("bold")}), "Mark 'italic' not allowed on node 'paragraph'"},
      {"content before marks", p(p()).with_marks({mark("bold")}), "Content doesn't match schema: expected 'inline*'"},
      {"a child's failure", blockquote(p("a"), bold_paragraph), "Mark 'bold' not allowed on node 'paragraph'"},
      {"parent before child", node("table_row", {}, {bold_paragraph}), "Content doesn't match schema: expected 'table_cell+'"},
  };
  for (const auto& c : cases) {
    auto checked = c.node.check_marks();
    // The error may be read only when the check failed, so success is mapped to an empty string
    // first.
    EXPECT_EQ(checked ? std::string() : checked.error().message(), c.error) << c.label;
  }
}

}  // namespace
}  // namespace editor_core::model
