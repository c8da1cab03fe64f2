// The HTML flavour as browsers read it: parse5 (tests/peers/html_tree.mjs) parses our
// pages with the HTML5 algorithm, so markup that breaks out of an attribute or text
// that turns into elements shows up in its tree.
#include <editor_core/clipboard/copy.hpp>
#include <editor_core/clipboard/slice_format.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace editor_core::clipboard {
namespace {

using namespace editor_core::test;
using json = nlohmann::json;
using model::Node;

// Builds the JSON shape in which the peer script reports an element. Attributes form a list of
// pairs and not an object, so their order counts in the comparison.
json element(std::string tag, std::vector<std::pair<std::string, std::string>> attrs, std::vector<json> children) {
  json attr_list = json::array();
  // Two plain strings in braces become the array [name, value], which is the form the lookup of
  // the meta element below compares with.
  for (auto& [name, value] : attrs) attr_list.push_back({name, value});
  return {{"tag", std::move(tag)}, {"attrs", std::move(attr_list)}, {"children", std::move(children)}};
}
json element(std::string tag, std::vector<json> children) { return element(std::move(tag), {}, std::move(children)); }
json text_node(std::string text) { return {{"text", std::move(text)}}; }

json parse5_documents(const std::vector<std::string>& pages) {
  const std::string path = testing::TempDir() + "clipboard_pages.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the script opens it.
  std::ofstream(path) << json(pages).dump();
  return json::parse(test_peers::run_node(test_peers::peer_script("html_tree.mjs") + " --document '" + path + "'"));
}

// Puts markup characters into each place the writer fills: block text, marked text, cell text and
// an attribute value. The same page is then checked twice, once for the slice carried in its head
// and once for the elements of its body.
TEST(ClipboardPeerTest, Parse5ReadsTheCarrierAndTheIntendedElements) {
  // The quote and the angle bracket would end the href and open a script element if they were
  // written unescaped.
  const std::string hostile_href = R"(https://x.example/?a=1&b="><script>alert(1)</script>)";
  const std::vector<Node> nodes{
      title("A \"q\" <b>&amp;"),
      p("x ", bold("<script>alert(1)</script>"), italic(code("c")), "'"),
      h(2, "h"),
      bullet_list(li(p("i"), ordered_list(li(p("n"))))),
      task_list(task_item(true, p("t")), task_item(false, p("u"))),
      table(table_row(table_cell(p("<td>")), table_cell(p("\"")))),
      link(hostile_href, bold("go")),
      text("</body>"),
  };
  // The open depths differ, 1 at the start and 0 at the end, so the check of open_start below
  // cannot pass on a value of 0.
  const ClipboardContent content =
      copy_content(nodes, 1, 0, HtmlContext::from_extensions(extensions::default_extensions()));
  const json documents = parse5_documents({content.html});
  ASSERT_EQ(documents.size(), 1u);
  const json& page = documents[0];
  EXPECT_EQ(page["doctype"], "html");
  EXPECT_EQ(page["mode"], "no-quirks");

  std::string carried;
  for (const json& child : page["head"]["children"]) {
    // The tag is looked up only after contains, since text children have no such key and reading a
    // missing key of a const json object is undefined. The name has to be the first attribute and
    // content the second, the order the reader's first pattern needs.
    if (child.contains("tag") && child["tag"] == "meta" && child["attrs"][0] == json{"name", "velmark-internal"}) {
      ASSERT_EQ(child["attrs"].size(), 2u);
      ASSERT_EQ(child["attrs"][1][0], "content");
      carried = child["attrs"][1][1];
    }
  }
  // Decodes the attribute value as parse5 returned it, so the carrier must survive real HTML
  // parsing as well as our own reader.
  auto slice = decode_carried_slice(carried, schema());
  ASSERT_TRUE(slice.has_value()) << slice.error().message();
  EXPECT_EQ(std::vector<Node>(slice->content.begin(), slice->content.end()), nodes);
  EXPECT_EQ(slice->open_start, 1u);

  // Marks nest with the inner builder call outside: italic(code("c")) becomes code around em. The
  // title is written as h1, and list items and cells hold their text without a p.
  const json expected_body = {
      element("h1", {text_node("A \"q\" <b>&amp;")}),
      element("p", {text_node("x "), element("strong", {text_node("<script>alert(1)</script>")}),
                    element("code", {element("em", {text_node("c")})}), text_node("'")}),
      element("h2", {text_node("h")}),
      element("ul", {element("li", {text_node("i"), element("ol", {element("li", {text_node("n")})})})}),
      element("ul", {{"data-type", "taskList"}},
              {element("li", {{"data-type", "taskItem"}, {"data-checked", "true"}}, {text_node("t")}),
               element("li", {{"data-type", "taskItem"}, {"data-checked", "false"}}, {text_node("u")})}),
      // The parser adds the table body that our writer leaves implicit.
      element("table", {element("tbody", {element("tr", {element("td", {text_node("<td>")}),
                                                         element("td", {text_node("\"")})})})}),
      element("strong", {element("a", {{"href", hostile_href}}, {text_node("go")})}),
      // The text after the body's end belongs to the body too.
      text_node("</body>\n"),
  };
  EXPECT_EQ(page["body"]["children"], expected_body) << page["body"]["children"].dump(1);
}

}  // namespace
}  // namespace editor_core::clipboard
