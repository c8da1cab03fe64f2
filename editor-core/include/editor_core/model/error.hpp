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
  };

  static ModelError content_mismatch(std::string expression) {
    return ModelError(Kind::ContentMismatch, std::move(expression));
  }
  static ModelError node_type_not_found(std::string name) { return ModelError(Kind::NodeTypeNotFound, std::move(name)); }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string message() const;

  friend bool operator==(const ModelError&, const ModelError&) = default;

 private:
  ModelError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

}  // namespace editor_core::model
