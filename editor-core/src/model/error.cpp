/*
 * Turns the kind of a model or node JSON error into its message text, with the stored details
 * filled in.
 */
#include <editor_core/model/error.hpp>

#include <fmt/format.h>

namespace editor_core::model {

std::string ModelError::message() const {
  switch (kind_) {
    case Kind::ContentMismatch:
      return fmt::format("Content doesn't match schema: expected '{}'", detail_);
    case Kind::NodeTypeNotFound:
      return fmt::format("{} node type not found", detail_);
    case Kind::MarkNotAllowed:
      return fmt::format("Mark '{}' not allowed on node '{}'", detail_, node_name_);
  }
  // Reached only when `kind_` holds none of the values listed above; the raw detail then serves as
  // the message.
  return detail_;
}

std::string NodeJsonError::message() const {
  switch (kind_) {
    case Kind::MissingType:
      return "Missing type";
    case Kind::UnknownNodeType:
      return fmt::format("Unknown node type: {}", detail_);
    case Kind::TooDeep:
      return "Nodes nested too deeply";
  }
  return detail_;
}

}  // namespace editor_core::model
