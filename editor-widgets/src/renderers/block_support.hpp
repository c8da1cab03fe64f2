// What the container renderers share: their nested-render callback (whose absence is a broken invariant), the
// character count a press beside a block reports, and boxes of one palette colour.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.hpp"
#include "editor_core/model/node.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "toolkit/style.hpp"
#include "toolkit/theme.hpp"

namespace editor_widgets::renderers::support {

// Palette entries every renderer of text draws its carets and selection with.
inline constexpr std::size_t caret_accent_colour = 11;
inline constexpr std::size_t caret_colour = 12;
inline constexpr std::size_t selection_colour = 13;

inline RenderBlockFn require_render_block(const RenderContext& context) {
  if (context.render_block == nullptr) {
    std::fputs("render_block callback must be provided\n", stderr);
    std::abort();
  }
  return context.render_block;
}

// The characters (Unicode scalars) of the block's direct text children: where a press beside the block puts the
// caret.
inline std::size_t text_length(const editor_core::model::Node& block) {
  std::size_t count = 0;
  for (const editor_core::model::Node& child : block.content()) {
    if (child.is_text()) count += base::utf8::count_code_points(child.text_view());
  }
  return count;
}

inline auto filled(toolkit::Color color) {
  return [color](const toolkit::Theme&) {
    toolkit::BoxStyle style;
    style.background = color;
    return style;
  };
}

}  // namespace editor_widgets::renderers::support
