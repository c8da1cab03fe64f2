// The HTML that copying offers other applications: lists and task lists written here,
// every other node by the writer an extension registered for its type, text escaped, and
// marks as tags around what a node renders. Writers know only what they write, so a list
// inside a quote comes out as its items' paragraphs. Pure; any thread.
#pragma once

#include <editor_core/clipboard/html_context.hpp>
#include <editor_core/model/node.hpp>

#include <string>

namespace editor_core::clipboard {

// The HTML of one node.
std::string node_to_html(const model::Node& node, const HtmlContext& context);
void append_node_html(std::string& out, const model::Node& node, const HtmlContext& context);

// A node through the writers alone: the registered writer of its type, else the escaped
// text of a text node, else its children's renderings run together.
std::string render_with_writers(const model::Node& node, const HtmlContext& context);

}  // namespace editor_core::clipboard
