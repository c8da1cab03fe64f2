#include <editor_core/model/error.hpp>

#include <fmt/format.h>

namespace editor_core::model {

std::string ModelError::message() const {
  switch (kind_) {
    case Kind::ContentMismatch:
      return fmt::format("Content doesn't match schema: expected '{}'", detail_);
    case Kind::NodeTypeNotFound:
      return fmt::format("{} node type not found", detail_);
  }
  return detail_;
}

}  // namespace editor_core::model
