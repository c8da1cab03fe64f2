/*
 * Checks the way from a document range to the clipboard page and back. A range is cut into nodes,
 * the nodes are written as HTML and as plain text, and the page also carries them as Base64 JSON
 * in a meta element, from which the reader rebuilds the slice. Tests are mostly tables of labelled
 * cases, run with EXPECT so that one mismatch does not hide the next. Positions count one for a
 * character and one for each opening or closing edge of a node, the document's own opening edge
 * included, so changing a sample's nesting shifts the expected numbers.
 */
#include <editor_core/clipboard/copy.hpp>
#include <editor_core/clipboard/html_context.hpp>
#include <editor_core/clipboard/html_writer.hpp>
#include <editor_core/clipboard/reader.hpp>
#include <editor_core/clipboard/selection.hpp>
#include <editor_core/clipboard/slice_format.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core/html/inline.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_core_test/fake_providers.hpp>

#include <base/base64.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace editor_core::clipboard {
namespace {

using namespace editor_core::test;
using model::JsonValue;
using model::Node;

// Built once on first use and then shared: the tests only read it.
const HtmlContext& default_context() {
  static const HtmlContext context = HtmlContext::from_extensions(extensions::default_extensions());
  return context;
}

std::size_t before(const Node& document, std::string_view needle) { return position_of(document, needle); }
// Adds characters, not UTF-8 bytes, because positions advance by one per character. In
// doc(title("T"), p("abc")) the letter b starts at 6 and ends at 7; a four-byte emoji also moves
// the end by just 1.
std::size_t after(const Node& document, std::string_view needle) {
  return position_of(document, needle) + model::count_scalars(needle);
}

std::vector<Node> collect(const Node& document, std::size_t from, std::size_t to) {
  std::vector<Node> out;
  collect_selection(document, from, to, 0, out);
  return out;
}

// Nothing is put between the nodes, so the HTML expected in the tables is the plain concatenation
// of what each node writes.
std::string body_html(const std::vector<Node>& nodes) {
  std::string out;
  for (const Node& node : nodes) out += node_to_html(node, default_context());
  return out;
}

// Each range is checked three ways, so a failure shows whether the cut or one of the two
// renderings went wrong. In these samples lists keep their wrappers even when cut in the middle of
// an item, while a quote or table is kept only when the range covers all of its text.
TEST(ClipboardCopyTest, CollectsWritesAndFlattensSelections) {
  const Node letters = doc(title("T"), p("abc"));
  const Node list = doc(title("T"), bullet_list(li(p("one")), li(p("two")), li(p("three"))));
  const Node nested = doc(title("T"), bullet_list(li(p("outer"), bullet_list(li(p("inner")), li(p("second"))))));
  const Node cells = doc(title("T"), table(table_row(table_cell(p("a1")), table_cell(p("b2 cell")))));
  const Node quote = doc(title("T"), blockquote(p("q1"), p("q2")), p("after"));
  const Node tasks = doc(title("T"), task_list(task_item(true, p("x")), task_item(false, p("y"))));
  // Marks nest in the order they were applied, the first outermost: italic(code(...)) is written
  // as code around em. The same quote character stands in the title and in the heading because
  // only the heading escapes it.
  const Node marked = doc(title("Ti\"tle"), p("a", bold("b"), italic(code("<c>"))), h(2, bold("d\"q")), p("<&>"));
  const Node blocks = doc(title("T"), p("a"), image("x.png"), hr(), p("b"), code_block("k"));
  const Node rules = doc(title("T"), blockquote(hr(), p("q")), bullet_list(li(p("i"), hr())));
  const Node chars = doc(title("T"), p("caf\xC3\xA9\xF0\x9F\x98\x80z"));
  // The document is a reference to one of the samples above, which outlive the table, so many
  // cases can share one sample.
  struct Case {
    std::string label;
    const Node& document;
    std::size_t from;
    std::size_t to;
    std::vector<Node> nodes;
    std::string html;
    std::string text;
  };
  // Ranges may begin and end inside text. For the quote cut at its end the range is 6 to 11, while
  // the quote's last text ends at 12; one character is missing, so the quote goes and its two
  // paragraphs stand alone. The plain text joins blocks without a separator, hence "onetwo". The
  // case that starts at 1 takes in the title itself, and the one with rules starts at the quote's
  // own edge, 1 + 3 = 4, so that the leading rule is included.
  const Case cases[] = {
      {"a letter out of a paragraph", letters, before(letters, "b"), after(letters, "b"), {p("b")}, "<p>b</p>", "b"},
      {"a cut counts characters, not bytes", chars, before(chars, "\xC3\xA9"), after(chars, "\xF0\x9F\x98\x80"),
       {p("\xC3\xA9\xF0\x9F\x98\x80")}, "<p>\xC3\xA9\xF0\x9F\x98\x80</p>", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"two whole list items", list, before(list, "one"), after(list, "two"), {bullet_list(li(p("one")), li(p("two")))},
       "<ul><li>one</li><li>two</li></ul>", "onetwo"},
      {"the end of one item and the start of the next", list, before(list, "ne"), after(list, "tw"),
       {bullet_list(li(p("ne")), li(p("tw")))}, "<ul><li>ne</li><li>tw</li></ul>", "netw"},
      {"a nested list keeps its levels", nested, before(nested, "ter"), after(nested, "inn"),
       {bullet_list(li(p("ter"), bullet_list(li(p("inn")))))}, "<ul><li>ter<ul><li>inn</li></ul></li></ul>", "terinn"},
      {"inside one table cell", cells, before(cells, "2 c"), after(cells, "2 c"), {p("2 c")}, "<p>2 c</p>", "2 c"},
      {"across two cells, the table dropped", cells, before(cells, "1"), after(cells, "b2"), {p("1"), p("b2")},
       "<p>1</p><p>b2</p>", "1b2"},
      {"the whole table", cells, before(cells, "a1"), after(cells, "b2 cell"), {cells.child(1)},
       "<table><tr><td>a1</td><td>b2 cell</td></tr></table>", "a1b2 cell"},
      {"a whole quote", quote, before(quote, "q1"), after(quote, "q2"), {blockquote(p("q1"), p("q2"))},
       "<p>q1</p><p>q2</p>", "q1q2"},
      {"a quote cut at its end", quote, before(quote, "q1"), before(quote, "2"), {p("q1"), p("q")}, "<p>q1</p><p>q</p>",
       "q1q"},
      {"a quote and what follows", quote, before(quote, "q1"), after(quote, "af"), {blockquote(p("q1"), p("q2")), p("af")},
       "<p>q1</p><p>q2</p><p>af</p>", "q1q2af"},
      {"the task item's HTML", tasks, before(tasks, "x"), after(tasks, "y"),
       {task_list(task_item(true, p("x")), task_item(false, p("y")))},
       R"(<ul data-type="taskList"><li data-type="taskItem" data-checked="true">x</li><li data-type="taskItem" data-checked="false">y</li></ul>)",
       "xy"},
      {"marks through the writers, the title's quote kept", marked, 1, after(marked, "<&>"),
       {title("Ti\"tle"), p("a", bold("b"), italic(code("<c>"))), h(2, bold("d\"q")), p("<&>")},
       "<h1>Ti\"tle</h1><p>a<strong>b</strong><code><em>&lt;c&gt;</em></code></p><h2><strong>d&quot;q</strong></h2>"
       "<p>&lt;&amp;&gt;</p>",
       "Ti\"tleab<c>d\"q<&>"},
      {"leaves copied; a block without a writer writes its text", blocks, before(blocks, "a"), after(blocks, "k"),
       {p("a"), image("x.png"), hr(), p("b"), code_block("k")}, "<p>a</p><p>b</p>k", "abk"},
      {"a rule first in a quote, and in an item", rules, 1 + rules.child(0).node_size(), rules.node_size(),
       {blockquote(hr(), p("q")), bullet_list(li(p("i"), hr()))}, "<p>q</p><ul><li>i</li></ul>", "qi"},
      {"nothing selected", letters, before(letters, "b"), before(letters, "b"), {}, "", ""},
  };
  for (const auto& c : cases) {
    // Both renderings below use the collected nodes rather than the expected ones, so a wrong cut
    // usually shows up in several checks at once.
    std::vector<Node> nodes = collect(c.document, c.from, c.to);
    EXPECT_EQ(nodes, c.nodes) << c.label;
    EXPECT_EQ(body_html(nodes), c.html) << c.label;
    EXPECT_EQ(fragment_plain_text(nodes), c.text) << c.label;
  }
}

// Empty text nodes and empty paragraphs must not count as an end of the text, since both functions
// look for real characters.
TEST(ClipboardCopyTest, FindsTheFirstAndLastNonEmptyText) {
  // The quote starts at 0; its paragraphs at 1, 3, 7 and 10.
  const Node quote = blockquote(p(""), p("ab"), p(text(""), text("c"), text("")), p());
  // The second argument is where the quote's content starts. The paragraph at 1 is empty, so the
  // answer is the "a" at 3 + 1 = 4.
  EXPECT_EQ(first_text_position(quote, 1), 4u);
  // Here the argument is where the content ends, 13 - 1 = 12. Going backwards, the empty paragraph
  // at 10 and the empty text after "c" are passed over; "c" runs from 8 to 9.
  EXPECT_EQ(last_text_end(quote, quote.node_size() - 1), 9u);
  EXPECT_EQ(first_text_position(blockquote(p(""), p()), 1), std::nullopt);
  // Two empty paragraphs of size 2 and the quote's two edges make 6, so the content ends at 5.
  // With no character in it there is no position to answer.
  EXPECT_EQ(last_text_end(blockquote(p(""), p()), 5), std::nullopt);
}

TEST(ClipboardCopyTest, MarkTagsWrapWhatANodeRenders) {
  // The address holds a quote and angle brackets, which must come out as entities, or the
  // attribute would end early. Bold was applied first and so wraps the link.
  const Node linked = link(R"(https://x.example/"><script>alert(1)</script>)", bold("go"));
  EXPECT_EQ(node_to_html(linked, default_context()),
            R"(<strong><a href="https://x.example/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;">go</a></strong>)");
  EXPECT_EQ(node_to_html(underline(strike(highlight("u"))), default_context()), "<mark><s><u>u</u></s></mark>");
  // A link mark without an address still writes the attribute, with an empty value.
  EXPECT_EQ(node_to_html(with_mark(text("a"), mark("link")), default_context()), R"(<a href="">a</a>)");
  EXPECT_EQ(node_to_html(text(""), default_context()), "");
  // Inside a node without a writer marks are not tagged, and lists lose their structure.
  EXPECT_EQ(node_to_html(blockquote(bullet_list(li(p("i"))), code_block(bold("k"))), default_context()), "<p>i</p>k");
  // The same list rendered two ways: here the list and item tags are lost and the paragraph keeps
  // its own, while node_to_html below writes the list tags and leaves the paragraph's out.
  EXPECT_EQ(render_with_writers(bullet_list(li(p(""))), default_context()), "<p></p>");
  EXPECT_EQ(node_to_html(bullet_list(li(p(""))), default_context()), "<ul><li></li></ul>");
  // Paragraphs in an item lose their tags and nothing takes their place, so "a" and "b" run
  // together.
  EXPECT_EQ(node_to_html(ordered_list(li(p("a"), p("b"))), default_context()), "<ol><li>ab</li></ol>");
  // Only paragraphs are unwrapped in an item; a heading keeps its tag.
  EXPECT_EQ(node_to_html(task_item(true, h(3, "h")), default_context()),
            R"(<li data-type="taskItem" data-checked="true"><h3>h</h3></li>)");
  // The attribute is the text "true", not a boolean, and so is written as unchecked.
  EXPECT_EQ(node_to_html(node("task_item", {{"checked", "true"}}, {p("s")}), default_context()),
            R"(<li data-type="taskItem" data-checked="false">s</li>)");
}

// A top-level node that fits the schema passes unchanged; one that does not is replaced as a whole
// by its plain text, or dropped when it has none.
TEST(ClipboardCopyTest, SanitizeKeepsFlattensOrRefuses) {
  // A mark on a paragraph instead of on its text, which the schema does not accept.
  const Node marked_block = p("y").with_marks({mark("bold")});
  struct Case {
    std::string label;
    std::vector<Node> in;
    std::vector<Node> out;
  };
  // Flattening loses marks and structure: the paragraph within a paragraph holding "x" and a bold
  // "z" becomes the bare text "xz". One bad paragraph deep in a list costs the whole list, giving
  // "1y", but its sibling "kept" stays a paragraph.
  const Case cases[] = {
      {"valid nodes kept", {p("a", bold("b")), text("loose"), bullet_list(li(p("i")))},
       {p("a", bold("b")), text("loose"), bullet_list(li(p("i")))}},
      {"a content mismatch becomes its text", {p(p("x", bold("z")))}, {text("xz")}},
      {"a marked block becomes its text without marks", {marked_block}, {text("y")}},
      {"a failing node without text is dropped", {p("a"), blockquote(), p("b")}, {p("a"), p("b")}},
      {"a failure deep down flattens the top-level node",
       {bullet_list(li(p("1"), marked_block)), p("kept")}, {text("1y"), p("kept")}},
  };
  for (const auto& c : cases) {
    // The open depths differ from each other so that a swap would show. They must come through
    // unchanged even when nodes were flattened or dropped.
    auto sanitized = sanitize_slice(model::Slice{model::Fragment(c.in), 2, 1}, schema());
    ASSERT_TRUE(sanitized.has_value()) << c.label;
    EXPECT_EQ(std::vector<Node>(sanitized->content.begin(), sanitized->content.end()), c.out) << c.label;
    EXPECT_EQ(sanitized->open_start, 2u) << c.label;
    EXPECT_EQ(sanitized->open_end, 1u) << c.label;
  }

  // Flattening has to create a text node, so a schema without that type lets the refusal be
  // tested.
  std::vector<model::NodeTypePtr> without_text;
  for (const auto& type : schema().node_types()) {
    if (type->name != "text") without_text.push_back(type);
  }
  const model::Schema textless(without_text, std::vector<model::MarkTypePtr>(schema().mark_types().begin(),
                                                                              schema().mark_types().end()));
  // Nothing needs flattening here, so the missing type is not noticed.
  auto kept = sanitize_slice(model::Slice{model::Fragment({p("a")}), 0, 0}, textless);
  EXPECT_TRUE(kept.has_value());
  // The empty quote has no text to keep, yet it is refused too: the text type is looked up before
  // it is known whether a text node is needed.
  for (const Node& failing : {blockquote(), p(p("x"))}) {
    auto refused = sanitize_slice(model::Slice{model::Fragment({p("a"), failing}), 0, 0}, textless);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "text node type not found");
  }
}

TEST(ClipboardCopyTest, HtmlWritersOfTheExtensions) {
  const HtmlContext& context = default_context();
  for (std::string_view name : {"paragraph", "title", "heading", "table"}) EXPECT_NE(context.writer(name), nullptr) << name;
  // These types have no writer of their own, so the context must answer null for them; lists,
  // items and marked text still get tags from node_to_html.
  for (std::string_view name : {"doc", "text", "blockquote", "bullet_list", "list_item", "image", "code_block"}) {
    EXPECT_EQ(context.writer(name), nullptr) << name;
  }
  struct Case {
    std::string label;
    Node node;
    std::string html;
  };
  // Inside a writer fewer marks are tagged than by node_to_html on a lone text: underline, strike,
  // highlight and link vanish and their text stays. A heading level that is missing, fractional or
  // negative falls back to 1, but 9 is written as h9 without a limit. A table cell writes just the
  // text of its direct paragraphs, so "a" and bold "b" give "ab", and a list inside the cell gives
  // nothing.
  const Case cases[] = {
      {"paragraph", p("a", bold("b")), "<p>a<strong>b</strong></p>"},
      {"first mark outermost", p(with_mark(bold("x"), mark("italic"))), "<p><strong><em>x</em></strong></p>"},
      {"code escapes", p(code("a<b")), "<p><code>a&lt;b</code></p>"},
      {"only bold, italic and code are tagged", p(underline(strike(highlight(link("h", "u")))), "'"), "<p>u'</p>"},
      {"an entity is escaped again", p("&lt;\""), "<p>&amp;lt;&quot;</p>"},
      {"empty paragraph", p(), "<p></p>"},
      {"title keeps the quote", title("a\"<b>", italic("i")), "<h1>a\"&lt;b&gt;<em>i</em></h1>"},
      {"heading", h(2, bold("b")), "<h2><strong>b</strong></h2>"},
      {"heading without level", Node::new_empty(node_type("heading")), "<h1></h1>"},
      {"heading level written as it is", h(9, "x"), "<h9>x</h9>"},
      {"heading level not an integer", node("heading", {{"level", 2.5}}, {text("x")}), "<h1>x</h1>"},
      {"heading level negative", node("heading", {{"level", -3}}, {text("x")}), "<h1>x</h1>"},
      {"table", table(table_row(table_cell(p("a", bold("b"))), table_cell(p("<&>\""), p("2"))), table_row(table_cell(p()))),
       "<table><tr><td>ab</td><td>&lt;&amp;&gt;&quot;2</td></tr><tr><td></td></tr></table>"},
      {"a cell's nested content is left out", table(table_row(table_cell(bullet_list(li(p("n"))), p("t")))),
       "<table><tr><td>t</td></tr></table>"},
  };
  for (const auto& c : cases) EXPECT_EQ(node_to_html(c.node, context), c.html) << c.label;
  // The ampersand is escaped even where it already begins an entity, so text that looks like
  // markup comes back as typed.
  EXPECT_EQ(html::escape("&lt;"), "&amp;lt;");
}

// The Base64 text of the page's meta element.
std::string carried_text(const std::string& page) {
  const std::string marker = R"(<meta name="velmark-internal" content=")";
  std::size_t begin = page.find(marker);
  EXPECT_NE(begin, std::string::npos);
  begin += marker.size();
  // Base64 contains no double quote, so the first one after the marker closes the attribute.
  return page.substr(begin, page.find('"', begin) - begin);
}

