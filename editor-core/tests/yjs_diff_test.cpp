/*
 * Checks the steps that diff_documents gives for turning one document into another. The tests
 * compare the steps in printed form, then replay them on the old document through a transaction
 * and compare the result with the new document. Most replays compare with equal_ignoring_attrs,
 * because the diff gives no step for a changed block attribute. Fixed tables pin exact positions,
 * the large documents pin the single-replacement case, and seeded random edits cover mixtures of
 * changes. Positions count from 1 at the first child of the document, and a block takes one
 * position on each side of its content.
 */
#include <editor_core/model/transaction.hpp>
#include <editor_core/yjs/diff.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace editor_core::yjs::diff {
namespace {

using namespace editor_core::test;
using model::Fragment;
using model::ReplaceStep;
using model::Step;

// A step as the tables write it: its range and the debug form of each inserted node.
struct ExpectedStep {
  // The range is half-open: {16, 18, {}} removes the two positions 16 and 17. Equal ends make a
  // pure insertion, and empty content makes a pure deletion.
  std::size_t from;
  std::size_t to;
  std::vector<Node> content;
};

// Gives each step as "[from,to: nodes] ", so two step lists can be compared as strings and a
// failure shows both in full.
std::string describe(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& step : steps) {
    // std::get throws when the step holds another alternative, so a diff that gave anything but
    // replace steps would fail the test here.
    const auto& replace = std::get<ReplaceStep>(step);
    out += "[" + std::to_string(replace.from) + "," + std::to_string(replace.to) + ":";
    for (const Node& node : replace.content) out += " " + debug_string(node);
    out += "] ";
  }
  return out;
}

// Turns the table rows into real steps and prints them with the overload above, so both sides of a
// comparison go through the same formatting.
std::string describe(const std::vector<ExpectedStep>& steps) {
  std::vector<Step> as_steps;
  for (const ExpectedStep& step : steps) as_steps.push_back(ReplaceStep{step.from, step.to, Fragment(step.content)});
  return describe(as_steps);
}

// Starts the diff at 0, which puts the document's first child at position 1, as the position notes
// in the tables assume.
std::vector<Step> diff(const Node& old_doc, const Node& new_doc) {
  std::vector<Step> steps;
  diff_documents(old_doc, new_doc, 0, steps);
  return steps;
}

// Applies the steps one by one; each must apply.
std::optional<Node> apply_all(const Node& old_doc, const std::vector<Step>& steps, std::string& failure) {
  // Each step works on the document left by the steps before it, not on the old document, so the
  // list's order matters. The diff gives later positions first, which keeps the positions of the
  // remaining steps valid without mapping them.
  model::Transaction tr(schema(), old_doc);
  for (std::size_t index = 0; index < steps.size(); ++index) {
    // The first step that fails ends the replay. Its index and error go to `failure`, which is
    // left untouched on success.
    if (auto applied = tr.step(steps[index]); !applied) {
      failure = "step " + std::to_string(index) + " failed: " + applied.error().message();
      return std::nullopt;
    }
  }
  return tr.doc();
}

// Deep equality that leaves the attributes of block nodes out, as the diff does.
bool equal_ignoring_attrs(const Node& a, const Node& b) {
  // Text nodes get the full comparison, marks included, since a changed mark must show up as a
  // step. Only block attributes are left out.
  if (a.is_text() || b.is_text()) return nodes_equal(a, b);
  // The child counts must match before the loop, because it reads the children of both nodes with
  // the same index.
  if (a.type_name() != b.type_name() || a.child_count() != b.child_count()) return false;
  for (std::size_t i = 0; i < a.child_count(); ++i) {
    if (!equal_ignoring_attrs(a.child(i), b.child(i))) return false;
  }
  return true;
}

