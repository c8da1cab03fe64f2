// Block quotes and horizontal rules, both in the palette's divider colour with the block spacing below them: a
// quote is a 4-wide bar 12 to the left of its blocks (drawn through the context's nested render, the block
// spacing apart), a rule a line one pixel high across the width. Used on the thread that builds the view.
#pragma once

#include <optional>

#include "editor_widgets/renderers/render_context.hpp"
#include "toolkit/widget.hpp"

namespace editor_widgets::renderers::blockquote {

// Stops the program when the context has no nested render (a broken invariant); always returns an element.
std::optional<toolkit::Element> render_blockquote(RenderContext context);

// Always returns an element.
std::optional<toolkit::Element> render_horizontal_rule(RenderContext context);

}  // namespace editor_widgets::renderers::blockquote
