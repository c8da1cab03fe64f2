/*
 * Builds the extension that lets a line of exactly three hyphens become a horizontal_rule node,
 * both through the input rule and through markdown::horizontal_rule::parse when markdown is read.
 */
#include "builtin.hpp"

#include <editor_core/markdown/blocks.hpp>
#include <editor_core/model/horizontal_rule.hpp>

namespace editor_core::extensions {

ExtensionPtr make_horizontal_rule_extension() {
  return std::make_shared<const ContributingExtension>(
      "horizontal_rule", Contribution{.node_types = model::horizontal_rule::node_types(),
                   .input_rules = {InputRule::node("horizontal_rule", "^---$")},
                   .markdown_parsers = {MarkdownBlockParser::make(markdown::horizontal_rule::parse)}});
}

}  // namespace editor_core::extensions
