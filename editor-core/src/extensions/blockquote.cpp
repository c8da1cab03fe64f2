/*
 * Defines the quote block, which holds one or more blocks, along with its Markdown and HTML
 * reading, toolbar item and Enter key. The keymap is a function, so its commands are built when
 * asked for.
 */
#include "builtin.hpp"

#include <editor_core/markdown/blocks.hpp>
#include <editor_core/model/block_key_commands.hpp>

namespace editor_core::extensions {

ExtensionPtr make_blockquote_extension() {
  // The typed shorthand is "> " at the start, with leading whitespace allowed; without whitespace
  // after the sign it doesn't match.
  return std::make_shared<const ContributingExtension>(
      "blockquote",
      Contribution{.node_types = {model::NodeType::make(
                       {.name = "blockquote",
                        .content = "block+",
                        .group = "block",
                        .markdown_writer = markdown::blockquote::write,
                        .defining = true})},
                   .keymap = [] {
                     return std::map<std::string, CommandPtr, std::less<>>{
                         {"Enter", shared_command(model::blockquote::enter)}};
                   },
                   .toolbar_item = ToolbarItem{"blockquote", "quote-left.svg"},
                   .input_rules = {InputRule::block("blockquote", R"(^\s*>\s)")},
                   .markdown_parsers = {MarkdownBlockParser::make(markdown::blockquote::parse)},
                   .html_parse_rule = empty_node_parse_rule("blockquote", "blockquote")});
}

}  // namespace editor_core::extensions
