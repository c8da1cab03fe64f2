// Task lists: one column of rows, each item's first paragraph behind a drawn checkbox whose press toggles the item,
// the item's further blocks indented by 28 and nested task lists flattened into the same column, 28 deeper per
// level. Blocks are drawn through the context's nested render; a first paragraph with the task item's context,
// which carries the checked flag. Used on the thread that builds the view.
#pragma once

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "editor_core/model/node.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "toolkit/event.hpp"
#include "toolkit/path.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/style.hpp"
#include "toolkit/widget.hpp"

namespace editor_widgets::renderers::task_list {

// The checkbox: a canvas program, 24 wide and a line high. A rounded square of side max(0.85 × the base font size,
// 14) centred across and lifted a little above the middle, filled and ticked when checked, outlined either way; the
// pointing hand over it. No state of its own.
struct TaskCheckbox {
  std::size_t position = 0;  // the task item's
  toolkit::Color box_color;
  toolkit::Color check_color;
  float font_size = 16.0f;
  bool checked = false;

  std::vector<toolkit::drawing::Geometry> draw(const std::monostate&, toolkit::Renderer&, const toolkit::Theme&,
                                               const toolkit::Rectangle& bounds, toolkit::Cursor) const;
  toolkit::Interaction mouse_interaction(const std::monostate&, const toolkit::Rectangle& bounds,
                                         toolkit::Cursor cursor) const;
};

// Stops the program when the context has no nested render (a broken invariant); always returns an element.
std::optional<toolkit::Element> render_task_list(RenderContext context);

// The rows of the task list at `pos`, nested task lists included; `depth` is 0 for the list the dispatch renders.
std::vector<toolkit::Element> task_list_rows(const editor_core::model::Node& list, std::size_t pos,
                                             const RenderContext& context, std::size_t depth,
                                             RenderBlockFn render_block);

}  // namespace editor_widgets::renderers::task_list
