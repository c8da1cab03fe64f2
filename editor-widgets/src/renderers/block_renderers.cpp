/*
 * Pairs eight block names with the functions that draw them: each plain function is wrapped as a
 * shared, immutable callable and handed to the registry under its name.
 */
#include <memory>
#include <optional>
#include <utility>

#include "editor_widgets/renderers/blockquote.hpp"
#include "editor_widgets/renderers/bullet_list.hpp"
#include "editor_widgets/renderers/code_block.hpp"
#include "editor_widgets/renderers/image.hpp"
#include "editor_widgets/renderers/ordered_list.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "editor_widgets/renderers/table.hpp"
#include "editor_widgets/renderers/task_list.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers {

namespace {

using editor_core::model::Node;

// Takes a bare function pointer, so a renderer registered this way carries no state of its own and
// what varies from block to block has to arrive in its RenderContext.
BlockRenderer renderer(std::optional<toolkit::Element> (*render)(RenderContext)) {
  return std::make_shared<const BlockRendererFn>(render);
}

}  // namespace

void register_block_renderers(RendererRegistry& registry) {
  registry.register_block_renderer("blockquote", renderer(blockquote::render_blockquote));
  registry.register_block_renderer("image", renderer(image::render_image));
  // The rule's function lives in the blockquote namespace, where it shares the divider colour with
  // the quote's bar.
  registry.register_block_renderer("horizontal_rule", renderer(blockquote::render_horizontal_rule));
  registry.register_block_renderer("task_list", renderer(task_list::render_task_list));
  registry.register_block_renderer("code_block", renderer(code_block::render_code_block));
  registry.register_block_renderer("table", renderer(table::render_table));
  registry.register_block_renderer("bullet_list", renderer(bullet_list::render_bullet_list));
  registry.register_block_renderer("ordered_list", renderer(ordered_list::render_ordered_list));
}

}  // namespace editor_widgets::renderers
