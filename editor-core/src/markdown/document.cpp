/*
 * Turns markdown text into a document node, line by line. The text is cut into lines, and at each
 * position the block parsers are offered the current line together with those after it. The match
 * says how many lines to skip, and a line no parser takes becomes a paragraph through the inline
 * reader. Schema types that are missing come back as errors, while a parser's impossible line
 * count ends the process.
 */
#include <editor_core/markdown/document.hpp>

#include <editor_core/model/step.hpp>

#include <cstdio>
#include <cstdlib>

#include "markdown/text.hpp"

namespace editor_core::markdown {

using model::Node;
using model::NodeType;
using model::NodeTypePtr;
using model::Schema;

// The views point into `text`, so its storage must outlive them. A final '\n' adds no empty line
// after it: "a\n" gives one line, "a\n\nb" three.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t length = end - start;
    // For "a\r\nb", `end` is 2 and the length drops from 2 to 1. The length check keeps `end - 1`
    // from wrapping when the text starts with '\n'.
    if (length > 0 && text[end - 1] == '\r') --length;
    lines.push_back(text.substr(start, length));
    start = end + 1;
  }
  return lines;
}

std::expected<Node, MarkdownError> read_paragraph(std::string_view text, const Schema& schema) {
  NodeTypePtr block_type = schema.default_block_type();
  if (!block_type) return std::unexpected(MarkdownError::DefaultTextBlockNotFound);
  // `parse_inline` returns no nodes for empty text; this branch gives the block one empty text
  // child instead.
  if (is_zero_width_only(text)) {
    NodeTypePtr text_type = schema.text_type();
    if (!text_type) return std::unexpected(MarkdownError::TextTypeNotFound);
    return NodeType::create(block_type, {}, {Node::text(text_type, "")});
  }
  auto inline_nodes = parse_inline(text, schema);
  if (!inline_nodes) return std::unexpected(inline_nodes.error());
  // The span reader leaves a run of literal delimiters as several texts; the editor keeps
  // equal neighbours as one.
  model::merge_adjacent_text(*inline_nodes);
  return NodeType::create(block_type, {}, std::move(*inline_nodes));
}

std::expected<Node, MarkdownError> parse_document(std::string_view text, const Schema& schema,
                                                  MarkdownParsers parsers) {
  NodeTypePtr doc_type = schema.find_node_type("doc");
  if (!doc_type) return std::unexpected(MarkdownError::DocTypeNotFound);
  const std::vector<std::string_view> lines = split_lines(text);
  const std::span<const std::string_view> all(lines);
  std::vector<Node> blocks;
  std::size_t i = 0;
  while (i < lines.size()) {
    std::size_t consumed = 0;
    // Order matters: the first parser to match takes the lines, and later ones are not asked.
    for (const MarkdownParserPtr& parser : parsers) {
      BlockMatch match = parser->parse(lines[i], all.subspan(i), schema, parsers);
      if (!match) continue;
      consumed = match->second;
      // A parser that consumed nothing would hold the reader on this line forever.
      if (consumed == 0 || consumed > lines.size() - i) {
        std::fprintf(stderr, "markdown block parser answered %zu lines at line %zu of %zu\n", consumed, i,
                     lines.size());
        std::abort();
      }
      blocks.push_back(std::move(match->first));
      break;
    }
    // Zero now means only that no parser matched. Adjacent plain lines are not joined: each
    // becomes its own paragraph, and blank ones yield no block.
    if (consumed == 0) {
      consumed = 1;
      if (!is_blank(lines[i])) {
        auto paragraph = read_paragraph(lines[i], schema);
        if (!paragraph) return std::unexpected(paragraph.error());
        blocks.push_back(std::move(*paragraph));
      }
    }
    i += consumed;
  }
  // Empty or all-blank text still yields a document with one empty default block.
  if (blocks.empty()) {
    NodeTypePtr block_type = schema.default_block_type();
    if (!block_type) return std::unexpected(MarkdownError::DefaultTextBlockNotFound);
    blocks.push_back(Node::new_empty(block_type));
  }
  return NodeType::create(doc_type, {}, std::move(blocks));
}

}  // namespace editor_core::markdown
