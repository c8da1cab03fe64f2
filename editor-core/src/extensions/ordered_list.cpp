/*
 * Contributes the ordered_list block, which holds one or more list_item nodes, with its markdown
 * reader and writer.
 */
#include "builtin.hpp"

#include <editor_core/markdown/blocks.hpp>

namespace editor_core::extensions {

// The input rule takes optional blanks, then 1, a dot and one blank, so typing 2. does not match
// it.
ExtensionPtr make_ordered_list_extension() {
  return std::make_shared<const ContributingExtension>(
      "ordered_list",
      Contribution{.node_types = {model::NodeType::make(
                       {.name = "ordered_list", .content = "list_item+", .group = "block", .markdown_writer = markdown::ordered_list::write})},
                   .text_style = fixed_text_style({"1. ", 1.0}),
                   .toolbar_item = ToolbarItem{"ordered-list", "list-ol.svg"},
                   .input_rules = {InputRule::block("ordered_list", R"(^\s*1\.\s)")},
                   .markdown_parsers = {MarkdownBlockParser::make(markdown::ordered_list::parse)}});
}

}  // namespace editor_core::extensions
