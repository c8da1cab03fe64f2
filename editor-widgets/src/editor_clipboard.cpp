// Copy, cut and paste. Copy writes the selection with the clipboard module of the editor model; paste decides what
// to take from the clipboard (a picture, plain text inside code, or the clipboard's slice) and where the slice
// goes: inline into the title, merged into or added after a list item, after the block around the caret. Every
// edit is one transaction; a replace the model refuses is no error, the next place in that order is tried.
#include <algorithm>
#include <vector>

#include <base/log.hpp>
#include <editor_core/clipboard/copy.hpp>
#include <editor_core/clipboard/reader.hpp>
#include <editor_core/clipboard/slice_format.hpp>
#include <editor_core/model/step.hpp>

#include "editor_widgets/editor.hpp"

namespace editor_widgets {

using editor_core::model::Fragment;
using editor_core::model::Node;
using editor_core::model::ReplaceStep;
using editor_core::model::Selection;
using editor_core::model::Slice;
using editor_core::model::Transaction;

namespace {

constexpr base::Logger kClipboardLog{"editor_widgets::editor"};

bool is_inline_node(const Node& node) { return node.is_text() || node.type().is_inline; }

void append_inline_leaves(const Node& node, std::vector<Node>& out) {
  if (is_inline_node(node)) {
    out.push_back(node);
    return;
  }
  for (const Node& child : node.content()) append_inline_leaves(child, out);
}

std::vector<Node> inline_leaves(std::span<const Node> nodes) {
  std::vector<Node> leaves;
  for (const Node& node : nodes) append_inline_leaves(node, leaves);
  return leaves;
}

bool is_list(const Node& node) {
  const std::string& name = node.type_name();
  return name == "bullet_list" || name == "ordered_list" || name == "task_list";
}

bool is_list_item(const Node& node) {
  const std::string& name = node.type_name();
  return name == "list_item" || name == "task_item";
}

bool insert_at(Transaction& tr, std::size_t at, std::vector<Node> nodes) {
  return tr.step(ReplaceStep{at, at, Fragment(std::move(nodes))}).has_value();
}

// One pasted paragraph, heading or one-item list: its text goes into the item at the caret.
bool merges_into_list_item(const Slice& slice) {
  if (slice.content.child_count() != 1) return false;
  const Node& node = slice.content.child(0);
  const std::string& name = node.type_name();
  return name == "paragraph" || name == "heading" || (is_list(node) && node.child_count() == 1);
}

// Blocks pasted into a list item go in after the item, a list's items in place of the list; false when the
// list refuses them.
bool insert_after_list_item(Transaction& tr, const Slice& slice, std::size_t p) {
  const auto resolved = tr.doc().resolve(p);
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    if (!is_list_item(resolved.path[depth])) continue;
    std::vector<Node> nodes;
    for (const Node& node : slice.content) {
      if (is_list(node)) {
        nodes.insert(nodes.end(), node.content().begin(), node.content().end());
      } else {
        nodes.push_back(node);
      }
    }
    return !nodes.empty() && insert_at(tr, *resolved.after(depth), std::move(nodes));
  }
  return false;
}

// A closed run of blocks goes in after the block around `p`, else after the first ancestor whose parent may hold
// it.
bool insert_blocks_after(Transaction& tr, const Slice& slice, std::size_t p) {
  const auto resolved = tr.doc().resolve(p);
  if (resolved.path.empty()) return false;
  const std::vector<Node> content(slice.content.begin(), slice.content.end());
  std::size_t block_depth = 1;
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    const Node& node = resolved.path[depth];
    const std::string& name = node.type_name();
    if (node.type().is_block() || name == "heading" || name == "blockquote" || name == "code_block" ||
        name == "paragraph") {
      block_depth = depth;
      break;
    }
  }
  if (const auto after = resolved.after(block_depth); after && insert_at(tr, *after, content)) return true;

  const std::string& first_name = content.empty() ? std::string() : content.front().type_name();
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    const auto& expression = resolved.path[depth - 1].type().content;
    if (!expression) continue;
    const bool accepts = (!first_name.empty() && expression->find(first_name) != std::string::npos) ||
                         expression->find("block") != std::string::npos;
    if (accepts && insert_at(tr, *resolved.after(depth), content)) return true;
  }
  return false;
}

}  // namespace

