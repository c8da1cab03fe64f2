// The context a block renderer receives from the editor, built by hand for tests and benchmarks that call the
// dispatch without an editor: the registry, style, light palette and fonts (all outliving the context), at a given
// viewport width.
#pragma once

#include <cstddef>

#include "editor_core/model/node.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "editor_widgets/editor_style.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"

namespace editor_widgets::renderers {

inline RenderContext test_render_context(const editor_core::model::Node& node, const RendererRegistry& registry,
                                         const EditorStyle& style, const EditorFonts& fonts, float viewport_width,
                                         std::size_t pos = 0) {
  RenderContext context;
  context.node = &node;
  context.pos = pos;
  context.registry = &registry;
  context.settings = &style;
  context.palette = &EditorPalette::light();
  context.fonts = &fonts;
  context.viewport_width = viewport_width;
  return context;
}

}  // namespace editor_widgets::renderers
