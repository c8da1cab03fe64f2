// The factories of the default extensions (one file each) and the pieces they share.
#pragma once

#include <editor_core/extensions/extension.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace editor_core::extensions {

inline CommandPtr shared_command(Command command) { return std::make_shared<const Command>(std::move(command)); }

// What a simple extension contributes besides its name; everything left empty answers the
// interface's default.
struct Contribution {
  std::vector<model::NodeTypePtr> node_types;
  std::vector<model::MarkTypePtr> mark_types;
  std::function<std::map<std::string, CommandPtr, std::less<>>()> keymap;
  std::function<std::map<std::string, CommandPtr, std::less<>>()> commands;
  std::vector<std::string> html_tags;
  std::int32_t priority = 50;
  std::shared_ptr<const TextStyleFn> text_style;
  std::optional<ToolbarItem> toolbar_item;
  std::vector<InputRule> input_rules;
  std::vector<MarkdownParserPtr> markdown_parsers;
  std::shared_ptr<const HtmlWriter> html_writer;
  std::optional<HtmlParseRule> html_parse_rule;
};

// An extension made of a Contribution.
class ContributingExtension : public Extension {
 public:
  ContributingExtension(std::string_view name, Contribution contribution)
      : name_(name), contribution_(std::move(contribution)) {}

  std::string_view name() const override { return name_; }
  std::vector<model::NodeTypePtr> node_types() const override { return contribution_.node_types; }
  std::vector<model::MarkTypePtr> mark_types() const override { return contribution_.mark_types; }
  std::map<std::string, CommandPtr, std::less<>> keymap() const override {
    return contribution_.keymap ? contribution_.keymap() : std::map<std::string, CommandPtr, std::less<>>{};
  }
  std::map<std::string, CommandPtr, std::less<>> commands() const override {
    return contribution_.commands ? contribution_.commands() : std::map<std::string, CommandPtr, std::less<>>{};
  }
  std::vector<std::string> html_tags() const override { return contribution_.html_tags; }
  std::int32_t priority() const override { return contribution_.priority; }
  std::shared_ptr<const TextStyleFn> text_style() const override { return contribution_.text_style; }
  std::optional<ToolbarItem> toolbar_item() const override { return contribution_.toolbar_item; }
  std::vector<InputRule> input_rules() const override { return contribution_.input_rules; }
  std::vector<MarkdownParserPtr> markdown_parsers() const override { return contribution_.markdown_parsers; }
  std::shared_ptr<const HtmlWriter> html_writer() const override { return contribution_.html_writer; }
  std::optional<HtmlParseRule> html_parse_rule() const override { return contribution_.html_parse_rule; }

 private:
  std::string_view name_;
  Contribution contribution_;
};

inline std::shared_ptr<const HtmlWriter> shared_html_writer(HtmlWriter writer) {
  return std::make_shared<const HtmlWriter>(std::move(writer));
}

// The parse rule of a block type whose HTML elements carry nothing it keeps: an empty node
// of the schema's type named `type_name`, nothing when the schema lacks it.
HtmlParseRule empty_node_parse_rule(std::string tags, std::string_view type_name);

inline std::shared_ptr<const TextStyleFn> fixed_text_style(TextStyle style) {
  return std::make_shared<const TextStyleFn>([style](const model::Node&) { return style; });
}

ExtensionPtr make_doc_extension();
ExtensionPtr make_paragraph_extension();
ExtensionPtr make_text_extension();
// A mark extension: one mark type, its key toggling it, and its set, toggle and unset
// commands named after `title` ("setBold", "toggleBold", "unsetBold").
struct MarkExtensionSpec {
  std::string_view name;
  std::string_view title;
  std::vector<std::string> parse_tags;
  std::string (*html_tag)();
  std::string_view chord;
  std::optional<ToolbarItem> toolbar_item;
  // The typed shorthand that gives text the mark.
  std::string_view input_pattern;
};
ExtensionPtr make_mark_extension(MarkExtensionSpec spec);
ExtensionPtr make_bold_extension();
ExtensionPtr make_italic_extension();
ExtensionPtr make_strikethrough_extension();
ExtensionPtr make_underline_extension();
ExtensionPtr make_highlight_extension();
ExtensionPtr make_code_extension();
ExtensionPtr make_image_extension();
ExtensionPtr make_link_extension();
ExtensionPtr make_blockquote_extension();
ExtensionPtr make_code_block_extension();
ExtensionPtr make_title_extension();
ExtensionPtr make_heading_extension();
ExtensionPtr make_bullet_list_extension();
ExtensionPtr make_list_item_extension();
ExtensionPtr make_ordered_list_extension();
ExtensionPtr make_task_list_extension();
ExtensionPtr make_task_item_extension();
ExtensionPtr make_list_keymap_extension();
ExtensionPtr make_horizontal_rule_extension();
ExtensionPtr make_table_extension();
ExtensionPtr make_table_row_extension();
ExtensionPtr make_table_cell_extension();

}  // namespace editor_core::extensions
