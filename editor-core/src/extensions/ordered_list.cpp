#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_ordered_list_extension() {
  return std::make_shared<const ContributingExtension>(
      "ordered_list",
      Contribution{.node_types = {model::NodeType::make(
                       {.name = "ordered_list", .content = "list_item+", .group = "block"})},
                   .text_style = fixed_text_style({"1. ", 1.0}),
                   .toolbar_item = ToolbarItem{"ordered-list", "list-ol.svg"},
                   .input_rules = {InputRule::block("ordered_list", R"(^\s*1\.\s)")}});
}

}  // namespace editor_core::extensions
