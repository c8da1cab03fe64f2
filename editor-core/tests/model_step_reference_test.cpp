// Random documents and ranges: the step application, which walks only the children a
// range reaches and carries offsets and validation over from the old tree, must give the
// same trees as a plain walk over every child.
#include <editor_core/model/resolved_pos.hpp>
#include <editor_core/model/step.hpp>
#include <editor_core/model/transaction.hpp>
#include <editor_core_test/builders.hpp>

#include <base/log.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace editor_core::model {
namespace {

using namespace editor_core::test;

// Positions count scalar values but substr takes bytes, so both ends are converted first: in "aéb"
// the piece 1..2 is bytes 1..3. with_text keeps the marks of the node it is called on.
Node piece(const Node& text_node, std::size_t from, std::size_t to) {
  std::string_view text = text_node.text_view();
  std::size_t begin = byte_offset_of_scalar(text, from);
  std::size_t end = byte_offset_of_scalar(text, to);
  return text_node.with_text(std::string(text.substr(begin, end - begin)));
}

// Compares with the last node already written, not the last one read, so a run of three mergeable
// texts ends up as one.
std::vector<Node> merged(const std::vector<Node>& nodes) {
  std::vector<Node> out;
  for (const Node& node : nodes) {
    if (!out.empty() && are_mergeable_texts(out.back(), node)) {
      out.back() = out.back().with_text(std::string(out.back().text_view()) + std::string(node.text_view()));
    } else {
      out.push_back(node);
    }
  }
  return out;
}

// The Replace walk over every child, as plainly as it can be written.
ReplaceResult reference_replace(const Node& node, std::size_t from, std::size_t to, const Fragment& content,
                                std::size_t start, bool placed) {
  // Reached only for a text at the root, since the loop below splits text children itself.
  if (node.is_text()) return {node, placed};
  std::size_t k = start + 1;
  std::size_t e = k + node.content_size();
  // k and e are the start and end of the content. An insertion may sit on either of them, but a
  // longer range has to reach inside. With the root at 0, k is 1, so an insertion at 0 returns the
  // node unchanged and unplaced.
  if (!((from == to && k <= from && from <= e) || (k < to && from < e))) return {node, placed};
  std::vector<Node> out;
  std::size_t y = k;
  for (const Node& child : node.content()) {
    std::size_t n = child.node_size();
    // Strictly outside the range. A child that merely touches from or to goes on to the branches
    // below, because content may belong at that edge.
    if (y + n < from || to < y) {
      out.push_back(child);
    } else if (from == to && from == y && !placed) {
      // An insertion at a child's start goes before the child, which is kept whole. Setting placed
      // stops later children from taking the content again.
      out.insert(out.end(), content.begin(), content.end());
      out.push_back(child);
      placed = true;
    } else if (y < from || to < y + n) {
      if (child.is_text()) {
        if (y < from) out.push_back(piece(child, 0, from - y));
        // The text where the range begins takes the content, not the one where it ends: replacing
        // 5..15 with "X" when "ab" is at 4 gives "a", then "X".
        if (y <= from && from <= y + n && !placed) {
          out.insert(out.end(), content.begin(), content.end());
          placed = true;
        }
        // to is at least y here, as children beyond the range were copied above, so the unsigned
        // subtraction cannot wrap.
        if (to - y < n) out.push_back(piece(child, to - y, n));
      } else {
        // placed goes in and comes back out, so content put into one container is not repeated in
        // the next.
        ReplaceResult inner = reference_replace(child, from, to, content, y, placed);
        out.push_back(inner.node);
        placed = inner.placed;
      }
    } else if (!placed) {
      // The child lies wholly within the range and is dropped; the first one dropped gives its
      // place to the content, if that is still waiting.
      out.insert(out.end(), content.begin(), content.end());
      placed = true;
    }
    // n was measured on the old child. from and to are positions in the old tree, so y must not
    // follow the new sizes.
    y += n;
  }
  // Covers an insertion after the last child or into a node without children, where the loop found
  // no child start to insert before.
  if (!placed && from == to && from >= e) {
    out.insert(out.end(), content.begin(), content.end());
    placed = true;
  }
  // Merging runs over the whole child list, so texts that were already adjacent before the step
  // are joined too, even away from the range.
  return {node.with_content(Fragment(merged(out))), placed};
}

// The AddMark walk over every child.
Node reference_add_mark(const Node& node, std::size_t from, std::size_t to, const Mark& added, std::size_t start) {
  // A text that already has a mark of this name is left alone, whatever its attributes. A new mark
  // goes last, and the order matters for equality.
  auto with_added = [&](const Node& text_node) {
    if (text_node.has_mark(added.name())) return text_node;
    MarkList marks = text_node.marks();
    marks.push_back(added);
    return text_node.with_marks(marks);
  };
  if (node.is_text()) {
    bool overlaps = start < to && from < start + node.node_size();
    return overlaps ? with_added(node) : node;
  }
  std::vector<Node> out;
  std::size_t y = start + 1;
  for (const Node& child : node.content()) {
    std::size_t n = child.node_size();
    if (!child.is_text()) {
      // Containers are entered without a range check; the overlap test is left to the texts.
      out.push_back(reference_add_mark(child, from, to, added, y));
    } else if (!(y < to && from < y + n) || child.has_mark(added.name())) {
      // Copied whole, so a text that already has the mark is not split at the range ends.
      out.push_back(child);
    } else {
      // For "abcd" at 4 and the range 5..7, head is 1 and tail is 3, giving "a", "bc" and "d".
      // Testing from > y first keeps the unsigned difference from wrapping; y < to is known from
      // the branch above.
      std::size_t head = from > y ? from - y : 0;
      std::size_t tail = std::min(to - y, n);
      if (head > 0) out.push_back(piece(child, 0, head));
      out.push_back(with_added(piece(child, head, tail)));
      if (tail < n) out.push_back(piece(child, tail, n));
    }
    y += n;
  }
  // No merging here, unlike in the Replace walk: a mark step leaves neighbouring texts apart even
  // when their marks become equal.
  return node.with_content(Fragment(out));
}

// The same tree built afresh, so that nothing is known about its validity.
Node rebuilt(const Node& node) {
  if (node.is_text()) return node.with_text(std::string(node.text_view()));
  std::vector<Node> children;
  for (const Node& child : node.content()) children.push_back(rebuilt(child));
  return node.with_content(Fragment(children));
}

// Source of random trees and content. All draws come from one seeded engine, so a run can be
// repeated, but adding or reordering a draw changes everything generated after it.
class RandomDocuments {
 public:
  explicit RandomDocuments(unsigned seed) : random_(seed) {}

