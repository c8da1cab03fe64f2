#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_task_list_extension() {
  return std::make_shared<const ContributingExtension>(
      "task_list",
      Contribution{.node_types = {model::NodeType::make(
                       {.name = "task_list", .content = "task_item+", .group = "block"})},
                   .text_style = fixed_text_style({"\u2610 ", 1.0}),
                   .toolbar_item = ToolbarItem{"task-list", "list-check.svg"},
                   .input_rules = {InputRule::block("task_list", R"(^\s*\[\s*\]\s)")}});
}

}  // namespace editor_core::extensions
