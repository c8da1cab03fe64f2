/*
 * Compares an old and a new document node and appends replace steps for the differences it finds.
 * Two inline nodes go to a text comparison, other pairs to a child comparison, which trims equal
 * children at both ends, aligns the middle by longest common subsequence and recurses into paired
 * children of one type. Positions refer to the old tree throughout. Steps are pushed from the back
 * of the document to the front, so applying them in that order never shifts a position that a
 * later step still uses.
 */
#include <editor_core/yjs/diff.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace editor_core::yjs::diff {

namespace {

using model::Fragment;
using model::Node;
using model::ReplaceStep;
using model::Step;

// Above these sizes the child table would overflow its 16-bit cells or cost more memory
// than a diff is worth (a remote document decides the sizes); the whole middle range is
// then replaced by one step instead.
constexpr std::size_t kMaxMiddleChildren = 65'535;
constexpr std::size_t kMaxTableCells = 4'000'000;

// UTF-8 continuation bytes carry the top bits 10: 0xA9 matches, while the lead byte 0xC3 and ASCII
// do not.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// With equal sizes and unique keys, looking up each left key on the right is enough; no second
// pass the other way is needed.
bool attrs_equal(const Node& a, const Node& b) {
  const model::Attrs& left = a.attrs();
  const model::Attrs& right = b.attrs();
  if (&left == &right) return true;
  if (left.size() != right.size()) return false;
  for (const auto& [key, value] : left) {
    auto found = right.find(key);
    if (found == right.end() || found->second != value) return false;
  }
  return true;
}

bool has_equal_mark(const model::Mark& mark, const model::MarkList& marks) {
  return std::any_of(marks.begin(), marks.end(), [&](const model::Mark& other) {
    return other.name() == mark.name() && other.attrs == mark.attrs;
  });
}

// Every mark of `a` has a mark of the same type name and attributes in `b`.
bool marks_contained(const model::MarkList& a, const model::MarkList& b) {
  return std::all_of(a.begin(), a.end(), [&](const model::Mark& mark) { return has_equal_mark(mark, b); });
}

// The size check has to stand beside marks_contained, which looks one way only: without it [bold]
// would equal [bold, italic].
bool marks_equal_in_any_order(const model::MarkList& a, const model::MarkList& b) {
  if (a.size() != b.size()) return false;
  return model::marks_equal(a, b) || marks_contained(a, b);
}

// A node without text equals only another node without text; a null pointer and an empty string
// count as different.
bool texts_equal(const Node& a, const Node& b) {
  const std::string* left = a.text();
  const std::string* right = b.text();
  if (left == nullptr || right == nullptr) return left == right;
  return *left == *right;
}

void diff_texts(const Node& old_node, const Node& new_node, std::size_t position, std::vector<Step>& steps) {
  // A step that inserts part of a text leaves the marks on the kept characters alone, so a change
  // of marks replaces the whole node even when the text is the same.
  if (old_node.marks().size() != new_node.marks().size() || !marks_contained(old_node.marks(), new_node.marks())) {
    steps.push_back(ReplaceStep{position, position + old_node.node_size(), Fragment({new_node})});
    return;
  }
  if (texts_equal(old_node, new_node)) return;

  std::string_view old_text = old_node.text_view();
  std::string_view new_text = new_node.text_view();
  // Shared bytes, then back to the start of a character cut in two: both texts hold the
  // same bytes up to there, so the boundary is the same in both.
  std::size_t prefix = std::mismatch(old_text.begin(), old_text.end(), new_text.begin(), new_text.end()).first -
                       old_text.begin();
  while (prefix > 0 && prefix < old_text.size() && is_continuation(old_text[prefix])) --prefix;
  while (prefix > 0 && prefix < new_text.size() && is_continuation(new_text[prefix])) --prefix;

  // The suffix may use only bytes the prefix left over, or the two would overlap. For "aa" against
  // "aaa" the prefix is 2 and the limit 0, which leaves a plain insertion of one "a".
  std::size_t suffix_limit = std::min(old_text.size() - prefix, new_text.size() - prefix);
  std::size_t suffix = 0;
  while (suffix < suffix_limit && old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
    ++suffix;
  }
  // A shared suffix starts on a character boundary.
  while (suffix > 0 && is_continuation(old_text[old_text.size() - suffix])) --suffix;

  // Offsets so far are bytes, but document positions count scalar values. For "né" against "nè"
  // the bytes first differ inside the second character, so the prefix falls back from 2 to 1 and
  // the step covers position + 1 to position + 2.
  std::size_t from = position + model::count_scalars(old_text.substr(0, prefix));
  std::size_t to = position + model::count_scalars(old_text.substr(0, old_text.size() - suffix));
  std::string_view inserted = new_text.substr(prefix, new_text.size() - suffix - prefix);
  // A pure deletion gets an empty fragment rather than a text node with no characters.
  if (inserted.empty()) {
    steps.push_back(ReplaceStep{from, to, Fragment()});
    return;
  }
  steps.push_back(
      ReplaceStep{from, to, Fragment({Node::text(new_node.type_ptr(), std::string(inserted), new_node.marks())})});
}

// Update comes only from merge_updates; edit_script yields the other three.
enum class OpKind : std::uint8_t { Keep, Update, Delete, Insert };

struct Op {
  OpKind kind;
  std::size_t old_index = 0;  // Keep, Update, Delete
  std::size_t new_index = 0;  // Keep, Update, Insert
};

// The longest common subsequence of the middle children, walked into edit operations
// with deletions first on ties.
std::vector<Op> edit_script(std::span<const Node> old_middle, std::span<const Node> new_middle) {
  const std::size_t m = old_middle.size();
  const std::size_t n = new_middle.size();
  const std::size_t width = n + 1;
  // cell(i, j) holds the length of the longest common subsequence of old children from i on and
  // new children from j on. The extra row and column stay zero as the base case. A length is at
  // most the smaller child count, which the caller caps at 65,535, so it fits 16 bits.
  std::vector<std::uint16_t> table((m + 1) * width, 0);
  auto cell = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return table[i * width + j]; };
  // Equality is asked once per pair; the walk reuses the answers.
  std::vector<bool> equal(m * n);
  // Filled from the far corner, because each cell reads its neighbours at i + 1 and j + 1.
  for (std::size_t i = m; i-- > 0;) {
    for (std::size_t j = n; j-- > 0;) {
      bool is_equal = nodes_equal(old_middle[i], new_middle[j]);
      equal[i * n + j] = is_equal;
      cell(i, j) = is_equal ? static_cast<std::uint16_t>(cell(i + 1, j + 1) + 1)
                            : std::max(cell(i + 1, j), cell(i, j + 1));
    }
  }
  std::vector<Op> ops;
  ops.reserve(m + n);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < m || j < n) {
    if (i < m && j < n && equal[i * n + j]) {
      ops.push_back({OpKind::Keep, i++, j++});
    } else if (i < m && (j >= n || cell(i + 1, j) >= cell(i, j + 1))) {
      // Deletes when the new children are used up, or when skipping this old child keeps a common
      // subsequence at least as long as skipping the new one.
      ops.push_back({OpKind::Delete, i++, 0});
    } else {
      ops.push_back({OpKind::Insert, 0, j++});
    }
  }
  return ops;
}

