/*
 * Checks the rule node, the command that inserts it, and the bubble menu for links with its
 * registry. The insert command writes its steps and a cursor into the caller's transaction and
 * returns whether it could do so, so the tests read the result from the transaction without
 * applying it. The link menu is asked only whether it shows for a given selection. The registry
 * test looks at which menu holds the key "link" after the built-in one has been registered.
 */
#include <editor_core/extensions/bubble_menu.hpp>
#include <editor_core/model/horizontal_rule.hpp>
#include <editor_core_test/builders.hpp>

#include <base/log.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_core::model {
namespace {

using namespace editor_core::test;

TEST(HorizontalRuleTest, NodeTypeAndMarkdown) {
  auto types = horizontal_rule::node_types();
  ASSERT_EQ(types.size(), 1u);
  const NodeType& type = *types.front();
  EXPECT_EQ(type.name, "horizontal_rule");
  EXPECT_EQ(type.group, std::optional<std::string>("block"));
  // The rule takes no content, and still has size 2, one for each of its boundaries.
  EXPECT_FALSE(type.content.has_value());
  EXPECT_TRUE(type.is_inline);
  EXPECT_FALSE(type.is_text || type.code || type.defining);
  EXPECT_EQ(hr().node_size(), 2u);
  // The string starts with a character in it, to show that the writer appends to the output and
  // does not replace it.
  std::string out = "x";
  horizontal_rule::to_markdown(hr(), out, 0);
  EXPECT_EQ(out, "x---\n\n");
}

// An empty paragraph gives way to the rule, while one with text stays whole and gets the rule
// after it, even with the cursor in the middle of the text. In the row with "ab" the paragraph
// fills 4 to 8, the rule 8 to 10, and the new paragraph opens at 10 with its text at 11. Inside a
// list item the same happens within the item.
TEST(HorizontalRuleTest, InsertTable) {
  struct Case {
    std::string label;
    Node before;
    std::size_t cursor;
    Node after;
    std::size_t cursor_after;
  };
  // title "T" [1,4); the first block starts at 4.
  const Case cases[] = {
      {"an empty paragraph between two is replaced", doc(title("T"), p("a"), p(""), p("b")), 8,
       doc(title("T"), p("a"), hr(), p(""), p("b")), 9},
      {"a paragraph with text is followed by the rule", doc(title("T"), p("ab")), 6,
       doc(title("T"), p("ab"), hr(), p("")), 11},
      {"in a list item the rule lands inside the item", doc(title("T"), bullet_list(li(p("ab")))), 8,
       doc(title("T"), bullet_list(li(p("ab"), hr(), p("")))), 13},
      {"the rule goes between the cursor's block and the next", doc(title("T"), p("ab"), p("cd")), 6,
       doc(title("T"), p("ab"), hr(), p(""), p("cd")), 11},
  };
  for (const auto& c : cases) {
    EditorState state = EditorState::create(c.before, schema(), std::pair{c.cursor, c.cursor});
    Transaction tr = state.tr();
    ASSERT_TRUE(commands::insert_horizontal_rule(state, tr)) << c.label;
    EXPECT_EQ(tr.doc(), c.after) << c.label;
    // This is the transaction's own selection, before any state has taken it. In the first row it
    // is 9, the boundary right after the rule, which fills 7 to 9.
    EXPECT_EQ(tr.selection(), std::optional(Selection::cursor(c.cursor_after))) << c.label;
  }
}

// A refused command must record neither a step nor a selection, or a caller that goes on using the
// transaction would apply half an edit.
TEST(HorizontalRuleTest, RefusedInsertLeavesTheTransactionAlone) {
  // An empty title would be replaced, and the document needs its title.
  EditorState in_title = EditorState::create(doc(title(""), p("a")), schema(), std::pair{2, 2});
  Transaction tr = in_title.tr();
  EXPECT_FALSE(commands::insert_horizontal_rule(in_title, tr));
  EXPECT_TRUE(tr.steps().empty());
  EXPECT_FALSE(tr.selection().has_value());

  std::vector<NodeTypePtr> types;
  for (const auto& type : schema().node_types()) {
    if (type->name != "horizontal_rule") types.push_back(type);
  }
  // The same schema with one node type taken out and the marks kept, so the missing rule is the
  // reason for the refusal.
  Schema without_rule(types, {schema().mark_types().begin(), schema().mark_types().end()});
  EditorState state = EditorState::create(doc(title("T"), p("ab")), without_rule, std::pair{6, 6});
  Transaction other = state.tr();
  EXPECT_FALSE(commands::insert_horizontal_rule(state, other));
  EXPECT_TRUE(other.steps().empty());
}

// A cursor touches the link at both of its edges, 8 and 12, and the menu shows there. A range must
// cover at least one linked character: 5 to 9 includes the first letter of the link, while 5 to 8
// stops just before it, in whichever direction it was drawn.
TEST(LinkBubbleMenuTest, ShowTest) {
  // Text from 5: "go " 5..8, the link "here" 8..12, " now" 12..16.
  Node document = doc(title("T"), p("go ", link("https://a.example", "here"), " now"));
  struct Case {
    std::string label;
    std::size_t anchor;
    std::size_t head;
    bool shown;
  };
  const Case cases[] = {
      {"right after the link, plain text following", 12, 12, true},
      {"one character further", 13, 13, false},
      {"inside the link", 10, 10, true},
      {"right before the link", 8, 8, true},
      {"in plain text before it", 6, 6, false},
      {"a range over plain text and one linked character", 5, 9, true},
      {"a backward range ending at the link", 8, 5, false},
      {"a range of plain text only", 13, 16, false},
      {"nothing selected at 0", 0, 0, false},
  };
  extensions::LinkBubbleMenu menu;
  for (const auto& c : cases) {
    EditorState state = EditorState::create(document, schema(), std::pair{c.anchor, c.head});
    EXPECT_EQ(menu.should_show(state), c.shown) << c.label;
  }
  // The paragraph opens at 4 and its text begins at 5, so this cursor is on the boundary and not
  // yet in the text.
  EditorState at_block_start = EditorState::create(doc(title("T"), p(link("u", "x"))), schema(), std::pair{4, 4});
  EXPECT_TRUE(menu.should_show(at_block_start)) << "the opening boundary sees the first child";
}

class NamedMenu final : public extensions::BubbleMenuPlugin {
 public:
  explicit NamedMenu(std::string key) : key_(std::move(key)) {}
  // The view points into key_, so it is valid only as long as the menu lives.
  std::string_view key() const override { return key_; }
  std::int32_t priority() const override { return 5; }
  bool should_show(const EditorState&) const override { return true; }