  // Gives 0 to n - 1. n must be at least 1, as 0 would wrap to the largest value.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  Node text_run() {
    // Pieces of one, two and four bytes make byte offsets and positions differ. A run may take
    // none of them and stay an empty text.
    static const char* const kPieces[] = {"a", "b", "\xC3\xA9", "\xF0\x9F\x98\x80", " "};
    std::string value;
    for (std::size_t i = 0, n = below(4); i < n; ++i) value += kPieces[below(5)];
    Node node = text(value);
    return below(3) == 0 ? bold(node) : node;
  }
  Node paragraph() {
    std::vector<Child> runs;
    for (std::size_t i = 0, n = below(4); i < n; ++i) runs.emplace_back(text_run());
    return node("paragraph", {}, runs);
  }
  Node block(int depth) {
    // Past depth 1 the draw is limited to 0, 1 and 2, which rules out lists and so ends the
    // recursion.
    switch (below(depth > 1 ? 3 : 5)) {
      case 0:
      case 1:
        return paragraph();
      case 2:
        return below(2) == 0 ? hr() : image();
      default: {
        std::vector<Child> items;
        for (std::size_t i = 0, n = 1 + below(3); i < n; ++i) {
          // An item has to start with a paragraph and a list needs at least one item, or the
          // document would not validate.
          std::vector<Child> blocks{Child(paragraph())};
          if (below(3) == 0) blocks.emplace_back(block(depth + 1));
          items.emplace_back(node("list_item", {}, blocks));
        }
        return node("bullet_list", {}, items);
      }
    }
  }
  Node document() {
    std::vector<Child> blocks{Child(node("title", {}, {Child(text_run())}))};
    for (std::size_t i = 0, n = 1 + below(6); i < n; ++i) blocks.emplace_back(block(0));
    return node("doc", {}, blocks);
  }
  // An empty fragment makes the step a deletion. The text fragments often land directly between
  // blocks, where the result breaks the grammar, so failed validation is exercised as well.
  Fragment content() {
    switch (below(4)) {
      case 0:
        return Fragment();
      case 1:
        return Fragment({text_run()});
      case 2:
        return Fragment({text_run(), bold("x")});
      default:
        return Fragment({paragraph()});
    }
  }