// A deletion and an insertion next to each other, of one node type, become an update of
// the old node into the new one.
std::vector<Op> merge_updates(const std::vector<Op>& ops, std::span<const Node> old_middle,
                              std::span<const Node> new_middle) {
  std::vector<Op> merged;
  merged.reserve(ops.size());
  for (std::size_t k = 0; k < ops.size(); ++k) {
    // Only direct neighbours pair up. Two deletions followed by two insertions, all of one type,
    // become Delete, Update, Insert: the second deletion meets the first insertion, and the outer
    // two stay as they are.
    if (k + 1 < ops.size()) {
      const Op& a = ops[k];
      const Op& b = ops[k + 1];
      const Op* deletion = a.kind == OpKind::Delete && b.kind == OpKind::Insert   ? &a
                           : a.kind == OpKind::Insert && b.kind == OpKind::Delete ? &b
                                                                                  : nullptr;
      if (deletion != nullptr) {
        const Op& insertion = deletion == &a ? b : a;
        if (old_middle[deletion->old_index].type_name() == new_middle[insertion.new_index].type_name()) {
          merged.push_back({OpKind::Update, deletion->old_index, insertion.new_index});
          // Skips the partner as well, since one Update consumes both operations.
          ++k;
          continue;
        }
      }
    }
    merged.push_back(ops[k]);
  }
  return merged;
}

