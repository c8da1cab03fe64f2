// The errors of document editing operations. Each renders the exact text that the
// editor shows or logs; callers propagate them with VARLO_TRY or ignore them.
#pragma once

#include <string>

namespace editor_core::model {

class ModelError {
 public:
  enum class Kind {
    // A node's children do not match its type's content expression; the detail is
    // the expression as written.
    ContentMismatch,
    // A node type the operation needs is missing from the schema; the detail is its name.
    NodeTypeNotFound,
    // A block carries a mark; the detail is the mark's name, the node is the block's type.
    MarkNotAllowed,
  };

  static ModelError content_mismatch(std::string expression) {
    return ModelError(Kind::ContentMismatch, std::move(expression));
  }
  static ModelError node_type_not_found(std::string name) { return ModelError(Kind::NodeTypeNotFound, std::move(name)); }
  static ModelError mark_not_allowed(std::string mark_name, std::string node_name) {
    ModelError error(Kind::MarkNotAllowed, std::move(mark_name));
    error.node_name_ = std::move(node_name);
    return error;
  }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string message() const;

  friend bool operator==(const ModelError&, const ModelError&) = default;

 private:
  ModelError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
  std::string node_name_;
};

// Why a JSON value does not read as a node (Node::from_json).
class NodeJsonError {
 public:
  enum class Kind {
    // Not an object, or no string "type".
    MissingType,
    // The schema has no node type of that name; the detail is the name.
    UnknownNodeType,
    // Nodes nested deeper than Node::kMaxJsonDepth.
    TooDeep,
  };

  static NodeJsonError missing_type() { return NodeJsonError(Kind::MissingType, {}); }
  static NodeJsonError unknown_node_type(std::string name) { return NodeJsonError(Kind::UnknownNodeType, std::move(name)); }
  static NodeJsonError too_deep() { return NodeJsonError(Kind::TooDeep, {}); }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string message() const;

  friend bool operator==(const NodeJsonError&, const NodeJsonError&) = default;

 private:
  NodeJsonError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

}  // namespace editor_core::model
