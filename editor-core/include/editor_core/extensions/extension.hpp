// The editor is assembled from extensions: each contributes node and mark types and the
// behaviour bound to them (keys, named commands, markdown and HTML readers and writers,
// clipboard hooks, text styles, toolbar entries). An extension overrides only what it
// contributes; every other operation answers its default. Extensions hold no state of
// their own (the heading extension keeps its levels) and are shared, immutable, between
// threads; the values they return are fresh and owned by the caller.
#pragma once

#include <editor_core/extensions/input_rule.hpp>
#include <editor_core/markdown/document.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/node.hpp>
#include <editor_core/model/slice.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor_core::extensions {

using model::Command;
using model::Node;
using CommandPtr = std::shared_ptr<const Command>;

using markdown::MarkdownBlockParser;
using markdown::MarkdownParserPtr;

// What an extension makes of a copied fragment.
struct CopyOutcome {
  enum class Kind {
    // Copied as the plain text of `replacement`.
    Replacement,
    // Copied as HTML; the widget derives the plain text.
    Html,
    // Copied as plain text only.
    Text,
    NotHandled,
  };
  Kind kind = Kind::NotHandled;
  model::Fragment replacement;
  std::string text;

  friend bool operator==(const CopyOutcome&, const CopyOutcome&) = default;
};

// The clipboard content offered to the paste hooks.
struct PasteContent {
  enum class Kind { Html, Text };
  Kind kind = Kind::Text;
  std::string text;
};

// How a block is laid out: a prefix drawn before its text and a factor on the base font size.
struct TextStyle {
  std::string prefix;
  double scale = 1.0;

  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};
using TextStyleFn = std::function<TextStyle(const Node&)>;

using HtmlWriter = std::function<std::string(const Node&)>;
// Given the matched tag name, the element's attributes and the schema, a node of the
// extension's type without children, or nothing.
using HtmlNodeBuilder = std::function<std::optional<Node>(
    std::string_view tag, const std::map<std::string, std::string, std::less<>>& attrs, const model::Schema& schema)>;
struct HtmlParseRule {
  // One tag name, or several separated by commas ("h1,h2,h3,h4,h5,h6").
  std::string tags;
  std::shared_ptr<const HtmlNodeBuilder> build;
};

struct ToolbarItem {
  std::string_view id;
  std::string_view icon;

  friend bool operator==(const ToolbarItem&, const ToolbarItem&) = default;
};

class Extension {
 public:
  virtual ~Extension() = default;

  virtual std::string_view name() const = 0;
  virtual std::vector<model::NodeTypePtr> node_types() const { return {}; }
  virtual std::vector<model::MarkTypePtr> mark_types() const { return {}; }
  // Key chord to command; chords as written in model::Keymap.
  virtual std::map<std::string, CommandPtr, std::less<>> keymap() const { return {}; }
  // Command name ("toggleBold", "setHeading2") to command.
  virtual std::map<std::string, CommandPtr, std::less<>> commands() const { return {}; }
  // The block parsers the markdown reader offers each line, in this order.
  virtual std::vector<MarkdownParserPtr> markdown_parsers() const { return {}; }
  virtual std::vector<InputRule> input_rules() const { return {}; }
  virtual CopyOutcome handle_copy(const model::Fragment&) const { return {}; }
  virtual std::optional<model::Slice> handle_paste(const PasteContent&) const { return std::nullopt; }
  virtual std::vector<std::string> html_tags() const { return {}; }
  // Lower numbers are asked first by the copy and paste hooks.
  virtual std::int32_t priority() const { return 50; }
  virtual std::shared_ptr<const TextStyleFn> text_style() const { return nullptr; }
  virtual std::shared_ptr<const HtmlWriter> html_writer() const { return nullptr; }
  virtual std::optional<HtmlParseRule> html_parse_rule() const { return std::nullopt; }
  virtual std::optional<ToolbarItem> toolbar_item() const { return std::nullopt; }
  virtual bool is_openable_link(const model::Mark&) const { return false; }
  virtual bool is_clickable_mark(const model::Mark&) const { return false; }
  virtual bool is_node_selectable(const Node&) const { return false; }
};
using ExtensionPtr = std::shared_ptr<const Extension>;

// The 25 extensions of every editor, in the order that decides the order of types,
// rules and parsers and breaks priority ties: doc, paragraph, text, bold, italic,
// strikethrough, underline, highlight, code, image, link, blockquote, code_block, title,
// heading (levels 1 to 6), bullet_list, list_item, ordered_list, task_list, task_item,
// list_keymap, horizontal_rule, table, table_row, table_cell.
std::vector<ExtensionPtr> default_extensions();

// The block parsers of the extensions, in list order: what parse_document is given.
std::vector<MarkdownParserPtr> markdown_parsers(std::span<const ExtensionPtr> extensions);

// The extensions in the order the copy and paste hooks ask them: by ascending priority,
// list order kept among equal priorities.
std::vector<ExtensionPtr> sorted_by_priority(std::span<const ExtensionPtr> extensions);

}  // namespace editor_core::extensions
