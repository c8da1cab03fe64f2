// The markdown reader with the default extensions' block parsers, and the block writers,
// as tables of exact texts and documents.
#include <editor_core/markdown/blocks.hpp>
#include <editor_core/markdown/document.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_core::test {
namespace {

namespace md = editor_core::markdown;
using md::parse_document;

Node read_document(std::string_view text) {
  auto read = parse_document(text, schema(), default_markdown_parsers());
  EXPECT_TRUE(read.has_value()) << text;
  return read ? *read : doc(p("(read failed)"));
}

// An image as the reader builds it: only the attributes found.
Node bare_image(model::Attrs attrs) { return Node::make(node_type("image"), std::move(attrs), model::Fragment()); }

struct DocumentReadCase {
  std::string markdown;
  Node doc;
};

TEST(MarkdownParseDocument, ReadsBlocksLineByLine) {
  const std::vector<DocumentReadCase> cases = {
      {"", doc(p())},
      {"\n  \n\t\n", doc(p())},
      {"a\r\nb\r\n", doc(p("a"), p("b"))},
      {"a\n\nb", doc(p("a"), p("b"))},
      {"  leading spaces", doc(p("  leading spaces"))},
      {"last\r", doc(p("last\r"))},
      {"snake_case_name and **b**", doc(p("snake_case_name and ", bold("b")))},
      // An empty paragraph is written as a zero-width space; it reads back as empty.
      {"\u200B", doc(p(""))},
      {"a\n\n\u200B\n\nb", doc(p("a"), p(""), p("b"))},
      {" \u200B\u200B ", doc(p(""))},
      {"a\u200Bb", doc(p("a\u200Bb"))},
      // Headings: no space needed after the hashes, at most level 6, marks read.
      {"### Title", doc(h(3, "Title"))},
      {"#######x", doc(h(6, "x"))},
      {"#", doc(h(1, ""))},
      {"## **b** and [l](u)", doc(h(2, bold("b"), " and ", link("u", "l")))},
      {" # not a heading", doc(p(" # not a heading"))},
      // Code fences: the language is dropped, the content kept as it stands.
      {"```js\nlet a = *b*;\n  [x](y)\n```\nafter", doc(code_block("let a = *b*;\n  [x](y)"), p("after"))},
      {"```\n```", doc(code_block())},
      {"````\nx\n```", doc(code_block("x"))},
      {"```\na\n\nb", doc(code_block("a\n\nb"))},
      {"``\nx", doc(p(code("")), p("x"))},
      // Quotes: one paragraph per line, a second ">" stays text, a blank line ends it.
      {"> a\n> b\nc", doc(blockquote(p("a"), p("b")), p("c"))},
      {"> **a**\n>\u200B\n\n> c", doc(blockquote(p(bold("a")), p("")), blockquote(p("c")))},
      {"> > x", doc(blockquote(p("> x")))},
      {"  > a", doc(p("  > a"))},
      // Bullet lists nest by indentation; a task box is not a bullet item.
      {"- a\n  - b\n- c", doc(bullet_list(li(p("a"), bullet_list(li(p("b")))), li(p("c"))))},
      {"* a\n* b\n\n- c", doc(bullet_list(li(p("a")), li(p("b"))), bullet_list(li(p("c"))))},
      {"- a\n  - b\n    - c\n  - d",
       doc(bullet_list(li(p("a"), bullet_list(li(p("b"), bullet_list(li(p("c")))), li(p("d"))))))},
      {"  - a\n  - b", doc(bullet_list(li(p("a")), li(p("b"))))},
      {"- a\n    - b\n  - c", doc(bullet_list(li(p("a"), bullet_list(li(p("b"))))), bullet_list(li(p("c"))))},
      {"- a\n  text", doc(bullet_list(li(p("a"))), p("  text"))},
      {"- **a** [l](u)", doc(bullet_list(li(p(bold("a"), " ", link("u", "l")))))},
      {"- a\n**b** c\n---", doc(bullet_list(li(p("a"))), p(bold("b"), " c"), hr())},
      {"-\n- b", doc(bullet_list(li(p()), li(p("b"))))},
      {"-a", doc(p("-a"))},
      {"- [] a", doc(bullet_list(li(p("[] a"))))},
      // Ordered lists: the digits and "." must touch; the numbers are not kept.
      {"3. x", doc(ordered_list(li(p("x"))))},
      {"1. a\n  1. b\n2. c", doc(ordered_list(li(p("a"), ordered_list(li(p("b")))), li(p("c"))))},
      {"10. a\n1.", doc(ordered_list(li(p("a")), li(p())))},
      {"3 apples. Then more", doc(p("3 apples. Then more"))},
      {"1.5 kg", doc(p("1.5 kg"))},
      {"1. a\n  - b", doc(ordered_list(li(p("a"))), bullet_list(li(p("b"))))},
      // Task lists: with or without a bullet, "x" or "X" checks the box.
      {"* [X] Done", doc(task_list(task_item(true, p("Done"))))},
      {"[ ] a\n- [x] b", doc(task_list(task_item(false, p("a")), task_item(true, p("b"))))},
      {"- [ ] a\n  - [x] c\n- [ ] b",
       doc(task_list(task_item(false, p("a"), task_list(task_item(true, p("c")))), task_item(false, p("b"))))},
      {"- [ ] a\n  plain", doc(task_list(task_item(false, p("a"))), p("  plain"))},
      {"- [ ] a\n  - b", doc(task_list(task_item(false, p("a"))), bullet_list(li(p("b"))))},
      {"- [ ]\n- [x] **b**", doc(task_list(task_item(false, p()), task_item(true, p(bold("b")))))},
      {"   - [ ] indented", doc(task_list(task_item(false, p("indented"))))},
      // Images: a line holding one image and nothing else.
      {"![a](b)", doc(bare_image({{"src", "b"}, {"alt", "a"}}))},
      {"![a](b =320x200)", doc(bare_image({{"src", "b"}, {"alt", "a"}, {"width", 320.0}, {"height", 200.0}}))},
      {" \u200B\uFEFF![a](b) ", doc(bare_image({{"src", "b"}, {"alt", "a"}}))},
      {"![a](b) and more", doc(p("!", link("b", "a"), " and more"))},
      {"---\n--- x", doc(hr(), p("--- x"))},
  };
  for (const DocumentReadCase& c : cases) EXPECT_EQ(merged_texts(read_document(c.markdown)), c.doc) << c.markdown;
}

TEST(MarkdownParseDocument, ReportsTheSchemaErrors) {
  const auto parsers = default_markdown_parsers();
  model::Schema no_doc({node_type("paragraph"), node_type("text")}, {});
  model::Schema no_block({node_type("doc"), node_type("text")}, {});
  model::Schema no_text({node_type("doc"), node_type("paragraph")}, {});
  EXPECT_EQ(md::message(parse_document("a", no_doc, parsers).error()), "doc type not found");
  EXPECT_EQ(md::message(parse_document("a", no_block, parsers).error()), "default text block not found");
  EXPECT_EQ(md::message(parse_document("", no_block, parsers).error()), "default text block not found");
  EXPECT_EQ(md::message(parse_document("a", no_text, parsers).error()), "text type not found");
  // A blank text needs no text type; block parsers whose types are missing decline.
  EXPECT_TRUE(parse_document("  \n", no_text, parsers).has_value());
  auto plain = parse_document("- a\n# b", model::Schema({node_type("doc"), node_type("paragraph"), node_type("text")}, {}),
                              parsers);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->child_count(), 2U);
  EXPECT_EQ(plain->child(0).type_name(), "paragraph");
}

