// The layout against npm yjs: what our writer produces reads there as the expected tree,
// texts and formats; edits a JavaScript peer makes at UTF-16 positions read back here.
#include "yjs_mirror.hpp"

#include <editor_core/yjs/diff.hpp>
#include <editor_core/yjs/marks.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <peer_process.hpp>

#include <string>
#include <vector>

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using json = nlohmann::json;
using test::as_stored;
using test::Mirror;

// Every node type and mark, links with characters that need escaping, emoji, accented
// letters, CJK, empty paragraphs and texts, nested lists, tables.
Node corpus() {
  // p() and p("") stand side by side because the layout keeps them apart: the first has no child,
  // the second an empty text.
  return doc(title("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"),
             p("plain ", bold("bold"), " ", italic("it"), underline("u"), strike("s"), highlight("hl"), code("c"),
               link("https://example.org/?q=1&x=\"y\"", "link"), bold(italic("both")),
               " \xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD"),
             p(), p(""), h(2, "Heading"), h(6, bold("six")), blockquote(p("quoted"), p(link("mailto:a@b.example", "mail"))),
             bullet_list(li(p("one"), bullet_list(li(p("nested")), li(p("deeper"), ordered_list(li(p("x")))))), li(p("two"))),
             ordered_list(li(p("first"))), task_list(task_item(true, p("done")), task_item(false, p("todo"))),
             code_block("int main() {}\n  return 0;"), hr(), image("https://example.org/a.png", "alt"),
             table(table_row(table_cell(p("a")), table_cell(p(bold("b")))), table_row(table_cell(p()), table_cell(p("d")))));
}

// The tree npm yjs should show for an editor node, written from the layout's rules
// independently of the writer: elements with their attribute texts, texts as deltas.
json expected_tree(const Node& node) {
  json attrs = json::object();
  // Attribute values are compared in their encoded form, while mark attributes further down keep
  // their JSON type.
  for (const auto& [name, value] : node.attrs()) attrs[name] = encode_attr_value(value);
  json children = json::array();
  json delta;
  // Ends the current run of text. A null delta means that no run is open, while an empty array is
  // a run without characters and is still written out.
  auto close_run = [&] {
    if (!delta.is_null()) children.push_back({{"text", delta}});
    delta = nullptr;
  };
  for (const Node& child : node.content()) {
    if (!child.is_text()) {
      // The text before an element has to be added first, or the children would come out in the
      // wrong order.
      close_run();
      children.push_back(expected_tree(child));
      continue;
    }
    // Opened before the check for empty text, so that p("") gives a text child with an empty delta
    // rather than no child.
    if (delta.is_null()) delta = json::array();
    if (child.text_view().empty()) continue;
    json attributes = json::object();
    for (const auto& mark : child.marks()) {
      // A mark without attributes is stored as true, and one with attributes as an object, such as
      // "link" with its "href" inside.
      if (mark.attrs.empty()) {
        attributes[mark.name()] = true;
      } else {
        for (const auto& [key, value] : mark.attrs) attributes[mark.name()][key] = value;
      }
    }
    json op = {{"insert", std::string(child.text_view())}};
    if (!attributes.empty()) op["attributes"] = attributes;
    // Neighbouring texts with equal marks form one insert, as in a delta: two plain nodes "a" and
    // "b" give a single "ab". An op without marks has no "attributes" key, so an empty object
    // stands in for it here.
    if (!delta.empty() && delta.back().value("attributes", json::object()) == attributes) {
      delta.back()["insert"] = delta.back()["insert"].get<std::string>() + std::string(child.text_view());
    } else {
      delta.push_back(op);
    }
  }
  // Writes out a run that reaches the end of the node, which no following element has closed.
  close_run();
  return {{"el", node.type_name()}, {"attrs", attrs}, {"children", children}};
}

// Created on first use and shared by all the tests here. Each test therefore sends "new" before
// "apply", so as not to build on what an earlier one left.
test_peers::NodePeer& peer() {
  static test_peers::NodePeer instance;
  return instance;
}

// The root name must match the one the mirror writes to, and the operations further down use it as
// well.
json peer_tree() { return peer().request({{"cmd", "tree"}, {"root", "prosemirror"}}); }

// Sends the state of a written document to the peer and compares its tree with expected_tree, then
// its XML text with the mirror's own.
TEST(YjsInterop, YjsReadsWhatWeWrite) {
  Mirror mirror;
  const Node document = corpus();
  ASSERT_TRUE(mirror.sync(document));
  peer().request({{"cmd", "new"}, {"client", 7}});
  // The update is binary, so it travels as hex text inside the JSON request.
  peer().request({{"cmd", "apply"}, {"update", test_peers::hex(mirror.doc().encode_state_as_update())}});
  const json tree = peer_tree();
  // The document node has no element of its own: its children are the top-level entries of the
  // root.
  json expected = json::array();
  for (const Node& child : document.content()) expected.push_back(expected_tree(child));
  EXPECT_EQ(tree["tree"], expected) << tree["tree"].dump(1);
  EXPECT_EQ(tree["xml"].get<std::string>(), mirror.xml());

  // One fixed text for a small document, as yjs prints it.
  Mirror small;
  ASSERT_TRUE(small.sync(doc(title("T"), p(bold("ab"), "c"), h(3, "x"), hr())));
  peer().request({{"cmd", "new"}, {"client", 8}});
  peer().request({{"cmd", "apply"}, {"update", test_peers::hex(small.doc().encode_state_as_update())}});
  EXPECT_EQ(peer_tree()["xml"].get<std::string>(),
            "<title>T</title><paragraph><bold>ab</bold>c</paragraph><heading level=\"3\">x</heading>"
            "<horizontal_rule></horizontal_rule>");
}