void diff_children(const Node& old_node, const Node& new_node, std::size_t position, std::vector<Step>& steps) {
  const Fragment& old_content = old_node.content();
  const Fragment& new_content = new_node.content();
  std::span<const Node> old_children = old_content.nodes();
  std::span<const Node> new_children = new_content.nodes();
  // The node's own opening takes one position, so its children start one after it.
  const std::size_t content_start = position + 1;
  auto old_start = [&](std::size_t index) { return content_start + old_content.offset_of(index); };

  std::size_t prefix = 0;
  const std::size_t common = std::min(old_children.size(), new_children.size());
  while (prefix < common && nodes_equal(old_children[prefix], new_children[prefix])) ++prefix;
  std::size_t suffix = 0;
  const std::size_t suffix_limit = std::min(old_children.size() - prefix, new_children.size() - prefix);
  while (suffix < suffix_limit &&
         nodes_equal(old_children[old_children.size() - 1 - suffix], new_children[new_children.size() - 1 - suffix])) {
    ++suffix;
  }
  std::span<const Node> old_middle = old_children.subspan(prefix, old_children.size() - suffix - prefix);
  std::span<const Node> new_middle = new_children.subspan(prefix, new_children.size() - suffix - prefix);
  const std::size_t m = old_middle.size();
  const std::size_t n = new_middle.size();
  // Where new children go when no old child of the middle follows them: before the first child of
  // the shared suffix, or at the end of the content if there is none.
  const std::size_t insertion_point =
      suffix > 0 ? old_start(old_children.size() - suffix) : content_start + old_content.size();

  if (m == 0) {
    // Every step inserts at the same point, so the last child goes in first and each earlier one
    // lands in front of it.
    for (std::size_t j = n; j-- > 0;) {
      steps.push_back(ReplaceStep{insertion_point, insertion_point, Fragment({new_middle[j]})});
    }
    return;
  }
  if (n == 0) {
    // Last child first, so the old offsets of the children before it still hold.
    for (std::size_t i = m; i-- > 0;) {
      std::size_t from = old_start(prefix + i);
      steps.push_back(ReplaceStep{from, from + old_middle[i].node_size(), Fragment()});
    }
    return;
  }
  // Both counts are tested before the product, which keeps m * n below 2^32. The cell limit bounds
  // the table in edit_script: 3,000 by 3,000 children give 9,000,000 cells and take this branch.
  if (m > kMaxMiddleChildren || n > kMaxMiddleChildren || m * n > kMaxTableCells) {
    std::size_t from = old_start(prefix);
    std::size_t to = old_start(prefix + m - 1) + old_middle[m - 1].node_size();
    steps.push_back(ReplaceStep{from, to, Fragment(std::vector<Node>(new_middle.begin(), new_middle.end()))});
    return;
  }

  std::vector<Op> ops = merge_updates(edit_script(old_middle, new_middle), old_middle, new_middle);
  // Walking backwards, the last operation seen that names an old child is the first later
  // one: an insertion goes before that child.
  std::size_t next_old_start = insertion_point;
  for (std::size_t k = ops.size(); k-- > 0;) {
    const Op& op = ops[k];
    switch (op.kind) {
      case OpKind::Keep:
        next_old_start = old_start(prefix + op.old_index);
        break;
      case OpKind::Update:
        next_old_start = old_start(prefix + op.old_index);
        // The nested steps are pushed now, after those for later siblings and before those for
        // earlier ones, which keeps the back-to-front order across levels.
        diff_documents(old_middle[op.old_index], new_middle[op.new_index], next_old_start, steps);
        break;
      case OpKind::Delete:
        next_old_start = old_start(prefix + op.old_index);
        steps.push_back(
            ReplaceStep{next_old_start, next_old_start + old_middle[op.old_index].node_size(), Fragment()});
        break;
      case OpKind::Insert:
        // next_old_start stays put, so a run of insertions, met in reverse, ends up in its new
        // order.
        steps.push_back(ReplaceStep{next_old_start, next_old_start, Fragment({new_middle[op.new_index]})});
        break;
    }
  }
}

}  // namespace

// Tests shared identity first and recurses into children last, since edit_script calls this for
// each pair of middle children. Child order matters, mark order does not.
bool nodes_equal(const Node& a, const Node& b) {
  if (a.is_same(b)) return true;
  if (a.type_name() != b.type_name()) return false;
  if (!attrs_equal(a, b)) return false;
  if (!marks_equal_in_any_order(a.marks(), b.marks())) return false;
  if (!texts_equal(a, b)) return false;
  const Fragment& left = a.content();
  const Fragment& right = b.content();
  if (left.is_same(right)) return true;
  if (left.child_count() != right.child_count()) return false;
  for (std::size_t index = 0; index < left.child_count(); ++index) {
    if (!nodes_equal(left.child(index), right.child(index))) return false;
  }
  return true;
}

// Appends to steps without clearing it; position is where old_node itself starts, not its content.
// The same object on both sides adds nothing.
void diff_documents(const Node& old_node, const Node& new_node, std::size_t position, std::vector<Step>& steps) {
  if (old_node.is_same(new_node)) return;
  if (old_node.type().is_inline && new_node.type().is_inline) {
    diff_texts(old_node, new_node, position, steps);
    return;
  }
  diff_children(old_node, new_node, position, steps);
}

}  // namespace editor_core::yjs::diff
