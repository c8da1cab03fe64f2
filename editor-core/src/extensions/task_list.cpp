/*
 * Contributes the task_list block of one or more task_item nodes, with its markdown reader and
 * writer.
 */
#include "builtin.hpp"

#include <editor_core/markdown/blocks.hpp>

namespace editor_core::extensions {

// The input rule accepts empty brackets with or without blanks inside, so [] and [ ] followed by a
// blank match while [x] does not.
ExtensionPtr make_task_list_extension() {
  return std::make_shared<const ContributingExtension>(
      "task_list",
      Contribution{.node_types = {model::NodeType::make(
                       {.name = "task_list", .content = "task_item+", .group = "block", .markdown_writer = markdown::task_list::write})},
                   .text_style = fixed_text_style({"\u2610 ", 1.0}),
                   .toolbar_item = ToolbarItem{"task-list", "list-check.svg"},
                   .input_rules = {InputRule::block("task_list", R"(^\s*\[\s*\]\s)")},
                   .markdown_parsers = {MarkdownBlockParser::make(markdown::task_list::parse)}});
}

}  // namespace editor_core::extensions
