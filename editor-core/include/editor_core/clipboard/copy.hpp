// What a copy puts on the system clipboard: the nodes that collect_selection gathers with
// their open depths, written as the HTML page with the carried slice and the plain text.
// The builders are pure (any thread); copy_selection_to_clipboard writes through the
// clipboard provider on the caller's thread.
#pragma once

#include <editor_core/clipboard/html_context.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/node.hpp>
#include <editor_core/model/selection.hpp>
#include <editor_core/providers/clipboard.hpp>

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// How far a copy's side at `position` is open: the number of block nodes from the top level down to the
// innermost block that holds `position` other than at its very start (where a position resolves into the node
// in front of its opening token). 0 when none does.
std::size_t copy_open_depth(const model::Node& doc, std::size_t position);

// The copied content with its open depths, as a copy writes it: only a part of a single title or paragraph of
// text keeps its open sides; a side where the content begins or ends with a block is closed.
struct CopiedSlice {
  std::vector<model::Node> content;
  std::size_t open_start = 0;
  std::size_t open_end = 0;
};
CopiedSlice copied_slice(const model::Node& doc, const model::Selection& selection);

// A copy the clipboard refused to take.
struct CopyError {
  providers::ClipboardError clipboard_error;
  // "Clipboard error: SystemError(\"...\")".
  std::string message() const;
  friend bool operator==(const CopyError&, const CopyError&) = default;
};

// Puts the selection on the clipboard: the first extension (by priority) whose copy hook answers decides what is
// written; otherwise the editor's page carrying the slice, with its plain text beside it. An empty selection is
// copied like any other. The document and selection are not changed.
std::expected<void, CopyError> copy_selection_to_clipboard(const model::Node& doc, const model::Selection& selection,
                                                           std::span<const extensions::ExtensionPtr> extensions,
                                                           providers::ClipboardProvider& clipboard);

// The plain text of HTML a copy hook answered: line breaks for "<br>", "</p>" and "</div>", then no tags.
std::string plain_text_of_hook_html(std::string_view html);

}  // namespace editor_core::clipboard
