// The HTML of text for other applications: escaping and the inline writer that the
// block writers share. Only bold, italic and code are tagged; other marks leave their
// text unwrapped. Stateless; safe from any thread.
#pragma once

#include <editor_core/model/node.hpp>

#include <string>
#include <string_view>

namespace editor_core::html {

// Whether the double quote becomes "&quot;"; the title's writer keeps it.
enum class Quotes { Escaped, Kept };

// "&", "<", ">" and the double quote as entities; safe inside text and inside a
// double-quoted attribute value. The apostrophe is left as it is.
std::string escape(std::string_view text);
void append_escaped(std::string& out, std::string_view text, Quotes quotes = Quotes::Escaped);

// An inline node's HTML: its escaped text inside "<strong>", "<em>" and "<code>" for its
// marks, the first mark outermost; empty for a node without text.
std::string write_text(const model::Node& node);
void append_text(std::string& out, const model::Node& node, Quotes quotes = Quotes::Escaped);

// The inline HTML of a block's children, one after the other.
void append_children(std::string& out, const model::Node& block);

}  // namespace editor_core::html
