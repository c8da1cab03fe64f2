// The link menu's refresh and the edits the link editor makes: which link the caret is in, what changes when a
// range covers a node only in part, and how a span of several nodes is written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <base/clock.hpp>
#include <base/log.hpp>
#include <editor_core/core/editor_core.hpp>
#include <editor_core_test/builders.hpp>

#include "editor_widgets/bubble_menu.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_update_fixture.hpp"

namespace editor_widgets {
namespace {

namespace t = editor_core::test;
using editor_core::model::EditorState;
using editor_core::model::Node;
using editor_core::model::Selection;
using M = EditorMessage;

using test::editor_for;
using test::select;

const LinkBubbleState* link_state(const Editor& editor) {
  return std::any_cast<LinkBubbleState>(&editor.bubble_menu_state);
}

// The text and marks of the first paragraph-like block's children, as "text{mark,mark=href}".
std::string runs(const Editor& editor, std::size_t block = 1) {
  std::string out;
  for (const Node& child : editor.state.doc().child(block).content()) {
    out += std::string(child.text_view()) + "{";
    for (const auto& mark : child.marks()) {
      out += mark.name();
      if (const auto href = mark.attrs.find("href"); href != mark.attrs.end()) out += "=" + href->second;
      out += ",";
    }
    out += "}";
  }
  return out;
}

// title 1..4; paragraph at 4: "go " 5..8, "ab" 8..10 linked to a, "cd" 10..12 linked to b, " end" 12..16.
const Node& two_links() {
  static const Node doc = t::doc(t::title("T"), t::p("go ", t::link("a", "ab"), t::link("b", "cd"), " end"));
  return doc;
}

TEST(LinkEditsTest, TheMenuFindsTheLinkAtEitherEdgeAndTheLeftOneAtABoundary) {
  struct Case {
    std::size_t caret;
    std::optional<LinkEditSnapshot> link;  // href, title, text, from, to
  };
  const std::vector<Case> cases{
      {8, LinkEditSnapshot{"a", "", "ab", 8, 10}},   // just before the first character
      {9, LinkEditSnapshot{"a", "", "ab", 8, 10}},
      {10, LinkEditSnapshot{"a", "", "ab", 8, 10}},  // the boundary: the left link
      {11, LinkEditSnapshot{"b", "", "cd", 10, 12}},
      {12, LinkEditSnapshot{"b", "", "cd", 10, 12}},  // just after the last character
      {6, std::nullopt},
      {14, std::nullopt},
  };
  base::ManualClock clock;
  Editor editor = editor_for(two_links(), Selection::cursor(2), clock);
  for (const Case& test : cases) {
    select(editor, Selection::cursor(test.caret));
    editor.refresh_bubble_menu();
    if (!test.link) {
      EXPECT_FALSE(editor.bubble_menu_key) << test.caret;
      EXPECT_FALSE(editor.bubble_menu_state.has_value()) << test.caret;
      continue;
    }
    EXPECT_EQ(editor.bubble_menu_key, "link") << test.caret;
    const LinkBubbleState* state = link_state(editor);
    ASSERT_TRUE(state) << test.caret;
    EXPECT_EQ(state->snapshot(), *test.link) << test.caret;
    EXPECT_TRUE(state->undo_stack.empty());
  }
}

TEST(LinkEditsTest, ARefreshStartsAFreshStateAndDropsTheHistory) {
  base::ManualClock clock;
  Editor editor = editor_for(two_links(), Selection::cursor(9), clock);
  editor.refresh_bubble_menu();
  editor.update({M::LinkHrefChanged{"https://new.example"}});
  ASSERT_EQ(link_state(editor)->undo_stack.size(), 1u);
  EXPECT_EQ(link_state(editor)->href, "https://new.example");
  editor.refresh_bubble_menu();
  EXPECT_TRUE(link_state(editor)->undo_stack.empty());
  EXPECT_EQ(link_state(editor)->href, "https://new.example");
}

// Only nodes lying wholly inside the range change; the block keeps its type and attributes.
TEST(LinkEditsTest, AttributeEditsChangeOnlyWhollyCoveredNodesOfTheBlock) {
  base::ManualClock clock;
  Editor editor = editor_for(two_links(), Selection::cursor(9), clock);
  editor.set_link_attr(8, 9, "href", "x");
  EXPECT_EQ(runs(editor), "go {}ab{link=a,}cd{link=b,} end{}");
  editor.set_link_attr(8, 12, "href", "x");
  EXPECT_EQ(runs(editor), "go {}abcd{link=x,} end{}");
  EXPECT_EQ(editor.state.selection(), Selection::cursor(9));
  editor.remove_link(5, 16);
  EXPECT_EQ(runs(editor), "go abcd end{}");

  editor = editor_for(t::doc(t::title("T"), t::h(2, "see ", t::link("a", "here"))), Selection::cursor(10), clock);
  editor.set_link_attr(9, 13, "title", "Where");
  const Node& heading = editor.state.doc().child(1);
  EXPECT_EQ(heading.type_name(), "heading");
  EXPECT_EQ(*heading.attr("level"), 2);
  EXPECT_EQ(heading.child(1).marks().front().attrs.at("title"), "Where");
  EXPECT_EQ(heading.child(1).marks().front().attrs.at("href"), "a");
}

TEST(LinkEditsTest, WritingBackASpanOfTwoNodesKeepsTheFirstNodesMarksAndWarns) {
  base::ManualClock clock;
  // paragraph at 4: "ab" 5..7 bold and linked, "cd" 7..9 linked, "!" 9..10.
  Editor editor = editor_for(t::doc(t::title("T"), t::p(t::link("u", t::bold("ab")), t::link("u", "cd"), "!")),
                             Selection::cursor(6), clock);
  editor.refresh_bubble_menu();
  ASSERT_TRUE(link_state(editor));
  EXPECT_EQ(link_state(editor)->snapshot(), (LinkEditSnapshot{"u", "", "abcd", 5, 9}));
  auto& state = std::any_cast<LinkBubbleState&>(editor.bubble_menu_state);
  state.href = "v";
  state.text = "xyz";

  base::LogCapture log("editor_widgets=warn");
  editor.apply_link_state(5, 9);
  EXPECT_EQ(runs(editor), "xyz{bold,link=v,}!{}");
  EXPECT_EQ(editor.state.selection(), Selection::cursor(8));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "WARN editor_widgets::editor: apply_bubble_menu_state_to_doc_at: dropping additional node "
                             "in link span (child_start=7, child_end=9, range=5..9). Multi-node link spans are not "
                             "fully supported."});
}