// Carries a document with many kinds of nodes, marks and attributes through the page and expects
// equal nodes back.
TEST(ClipboardCopyTest, PageCarriesTheSliceExactly) {
  // The attributes mix an integer, a fraction, a quoted title and an array with a null, since each
  // could change its type or value on the way through JSON.
  const Node document = doc(
      title("Every ", italic("kind")),
      p("plain ", bold("b"), italic("i"), strike("s"), underline("u"), highlight("h"), code("c"),
        link("https://x.example/?a=1&b=\"2\"", bold(italic("both")))),
      h(4, "four"), blockquote(p("quoted"), bullet_list(li(p("in quote")))), code_block("int main() {\n  return 0;\n}"),
      bullet_list(li(p("a"), bullet_list(li(p("a.1"), ordered_list(li(p("a.1.i"))))), li(p("b")))),
      ordered_list(li(p("first")), li(p("second"))),
      task_list(task_item(true, p("done")), task_item(false, p("open"), task_list(task_item(true, p("sub"))))),
      node("image", {{"src", "https://x.example/a.png"}, {"alt", "An image"}, {"width", 640}, {"height", 480.5},
                     {"title", "Its \"title\""}},
           {}),
      hr(),
      node("table", {{"num_columns", 2}, {"col_widths", JsonValue::parse("[120,null]")}},
           {table_row(table_cell(p("h1")), table_cell(p(bold("h2")))), table_row(table_cell(p("")), table_cell(p("c"), p("d")))}),
      p("caf\xC3\xA9 \xF0\x9F\x98\x80 <&> \"q\" '\\'"));
  // The range covers the whole document, edges included, and still yields its children rather than
  // the document node.
  std::vector<Node> nodes = collect(document, 0, document.node_size());
  EXPECT_EQ(nodes, std::vector<Node>(document.content().begin(), document.content().end()));

  // The pair 2 and 1 is uneven so that exchanged depths would be caught.
  for (auto [open_start, open_end] : {std::pair<std::size_t, std::size_t>{0, 0}, {2, 1}}) {
    ClipboardContent content = copy_content(nodes, open_start, open_end, default_context());
    auto slice = decode_carried_slice(carried_text(content.html), schema());
    ASSERT_TRUE(slice.has_value()) << slice.error().message();
    EXPECT_EQ(std::vector<Node>(slice->content.begin(), slice->content.end()), nodes);
    EXPECT_EQ(slice->open_start, open_start);
    EXPECT_EQ(slice->open_end, open_end);
    EXPECT_EQ(content.plain_text, fragment_plain_text(nodes));
  }

  // Pins the exact bytes, which the round trip above cannot do: a writer and a reader that changed
  // together would still agree. The JSON members are in alphabetical order.
  const ClipboardContent letter = copy_content(std::vector<Node>{p("b")}, 1, 1, default_context());
  EXPECT_EQ(letter.html,
            "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"utf-8\">\n    <meta name=\"velmark-internal\" content=\"" +
                base::base64::encode(
                    R"({"content":[{"content":[{"text":"b","type":"text"}],"type":"paragraph"}],"open_end":1,"open_start":1,"type":"velmark_slice","version":"1.0"})") +
                "\">\n</head>\n<body><p>b</p></body>\n</html>");
  EXPECT_EQ(letter.plain_text, "b");
}

