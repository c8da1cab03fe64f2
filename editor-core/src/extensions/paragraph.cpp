/*
 * Contributes the paragraph block with its markdown and HTML writers. Its content is inline*, so a
 * paragraph with no children is valid, and p elements map to it.
 */
#include "builtin.hpp"

#include <editor_core/html/blocks.hpp>
#include <editor_core/markdown/blocks.hpp>

namespace editor_core::extensions {

ExtensionPtr make_paragraph_extension() {
  return std::make_shared<const ContributingExtension>(
      "paragraph",
      Contribution{.node_types = {model::NodeType::make({.name = "paragraph", .content = "inline*", .group = "block", .markdown_writer = markdown::paragraph::write})},
                   .html_writer = shared_html_writer(html::paragraph::write),
                   .html_parse_rule = empty_node_parse_rule("p", "paragraph")});
}

}  // namespace editor_core::extensions
