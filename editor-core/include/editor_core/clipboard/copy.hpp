// What a copy puts on the system clipboard, built from the nodes that
// collect_selection gathered and the open depths the editor computed: the HTML page with
// the carried slice, and the plain text. Pure; any thread.
#pragma once

#include <editor_core/clipboard/html_context.hpp>
#include <editor_core/model/node.hpp>

#include <cstddef>
#include <span>
#include <string>

namespace editor_core::clipboard {

// The texts of the nodes' text nodes in document order, with nothing between blocks.
std::string fragment_plain_text(std::span<const model::Node> nodes);

struct ClipboardContent {
  std::string html;
  std::string plain_text;
};

// The page (slice JSON in Base64, body from node_to_html of each node) and the plain text.
ClipboardContent copy_content(std::span<const model::Node> nodes, std::size_t open_start, std::size_t open_end,
                              const HtmlContext& context);

}  // namespace editor_core::clipboard
