/*
 * Contributes the table_cell node, which holds at least one block. Both td and th lead to this one
 * type.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_table_cell_extension() {
  return std::make_shared<const ContributingExtension>(
      "table_cell", Contribution{.node_types = {model::NodeType::make({.name = "table_cell", .content = "block+"})},
                                 .html_tags = {"td", "th"},
                                 .html_parse_rule = empty_node_parse_rule("td,th", "table_cell")});
}

}  // namespace editor_core::extensions
