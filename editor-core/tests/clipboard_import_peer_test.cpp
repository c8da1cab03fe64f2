// gumbo's tree of pasted HTML against parse5's (tests/peers/html_tree.mjs), the HTML5
// parsing algorithm of the browsers: for the import's fixtures and for samples of what
// browsers and word processors put on the clipboard, the trees agree in element names,
// order, attributes and texts, so the import does not rest on a quirk of the parser.
#include <editor_core/clipboard/copy.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "clipboard/html_fragment.hpp"
#include "clipboard_import_cases.hpp"

namespace editor_core::clipboard {
namespace {

using json = nlohmann::json;
using namespace editor_core::test;

json gumbo_tree(const GumboNode& node) {
  if (html_tree::is_text(node)) return {{"text", node.v.text.text}};
  if (node.type == GUMBO_NODE_COMMENT) return {{"comment", node.v.text.text}};
  const GumboElement& element = node.v.element;
  std::string scratch;
  json attrs = json::array();
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    attrs.push_back({attribute->name, attribute->value});
  }
  json children = json::array();
  for (unsigned i = 0; i < element.children.length; ++i) children.push_back(gumbo_tree(html_tree::child(element, i)));
  return {{"tag", std::string(html_tree::element_name(element, scratch))}, {"attrs", attrs}, {"children", children}};
}

json gumbo_fragment(const std::string& html) {
  const html_tree::Fragment fragment = html_tree::Fragment::parse(html);
  json children = json::array();
  const GumboElement& root = fragment.root().v.element;
  for (unsigned i = 0; i < root.children.length; ++i) children.push_back(gumbo_tree(html_tree::child(root, i)));
  return children;
}

std::vector<std::string> clipboard_samples() {
  const std::vector<model::Node> copied{p("a", bold("b")), bullet_list(li(p("c")))};
  return {
      // A browser's copy of part of a page: inline styles and a meta element.
      "<meta charset='utf-8'><span style=\"color: rgb(0, 0, 0); font-family: Arial;\">Hello <b>world</b></span>"
      "<a href=\"https://example.com/?a=1&amp;b=2\" target=_blank>link</a>",
      // A browser's copy with fragment markers inside a whole page.
      "<html><body>\n<!--StartFragment--><p>One</p><p>Two &amp; <i>three</i></p><!--EndFragment-->\n</body>\n</html>",
      // An office suite's page: head with title and style, fonts, paragraphs with attributes.
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><html><head><meta http-equiv=\"content-type\" "
      "content=\"text/html; charset=utf-8\"/><title></title><style type=\"text/css\">p { margin-bottom: 0.1in }"
      "</style></head><body lang=\"en-US\" dir=\"ltr\"><p style=\"margin-bottom: 0in\"><font face=\"Arial\">Para"
      "<br/>graph</font></p><ol><li><p>first</p><li><p>second</ol><table cellpadding=\"4\"><col width=\"128*\"/>"
      "<tr valign=\"top\"><td><p>c</p></td></tr></table></body></html>",
      // A word processor's page with namespaced elements and conditional comments.
      "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><style><!-- p.MsoNormal {margin:0} -->"
      "</style></head><body lang=EN-US><div class=WordSection1><p class=MsoNormal>Text<o:p></o:p></p>"
      "<!--[if !supportLists]--><p class=MsoListParagraph>·&nbsp;item</p><!--[endif]--></div></body></html>",
      // An online editor's copy: block elements inside an inline wrapper.
      "<meta charset=\"utf-8\"><b style=\"font-weight:normal;\" id=\"docs-internal-guid-1\"><p dir=\"ltr\">"
      "<span>Para</span></p><ul><li dir=\"ltr\"><p><span>item</span></p></li></ul><br></b>",
      // What the parsing algorithm repairs: misnested marks, foster-parented text, implied ends.
      "<b>1<p>2</b>3</p>", "<table>x<tr><td>a</td></tr></table>", "<p>a<p>b<li>c<li>d", "<i><b>x</i>y</b>",
      "<a href=x>1<a href=y>2</a></a>", "<p>&amp; &lt; &nbsp; &copy; &#x1F600; &notanentity;</p>",
      "<template><p>t</p></template><p>u</p>", "<ul><li>a</ul></li>b", "<td>stray</td><tr>row</tr>",
      "<DIV CLASS=\"Upper\" Data-X=1>case</DIV>",
      // Our own page, as another editor's copy puts it on the clipboard.
      copy_content(copied, 1, 1,
                   HtmlContext::from_extensions(extensions::default_extensions()))
          .html,
  };
}

TEST(ClipboardImportPeerTest, GumboBuildsTheTreesOfParse5) {
  std::vector<std::string> texts;
  for (const ImportCase& c : import_cases()) texts.push_back(c.html);
  for (std::string& sample : clipboard_samples()) texts.push_back(std::move(sample));
  const std::string path = testing::TempDir() + "clipboard_fragments.json";
  std::ofstream(path) << json(texts).dump();
  const json expected =
      json::parse(test_peers::run_node(test_peers::peer_script("html_tree.mjs") + " --fragment '" + path + "'"));
  ASSERT_EQ(expected.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(gumbo_fragment(texts[i]), expected[i]) << texts[i];
  }
}

}  // namespace
}  // namespace editor_core::clipboard
