/*
 * Builds the rows above a document's body as toolkit elements, estimates their height and decides
 * when an empty title shows its placeholder. Buttons and clickable texts only carry an
 * EditorMessage in on_press; nothing here changes the editor.
 */
#include "editor_widgets/document_header.hpp"

#include <algorithm>

#include "editor_core/model/node.hpp"
#include "editor_core/model/selection.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::editor {

using namespace toolkit;

// Unstyled rows with the messages the view's callers expect.
Element header_view(const Editor&, const HeaderMeta* meta, std::span<const std::string> tags, const TagInputState&,
                    const TagScope&, bool header_only) {
  Flex rows = column();
  if (meta != nullptr) {
    Flex meta_row = row(text(meta->author_name), horizontal_space(),
                        button(text("Share")).on_press(EditorMessage{EditorMessage::ShowShare{}}));
    if (!header_only) meta_row.push(button(text("History")).on_press(EditorMessage{EditorMessage::ShowHistory{}}));
    rows.push(std::move(meta_row).width(Fill));
  }
  Flex tag_row = row();
  for (const std::string& tag : tags) tag_row.push(text(tag));
  tag_row.push(mouse_area(text("Add tags")).on_press(EditorMessage{EditorMessage::ShowTagInput{}}));
  rows.push(std::move(tag_row).spacing(8));
  return rows;
}

// Two text lines for the meta row, then one line plus 16 for the tag row. With font size 16 and
// line height 1.5 a line is 24, so the result is 88 with meta and 40 without.
float header_height(const EditorStyle& style, bool has_meta) {
  const double line = style.font_size * style.line_height;
  return (has_meta ? static_cast<float>(2.0 * line) : 0.0f) + static_cast<float>(line + 16.0);
}

bool shows_untitled_placeholder(const editor_core::model::Node& title, const editor_core::model::Selection& selection) {
  const bool has_text = std::ranges::any_of(title.content(), [](const editor_core::model::Node& child) {
    const std::string* text = child.text();
    return text != nullptr && !text->empty();
  });
  const std::size_t from = selection.range().first;
  // The title spans positions 1 to 1 + node_size, so the placeholder shows only while the
  // selection starts outside it. For an empty title of size 2, a start at 2 hides it, while 1 or 3
  // keeps it.
  return !has_text && (from <= 1 || from >= 1 + title.node_size());
}

Element untitled_placeholder(const Editor&) {
  return mouse_area(text("Untitled")).on_press(EditorMessage{EditorMessage::TextPressed{0.0f, 1, 0}});
}

}  // namespace editor_widgets::editor
