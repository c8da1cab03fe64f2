/*
 * Exercises the edits that turn one document tree into another, and the maps that carry positions
 * across them. apply_replace cuts a range and places content, while apply_add_mark and
 * apply_remove_mark split texts at the range ends; they return a new tree and leave the given one
 * as it was. Subtrees an edit does not reach are shared between the two trees, which the tests
 * check by identity. StepMap turns a step into the ranges it changed and maps old positions to new
 * ones in two ways that differ at the edges.
 */
#include <editor_core/model/step.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_core::model {
namespace {

using namespace editor_core::test;

// Only texts are joined. Deleting 5..10 from "abc" and "def" keeps "a" in the first paragraph and
// "ef" in the second, and the two paragraphs stay separate because each holds one end of the
// range. A block wholly inside the range disappears.
TEST(ReplaceStepTest, SplitAndMergeCases) {
  struct Case {
    std::string label;
    Node before;
    std::size_t from, to;
    std::vector<Node> content;
    Node after;
  };
  // In doc(title(), p("ab")): the title is [1, 3), the paragraph [3, 7) with "ab" at 4..6.
  const Case cases[] = {
      {"same marks merge into one text", doc(title(), p("ab")), 5, 5, {text("x")}, doc(title(), p("axb"))},
      {"different marks give three texts", doc(title(), p("ab")), 5, 5, {bold("x")}, doc(title(), p("a", bold("x"), "b"))},
      {"two nodes at a text start come first, text once", doc(title(), p("ab")), 4, 4, {bold("x"), italic("y")},
       doc(title(), p(bold("x"), italic("y"), "ab"))},
      {"insertion at the end of a paragraph", doc(title(), p("ab")), 6, 6, {text("c")}, doc(title(), p("abc"))},
      {"insertion into an empty paragraph", doc(title(), p()), 4, 4, {text("c")}, doc(title(), p("c"))},
      {"empty text merges like any text", doc(title(), p("")), 4, 4, {text("c")}, doc(title(), p("c"))},
      {"deletion inside a text", doc(title(), p("abc")), 5, 6, {}, doc(title(), p("ac"))},
      {"accented letter is one position", doc(title(), p("h\xC3\xA9llo")), 5, 6, {}, doc(title(), p("hllo"))},
      {"emoji is one position", doc(title(), p("a\xF0\x9F\x98\x80" "b")), 5, 6, {}, doc(title(), p("ab"))},
      {"deletion that joins two texts of equal marks", doc(title(), p("a", bold("b"), "c")), 5, 6, {},
       doc(title(), p("ac"))},
      // p1 "abc" is [3, 8) with text at 4..7, p2 "def" [8, 13) with text at 9..12.
      {"deletion across paragraphs keeps head and tail", doc(title(), p("abc"), p("def")), 5, 10, {},
       doc(title(), p("a"), p("ef"))},
      {"block between the ends is dropped", doc(title(), p("abc"), p("x"), p("def")), 5, 13, {},
       doc(title(), p("a"), p("ef"))},
      {"whole block replaced", doc(title(), p("abc"), p("def")), 3, 8, {h(2, "x")}, doc(title(), h(2, "x"), p("def"))},
      {"block inserted at a block boundary", doc(title(), p("a")), 3, 3, {p("z")}, doc(title(), p("z"), p("a"))},
      {"block appended at the end of the root", doc(title(), p("a")), 6, 6, {p("b")}, doc(title(), p("a"), p("b"))},
      {"position 0 changes nothing", doc(title(), p("a")), 0, 0, {p("b")}, doc(title(), p("a"))},
      // p "ab" [3, 7); list at 7: item [8, 13) holding "c" at 10; item [13, 18) holding "d" at 15.
      {"content spanning containers is placed once", doc(title(), p("ab"), bullet_list(li(p("c")), li(p("d")))), 5, 15,
       {text("X")}, doc(title(), p("aX"), bullet_list(li(p("d"))))},
  };
  // In the last row "X" goes after "a", where the range begins. The first item, 8..13, lies inside
  // 5..15 and is dropped; the list and its second item reach past 15, so they stay, and "d" at 15
  // is untouched.
  for (const auto& c : cases) {
    ReplaceResult result = apply_replace(c.before, c.from, c.to, Fragment(c.content));
    EXPECT_EQ(result.node, c.after) << c.label << ": got " << debug_string(result.node);
  }
}

// Only the paragraph holding the insertion and the root above it are made anew. is_same compares
// identity, so these checks would catch a step that copied its neighbours even though the trees
// were equal.
TEST(ReplaceStepTest, SharesUntouchedSubtreesAndReportsPlacement) {
  Node before = doc(title("T"), p("one"), p("two"), bullet_list(li(p("x"))));
  // "two" starts at 10.
  ReplaceResult result = apply_replace(before, 11, 11, Fragment({text("!")}));
  EXPECT_TRUE(result.placed);
  EXPECT_EQ(result.node, doc(title("T"), p("one"), p("t!wo"), bullet_list(li(p("x")))));
  EXPECT_TRUE(result.node.child(0).is_same(before.child(0)));
  EXPECT_TRUE(result.node.child(1).is_same(before.child(1)));
  EXPECT_TRUE(result.node.child(3).is_same(before.child(3)));

  // Position 0 lies before the root's opening boundary, outside its content, so there is no place
  // for the paragraph. placed is how the caller learns that, and the very same root comes back.
  ReplaceResult nowhere = apply_replace(before, 0, 0, Fragment({p()}));
  EXPECT_FALSE(nowhere.placed);
  EXPECT_TRUE(nowhere.node.is_same(before));
}

// Walks one paragraph through add, repeated add, remove and replace, then runs a table of single
// mark steps. The null pointer stands for a mark without attributes, and the mark table is passed
// in because the step gets only a name.
TEST(MarkStepTest, AddAndRemoveSplitWithoutMerging) {
  const auto& marks = schema().mark_types();
  // "abcd" at 4..8.
  Node plain = doc(title(), p("abcd"));

  Node half = apply_add_mark(plain, 4, 6, "bold", nullptr, marks);
  EXPECT_EQ(half, doc(title(), p(bold("ab"), "cd")));
  // Checked by identity, since an equal copy would hide that the step rebuilt a tree it had no
  // need to change.
  Node again = apply_add_mark(half, 4, 6, "bold", nullptr, marks);
  EXPECT_TRUE(again.is_same(half)) << "adding a mark twice is a no-op";

  Node removed = apply_remove_mark(half, 4, 6, "bold");
  EXPECT_EQ(removed, doc(title(), p(text("ab"), text("cd"))));
  // The texts now have equal marks but remain two nodes, so this tree differs from plain although
  // it reads the same.
  EXPECT_EQ(removed.child(1).child_count(), 2u) << "adjacent texts stay apart after a mark step";
  // A later Replace at that level merges them.
  Node merged = apply_replace(removed, 8, 8, Fragment({text("e")})).node;
  // The insertion at 8 touches only "cd", yet "ab" is joined as well, because a Replace merges the
  // whole child list of a node it changes.
  EXPECT_EQ(merged, doc(title(), p("abcde")));
  EXPECT_EQ(merged.child(1).child_count(), 1u);

  struct Case {
    std::string label;
    Node before;
    std::size_t from, to;
    std::string mark_name;
    bool is_add;
    Node after;
  };
  // A name missing from the mark table, like "sparkle", leaves the document as it was. Added marks
  // go to the end of the list, so italic text made bold equals bold(italic(...)), where the outer
  // builder adds its mark last.
  const Case cases[] = {
      {"middle of a text gives three pieces", plain, 5, 7, "italic", true, doc(title(), p("a", italic("bc"), "d"))},
      {"range across paragraphs", doc(title(), p("ab"), p("cd")), 5, 9, "bold", true,
       doc(title(), p("a", bold("b")), p(bold("c"), "d"))},
      {"appended after existing marks", doc(title(), p(italic("ab"))), 4, 6, "bold", true,
       doc(title(), p(bold(italic("ab"))))},
      {"marked neighbours are not merged", doc(title(), p("a", bold("b"))), 4, 6, "bold", true,
       doc(title(), p(bold("a"), bold("b")))},
      {"unknown mark changes nothing", plain, 4, 8, "sparkle", true, plain},
      {"remove from the middle", doc(title(), p(bold("abcd"))), 5, 7, "bold", false,
       doc(title(), p(bold("a"), "bc", bold("d")))},
      {"remove keeps other marks", doc(title(), p(bold(italic("ab")))), 4, 6, "italic", false,
       doc(title(), p(bold("ab")))},
      {"remove where there is none", plain, 4, 8, "bold", false, plain},
  };
  // plain is used by several rows, which works because the steps leave their input unchanged.
  for (const auto& c : cases) {
    Node after = c.is_add ? apply_add_mark(c.before, c.from, c.to, c.mark_name, nullptr, marks)
                          : apply_remove_mark(c.before, c.from, c.to, c.mark_name);
    EXPECT_EQ(after, c.after) << c.label << ": got " << debug_string(after);
  }
}

// A non-null pointer supplies the mark's attributes. The range 4..6 is exactly the text "ab", so
// it is marked whole, without empty pieces beside it, and just its paragraph and the root are
// replaced.
TEST(MarkStepTest, LinkAttrsAndSharing) {
  Node before = doc(title(), p("ab"), p("cd"));
  MarkAttrs href{{"href", "https://example.org"}};
  Node linked = apply_add_mark(before, 4, 6, "link", &href, schema().mark_types());
  EXPECT_EQ(linked, doc(title(), p(link("https://example.org", "ab")), p("cd")));
  EXPECT_TRUE(linked.child(0).is_same(before.child(0)));
  EXPECT_TRUE(linked.child(2).is_same(before.child(2))) << "paragraphs outside the range are shared";
}

// A range is its start, its end and the size of what replaced it. Positions up to the start stay,
// those after it up to and including the end go to the start, and later ones shift by the size
// difference: with {5, 8, 1}, 8 gives 5 and 10 gives 10 - 3 + 1 = 8.
TEST(StepMapTest, LeftBiasedMapping) {
  struct Case {
    std::vector<StepMap> maps;
    std::size_t pos;
    std::size_t expected;
  };
  const StepMap replaced{{{5, 8, 1}}};
  const StepMap inserted{{{5, 5, 3}}};
  const StepMap deleted{{{5, 9, 0}}};
  const Case cases[] = {
      {{replaced}, 10, 8}, {{replaced}, 6, 5}, {{replaced}, 5, 5}, {{replaced}, 8, 5}, {{replaced}, 4, 4},
      {{inserted}, 5, 5},  // stays before the inserted content
      {{inserted}, 6, 9},  {{deleted}, 7, 5},   {{deleted}, 9, 5},   {{deleted}, 12, 8},
      {{StepMap{}}, 7, 7},  // a mark step moves nothing
      {{inserted, deleted}, 12, 11},  // 12 -> 15, then 15 -> 11
  };
  // Maps are applied in order, each to the result of the one before, since a later step's range is
  // given in positions of the document the earlier step produced.
  for (const auto& c : cases) {
    EXPECT_EQ(StepMap::map_through(c.maps, c.pos), c.expected) << "position " << c.pos;
  }
}

// Differs from map_through at the two ends of a range: a position on either one moves to just
// after the new content, so {5, 8, 1} sends both 5 and 8 to 6. Strictly inside it still falls back
// to the start, so 6 gives 5. Beyond the range the two agree.
TEST(StepMapTest, AfterInsertMapping) {
  struct Case {
    std::vector<StepMap> maps;
    std::size_t pos;
    std::size_t expected;
  };
  const StepMap inserted{{{5, 5, 3}}};
  const StepMap deleted{{{5, 9, 0}}};
  const StepMap replaced{{{5, 8, 1}}};
  const Case cases[] = {
      {{inserted}, 4, 4},  {{inserted}, 5, 8},  // just after the inserted content
      {{inserted}, 9, 12}, {{deleted}, 7, 5},   {{deleted}, 9, 5},  {{deleted}, 12, 8},
      {{replaced}, 5, 6},  {{replaced}, 8, 6},  {{replaced}, 6, 5}, {{replaced}, 10, 8},
      {{StepMap{{{0, 8, 12}}}}, 8, 12},
      {{inserted, deleted}, 5, 5},  // 5 -> 8, then strictly inside 5..9
  };
  // In the last row the order shows: 5 is the edge of the insertion and becomes 8, which is then
  // inside 5..9 and no longer an edge, so it ends at 5 and not at the far side.
  for (const auto& c : cases) {
    EXPECT_EQ(StepMap::map_after_insert(c.maps, c.pos), c.expected) << "position " << c.pos;
  }
}

// The map is made from the step alone, without a document: the range is taken as given and the
// size is that of the content, 2 for an empty paragraph. Mark steps split texts but change no
// sizes, so they record no range and positions pass through them unchanged.
TEST(StepMapTest, ReplaceRecordsOneRangeMarkStepsNone) {
  EXPECT_EQ(StepMap::of(ReplaceStep{0, 0, Fragment({p()})}).ranges, (std::vector<StepRange>{{0, 0, 2}}));
  EXPECT_EQ(StepMap::of(ReplaceStep{3, 9, Fragment()}).ranges, (std::vector<StepRange>{{3, 9, 0}}));
  EXPECT_TRUE(StepMap::of(AddMarkStep{"bold", 1, 4, std::nullopt}).ranges.empty());
  EXPECT_TRUE(StepMap::of(RemoveMarkStep{"bold", 1, 4}).ranges.empty());
}

}  // namespace
}  // namespace editor_core::model