TEST(MarkdownParseDocument, HostileNestingStaysBounded) {
  // Every line one space deeper: the nesting is cut at a fixed depth and the rest read as
  // lists of their own, so the stack does not grow with the text.
  std::string text;
  for (int line = 0; line < 300; ++line) text += std::string(static_cast<std::size_t>(line), ' ') + "- x\n";
  Node read = read_document(text);
  EXPECT_GT(read.child_count(), 1U);
  EXPECT_TRUE(read.child(0).validate_tree());
}

TEST(MarkdownParseDocument, KeepsLinkAddressesAsWrittenAndOpensOnlyWebOnes) {
  // The address is stored as the assistant wrote it; whether it may be opened is the
  // link extension's check, made when the user opens it.
  Node read = read_document("[a](javascript:alert) [b](file:///etc/passwd) [c](https://x.test)");
  const auto& links = read.child(0).content();
  auto link_extension = extensions::default_extensions()[10];
  ASSERT_EQ(link_extension->name(), "link");
  std::vector<std::pair<std::string, bool>> found;
  for (const Node& text : links) {
    for (const model::Mark& mark : text.marks()) found.emplace_back(mark.attrs.at("href"), link_extension->is_openable_link(mark));
  }
  EXPECT_EQ(found, (std::vector<std::pair<std::string, bool>>{
                       {"javascript:alert", false}, {"file:///etc/passwd", false}, {"https://x.test", true}}));
}

