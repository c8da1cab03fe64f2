/*
 * Defines the document's root node: one title followed by at least one block.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_doc_extension() {
  return std::make_shared<const ContributingExtension>(
      "doc", Contribution{.node_types = {model::NodeType::make({.name = "doc", .content = "title block+"})}});
}

}  // namespace editor_core::extensions
