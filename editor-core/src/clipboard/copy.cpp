#include <editor_core/clipboard/copy.hpp>
#include <editor_core/clipboard/html_writer.hpp>
#include <editor_core/clipboard/slice_format.hpp>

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
