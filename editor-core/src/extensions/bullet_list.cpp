/*
 * Defines the bullet list block, which holds one or more list items, with its Markdown reader and
 * writer.
 */
#include "builtin.hpp"

#include <editor_core/markdown/blocks.hpp>

namespace editor_core::extensions {

ExtensionPtr make_bullet_list_extension() {
  // Typing "- " or "* " at the start matches the shorthand. No HTML parse rule is set, so the
  // extension answers with none.
  return std::make_shared<const ContributingExtension>(
      "bullet_list",
      Contribution{.node_types = {model::NodeType::make(
                       {.name = "bullet_list", .content = "list_item+", .group = "block", .markdown_writer = markdown::bullet_list::write})},
                   .text_style = fixed_text_style({"\u2022 ", 1.0}),
                   .toolbar_item = ToolbarItem{"bullet-list", "list-ul.svg"},
                   .input_rules = {InputRule::block("bullet_list", R"(^\s*[-*]\s)")},
                   .markdown_parsers = {MarkdownBlockParser::make(markdown::bullet_list::parse)}});
}

}  // namespace editor_core::extensions
