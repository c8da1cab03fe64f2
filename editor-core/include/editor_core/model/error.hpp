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
  };

  static ModelError content_mismatch(std::string expression) {
    return ModelError(Kind::ContentMismatch, std::move(expression));
  }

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