// Each row is checked twice: the steps must print exactly as listed, and replaying them must give
// the new document.
TEST(DocumentDiffTest, StepsForTypicalEdits) {
  // title at 1 (size 3), "one" at 4, "two" at 9, "abc" at 14, "end" at 19.
  const auto base = [] { return doc(title("T"), p("one"), p("two"), p("abc"), p("end")); };
  // title at 1, "one" at 4, "abcd" at 9 (size 6), "end" at 15.
  const auto splittable = [] { return doc(title("T"), p("one"), p("abcd"), p("end")); };
  struct Case {
    const char* label;
    Node old_doc;
    Node new_doc;
    // In the order the diff must give them, which is the order they are applied in.
    std::vector<ExpectedStep> expected;
  };
  // Example with the bold middle letter: "abc" fills 15 to 18. Inserting "c" and then the bold "b"
  // at 18 gives "abcbc", with the bold "b" in fourth place. Deleting 16 to 18 then removes the old
  // "bc" and leaves "a", bold "b", "c". Inserting in reverse at one position puts the nodes in
  // reading order. The text rows also show that a position counts whole characters: an emoji takes
  // one, and so does a two-byte letter.
  const Case cases[] = {
      {"equal documents built apart", base(), base(), {}},
      {"x typed after the second letter of the third paragraph", base(),
       doc(title("T"), p("one"), p("two"), p("abxc"), p("end")), {{17, 17, {text("x")}}}},
      {"typed inside bold text keeps the marks",
       doc(title("T"), p(bold("ab"))), doc(title("T"), p(bold("axb"))), {{6, 6, {bold("x")}}}},
      {"bold on the middle letter: the rest deleted, then b and c inserted at the end, c first", base(),
       doc(title("T"), p("one"), p("two"), p("a", bold("b"), "c"), p("end")),
       {{18, 18, {text("c")}}, {18, 18, {bold("b")}}, {16, 18, {}}}},
      {"a paragraph split in the middle", splittable(), doc(title("T"), p("one"), p("ab"), p("cd"), p("end")),
       {{15, 15, {p("cd")}}, {12, 14, {}}}},
      {"a heading's level changed gives no step", doc(title("T"), h(1, "Hi")), doc(title("T"), h(2, "Hi")), {}},
      {"a paragraph turned into a heading: inserted, then deleted", doc(title("T"), p("Hi"), p("x")),
       doc(title("T"), h(1, "Hi"), p("x")), {{8, 8, {h(1, "Hi")}}, {4, 8, {}}}},
      {"marks removed from a whole text node replace it", doc(title("T"), p(bold("abc"))),
       doc(title("T"), p("abc")), {{5, 8, {text("abc")}}}},
      {"a link's address changed replaces the text node", doc(title("T"), p(link("a", "xy"))),
       doc(title("T"), p(link("b", "xy"))), {{5, 7, {link("b", "xy")}}}},
      {"two-byte characters replaced as a whole end at start plus their count", doc(title("T"), p("\u00e9\u00e9")),
       doc(title("T"), p("\u00df\u00df")), {{5, 7, {text("\u00df\u00df")}}}},
      {"a shared lead byte is not a shared character", doc(title("T"), p("a\u00e9")),
       doc(title("T"), p("a\u00e8")), {{6, 7, {text("\u00e8")}}}},
      {"a shared continuation byte is not a shared character", doc(title("T"), p("x\u00e9")),
       doc(title("T"), p("x\u0269")), {{6, 7, {text("\u0269")}}}},
      {"text deleted inside an emoji run", doc(title("T"), p("a\U0001F600b")), doc(title("T"), p("ab")),
       {{6, 7, {}}}},
      {"paragraphs added at the end go in before the end of the content, last first",
       doc(title("T"), p("x")), doc(title("T"), p("x"), p("y"), p("z")), {{7, 7, {p("z")}}, {7, 7, {p("y")}}}},
      {"paragraphs removed, last first", doc(title("T"), p("x"), p("y"), p("z")), doc(title("T"), p("x")),
       {{10, 13, {}}, {7, 10, {}}}},
      {"marks in another order are equal", doc(title("T"), p(bold(italic("x")))), doc(title("T"), p(italic(bold("x")))),
       {}},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps = diff(c.old_doc, c.new_doc);
    // A mismatch here does not stop the row, so the replay below still shows whether the
    // unexpected steps at least lead to the right document.
    EXPECT_EQ(describe(steps), describe(c.expected)) << c.label;
    std::string failure;
    std::optional<Node> result = apply_all(c.old_doc, steps, failure);
    // This must stop the test, because the next line dereferences the result.
    ASSERT_TRUE(result) << c.label << ": " << failure;
    EXPECT_TRUE(equal_ignoring_attrs(*result, c.new_doc)) << c.label << ": " << debug_string(*result);
  }
}

