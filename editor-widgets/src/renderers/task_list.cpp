/*
 * Flattens a task list into rows: an item's first paragraph shares a row with its checkbox, and
 * nested lists add their rows to the same vector instead of building columns inside columns.
 * Document positions are counted along with the walk, because the messages and the contexts handed
 * to the block renderer address nodes by position. render_task_list stacks the rows in a column,
 * while task_list_rows hands them over unstacked at a depth the caller picks. TaskCheckbox just
 * paints; the toggle message comes from the mouse area around it.
 */
#include "editor_widgets/renderers/task_list.hpp"

#include <algorithm>
#include <utility>

#include "block_support.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "toolkit/canvas.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers::task_list {

namespace {

using editor_core::model::Node;

// One nesting level is as wide as the slot that holds a checkbox, so text at depth 0 starts where
// a checkbox at depth 1 does.
constexpr float indent_step = 28.0f;
constexpr float checkbox_width = 24.0f;
constexpr std::size_t box_colour = 24;
constexpr std::size_t check_colour = 10;

// Only a JSON true checks an item; the text "true" or a number does not.
bool is_checked(const Node& item) {
  const editor_core::model::JsonValue* checked = item.attr("checked");
  return checked != nullptr && checked->is_boolean() && checked->get<bool>();
}

toolkit::Element indented(toolkit::Element element, float left) {
  return toolkit::container(std::move(element)).padding(toolkit::Padding{0.0f, 0.0f, 0.0f, left});
}

// pos is the position just before the list, so the first item sits at pos + 1 and its content at
// pos + 2. With pos 0 and a first item holding one child of node size 4, the child is at 2, q ends
// at 6 and the next item is at 7.
void append_rows(const Node& list, std::size_t pos, const RenderContext& context, std::size_t depth,
                 RenderBlockFn render_block, std::vector<toolkit::Element>& rows) {
  const EditorStyle& settings = *context.settings;
  const auto font_size = static_cast<float>(settings.font_size);
  const float line_height = font_size * static_cast<float>(settings.line_height);
  std::size_t p = pos;
  for (const Node& item : list.content()) {
    const std::size_t item_pos = p + 1;
    const std::size_t content_start = p + 2;

    // The first paragraph, wherever it stands among the item's children (first, by the schema).
    const Node* paragraph = nullptr;
    std::size_t paragraph_pos = content_start;
    for (const Node& child : item.content()) {
      if (child.type_name() == "paragraph") {
        paragraph = &child;
        break;
      }
      paragraph_pos += child.node_size();
    }
    if (paragraph != nullptr) {
      const bool checked = is_checked(item);
      toolkit::Element checkbox =
          toolkit::container(toolkit::mouse_area(toolkit::canvas(TaskCheckbox{item_pos, (*context.palette)[box_colour],
                                                                              (*context.palette)[check_colour],
                                                                              font_size, checked})
                                                     .width(toolkit::fixed(checkbox_width))
                                                     .height(toolkit::fixed(line_height)))
                                 .on_press(EditorMessage{EditorMessage::ToggleTaskItem{item_pos}})
                                 .interaction(toolkit::Interaction::Pointer))
              .width(toolkit::fixed(indent_step))
              .height(toolkit::fixed(line_height));
      // Copied per block, since node and pos change while the siblings still need the shared
      // context.
      RenderContext paragraph_context = context;
      paragraph_context.node = paragraph;
      paragraph_context.pos = paragraph_pos;
      // The row's own padding indents it by its depth, in place of a container around it.
      toolkit::Element row =
          toolkit::row()
              .padding(toolkit::Padding{0.0f, 0.0f, 0.0f, static_cast<float>(depth) * indent_step})
              .push(std::move(checkbox))
              .push(render_block(std::move(paragraph_context),
                                 BlockContext{BlockContextKind::TaskItem, checked, indent_step}));
      // The whole row takes presses, its indent included, and reports them with the paragraph's
      // position and text length.
      rows.push_back(toolkit::mouse_area(std::move(row))
                         .on_press(EditorMessage{
                             EditorMessage::TextPressed{0.0f, paragraph_pos, support::text_length(*paragraph)}}));
    }

    // Positions are counted again from the first child. Children skipped below must still add
    // their size to q, or later positions would drift.
    std::size_t q = content_start;
    for (const Node& child : item.content()) {
      const std::size_t child_pos = q;
      q += child.node_size();
      // The paragraph is recognised by address, so a second paragraph in the same item is still
      // rendered here as an ordinary block.
      if (child.is_text() || &child == paragraph) continue;
      if (child.type_name() == "task_list") {
        append_rows(child, child_pos, context, depth + 1, render_block, rows);
        continue;
      }
      RenderContext child_context = context;
      child_context.node = &child;
      child_context.pos = child_pos;
      // One level deeper than the row, to line up with the item's text: at depth 1 both start at
      // 56.
      rows.push_back(indented(
          render_block(std::move(child_context), BlockContext{BlockContextKind::ListItem, false, indent_step}),
          static_cast<float>(depth + 1) * indent_step));
    }
    p = q;
  }
}

}  // namespace

