/*
 * Runs the paste path from a clipboard to a slice and pins which source answers: the slice carried
 * in our own HTML, an HTML paste hook, the import of foreign markup, or the plain text with its
 * hooks and paragraph splitting. The main test is a table whose rows fill a fake clipboard, call
 * parse_html and compare the outcome as one string, so slices, errors and the absence of a slice
 * share one form. The other tests call single stages directly: sanitize_paste_slice on a marked
 * block, and import_html on the writer's output without a carried slice.
 */
#include <editor_core/clipboard/copy.hpp>
#include <editor_core/clipboard/html_import.hpp>
#include <editor_core/clipboard/html_writer.hpp>
#include <editor_core/clipboard/reader.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_core_test/fake_providers.hpp>

#include <base/base64.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace editor_core::clipboard {
namespace {

using namespace editor_core::test;
using model::Node;
using model::Slice;

// A paste hook that answers every paste of its kind with one paragraph naming it.
class NamedHook : public extensions::Extension {
 public:
  NamedHook(std::string label, std::int32_t priority, extensions::PasteContent::Kind kind)
      : label_(std::move(label)), priority_(priority), kind_(kind) {}
  std::string_view name() const override { return "hook"; }
  // Smaller numbers are asked first: in the table the hook with 40 answers before the two with 50,
  // although it was added last.
  std::int32_t priority() const override { return priority_; }
  std::optional<Slice> handle_paste(const extensions::PasteContent& content) const override {
    // An empty optional declines the paste, so a text hook leaves HTML to others and the reverse.
    if (content.kind != kind_) return std::nullopt;
    // The text goes into the answer unchanged, which lets a row see exactly what the hook
    // received, such as " t\n" with its space and line feed. The depths 0 and 0 also tell this
    // answer from a single imported paragraph, which comes out as [1,1].
    return Slice{model::Fragment({p(label_ + ":" + content.text)}), 0, 0};
  }

 private:
  std::string label_;
  std::int32_t priority_;
  extensions::PasteContent::Kind kind_;
};

using providers::ClipboardError;

// The fake clipboard, except that its HTML flavour cannot be read.
class UnreadableHtml final : public providers::ClipboardProvider {
 public:
  // Keeps a reference to the fake clipboard, which must outlive this object.
  UnreadableHtml(editor_core_test::FakeClipboard& inner, ClipboardError error) : inner_(inner), error_(std::move(error)) {}
  providers::ClipboardResult<std::string> read_text() override { return inner_.read_text(); }
  // Fails on every call, while the other operations are forwarded. A row can thus show that a
  // failed HTML read still lets the text be used.
  providers::ClipboardResult<providers::ClipboardHtml> read_html() override { return std::unexpected(error_); }
  providers::ClipboardResult<void> write_text(const std::string& text) override { return inner_.write_text(text); }
  providers::ClipboardResult<void> write_html(const std::string& html, const std::string& text) override {
    return inner_.write_html(html, text);
  }
  providers::ClipboardResult<std::optional<std::vector<std::uint8_t>>> read_image() override {
    return inner_.read_image();
  }
  providers::ClipboardResult<std::optional<providers::ClipboardImage>> read_image_data() override {
    return inner_.read_image_data();
  }
  providers::ClipboardResult<void> write_image(const providers::ClipboardImage& image) override {
    return inner_.write_image(image);
  }

