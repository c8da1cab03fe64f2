// The dispatch that turns one block into one element: the block renderer registered for the node's type draws it,
// and the default text block draws whatever has no renderer or is declined. Container renderers reach the
// dispatch again through the context's two callbacks. Used on the thread that builds the view.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "editor_core/model/node.hpp"
#include "editor_core/model/search.hpp"
#include "editor_core/model/selection.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "editor_widgets/rich_text.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/widget.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers::render_block {

// What the default text block is handed besides the context: the fonts and scale of the node's type and the width
// its lines wrap at.
struct TextBlockInput {
  const editor_core::model::Node* node = nullptr;
  std::size_t pos = 0;
  const toolkit::Font* regular_font = nullptr;
  const toolkit::Font* bold_font = nullptr;
  double font_scale = 1.0;
  float wrap_width = 0.0f;
  BlockContext block_context;
};

// Top-level callers pass a Plain block context and `in_table_cell` false.
toolkit::Element render_block(RenderContext context, BlockContext block_context, bool in_table_cell);

// Headings and titles take the heading fonts, everything else the body fonts; a table cell's lines wrap at the
// cell width, a top-level block's at the viewport less the column's horizontal padding.
TextBlockInput text_block_input(const RenderContext& context, BlockContext block_context, bool in_table_cell);

// The default text block: the block's text in its fonts, wrapped at its width.
toolkit::Element render_text_block(const RenderContext& context, const TextBlockInput& input);

// The editor state the text block reads: the selection and the search matches (none when not searching).
struct TextBlockEditorState {
  editor_core::model::Selection selection;
  const editor_core::model::search::SearchState* search = nullptr;
};

// The text block as data, before any widget is made: its styled spans, carets and text map, its spacing and its
// line metrics.
struct TextBlockSpans {
  std::vector<toolkit::Span> spans;
  std::vector<rich_text::CaretMarker> markers;
  rich_text::TextMap text_map;
  float font_size = 0.0f;
  float line_height = 0.0f;  // absolute
  float space_above = 0.0f;
  float space_below = 0.0f;
  float wrap_width = 0.0f;
};

TextBlockSpans build_text_block_spans(const RenderContext& context, const TextBlockInput& input,
                                      const TextBlockEditorState& state);

// The text block's element made from its spans: the rich text at its wrap width with its spacing, reporting
// presses, drags, hovers and links as editor messages, inside an area whose press beside the text goes to the end
// of the block.
toolkit::Element text_block_element(const RenderContext& context, const TextBlockInput& input, TextBlockSpans data);

// The rich text of a block at `pos` reporting presses, drags and hovers as editor messages, with the character
// offsets of the block text that `text_map` finds under the pointer.
rich_text::RichText with_pointer_messages(rich_text::RichText text, std::shared_ptr<const rich_text::TextMap> text_map,
                                          std::size_t pos);

// A byte offset into the concatenated span texts as a character offset into the block text; offsets that fall on
// text that is not the document's (an input method's text, a zero-width space) go to the next document text.
std::size_t rich_offset_to_char(std::size_t rich_offset, std::string_view block_text,
                                std::span<const rich_text::TextSegment> segments);

// "#RRGGBB" (any number of leading '#') as an opaque colour; nothing for anything else.
std::optional<toolkit::Color> parse_hex_color(std::string_view text);

}  // namespace editor_widgets::renderers::render_block
