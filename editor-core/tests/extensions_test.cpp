/*
 * Pins down what the default extensions contribute to the editor: list order, priorities and
 * toolbar items, the schema built from them, text styles, Markdown and HTML support, and the paste
 * hooks. Many tables are compared index by index, so an extension added in the middle shifts the
 * rows after it. Some tests read the shared schema(), while others call default_extensions() for
 * their own objects, a difference that matters where type pointers are compared.
 */
#include <editor_core/extensions/extension.hpp>
#include <editor_core/extensions/heading.hpp>
#include <editor_core/extensions/marks.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace editor_core::extensions {
namespace {

using namespace editor_core::test;

TEST(DefaultExtensionsTest, OrderPrioritiesAndToolbarItems) {
  struct Expected {
    std::string_view name;
    std::int32_t priority;
    std::optional<ToolbarItem> toolbar;
  };
  // The 25 entries are 17 that bring a node type, 7 that bring a mark type, and list_keymap, which
  // brings neither. The toolbar item named "code" belongs to code_block; the code mark has none.
  const Expected expected[] = {
      {"doc", 50, std::nullopt},
      {"paragraph", 50, std::nullopt},
      {"text", 50, std::nullopt},
      {"bold", 50, ToolbarItem{"bold", "bold.svg"}},
      {"italic", 50, std::nullopt},
      {"strikethrough", 50, std::nullopt},
      {"underline", 50, std::nullopt},
      {"highlight", 50, std::nullopt},
      {"code", 50, std::nullopt},
      {"image", 40, std::nullopt},
      {"link", 50, ToolbarItem{"link", "link.svg"}},
      {"blockquote", 50, ToolbarItem{"blockquote", "quote-left.svg"}},
      {"code_block", 50, ToolbarItem{"code", "code.svg"}},
      {"title", 50, std::nullopt},
      {"heading", 50, ToolbarItem{"heading", "heading.svg"}},
      {"bullet_list", 50, ToolbarItem{"bullet-list", "list-ul.svg"}},
      {"list_item", 50, std::nullopt},
      {"ordered_list", 50, ToolbarItem{"ordered-list", "list-ol.svg"}},
      {"task_list", 50, ToolbarItem{"task-list", "list-check.svg"}},
      {"task_item", 50, std::nullopt},
      {"list_keymap", 50, std::nullopt},
      {"horizontal_rule", 50, std::nullopt},
      {"table", 50, ToolbarItem{"table", "table.svg"}},
      {"table_row", 50, std::nullopt},
      {"table_cell", 50, std::nullopt},
  };
  auto extensions = default_extensions();
  // Stops on a length mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(extensions.size(), std::size(expected));
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    EXPECT_EQ(extensions[i]->name(), expected[i].name) << i;
    EXPECT_EQ(extensions[i]->priority(), expected[i].priority) << expected[i].name;
    EXPECT_EQ(extensions[i]->toolbar_item(), expected[i].toolbar) << expected[i].name;
  }

  auto sorted = sorted_by_priority(extensions);
  // A lower number sorts earlier: image has 40 and the other extensions 50.
  EXPECT_EQ(sorted.front()->name(), "image");
  std::vector<std::string_view> rest;
  // Starts at 1 to skip image, so that what remains can be compared with the original list without
  // image. This fails if the sort is not stable.
  for (std::size_t i = 1; i < sorted.size(); ++i) rest.push_back(sorted[i]->name());
  std::vector<std::string_view> in_list_order;
  for (const auto& extension : extensions) {
    if (extension->name() != "image") in_list_order.push_back(extension->name());
  }
  EXPECT_EQ(rest, in_list_order) << "equal priorities keep list order";
}

