/*
 * Checks what applying a transaction does to an EditorState: plugin values are worked out anew,
 * the selection is mapped through the steps, stored marks are kept or dropped, and an empty
 * paragraph is added at the end where one is needed. Applying returns a new state and leaves the
 * old one as it was, so a test can go on from a state and still look at the earlier one. Two small
 * plugins make the applied transactions visible through their values. The remaining tests cover
 * the search for a cursor position, the collection of textblocks and the keymap.
 */
#include <editor_core/model/editor_state.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_core::model {
namespace {

using namespace editor_core::test;

// Counts the transactions it sees; its value is the count.
class CountingPlugin : public EditorPlugin {
 public:
  PluginValue init(const EditorState&) const override { return PluginValue::make(0); }
  // Builds a new value from the old one and leaves the old one alone, which is what lets an
  // earlier state go on reporting its own count.
  PluginValue apply(const Transaction&, const EditorState&, const EditorState&, const PluginValue& value) const override {
    return PluginValue::make(*value.get<int>() + 1);
  }
};

// Remembers the last transaction's meta "tag".
class TagPlugin : public EditorPlugin {
 public:
  PluginValue init(const EditorState&) const override { return PluginValue::make(std::string("none")); }
  PluginValue apply(const Transaction& tr, const EditorState&, const EditorState&, const PluginValue& value) const override {
    const std::string* tag = tr.get_meta("tag");
    // Without a tag the previous value is handed on, so a tag outlives later transactions that
    // carry none.
    return tag ? PluginValue::make(*tag) : value;
  }
};

TEST(EditorStateTest, CreateAndPlugins) {
  auto counting = std::make_shared<CountingPlugin>();
  auto tagging = std::make_shared<TagPlugin>();
  EditorState state = EditorState::create(doc(title(), p("")), schema(), std::nullopt, {counting, tagging});
  // No selection was given, so the state starts with a cursor at 0.
  EXPECT_EQ(state.selection(), Selection::cursor(0));
  EXPECT_FALSE(state.stored_marks().has_value());
  // Plugin values are looked up by their C++ type. The int can only come from the counting plugin
  // and the string from the tagging one; a type that neither stores gives a null pointer.
  EXPECT_EQ(*state.plugin_state_by_type<int>(), 0);
  EXPECT_EQ(*state.plugin_state_by_type<std::string>(), "none");
  EXPECT_EQ(state.plugin_state_by_type<double>(), nullptr);

  Transaction tr = state.tr();
  tr.set_meta("tag", "first");
  EditorState next = state.apply(tr);
  EXPECT_EQ(*next.plugin_state_by_type<int>(), 1);
  EXPECT_EQ(*next.plugin_state_by_type<std::string>(), "first");
  EXPECT_EQ(*state.plugin_state_by_type<int>(), 0) << "the old state keeps its values";
  // The transaction here is empty and is still counted: plugins run for each apply, not only when
  // the document changes.
  EXPECT_EQ(*next.apply(next.tr()).plugin_state_by_type<int>(), 2);

  EditorState bare = EditorState::create(doc(title(), p("")), schema());
  EditorState bare_next = bare.apply(bare.tr());
  EXPECT_EQ(bare_next.plugin_state_by_type<int>(), nullptr);
  EXPECT_TRUE(bare_next.plugins().empty());
}

// A document must end in a paragraph without content. Children that are empty texts, marked or
// not, do not count as content, while a rule inside the paragraph does and calls for a new
// paragraph after it.
TEST(EditorStateTest, TrailingParagraphTable) {
  struct Case {
    std::string label;
    Node document;
    Node after;
  };
  const Case cases[] = {
      {"after a heading", doc(title(), h(1, "x")), doc(title(), h(1, "x"), p(""))},
      {"after an empty paragraph nothing", doc(title(), p("a"), p("")), doc(title(), p("a"), p(""))},
      {"after a paragraph without children nothing", doc(title(), p()), doc(title(), p())},
      {"after a paragraph with text", doc(title(), p("a")), doc(title(), p("a"), p(""))},
      {"after a paragraph of empty texts nothing", doc(title(), p("", bold(""))), doc(title(), p("", bold("")))},
      {"after a paragraph holding a rule", doc(title(), p(hr())), doc(title(), p(hr()), p(""))},
      {"after a list", doc(title(), bullet_list(li(p("")))), doc(title(), bullet_list(li(p(""))), p(""))},
  };
  for (const auto& c : cases) {
    EditorState state = EditorState::create(c.document, schema());
    // The applied transaction has no steps, so the added paragraph comes from apply itself.
    EXPECT_EQ(state.apply(state.tr()).doc(), c.after) << c.label;
  }
  // Typing into the trailing paragraph makes the next apply add another.
  EditorState state = EditorState::create(doc(title(), p("")), schema(), std::pair{4, 4});
  Transaction tr = state.tr();
  // The title fills 1 to 3 and the paragraph opens at 3, so 4 is the start of its empty text.
  ASSERT_TRUE(tr.insert_text(4, "x"));
  EXPECT_EQ(state.apply(tr).doc(), doc(title(), p("x"), p("")));
}

// The rows with a given selection use a mark step because it moves no positions: what becomes of
// the selection is then due to apply alone.
TEST(EditorStateTest, SelectionMappingTable) {
  // doc(title(), p("abcdef"), p("")): the text runs from 4 to 10.
  const Node document = doc(title(), p("abcdef"), p(""));
  struct Case {
    std::string label;
    Selection before;
    Step step;
    std::optional<Selection> given;
    Selection after;
  };
  // Text inserted exactly at the cursor counts as lying before it, so three characters at 6 put it
  // at 9. A node selection holds a start and a size: the paragraph at 3 has six characters and its
  // two boundaries, size 8, and one character typed into the title moves only the start, to 4. In
  // the last row 11 is the boundary between two paragraphs, with text positions 10 and 12 equally
  // near, and the cursor goes back to 10.
  const Case cases[] = {
      {"insertion at the cursor puts it after the text", Selection::cursor(6), ReplaceStep{6, 6, Fragment({text("xyz")})},
       std::nullopt, Selection::cursor(9)},
      {"insertion before the cursor shifts it", Selection::cursor(8), ReplaceStep{5, 5, Fragment({text("xy")})},
       std::nullopt, Selection::cursor(10)},
      {"insertion after the cursor leaves it", Selection::cursor(5), ReplaceStep{8, 8, Fragment({text("xy")})},
       std::nullopt, Selection::cursor(5)},
      {"deletion around the cursor moves it to the start", Selection::cursor(7), ReplaceStep{5, 9, Fragment()},
       std::nullopt, Selection::cursor(5)},
      {"text selection maps both ends", Selection::text(5, 9), ReplaceStep{4, 4, Fragment({text("xy")})}, std::nullopt,
       Selection::text(7, 11)},
      {"node selection keeps its size", Selection::node(3, 8), ReplaceStep{2, 2, Fragment({text("T")})}, std::nullopt,
       Selection::node(4, 8)},
      {"a given selection is taken", Selection::cursor(5), AddMarkStep{"bold", 4, 6, std::nullopt},
       Selection::text(4, 9), Selection::text(4, 9)},
      {"a collapsed selection lands in a textblock", Selection::cursor(5), AddMarkStep{"bold", 4, 6, std::nullopt},
       Selection::cursor(0), Selection::cursor(2)},
      {"between blocks it moves backward into the text", Selection::cursor(12), AddMarkStep{"bold", 4, 6, std::nullopt},
       Selection::cursor(11), Selection::cursor(10)},
  };
  for (const auto& c : cases) {
    EditorState state = EditorState::create(document, schema());
    if (c.before.kind == SelectionKind::Node || c.before != Selection::cursor(0)) {
      Transaction select = state.tr();
      select.set_selection(c.before);
      state = state.apply(select);
      // Checked before the step is added, so that a failure in setting up the selection is not
      // mistaken for one in mapping it.
      ASSERT_EQ(state.selection(), c.before) << c.label;
    }
    Transaction tr = state.tr();
    ASSERT_TRUE(tr.step(c.step)) << c.label;
    // Set after the step, so the positions are those of the changed document.
    if (c.given) tr.set_selection(*c.given);
    EXPECT_EQ(state.apply(tr).selection(), (c.after)) << c.label;
  }
}

// Stored marks belong to the place where they were set. Moving the cursor from 5 to 8 without an
// edit drops them, but setting the cursor to 5 again is no move and keeps them.
TEST(EditorStateTest, StoredMarksTable) {
  const Node document = doc(title(), p("abcdef"), p(""));
  struct Case {
    std::string label;
    std::optional<Selection> given;
    bool has_step;
    bool keeps_marks;
  };
  const Case cases[] = {
      {"a different selection alone clears them", Selection::cursor(8), false, false},
      {"a different selection with a step keeps the transaction's", Selection::cursor(8), true, true},
      {"the same selection keeps them", Selection::cursor(5), false, true},
      {"no selection keeps them", std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    EditorState state = EditorState::create(document, schema(), std::pair{5, 5});
    // The marks come in through a transaction of their own, so the next one starts from a state
    // that already holds them.
    Transaction with_marks = state.tr();
    with_marks.set_stored_marks(MarkList{mark("bold")});
    state = state.apply(with_marks);
    ASSERT_TRUE(state.stored_marks().has_value());
    Transaction tr = state.tr();
    if (c.has_step) {
      ASSERT_TRUE(tr.step(AddMarkStep{"italic", 4, 6, std::nullopt}));
    }
    if (c.given) tr.set_selection(*c.given);
    // Only the presence of stored marks is compared, not which marks they are.
    EXPECT_EQ(state.apply(tr).stored_marks().has_value(), c.keeps_marks) << c.label;
  }
}

TEST(EditorStateTest, ClearingTheBodyLeavesEmptyTitleAndCursorInIt) {
  Node document = doc(title("Title"), p("one"), bullet_list(li(p("two"))), p(""));
  // The last position before the document's closing boundary. The blocks here take 7, 5, 9 and 2
  // positions, so the document has size 25 and its body runs from 1 to 24.
  std::size_t body_end = document.node_size() - 1;
  EditorState state = EditorState::create(document, schema(), std::pair{1, body_end});
  Transaction tr = state.tr();
  ASSERT_TRUE(tr.delete_range(1, body_end));
  // As Backspace over the whole body does: the cursor goes to 2, inside the title.
  tr.set_selection(Selection::cursor(2));
  EditorState next = state.apply(tr);
  // The deletion covers the title as well, yet the new state has an empty title and an empty
  // paragraph, and position 2 is again a valid cursor in the title.
  EXPECT_EQ(next.doc(), doc(title(""), p("")));
  EXPECT_EQ(next.selection(), Selection::cursor(2));
}

// The nearest text position wins, whatever the direction; the direction decides only between two
// that are equally near. From 7 the position 6 is one away and 10 is three away, so both
// directions give 6. From 3 the positions 2 and 4 are each one away, and the direction picks. A
// position past the end, such as 100, gives the last text position.
TEST(EditorStateTest, NearestCursorPositionTable) {
  // title [1, 3); paragraph "ab" [3, 7); rule [7, 9); empty paragraph [9, 11); size 12.
  const Node document = doc(title(), p("ab"), hr(), p());
  struct Case {
    std::size_t pos;
    int direction;
    std::size_t expected;
  };
  const Case cases[] = {
      {0, 1, 2},   {1, 1, 2},   {2, -1, 2},  {5, 1, 5},   {3, 1, 4},   {3, -1, 2},
      {7, 1, 6},   {7, -1, 6},  {8, 1, 10},  {11, 1, 10}, {100, -1, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Selection::nearest_cursor_position(document, c.pos, c.direction), c.expected)
        << "position " << c.pos << " direction " << c.direction;
  }
  // A document whose only textblock starts far away.
  const Node far = node("doc", {}, {image(), image(), image(), p("x")});
  // Each image takes two positions, so the paragraph opens at 7 and its text begins at 8. The
  // search has to go on past several blocks without text.
  EXPECT_EQ(Selection::nearest_cursor_position(far, 0, 1), 8u);
}

// The title is left out of the result as well as the code block. The paragraph inside the list
// item is found by its own position, 14, not by that of the list.
TEST(EditorStateTest, CollectTextblocksSkipsCodeBlocks) {
  // title [1, 3); "a" [3, 6); code block [6, 9); heading [9, 12); list [12, 19) with its
  // paragraph at 14.
  const Node document = doc(title(), p("a"), code_block("c"), h(2, "h"), bullet_list(li(p("x"))));
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const auto& [pos, node] : collect_textblocks(document)) found.emplace_back(pos, node.type_name());
  EXPECT_EQ(found, (std::vector<std::pair<std::size_t, std::string>>{
                       {3, "paragraph"}, {9, "heading"}, {14, "paragraph"}}));
}

TEST(KeymapTest, BindOverwrites) {
  Keymap keymap;
  // The second bind is chained to the first and uses the same key. Both handlers only return a
  // constant, so the result of the call tells which of them is kept.
  keymap.bind("Mod-b", [](const EditorState&, Transaction*) { return false; })
      .bind("Mod-b", [](const EditorState&, Transaction*) { return true; });
  ASSERT_NE(keymap.find("Mod-b"), nullptr);
  EditorState state = EditorState::create(doc(title(), p()), schema());
  // find returns a pointer to the handler, null for an unbound key, hence the check before it is
  // dereferenced.
  EXPECT_TRUE((*keymap.find("Mod-b"))(state, nullptr));
  EXPECT_EQ(keymap.find("Mod-i"), nullptr);
  EXPECT_EQ(keymap.bindings().size(), 1u);
}

}  // namespace
}  // namespace editor_core::model
