/*
 * Checks the operations that change a document through a transaction: inserting text and nodes,
 * pasting slices, replacing or deleting ranges, mapping positions and toggling marks. The tests
 * build a small document, run an operation on a Transaction over it, and compare the resulting
 * tree, steps, maps or marks. Positions count one for each character and one for each opening or
 * closing edge of a block, with the document's own opening at 0. After an empty title the first
 * paragraph therefore opens at 3 and its text starts at 4. The tests share no state.
 */
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_core::model {
namespace {

using namespace editor_core::test;

// Reduces marks to their names, so a link's target plays no part in the comparison, but the order
// of the marks does.
std::vector<std::string> mark_names(const MarkList& marks) {
  std::vector<std::string> names;
  for (const Mark& m : marks) names.push_back(m.name());
  return names;
}

// Marks come from the text before the position, or from the text after it at the start of a
// paragraph. Each mark is decided separately at the end of a run: in bold(link("u", "ab"))
// position 6 is the end of both, and bold continues while the link is dropped.
TEST(InheritedMarksTest, Table) {
  // The paragraph's content starts at 4 in every document here.
  struct Case {
    std::string label;
    Node document;
    std::size_t pos;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"after a bold run bold continues", doc(title(), p("x", bold("ab"))), 7, {"bold"}},
      {"at the start of a bold paragraph bold comes from the text after", doc(title(), p(bold("ab"))), 4, {"bold"}},
      {"after a link at the end of a paragraph the link stops", doc(title(), p(link("u", "ab"))), 6, {}},
      {"inside a link the link continues", doc(title(), p(link("u", "abc"))), 5, {"link"}},
      {"inclusive marks of a link run continue", doc(title(), p(bold(link("u", "ab")))), 6, {"bold"}},
      {"an empty paragraph gives none", doc(title(), p()), 4, {}},
      {"plain text gives none", doc(title(), p("ab")), 5, {}},
      {"between blocks gives none", doc(title(), p("ab")), 3, {}},
  };
  for (const auto& c : cases) {
    Transaction tr(schema(), c.document);
    EXPECT_EQ(mark_names(base_commands::inherited_marks(tr, c.pos)), c.expected) << c.label;
  }
}

// Text is inserted twice to tell the two sources of marks apart: stored marks serve the first
// insertion, inheritance the second.
TEST(TransactionOpsTest, InsertTextTakesStoredMarksOnce) {
  Transaction tr(schema(), doc(title(), p("ab")), MarkList{mark("bold")});
  ASSERT_TRUE(tr.insert_text(6, "c"));
  EXPECT_EQ(tr.doc(), doc(title(), p("ab", bold("c"))));
  // The stored marks have to be gone here, otherwise the bold "d" below would not show that it was
  // inherited.
  EXPECT_FALSE(tr.stored_marks().has_value());
  ASSERT_TRUE(tr.insert_text(7, "d"));
  EXPECT_EQ(tr.doc(), doc(title(), p("ab", bold("cd")))) << "inherited from the bold text before";
}

TEST(TransactionOpsTest, InsertNodeAndMeta) {
  Transaction tr(schema(), doc(title(), p("ab")));
  ASSERT_TRUE(tr.insert_node(3, h(2, "h")));
  EXPECT_EQ(tr.doc(), doc(title(), h(2, "h"), p("ab")));
  EXPECT_EQ(tr.get_meta("x"), nullptr);
  // Setting a key again replaces its value, and lookups match the whole key: neither a longer nor
  // a shorter key finds "collab".
  tr.set_meta("collab", "1").set_meta("collab", "2");
  ASSERT_NE(tr.get_meta("collab"), nullptr);
  EXPECT_EQ(*tr.get_meta("collab"), "2");
  EXPECT_EQ(tr.get_meta("collaboration-remote"), nullptr);
  EXPECT_EQ(tr.get_meta("colla"), nullptr);
}

// With open ends the paragraphs of the slice are dropped and their inline children join the target
// paragraph. Pasting bold "x" and plain "y" between "a" and "b" gives one paragraph, where "y" and
// "b" form a single run.
TEST(TransactionOpsTest, SlicePasteUnwrapsOpenEnds) {
  struct Case {
    std::string label;
    Slice slice;
    Node after;
  };
  const Case cases[] = {
      {"closed slice inserts blocks whole at a block boundary", Slice{Fragment({p("x")}), 0, 0},
       doc(title(), p("x"), p("ab"))},
      {"open ends give the inline children in one run", Slice{Fragment({p(bold("x")), p("y")}), 1, 1},
       doc(title(), p("a", bold("x"), "yb"))},
      {"open start only", Slice{Fragment({p("x")}), 1, 0}, doc(title(), p("axb"))},
  };
  for (const auto& c : cases) {
    Transaction tr(schema(), doc(title(), p("ab")));
    // Position 3 is the boundary between the title and the paragraph, where whole blocks fit; 5
    // lies between "a" and "b".
    std::size_t at = c.slice.open_start == 0 ? 3 : 5;
    ASSERT_TRUE(tr.replace_selection_with_slice(at, at, c.slice)) << c.label;
    EXPECT_EQ(tr.doc(), c.after) << c.label << ": got " << debug_string(tr.doc());
  }
}

// The open depths of a slice are adjusted to the place it goes to. Position 5 is inside the text
// of "ab", where a slice of blocks gets depths 0 and 0; position 13 is where the first list item
// [8, 13) ends and the next begins, and there the depths stay at 1.
TEST(TransactionOpsTest, FitAtTable) {
  // The paragraph "ab" is [3, 7); the list is [7, 14) with its item's paragraph at 9.
  Node document = doc(title(), p("ab"), bullet_list(li(p("c")), li(p("d"))));
  struct Case {
    std::string label;
    Slice slice;
    std::size_t pos;
    std::size_t open_start, open_end;
  };
  const Case cases[] = {
      {"blocks into a paragraph close", Slice{Fragment({p("x"), p("y")}), 1, 1}, 5, 0, 0},
      {"blocks between list items stay open", Slice{Fragment({p("x"), p("y")}), 1, 1}, 13, 1, 1},
      {"inline content stays open", Slice{Fragment({text("x")}), 1, 1}, 5, 1, 1},
      {"empty slice is unchanged", Slice{Fragment(), 1, 1}, 5, 1, 1},
  };
  for (const auto& c : cases) {
    Slice fitted = Slice::fit_at(c.slice, document, c.pos);
    EXPECT_EQ(fitted.open_start, c.open_start) << c.label;
    EXPECT_EQ(fitted.open_end, c.open_end) << c.label;
    // Fitting may change only the open depths; the content has to come through as it was.
    EXPECT_TRUE(fitted.content.is_same(c.slice.content)) << c.label;
  }
}

// Replacing the document is recorded as one step over its full size, so positions can still be
// mapped through it.
TEST(TransactionOpsTest, ReplaceDocumentRecordsWholeRange) {
  Node old_doc = doc(title("Hi"), p(""));  // size 8
  Node new_doc = doc(title("Hi"), p("four"));  // size 12
  Transaction tr(schema(), old_doc);
  tr.replace_document(new_doc);
  EXPECT_TRUE(tr.doc().is_same(new_doc));
  ASSERT_EQ(tr.maps().size(), 1u);
  // A range holds the start, the old end and the new size. The 12 counts the document's own two
  // edges, 1 + 4 + 6 + 1, although the step below carries only the children.
  EXPECT_EQ(tr.maps()[0].ranges, (std::vector<StepRange>{{0, 8, 12}}));
  ASSERT_EQ(tr.steps().size(), 1u);
  const auto& step = std::get<ReplaceStep>(tr.steps()[0]);
  EXPECT_EQ(step.from, 0u);
  EXPECT_EQ(step.to, 8u);
  EXPECT_TRUE(step.content.is_same(new_doc.content()));
}

// An insertion pushes a position at its own place to the right: three characters at 5 move 5 to 8
// but leave 4 alone. Positions inside a deleted range or at its end collapse to its start, so
// deleting [5, 9) sends 7 and 9 to 5, and 12 to 8. Mark steps move nothing.
TEST(TransactionOpsTest, MapPositionTable) {
  struct Case {
    Step step;
    std::size_t pos, expected;
  };
  // doc(title(), p("abcdefghij")): the text runs from 4 to 14.
  const Case cases[] = {
      {ReplaceStep{5, 5, Fragment({text("xyz")})}, 4, 4},
      {ReplaceStep{5, 5, Fragment({text("xyz")})}, 5, 8},
      {ReplaceStep{5, 5, Fragment({text("xyz")})}, 9, 12},
      {ReplaceStep{5, 9, Fragment()}, 7, 5},
      {ReplaceStep{5, 9, Fragment()}, 9, 5},
      {ReplaceStep{5, 9, Fragment()}, 12, 8},
      {AddMarkStep{"bold", 5, 9, std::nullopt}, 7, 7},
  };
  for (const auto& c : cases) {
    Transaction tr(schema(), doc(title(), p("abcdefghij")));
    ASSERT_TRUE(tr.step(c.step));
    EXPECT_EQ(tr.map_position(c.pos), c.expected) << "position " << c.pos;
  }
}

TEST(TransactionOpsTest, DeleteRange) {
  Transaction partial(schema(), doc(title("T"), p("abc")));
  ASSERT_TRUE(partial.delete_range(6, 7));
  EXPECT_EQ(partial.doc(), doc(title("T"), p("ac")));

  // The whole body, title included, leaves an empty title and an empty paragraph.
  Node full = doc(title("T"), p("abc"), bullet_list(li(p("x"))));
  Transaction cleared(schema(), full);
  // The range runs from just after the document's opening edge to just before its closing one,
  // here 1 to 16, and so covers every child.
  ASSERT_TRUE(cleared.delete_range(1, full.node_size() - 1));
  EXPECT_EQ(cleared.doc(), doc(title(""), p("")));

  // Clearing the whole body needs node types from the schema to build the empty blocks, so a
  // missing type comes back as an error.
  model::Schema without_text({node_type("doc"), node_type("paragraph"), node_type("title")}, {});
  Transaction missing(without_text, full);
  auto result = missing.delete_range(1, full.node_size() - 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "text node type not found");
  // The title type is missing here too, yet the error names the paragraph.
  model::Schema without_paragraph({node_type("doc"), node_type("text")}, {});
  EXPECT_EQ(Transaction(without_paragraph, full).delete_range(1, full.node_size() - 1).error().message(),
            "paragraph node type not found");
}

// Text that is bold in part counts as bold, so toggling removes the mark from the whole selection.
// A selection may run backwards: text(7, 5) marks "bc" at [5, 7).
TEST(ToggleMarkTest, Table) {
  // "abcd" at 4..8; the first half is bold in the first document.
  struct Case {
    std::string label;
    Node document;
    Selection selection;
    std::string mark_name;
    bool acts;
    Node after;
  };
  const Node half_bold = doc(title(), p(bold("ab"), "cd"));
  const Node plain = doc(title(), p("abcd"));
  const Case cases[] = {
      {"partly bold selection loses bold everywhere", half_bold, Selection::text(4, 8), "bold", true,
       doc(title(), p("ab", "cd"))},
      {"plain selection gains bold", plain, Selection::text(7, 5), "bold", true, doc(title(), p("a", bold("bc"), "d"))},
      {"empty selection does nothing", plain, Selection::cursor(5), "bold", false, plain},
      {"unknown mark does nothing", plain, Selection::text(4, 8), "sparkle", false, plain},
      // Applying the selection added the trailing empty paragraph.
      {"node selection covers the node", doc(title(), p("ab")), Selection::node(3, 4), "italic", true,
       doc(title(), p(italic("ab")), p(""))},
  };
  for (const auto& c : cases) {
    EditorState state = EditorState::create(c.document, schema(), std::pair{c.selection.first, c.selection.second});
    // A state is created from two positions only, so a node selection has to be set through a
    // transaction. It must be applied before the command runs, because the command reads the
    // selection from the state.
    if (c.selection.kind == SelectionKind::Node) {
      Transaction select = state.tr();
      select.set_selection(c.selection);
      state = state.apply(select);
    }
    // The dry run has to give the same answer as the real run that follows.
    EXPECT_EQ(base_commands::toggle_mark_command(c.mark_name, state, nullptr), c.acts) << c.label << " (dry run)";
    Transaction tr = state.tr();
    EXPECT_EQ(base_commands::toggle_mark_command(c.mark_name, state, &tr), c.acts) << c.label;
    // In the cases that do not act, the expected document is the starting one, so this also proves
    // that nothing was changed.
    EXPECT_EQ(tr.doc(), c.after) << c.label << ": got " << debug_string(tr.doc());
  }
}

}  // namespace
}  // namespace editor_core::model