// The reader is lenient about depths and unknown members, but strict about the type, the content
// and each node.
TEST(ClipboardCopyTest, ReadsOnlyWellFormedSlices) {
  struct Case {
    std::string label;
    std::string json;
    // Empty when the slice must be read; then the three numbers below are compared, and they
    // default to 0 for cases that name none.
    std::optional<SliceFormatError::Kind> error;
    std::size_t nodes = 0;
    std::size_t open_start = 0;
    std::size_t open_end = 0;
  };
  // A depth that is not a non-negative integer (-1, 1.5, "2" or null) is read as 0 and does not
  // fail the slice. White space after the object is allowed, but an x there is a JSON error. The
  // type must match exactly: a hyphen in place of the underscore is refused. A hundred thousand
  // nested arrays must end in an ordinary Node error.
  const Case cases[] = {
      {"depths read", R"({"type":"velmark_slice","content":[{"type":"paragraph"}],"open_start":2,"open_end":3})",
       std::nullopt, 1, 2, 3},
      {"empty content, no version", R"({"type":"velmark_slice","content":[]} )", std::nullopt},
      {"odd depths read as 0", R"({"type":"velmark_slice","content":[],"open_start":-1,"open_end":1.5})", std::nullopt},
      {"depths of other types", R"({"type":"velmark_slice","content":[],"open_start":"2","open_end":null})",
       std::nullopt},
      {"other members ignored", R"({"type":"velmark_slice","content":[],"version":7,"x":{}})", std::nullopt},
      {"another type", R"({"type":"velmark-slice","content":[]})", SliceFormatError::Kind::WrongType},
      {"no type", R"({"content":[]})", SliceFormatError::Kind::WrongType},
      {"content an object", R"({"type":"velmark_slice","content":{}})", SliceFormatError::Kind::NoContent},
      {"a node that fails", R"({"type":"velmark_slice","content":[{"type":"paragraph"},{"type":"video"}]})",
       SliceFormatError::Kind::Node},
      {"not an object", R"([1])", SliceFormatError::Kind::NotObject},
      {"text after the object", R"({"type":"velmark_slice","content":[]}x)", SliceFormatError::Kind::Json},
      {"not JSON", "{", SliceFormatError::Kind::Json},
      {"deep arrays", R"({"type":"velmark_slice","content":[)" + std::string(100000, '[') + std::string(100000, ']') + "]}",
       SliceFormatError::Kind::Node},
  };
  for (const auto& c : cases) {
    auto slice = read_slice_json(c.json, schema());
    if (c.error) {
      ASSERT_FALSE(slice.has_value()) << c.label;
      EXPECT_EQ(slice.error().kind(), *c.error) << c.label;
      continue;
    }
    ASSERT_TRUE(slice.has_value()) << c.label << ": " << slice.error().message();
    EXPECT_EQ(slice->content.child_count(), c.nodes) << c.label;
    EXPECT_EQ(slice->open_start, c.open_start) << c.label;
    EXPECT_EQ(slice->open_end, c.open_end) << c.label;
  }

  // Wraps a paragraph in kMaxJsonDepth quotes, which makes one level more than the limit. Each
  // opening piece needs its own "]}", and the last one closes the slice.
  std::string too_deep = R"({"type":"velmark_slice","content":[)";
  for (std::size_t i = 0; i < model::Node::kMaxJsonDepth; ++i) too_deep += R"({"type":"blockquote","content":[)";
  too_deep += R"({"type":"paragraph"})";
  for (std::size_t i = 0; i < model::Node::kMaxJsonDepth; ++i) too_deep += "]}";
  too_deep += "]}";
  auto refused = read_slice_json(too_deep, schema());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), SliceFormatError(model::NodeJsonError::too_deep()));

  // The checks run in order: Base64, then UTF-8, then the JSON. Leaving off the padding already
  // fails the first, and the byte 0xFF, which cannot occur in UTF-8, fails the second although its
  // Base64 is valid.
  const auto carried = [](std::string_view text) { return decode_carried_slice(text, schema()); };
  EXPECT_EQ(carried("e30=").error().kind(), SliceFormatError::Kind::WrongType);  // {}
  EXPECT_EQ(carried("e30").error().kind(), SliceFormatError::Kind::Base64);
  EXPECT_EQ(carried(base::base64::encode("\xff{}")).error().kind(), SliceFormatError::Kind::Utf8);
}

