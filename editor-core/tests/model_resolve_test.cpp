/*
 * Checks how a position is turned into the chain of nodes around it, from the root down, with a
 * start for each node, the child index of each step and the nodes on either side. A position on a
 * child's opening boundary belongs to that child, while the one just past its end falls to the
 * next sibling or back to the parent. Texts do not join the path; they appear as node_before and
 * node_after, compared here through their debug strings.
 */
#include <editor_core/model/resolved_pos.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor_core::model {
namespace {

using namespace editor_core::test;

std::string describe(const std::optional<Node>& node) { return node ? debug_string(*node) : "-"; }

std::vector<std::string> path_names(const ResolvedPos& resolved) {
  std::vector<std::string> names;
  for (const Node& node : resolved.path) names.push_back(node.type_name());
  return names;
}

// indices has one entry fewer than starts, as the root has no index. node_start is where
// node_after begins, or the end of the content when there is none: position 3 gives 2, position 4
// gives 4. Positions 8 and 1000 resolve like 7 but keep the pos that was asked for.
TEST(ResolveTest, TitleAndEmptyParagraphTable) {
  // title "Hi" occupies [1, 5), the paragraph holding one empty text [5, 7); root size 8.
  Node root = doc(title("Hi"), p(""));
  struct Case {
    std::size_t pos;
    std::size_t depth;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> indices;
    std::string before;
    std::string after;
    std::size_t node_start;
  };
  const std::string title_node = R"(title("Hi"))";
  const std::string paragraph_node = R"(paragraph(""))";
  const Case cases[] = {
      {0, 1, {0}, {}, "-", title_node, 1},
      {1, 2, {0, 1}, {0}, "-", R"("Hi")", 2},
      {2, 2, {0, 1}, {0}, R"("Hi")", R"("Hi")", 2},
      {3, 2, {0, 1}, {0}, R"("Hi")", R"("Hi")", 2},
      {4, 2, {0, 1}, {0}, R"("Hi")", "-", 4},
      {5, 2, {0, 5}, {1}, "-", R"("")", 6},
      {6, 2, {0, 5}, {1}, R"("")", "-", 6},
      {7, 1, {0}, {}, paragraph_node, "-", 7},
      {8, 1, {0}, {}, paragraph_node, "-", 7},
      {1000, 1, {0}, {}, paragraph_node, "-", 7},
  };
  for (const auto& c : cases) {
    ResolvedPos resolved = root.resolve(c.pos);
    SCOPED_TRACE("position " + std::to_string(c.pos));
    EXPECT_EQ(resolved.pos, c.pos);
    EXPECT_EQ(resolved.depth, c.depth);
    EXPECT_EQ(resolved.path.size(), c.depth);
    // Identity, not equality: the path has to hold the very root it was resolved from.
    EXPECT_TRUE(resolved.path.front().is_same(root));
    EXPECT_EQ(resolved.starts, c.starts);
    EXPECT_EQ(resolved.indices, c.indices);
    EXPECT_EQ(describe(resolved.node_before), c.before);
    EXPECT_EQ(describe(resolved.node_after), c.after);
    EXPECT_EQ(resolved.node_start, c.node_start);
  }
  EXPECT_EQ(root.resolve(3).text_offset(), 1u);
}

// node_start stays at the text's start while the offset counts characters, not bytes. The literal
// is split before "b" because a hex escape would otherwise take that letter as another digit.
TEST(ResolveTest, TextOffsetsCountScalarValues) {
  // "a", an emoji, "é", "b": four positions from 2.
  Node root = doc(title("a\xF0\x9F\x98\x80\xC3\xA9" "b"), p());
  for (std::size_t offset = 0; offset < 4; ++offset) {
    ResolvedPos resolved = root.resolve(2 + offset);
    EXPECT_EQ(resolved.text_offset(), offset);
    EXPECT_EQ(resolved.node_start, 2u);
  }
}

TEST(ResolveTest, NestedAndLeafNodes) {
  // bullet_list at 3, its item at 4, the item's paragraph at 5 with "x" at 6.
  Node root = doc(title(), bullet_list(li(p("x"))), image("a.png"));
  ResolvedPos in_item = root.resolve(6);
  EXPECT_EQ(path_names(in_item), (std::vector<std::string>{"doc", "bullet_list", "list_item", "paragraph"}));
  // The list is child 1 of the root, then come child 0 and child 0; the text "x" adds neither a
  // path entry nor an index.
  EXPECT_EQ(in_item.indices, (std::vector<std::size_t>{1, 0, 0}));
  EXPECT_EQ(in_item.starts, (std::vector<std::size_t>{0, 3, 4, 5}));
  EXPECT_EQ(in_item.content_start(), 6u);

  // The item's closing boundary resolves to the end of its content.
  ResolvedPos item_end = root.resolve(8);
  EXPECT_EQ(path_names(item_end), (std::vector<std::string>{"doc", "bullet_list", "list_item"}));
  EXPECT_EQ(describe(item_end.node_before), R"(paragraph("x"))");
  EXPECT_FALSE(item_end.node_after);

  // The image occupies [10, 12); inside it there is nothing before or after.
  ResolvedPos in_image = root.resolve(11);
  EXPECT_EQ(path_names(in_image), (std::vector<std::string>{"doc", "image"}));
  EXPECT_FALSE(in_image.node_before);
  EXPECT_FALSE(in_image.node_after);
}

// At 4, where "ab" ends and "cd" begins, both sides report "cd", so node_before is not the text
// that ends there. At 6 no text follows, and node_before is the one that ends.
TEST(ResolveTest, BoundaryBetweenTextNodesReportsTheSecond) {
  Node root = doc(title("ab", bold("cd")), p());
  ResolvedPos resolved = root.resolve(4);
  EXPECT_EQ(describe(resolved.node_before), R"(bold("cd"))");
  EXPECT_EQ(describe(resolved.node_after), R"(bold("cd"))");
  EXPECT_EQ(resolved.node_start, 4u);
  ResolvedPos at_end = root.resolve(6);
  EXPECT_EQ(describe(at_end.node_before), R"(bold("cd"))");
  EXPECT_FALSE(at_end.node_after);
}

// A text has no content to descend into, so not even the root enters the path and path.front() has
// no element to give.
TEST(ResolveTest, TextRootResolvesToNothing) {
  ResolvedPos resolved = text("abc").resolve(1);
  EXPECT_EQ(resolved.depth, 0u);
  EXPECT_TRUE(resolved.path.empty());
  EXPECT_TRUE(resolved.starts.empty());
  EXPECT_FALSE(resolved.node_before);
  EXPECT_FALSE(resolved.node_after);
}

}  // namespace
}  // namespace editor_core::model
