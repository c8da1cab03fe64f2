/*
 * Contributes the title node, which takes inline content and has its own commands for Enter and
 * Backspace. It names no group, so a content rule of block* does not admit it, and it brings an
 * HTML writer but no HTML parse rule.
 */
#include "builtin.hpp"

#include <editor_core/html/blocks.hpp>
#include <editor_core/model/block_key_commands.hpp>

namespace editor_core::extensions {

ExtensionPtr make_title_extension() {
  return std::make_shared<const ContributingExtension>(
      "title", Contribution{.node_types = {model::NodeType::make(
                                {.name = "title", .content = "inline*", .defining = true})},
                            .keymap =
                                [] {
                                  return std::map<std::string, CommandPtr, std::less<>>{
                                      {"Enter", shared_command(model::title::enter)},
                                      {"Backspace", shared_command(model::title::backspace)}};
                                },
                            .text_style = fixed_text_style({"", 2.0}),
                            .html_writer = shared_html_writer(html::title::write)});
}

}  // namespace editor_core::extensions
