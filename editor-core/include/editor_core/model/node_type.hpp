// Node and mark types, and the schema that lists them. Types are built once per schema
// by the extensions that contribute them and shared by every node and mark of the type;
// they are immutable after construction and safe to share between threads.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor_core::extensions {
class Extension;
}  // namespace editor_core::extensions

namespace editor_core::model {

class Node;
class Schema;

using JsonValue = nlohmann::json;
// A node's attributes. Object values inside keep their members ordered by key.
using Attrs = std::map<std::string, JsonValue, std::less<>>;
// A mark's attributes (a link's "href").
using MarkAttrs = std::map<std::string, std::string, std::less<>>;

struct MarkType {
  // HTML element names read as this mark ("strong", "b" for "bold").
  std::vector<std::string> parse_tags;
  std::string name;
  // The element written for the mark in HTML output. A plain function so that two mark
  // lists can be compared by which function they carry.
  std::string (*html_tag)() = nullptr;
  // Whether text typed at the end of a marked run continues the mark.
  bool inclusive = true;
};
using MarkTypePtr = std::shared_ptr<const MarkType>;

struct Mark {
  MarkTypePtr type;
  MarkAttrs attrs;

  // A mark of `type` without attributes.
  static Mark make(MarkTypePtr type) { return Mark{std::move(type), {}}; }
  // A mark object of the node JSON format ({"attrs": {...}, "type": "bold"}), read
  // leniently: nothing when it is not an object, has no string "type" or names no mark
  // type of the schema; an attribute that is not a string reads as the empty string.
  static std::optional<Mark> from_json(const JsonValue& value, const Schema& schema);

  const std::string& name() const { return type->name; }
};
using MarkList = std::vector<Mark>;

// True when both lists are equal element by element: same inclusive flag, type name,
// parse tags, HTML-tag function and attributes, in the same order.
bool marks_equal(std::span<const Mark> a, std::span<const Mark> b);

// Appends a node's markdown to the output; the last argument is the nesting depth.
using MarkdownWriter = std::function<void(const Node&, std::string&, std::size_t)>;

struct NodeTypeSpec {
  std::string name;
  // The allowed children; absent means any children are accepted.
  std::optional<std::string> content;
  std::optional<std::string> group;
  Attrs default_attrs;
  MarkdownWriter markdown_writer;
  bool is_text = false;
  bool is_inline = false;
  bool code = false;
  bool defining = false;
};

class NodeType;
using NodeTypePtr = std::shared_ptr<const NodeType>;

class NodeType : public NodeTypeSpec {
 public:
  // One term of a compiled content expression.
  struct ContentTerm {
    enum class Kind { Inline, Block, Name };
    enum class Repeat { One, ZeroOrMore, OneOrMore };
    Kind kind;
    Repeat repeat;
    std::string name;
  };

  // Compiles the content expression once. An expression with "|" is a programming
  // error in the contributing extension: alternatives have no meaning here.
  static NodeTypePtr make(NodeTypeSpec spec);

  // A node of `type` whose attrs are the type's defaults with `attrs` laid over them.
  static Node create(const NodeTypePtr& type, const Attrs& attrs = {}, std::vector<Node> children = {});

  // True when the type may hold inline content: its expression has the word "inline"
  // or "text". Text types and types without an expression are not textblocks.
  bool is_textblock() const { return is_textblock_; }
  // Whether the type belongs to the group "block", the only group the content check consults.
  bool is_block() const { return is_block_; }
  const std::vector<ContentTerm>& content_terms() const { return terms_; }
  // Whether `child_type` matches the term's name.
  static bool term_matches(const ContentTerm& term, const NodeType& child_type) {
    switch (term.kind) {
      case ContentTerm::Kind::Inline:
        return child_type.is_inline;
      case ContentTerm::Kind::Block:
        return child_type.is_block_;
      case ContentTerm::Kind::Name:
        return child_type.name == term.name;
    }
    return false;
  }

  explicit NodeType(NodeTypeSpec spec);

 private:
  std::vector<ContentTerm> terms_;
  bool is_textblock_ = false;
  bool is_block_ = false;
};

// The node types and mark types of one editor, each in the order of the extensions that
// contributed them. Copying a schema copies one shared reference.
class Schema {
 public:
  Schema();
  Schema(std::vector<NodeTypePtr> node_types, std::vector<MarkTypePtr> mark_types);
  // The node and mark types of the extensions, concatenated in list order; a name given
  // twice stays twice and lookups find the first.
  static Schema from_extensions(std::span<const std::shared_ptr<const extensions::Extension>> extensions);

  std::span<const NodeTypePtr> node_types() const { return lists_->node_types; }
  std::span<const MarkTypePtr> mark_types() const { return lists_->mark_types; }
  // The first type of that name, or null.
  NodeTypePtr find_node_type(std::string_view name) const;
  MarkTypePtr find_mark_type(std::string_view name) const;
  // The type that structural commands make new blocks of: the first type of the group
  // "block" that is not defining, else the type named "paragraph"; null when neither exists.
  NodeTypePtr default_block_type() const;
  // The first type flagged as text, else the type named "text"; null when neither exists.
  NodeTypePtr text_type() const;

 private:
  struct Lists {
    std::vector<NodeTypePtr> node_types;
    std::vector<MarkTypePtr> mark_types;
  };
  std::shared_ptr<const Lists> lists_;
};

}  // namespace editor_core::model