// The link editor's messages: text and address follow the fields, undo writes the older fields back.
TEST(LinkEditsTest, TheLinkEditorsEditsAndUndoReachTheDocument) {
  base::ManualClock clock;
  Editor editor = editor_for(two_links(), Selection::cursor(9), clock);
  editor.update({M::MouseDown{}});
  ASSERT_TRUE(link_state(editor));

  editor.update({M::LinkTextChanged{"wider"}});
  EXPECT_EQ(runs(editor), "go {}wider{link=a,}cd{link=b,} end{}");
  EXPECT_EQ(link_state(editor)->snapshot(), (LinkEditSnapshot{"a", "", "wider", 8, 13}));
  EXPECT_EQ(editor.state.selection(), Selection::cursor(13));
  EXPECT_TRUE(editor.bubble_input_focused);

  editor.update({M::LinkHrefChanged{"c"}});
  EXPECT_EQ(runs(editor), "go {}wider{link=c,}cd{link=b,} end{}");

  editor.update({M::LinkUndo{}});
  EXPECT_EQ(runs(editor), "go {}wider{link=a,}cd{link=b,} end{}");
  editor.update({M::LinkUndo{}});
  EXPECT_EQ(runs(editor), "go {}ab{link=a,}cd{link=b,} end{}");
  EXPECT_EQ(link_state(editor)->snapshot(), (LinkEditSnapshot{"a", "", "ab", 8, 10}));
  editor.update({M::LinkRedo{}});
  EXPECT_EQ(runs(editor), "go {}wider{link=a,}cd{link=b,} end{}");
  EXPECT_EQ(link_state(editor)->to, 13u);

  // Removing the link refreshes the menu: the caret now stands before the next link.
  editor.update({M::RemoveLink{}});
  EXPECT_EQ(runs(editor), "go wider{}cd{link=b,} end{}");
  ASSERT_TRUE(link_state(editor));
  EXPECT_EQ(link_state(editor)->href, "b");
}

}  // namespace
}  // namespace editor_widgets