 private:
  std::string key_;
};

// A menu registered earlier under the same key is removed from its place and the built-in one goes
// to the end, so "table", "link", "image" becomes "table", "image", "link".
TEST(LinkBubbleMenuTest, RegistryReplacesAnEarlierLinkMenu) {
  extensions::BubbleMenuRegistry fresh;
  extensions::BubbleMenuRegistry::from_extensions(fresh);
  ASSERT_EQ(fresh.plugins().size(), 1u);
  EXPECT_EQ(fresh.plugins()[0]->key(), "link");
  EXPECT_EQ(fresh.plugins()[0]->priority(), 0);

  extensions::BubbleMenuRegistry registry;
  registry.add(std::make_shared<NamedMenu>("table"));
  registry.add(std::make_shared<NamedMenu>("link"));
  registry.add(std::make_shared<NamedMenu>("image"));
  // The capture has to exist before the registration that logs the warning.
  base::LogCapture capture;
  extensions::BubbleMenuRegistry::from_extensions(registry);

  std::vector<std::string> keys;
  for (const auto& plugin : registry.plugins()) keys.emplace_back(plugin->key());
  EXPECT_EQ(keys, (std::vector<std::string>{"table", "image", "link"}));
  // The key alone cannot tell the two link menus apart, so the type of the last entry is checked.
  EXPECT_NE(dynamic_cast<const extensions::LinkBubbleMenu*>(registry.plugins().back().get()), nullptr);
  std::vector<std::string> warnings;
  for (const auto& event : capture.events()) {
    if (event.target == "editor_core::tiptap::bubble_menu") warnings.push_back(event.message);
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{"BubbleMenuRegistry: replacing existing plugin with key 'link'"}));
}

}  // namespace
}  // namespace editor_core::model
