#include <memory>
#include <optional>
#include <utility>

#include "editor_widgets/renderers/blockquote.hpp"
#include "editor_widgets/renderers/bullet_list.hpp"
#include "editor_widgets/renderers/code_block.hpp"
#include "editor_widgets/renderers/ordered_list.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "editor_widgets/renderers/task_list.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers {

namespace {

using editor_core::model::Node;

// Containers draw their children one below the other through the nested-render callback, so that what a child
// is drawn by stays the dispatch's choice.
BlockRenderer children_in_a_column() {
  return std::make_shared<const BlockRendererFn>([](RenderContext context) {
    const Node& node = *context.node;
    toolkit::Flex column = toolkit::column();
    std::size_t child_pos = context.pos + 1;
    for (const Node& child_node : node.content()) {
      RenderContext child = context;
      child.node = &child_node;
      child.pos = child_pos;
      column.push((*context.render_block)(std::move(child), BlockContext{}));
      child_pos += child_node.node_size();
    }
    return std::optional<toolkit::Element>{std::move(column)};
  });
}

// Leaves whose own drawing is not there yet: the text block shows their text.
BlockRenderer declining() {
  return std::make_shared<const BlockRendererFn>([](RenderContext) { return std::optional<toolkit::Element>{}; });
}

BlockRenderer renderer(std::optional<toolkit::Element> (*render)(RenderContext)) {
  return std::make_shared<const BlockRendererFn>(render);
}

}  // namespace

void register_block_renderers(RendererRegistry& registry) {
  registry.register_block_renderer("blockquote", renderer(blockquote::render_blockquote));
  registry.register_block_renderer("image", declining());
  registry.register_block_renderer("horizontal_rule", renderer(blockquote::render_horizontal_rule));
  registry.register_block_renderer("task_list", renderer(task_list::render_task_list));
  registry.register_block_renderer("code_block", renderer(code_block::render_code_block));
  registry.register_block_renderer("table", children_in_a_column());
  registry.register_block_renderer("bullet_list", renderer(bullet_list::render_bullet_list));
  registry.register_block_renderer("ordered_list", renderer(ordered_list::render_ordered_list));
}

}  // namespace editor_widgets::renderers
