/*
 * Turns a selection into clipboard content. copied_slice gathers the selected nodes and works out
 * how deep the cut at each end lies; copy_selection_to_clipboard then offers the nodes to the
 * extensions in priority order, and the first that handles them decides what is written. If none
 * does, copy_content renders the nodes as an HTML page, which is also given the open depths, and
 * as plain text. Nothing is kept between calls.
 */
#include <editor_core/clipboard/copy.hpp>
#include <editor_core/clipboard/html_writer.hpp>
#include <editor_core/clipboard/selection.hpp>
#include <editor_core/clipboard/slice_format.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include <string_view>

namespace editor_core::clipboard {

namespace {

void append_plain_text(std::string& out, const model::Node& node) {
  if (node.is_text()) {
    out.append(node.text_view());
    return;
  }
  for (const model::Node& child : node.content()) append_plain_text(out, child);
}

}  // namespace

// The texts are joined without separators, and a node that is not text adds only what its children
// hold: two paragraphs with ab and cd give abcd.
std::string fragment_plain_text(std::span<const model::Node> nodes) {
  std::string out;
  std::size_t positions = 0;
  for (const model::Node& node : nodes) positions += node.node_size();
  out.reserve(positions);
  for (const model::Node& node : nodes) append_plain_text(out, node);
  return out;
}

ClipboardContent copy_content(std::span<const model::Node> nodes, std::size_t open_start, std::size_t open_end,
                              const HtmlContext& context) {
  std::size_t positions = 0;
  for (const model::Node& node : nodes) positions += node.node_size();
  std::string body;
  // Pages reserved but never written cost nothing; regrowing megabytes does.
  body.reserve(4 * positions + 64);
  for (const model::Node& node : nodes) append_node_html(body, node, context);
  return {html_page(nodes, open_start, open_end, body), fragment_plain_text(nodes)};
}

}  // namespace editor_core::clipboard

namespace editor_core::clipboard {

namespace {

// The horizontal rule is flagged inline but stands as a block of its own (see selection.cpp).
bool is_block_node(const model::Node& node) {
  return !node.is_text() && (!node.type().is_inline || node.type().is_block());
}

bool holds_only_inline_content(const model::Node& node) {
  for (const model::Node& child : node.content()) {
    if (is_block_node(child)) return false;
  }
  return true;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching on behind the inserted text keeps a replacement from being matched again. The
  // pattern must not be empty: it would match at every step and the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Finds the innermost block around the position whose start is not the position itself, and counts
// the blocks down to it, leaving out path[0]. With three nested blocks below path[0], a position
// past starts[3] gives 3; one equal to starts[3] but not to starts[2] gives 2.
std::size_t copy_open_depth(const model::Node& doc, std::size_t position) {
  const model::ResolvedPos resolved = doc.resolve(position);
  if (resolved.path.empty()) return 0;
  // The test reads depth before the decrement, so the body sees size - 1 down to 1; a path of one
  // entry gives 0.
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    if (!is_block_node(resolved.path[depth]) || resolved.starts[depth] == position) continue;
    std::size_t blocks = 0;
    for (std::size_t d = 1; d <= depth; ++d) blocks += is_block_node(resolved.path[d]) ? 1 : 0;
    return blocks;
  }
  return 0;
}

CopiedSlice copied_slice(const model::Node& doc, const model::Selection& selection) {
  const auto [from, to] = selection.range();
  CopiedSlice slice;
  collect_selection(doc, from, to, 0, slice.content);
  slice.open_start = copy_open_depth(doc, from);
  slice.open_end = copy_open_depth(doc, to);
  const auto& content = slice.content;
  // Only a piece of a single title or paragraph with purely inline content keeps its depths in
  // every case. A selection across two paragraphs has both depths set to 0 below, so its first and
  // last block count as whole.
  const bool is_part_of_one_textblock = content.size() == 1 && slice.open_start > 0 && slice.open_end > 0 &&
                                        (content.front().type_name() == "title" ||
                                         content.front().type_name() == "paragraph") &&
                                        holds_only_inline_content(content.front());
  if (!is_part_of_one_textblock && !content.empty()) {
    if (slice.open_start > 0 && is_block_node(content.front())) slice.open_start = 0;
    if (slice.open_end > 0 && is_block_node(content.back())) slice.open_end = 0;
  }
  return slice;
}

std::string CopyError::message() const { return "Clipboard error: " + clipboard_error.debug(); }

// The three line-ending tags become newlines first, because the loop below drops every tag alike.
// A p element holding a, br and b gives a, newline, b, newline. An angle bracket that nothing
// closes is kept as text, and entities stay as written.
std::string plain_text_of_hook_html(std::string_view html) {
  std::string text(html);
  replace_all(text, "<br>", "\n");
  replace_all(text, "</p>", "\n");
  replace_all(text, "</div>", "\n");
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t close = text[at] == '<' ? text.find('>', at + 1) : std::string::npos;
    if (close == std::string::npos) {
      out.push_back(text[at++]);
      continue;
    }
    at = close + 1;
  }
  return out;
}

std::expected<void, CopyError> copy_selection_to_clipboard(const model::Node& doc, const model::Selection& selection,
                                                           std::span<const extensions::ExtensionPtr> extensions,
                                                           providers::ClipboardProvider& clipboard) {
  CopiedSlice slice = copied_slice(doc, selection);
  auto written = [&]() -> providers::ClipboardResult<void> {
    const std::vector<extensions::ExtensionPtr> hooks = extensions::sorted_by_priority(extensions);
    if (!hooks.empty()) {
      const model::Fragment fragment(slice.content);
      for (const extensions::ExtensionPtr& extension : hooks) {
        extensions::CopyOutcome outcome = extension->handle_copy(fragment);
        switch (outcome.kind) {
          case extensions::CopyOutcome::Kind::NotHandled:
            // Moves on to the next extension; the other cases return, so later hooks are not
            // asked.
            continue;
          case extensions::CopyOutcome::Kind::Replacement:
            return clipboard.write_text(fragment_plain_text(outcome.replacement.nodes()));
          case extensions::CopyOutcome::Kind::Html:
            return clipboard.write_html(outcome.text, plain_text_of_hook_html(outcome.text));
          case extensions::CopyOutcome::Kind::Text:
            return clipboard.write_text(outcome.text);
        }
      }
    }
    const ClipboardContent content =
        copy_content(slice.content, slice.open_start, slice.open_end, HtmlContext::from_extensions(extensions));
    return clipboard.write_html(content.html, content.plain_text);
  }();
  if (!written) return std::unexpected(CopyError{std::move(written.error())});
  return {};
}

}  // namespace editor_core::clipboard
