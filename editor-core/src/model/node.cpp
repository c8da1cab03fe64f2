/*
 * Builds document trees whose edits return new nodes that share unchanged parts, and holds the
 * UTF-8 helpers that measure text. Positions count Unicode scalars: a text node is as long as its
 * scalar count and any other node is its content plus 2, so the root opens at 0 and its first
 * child sits at 1. Fragment keeps a running end offset per child, and the position walks find
 * children by binary search in it. Construction does not enforce content or mark rules;
 * `check_marks` applies both to a subtree.
 */
#include <editor_core/model/node.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include <base/unicode.hpp>

#include <algorithm>
#include <cassert>

namespace editor_core::model {

namespace {

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// One shared empty list lets `marks()` return a reference for nodes that store null instead of a
// list; `no_attrs` does the same for attributes.
const MarkList& no_marks() {
  static const MarkList empty;
  return empty;
}

const Attrs& no_attrs() {
  static const Attrs empty;
  return empty;
}

// Decodes the scalar that ends at `end` (exclusive) and returns its first byte's index.
std::size_t previous_scalar(std::string_view text, std::size_t end, char32_t& code_point) {
  // `end` must be at least 1, or the subtraction wraps. For the bytes C3 A9 and `end` 2, the walk
  // back stops at index 0, the lead gives 3, and (3 << 6) | 0x29 is U+00E9.
  std::size_t begin = end - 1;
  while (begin > 0 && is_continuation(static_cast<unsigned char>(text[begin]))) --begin;
  auto lead = static_cast<unsigned char>(text[begin]);
  std::size_t length = end - begin;
  char32_t value = 0;
  if (lead < 0x80) {
    value = lead;
  } else if (lead >= 0xF0 && length == 4) {
    value = lead & 0x07;
  } else if (lead >= 0xE0 && length == 3) {
    value = lead & 0x0F;
  } else if (lead >= 0xC0 && length == 2) {
    value = lead & 0x1F;
  } else {
    // A lone lead byte, or a run of continuation bytes with no lead, reads as U+FFFD. The index
    // still moves back by at least one byte, so loops built on it come to an end.
    code_point = 0xFFFD;
    return begin;
  }
  for (std::size_t i = begin + 1; i < end; ++i) value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  code_point = value;
  return begin;
}

}  // namespace

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

// An index at or past the scalar count gives `text.size()`, so the result can serve as an
// exclusive end. In "aéb" index 2 is byte 3.
std::size_t byte_offset_of_scalar(std::string_view text, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (seen == index) return i;
    ++seen;
  }
  return text.size();
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start + 1;
    while (next < text.size() && is_continuation(static_cast<unsigned char>(text[next]))) ++next;
    char32_t code_point = 0;
    // `next` is the end of the scalar that begins at `start`, so the backward decoder serves the
    // forward scan too.
    previous_scalar(text, next, code_point);
    if (!base::unicode::is_white_space(code_point)) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    char32_t code_point = 0;
    std::size_t begin = previous_scalar(text, end, code_point);
    if (!base::unicode::is_white_space(code_point)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

// ---- Fragment

bool are_mergeable_texts(const Node& a, const Node& b) {
  return a.is_text() && b.is_text() && marks_equal(a.marks(), b.marks());
}

// An empty list leaves `data_` null, which is how an empty fragment is represented. Otherwise
// `ends[i]` is the offset just past child i: sizes 4, 2 and 3 give 4, 6, 9.
Fragment::Fragment(std::vector<Node> nodes) {
  if (nodes.empty()) return;
  auto data = std::make_shared<Data>();
  data->ends.reserve(nodes.size());
  data->types.reserve(nodes.size());
  // Children from index `valid_suffix` on count as already validated, so setting it to the child
  // count claims none.
  data->valid_suffix = nodes.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    end += nodes[i].node_size();
    data->ends.push_back(end);
    data->types.push_back(nodes[i].type_ptr().get());
    if (i > 0 && data->is_normalized && are_mergeable_texts(nodes[i - 1], nodes[i])) data->is_normalized = false;
  }
  data->nodes = std::move(nodes);
  data_ = std::move(data);
}

// Replaces the children in [first, last) with `middle` and leaves `old` untouched. Kept children
// carry over their offsets, types and validation state; text neighbours are compared just within
// `middle` and at its two joins.
Fragment Fragment::splice(const Fragment& old, std::size_t first, std::size_t last, std::vector<Node> middle) {
  std::size_t old_count = old.child_count();
  assert(first <= last && last <= old_count);
  // Also covers an empty `old`, whose null `data_` would otherwise be dereferenced below.
  if (first == 0 && last == old_count) return Fragment(std::move(middle));
  auto data = std::make_shared<Data>();
  std::size_t count = first + middle.size() + (old_count - last);
  data->nodes.reserve(count);
  data->ends.reserve(count);
  data->types.reserve(count);
  const Data& old_data = *old.data_;
  const auto& old_nodes = old_data.nodes;
  const auto& old_ends = old_data.ends;
  auto at = [](const auto& vector, std::size_t index) { return vector.begin() + static_cast<std::ptrdiff_t>(index); };
  data->nodes.insert(data->nodes.end(), old_nodes.begin(), at(old_nodes, first));
  data->ends.insert(data->ends.end(), old_ends.begin(), at(old_ends, first));
  data->types.insert(data->types.end(), old_data.types.begin(), at(old_data.types, first));
  // Kept children keep what validation already knows about them.
  std::size_t middle_end = first + middle.size();
  if (old_data.are_children_valid.load(std::memory_order_relaxed)) {
    data->valid_prefix = first;
    data->valid_suffix = middle_end;
  } else {
    data->valid_prefix = std::min(old_data.valid_prefix, first);
    // Shifts the index where the known-valid tail starts. With `first` 3, `last` 5, one new node
    // and an old `valid_suffix` of 7, it becomes 7 - 5 + 4 = 6. The max keeps the subtraction from
    // wrapping when the old tail began before `last`.
    data->valid_suffix = std::max(old_data.valid_suffix, last) - last + middle_end;
  }
  std::size_t end = first == 0 ? 0 : old_ends[first - 1];
  bool is_normalized = old.is_normalized();
  for (Node& node : middle) {
    end += node.node_size();
    data->ends.push_back(end);
    data->types.push_back(node.type_ptr().get());
    if (is_normalized && !data->nodes.empty() && are_mergeable_texts(data->nodes.back(), node)) is_normalized = false;
    data->nodes.push_back(std::move(node));
  }
  if (last < old_count) {
    // Matters for an empty `middle` too: deleting the node between two texts makes them
    // neighbours.
    if (is_normalized && !data->nodes.empty() && are_mergeable_texts(data->nodes.back(), old_nodes[last])) {
      is_normalized = false;
    }
    std::size_t old_offset = last == 0 ? 0 : old_ends[last - 1];
    data->nodes.insert(data->nodes.end(), at(old_nodes, last), old_nodes.end());
    data->types.insert(data->types.end(), at(old_data.types, last), old_data.types.end());
    // With ends 4, 6, 9 and child 1 replaced by a node of size 5, `end` is 9, `old_offset` is 6,
    // and the last child now ends at 9 + (9 - 6) = 12.
    for (std::size_t i = last; i < old_count; ++i) data->ends.push_back(end + (old_ends[i] - old_offset));
  }
  data->is_normalized = is_normalized;
  if (data->nodes.empty()) return Fragment();
  Fragment result;
  result.data_ = std::move(data);
  return result;
}

std::size_t Fragment::text_length() const {
  std::size_t length = 0;
  for (const Node& child : nodes()) {
    if (child.is_text()) length += child.node_size();
  }
  return length;
}

// Finds the first child that ends after `offset`, so an offset on a boundary belongs to the child
// that follows. With ends 4, 6, 9, offset 3 gives 0, 4 gives 1, and 9 or more gives 3, the child
// count.
std::size_t Fragment::index_after(std::size_t offset) const {
  if (!data_) return 0;
  auto it = std::upper_bound(data_->ends.begin(), data_->ends.end(), offset);
  return static_cast<std::size_t>(it - data_->ends.begin());
}

// ---- Node construction

Node Node::build(NodeTypePtr type, std::shared_ptr<const Attrs> attrs, Fragment content,
                 std::shared_ptr<const MarkList> marks, std::shared_ptr<const std::string> text) {
  assert(type != nullptr);
  auto data = std::make_shared<Data>();
  if (attrs && attrs->empty()) attrs.reset();
  if (marks && marks->empty()) marks.reset();
  // Has to run before `type` and `content` are moved away below. The 2 covers the node's opening
  // and closing positions.
  data->size = type->is_text ? (text ? count_scalars(*text) : 0) : content.size() + 2;
  data->type = std::move(type);
  data->attrs = std::move(attrs);
  data->content = std::move(content);
  data->marks = std::move(marks);
  data->text = std::move(text);
  return Node(std::move(data));
}

Node Node::text(NodeTypePtr text_type, std::string text, MarkList marks) {
  return build(std::move(text_type), nullptr, Fragment(),
               marks.empty() ? nullptr : std::make_shared<const MarkList>(std::move(marks)),
               std::make_shared<const std::string>(std::move(text)));
}

Node Node::new_empty(NodeTypePtr type) { return build(std::move(type), nullptr, Fragment(), nullptr, nullptr); }

Node Node::make(NodeTypePtr type, Attrs attrs, Fragment content, MarkList marks) {
  return build(std::move(type), attrs.empty() ? nullptr : std::make_shared<const Attrs>(std::move(attrs)),
               std::move(content), marks.empty() ? nullptr : std::make_shared<const MarkList>(std::move(marks)),
               nullptr);
}

Node Node::with_content(Fragment content) const {
  return build(data_->type, data_->attrs, std::move(content), data_->marks, data_->text);
}

Node Node::with_marks(MarkList marks) const {
  return build(data_->type, data_->attrs, data_->content,
               marks.empty() ? nullptr : std::make_shared<const MarkList>(std::move(marks)), data_->text);
}

Node Node::with_text(std::string text) const {
  return build(data_->type, data_->attrs, data_->content, data_->marks,
               std::make_shared<const std::string>(std::move(text)));
}

const MarkList& Node::marks() const { return data_->marks ? *data_->marks : no_marks(); }

bool Node::has_mark(std::string_view mark_name) const {
  for (const Mark& mark : marks()) {
    if (mark.name() == mark_name) return true;
  }
  return false;
}

const Attrs& Node::attrs() const { return data_->attrs ? *data_->attrs : no_attrs(); }

const JsonValue* Node::attr(std::string_view name) const {
  const Attrs& all = attrs();
  auto it = all.find(name);
  return it == all.end() ? nullptr : &it->second;
}

// ---- Queries

std::expected<void, ModelError> Node::check_content() const {
  const NodeType& node_type = type();
  // A type without a content expression accepts any children, whereas an empty expression has no
  // terms and accepts none.
  if (!node_type.content) return {};
  using Repeat = NodeType::ContentTerm::Repeat;
  const Fragment& children = content();
  std::size_t count = children.child_count();
  std::size_t next = 0;
  bool is_match = true;
  // Terms take children greedily and give none back, so a required term after a repeating one that
  // matches the same types finds nothing left and fails.
  for (const auto& term : node_type.content_terms()) {
    auto matches_next = [&] { return next < count && NodeType::term_matches(term, children.child_type(next)); };
    if (term.repeat != Repeat::ZeroOrMore && !matches_next()) {
      is_match = false;
      break;
    }
    if (term.repeat == Repeat::One) {
      ++next;
    } else {
      while (matches_next()) ++next;
    }
  }
  if (is_match && next == count) return {};
  return std::unexpected(ModelError::content_mismatch(*node_type.content));
}

std::expected<void, ModelError> Node::check_marks() const {
  if (auto checked = check_content(); !checked) return checked;
  if (!marks().empty() && !type().is_text && !type().is_inline) {
    return std::unexpected(ModelError::mark_not_allowed(marks().front().name(), type_name()));
  }
  for (const Node& child : content()) {
    if (auto checked = child.check_marks(); !checked) return checked;
  }
  return {};
}

// `start` is this node's own position and the range is half open. An empty range strictly inside a
// marked text counts as overlapping it; one on its edge does not.
bool Node::range_has_mark(std::size_t from, std::size_t to, std::string_view mark_name, std::size_t start) const {
  if (is_text()) {
    return start < to && from < start + node_size() && has_mark(mark_name);
  }
  const Fragment& children = content();
  std::size_t content_start = start + 1;
  // Children that end at or before `from` cannot overlap the range.
  std::size_t first = from > content_start ? children.index_after(from - content_start) : 0;
  for (std::size_t i = first; i < children.child_count(); ++i) {
    std::size_t child_start = content_start + children.offset_of(i);
    if (child_start >= to) break;
    if (children.child(i).range_has_mark(from, to, mark_name, child_start)) return true;
  }
  return false;
}

bool Node::has_text() const {
  if (is_text()) return !text_view().empty();
  for (const Node& child : content()) {
    if (child.has_text()) return true;
  }
  return false;
}

void Node::collect_text(std::string& out) const {
  if (is_text()) return;
  if (type().markdown_writer) {
    type().markdown_writer(*this, out, 0);
    return;
  }
  for (const Node& child : content()) child.collect_text(out);
}

std::string Node::text_content() const {
  std::string out;
  collect_text(out);
  std::size_t end = out.size();
  while (end > 0) {
    char32_t code_point = 0;
    std::size_t begin = previous_scalar(out, end, code_point);
    if (!base::unicode::is_white_space(code_point)) break;
    end = begin;
  }
  out.resize(end);
  return out;
}

// Walks down from the root until `pos` falls in a text or at an edge of some node's content. In a
// doc holding a paragraph with "ab", position 3 gives the path doc, paragraph with starts 0 and 1,
// index 0, and the text on both sides with `node_start` 2. `path` has one entry more than
// `indices`, and a text root leaves both empty.
ResolvedPos Node::resolve(std::size_t pos) const {
  ResolvedPos result;
  result.pos = pos;
  if (is_text()) return result;
  const Node* current = this;
  std::size_t start = 0;
  while (true) {
    result.path.push_back(*current);
    result.starts.push_back(start);
    const Fragment& children = current->content();
    std::size_t content_start = start + 1;
    if (children.empty()) {
      result.node_start = content_start;
      break;
    }
    if (pos < content_start) {
      result.node_after = children.child(0);
      result.node_start = content_start;
      break;
    }
    std::size_t index = children.index_after(pos - content_start);
    // `pos` is at or past the end of the content. The fragment is not empty here, so `index - 1`
    // is valid.
    if (index == children.child_count()) {
      result.node_before = children.child(index - 1);
      result.node_start = content_start + children.size();
      break;
    }
    const Node& child = children.child(index);
    std::size_t child_start = content_start + children.offset_of(index);
    if (child.is_text()) {
      result.node_before = child;
      result.node_after = child;
      result.node_start = child_start;
      break;
    }
    result.indices.push_back(index);
    current = &child;
    start = child_start;
  }
  result.depth = result.path.size();
  return result;
}

// Shared data settles equality at once, so unchanged subtrees of two document versions are not
// walked. Node types are compared by identity, while separate mark type objects can still match by
// value.
bool operator==(const Node& a, const Node& b) {
  if (a.data_ == b.data_) return true;
  if (a.data_->type != b.data_->type) return false;
  if (a.attrs() != b.attrs()) return false;
  if (!marks_equal(a.marks(), b.marks())) return false;
  if ((a.text() == nullptr) != (b.text() == nullptr)) return false;
  if (a.text() && *a.text() != *b.text()) return false;
  if (a.child_count() != b.child_count()) return false;
  for (std::size_t i = 0; i < a.child_count(); ++i) {
    if (!(a.child(i) == b.child(i))) return false;
  }
  return true;
}

}  // namespace editor_core::model
