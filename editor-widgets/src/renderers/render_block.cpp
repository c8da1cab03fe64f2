#include "editor_widgets/renderers/render_block.hpp"

#include <cassert>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "editor_widgets/renderers/renderer_registry.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers::render_block {

namespace {

// Every renderer and child gets its own copy of the context, which must stay a plain copy of bytes.
static_assert(std::is_trivially_copy_constructible_v<RenderContext> &&
              std::is_trivially_destructible_v<RenderContext>);

toolkit::Element render_nested(RenderContext context, BlockContext block_context) {
  return render_block(std::move(context), block_context, false);
}

toolkit::Element render_nested_in_table_cell(RenderContext context, BlockContext block_context) {
  return render_block(std::move(context), block_context, true);
}

toolkit::Element render_table_cell(RenderContext context, BlockContext block_context, float cell_width) {
  context.viewport_width = cell_width;
  return render_block(std::move(context), block_context, true);
}

}  // namespace

toolkit::Element render_block(RenderContext context, BlockContext block_context, bool in_table_cell) {
  assert(context.node != nullptr && context.registry != nullptr && context.settings != nullptr &&
         context.fonts != nullptr);
  if (const BlockRenderer* renderer = context.registry->block_renderer(context.node->type_name())) {
    // The renderer may decline, and the text block must then see the context as it was given, so the renderer
    // works on a copy.
    RenderContext copy = context;
    copy.render_block = in_table_cell ? render_nested_in_table_cell : render_nested;
    copy.render_block_in_table_cell = render_table_cell;
    if (std::optional<toolkit::Element> element = (**renderer)(std::move(copy))) return std::move(*element);
  }
  return render_text_block(context, text_block_input(context, block_context, in_table_cell));
}

TextBlockInput text_block_input(const RenderContext& context, BlockContext block_context, bool in_table_cell) {
  const std::string& type = context.node->type_name();
  const bool is_heading = type == std::string_view{"heading"} || type == std::string_view{"title"};
  const EditorStyle& settings = *context.settings;
  const float wrap_width =
      in_table_cell ? context.viewport_width
                    : context.viewport_width - static_cast<float>(settings.padding.left) -
                          static_cast<float>(settings.padding.right);
  return TextBlockInput{
      .node = context.node,
      .pos = context.pos,
      .regular_font = is_heading ? &context.fonts->heading_font : &context.fonts->body_font,
      .bold_font = is_heading ? &context.fonts->heading_bold_font : &context.fonts->body_bold_font,
      .font_scale = context.registry->text_style(*context.node).scale,
      .wrap_width = wrap_width,
      .block_context = block_context,
  };
}

toolkit::Element render_text_block(const RenderContext& context, const TextBlockInput& input) {
  const EditorStyle& settings = *context.settings;
  return toolkit::text(input.node->text_content())
      .font(*input.regular_font)
      .size(static_cast<float>(settings.font_size * input.font_scale))
      .line_height(toolkit::LineHeight::relative(static_cast<float>(settings.line_height)))
      .wrapping(toolkit::Wrapping::Word)
      .width(toolkit::fixed(input.wrap_width));
}

}  // namespace editor_widgets::renderers::render_block
