#include "editor_widgets/document_header.hpp"

#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::editor {

using namespace toolkit;

// A bare header until the styled one lands: the rows the view expects, with their messages, and no styling.
std::vector<Element> header_rows(const Editor&, const HeaderMeta* meta, std::span<const std::string> tags,
                                 const TagInputState&, const TagScope&, bool header_only) {
  std::vector<Element> rows;
  if (meta != nullptr) {
    Flex meta_row = row(text(meta->author_name), horizontal_space(),
                        button(text("Share")).on_press(EditorMessage{EditorMessage::ShowShare{}}));
    if (!header_only) meta_row.push(button(text("History")).on_press(EditorMessage{EditorMessage::ShowHistory{}}));
    rows.emplace_back(std::move(meta_row).width(Fill));
  }
  Flex tag_row = row();
  for (const std::string& tag : tags) tag_row.push(text(tag));
  tag_row.push(mouse_area(text("Add tags")).on_press(EditorMessage{EditorMessage::ShowTagInput{}}));
  rows.emplace_back(std::move(tag_row).spacing(8));
  return rows;
}

Element untitled_placeholder(const Editor&) {
  return mouse_area(text("Untitled")).on_press(EditorMessage{EditorMessage::TextPressed{0.0f, 1, 0}});
}

}  // namespace editor_widgets::editor
