// The walks of the HTML import over gumbo's tree, shared by the block and inline walks
// (html_import.cpp) and the lists and tables (html_import_lists.cpp). Every walk takes an
// element and its depth below the fragment's root; a child deeper than kMaxImportDepth is
// read as a text holding its element_text, so the walks recurse at most that deep.
#pragma once

#include <editor_core/clipboard/html_context.hpp>
#include <editor_core/clipboard/html_import.hpp>
#include <editor_core/model/node.hpp>

#include "html_fragment.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor_core::clipboard::import {

using model::Node;
using Nodes = std::vector<Node>;

// The text of all text nodes below `element` in document order, without recursion;
// "style" and "script" elements add nothing.
std::string element_text(const GumboNode& element);

// A text of the HTML with its white space runs collapsed (Unicode White_Space): none for
// an empty text, " " for white space alone, else the words joined by single spaces with
// one space kept at either end where the text had white space.
struct NormalizedText {
  std::string text;
  bool has_words = false;
};
std::optional<NormalizedText> normalize_text(std::string_view text);

bool any_not_blank(std::span<const Node> nodes);

bool is_skipped_element(const GumboElement& element);

// The mark an element stands for in inline content.
enum class MarkElement { None, Span, Bold, Italic, Underline, Strikethrough, Code, Highlight, Link };
inline constexpr std::size_t kMarkElements = 9;
MarkElement mark_element(GumboTag tag);

class Importer {
 public:
  Importer(const model::Schema& schema, const HtmlContext& context);

  bool has_text_type() const { return text_ != nullptr; }

  Nodes parse_blocks(const GumboNode& element, std::size_t depth) const;
  std::optional<Node> parse_block_element(const GumboNode& element, std::size_t depth) const;
  // Appends the inline nodes of the element's children, each carrying `marks`.
  void parse_inline(const GumboNode& element, std::size_t depth, model::MarkList& marks, Nodes& out) const;
  Nodes parse_inline(const GumboNode& element, std::size_t depth) const;

  Nodes parse_list_item(const GumboNode& element, std::size_t depth) const;
  Nodes parse_task_items(const GumboNode& element, std::size_t depth) const;
  std::optional<Node> parse_task_item(const GumboNode& element, std::size_t depth) const;
  void parse_table_rows(const GumboNode& element, std::size_t depth, Nodes& rows) const;

  // The mark of an element, when it is a mark element whose mark the schema has.
  std::optional<model::Mark> mark_of(const GumboElement& element, MarkElement kind) const;

 private:
  std::optional<Node> parse_list(const GumboNode& element, std::size_t depth) const;
  std::optional<Node> parse_table(const GumboNode& element, std::size_t depth) const;
  std::optional<Node> parse_blockquote(const GumboNode& element, std::size_t depth) const;
  std::optional<Node> parse_by_rule(const GumboNode& element, std::size_t depth) const;
  Node table_cell(const GumboNode& element, std::size_t depth) const;
  Node text(std::string value, const model::MarkList& marks = {}) const;
  Node paragraph(Nodes children) const;

  const model::Schema& schema_;
  const HtmlContext& context_;
  model::NodeTypePtr text_;
  model::NodeTypePtr paragraph_;
  model::NodeTypePtr bullet_list_;
  model::NodeTypePtr ordered_list_;
  model::NodeTypePtr list_item_;
  model::NodeTypePtr task_list_;
  model::NodeTypePtr task_item_;
  model::NodeTypePtr blockquote_;
  model::NodeTypePtr table_;
  model::NodeTypePtr table_row_;
  model::NodeTypePtr table_cell_;
  // The schema's mark type of each MarkElement, null where there is none.
  std::array<model::MarkTypePtr, kMarkElements> marks_;
};

// How a child of an element is read by the walks: a text (a text node, or an element too
// deep to walk, read as its text), an element to walk, or nothing (comments, document
// types, skipped elements).
struct ChildView {
  enum class Kind { Text, Element, Ignored };
  Kind kind = Kind::Ignored;
  std::string_view text;
  const GumboNode* node = nullptr;
  std::string deep_text;
};
// `depth` is the depth of the child.
void view_child(const GumboNode& child, std::size_t depth, ChildView& view);

}  // namespace editor_core::clipboard::import
