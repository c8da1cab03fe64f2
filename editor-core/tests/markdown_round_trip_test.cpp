// Documents written as markdown and read back, and the written markdown read by an
// independent reader (npm markdown-it, tests/peers/markdown_structure.mjs): the export
// must mean the same list items, links and images to other tools.
#include <editor_core/markdown/document.hpp>
#include <editor_core/model/step.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "peer_process.hpp"

namespace editor_core::test {
namespace {

using nlohmann::json;

// For a document, collect_text yields markdown rather than bare text: block markers are included
// and blocks end with a blank line.
std::string markdown_of_doc(const Node& doc) {
  std::string out;
  doc.collect_text(out);
  return out;
}

Node read_markdown(const std::string& text) {
  auto read = markdown::parse_document(text, schema(), default_markdown_parsers());
  EXPECT_TRUE(read.has_value()) << text;
  // The placeholder lets the caller finish its comparison after the failure is recorded, instead
  // of dereferencing an empty result.
  return read ? *read : doc(p("(read failed)"));
}

// What the dialect carries, in one form: the type's defaults laid under the attributes
// (the image reader keeps only the attributes it found), a text's marks by name (the
// writer puts a text's first mark innermost and the reader lists the outermost first, so
// their order is not carried), and equal neighbouring texts merged.
Node canonical(const Node& node) {
  if (node.is_text()) {
    model::MarkList marks = node.marks();
    // Sorting gives both sides one order, so a linked italic text compares equal whether the link
    // or the italic came first.
    std::ranges::sort(marks, {}, [](const model::Mark& mark) { return mark.name(); });
    return node.with_marks(std::move(marks));
  }
  // Children are brought into this form before merging, so that neighbours differing only in mark
  // order already look alike when they are joined.
  std::vector<Node> children;
  for (const Node& child : node.content()) children.push_back(canonical(child));
  model::merge_adjacent_text(children);
  // The node is built anew through its type so that defaults are filled in on both sides; an image
  // read from "![plain](src)" starts with just src and alt.
  return model::NodeType::create(node.type_ptr(), node.attrs(), std::move(children));
}

// Sizes are integers here while the reader stores doubles, so the comparison has to take 320 and
// 320.0 as equal.
Node sized_image(std::string src, std::string alt, int width, int height) {
  return node("image", {{"src", std::move(src)}, {"alt", std::move(alt)}, {"width", width}, {"height", height}}, {});
}

// A labelled document; the label names the failing case in messages. The flag matters only to the
// export comparison, not to reading back.
struct RoundTripFixture {
  std::string label;
  Node doc;
  // Numbered lists nest by two spaces here, which CommonMark reads as siblings or
  // continuation text: their items are left out of the export comparison.
  bool has_nested_numbers = false;
};

// These documents serve two tests, so a new one must both read back exactly and mean the same to
// markdown-it. That is why task items hold plain text (their marks are not written) and each quote
// holds one paragraph (the blank line after it would split the quote). Documents that lose
// structure belong in the table of the text-keeping test.
std::vector<RoundTripFixture> round_trip_fixtures() {
  return {
      {"bullet lists three levels deep",
       doc(bullet_list(li(p("a"), bullet_list(li(p("b"), bullet_list(li(p("c")), li(p("c2")))), li(p("b2")))),
                       li(p("d"))))},
      {"ordered lists three levels deep",
       doc(ordered_list(li(p("one"), ordered_list(li(p("two"), ordered_list(li(p("three")))))), li(p("four")))),
       true},
      {"task lists three levels deep",
       doc(task_list(task_item(true, p("done"), task_list(task_item(false, p("open"),
                                                                    task_list(task_item(true, p("deep")))))),
                     task_item(false, p("last"))))},
      {"bold and links in bullet items",
       doc(bullet_list(li(p(bold("bold"), " and ", link("https://x.test/a", "a link"))),
                       li(p(link("https://x.test/b", bold("bold link")), " after"))))},
      {"images with alt and size",
       doc(sized_image("https://x.test/i.png", "alt text", 320, 200), image("https://x.test/j.png", "plain"),
           p("between"), sized_image("https://x.test/k.png", "", 1, 2))},
      {"links with marks around and inside",
       doc(p(bold(link("https://x.test/1", "strong link")), " then ", link("u", "a "), link("u", italic("b")),
             link("u", " c")),
           p(underline(strike(link("https://x.test/2", "two marks")))))},
      {"headings with marks",
       doc(h(1, "Plain"), h(2, bold("Bold"), " and ", italic("italic")), h(6, code("code"), " ", link("u", "l")))},
      {"code blocks holding asterisks",
       doc(code_block("a **b** *c*\n- not a list\n> not a quote"), p("after"), code_block()), false},
      {"paragraphs, empty ones, quotes and rules",
       doc(p("first"), p(""), p(highlight("marked"), " ", underline("u")), blockquote(p("quoted ", bold("q"))), hr(),
           p("last"))},
  };
}

TEST(MarkdownRoundTrip, WrittenDocumentsReadBackTheSame) {
  for (const RoundTripFixture& fixture : round_trip_fixtures()) {
    const std::string markdown = markdown_of_doc(fixture.doc);
    // Both sides go through canonical, since the built document also differs from the read one in
    // defaults and mark order.
    EXPECT_EQ(canonical(read_markdown(markdown)), canonical(fixture.doc)) << fixture.label << "\n" << markdown;
  }
}

// The texts of a document in order, an image's alt and address counting as texts.
std::vector<std::string> texts_of(const Node& node) {
  std::vector<std::string> texts;
  if (node.type_name() == "image") {
    // The alt comes first, as in the written "![alt](src)". An empty alt is skipped, and a title
    // is not collected.
    for (const char* name : {"alt", "src"}) {
      if (const auto* value = node.attr(name); value != nullptr && value->is_string() && !value->get<std::string>().empty()) {
        texts.push_back(value->get<std::string>());
      }
    }
  }
  if (node.is_text() && !node.text_view().empty()) texts.emplace_back(node.text_view());
  for (const Node& child : node.content()) {
    for (std::string& text : texts_of(child)) texts.push_back(std::move(text));
  }
  return texts;
}

// Structure may change here, but the texts must survive in order. Only visible text and an image's
// alt and address are looked for; the address of a link is a mark attribute and is not checked.
TEST(MarkdownRoundTrip, WhatTheDialectDoesNotCarryKeepsItsText) {
  const std::vector<RoundTripFixture> cases = {
      {"markdown characters in text", doc(p("2 * 3 = 6, [x] ~ <y> a_b # no heading"), p("1) not a list, + nor this"))},
      {"marks in task items", doc(task_list(task_item(false, p(bold("bold"), " ", link("https://x.test", "linked")))))},
      {"image titles", doc(node("image", {{"src", "https://x.test/t.png"}, {"alt", "a"}, {"title", "the title"}}, {}))},
      {"a quote holding a list", doc(blockquote(bullet_list(li(p("one")), li(p("two")))), p("after"))},
      // Each paragraph is followed by a blank line, which ends the quote.
      {"a quote of two paragraphs", doc(blockquote(p("one"), p("two")))},
      {"other lists and blocks in an item",
       doc(bullet_list(li(p("a"), ordered_list(li(p("numbered"))), code_block("code"),
                          task_list(task_item(true, p("task"))), blockquote(p("quote")), p("second paragraph")),
                       li(p("e"))),
           ordered_list(li(p("n"), bullet_list(li(p("bullet"))), h(3, "heading"))))},
  };
  for (const RoundTripFixture& c : cases) {
    const std::string markdown = markdown_of_doc(c.doc);
    std::string read_text;
    for (const std::string& text : texts_of(read_markdown(markdown))) read_text += text + "\n";
    // Each search starts after the previous match, so texts must keep their order and a repeated
    // text needs an occurrence of its own. Anything extra between two matches is ignored.
    std::size_t from = 0;
    for (const std::string& text : texts_of(c.doc)) {
      const std::size_t found = read_text.find(text, from);
      ASSERT_NE(found, std::string::npos) << c.label << ": \"" << text << "\" is missing from\n" << read_text;
      from = found + text.size();
    }
  }
}

// The structure markdown_structure.mjs reports, as our document means it.
struct ExportStructure {
  // Each list starts as an empty array because a default json value is null, which would not equal
  // the peer's "[]" for a document without items.
  json list_items = json::array();
  json links = json::array();
  json images = json::array();
};

// Joins the block's direct texts without their marks: a bold "bold", " and " and a linked "a link"
// give "bold and a link".
std::string plain_text(const Node& block) {
  std::string text;
  for (const Node& child : block.content()) text += child.text_view();
  return text;
}

// Walks the document in reading order. list_depth is the number of lists around the node, and
// under_numbers stays true for everything below an ordered list, however deep. An item is recorded
// before its children, so a parent precedes its nested items.
void collect_structure(const Node& node, std::size_t list_depth, bool under_numbers, ExportStructure& out) {
  const std::string& type = node.type_name();
  const bool is_list = type == "bullet_list" || type == "ordered_list" || type == "task_list";
  if (is_list) {
    for (const Node& item : node.content()) {
      // Every item needs a first child, whose text stands for the item; nested lists are recorded
      // separately by the loop below.
      std::string text = plain_text(item.child(0));
      if (type == "task_list") {
        const auto* checked = item.attr("checked");
        // CommonMark has no task items, so the box is expected as part of a bullet's text: a
        // checked "done" becomes "[x] done". A missing or non-boolean value counts as unchecked.
        text = (checked != nullptr && checked->is_boolean() && checked->get<bool>() ? "[x] " : "[ ] ") + text;
      }
      if (!under_numbers && type != "ordered_list") {
        out.list_items.push_back({{"depth", list_depth}, {"kind", "bullet"}, {"text", text}});
      } else {
        // No depth is recorded here, because nesting by two spaces under a number is not the same
        // nesting in CommonMark. Bullets below a number are recorded this way too.
        out.list_items.push_back({{"kind", "ordered"}, {"text", text}});
      }
      // The first child is visited again on purpose: its text is already recorded, but its links
      // are picked up only here.
      for (const Node& child : item.content()) {
        collect_structure(child, list_depth + 1, under_numbers || type == "ordered_list", out);
      }
    }
    // The items have been walked in full; going on to the loop at the end would collect their
    // links a second time.
    return;
  }
  if (type == "image") {
    // "![alt](src =WxH)" is this dialect's own: CommonMark reads it as text.
    if (node.attr("width") == nullptr || !node.attr("width")->is_number()) {
      // Both attributes must be present as strings, which holds for the images in the shared
      // fixtures.
      out.images.push_back({{"src", node.attr("src")->get<std::string>()}, {"alt", node.attr("alt")->get<std::string>()}});
    }
  }
  for (const Node& child : node.content()) {
    if (child.is_text()) {
      for (const model::Mark& mark : child.marks()) {
        // One entry per text node, as the writer gives each its own brackets: "a ", italic "b" and
        // " c" linked to "u" make three links, not one.
        if (mark.name() == "link") out.links.push_back({{"href", mark.attrs.at("href")}, {"text", child.text_view()}});
      }
    } else {
      // The depth is passed on unchanged, since a document or a quote adds no list level.
      collect_structure(child, list_depth, under_numbers, out);
    }
  }
}

TEST(MarkdownExport, MarkdownItReadsTheSameItemsLinksAndImages) {
  const auto fixtures = round_trip_fixtures();
  json texts = json::array();
  // All fixtures go into one array, so a single Node process reads them and its answers are
  // matched by position.
  for (const RoundTripFixture& fixture : fixtures) texts.push_back(markdown_of_doc(fixture.doc));
  const std::string path = testing::TempDir() + "markdown_export_texts.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the peer opens it.
  std::ofstream(path) << texts.dump();
  const json peer = json::parse(test_peers::run_node(test_peers::peer_script("markdown_structure.mjs") + " '" + path + "'"));
  // Stops the test on a mismatch, because the loop indexes the peer's answers by fixture number.
  ASSERT_EQ(peer.size(), fixtures.size());
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    ExportStructure ours;
    collect_structure(fixtures[i].doc, 0, false, ours);
    const json& theirs = peer[i];
    const std::string& label = fixtures[i].label;
    EXPECT_EQ(theirs["links"], ours.links) << label;
    EXPECT_EQ(theirs["images"], ours.images) << label;
    // Placed after the link and image checks, so the fixture with nested numbers is still compared
    // on those and skips just its items.
    if (fixtures[i].has_nested_numbers) continue;
    json their_items = json::array();
    for (const json& item : theirs["list_items"]) {
      json kept = item;
      // Our ordered entries carry no depth, so the peer's is removed before the arrays are
      // compared; for bullets the depth stays and must match.
      if (item["kind"] == "ordered") kept.erase("depth");
      their_items.push_back(kept);
    }
    EXPECT_EQ(their_items, ours.list_items) << label;
  }
}

}  // namespace
}  // namespace editor_core::test