struct ImageLineCase {
  std::string line;
  std::optional<model::Attrs> attrs;
};

TEST(MarkdownImage, ParsesOneImagePerLine) {
  const std::vector<ImageLineCase> cases = {
      {"![a](b)", model::Attrs{{"src", "b"}, {"alt", "a"}}},
      {"![](  b  )", model::Attrs{{"src", "b"}, {"alt", ""}}},
      {"![a b](u \"the title\" =10x20)",
       model::Attrs{{"src", "u"}, {"alt", "a b"}, {"title", "the title"}, {"width", 10.0}, {"height", 20.0}}},
      {"![a](b =axb)", model::Attrs{{"src", "b"}, {"alt", "a"}}},
      {"![a](b =10)", model::Attrs{{"src", "b"}, {"alt", "a"}}},
      {"![a](b =infx5)", model::Attrs{{"src", "b"}, {"alt", "a"}, {"height", 5.0}}},
      {"![a](b =nanx1e999)", model::Attrs{{"src", "b"}, {"alt", "a"}}},
      {"![a](b \"t)", std::nullopt},
      {"![a]", std::nullopt},
      {"![a] (b)", std::nullopt},
      {"![a](b", std::nullopt},
      // The address is cut at its first ")", and what follows is text: a paragraph.
      {"![a](https://x.test/(1))", std::nullopt},
      {"![a](b) text", std::nullopt},
      {"<img src=\"x.png\" alt=\"y\" width=\"10.5\" height=\"h\">",
       model::Attrs{{"src", "x.png"}, {"alt", "y"}, {"width", 10.5}}},
      {"<img alt=\"y\" src=\"x.png\"/>", model::Attrs{{"src", "x.png"}, {"alt", "y"}}},
      {"<img alt=\"y\">", std::nullopt},
      {"<img src=\"x.png\"> caption", std::nullopt},
      {"<img src=\"a>b.png\">", model::Attrs{{"src", "a>b.png"}, {"alt", ""}}},
  };
  for (const ImageLineCase& c : cases) {
    auto match = md::image::parse(c.line, std::vector<std::string_view>{c.line}, schema(), {});
    ASSERT_EQ(match.has_value(), c.attrs.has_value()) << c.line;
    if (!match) continue;
    EXPECT_EQ(match->second, 1U);
    EXPECT_EQ(match->first.attrs(), *c.attrs) << c.line;
  }
}

std::string markdown_of(const Node& node) {
  std::string out;
  node.collect_text(out);
  return out;
}

Node bare(std::string_view type, model::Attrs attrs, std::vector<Child> children = {}) {
  std::vector<Node> nodes;
  for (const Child& child : children) nodes.push_back(child.node());
  return Node::make(node_type(type), std::move(attrs), model::Fragment(std::move(nodes)));
}

