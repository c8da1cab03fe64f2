#include "editor_widgets/renderers/blockquote.hpp"

#include <utility>

#include "block_support.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers::blockquote {

namespace {

constexpr std::size_t divider_colour = 19;
constexpr float bar_width = 4.0f;
constexpr float bar_gap = 12.0f;

}  // namespace

std::optional<toolkit::Element> render_blockquote(RenderContext context) {
  const RenderBlockFn render_block = support::require_render_block(context);
  const auto spacing = static_cast<float>(context.settings->block_spacing);
  toolkit::Flex column = toolkit::column();
  std::size_t q = context.pos + 1;
  for (const editor_core::model::Node& child : context.node->content()) {
    const std::size_t child_pos = q;
    q += child.node_size();
    if (child.is_text()) continue;
    RenderContext child_context = context;
    child_context.node = &child;
    child_context.pos = child_pos;
    column.push(render_block(std::move(child_context), BlockContext{BlockContextKind::Blockquote, false, 0.0f}));
  }
  // The bar spans the column's height. A row would lay the bar out before the column when the column fills the
  // width (as text blocks do), so the column sizes a stack instead, 4 + 12 in from its left edge, and the bar is
  // the layer above it, filling that height.
  toolkit::Element bar =
      toolkit::container(toolkit::container(toolkit::space(toolkit::fixed(bar_width), toolkit::Fill))
                             .width(toolkit::fixed(bar_width))
                             .height(toolkit::Fill)
                             .style(support::filled((*context.palette)[divider_colour])))
          .width(toolkit::Fill)
          .height(toolkit::Fill);
  toolkit::Element quoted = toolkit::container(std::move(column).spacing(spacing))
                                .padding(toolkit::Padding{0.0f, 0.0f, 0.0f, bar_width + bar_gap});
  return toolkit::Element{
      toolkit::container(toolkit::stack(std::move(quoted), std::move(bar)).width(toolkit::Fill).height(toolkit::Shrink))
          .height(toolkit::Shrink)
          .padding(toolkit::Padding{0.0f, 0.0f, spacing, 0.0f})};
}

std::optional<toolkit::Element> render_horizontal_rule(RenderContext context) {
  toolkit::Element line = toolkit::container(toolkit::space(toolkit::Fill, toolkit::fixed(1.0f)))
                              .width(toolkit::Fill)
                              .height(toolkit::fixed(1.0f))
                              .style(support::filled((*context.palette)[divider_colour]));
  return toolkit::Element{toolkit::container(std::move(line))
                              .width(toolkit::Fill)
                              .padding(toolkit::Padding{0.0f, 0.0f, static_cast<float>(context.settings->block_spacing),
                                                        0.0f})};
}

}  // namespace editor_widgets::renderers::blockquote
