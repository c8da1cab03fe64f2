// The reader on trees that npm yjs builds: each case's tree goes into the peer's
// "prosemirror" fragment, its state comes here and is read.
#include "yjs_mirror.hpp"

#include <base/log.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <peer_process.hpp>

#include <string>
#include <vector>

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using json = nlohmann::json;

// A fragment of the peer's document, built from a tree description (yjs_ops.mjs buildXml)
// and copied into a fresh document here.
class PeerTree {
 public:
  // Sends the description to the peer, takes the resulting state back as a hex update and applies
  // it here, so read() works on data that passed through the Yjs encoding. An update that cannot
  // be applied throws, which fails the running test.
  explicit PeerTree(const json& nodes) : doc_(crdt::DocOptions{1}) {
    // One peer for every case: starting node costs more than the cases.
    static test_peers::NodePeer peer;
    // The peer outlives the case, so "new" must come before the build; otherwise the tree would
    // join the one left by the case before.
    peer.request({{"cmd", "new"}, {"client", 7}});
    peer.request_ordered(nlohmann::ordered_json{
        {"cmd", "op"}, {"op", "xmlBuild"}, {"root", "prosemirror"}, {"path", json::array()}, {"index", 0}, {"nodes", nodes}});
    auto state = peer.request({{"cmd", "state"}});
    if (!doc_.apply_update(test_peers::unhex(state["update"].get<std::string>()))) throw std::runtime_error("update");
  }
  std::expected<Node, SchemaError> read() { return fragment_to_doc(schema(), root_fragment(doc_)); }

 private:
  crdt::Doc doc_;
};

// The cases give attribute values as strings, even for level, width and checked; turning them into
// typed values is the reader's part.
json el(std::string name, json children = json::array(), json attrs = json::object()) {
  return {{"el", std::move(name)}, {"attrs", std::move(attrs)}, {"children", std::move(children)}};
}
json ytext(json delta) { return {{"text", std::move(delta)}}; }
// The text becomes a delta of a single insert without attributes. json::array makes the
// one-element list explicit, since nlohmann reads bare braces around a key and a value as an
// object.
json plain(std::string s) { return ytext(json::array({{{"insert", std::move(s)}}})); }
json para(std::string s) { return el("paragraph", json::array({plain(std::move(s))})); }

// log holds the exact lines expected, in order; an empty list asserts that the read gave no
// warning.
struct ReadCase {
  std::string label;
  json tree;  // the fragment's children
  Node expected;
  std::vector<std::string> log;
};

