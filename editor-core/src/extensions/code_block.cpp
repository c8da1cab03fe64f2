/*
 * Defines the code block, whose content is text alone, possibly empty, with its own Enter and
 * Backspace handling. It is read from Markdown fences and from pre elements, which become an empty
 * node of this type.
 */
#include "builtin.hpp"

#include <editor_core/markdown/blocks.hpp>
#include <editor_core/model/block_key_commands.hpp>

namespace editor_core::extensions {

ExtensionPtr make_code_block_extension() {
  // The shorthand needs whitespace right after the three backticks, so "```" followed by a letter
  // doesn't match.
  return std::make_shared<const ContributingExtension>(
      "code_block",
      Contribution{.node_types = {model::NodeType::make({.name = "code_block",
                                                         .content = "text*",
                                                         .group = "block",
                                                         .markdown_writer = markdown::code_block::to_markdown,
                                                         .code = true,
                                                         .defining = true})},
                   .keymap = [] {
                     // EditorCore puts its base Enter and Backspace commands after these, so they
                     // get their turn when these decline.
                     return std::map<std::string, CommandPtr, std::less<>>{
                         {"Enter", shared_command(model::code_block::insert_newline)},
                         {"Backspace", shared_command(model::code_block::backspace)}};
                   },
                   .html_tags = {"pre"},
                   .text_style = fixed_text_style({"", 0.85}),
                   .toolbar_item = ToolbarItem{"code", "code.svg"},
                   .input_rules = {InputRule::block("code_block", R"(^```\s)")},
                   .markdown_parsers = {MarkdownBlockParser::make(markdown::code_block::parse_fence)},
                   .html_parse_rule = empty_node_parse_rule("pre", "code_block")});
}

}  // namespace editor_core::extensions