std::vector<toolkit::drawing::Geometry> TaskCheckbox::draw(const std::monostate&, toolkit::Renderer&,
                                                           const toolkit::Theme&, const toolkit::Rectangle& bounds,
                                                           toolkit::Cursor) const {
  if (bounds.width < 1 || bounds.height < 1) return {};
  using toolkit::drawing::Path;
  // Font size 20 gives a side of 17; at 16 the product is 13.6, so the minimum of 14 applies.
  const float side = std::max(0.85f * font_size, 14.0f);
  const float x = (bounds.width - side) / 2.0f;
  const float y = (bounds.height - side) / 2.0f - 0.055f * font_size;
  toolkit::drawing::Frame frame{{bounds.width, bounds.height}};
  const Path box = Path::rounded_rectangle({x, y}, {side, side}, 3.0f);
  if (checked) frame.fill(box, box_color);
  frame.stroke(box, toolkit::drawing::Stroke{.color = box_color, .width = 1.5f});
  if (checked) {
    // The tick is laid out on an 18 by 18 grid and scaled to the box, so it keeps its proportions
    // at other sizes.
    const float u = side / 18.0f;
    frame.stroke(Path::polyline({{x + 4.0f * u, y + 9.0f * u}, {x + 7.5f * u, y + 12.5f * u}, {x + 14.0f * u, y + 5.0f * u}}),
                 toolkit::drawing::Stroke{.color = check_color,
                                          .width = 2.0f,
                                          .cap = toolkit::drawing::LineCap::Round,
                                          .join = toolkit::drawing::LineJoin::Round});
  }
  std::vector<toolkit::drawing::Geometry> out;
  out.push_back(std::move(frame).into_geometry());
  return out;
}

toolkit::Interaction TaskCheckbox::mouse_interaction(const std::monostate&, const toolkit::Rectangle& bounds,
                                                     toolkit::Cursor cursor) const {
  return cursor.is_over(bounds) ? toolkit::Interaction::Pointer : toolkit::Interaction::None;
}

std::optional<toolkit::Element> render_task_list(RenderContext context) {
  const RenderBlockFn render_block = support::require_render_block(context);
  std::vector<toolkit::Element> rows;
  append_rows(*context.node, context.pos, context, 0, render_block, rows);
  toolkit::Flex column = toolkit::column();
  for (toolkit::Element& row : rows) column.push(std::move(row));
  return toolkit::Element{std::move(column)};
}

// pos must be the position just before the list, as in append_rows. depth sets the first level's
// padding: 2 puts its checkboxes at 56.
std::vector<toolkit::Element> task_list_rows(const Node& list, std::size_t pos, const RenderContext& context,
                                             std::size_t depth, RenderBlockFn render_block) {
  std::vector<toolkit::Element> rows;
  append_rows(list, pos, context, depth, render_block, rows);
  return rows;
}

}  // namespace editor_widgets::renderers::task_list
