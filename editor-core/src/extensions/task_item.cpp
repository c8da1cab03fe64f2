/*
 * Contributes the task_item node: like list_item it starts with a paragraph that blocks may
 * follow, and it adds a checked attribute that is false by default.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_task_item_extension() {
  return std::make_shared<const ContributingExtension>(
      "task_item", Contribution{.node_types = {model::NodeType::make({.name = "task_item",
                                                                      .content = "paragraph block*",
                                                                      .default_attrs = {{"checked", false}},
                                                                      .defining = true})}});
}

}  // namespace editor_core::extensions
