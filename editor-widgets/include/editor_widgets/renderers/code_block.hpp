// Code blocks: the block's text in the monospace font at 0.85 of the base size, in a rounded, bordered box, as one
// rich text paragraph that wraps at words and inside a word wider than the box. Same caret, selection,
// collaborator carets and pointer messages as ordinary text; no highlighting of any kind (not even search
// matches), no input method text, and the collaborators' name tags drawn by the code's own rich text, also in a
// table cell. Used on the thread that builds the view.
#pragma once

#include <optional>
#include <vector>

#include "editor_core/model/selection.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "editor_widgets/rich_text.hpp"
#include "toolkit/widget.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers::code_block {

// The code as data, before any widget is made.
struct CodeBlockSpans {
  std::vector<toolkit::Span> spans;
  std::vector<rich_text::CaretMarker> markers;
  rich_text::TextMap text_map;
  float font_size = 0.0f;    // 0.85 × the base size
  float line_height = 0.0f;  // absolute
};

CodeBlockSpans build_code_block_spans(const RenderContext& context, const editor_core::model::Selection& selection);

// The box around the code's rich text, inside the area whose press beside the text puts the caret after the code.
toolkit::Element code_block_element(const RenderContext& context, CodeBlockSpans data);

// The renderer registered for "code_block": the two above with the editor's selection. Always returns an element.
std::optional<toolkit::Element> render_code_block(RenderContext context);

}  // namespace editor_widgets::renderers::code_block