TEST(DefaultExtensionsTest, AnExtensionThatOverridesNothingAnswersTheDefaults) {
  // Overrides the name alone, so what it answers below comes from the base class.
  class Bare : public Extension {
   public:
    std::string_view name() const override { return "bare"; }
  };
  Bare bare;
  EXPECT_TRUE(bare.node_types().empty());
  EXPECT_TRUE(bare.mark_types().empty());
  EXPECT_TRUE(bare.keymap().empty());
  EXPECT_TRUE(bare.commands().empty());
  EXPECT_TRUE(bare.markdown_parsers().empty());
  EXPECT_TRUE(bare.input_rules().empty());
  EXPECT_EQ(bare.handle_copy(model::Fragment()).kind, CopyOutcome::Kind::NotHandled);
  EXPECT_FALSE(bare.handle_paste({PasteContent::Kind::Text, "https://x.png"}));
  EXPECT_TRUE(bare.html_tags().empty());
  EXPECT_EQ(bare.priority(), 50);
  EXPECT_EQ(bare.text_style(), nullptr);
  EXPECT_EQ(bare.html_writer(), nullptr);
  EXPECT_FALSE(bare.html_parse_rule());
  EXPECT_FALSE(bare.toolbar_item());
  // These three questions are asked with values that the link and image extensions say yes to, or
  // with an ordinary mark, so the false answers come from the defaults and not from odd input.
  EXPECT_FALSE(bare.is_openable_link(mark("link", {{"href", "https://a"}})));
  EXPECT_FALSE(bare.is_clickable_mark(mark("bold")));
  EXPECT_FALSE(bare.is_node_selectable(test::image()));
}

TEST(DefaultSchemaTest, NodeTypes) {
  struct Expected {
    std::string_view name;
    // The content expression, with "+" for one or more and "*" for none or more. nullopt means the
    // type takes no content, as for text, image and horizontal_rule.
    std::optional<std::string> content;
    // The name by which content expressions refer to a set of types. title has none, so "block+"
    // cannot match a second title, and list_item and table_row are reachable just by their own
    // names.
    std::optional<std::string> group;
    // Values for attributes that are not given. An empty string and null are different defaults:
    // image has "" for src and alt but null for its other four.
    model::Attrs defaults;
    bool is_text, is_inline, code, defining;
  };
  const Expected expected[] = {
      {"doc", "title block+", std::nullopt, {}, false, false, false, false},
      {"paragraph", "inline*", "block", {}, false, false, false, false},
      {"text", std::nullopt, "inline", {}, true, true, false, false},
      {"image",
       std::nullopt,
       "block",
       {{"src", ""}, {"alt", ""}, {"width", nullptr}, {"height", nullptr}, {"title", nullptr}, {"temp-src", nullptr}},
       false, false, false, false},
      {"blockquote", "block+", "block", {}, false, false, false, true},
      {"code_block", "text*", "block", {}, false, false, true, true},
      {"title", "inline*", std::nullopt, {}, false, false, false, true},
      {"heading", "inline*", "block", {{"level", 1}}, false, false, false, true},
      {"bullet_list", "list_item+", "block", {}, false, false, false, false},
      {"list_item", "paragraph block*", std::nullopt, {}, false, false, false, true},
      {"ordered_list", "list_item+", "block", {}, false, false, false, false},
      {"task_list", "task_item+", "block", {}, false, false, false, false},
      {"task_item", "paragraph block*", std::nullopt, {{"checked", false}}, false, false, false, true},
      {"horizontal_rule", std::nullopt, "block", {}, false, true, false, false},
      {"table", "table_row+", "block", {{"num_columns", 2}, {"col_widths", nullptr}}, false, false, false, false},
      {"table_row", "table_cell+", std::nullopt, {}, false, false, false, false},
      {"table_cell", "block+", std::nullopt, {}, false, false, false, false},
  };
  // Node types come in extension order, with the extensions that define marks or just keys left
  // out.
  auto types = schema().node_types();
  ASSERT_EQ(types.size(), std::size(expected));
  for (std::size_t i = 0; i < types.size(); ++i) {
    const auto& type = *types[i];
    const auto& e = expected[i];
    EXPECT_EQ(type.name, e.name) << i;
    EXPECT_EQ(type.content, e.content) << e.name;
    EXPECT_EQ(type.group, e.group) << e.name;
    EXPECT_EQ(type.default_attrs, e.defaults) << e.name;
    EXPECT_EQ(type.is_text, e.is_text) << e.name;
    EXPECT_EQ(type.is_inline, e.is_inline) << e.name;
    EXPECT_EQ(type.code, e.code) << e.name;
    EXPECT_EQ(type.defining, e.defining) << e.name;
  }
}