// Covers the strict comparison, which unlike equal_ignoring_attrs counts block attributes. Marks
// compare as a set with their attributes, so their order makes no difference, and a paragraph with
// no child differs from one that holds an empty text node.
TEST(DocumentDiffTest, NodesEqual) {
  const Node shared = p("same");
  struct Case {
    const char* label;
    Node a;
    Node b;
    bool expected;
  };
  const Case cases[] = {
      {"one shared node", shared, shared, true},
      {"built apart", doc(title("T"), p("a", bold("b"))), doc(title("T"), p("a", bold("b"))), true},
      {"attributes differ", h(1, "x"), h(2, "x"), false},
      {"marks in another order", bold(italic("x")), italic(bold("x")), true},
      {"a mark's attributes differ", link("a", "x"), link("b", "x"), false},
      {"another mark", bold("x"), italic("x"), false},
      {"more marks", bold(italic("x")), bold("x"), false},
      {"text differs", text("a"), text("b"), false},
      {"type differs", p("a"), h(1, "a"), false},
      {"a child more", p("a"), p("a", bold("b")), false},
      {"an empty paragraph and one with empty text", p(), p(""), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nodes_equal(c.a, c.b), c.expected) << c.label;
    // Equality must be symmetric. The swapped call catches a check that looks only from one side,
    // such as a loop over the marks or children of the first node.
    EXPECT_EQ(nodes_equal(c.b, c.a), c.expected) << c.label << " (swapped)";
  }
}

// Diffs one old document against two equal new ones, one reusing the old child nodes and one built
// from new nodes. Reuse may shorten the work but must not change the steps.
TEST(DocumentDiffTest, SharedChildrenCostNothingAndGiveTheSameSteps) {
  std::vector<Child> children{title("T")};
  for (int i = 0; i < 50; ++i) children.emplace_back(p("paragraph " + std::to_string(i)));
  Node old_doc = node("doc", {}, children);
  // Index 26 is paragraph 25, because the title takes index 0. The other entries stay the same
  // nodes as in old_doc.
  children[26] = p("paragraph 25!");
  Node shared_doc = node("doc", {}, children);
  std::vector<Step> shared_steps = diff(old_doc, shared_doc);
  std::vector<Child> fresh_children{title("T")};
  // Builds every paragraph anew with the same change in paragraph 25, so only a comparison of
  // contents can find the unchanged ones.
  for (int i = 0; i < 50; ++i) fresh_children.emplace_back(p("paragraph " + std::to_string(i) + (i == 25 ? "!" : "")));
  std::vector<Step> fresh_steps = diff(old_doc, node("doc", {}, fresh_children));
  EXPECT_EQ(describe(shared_steps), describe(fresh_steps));
  // The printed forms could also agree on a wrong list, so the count is pinned too: one added "!"
  // takes one step.
  ASSERT_EQ(shared_steps.size(), 1u);
}

