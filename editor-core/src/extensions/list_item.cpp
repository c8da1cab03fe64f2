/*
 * Contributes the list_item node, whose content starts with one paragraph and may continue with
 * further blocks.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_list_item_extension() {
  return std::make_shared<const ContributingExtension>(
      "list_item", Contribution{.node_types = {model::NodeType::make(
                                    {.name = "list_item", .content = "paragraph block*", .defining = true})}});
}

}  // namespace editor_core::extensions
