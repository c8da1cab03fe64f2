// The markdown form of each kind of block: the writers that the node types carry (called
// through Node::collect_text with a nesting depth) and the block parsers that the
// extensions hand to parse_document. Writers end every block with a blank line, except
// list levels below the top, and escape nothing. Parsers take the signature of
// MarkdownBlockParser::Parse and answer nothing when the schema lacks a type they build.
// Everything here is stateless and safe to call from any thread.
#pragma once

#include <editor_core/markdown/document.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace editor_core::markdown {

namespace paragraph {
// The inline markdown and a blank line; an empty paragraph (no text at all) as U+200B, so
// that it stays a block of its own when read back.
void write(const model::Node& paragraph, std::string& out, std::size_t depth = 0);
}  // namespace paragraph

namespace heading {
// "#" repeated by the level (clamped to 1..6; a missing or non-integer level is 1), a
// space, the inline markdown and a blank line.
void write(const model::Node& heading, std::string& out, std::size_t depth = 0);
// A line starting with "#": the level is the count of leading "#" (6 at most); the rest,
// trimmed, is read as inline markdown. No space is needed after the hashes.
BlockMatch read(std::string_view line, std::span<const std::string_view> lines, const model::Schema& schema,
                MarkdownParsers parsers);
}  // namespace heading

namespace image {
// "![alt](src =WxH)" when width and height are both numbers (truncated to 32-bit
// integers), else "![alt](src)"; the title is not written.
void to_markdown(const model::Node& image, std::string& out, std::size_t depth = 0);
// A line holding one image and nothing else: "![alt](src "title" =WxH)", the title and
// the size optional, or an HTML image tag with double-quoted src, alt, width and height.
// Leading zero-width spaces and byte order marks are ignored. The node carries only the
// attributes found; a width or height that is not a finite number is left out.
BlockMatch parse(std::string_view line, std::span<const std::string_view> lines, const model::Schema& schema,
                 MarkdownParsers parsers);
}  // namespace image

namespace code_block {
// A fence line, the text, a fence line and a blank line; no language is written.
void to_markdown(const model::Node& code_block, std::string& out, std::size_t depth = 0);
// From a line opening with three backticks (a language after them is ignored) to the
// next such line, or to the end when none closes it; the lines between, unchanged.
BlockMatch parse_fence(std::string_view line, std::span<const std::string_view> lines, const model::Schema& schema,
                       MarkdownParsers parsers);
}  // namespace code_block

namespace blockquote {
// Each child after "> ": written by its type's writer, else as inline markdown and a
// blank line.
void write(const model::Node& blockquote, std::string& out, std::size_t depth = 0);
// Consecutive lines whose first character is ">" (no leading space); each line's rest,
// trimmed, becomes one paragraph of inline markdown. A second ">" stays text.
BlockMatch parse(std::string_view line, std::span<const std::string_view> lines, const model::Schema& schema,
                 MarkdownParsers parsers);
}  // namespace blockquote

// The lists write two spaces per nesting level before each item's marker ("- ", "1. ",
// "- [ ] "); an item's paragraphs are written as one line each. A list of the same kind
// inside an item nests one level deeper; a list of another kind does too, and every other
// block is written by its own writer after the item's line.
namespace bullet_list {
void write(const model::Node& list, std::string& out, std::size_t depth = 0);
// Lines opening with "- " or "* " (not a task box), nested by indentation; a first line
// that is itself indented starts the list at its own indentation.
BlockMatch parse(std::string_view line, std::span<const std::string_view> lines, const model::Schema& schema,
                 MarkdownParsers parsers);
}  // namespace bullet_list

namespace ordered_list {
// Items numbered from 1 within each list.
void write(const model::Node& list, std::string& out, std::size_t depth = 0);
// Lines opening with ASCII digits, ".", and a space; the numbers are not kept.
BlockMatch parse(std::string_view line, std::span<const std::string_view> lines, const model::Schema& schema,
                 MarkdownParsers parsers);
}  // namespace ordered_list

namespace task_list {
// "- [x] " for an item whose "checked" is the boolean true, "- [ ] " otherwise; an item's
// paragraphs as their plain text (marks are not written).
void write(const model::Node& list, std::string& out, std::size_t depth = 0);
// Lines holding a box "[ ] ", "[x] " or "[X] ", optionally after "- " or "* ", nested by
// indentation.
BlockMatch parse(std::string_view line, std::span<const std::string_view> lines, const model::Schema& schema,
                 MarkdownParsers parsers);
}  // namespace task_list

namespace horizontal_rule {
// A line of "---" (surrounding white space allowed), what the rule is written as.
BlockMatch parse(std::string_view line, std::span<const std::string_view> lines, const model::Schema& schema,
                 MarkdownParsers parsers);
}  // namespace horizontal_rule

}  // namespace editor_core::markdown
