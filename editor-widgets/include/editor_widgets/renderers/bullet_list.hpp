// Bullet lists: one column of rows, a dot in a 20-wide marker column in front of each item's first block and the
// item's further blocks indented by the same 20; nested bullet lists are flattened into the same column, one level
// (20) deeper per level. The blocks themselves are drawn through the context's nested render. Used on the thread
// that builds the view.
#pragma once

#include <cstddef>
#include <vector>

#include "editor_core/model/node.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "toolkit/path.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/style.hpp"
#include "toolkit/widget.hpp"

namespace editor_widgets::renderers::bullet_list {

// The dot: a canvas program of its own, 20 × 20, drawing a filled circle of radius 0.12 × the base font size in
// the middle of its bounds. No state, no interaction.
struct BulletMarker {
  float font_size = 16.0f;

  std::vector<toolkit::drawing::Geometry> draw(const std::monostate&, toolkit::Renderer&, const toolkit::Theme&,
                                               const toolkit::Rectangle& bounds, toolkit::Cursor) const;
};

// How far the dot's cell sits below the top of its row.
float marker_top_padding(float font_size);

// Stops the program when the context has no nested render (a broken invariant); always returns an element.
std::optional<toolkit::Element> render_bullet_list(RenderContext context);

// The rows of the list at `pos`, nested bullet lists included; `depth` is 0 for the list the dispatch renders.
std::vector<toolkit::Element> bullet_list_rows(const editor_core::model::Node& list, std::size_t pos,
                                               const RenderContext& context, std::size_t depth,
                                               RenderBlockFn render_block);

}  // namespace editor_widgets::renderers::bullet_list