// Far more children than the child table can hold: one step replaces the middle.
TEST(DocumentDiffTest, LargeReordersFallBackToOneReplacement) {
  struct Case {
    const char* label;
    int count;
  };
  // The first count is above what a 16-bit index can hold. The second fits in one, but 3,000 old
  // against 3,000 new children still make 9,000,000 pairs to compare.
  for (const Case& c : {Case{"more than 65,535 children", 70'000}, Case{"more than the cell budget", 3'000}}) {
    std::vector<Child> children{title("T")};
    for (int i = 0; i < c.count; ++i) children.emplace_back(p(std::to_string(i)));
    Node old_doc = node("doc", {}, children);
    // Starts after the title, which must stay first. The "kept" and "first" paragraphs are added
    // only after this, so the reversal cannot move them away from the ends.
    std::reverse(children.begin() + 1, children.end());
    children.emplace_back(p("kept"));
    children.insert(children.begin() + 1, p("first"));
    Node new_doc = node("doc", {}, children);
    // The old document shares the title and gets the same first and last paragraphs, so
    // the middle is exactly the reordered run.
    std::vector<Child> old_children{title("T"), p("first")};
    // The numbered paragraphs are in ascending order here and descending in the new document. As
    // both counts are even, no paragraph keeps its place, so the unchanged ends cannot reach into
    // the run.
    for (int i = 0; i < c.count; ++i) old_children.emplace_back(p(std::to_string(i)));
    old_children.emplace_back(p("kept"));
    old_doc = node("doc", {}, old_children);

    // The clock runs around the diff alone. Building the documents and replaying the step are not
    // counted.
    auto started = std::chrono::steady_clock::now();
    std::vector<Step> steps = diff(old_doc, new_doc);
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(steps.size(), 1u) << c.label;
    const auto& replace = std::get<ReplaceStep>(steps[0]);
    // The opening position, then the title "T" with size 3, then "first" with 5 letters and 2
    // boundaries: 1 + 3 + 7 = 11.
    std::size_t first_middle = 1 + 3 + p("first").node_size();
    EXPECT_EQ(replace.from, first_middle) << c.label;
    // content_size() + 1 is the position at the end of the content, as the content starts at 1.
    // Taking off "kept" gives the end of the reordered run.
    EXPECT_EQ(replace.to, old_doc.content_size() + 1 - p("kept").node_size()) << c.label;
    EXPECT_EQ(replace.content.child_count(), static_cast<std::size_t>(c.count)) << c.label;
    // A loose bound, meant to catch a comparison of all pairs rather than to measure speed.
    EXPECT_LT(elapsed, std::chrono::seconds(5)) << c.label;
    std::string failure;
    std::optional<Node> result = apply_all(old_doc, steps, failure);
    ASSERT_TRUE(result) << c.label << ": " << failure;
    // Full equality works here because no block attribute differs between the two documents.
    EXPECT_TRUE(nodes_equal(*result, new_doc)) << c.label;
  }
}

// A small document model that random edits change; both trees are built from it, with
// unchanged blocks either shared or built afresh.
class RandomDocuments {
 public:
  // One whole character, which may take several bytes. Edits index a line by these entries, so
  // they cannot cut a UTF-8 sequence in two.
  struct Char {
    std::string text;
    unsigned marks = 0;  // bit 0 bold, bit 1 italic, bit 2 link "a", bit 3 link "b"
    friend bool operator==(const Char&, const Char&) = default;
  };
  using Line = std::vector<Char>;
  // Equality also compares `level` on blocks that are not headings. Two paragraphs that would look
  // alike can therefore count as different, which only means that one is built anew instead of
  // reused.
  struct Block {
    enum class Kind { Paragraph, Heading, BulletList, Quote } kind = Kind::Paragraph;
    int level = 1;
    // Never empty: make_block gives at least one line and no edit removes the last one. any_line
    // and the uses of lines[0] rely on this.
    std::vector<Line> lines;  // one for text blocks, one per item or quoted paragraph otherwise
    friend bool operator==(const Block&, const Block&) = default;
  };

  // The seed fixes the whole sequence of documents and edits for a given standard library, so a
  // seed from a failure message can be run again.
  explicit RandomDocuments(std::uint32_t seed) : random_(seed) {}

  std::vector<Block> make_blocks() {
    std::vector<Block> blocks;
    int count = pick(1, 6);
    for (int i = 0; i < count; ++i) blocks.push_back(make_block());
    return blocks;
  }

