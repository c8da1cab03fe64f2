/*
 * Contributes the text node; its inline group lets it stand where a content rule says inline*.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_text_extension() {
  return std::make_shared<const ContributingExtension>(
      "text", Contribution{.node_types = {model::NodeType::make(
                               {.name = "text", .group = "inline", .is_text = true, .is_inline = true})}});
}

}  // namespace editor_core::extensions