TEST(YjsInterop, EditorToYjsToEditorIsTheIdentity) {
  const Node document = corpus();
  Mirror mirror;
  ASSERT_TRUE(mirror.sync(document));
  auto read = mirror.read();
  ASSERT_TRUE(read);
  // The comparison is with the stored form of the document, not with the document as it was built.
  EXPECT_EQ(*read, as_stored(document));

  // The same through the bytes npm yjs encodes.
  peer().request({{"cmd", "new"}, {"client", 9}});
  peer().request({{"cmd", "apply"}, {"update", test_peers::hex(mirror.doc().encode_state_as_update())}});
  crdt::Doc copy;
  // Takes the state back from the peer into an empty document, so the reader has to cope with
  // bytes that the peer encoded.
  ASSERT_TRUE(copy.apply_update(test_peers::unhex(peer().request({{"cmd", "state"}})["update"].get<std::string>())));
  auto read_copy = fragment_to_doc(schema(), root_fragment(copy));
  ASSERT_TRUE(read_copy);
  EXPECT_EQ(*read_copy, as_stored(document));

  // What the reader gives back is written as it stands: nothing changes.
  ASSERT_TRUE(mirror.sync(*read));
  // Writing an equal document must cause no change events, or each read followed by a write would
  // produce new updates.
  EXPECT_TRUE(mirror.events().empty());
}

// The peer edits the text, its formats and the top-level nodes one after the other, and its
// updates are applied here before the document is read.
TEST(YjsInterop, EditsOfAJavaScriptPeerReadBack) {
  Mirror mirror;
  // The literal is split before "b" because a hex escape takes every hex digit that follows, and
  // "b" is one.
  ASSERT_TRUE(mirror.sync(doc(title("T"), p("a\xF0\x9F\x98\x80" "b"), p("\xC3\xA9"), p("keep"))));
  peer().request({{"cmd", "new"}, {"client", 10}});
  peer().request({{"cmd", "apply"}, {"update", test_peers::hex(mirror.doc().encode_state_as_update())}});
  // Positions count UTF-16 units: the emoji takes two.
  const std::vector<nlohmann::ordered_json> ops = {
      {{"op", "textInsert"}, {"root", "prosemirror"}, {"path", {1, 0}}, {"index", 3}, {"text", "X"}},
      {{"op", "textDelete"}, {"root", "prosemirror"}, {"path", {2, 0}}, {"index", 0}, {"length", 1}},
      {{"op", "textFormat"}, {"root", "prosemirror"}, {"path", {1, 0}}, {"index", 0}, {"length", 3}, {"attributes", {{"bold", true}}}},
      {{"op", "textFormat"}, {"root", "prosemirror"}, {"path", {3, 0}}, {"index", 1}, {"length", 2},
       {"attributes", {{"link", {{"href", "https://example.org/"}}}}}},
      {{"op", "xmlBuild"}, {"root", "prosemirror"}, {"path", json::array()}, {"index", 3},
       {"nodes", {{{"el", "heading"}, {"attrs", {{"level", 2}}}, {"children", {{{"text", {{{"insert", "\xE4\xB8\xAD"}}}}}}}}}}},
      {{"op", "xmlDelete"}, {"root", "prosemirror"}, {"path", json::array()}, {"index", 0}, {"length", 1}},
  };
  // A copy, since the table is const and the "cmd" key still has to be added.
  for (auto op : ops) {
    op["cmd"] = "op";
    const json answer = peer().request_ordered(op);
    // One operation may answer with several updates, which are applied in the order given and
    // before the next operation is sent.
    for (const auto& update : answer["updates"]) {
      ASSERT_TRUE(mirror.doc().apply_update(test_peers::unhex(update.get<std::string>())));
    }
  }
  auto read = mirror.read();
  ASSERT_TRUE(read);
  // In "a", emoji, "b" the emoji takes units 1 and 2, so inserting at 3 puts "X" before "b", and
  // bold over 0 to 3 covers "a" and the emoji. The deleted letter leaves an empty text, not a
  // missing one. The heading goes in at 3, before "keep", and only then is the title at 0 removed,
  // so the earlier paths still count the title.
  EXPECT_EQ(*read, node("doc", {}, {p(bold("a\xF0\x9F\x98\x80"), "Xb"), p(""), h(2, "\xE4\xB8\xAD"),
                                    p("k", link("https://example.org/", "ee"), "p")}));
}

}  // namespace
}  // namespace editor_core::yjs
