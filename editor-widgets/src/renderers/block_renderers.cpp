#include <memory>
#include <optional>
#include <utility>

#include "editor_widgets/renderers/renderer_registry.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers {

namespace {

using editor_core::model::Node;

bool is_checked(const Node& item) {
  const editor_core::model::JsonValue* checked = item.attr("checked");
  return checked != nullptr && checked->is_boolean() && checked->get<bool>();
}

// Containers draw their children one below the other through the nested-render callback, so that what a child
// is drawn by stays the dispatch's choice.
BlockRenderer children_in_a_column(BlockContext child_context) {
  return std::make_shared<const BlockRendererFn>([child_context](RenderContext context) {
    const Node& node = *context.node;
    const editor_core::model::Fragment& children = node.content();
    toolkit::Flex column = toolkit::column();
    std::size_t child_pos = context.pos + 1;
    for (std::size_t index = 0; index < children.child_count(); ++index) {
      RenderContext child = context;
      child.node = &children.child(index);
      child.pos = child_pos;
      BlockContext block_context = child_context;
      if (block_context.kind == BlockContextKind::TaskItem) block_context.checked = is_checked(*child.node);
      column.push((*context.render_block)(std::move(child), block_context));
      child_pos += children.child(index).node_size();
    }
    return std::optional<toolkit::Element>{std::move(column)};
  });
}

// Leaves whose own drawing is not there yet: the text block shows their text.
BlockRenderer declining() {
  return std::make_shared<const BlockRendererFn>([](RenderContext) { return std::optional<toolkit::Element>{}; });
}

}  // namespace

void register_block_renderers(RendererRegistry& registry) {
  constexpr float list_marker_width = 20.0f;
  constexpr float task_marker_width = 28.0f;
  registry.register_block_renderer("blockquote", children_in_a_column({BlockContextKind::Blockquote, false, 0.0f}));
  registry.register_block_renderer("image", declining());
  registry.register_block_renderer("horizontal_rule", declining());
  registry.register_block_renderer("task_list",
                                   children_in_a_column({BlockContextKind::TaskItem, false, task_marker_width}));
  registry.register_block_renderer("code_block", declining());
  registry.register_block_renderer("table", children_in_a_column({}));
  registry.register_block_renderer("bullet_list",
                                   children_in_a_column({BlockContextKind::ListItem, false, list_marker_width}));
  registry.register_block_renderer("ordered_list",
                                   children_in_a_column({BlockContextKind::ListItem, false, list_marker_width}));
}

}  // namespace editor_widgets::renderers
