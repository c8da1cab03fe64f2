/*
 * Runs the commands that split a block or change its type over small documents, then checks schema
 * lookups and list helpers directly. An edit case gives a label, a document, the selection's
 * anchor and head, and the expected document and cursor; std::nullopt in their place means that
 * the command does not apply. Positions start at the document's own opening, and a node's opening,
 * its closing and each character of text take one position. Changing a case's document therefore
 * shifts the numbers behind the change.
 */
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/list_commands.hpp>
#include <editor_core/model/resolved_pos.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_core_test/command_cases.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace editor_core::model {
namespace {

using namespace editor_core::test;
namespace bc = base_commands;

// The cursor ends at the start of the right half. Cutting "abcd" at 7 leaves "ab" in 4 to 8, so
// the new block opens at 8 and its text starts at 9. The right half of a heading becomes a
// paragraph, except at the heading's start, where the empty paragraph goes on the left and the
// heading stays whole with the cursor in it. Characters count as one position however many bytes
// they take, so é and € end at 7.
TEST(SplitBlockTest, Table) {
  // title "T" [1,4); the block after it starts at 4 and its text at 5.
  run_edit_cases(
      {
          {"middle of a paragraph", doc(title("T"), p("abcd")), 7, 7, doc(title("T"), p("ab"), p("cd")), 9},
          {"start of a paragraph", doc(title("T"), p("abcd")), 5, 5, doc(title("T"), p(""), p("abcd")), 7},
          {"end of a paragraph", doc(title("T"), p("abcd")), 9, 9, doc(title("T"), p("abcd"), p("")), 11},
          {"a heading keeps its level on the left", doc(title("T"), h(3, "abcd")), 7, 7,
           doc(title("T"), h(3, "ab"), p("cd")), 9},
          {"a heading split at its end", doc(title("T"), h(3, "ab")), 7, 7, doc(title("T"), h(3, "ab"), p("")), 9},
          {"at a heading's start an empty paragraph goes before it", doc(title("T"), h(2, "ab")), 5, 5,
           doc(title("T"), p(""), h(2, "ab")), 7},
          {"a bold run is cut with the mark on both halves", doc(title("T"), p("a", bold("bcd"))), 7, 7,
           doc(title("T"), p("a", bold("b")), p(bold("cd"))), 9},
          {"a cut after a non-ASCII character", doc(title("T"), p("\xC3\xA9\xE2\x82\xAC" "b")), 7, 7,
           doc(title("T"), p("\xC3\xA9\xE2\x82\xAC"), p("b")), 9},
          {"a range is split at its head and keeps its text", doc(title("T"), p("abcd")), 5, 7,
           doc(title("T"), p("ab"), p("cd")), 9},
          {"inside a quote only the paragraph splits", doc(title("T"), blockquote(p("ab"))), 7, 7,
           doc(title("T"), blockquote(p("a"), p("b"))), 9},
          {"the title does not split", doc(title("Tx"), p("a")), 3, 3, std::nullopt},
          {"between blocks nothing splits", doc(title("T"), p("ab"), p("cd")), 8, 8, std::nullopt},
      },
      bc::split_block);
}

// Each paragraph the range touches is converted whole, even when the range starts or ends in its
// middle. Paragraph and heading have the same size, so positions do not shift and the cursor ends
// at the old head: 14 for a range from 6 to 14, and 6 for the same range made backward. Blocks
// that cannot be converted are passed over, but if nothing converts the command declines.
TEST(SetBlockTypeTest, Table) {
  // Paragraphs at 4, 8 and 12 with texts from 5, 9 and 13.
  Node three = doc(title("T"), p("ab"), p("cd"), p("ef"));
  // Binds the target type and level, leaving the state and transaction parameters that
  // run_edit_cases calls a command with.
  auto to_heading = [](const EditorState& state, Transaction* tr) {
    return bc::set_block_type(bc::named_block_type("heading", {{"level", 2}}), state, tr);
  };
  run_edit_cases(
      {
          {"the cursor's paragraph alone", three, 10, 10, doc(title("T"), p("ab"), h(2, "cd"), p("ef")), 10},
          {"from the middle of the first to the middle of the third", three, 6, 14,
           doc(title("T"), h(2, "ab"), h(2, "cd"), h(2, "ef")), 14},
          {"a backward range collapses at its head", three, 14, 6,
           doc(title("T"), h(2, "ab"), h(2, "cd"), h(2, "ef")), 6},
          {"the title is never converted", three, 2, 2, std::nullopt},
          {"an item's first paragraph stays, as the item needs it", doc(title("T"), bullet_list(li(p("ab")))), 7, 7,
           std::nullopt},
          {"an item's later paragraph converts", doc(title("T"), bullet_list(li(p("ab"), p("cd")))), 11, 11,
           doc(title("T"), bullet_list(li(p("ab"), h(2, "cd")))), 11},
          {"an image in the range stays an image", doc(title("T"), p("ab"), image("x.png"), p("cd")), 6, 11,
           doc(title("T"), h(2, "ab"), image("x.png"), h(2, "cd")), 11},
      },
      to_heading);

  // The cursor stands in a paragraph that could be converted, so the refusal comes from the
  // unknown type name; it must also leave the transaction without steps.
  EditorState state = EditorState::create(three, schema(), std::pair{6, 6});
  Transaction tr = state.tr();
  EXPECT_FALSE(bc::set_block_type(bc::named_block_type("no_such_type"), state, &tr));
  EXPECT_TRUE(tr.steps().empty());
}

TEST(CommandHelpersTest, SchemaLookups) {
  EXPECT_EQ(schema().default_block_type(), node_type("paragraph"));
  EXPECT_EQ(schema().text_type(), node_type("text"));

  // Only defining block types and no "paragraph": no default block.
  Schema without({node_type("doc"), node_type("heading"), node_type("blockquote"), node_type("text")}, {});
  // The lookup gives a null pointer instead of falling back to the heading or the quote, so
  // callers have to check for it.
  EXPECT_EQ(without.default_block_type(), nullptr);
  Schema no_text({node_type("doc"), node_type("paragraph")}, {});
  EXPECT_EQ(no_text.text_type(), nullptr);
  // A schema whose first non-defining block type is not a paragraph makes blocks of that type.
  Schema list_first({node_type("doc"), node_type("bullet_list"), node_type("paragraph")}, {});
  EXPECT_EQ(list_first.default_block_type(), node_type("bullet_list"));
}

TEST(CommandHelpersTest, ListAndTextHelpers) {
  EXPECT_TRUE(list_commands::is_list_item_type(Fragment({li(p("a")), li(p("b"))})));
  EXPECT_TRUE(list_commands::is_list_item_type(Fragment({task_item(true, p("a"))})));
  EXPECT_FALSE(list_commands::is_list_item_type(Fragment({p("a"), li(p("b"))})));
  // An empty fragment answers false, although it holds no child that is not an item.
  EXPECT_FALSE(list_commands::is_list_item_type(Fragment()));

  // Only characters count, not bytes or nodes without text: 2 for "ab", 1 for the two-byte é, 0
  // for the rule and 1 for "c".
  EXPECT_EQ(p("ab", bold("\xC3\xA9"), hr(), "c").content().text_length(), 4u);
  EXPECT_EQ(Fragment().text_length(), 0u);

  // title [1,3); list at 3; the outer item at 4 holds "a" [5,8) and a list at 8, whose
  // second item (at 14) holds "c" and an ordered list at 18 with one item at 19.
  Node item = li(p("a"), bullet_list(li(p("b")), li(p("c"), ordered_list(li(p("d"))))));
  Node document = doc(title(""), bullet_list(item));
  ASSERT_TRUE(document.validate_tree());
  // The second argument is the position of the item passed in, from which the position of the
  // nested item is worked out.
  auto [deepest, pos] = list_commands::deepest_last_item(item, 4);
  EXPECT_EQ(deepest, li(p("d")));
  EXPECT_EQ(pos, 19u);
  // Adding 2 steps over the openings of the item and its paragraph to 21, just before "d". The
  // depth there is 7, so the entry compared is starts[5], which must be 19.
  ResolvedPos resolved = document.resolve(pos + 2);
  EXPECT_EQ(resolved.starts[resolved.depth - 2], pos);

  // With no nested list the item itself comes back, along with the position it was given.
  auto [itself, same_pos] = list_commands::deepest_last_item(li(p("x"), p("y")), 7);
  EXPECT_EQ(itself, li(p("x"), p("y")));
  EXPECT_EQ(same_pos, 7u);
  // An empty nested list is passed over.
  Node with_empty = Node::make(node_type("list_item"), {}, Fragment({p("x"), Node::new_empty(node_type("task_list"))}));
  EXPECT_EQ(list_commands::deepest_last_item(with_empty, 3).second, 3u);
}

}  // namespace
}  // namespace editor_core::model