// The last row covers formatting keys: "bold--1f" counts as bold, the number 1 turns italic on,
// and 0, false or the string "true" turn nothing on. A number in a link's map arrives as text, so
// n of 2 becomes "2".
TEST(FragmentToDoc, ReadsTreesThatYjsBuilds) {
  // A list nested in a list yields its items in place, so a, b and c end up side by side, with one
  // warning. Marks from an element follow the text's own, so an italic x in a bold element has
  // italic, then bold. Attribute text takes the type its node needs: "40" becomes the number 40,
  // and "true" a boolean.
  const std::vector<ReadCase> cases = {
      {"a nested list inside a list gives up its items",
       json::array({el("title"), el("bullet_list", json::array({el("list_item", json::array({para("a")})),
                                                                el("bullet_list", json::array({el("list_item", json::array({para("b")})),
                                                                                               el("list_item", json::array({para("c")}))}))}))}),
       doc(title(), bullet_list(li(p("a")), li(p("b")), li(p("c")))),
       {"WARN editor_core::yjs::binding: [YJS_SANITIZE] Found invalid nested bullet_list in bullet_list, extracting items"}},
      {"a paragraph directly in a list is dropped",
       json::array({el("title"), el("bullet_list", json::array({el("list_item", json::array({para("a")})), para("x")}))}),
       doc(title(), bullet_list(li(p("a")))),
       {"WARN editor_core::yjs::binding: [YJS_SANITIZE] Skipping invalid child paragraph in bullet_list"}},
      {"an ordered list keeps task items",
       json::array({el("title"), el("ordered_list", json::array({el("task_item", json::array({para("t")}), {{"checked", "true"}})}))}),
       doc(title(), ordered_list(task_item(true, p("t")))), {}},
      {"a bold element adds bold after the text's own marks",
       json::array({el("title"), el("paragraph", json::array({el("bold", json::array({ytext(json::array(
                                                                 {{{"insert", "x"}, {"attributes", {{"italic", true}}}}}))}))}))}),
       doc(title(), p(bold(italic("x")))), {}},
      {"a mark element keeps every child it holds",
       json::array({el("title"), el("paragraph", json::array({el("link", json::array({plain("one"), el("italic", json::array({plain("two")}))}),
                                                                 {{"href", "https://example.org/"}})}))}),
       doc(title(), p(link("https://example.org/", "one"), link("https://example.org/", italic("two")))), {}},
      {"an empty mark element is an empty text", json::array({el("title"), el("paragraph", json::array({el("code")}))}),
       doc(title(), p("")), {}},
      {"an empty XML text is one empty text node", json::array({el("title"), el("paragraph", json::array({ytext(json::array())}))}),
       doc(title(), p("")), {}},
      {"a rule without attributes has none; an image's attributes lie over its defaults",
       json::array({el("title"), el("horizontal_rule"), el("image", json::array(), {{"src", "a.png"}, {"width", "40"}})}),
       doc(title(), model::Node::new_empty(node_type("horizontal_rule")),
           node("image", {{"src", "a.png"}, {"width", 40}}, {})),
       {}},
      {"a heading's level text reads as a number", json::array({el("title"), el("heading", json::array({plain("H")}), {{"level", "2"}})}),
       doc(title(), h(2, "H")), {}},
      {"the document need not start with a title", json::array({para("first")}), node("doc", {}, {p("first")}), {}},
      {"formatting keys: suffixes, numbers, maps; false, zero, strings and unknown names give nothing",
       json::array({el("title"),
                    el("paragraph", json::array({ytext(json::array({
                                        {{"insert", "a"}, {"attributes", {{"bold--1f", true}}}},
                                        {{"insert", "b"}, {"attributes", {{"italic", 1}, {"bold", false}}}},
                                        {{"insert", "c"}, {"attributes", {{"underline", "true"}, {"code", 0}, {"comment", true}}}},
                                        {{"insert", "d"}, {"attributes", {{"link", {{"href", "https://x.example/"}, {"n", 2}}}}}},
                                        {{"insert", json{{"embed", 1}}}},  // an embedded value reads as its text
                                        {{"insert", "e"}, {"attributes", {{"strikethrough", true}, {"highlight", true}}}},
                                    }))}))}),
       doc(title(), p(bold("a"), italic("b"), "c",
                      with_mark(Child("d"), mark("link", {{"href", "https://x.example/"}, {"n", "2"}})), R"({"embed":1})",
                      text("e", {mark("strikethrough"), mark("highlight")}))),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PeerTree tree(c.tree);
    // Starts after the tree is built, so the captured lines come from the read and not from the
    // setup.
    base::LogCapture capture("editor_core::yjs=warn");
    auto read = tree.read();
    // A failed read ends the whole test here, since *read would have no value; SCOPED_TRACE names
    // the row it stopped at.
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, c.expected);
    EXPECT_EQ(capture.lines(), c.log);
  }
}

TEST(FragmentToDoc, RefusesUnknownTagsAndTreesTooDeep) {
  // The unknown tag sits inside a paragraph, so the check also covers an error passing up through
  // the nodes around it.
  auto unknown = PeerTree(json::array({el("title"), el("paragraph", json::array({el("mystery")}))})).read();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "Unknown node type: mystery");

  // levels counts the paragraph: the loop starts at 1, so nested(3) is two blockquotes around one
  // paragraph.
  auto nested = [](int levels) {
    json tree = para("deep");
    for (int i = 1; i < levels; ++i) tree = el("blockquote", json::array({tree}));
    return json::array({tree});
  };
  // The limit itself is still readable and one more level is refused, which pins the boundary from
  // both sides.
  EXPECT_TRUE(PeerTree(nested(kMaxReadDepth)).read());
  auto deep = PeerTree(nested(kMaxReadDepth + 1)).read();
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind(), SchemaError::Kind::SchemaValidation);

  // A schema without the document or text type cannot read anything.
  crdt::Doc doc;
  // The fragment is still empty, so this error comes from the missing doc type and not from
  // content.
  EXPECT_EQ(fragment_to_doc(model::Schema(), root_fragment(doc)).error().message(), "Unknown node type: doc");
  auto paragraph = root_fragment(doc).insert_element(0, "paragraph").value();
  // Even a text without characters needs the text type, so an empty one is enough to provoke the
  // error.
  paragraph.insert_text(0);
  // Doc and paragraph are present so that reading gets as far as the text inside.
  model::Schema no_text({node_type("doc"), node_type("paragraph")}, {});
  EXPECT_EQ(fragment_to_doc(no_text, root_fragment(doc)).error().message(), "Unknown node type: text");
}

}  // namespace
}  // namespace editor_core::yjs