  // One random edit; its name, for failure messages.
  std::string edit(std::vector<Block>& blocks) {
    // `blocks` must hold at least one block, since several cases pick an index up to size() - 1.
    // An edit that finds nothing to work on changes nothing and says so in its name.
    switch (pick(0, 8)) {
      case 0: {
        Line& line = any_line(blocks);
        Line typed = make_chars(pick(1, 3));
        // The upper bound includes size(), so typing can also append, and an empty line is a valid
        // target.
        line.insert(line.begin() + pick(0, static_cast<int>(line.size())), typed.begin(), typed.end());
        return "typing";
      }
      case 1: {
        Line& line = any_line(blocks);
        // Without this the next pick would get the range 0 to -1, which the distribution does not
        // allow.
        if (line.empty()) return "nothing to delete";
        int from = pick(0, static_cast<int>(line.size()) - 1);
        // `to` is at least from + 1, so one character or more goes, up to the whole line.
        int to = pick(from + 1, static_cast<int>(line.size()));
        line.erase(line.begin() + from, line.begin() + to);
        return "deletion in a line";
      }
      case 2: {  // deletion across text blocks: the end of one and the start of a later one
        std::vector<std::size_t> text_blocks = text_block_indexes(blocks);
        if (text_blocks.size() < 2) return "no blocks to join";
        // Stops one short of the last text block, so that there is always a later one for `b`.
        std::size_t a = pick(0, static_cast<int>(text_blocks.size()) - 2);
        std::size_t b = pick(static_cast<int>(a) + 1, static_cast<int>(text_blocks.size()) - 1);
        Line& first = blocks[text_blocks[a]].lines[0];
        const Line& last = blocks[text_blocks[b]].lines[0];
        first.resize(pick(0, static_cast<int>(first.size())));
        // Joins a random prefix of the first block to a random suffix of the last: "abc" cut to
        // "a" and "def" from its third letter give "af". This must come before the erase, which
        // destroys the block that `last` refers to.
        first.insert(first.end(), last.begin() + pick(0, static_cast<int>(last.size())), last.end());
        // Removes everything after block `a` up to and including block `b`, so lists and quotes
        // between the two go as well.
        blocks.erase(blocks.begin() + static_cast<long>(text_blocks[a]) + 1,
                     blocks.begin() + static_cast<long>(text_blocks[b]) + 1);
        return "deletion across blocks";
      }
      case 3: {  // split a text block
        std::vector<std::size_t> text_blocks = text_block_indexes(blocks);
        if (text_blocks.empty()) return "no block to split";
        std::size_t index = text_blocks[pick(0, static_cast<int>(text_blocks.size()) - 1)];
        // A copy, so the second half keeps the kind and level: a split heading gives two headings.
        Block second = blocks[index];
        Line& line = blocks[index].lines[0];
        int at = pick(0, static_cast<int>(line.size()));
        // The tail is copied out before the line is cut. A split at 0 or at size() leaves one of
        // the halves empty.
        second.lines[0].assign(line.begin() + at, line.end());
        line.resize(at);
        // Comes last because inserting can move the blocks in memory and leave `line` dangling.
        blocks.insert(blocks.begin() + static_cast<long>(index) + 1, second);
        return "split";
      }
      case 4: {  // a mark over a range
        Line& line = any_line(blocks);
        if (line.empty()) return "nothing to mark";
        int from = pick(0, static_cast<int>(line.size()) - 1);
        int to = pick(from + 1, static_cast<int>(line.size()));
        unsigned bit = 1u << pick(0, 3);
        for (int i = from; i < to; ++i) {
          // Read before the link bits are cleared. Otherwise choosing a link that is already set
          // would set it again instead of removing it.
          bool had = (line[i].marks & bit) != 0;
          if (bit >= 4) line[i].marks &= ~12u;  // one link at a time
          // Toggles the bit for each character by itself, so a range that is partly bold swaps its
          // bold and plain parts. Example for link "b" (8) on bold with link "a" (1 + 4 = 5):
          // clearing 12 leaves 1, and setting 8 gives 9.
          line[i].marks = had ? line[i].marks & ~bit : line[i].marks | bit;
        }
        return "mark";
      }
      case 5: {  // block type
        Block& block = blocks[pick(0, static_cast<int>(blocks.size()) - 1)];
        if (block.kind == Block::Kind::Paragraph) {
          block.kind = Block::Kind::Heading;
          block.level = pick(1, 3);
        } else if (block.kind == Block::Kind::Heading) {
          // Half the time the heading becomes a paragraph. Otherwise its level moves on in a
          // circle: 1 to 2, 2 to 3, 3 to 1.
          if (pick(0, 1) == 0) block.kind = Block::Kind::Paragraph;
          else block.level = block.level % 3 + 1;
        } else {
          // Lists and quotes turn only into each other, as both may hold several lines while a
          // text block has just one.
          block.kind = block.kind == Block::Kind::BulletList ? Block::Kind::Quote : Block::Kind::BulletList;
        }
        return "block type";
      }
      case 6: {  // move a list item or quoted paragraph within its block
        for (Block& block : blocks) {
          // Takes the first list or quote with two or more lines. A single line has nowhere to
          // move.
          if (block.lines.size() < 2 || block.kind == Block::Kind::Paragraph || block.kind == Block::Kind::Heading) {
            continue;
          }
          std::size_t from = pick(0, static_cast<int>(block.lines.size()) - 1);
          std::size_t to = pick(0, static_cast<int>(block.lines.size()) - 1);
          Line moved = block.lines[from];
          block.lines.erase(block.lines.begin() + static_cast<long>(from));
          // `to` was picked for the length before the erase, so its largest value now means the
          // end. With lines a, b, c, moving 0 to 2 gives b, c, a. Equal indexes put the line back
          // where it was.
          block.lines.insert(block.lines.begin() + static_cast<long>(to), moved);
          return "list move";
        }
        return "no list to reorder";
      }
      case 7: {  // reorder blocks
        std::size_t a = pick(0, static_cast<int>(blocks.size()) - 1);
        std::size_t b = pick(0, static_cast<int>(blocks.size()) - 1);
        // Both picks may give the same block, and then nothing changes.
        std::swap(blocks[a], blocks[b]);
        return "reorder";
      }
      default: {
        // A lone block is never deleted but gets a neighbour instead, which keeps the list
        // non-empty for the edits that follow.
        if (pick(0, 1) == 0 || blocks.size() < 2) {
          blocks.insert(blocks.begin() + pick(0, static_cast<int>(blocks.size())), make_block());
          return "block inserted";
        }
        blocks.erase(blocks.begin() + pick(0, static_cast<int>(blocks.size()) - 1));
        return "block deleted";
      }
    }
  }

