// The document tree: immutable nodes shared by reference counting. Copying a Node or a
// Fragment copies one shared reference, never the tree; a change builds new nodes along
// the path it touches and shares every other subtree with the old tree. Finished trees
// may be handed to other threads (the counts are atomic); a Node is never null.
//
// Positions count boundaries and characters in document order: a node that starts at p
// occupies [p, p + node_size) and its content starts at p + 1; the root's opening
// boundary is position 0. A text node counts one position per Unicode scalar value;
// every other node, leaves included, has the size of its content + 2.
#pragma once

#include <editor_core/model/error.hpp>
#include <editor_core/model/node_type.hpp>

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor_core::model {

struct ResolvedPos;
class Node;

// An ordered, immutable run of sibling nodes.
class Fragment {
 public:
  Fragment() = default;
  explicit Fragment(std::vector<Node> nodes);

  bool empty() const { return data_ == nullptr; }
  std::size_t child_count() const;
  const Node& child(std::size_t index) const;
  const NodeType& child_type(std::size_t index) const;
  std::span<const Node> nodes() const;
  const Node* begin() const;
  const Node* end() const;
  // The sum of the children's sizes.
  std::size_t size() const;
  // The characters of the text children; other children count 0.
  std::size_t text_length() const;
  // Where child `index` starts, counted from the start of the run.
  std::size_t offset_of(std::size_t index) const;
  // The index of the first child that ends after `offset` (counted from the start of
  // the run), skipping children of size 0; child_count() when there is none.
  std::size_t index_after(std::size_t offset) const;

  bool is_same(const Fragment& other) const { return data_ == other.data_; }
  // Whether no two adjacent children are texts with equal marks.
  bool is_normalized() const;

  // The children of `old` before `first`, then `middle`, then those from `last` on. The
  // kept children's offsets are carried over rather than recomputed, so a change to one
  // child of a wide node costs a copy of the child handles and little else.
  static Fragment splice(const Fragment& old, std::size_t first, std::size_t last, std::vector<Node> middle);

 private:
  friend class Node;
  struct Data;
  std::shared_ptr<const Data> data_;
};

class Node {
 public:
  // A text node carrying `text` (present even when empty) and `marks`, without attrs.
  static Node text(NodeTypePtr text_type, std::string text, MarkList marks = {});
  // A node without children, marks, attributes or text; the type's defaults are not applied.
  static Node new_empty(NodeTypePtr type);
  // A node exactly as given (no defaults applied).
  static Node make(NodeTypePtr type, Attrs attrs, Fragment content, MarkList marks = {});

  // The same node with other children, marks or text (text nodes only).
  Node with_content(Fragment content) const;
  Node with_marks(MarkList marks) const;
  Node with_text(std::string text) const;

  const NodeType& type() const;
  const NodeTypePtr& type_ptr() const;
  const std::string& type_name() const { return type().name; }
  bool is_text() const { return type().is_text; }

  const Fragment& content() const;
  std::size_t child_count() const { return content().child_count(); }
  const Node& child(std::size_t index) const { return content().child(index); }
  const MarkList& marks() const;
  bool has_mark(std::string_view mark_name) const;
  const Attrs& attrs() const;
  // The attribute's value, or null when the node has none of that name.
  const JsonValue* attr(std::string_view name) const;
  // The text of a text node; null when absent.
  const std::string* text() const;
  // The text, or empty when absent.
  std::string_view text_view() const;

  std::size_t node_size() const;
  std::size_t content_size() const { return content().size(); }

  // Checks the children against the type's content expression.
  std::expected<void, ModelError> check_content() const;
  // The content check, then that no block carries a mark, for this node and every node
  // below it; the first failure, parents before children.
  std::expected<void, ModelError> check_marks() const;

  // The node JSON format, the editor's own exact copy of a node: an object with "type",
  // "text" (text types), "content", "attrs" and "marks" (each only when not empty), its
  // members in byte order of their names.
  JsonValue to_json() const;
  // Appends the compact text of to_json() without building the JSON value, which is what
  // makes copying a long document cheap. Text that is not UTF-8 is written with U+FFFD.
  void append_json(std::string& out) const;
  // Reads the node JSON format against `schema`. Marks are read leniently (see
  // Mark::from_json); marks on other nodes and "text" on non-text nodes are ignored;
  // attributes not given take the type's defaults; nothing is checked against content
  // expressions. Nodes nested deeper than kMaxJsonDepth are refused, so that input from
  // the clipboard cannot exhaust the stack.
  static std::expected<Node, NodeJsonError> from_json(const JsonValue& value, const Schema& schema);
  static constexpr std::size_t kMaxJsonDepth = 256;
  // True when a text node overlapping [from, to) carries a mark named `mark_name`;
  // `start` is where this node starts (0 for the root).
  bool range_has_mark(std::size_t from, std::size_t to, std::string_view mark_name, std::size_t start = 0) const;
  // True when the node is, or contains at any depth, a text node with non-empty text.
  bool has_text() const;
  // Appends the node's markdown rendering.
  void collect_text(std::string& out) const;
  // The markdown rendering without trailing white space.
  std::string text_content() const;
  // The concatenated text children of the textblock whose content starts at
  // `content_start` in this document; none when no textblock's content starts there.
  std::optional<std::string> textblock_text_at(std::size_t content_start) const;

  ResolvedPos resolve(std::size_t pos) const;

  // Checks every node depth first, parents before children, and returns the first
  // error; the failing node is logged. Subtrees that passed once are not walked again.
  std::expected<void, ModelError> validate_tree() const;

  // Whether both handles refer to the same node value.
  bool is_same(const Node& other) const { return data_ == other.data_; }
  // Deep equality of type, attrs, marks, text and children.
  friend bool operator==(const Node& a, const Node& b);

 private:
  struct Data;
  explicit Node(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  static Node build(NodeTypePtr type, std::shared_ptr<const Attrs> attrs, Fragment content,
                    std::shared_ptr<const MarkList> marks, std::shared_ptr<const std::string> text);

  std::shared_ptr<const Data> data_;
};

struct Node::Data {
  NodeTypePtr type;
  Fragment content;
  std::shared_ptr<const MarkList> marks;  // null: no marks
  std::shared_ptr<const Attrs> attrs;     // null: no attributes
  std::shared_ptr<const std::string> text;
  // Nodes never change, so their size is fixed at construction.
  std::size_t size = 0;
  // Set once the subtree has passed validation; validity depends only on the subtree.
  mutable std::atomic<bool> is_known_valid{false};
};

struct Fragment::Data {
  std::vector<Node> nodes;
  // ends[i]: where child i ends, counted from the start of the run.
  std::vector<std::size_t> ends;
  // The children's types side by side, so that the content check reads no child.
  std::vector<const NodeType*> types;
  bool is_normalized = true;
  // Children before valid_prefix and from valid_suffix on came from a fragment whose
  // children had all passed validation (see splice).
  std::size_t valid_prefix = 0;
  std::size_t valid_suffix = 0;
  mutable std::atomic<bool> are_children_valid{false};
};

inline std::size_t Fragment::child_count() const { return data_ ? data_->nodes.size() : 0; }
inline const Node& Fragment::child(std::size_t index) const { return data_->nodes[index]; }
inline const NodeType& Fragment::child_type(std::size_t index) const { return *data_->types[index]; }
inline std::span<const Node> Fragment::nodes() const {
  return data_ ? std::span<const Node>(data_->nodes) : std::span<const Node>();
}
inline const Node* Fragment::begin() const { return data_ ? data_->nodes.data() : nullptr; }
inline const Node* Fragment::end() const { return data_ ? data_->nodes.data() + data_->nodes.size() : nullptr; }
inline bool Fragment::is_normalized() const { return !data_ || data_->is_normalized; }
inline std::size_t Fragment::size() const { return data_ ? data_->ends.back() : 0; }
inline std::size_t Fragment::offset_of(std::size_t index) const { return index == 0 ? 0 : data_->ends[index - 1]; }

inline const NodeType& Node::type() const { return *data_->type; }
inline const NodeTypePtr& Node::type_ptr() const { return data_->type; }
inline const Fragment& Node::content() const { return data_->content; }
inline std::size_t Node::node_size() const { return data_->size; }
inline const std::string* Node::text() const { return data_->text.get(); }
inline std::string_view Node::text_view() const { return data_->text ? std::string_view(*data_->text) : std::string_view(); }

// Whether two adjacent nodes are texts with equal marks, which a Replace merges.
bool are_mergeable_texts(const Node& a, const Node& b);

// The number of Unicode scalar values of UTF-8 text: the bytes that are not
// continuation bytes (0x80..0xBF).
std::size_t count_scalars(std::string_view text);
// The byte offset of scalar `index` (the text's length when `index` is past its end).
std::size_t byte_offset_of_scalar(std::string_view text, std::size_t index);
// `text` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace editor_core::model
