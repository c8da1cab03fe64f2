// The dispatch that turns one block into one element: the block renderer registered for the node's type draws it,
// and the default text block draws whatever has no renderer or is declined. Container renderers reach the
// dispatch again through the context's two callbacks. Used on the thread that builds the view.
#pragma once

#include "editor_core/model/node.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/widget.hpp"

namespace editor_widgets::renderers::render_block {

// What the default text block is handed besides the context: the fonts and scale of the node's type and the width
// its lines wrap at.
struct TextBlockInput {
  const editor_core::model::Node* node = nullptr;
  std::size_t pos = 0;
  const toolkit::Font* regular_font = nullptr;
  const toolkit::Font* bold_font = nullptr;
  double font_scale = 1.0;
  float wrap_width = 0.0f;
  BlockContext block_context;
};

// Top-level callers pass a Plain block context and `in_table_cell` false.
toolkit::Element render_block(RenderContext context, BlockContext block_context, bool in_table_cell);

// Headings and titles take the heading fonts, everything else the body fonts; a table cell's lines wrap at the
// cell width, a top-level block's at the viewport less the column's horizontal padding.
TextBlockInput text_block_input(const RenderContext& context, BlockContext block_context, bool in_table_cell);

// The default text block: the block's text in its fonts, wrapped at its width.
toolkit::Element render_text_block(const RenderContext& context, const TextBlockInput& input);

}  // namespace editor_widgets::renderers::render_block
