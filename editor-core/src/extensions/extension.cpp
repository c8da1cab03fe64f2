/*
 * Lists the default extensions and gathers what a set of extensions contributes, such as Markdown
 * parsers and the types of a schema. Gathering keeps the order of the extensions passed in, so a
 * caller that wants priority order sorts them first.
 */
#include <editor_core/extensions/extension.hpp>

#include "builtin.hpp"

#include <algorithm>

namespace editor_core::extensions {

std::vector<ExtensionPtr> default_extensions() {
  // The order counts where extensions share a chord: an EditorCore built from this list asks the
  // blockquote's Enter before the code block's.
  return {make_doc_extension(),         make_paragraph_extension(),     make_text_extension(),
          make_bold_extension(),        make_italic_extension(),        make_strikethrough_extension(),
          make_underline_extension(),   make_highlight_extension(),     make_code_extension(),
          make_image_extension(),       make_link_extension(),          make_blockquote_extension(),
          make_code_block_extension(),  make_title_extension(),         make_heading_extension(),
          make_bullet_list_extension(), make_list_item_extension(),     make_ordered_list_extension(),
          make_task_list_extension(),   make_task_item_extension(),     make_list_keymap_extension(),
          make_horizontal_rule_extension(), make_table_extension(),     make_table_row_extension(),
          make_table_cell_extension()};
}

std::vector<MarkdownParserPtr> markdown_parsers(std::span<const ExtensionPtr> extensions) {
  std::vector<MarkdownParserPtr> parsers;
  for (const ExtensionPtr& extension : extensions) {
    // The getter returns a vector by value, so moving its elements out leaves the extension as it
    // was.
    for (MarkdownParserPtr& parser : extension->markdown_parsers()) parsers.push_back(std::move(parser));
  }
  return parsers;
}

std::vector<ExtensionPtr> sorted_by_priority(std::span<const ExtensionPtr> extensions) {
  std::vector<ExtensionPtr> sorted(extensions.begin(), extensions.end());
  // Lower numbers come first, and the stable sort keeps equal priorities, such as the default 50,
  // in the order given.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ExtensionPtr& a, const ExtensionPtr& b) { return a->priority() < b->priority(); });
  return sorted;
}

HtmlParseRule empty_node_parse_rule(std::string tags, std::string_view type_name) {
  // The builder keeps a view of the type name, not a copy, so the name must outlive the rule;
  // string literals do.
  auto build = [type_name](std::string_view, const std::map<std::string, std::string, std::less<>>&,
                           const model::Schema& schema) -> std::optional<Node> {
    model::NodeTypePtr type = schema.find_node_type(type_name);
    if (!type) return std::nullopt;
    return model::NodeType::create(type);
  };
  return HtmlParseRule{std::move(tags), std::make_shared<const HtmlNodeBuilder>(std::move(build))};
}

}  // namespace editor_core::extensions

namespace editor_core::model {

Schema Schema::from_extensions(std::span<const std::shared_ptr<const extensions::Extension>> extensions) {
  std::vector<NodeTypePtr> node_types;
  std::vector<MarkTypePtr> mark_types;
  for (const auto& extension : extensions) {
    for (auto& type : extension->node_types()) node_types.push_back(std::move(type));
    for (auto& type : extension->mark_types()) mark_types.push_back(std::move(type));
  }
  return Schema(std::move(node_types), std::move(mark_types));
}

}  // namespace editor_core::model