 private:
  editor_core_test::FakeClipboard& inner_;
  ClipboardError error_;
};

// The link extension claims a pasted web address as a link. Without it the rows reach the reader's
// own handling, where a lone address gives no slice and an address among words is ordinary text.
std::vector<extensions::ExtensionPtr> without_link() {
  std::vector<extensions::ExtensionPtr> list;
  for (const auto& extension : extensions::default_extensions()) {
    if (extension->name() != "link") list.push_back(extension);
  }
  return list;
}

// Writes the form the reader's first pattern accepts: double quotes, with name before content. The
// JSON is encoded as given and not checked, so rows can carry broken JSON or invalid UTF-8 inside
// valid Base64.
std::string carried(std::string_view json) {
  return "<meta name=\"velmark-internal\" content=\"" + base::base64::encode(json) + "\">";
}

// Tells three outcomes apart: an error, success without a slice, and a slice. The error is tested
// first because the optional inside may be read only on success. One open paragraph prints as
// "[1,1] " followed by its debug string.
std::string describe(const std::expected<std::optional<Slice>, ClipboardReadError>& result) {
  if (!result) return "error: " + result.error().message();
  if (!*result) return "no slice";
  std::string out = "[" + std::to_string((*result)->open_start) + "," + std::to_string((*result)->open_end) + "]";
  for (const Node& node : (*result)->content) out += " " + debug_string(node);
  return out;
}

// Must produce the same format as describe above, depths in brackets and then each node after a
// space. A change to one needs the same change in the other.
std::string slice_of(std::size_t open_start, std::size_t open_end, const std::vector<Node>& nodes) {
  std::string out = "[" + std::to_string(open_start) + "," + std::to_string(open_end) + "]";
  for (const Node& node : nodes) out += " " + debug_string(node);
  return out;
}

TEST(ClipboardReaderTest, OrderOfAttempts) {
  const std::vector<Node> copied{p("a", bold("b")), bullet_list(li(p("c")))};
  // The depths 1 and 2 differ from each other and from the 1 and 1 that a single imported
  // paragraph gets, so a row expecting them shows that the carried slice was used and its ends
  // were not swapped.
  const std::string page =
      copy_content(copied, 1, 2, HtmlContext::from_extensions(extensions::default_extensions())).html;
  // Leaves out both open depths, so the rows that use it also show that missing depths read as 0.
  const std::string good = base::base64::encode(
      R"({"content":[{"type":"paragraph","content":[{"type":"text","text":"g"}]}],"type":"velmark_slice"})");
  const std::string paragraph_json = R"([{"type":"paragraph","content":[{"type":"text","text":"s"}]}])";
  const auto defaults = extensions::default_extensions();
  const auto no_link = without_link();
  std::vector<extensions::ExtensionPtr> hooked = defaults;
  hooked.push_back(std::make_shared<NamedHook>("first", 50, extensions::PasteContent::Kind::Text));
  hooked.push_back(std::make_shared<NamedHook>("second", 50, extensions::PasteContent::Kind::Text));
  // A copy of the hooked list, so the hook with priority 40 competes with the two at 50 while the
  // rows using hooked stay unaffected.
  std::vector<extensions::ExtensionPtr> early = hooked;
  early.push_back(std::make_shared<NamedHook>("early", 40, extensions::PasteContent::Kind::Text));
  std::vector<extensions::ExtensionPtr> html_hook = defaults;
  html_hook.push_back(std::make_shared<NamedHook>("html", 50, extensions::PasteContent::Kind::Html));
  // The quotes and the line feed in the message show that the error text escapes them: the
  // expected string has a backslash before each quote and \n written out.
  const ClipboardError denied{ClipboardError::Kind::AccessDenied, "no \"access\"\n"};
  // Text without a paragraph type: lines cannot become blocks, so "a\nb" comes back as the single
  // text "a b".
  const model::Schema text_only({node_type("text")}, {});
  // Without even a text type there is nothing to build from, and plain text ends in an error.
  const model::Schema empty_schema;

  // The members after expected have defaults and rows are filled by position, so a row names only
  // the leading ones it needs. A new member belongs at the end, or the existing rows shift.
  struct Case {
    std::string label;
    // An empty optional means the clipboard has no HTML flavour, which is different from an empty
    // string.
    std::optional<std::string> html;
    std::optional<std::string> text;
    std::string expected;
    // Null stands for the default extensions.
    const std::vector<extensions::ExtensionPtr>* extensions = nullptr;
    // Only the HTML read fails with it, through UnreadableHtml.
    std::optional<ClipboardError> html_error = std::nullopt;
    // Every read fails with it.
    std::optional<ClipboardError> failure = std::nullopt;
    // Null stands for the builders' full schema.
    const model::Schema* schema = nullptr;
  };
  // The bracketed depths follow the content. One imported paragraph or heading is open at both
  // ends, [1,1], while a single list or several blocks give [0,0]. In plain text a run of blank
  // lines counts as one: two and four line feeds both leave one empty paragraph between the words.
  // White space alone makes no paragraphs: " \n \n" has four characters and becomes a text of four
  // spaces, each line feed turned into one.
  const std::vector<Case> cases = {
      {"the carried slice of our page", page, "ignored", slice_of(1, 2, copied)},
      {"the carried slice among other markup", "<p>before</p>" + page + "<p>after</p>", "", slice_of(1, 2, copied)},
      {"our page wrapped in another page",
       "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head><body>" + page +
           "</body></html>",
       "", slice_of(1, 2, copied)},
      {"the attribute form", "<div data-velmark-internal=\"" + good + "\">x</div>", "", slice_of(0, 0, {p("g")})},
      {"not Base64", "<meta name=\"velmark-internal\" content=\"Zg=\"><p>imported</p>", "",
       slice_of(1, 1, {p("imported")})},
      {"not UTF-8", carried("{\"type\":\"velmark_slice\",\"content\":[],\"x\":\"\xff\"}") + "<p>imported</p>", "",
       slice_of(1, 1, {p("imported")})},
      {"not JSON", carried("{\"type\":\"velmark_slice\",") + "<p>imported</p>", "", slice_of(1, 1, {p("imported")})},
      {"JSON followed by more", carried(R"({"type":"velmark_slice","content":[]} x)") + "<p>imported</p>", "",
       slice_of(1, 1, {p("imported")})},
      {"not an object", carried("[]") + "<p>imported</p>", "", slice_of(1, 1, {p("imported")})},
      {"type missing", carried(R"({"content":[]})") + "<p>imported</p>", "", slice_of(1, 1, {p("imported")})},
      {"type with a hyphen", carried(R"({"type":"velmark-slice","content":[]})") + "<p>imported</p>", "",
       slice_of(1, 1, {p("imported")})},
      {"content not an array", carried(R"({"type":"velmark_slice","content":{}})") + "<p>imported</p>", "",
       slice_of(1, 1, {p("imported")})},
      {"an unknown node", carried(R"({"type":"velmark_slice","content":[{"type":"frame"}]})") + "<p>imported</p>", "",
       slice_of(1, 1, {p("imported")})},
      {"depths -1 and 1.5 read as 0",
       carried(R"({"type":"velmark_slice","open_start":-1,"open_end":1.5,"content":)" + paragraph_json + "}"), "",
       slice_of(0, 0, {p("s")})},
      {"empty content", carried(R"({"type":"velmark_slice","content":[],"open_start":2})") + "<p>x</p>", "",
       slice_of(2, 0, {})},
      {"a block breaking its content rule is flattened",
       carried(R"({"type":"velmark_slice","content":[{"type":"paragraph","content":[{"type":"paragraph","content":[{"type":"text","text":"f"}]}]}]})"),
       "", slice_of(0, 0, {text("f")})},
      {"a failed first pattern does not fall back to the second",
       "<meta name=\"velmark-internal\" content=\"bad\"><div data-velmark-internal=\"" + good + "\">imported</div>", "",
       slice_of(1, 1, {p("imported")})},
      {"single quotes are not the first pattern", "<meta name='velmark-internal' content='" + good + "'><p>t</p>", "",
       slice_of(1, 1, {p("t")})},
      {"content before name is not the first pattern",
       "<meta content=\"" + good + "\" name=\"velmark-internal\"><p>t</p>", "", slice_of(1, 1, {p("t")})},
      {"HTML paste hook before the import", "<p>x</p>", "", slice_of(0, 0, {p("html:<p>x</p>")}), &html_hook},
      {"imported blocks", "<h2>a</h2><p>b</p>", "", slice_of(0, 0, {h(2, "a"), p("b")})},
      {"one heading is open", "<h2>a</h2>", "", slice_of(1, 1, {h(2, "a")})},
      {"one list is closed", "<ul><li>a</li></ul>", "", slice_of(0, 0, {bullet_list(li(p("a")))})},
      {"image-only HTML falls to the text", "<img src=\"x.png\">", "plain", slice_of(1, 1, {p("plain")})},
      {"a failed HTML read falls to the text", std::nullopt, "plain", slice_of(1, 1, {p("plain")}), nullptr, denied},
      {"no HTML flavour", std::nullopt, "plain", slice_of(1, 1, {p("plain")})},
      {"a failed text read", std::nullopt, std::nullopt,
       "error: Clipboard error: AccessDenied(\"no \\\"access\\\"\\n\")", nullptr, std::nullopt, denied},
      {"empty text", std::nullopt, "", "no slice"},
      {"a web address left alone", std::nullopt, " https://example.com/a\n", "no slice", &no_link},
      {"www. and http:// too", std::nullopt, "www.example.com", "no slice", &no_link},
      {"a web address in words", std::nullopt, "see https://example.com", slice_of(1, 1, {p("see https://example.com")}),
       &no_link},
      {"a web address with a no-break space", std::nullopt, "https://a\u00a0b", slice_of(1, 1, {p("https://a\u00a0b")}),
       &no_link},
      {"the link extension takes a web address", std::nullopt, "https://example.com",
       slice_of(0, 0, {link("https://example.com", "https://example.com")})},
      {"an image address is the image's", std::nullopt, "https://example.com/x.png",
       "[0,0] image[alt=\"\", src=\"https://example.com/x.png\"]()"},
      {"two words and a blank line", std::nullopt, "one\n\ntwo", slice_of(0, 0, {p("one"), p(""), p("two")})},
      {"four line feeds", std::nullopt, "one\n\n\n\ntwo", slice_of(0, 0, {p("one"), p(""), p("two")})},
      {"leading blank lines", std::nullopt, "\n\ntwo", slice_of(1, 1, {p("two")})},
      {"a word and a line feed", std::nullopt, "one\n", slice_of(0, 0, {p("one"), p("")})},
      {"carriage returns and indentation", std::nullopt, "  one\r\n\ttwo ", slice_of(0, 0, {p("one"), p("two")})},
      {"spaces and line feeds only", std::nullopt, " \n \n", slice_of(0, 0, {text("    ")})},
      {"no paragraph type", std::nullopt, "a\nb", slice_of(0, 0, {text("a b")}), nullptr, std::nullopt, std::nullopt,
       &text_only},
      {"no text type", std::nullopt, "a", "error: No text node type", nullptr, std::nullopt, std::nullopt,
       &empty_schema},
      {"equal priorities keep list order", std::nullopt, "t", slice_of(0, 0, {p("first:t")}), &hooked},
      {"priority 40 is asked first", std::nullopt, "t", slice_of(0, 0, {p("early:t")}), &early},
      {"hooks get the text as read", std::nullopt, " t\n", slice_of(0, 0, {p("first: t\n")}), &hooked},
  };
  for (const Case& c : cases) {
    // A new clipboard for every row, so nothing is left over from the row before. It is declared
    // ahead of the wrapper that refers to it and is therefore destroyed after it.
    editor_core_test::FakeClipboard clipboard;
    clipboard.html = c.html;
    clipboard.text = c.text;
    clipboard.failure = c.failure;
    // Built for every row but used only when html_error is set. The fallback error merely gives
    // the constructor a value.
    UnreadableHtml unreadable(clipboard, c.html_error.value_or(denied));
    // The cast is needed because the two branches have unrelated types. With one of them already a
    // ClipboardProvider reference, the other converts to it and no object is copied.
    providers::ClipboardProvider& provider =
        c.html_error ? static_cast<providers::ClipboardProvider&>(unreadable) : clipboard;
    const auto& list = c.extensions != nullptr ? *c.extensions : defaults;
    const model::Schema& used = c.schema != nullptr ? *c.schema : schema();
    EXPECT_EQ(describe(parse_html(list, used, provider)), c.expected) << c.label;
  }
}

// Calls the mending step directly with a paragraph that itself carries a mark. The block is
// replaced by its text and the mark is gone, while its valid neighbour stays a paragraph.
TEST(ClipboardReaderTest, SanitizePasteSliceKeepsWhatItCannotMend) {
  const Node marked_block = node("paragraph", {}, {"x"}).with_marks({mark("bold")});
  const Slice slice{model::Fragment({marked_block, p("y")}), 1, 2};
  const Slice mended = sanitize_paste_slice(slice, schema());
  EXPECT_EQ(std::vector<Node>(mended.content.begin(), mended.content.end()), (std::vector<Node>{text("x"), p("y")}));
  // The depths pass through as given, even though the first node is now a text with no level to
  // open.
  EXPECT_EQ(mended.open_start, 1u);
  EXPECT_EQ(mended.open_end, 2u);
  // Without a text type nothing can be flattened: the slice stays as it was.
  const Slice kept = sanitize_paste_slice(slice, model::Schema({node_type("paragraph")}, {}));
  // The schema knows paragraphs but neither text nor bold, so the marked block is still invalid
  // and still returned.
  EXPECT_TRUE(kept.content.is_same(slice.content));
}

// What the HTML of a copy carries when its slice is lost (another program kept only the
// body): nested lists, task items with their state, tables of one paragraph per cell, and
// bold, italic and code text come back as they were. Not carried: other marks and links,
// several blocks in an item or a cell, images, rules, quotes, the lines of a code block,
// and the title, which comes back as a level-1 heading.
TEST(ClipboardReaderTest, HtmlOfACopyImportsAsTheSameBlocks) {
  // Each block must come back equal, alone and in full. The table is built with its column count
  // spelled out because the import sets that attribute itself.
  const std::vector<Node> documents{
      p("plain ", bold("bold"), " ", italic("italic"), " ", code("code"), " ", italic(bold("both"))),
      bullet_list(li(p("one")), li(p("two"), bullet_list(li(p("inner")), li(p("second"), ordered_list(li(p("deep"))))))),
      ordered_list(li(p("a")), li(p(bold("b")))),
      task_list(task_item(true, p("done")), task_item(false, p("open"), task_list(task_item(true, p("sub"))))),
      node("table", {{"num_columns", 2}},
           {table_row(table_cell(p("a")), table_cell(p("b"))), table_row(table_cell(p("c")), table_cell(p("d")))}),
      h(3, "heading ", bold("b")),
  };
  const HtmlContext context = HtmlContext::from_extensions(extensions::default_extensions());
  for (const Node& block : documents) {
    // node_to_html writes the bare block without the meta element that copy_content adds, so the
    // result rests on the markup alone.
    const std::string html = node_to_html(block, context);
    EXPECT_EQ(import_html(html, extensions::default_extensions(), schema()), (std::vector<Node>{block})) << html;
  }
  // And the lost parts, for the record.
  struct Lost {
    Node block;
    std::vector<Node> imported;
  };
  // Pins the exact remains. Two paragraphs in an item run together as "ab" because nothing marks
  // the boundary, the line feed in a code block collapses to a space, and an image leaves no
  // block. A writer or import that begins to keep more will fail here, and the expected blocks
  // must then change with it.
  const std::vector<Lost> lost{
      {p(underline("u"), link("https://x", "l")), {p("ul")}},
      {title("T"), {h(1, "T")}},
      {bullet_list(li(p("a"), p("b"))), {bullet_list(li(p("ab")))}},
      {blockquote(p("q")), {p("q")}},
      {code_block("x\ny"), {p("x y")}},
      {image("https://x/i.png"), {}},
  };
  for (const Lost& c : lost) {
    const std::string html = node_to_html(c.block, context);
    EXPECT_EQ(import_html(html, extensions::default_extensions(), schema()), c.imported) << html;
  }
}

}  // namespace
}  // namespace editor_core::clipboard
