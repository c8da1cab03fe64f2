/*
 * Checks that append_node turns an editor document into a Yjs XML tree. The populated helper swaps
 * the root fragment's content for the document's children in a single transaction and returns the
 * resulting XML. The first test compares that XML with fixed strings and then converts the
 * fragment back into an editor document. The second sends the encoded state to a node process and
 * expects it to print the same XML.
 */
#include "yjs_mirror.hpp"

#include <editor_core/yjs/diff.hpp>
#include <editor_core/yjs/populate.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <peer_process.hpp>

#include <string>

namespace editor_core::yjs {
namespace {

using namespace editor_core::test;
using test::as_stored;

std::string populated(crdt::Doc& doc, const Node& document) {
  auto fragment = root_fragment(doc);
  doc.transact([&](crdt::Transaction& txn) {
    // Clearing and appending share one transaction, so calls on the same Doc replace the tree and
    // do not pile up.
    if (fragment.length() > 0) fragment.remove(0, fragment.length());
    for (const Node& child : document.content()) append_node(child, fragment, txn);
  });
  return fragment.to_string();
}

TEST(AppendNode, WritesEveryNodeAnewWithMarksAsElements) {
  struct Case {
    Node document;
    std::string xml;
  };
  const std::vector<Case> cases = {
      // The first mark outermost.
      {doc(title("T"), p(text("x", {mark("bold"), mark("italic")}), "", "y")),
       "<title>T</title><paragraph><bold><italic>x</italic></bold>y</paragraph>"},
      {doc(title(), h(2, "H"), image("a.png")),
       "<title></title><heading level=\"2\">H</heading>"
       "<image alt=\"\" height=\"\" src=\"a.png\" temp-src=\"\" title=\"\" width=\"\"></image>"},
      {doc(title(), p(link("https://example.org/", "go")), task_list(task_item(true, p("done")))),
       "<title></title><paragraph><link href=\"https://example.org/\">go</link></paragraph>"
       "<task_list><task_item checked=\"true\"><paragraph>done</paragraph></task_item></task_list>"},
  };
  // One Doc serves all the cases, so from the second case on each one starts over the tree of the
  // case before.
  crdt::Doc doc(crdt::DocOptions{1});
  for (const auto& c : cases) {
    // Populating over earlier content replaces it; the same document twice gives the same tree.
    EXPECT_EQ(populated(doc, c.document), c.xml);
    EXPECT_EQ(populated(doc, c.document), c.xml);
    auto read = fragment_to_doc(schema(), root_fragment(doc));
    ASSERT_TRUE(read);
    EXPECT_TRUE(diff::nodes_equal(*read, as_stored(c.document))) << debug_string(*read);
  }
}

TEST(AppendNode, YjsReadsThePopulatedTree) {
  crdt::Doc ydoc(crdt::DocOptions{1});
  crdt::Doc& doc_ref = ydoc;
  // A two-byte letter, a four-byte emoji, quotes inside an attribute and an empty paragraph:
  // places where two implementations could encode or print differently.
  const std::string xml = populated(
      doc_ref, doc(title("Caf\xC3\xA9"), p("a", bold(italic("b")), link("https://example.org/?q=\"1\"", code("c"))),
               bullet_list(li(p("\xF0\x9F\x98\x80"), bullet_list(li(p("")))))));
  test_peers::NodePeer peer;
  peer.request({{"cmd", "new"}, {"client", 3}});
  peer.request({{"cmd", "apply"}, {"update", test_peers::hex(ydoc.encode_state_as_update())}});
  EXPECT_EQ(peer.request({{"cmd", "tree"}, {"root", "prosemirror"}})["xml"].get<std::string>(), xml);
}

}  // namespace
}  // namespace editor_core::yjs
