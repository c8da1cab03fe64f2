#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_table_extension() {
  return std::make_shared<const ContributingExtension>(
      "table", Contribution{.node_types = {model::NodeType::make({.name = "table",
                                                                  .content = "table_row+",
                                                                  .group = "block",
                                                                  .default_attrs = {{"num_columns", 2},
                                                                                    {"col_widths", nullptr}}})},
                            .html_tags = {"table"},
                            .toolbar_item = ToolbarItem{"table", "table.svg"},
                   .input_rules = {InputRule::node("table", R"(^\|table\s$)")}});
}

}  // namespace editor_core::extensions
