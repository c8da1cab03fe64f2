/*
 * Contributes the table_row node, the level between table and table_cell; a row needs at least one
 * cell, and tr elements map to it.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_table_row_extension() {
  return std::make_shared<const ContributingExtension>(
      "table_row", Contribution{.node_types = {model::NodeType::make({.name = "table_row", .content = "table_cell+"})},
                                .html_tags = {"tr"},
                                .html_parse_rule = empty_node_parse_rule("tr", "table_row")});
}

}  // namespace editor_core::extensions
