// Reading a whole markdown text (the assistant's insert and replace tools) into a run of
// blocks. The reader is line based: it offers each line to the block parsers that the
// extensions contribute, in extension order, and every other non-blank line becomes a
// paragraph of inline markdown. Parsers are shared, immutable and may be used from any
// thread; a read uses one thread.
#pragma once

#include <editor_core/markdown/inline.hpp>
#include <editor_core/model/node.hpp>
#include <editor_core/model/node_type.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace editor_core::markdown {

class MarkdownBlockParser;
using MarkdownParserPtr = std::shared_ptr<const MarkdownBlockParser>;
using MarkdownParsers = std::span<const MarkdownParserPtr>;
// A block read, with the number of lines it consumed (at least one).
using BlockMatch = std::optional<std::pair<model::Node, std::size_t>>;

// Reads one kind of block. `parse` gets the current line, the lines from it to the end
// (current first), the schema, and every parser, so that a block can read its inner
// content (a table cell's) with the same parsers. It answers nothing when the line does
// not open its kind of block, and never a match that consumes no line.
class MarkdownBlockParser {
 public:
  using Parse = std::function<BlockMatch(std::string_view line, std::span<const std::string_view> lines,
                                         const model::Schema& schema, MarkdownParsers parsers)>;

  explicit MarkdownBlockParser(Parse parse) : parse_(std::move(parse)) {}
  static MarkdownParserPtr make(Parse parse) { return std::make_shared<const MarkdownBlockParser>(std::move(parse)); }

  BlockMatch parse(std::string_view line, std::span<const std::string_view> lines, const model::Schema& schema,
                   MarkdownParsers parsers) const {
    return parse_(line, lines, schema, parsers);
  }

 private:
  Parse parse_;
};

// The lines of a text: split at "\n", a "\r" right before it dropped; a final "\n" makes
// no empty last line and an empty text has no lines. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// A "doc" node holding the blocks read, without a title; one empty default block when
// the text has none. Fails only on a schema without "doc", a default block type or a
// text type.
std::expected<model::Node, MarkdownError> parse_document(std::string_view text, const model::Schema& schema,
                                                         MarkdownParsers parsers);

// A default block holding the inline markdown of `text`. A text of zero-width spaces
// only (what an empty paragraph is written as) gives the block with one empty text.
std::expected<model::Node, MarkdownError> read_paragraph(std::string_view text, const model::Schema& schema);

}  // namespace editor_core::markdown
