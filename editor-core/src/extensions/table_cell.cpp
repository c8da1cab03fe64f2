#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_table_cell_extension() {
  return std::make_shared<const ContributingExtension>(
      "table_cell", Contribution{.node_types = {model::NodeType::make({.name = "table_cell", .content = "block+"})},
                                 .html_tags = {"td", "th"}});
}

}  // namespace editor_core::extensions