TEST(DefaultSchemaTest, MarkTypes) {
  struct Expected {
    std::string_view name;
    // Tags read as this mark. Several may map to one mark, but a single tag is written: "b" is
    // read as bold and comes back as "strong".
    std::vector<std::string> parse_tags;
    std::string html_tag;
    // link is the one mark here that is not inclusive.
    bool inclusive;
  };
  const Expected expected[] = {
      {"bold", {"strong", "b"}, "strong", true},   {"italic", {"em", "i"}, "em", true},
      {"strikethrough", {"s", "del", "strike"}, "s", true}, {"underline", {"u"}, "u", true},
      {"highlight", {"mark"}, "mark", true},       {"code", {"code"}, "code", true},
      {"link", {"a"}, "a", false},
  };
  auto types = schema().mark_types();
  ASSERT_EQ(types.size(), std::size(expected));
  for (std::size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(types[i]->name, expected[i].name) << i;
    EXPECT_EQ(types[i]->parse_tags, expected[i].parse_tags) << expected[i].name;
    EXPECT_EQ(types[i]->html_tag(), expected[i].html_tag) << expected[i].name;
    EXPECT_EQ(types[i]->inclusive, expected[i].inclusive) << expected[i].name;
  }
}

// Duplicates are not dropped from the type list, but a lookup by name gives the first entry.
TEST(DefaultSchemaTest, DuplicateNamesKeepTheFirst) {
  auto extensions = default_extensions();
  auto twice = extensions;
  // Adds the very same type object a second time, which by itself could not show which entry a
  // lookup returns.
  twice.push_back(extensions[1]);  // paragraph again, from the same extension
  auto other = default_extensions();
  twice.push_back(other[1]);  // and a paragraph type of another extension object
  model::Schema schema_twice = model::Schema::from_extensions(twice);
  // Both extra paragraphs are counted: 17 node types become 19.
  EXPECT_EQ(schema_twice.node_types().size(), schema().node_types().size() + 2);
  // Compares pointers, not names, so it fails if the other object's paragraph wins. It also relies
  // on an extension handing out the same type object on each call.
  EXPECT_EQ(schema_twice.find_node_type("paragraph"), extensions[1]->node_types().front());
}

