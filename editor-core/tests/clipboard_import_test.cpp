#include <editor_core/clipboard/html_context.hpp>
#include <editor_core/clipboard/html_import.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "clipboard/html_fragment.hpp"
#include "clipboard_import_cases.hpp"

namespace editor_core::clipboard {
namespace {

using namespace editor_core::test;
using model::Node;

std::vector<Node> import(const std::string& html) { return import_html(html, extensions::default_extensions(), schema()); }

TEST(ClipboardImportTest, FixtureTable) {
  for (const ImportCase& c : import_cases()) {
    EXPECT_EQ(import(c.html), c.blocks) << c.label << ": " << c.html;
  }
}

TEST(ClipboardImportTest, WholePagesAndTheirHeads) {
  // Parsed as a body fragment: the page's structure elements disappear, its meta elements
  // add nothing, and its title's text is document text.
  EXPECT_EQ(import("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>b{}</style></head>"
                   "<body><p>a</p></body></html>"),
            (std::vector<Node>{p("a")}));
  // Bytes that are not UTF-8 are replaced, never passed on into the document.
  EXPECT_EQ(import("<p>a\xff</p>"), (std::vector<Node>{p("a\xEF\xBF\xBD")}));
}

TEST(ClipboardImportTest, ContextTakesTheExtensionsRules) {
  const HtmlContext context = HtmlContext::from_extensions(extensions::default_extensions());
  for (const char* name : {"p", "h1", "h6", "pre", "blockquote", "table", "tr", "td", "th"}) {
    EXPECT_NE(context.parse_rule(name), nullptr) << name;
  }
  EXPECT_EQ(context.parse_rule("div"), nullptr);
  EXPECT_EQ(context.parse_rule("h7"), nullptr);
  const auto* heading = context.parse_rule("h3");
  auto made = (*heading)("h3", {}, schema());
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, h(3));
  EXPECT_TRUE(made->attr("level")->is_number_unsigned());
  EXPECT_EQ((*context.parse_rule("td"))("td", {}, schema()), table_cell());
  // A rule gives nothing for a schema without its type.
  EXPECT_FALSE((*heading)("h3", {}, model::Schema()));

  // Names are split at commas and trimmed; empty names are skipped; a later rule wins.
  struct Ruled : extensions::Extension {
    std::string tags;
    std::string type;
    Ruled(std::string t, std::string n) : tags(std::move(t)), type(std::move(n)) {}
    std::string_view name() const override { return "ruled"; }
    std::optional<extensions::HtmlParseRule> html_parse_rule() const override {
      std::string made = type;
      auto build = [made](std::string_view, const std::map<std::string, std::string, std::less<>>&,
                          const model::Schema& s) -> std::optional<Node> {
        return model::NodeType::create(s.find_node_type(made));
      };
      return extensions::HtmlParseRule{tags, std::make_shared<const extensions::HtmlNodeBuilder>(build)};
    }
  };
  std::vector<extensions::ExtensionPtr> list = extensions::default_extensions();
  list.push_back(std::make_shared<Ruled>(" aside ,, p", "blockquote"));
  const HtmlContext replaced = HtmlContext::from_extensions(list);
  EXPECT_EQ((*replaced.parse_rule("p"))("p", {}, schema()), node("blockquote", {}, {}));
  EXPECT_NE(replaced.parse_rule("aside"), nullptr);
  EXPECT_EQ(replaced.parse_rule(""), nullptr);
  // The rule's node gets the element's inline content, whatever its type holds.
  EXPECT_EQ(import_html("<aside>x<b>y</b></aside>", list, schema()),
            (std::vector<Node>{node("blockquote", {}, {"x", bold("y")})}));
}

TEST(ClipboardImportTest, BlankNodes) {
  EXPECT_TRUE(is_blank(text(" \u00a0\t")));
  EXPECT_TRUE(is_blank(p()));
  EXPECT_TRUE(is_blank(image("x.png")));
  EXPECT_TRUE(is_blank(bullet_list(li(p(" ")))));
  EXPECT_FALSE(is_blank(bullet_list(li(p(" "), p("x")))));
  EXPECT_FALSE(is_blank(text("x")));
}

// Runs `work` on a thread with a small stack, as a paste on a thread with less stack
// than the main one would.
template <class Work>
void on_small_stack(std::size_t bytes, Work work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<Work*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

std::string nested(const std::string& open, const std::string& close, std::size_t depth, const std::string& inner) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(ClipboardImportTest, DeepMarkupContributesItsTextWithoutRecursion) {
  // Freeing gumbo's tree of this depth recursively needs more than this stack.
  on_small_stack(256 << 10, [] { (void)html_tree::Fragment::parse(nested("<div>", "</div>", 12000, "x")); });
  // Walking it recursively would need more than the whole main stack.
  const std::vector<Node> deep_divs = import(nested("<div>", "</div>", 12000, "x<p>y</p>"));
  const std::vector<Node> deep_lists = import(nested("<ul><li>", "</li></ul>", 200, "z"));
  const std::vector<Node> deep_marks = import(nested("<i>", "</i>", 300, "w"));
  EXPECT_EQ(deep_divs, (std::vector<Node>{p("xy")}));
  // 200 levels of lists nest 400 elements: the lists down to level 128 are kept, and
  // the item at the cut holds the rest's text.
  ASSERT_EQ(deep_lists.size(), 1u);
  const Node* level = &deep_lists[0];
  std::size_t lists = 0;
  while (level->type_name() == "bullet_list") {
    ++lists;
    const Node& item = level->child(0);
    level = &item.child(item.child_count() - 1);
  }
  EXPECT_EQ(lists, 128u);
  EXPECT_EQ(*level, p("z"));
  // Marks are kept down to the cut, where the text carries them all.
  ASSERT_EQ(deep_marks.size(), 1u);
  const Node& marked = deep_marks[0].child(0);
  EXPECT_EQ(marked.text_view(), "w");
  EXPECT_EQ(marked.marks().size(), 256u);
}

}  // namespace
}  // namespace editor_core::clipboard
