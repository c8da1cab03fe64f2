// The context a block renderer receives from the editor, built by hand for tests and benchmarks that call the
// dispatch without an editor: the registry, style, light palette and fonts (all outliving the context), at a given
// viewport width.
#pragma once

#include <cstddef>
#include <string>

#include "editor_core/extensions/extension.hpp"
#include "editor_core/model/node.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "editor_widgets/editor_style.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"

namespace editor_widgets::renderers {

// The text styles of the default extensions (the title's and headings' scales, the code block's), as an editor
// registers them.
inline void register_default_text_styles(RendererRegistry& registry) {
  for (const auto& extension : editor_core::extensions::default_extensions()) {
    if (auto text_style = extension->text_style()) registry.register_text_style(std::string{extension->name()}, text_style);
  }
}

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