TEST(DefaultSchemaTest, TextStylesAndHtmlTags) {
  struct Expected {
    std::string_view extension;
    Node node;
    TextStyle style;
  };
  // Heading levels wrap at 256: 257 acts as level 1 (2.0) and 258 as level 2 (1.5). Level 0 falls
  // outside the listed sizes and gets 0.875, the same as level 6. A level that is not an integer,
  // such as the text "2" or the floating-point 2.0, is treated as level 1. For the lists, the
  // string holds the marker with its trailing space.
  const Expected expected[] = {
      {"code_block", code_block("x"), {"", 0.85}},
      {"title", title("x"), {"", 2.0}},
      {"bullet_list", bullet_list(li(p("x"))), {"\u2022 ", 1.0}},
      {"ordered_list", ordered_list(li(p("x"))), {"1. ", 1.0}},
      {"task_list", task_list(task_item(false, p("x"))), {"\u2610 ", 1.0}},
      {"heading", h(1, "x"), {"", 2.0}},
      {"heading", h(2, "x"), {"", 1.5}},
      {"heading", h(3, "x"), {"", 1.25}},
      {"heading", h(4, "x"), {"", 1.125}},
      {"heading", h(5, "x"), {"", 1.0}},
      {"heading", h(6, "x"), {"", 0.875}},
      {"heading", h(0, "x"), {"", 0.875}},
      {"heading", h(257, "x"), {"", 2.0}},
      {"heading", h(258, "x"), {"", 1.5}},
      {"heading", node("heading", {{"level", "2"}}, {"x"}), {"", 2.0}},
      {"heading", node("heading", {{"level", 2.0}}, {"x"}), {"", 2.0}},
  };
  auto extensions = default_extensions();
  // Gives a null pointer for an unknown name. The callers below dereference the result unchecked,
  // so the names they pass must be in the default list.
  auto find = [&](std::string_view name) {
    for (const auto& extension : extensions) {
      if (extension->name() == name) return extension;
    }
    return ExtensionPtr();
  };
  for (const auto& e : expected) {
    auto style = find(e.extension)->text_style();
    ASSERT_NE(style, nullptr) << e.extension;
    // The style is a function of the node and not a fixed value, since a heading's result depends
    // on its level attribute.
    EXPECT_EQ((*style)(e.node), e.style) << debug_string(e.node);
  }
  std::vector<std::string_view> styled;
  for (const auto& extension : extensions) {
    if (extension->text_style()) styled.push_back(extension->name());
  }
  EXPECT_EQ(styled, (std::vector<std::string_view>{"code_block", "title", "heading", "bullet_list", "ordered_list",
                                                   "task_list"}));
  // The markdown reader offers each line to the block parsers in extension order, and the
  // table extension binds the cell moves and its eight named commands.
  std::vector<std::string_view> with_parsers;
  // Collects node type names, while with_parsers collects extension names. The two lists differ in
  // paragraph, which has a writer but no parser of its own.
  std::vector<std::string_view> with_writers;
  for (const auto& extension : extensions) {
    if (!extension->markdown_parsers().empty()) with_parsers.push_back(extension->name());
    for (const auto& type : extension->node_types()) {
      if (type->markdown_writer) with_writers.push_back(type->name);
    }
  }
  EXPECT_EQ(with_parsers, (std::vector<std::string_view>{"image", "blockquote", "code_block", "heading", "bullet_list",
                                                         "ordered_list", "task_list", "horizontal_rule", "table"}));
  EXPECT_EQ(with_writers, (std::vector<std::string_view>{"paragraph", "image", "blockquote", "code_block", "heading",
                                                         "bullet_list", "ordered_list", "task_list", "horizontal_rule",
                                                         "table"}));
  std::vector<std::string> table_commands;
  // The expected names are alphabetical because the commands are iterated in key order, not in the
  // order they were added.
  for (const auto& [name, command] : find("table")->commands()) table_commands.push_back(name);
  EXPECT_EQ(table_commands, (std::vector<std::string>{"addColumnAfter", "addColumnBefore", "addRowAfter", "addRowBefore",
                                                      "deleteColumn", "deleteRow", "deleteTable", "insertTable"}));
  // A map holds a key at most once, so a sum of 2 means that both chords are bound.
  EXPECT_EQ(find("table")->keymap().count("Tab") + find("table")->keymap().count("Shift-Tab"), 2U);
  EXPECT_EQ(find("code_block")->html_tags(), std::vector<std::string>{"pre"});
  EXPECT_EQ(find("table")->html_tags(), std::vector<std::string>{"table"});
  EXPECT_EQ(find("table_row")->html_tags(), std::vector<std::string>{"tr"});
  EXPECT_EQ(find("table_cell")->html_tags(), (std::vector<std::string>{"td", "th"}));
  EXPECT_TRUE(find("image")->is_node_selectable(test::image()));
  EXPECT_TRUE(find("link")->is_clickable_mark(mark("link")));
  EXPECT_TRUE(find("link")->is_openable_link(mark("link", {{"href", "https://a.b"}})));
  // The scheme decides whether a link may be opened: having an href is not enough.
  EXPECT_FALSE(find("link")->is_openable_link(mark("link", {{"href", "javascript:x"}})));
}