void Editor::copy_selection() {
  if (!providers.clipboard) return;
  const auto copied = editor_core::clipboard::copy_selection_to_clipboard(state.doc(), state.selection(), extensions,
                                                                          *providers.clipboard);
  if (!copied) kClipboardLog.debug("{}", copied.error().message());
}

void Editor::cut_selection() {
  if (!providers.clipboard) return;
  const auto copied = editor_core::clipboard::copy_selection_to_clipboard(state.doc(), state.selection(), extensions,
                                                                          *providers.clipboard);
  // Deleting what the clipboard did not take would lose it.
  if (!copied) {
    kClipboardLog.warn("cut kept the selection: {}", copied.error().message());
    return;
  }
  if (state.selection().is_cursor()) return;
  const auto [from, to] = state.selection().range();
  auto tr = state.tr();
  if (tr.delete_range(from, to)) state = state.apply(tr);
}

std::optional<toolkit::Task> Editor::paste() {
  if (!providers.clipboard) return std::nullopt;
  auto& clipboard = *providers.clipboard;

  if (auto image = clipboard.read_image_data(); image && *image) {
    auto& picture = **image;
    return toolkit::Task::done(
        EditorMessage{EditorMessage::PasteImage{picture.width, picture.height, std::move(picture.rgba)}});
  }

  const Selection selection = state.selection();
  const auto [p, end] = selection.range();
  const bool has_selection = p != end;
  const auto& schema = state.schema();

  // Inside code the plain text goes in as it is.
  const auto at_p = state.doc().resolve(p);
  if (std::ranges::any_of(at_p.path, [](const Node& node) { return node.type().code; })) {
    const auto text = clipboard.read_text();
    if (!text || text->empty()) return std::nullopt;
    auto tr = state.tr();
    if (has_selection) (void)tr.delete_range(p, end);
    const auto text_type = schema.find_node_type("text");
    if (!text_type) return std::nullopt;
    if (!insert_at(tr, p, {Node::text(text_type, *text)})) return std::nullopt;
    tr.set_selection(Selection::cursor(p + editor_core::model::count_scalars(*text)));
    state = state.apply(tr);
    return std::nullopt;
  }

  const auto parsed = editor_core::clipboard::parse_html(extensions, schema, clipboard);
  if (!parsed || !*parsed) return std::nullopt;
  const Slice& slice = **parsed;

  auto tr = state.tr();
  if (has_selection) (void)tr.delete_range(p, end);
  const auto commit = [this, &tr] { state = state.apply(tr); };

  // Into the title: the slice's text and inline nodes only.
  const Node& doc = tr.doc();
  if (doc.child_count() > 0 && doc.child(0).type_name() == "title") {
    const std::size_t title_size = doc.child(0).node_size();
    if (0 < p && p < title_size + 1) {
      std::vector<Node> leaves = inline_leaves(slice.content.nodes());
      if (leaves.empty()) return std::nullopt;
      std::size_t size = 0;
      for (const Node& leaf : leaves) size += leaf.node_size();
      if (!insert_at(tr, p, std::move(leaves))) return std::nullopt;
      tr.set_selection(Selection::cursor(p + size));
      commit();
      return std::nullopt;
    }
  }

  const bool has_blocks =
      std::ranges::any_of(slice.content, [](const Node& node) { return !is_inline_node(node); });
  const auto resolved = doc.resolve(p);
  const bool in_list_item =
      !resolved.path.empty() && note_state_simple::has_list_item_ancestor(resolved, 0, resolved.path.size() - 1);

  if (!has_blocks) {
    const auto fitted = editor_core::clipboard::sanitize_slice(Slice::fit_at(slice, doc, p), schema);
    if (fitted && tr.replace_selection_with_slice(p, p, *fitted)) commit();
    return std::nullopt;
  }

  if (in_list_item) {
    if (merges_into_list_item(slice)) {
      std::vector<Node> leaves = inline_leaves(slice.content.nodes());
      if (!leaves.empty() && insert_at(tr, p, std::move(leaves))) {
        commit();
        return std::nullopt;
      }
    } else if (insert_after_list_item(tr, slice, p)) {
      commit();
      return std::nullopt;
    }
  }

  if (slice.open_start > 0 || slice.open_end > 0) {
    if (tr.replace_selection_with_slice(p, p, slice)) commit();
    return std::nullopt;
  }
  if (insert_blocks_after(tr, slice, p)) commit();
  return std::nullopt;
}

}  // namespace editor_widgets