// ---- The copy of a selection onto the clipboard

std::string expected_page(std::string_view slice_json, std::string_view body) {
  // Spells the page out here instead of calling copy_content, so that a changed byte in the
  // template fails the test.
  return "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"utf-8\">\n    <meta name=\"velmark-internal\" content=\"" +
         base::base64::encode(slice_json) + "\">\n</head>\n<body>" + std::string(body) + "</body>\n</html>";
}

// Runs the whole copy from a selection to the clipboard. Both open depths are 1 when the two ends
// lie inside the same paragraph directly under the document, or when the selection is empty, and 0
// in the other cases here.
TEST(ClipboardCopyTest, CopiesSelectionsByteForByte) {
  // Title [1, 4); "abcd" from 5 to 9, its paragraph from 4 to 10; "ef" from 11 to 13.
  const Node paragraphs = doc(title("T"), p("abcd"), p("ef"));
  // The list from 4; its item from 5, the item's paragraph from 6, "one" from 7 to 10.
  const Node list = doc(title("T"), bullet_list(li(p("one"))));
  const Node quoted = doc(title("T"), p("say \"h\xC3\xA9llo\" <b>"));
  struct Case {
    std::string label;
    const Node& document;
    model::Selection selection;
    std::string slice_json;
    std::string body;
    std::string text;
  };
  // Members are written in alphabetical order, so type and version close each of these slices.
  const std::string tail = R"(,"type":"velmark_slice","version":"1.0"})";
  // The selection from 8 to 6 runs backwards and must copy "bc" like a forward one. Starting at 4,
  // the paragraph's edge, copies the same "ab" as starting at 5 but gives depths of 0. The quoted
  // sample has 15 characters in 16 bytes, so its range ends at 5 + 15 = 20.
  const Case cases[] = {
      {"empty selection", paragraphs, model::Selection::cursor(6), R"({"content":[],"open_end":1,"open_start":1)" + tail,
       "", ""},
      {"inside a paragraph", paragraphs, model::Selection::text(8, 6),
       R"({"content":[{"content":[{"text":"bc","type":"text"}],"type":"paragraph"}],"open_end":1,"open_start":1)" + tail,
       "<p>bc</p>", "bc"},
      {"from the first character", paragraphs, model::Selection::text(5, 7),
       R"({"content":[{"content":[{"text":"ab","type":"text"}],"type":"paragraph"}],"open_end":1,"open_start":1)" + tail,
       "<p>ab</p>", "ab"},
      {"from the paragraph's start", paragraphs, model::Selection::text(4, 7),
       R"({"content":[{"content":[{"text":"ab","type":"text"}],"type":"paragraph"}],"open_end":0,"open_start":0)" + tail,
       "<p>ab</p>", "ab"},
      {"two paragraphs", paragraphs, model::Selection::text(6, 12),
       R"({"content":[{"content":[{"text":"bcd","type":"text"}],"type":"paragraph"},)"
       R"({"content":[{"text":"e","type":"text"}],"type":"paragraph"}],"open_end":0,"open_start":0)" + tail,
       "<p>bcd</p><p>e</p>", "bcde"},
      {"a list item's text", list, model::Selection::text(8, 10),
       R"({"content":[{"content":[{"content":[{"content":[{"text":"ne","type":"text"}],"type":"paragraph"}],)"
       R"("type":"list_item"}],"type":"bullet_list"}],"open_end":0,"open_start":0)" + tail,
       "<ul><li>ne</li></ul>", "ne"},
      {"quotes, markup and non-ASCII", quoted, model::Selection::text(5, 20),
       R"({"content":[{"content":[{"text":"say \"h)" "\xC3\xA9" R"(llo\" <b>","type":"text"}],"type":"paragraph"}],)"
       R"("open_end":1,"open_start":1)" + tail,
       "<p>say &quot;h\xC3\xA9llo&quot; &lt;b&gt;</p>", "say \"h\xC3\xA9llo\" <b>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    editor_core_test::FakeClipboard clipboard;
    // Something must already be on the clipboard for the replacement to be visible.
    clipboard.image = providers::ClipboardImage{1, 1, {0, 0, 0, 255}};
    const auto copied =
        copy_selection_to_clipboard(c.document, c.selection, extensions::default_extensions(), clipboard);
    ASSERT_TRUE(copied.has_value()) << copied.error().message();
    EXPECT_EQ(clipboard.html, expected_page(c.slice_json, c.body));
    EXPECT_EQ(clipboard.text, c.text);
    EXPECT_FALSE(clipboard.image) << "a copy replaces the whole clipboard";
    // What the reader finds in the page is what was selected.
    const auto slice = read_carried_slice(*clipboard.html, schema());
    ASSERT_TRUE(slice.has_value());
    // The range is ordered even for a backward selection, which collect needs.
    EXPECT_EQ(slice->content.child_count(), collect(c.document, c.selection.range().first, c.selection.range().second).size());
  }
}