TEST(PasteHooksTest, LinkAndImageAddresses) {
  struct Case {
    std::string text;
    PasteContent::Kind kind = PasteContent::Kind::Text;
    std::optional<std::string> link;
    std::optional<std::string> image;
  };
  const Case cases[] = {
      {"  https://example.com/a  ", PasteContent::Kind::Text, "https://example.com/a", std::nullopt},
      {"www.example.com", PasteContent::Kind::Text, "www.example.com", std::nullopt},
      {"www.", PasteContent::Kind::Text, "www.", std::nullopt},
      {"http:/", PasteContent::Kind::Text, std::nullopt, std::nullopt},
      {"http://", PasteContent::Kind::Text, "http://", std::nullopt},
      {"ftp://example.com", PasteContent::Kind::Text, std::nullopt, std::nullopt},
      {"example.com", PasteContent::Kind::Text, std::nullopt, std::nullopt},
      {"https://example.com/a", PasteContent::Kind::Html, std::nullopt, std::nullopt},
      {" https://x.org/Pic.PNG?size=2#top ", PasteContent::Kind::Text, "https://x.org/Pic.PNG?size=2#top",
       "https://x.org/Pic.PNG?size=2#top"},
      {"https://x.org/a.pdf", PasteContent::Kind::Text, "https://x.org/a.pdf", std::nullopt},
      {"http://x.org/b.webp", PasteContent::Kind::Text, "http://x.org/b.webp", "http://x.org/b.webp"},
      {"http://x.org/png", PasteContent::Kind::Text, "http://x.org/png", std::nullopt},
  };
  for (const auto& c : cases) {
    PasteContent content{c.kind, c.text};
    // Both hooks see the same content and are not exclusive: a picture address is accepted as a
    // link and as an image.
    auto linked = link::handle_paste(content);
    ASSERT_EQ(linked.has_value(), c.link.has_value()) << c.text;
    if (linked) {
      // Needed before child(0) is read; the pasted slice holds a single text node carrying the
      // link mark.
      ASSERT_EQ(linked->content.child_count(), 1u);
      const Node& text_node = linked->content.child(0);
      EXPECT_EQ(text_node.text_view(), *c.link);
      ASSERT_EQ(text_node.marks().size(), 1u);
      EXPECT_EQ(text_node.marks()[0].name(), "link");
      EXPECT_EQ(text_node.marks()[0].attrs.at("href"), *c.link);
      // Both counts are unsigned, so a sum of 0 means the slice is closed at both ends.
      EXPECT_EQ(linked->open_start + linked->open_end, 0u);
    }
    auto pictured = image::handle_paste(content);
    ASSERT_EQ(pictured.has_value(), c.image.has_value()) << c.text;
    if (pictured) {
      const Node& node = pictured->content.child(0);
      EXPECT_EQ(node.type_name(), "image");
      EXPECT_EQ(*node.attr("src"), *c.image);
      // The alt attribute is present but empty: nothing is derived from the file name.
      EXPECT_EQ(*node.attr("alt"), "");
    }
  }
  EXPECT_TRUE(link::check_href({{"href", "http://a"}}));
  EXPECT_FALSE(link::check_href({{"href", "http:/"}}));
  // Attributes without an href give false and not an error.
  EXPECT_FALSE(link::check_href({}));
  EXPECT_FALSE(link::check_href({{"href", "mailto:a@b"}}));
}

TEST(HeadingHelpersTest, BlockContentAndWrapper) {
  // Decided by the content expression: "block+" asks for blocks, "inline*" and "text*" do not, and
  // image has no expression at all, which must also give false.
  EXPECT_TRUE(heading::requires_block_content(*node_type("blockquote")));
  EXPECT_FALSE(heading::requires_block_content(*node_type("paragraph")));
  EXPECT_FALSE(heading::requires_block_content(*node_type("code_block")));
  EXPECT_FALSE(heading::requires_block_content(*node_type("image")));
  // The wrapper is the type that has to stand between the container and its blocks. bullet_list
  // holds "list_item+", so the answer is list_item; image holds nothing, so there is none.
  EXPECT_EQ(heading::find_wrapper_type(schema().node_types(), *node_type("bullet_list")), node_type("list_item"));
  EXPECT_EQ(heading::find_wrapper_type(schema().node_types(), *node_type("image")), nullptr);
}

}  // namespace
}  // namespace editor_core::extensions
