#include "list_rows.hpp"

#include <optional>
#include <utility>

#include "block_support.hpp"
#include "editor_widgets/editor_message.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers::list_rows {

namespace {

using editor_core::model::Node;

bool is_list(std::string_view type) {
  return type == "bullet_list" || type == "ordered_list" || type == "task_list";
}

toolkit::Element indented(toolkit::Element element, float left) {
  return toolkit::container(std::move(element)).padding(toolkit::Padding{0.0f, 0.0f, 0.0f, left});
}

}  // namespace

void append_rows(const ListKind& kind, const Node& list, std::size_t pos, const RenderContext& context,
                 std::size_t depth, RenderBlockFn render_block, std::vector<toolkit::Element>& rows) {
  const float depth_indent = static_cast<float>(depth) * marker_width;
  std::size_t position = pos;
  std::size_t index = 0;
  for (const Node& item : list.content()) {
    // The previous item's closing token and this item's opening one.
    position += 2;
    bool is_marker_pending = true;
    for (const Node& child : item.content()) {
      const std::size_t child_pos = position;
      position += child.node_size();
      if (child.is_text()) continue;
      const std::string& type = child.type_name();
      if (type == kind.own_type) {
        append_rows(kind, child, child_pos, context, depth + 1, render_block, rows);
        continue;
      }
      RenderContext child_context = context;
      child_context.node = &child;
      child_context.pos = child_pos;
      toolkit::Element rendered =
          render_block(std::move(child_context), BlockContext{BlockContextKind::ListItem, false, marker_width});
      // One padding carries both the nesting depth and, for a block without the marker, the marker's column:
      // the same place as a container per indentation, with fewer widgets in a long list's every frame.
      if (is_list(type)) {
        // A list of another kind draws its own markers: it stands indented like a further block, without a
        // marker of this item's and without a press area of its own (it has no text of its own to put a caret
        // at), and the item's marker waits for the next block.
        rows.push_back(indented(std::move(rendered), depth_indent + marker_width));
        continue;
      }
      if (is_marker_pending) {
        rendered = toolkit::row()
                       .padding(toolkit::Padding{0.0f, 0.0f, 0.0f, depth_indent})
                       .push(kind.marker(context, index, depth))
                       .push(std::move(rendered));
        is_marker_pending = false;
      } else {
        rendered = indented(std::move(rendered), depth_indent + marker_width);
      }
      rows.push_back(toolkit::mouse_area(std::move(rendered))
                         .on_press(EditorMessage{
                             EditorMessage::TextPressed{0.0f, child_pos, support::text_length(child)}}));
    }
    ++index;
  }
}

toolkit::Element render_list(const ListKind& kind, const RenderContext& context) {
  const RenderBlockFn render_block = support::require_render_block(context);
  std::vector<toolkit::Element> rows;
  append_rows(kind, *context.node, context.pos, context, 0, render_block, rows);
  toolkit::Flex column = toolkit::column();
  for (toolkit::Element& row : rows) column.push(std::move(row));
  return column;
}

}  // namespace editor_widgets::renderers::list_rows