  // The document of `blocks`; blocks equal to one of `previous` reuse its node when
  // `share` is set.
  Node build(const std::vector<Block>& blocks, const std::vector<Block>* previous, const std::vector<Node>* nodes,
             std::vector<Node>& built) {
    std::vector<Child> children{title("T")};
    // Cleared before any node is looked up, so `built` must not be the vector that `nodes` points
    // to.
    built.clear();
    for (const Block& block : blocks) {
      std::optional<Node> reused;
      if (previous != nullptr) {
        for (std::size_t i = 0; i < previous->size(); ++i) {
          // `nodes` must run parallel to `previous`, index for index. When several earlier blocks
          // are equal, the last one's node is taken.
          if ((*previous)[i] == block) reused = (*nodes)[i];
        }
      }
      // Adds one node for each block in order, so this vector can serve as `nodes` in a later
      // call.
      built.push_back(reused ? *reused : build_block(block));
      children.emplace_back(built.back());
    }
    return node("doc", {}, children);
  }

 private:
  // Both ends are included, and `low` must not be above `high`. Callers check for empty lines and
  // lists first.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  Line make_chars(int count) {
    static const char* const kTexts[] = {"a", "b", "c", " ", "\u00e9", "\u00df", "\U0001F600", "x"};
    Line line;
    // One time in four the run gets marks from 0 to 7, and 0 again means none. Bit 3 stays out, so
    // a new run never carries both links.
    unsigned marks = pick(0, 3) == 0 ? static_cast<unsigned>(pick(0, 7)) : 0;
    for (int i = 0; i < count; ++i) line.push_back({kTexts[pick(0, 7)], marks});
    return line;
  }

  Block make_block() {
    Block block;
    // Half of the blocks are paragraphs. Headings, lists and quotes get one sixth each.
    int kind = pick(0, 5);
    block.kind = kind <= 2 ? Block::Kind::Paragraph
                 : kind == 3 ? Block::Kind::Heading
                 : kind == 4 ? Block::Kind::BulletList
                             : Block::Kind::Quote;
    block.level = pick(1, 3);
    int lines = block.kind == Block::Kind::Paragraph || block.kind == Block::Kind::Heading ? 1 : pick(1, 3);
    // Zero characters is allowed, so empty paragraphs, headings and list items occur too.
    for (int i = 0; i < lines; ++i) block.lines.push_back(make_chars(pick(0, 6)));
    return block;
  }

  // The reference points into `blocks` and ends with any change that moves or removes the block.
  Line& any_line(std::vector<Block>& blocks) {
    Block& block = blocks[pick(0, static_cast<int>(blocks.size()) - 1)];
    return block.lines[pick(0, static_cast<int>(block.lines.size()) - 1)];
  }

  // The indexes come in ascending order, which the deletion across blocks needs to tell the
  // earlier block from the later one.
  static std::vector<std::size_t> text_block_indexes(const std::vector<Block>& blocks) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i].kind == Block::Kind::Paragraph || blocks[i].kind == Block::Kind::Heading) out.push_back(i);
    }
    return out;
  }

  // Groups neighbouring characters with equal marks into one text node: plain "a" with bold "b"
  // and "c" gives "a" and bold "bc". An empty line gives no child at all, not an empty text node.
  static std::vector<Child> inline_children(const Line& line) {
    std::vector<Child> out;
    std::size_t i = 0;
    while (i < line.size()) {
      std::string run;
      unsigned marks = line[i].marks;
      while (i < line.size() && line[i].marks == marks) run += line[i++].text;
      Node node = text(run);
      if (marks & 1u) node = bold(node);
      if (marks & 2u) node = italic(node);
      if (marks & 4u) node = link("a", node);
      if (marks & 8u) node = link("b", node);
      out.emplace_back(node);
    }
    return out;
  }

  static Node build_block(const Block& block) {
    switch (block.kind) {
      case Block::Kind::Paragraph:
        return node("paragraph", {}, inline_children(block.lines[0]));
      case Block::Kind::Heading:
        return node("heading", {{"level", block.level}}, inline_children(block.lines[0]));
      case Block::Kind::BulletList: {
        std::vector<Child> items;
        for (const Line& line : block.lines) items.emplace_back(li(node("paragraph", {}, inline_children(line))));
        return node("bullet_list", {}, items);
      }
      case Block::Kind::Quote: {
        std::vector<Child> paragraphs;
        for (const Line& line : block.lines) paragraphs.emplace_back(node("paragraph", {}, inline_children(line)));
        return node("blockquote", {}, paragraphs);
      }
    }
    // Not reached for the four kinds above, each of which returns from the switch.
    return p();
  }

  // All random choices draw from this one engine. An added or removed pick shifts every later
  // choice, so a known seed then stands for other documents.
  std::mt19937 random_;
};