 private:
  std::mt19937 random_;
};

TEST(StepReferenceTest, ReplaceMatchesThePlainWalk) {
  base::LogCapture quiet;  // most random replaces fail validation, each with its line
  RandomDocuments random(14);
  for (int round = 0; round < 1500; ++round) {
    Node document = random.document();
    // Besides checking the generator, this validates the old tree before the step, so there is a
    // known result for the step to carry over.
    ASSERT_TRUE(document.validate_tree());
    std::size_t size = document.node_size();
    std::size_t from = random.below(size + 1);
    // A quarter of the rounds are forced to be insertions. Otherwise to runs from from up to size,
    // both included; with from at size the bound is 1 and to equals from.
    std::size_t to = random.below(4) == 0 ? from : from + random.below(size + 1 - from);
    Fragment content = random.content();
    ReplaceResult fast = apply_replace(document, from, to, content);
    ReplaceResult plain = reference_replace(document, from, to, content, 0, false);
    ASSERT_EQ(fast.node, plain.node) << "replace " << from << ".." << to << " in " << debug_string(document);
    ASSERT_EQ(fast.placed, plain.placed);
    // Equal trees could still differ in what was carried over, so the size is checked against a
    // tree built from scratch.
    ASSERT_EQ(fast.node.node_size(), rebuilt(fast.node).node_size());
    // Validation that reuses what it knew of the old tree agrees with a fresh one.
    ASSERT_EQ(fast.node.validate_tree().has_value(), rebuilt(fast.node).validate_tree().has_value())
        << debug_string(fast.node);
  }
}

// The generated texts are plain or bold, so italic can come only from the step and a leftover
// after the removal is the remove step's doing.
TEST(StepReferenceTest, AddMarkMatchesThePlainWalk) {
  RandomDocuments random(15);
  for (int round = 0; round < 1000; ++round) {
    Node document = random.document();
    std::size_t size = document.node_size();
    std::size_t from = random.below(size + 1);
    std::size_t to = from + random.below(size + 1 - from);
    Node fast = apply_add_mark(document, from, to, "italic", nullptr, schema().mark_types());
    Node plain = reference_add_mark(document, from, to, mark("italic"), 0);
    ASSERT_EQ(fast, plain) << "italic " << from << ".." << to << " in " << debug_string(document);
    Node back = apply_remove_mark(fast, from, to, "italic");
    ASSERT_FALSE(back.range_has_mark(from, to, "italic", 0));
  }
}

TEST(StepReferenceTest, ResolveAgreesWithSizes) {
  RandomDocuments random(16);
  for (int round = 0; round < 150; ++round) {
    Node document = random.document();
    for (std::size_t pos = 0; pos <= document.node_size(); ++pos) {
      ResolvedPos resolved = document.resolve(pos);
      ASSERT_GE(resolved.depth, 1u);
      // Each step down starts inside its parent's content.
      for (std::size_t k = 1; k < resolved.depth; ++k) {
        const Node& parent = resolved.path[k - 1];
        std::size_t index = resolved.indices[k - 1];
        // Identity again: the path holds the parent's actual child, not an equal copy. The 1 in
        // the next check steps over the parent's opening boundary.
        ASSERT_TRUE(parent.child(index).is_same(resolved.path[k]));
        ASSERT_EQ(resolved.starts[k], resolved.starts[k - 1] + 1 + parent.content().offset_of(index));
      }
    }
  }
}

}  // namespace
}  // namespace editor_core::model