struct BlockWriteCase {
  Node doc;
  std::string markdown;
};

TEST(MarkdownWriters, WriteEachBlockAndEndItWithABlankLine) {
  const std::vector<BlockWriteCase> cases = {
      {doc(title("The title"), p("a")), "a\n\n"},
      {doc(p()), "\u200B\n\n"},
      {doc(p(""), p(bold(""))), "\u200B\n\n\u200B\n\n"},
      {doc(p("a", bold("b"))), "a**b**\n\n"},
      {doc(p("2 * 3 [x]")), "2 * 3 [x]\n\n"},
      {doc(h(2, bold("b"))), "## **b**\n\n"},
      {doc(h(3)), "### \n\n"},
      {doc(bare("heading", {}, {"x"})), "# x\n\n"},
      {doc(bare("heading", {{"level", 9}}, {"x"})), "###### x\n\n"},
      {doc(bare("heading", {{"level", -3}}, {"x"})), "# x\n\n"},
      {doc(bare("heading", {{"level", 0}}, {"x"})), "# x\n\n"},
      {doc(bare("heading", {{"level", 2.0}}, {"x"})), "# x\n\n"},
      {doc(bare("heading", {{"level", 18446744073709551615ULL}}, {"x"})), "# x\n\n"},
      {doc(bare("image", {{"src", "b"}, {"alt", "a"}, {"width", 320.7}, {"height", 200}})), "![a](b =320x200)\n\n"},
      {doc(bare("image", {{"src", "b"}, {"alt", "a"}, {"width", 1e12}, {"height", -1e12}})),
       "![a](b =2147483647x-2147483648)\n\n"},
      {doc(bare("image", {{"src", "b"}, {"alt", "a"}, {"width", 320}})), "![a](b)\n\n"},
      {doc(bare("image", {{"src", 5}, {"title", "t"}})), "![]()\n\n"},
      {doc(code_block("l1\nl2")), "```\nl1\nl2\n```\n\n"},
      {doc(code_block()), "```\n```\n\n"},
      {doc(blockquote(p("a"), p(italic("b")))), "> a\n\n> *b*\n\n"},
      {doc(bullet_list(li(p("a")), li(p("b")))), "- a\n- b\n\n"},
      {doc(bullet_list(li(p("a"), bullet_list(li(p("b")))))), "- a\n  - b\n\n"},
      {doc(ordered_list(li(p("x")), li(p(bold("y"))))), "1. x\n2. **y**\n\n"},
      // A list of another kind inside an item nests one level deeper; other blocks follow
      // the item's line.
      {doc(ordered_list(li(p("a"), bullet_list(li(p("b")))))), "1. a\n  - b\n\n"},
      {doc(bullet_list(li(p("a"), ordered_list(li(p("b")))), li(p("c")))), "- a\n  1. b\n- c\n\n"},
      {doc(bullet_list(li(p("a"), code_block("x")))), "- a\n```\nx\n```\n\n\n"},
      {doc(bullet_list(li(p("a"), p("second")))), "- a\nsecond\n\n"},
      {doc(task_list(task_item(true, p("a")), task_item(false, p("b"), task_list(task_item(false, p("c")))))),
       "- [x] a\n- [ ] b\n  - [ ] c\n\n"},
      {doc(task_list(task_item(false, p(bold("a"), " ", link("u", "l"))))), "- [ ] a l\n\n"},
      {doc(task_list(bare("task_item", {{"checked", "true"}}, {p("s")}))), "- [ ] s\n\n"},
      {doc(task_list(task_item(false, p("a"), blockquote(p("q")), bullet_list(li(p("b")))))),
       "- [ ] a\n> q\n\n  - b\n\n"},
      {doc(hr()), "---\n\n"},
  };
  for (const BlockWriteCase& c : cases) EXPECT_EQ(markdown_of(c.doc), c.markdown) << debug_string(c.doc);
}

}  // namespace
}  // namespace editor_core::test