// Random documents and random edits: the steps apply one by one, each valid, and give
// the new document up to the attributes the diff leaves alone.
TEST(DocumentDiffTest, RandomEditsReplayThroughTheSteps) {
  // DIFF_SEEDS runs more seeds by hand.
  const char* seeds_variable = std::getenv("DIFF_SEEDS");
  const std::uint32_t seeds = seeds_variable != nullptr ? static_cast<std::uint32_t>(std::atoi(seeds_variable)) : 400;
  for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
    RandomDocuments random(seed);
    std::vector<RandomDocuments::Block> before = random.make_blocks();
    std::vector<Node> before_nodes;
    // The old document has nothing to reuse. Its nodes are kept in before_nodes, parallel to
    // `before`, for the sharing case below.
    Node old_doc = random.build(before, nullptr, nullptr, before_nodes);
    std::vector<RandomDocuments::Block> after = before;
    std::string edits;
    // One to three edits, depending on the seed. Their names are collected for the failure
    // messages.
    for (int i = 0, count = 1 + static_cast<int>(seed % 3); i < count; ++i) edits += random.edit(after) + "; ";
    if (after.empty()) continue;
    // Even seeds reuse the nodes of unchanged blocks and odd seeds build everything anew, so both
    // ways through the diff get random input.
    const bool share = seed % 2 == 0;
    std::vector<Node> after_nodes;
    Node new_doc = random.build(after, share ? &before : nullptr, share ? &before_nodes : nullptr, after_nodes);
    // Edits can give a tree that does not validate. Such seeds are skipped, since the steps are
    // only expected to lead to valid documents.
    if (!new_doc.validate_tree()) continue;

    std::vector<Step> steps = diff(old_doc, new_doc);
    std::string failure;
    std::optional<Node> result = apply_all(old_doc, steps, failure);
    ASSERT_TRUE(result) << "seed " << seed << " (" << edits << "): " << failure << "\nold " << debug_string(old_doc)
                        << "\nnew " << debug_string(new_doc) << "\nsteps " << describe(steps);
    ASSERT_TRUE(equal_ignoring_attrs(*result, new_doc))
        << "seed " << seed << " (" << edits << ")\nold " << debug_string(old_doc) << "\nnew "
        << debug_string(new_doc) << "\ngot " << debug_string(*result) << "\nsteps " << describe(steps);
  }
}

}  // namespace
}  // namespace editor_core::yjs::diff