// An extension whose copy hook answers with a fixed outcome.
class CopyHook final : public extensions::Extension {
 public:
  CopyHook(std::string name, std::int32_t priority, extensions::CopyOutcome outcome)
      : name_(std::move(name)), priority_(priority), outcome_(std::move(outcome)) {}
  std::string_view name() const override { return name_; }
  std::int32_t priority() const override { return priority_; }
  // Notes how many top-level nodes it was offered, then gives the same answer whatever they are.
  extensions::CopyOutcome handle_copy(const model::Fragment& fragment) const override {
    asked_with = fragment.child_count();
    return outcome_;
  }
  // Empty until the hook is asked, which is how a test tells that it was skipped. Mutable because
  // handle_copy is const.
  mutable std::optional<std::size_t> asked_with;

 private:
  std::string name_;
  std::int32_t priority_;
  extensions::CopyOutcome outcome_;
};

// Hooks are asked from the lowest priority number up, and the first one with an answer ends the
// search; a default outcome passes the question on.
TEST(ClipboardCopyTest, TheFirstCopyHookByPriorityDecidesWhatIsWritten) {
  using Kind = extensions::CopyOutcome::Kind;
  const Node document = doc(title("T"), p("abcd"), p("ef"));
  const auto selection = model::Selection::text(6, 12);
  struct Case {
    std::string label;
    extensions::CopyOutcome outcome;
    std::optional<std::string> html;
    std::string text;
  };
  // An HTML answer is written unchanged, and its text gets line breaks at br and around div but
  // not at i; the unfinished "<b" stays as text. The other two kinds write no HTML at all, and
  // replacement nodes are joined without a separator, "x" and "yz" giving "xyz".
  const Case cases[] = {
      {"HTML, with its text derived", {Kind::Html, {}, "<p>a<br>b</p><div>c</div><i>d</i> <b"},
       "<p>a<br>b</p><div>c</div><i>d</i> <b", "a\nb\nc\nd <b"},
      {"plain text", {Kind::Text, {}, "plain"}, std::nullopt, "plain"},
      {"nodes, as their text", {Kind::Replacement, model::Fragment({p("x"), p("yz")}), ""}, std::nullopt, "xyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto silent = std::make_shared<CopyHook>("silent", 10, extensions::CopyOutcome{});
    auto deciding = std::make_shared<CopyHook>("deciding", 20, c.outcome);
    auto later = std::make_shared<CopyHook>("later", 30, extensions::CopyOutcome{Kind::Text, {}, "never"});
    std::vector<extensions::ExtensionPtr> list = extensions::default_extensions();
    // Put in the reverse of their priorities, so that asking in list order would reach the last
    // hook first and fail the test.
    list.insert(list.begin(), {later, deciding, silent});
    editor_core_test::FakeClipboard clipboard;
    ASSERT_TRUE(copy_selection_to_clipboard(document, selection, list, clipboard).has_value());
    EXPECT_EQ(clipboard.html, c.html);
    EXPECT_EQ(clipboard.text, c.text);
    // The selection from 6 to 12 touches two paragraphs, so two nodes are offered.
    EXPECT_EQ(silent->asked_with, 2u);
    EXPECT_FALSE(later->asked_with);
  }
}

TEST(ClipboardCopyTest, AClipboardThatRefusesTheWriteIsReported) {
  editor_core_test::FakeClipboard clipboard;
  // Makes the fake refuse the write. The message contains quotes to show that they are escaped in
  // the reported error.
  clipboard.failure = providers::ClipboardError{providers::ClipboardError::Kind::AccessDenied, "locked \"now\""};
  const Node document = doc(title("T"), p("abcd"));
  const auto copied = copy_selection_to_clipboard(document, model::Selection::text(5, 7),
                                                  extensions::default_extensions(), clipboard);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error().message(), R"(Clipboard error: AccessDenied("locked \"now\""))");
}

}  // namespace
}  // namespace editor_core::clipboard
