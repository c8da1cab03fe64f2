// Inline markdown: reading one line of the assistant's markdown into marked text nodes,
// and writing a run of inline nodes back. The dialect is small and our own ("==" for
// highlight, "<u>" for underline, no escaping): whatever does not form a span stays
// literal text, so a read never fails on the text itself, only on a schema that lacks
// the text type.
#pragma once

#include <editor_core/model/node.hpp>
#include <editor_core/model/node_type.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor_core::markdown {

enum class MarkdownError {
  DocTypeNotFound,
  DefaultTextBlockNotFound,
  TextTypeNotFound,
};

// The text shown for the error.
std::string_view message(MarkdownError error);

// One line read as text nodes with no marks in force.
std::expected<std::vector<model::Node>, MarkdownError> parse_inline(std::string_view line,
                                                                     const model::Schema& schema);

// `text` read as nodes of `text_type`, each carrying `marks_in_force` before the marks of
// the spans around it. A span whose mark is already in force is not read again inside it.
std::expected<std::vector<model::Node>, MarkdownError> parse_spans(std::string_view text,
                                                                    const model::Schema& schema,
                                                                    const model::NodeTypePtr& text_type,
                                                                    const model::MarkList& marks_in_force);

// The first index at or after `start` where `sequence` occurs in `chars`.
std::optional<std::size_t> find_chars(std::u32string_view chars, std::size_t start, std::u32string_view sequence);

// Appends the markdown of a run of inline nodes. Text is written unescaped; the first
// link mark (with an "href") is innermost and the other marks wrap it in list order.
void write_inline(std::span<const model::Node> nodes, std::string& out);

}  // namespace editor_core::markdown
