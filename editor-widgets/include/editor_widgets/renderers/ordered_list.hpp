// Ordered lists: the bullet list's layout (bullet_list.hpp) with a label "{}." in the marker column, numbered from
// 1 in each list and each nested list: decimal at depths 0 and 3 (mod 4), letters at depth 1 (a … z, aa …) and
// lower-case roman numerals at depth 2. Used on the thread that builds the view.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "editor_core/model/node.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "toolkit/widget.hpp"

namespace editor_widgets::renderers::ordered_list {

// The label of the item at `index` (0 for a list's first item) in a list nested `depth` levels deep, without its
// full stop.
std::string marker_label(std::size_t index, std::size_t depth);

// How far the label's cell sits below the top of its row, so that the smaller label shares the text's baseline:
// the difference of the two text sizes' baselines, each rounded to the nearest half pixel, never negative.
float marker_top_padding(float font_size, float line_height_factor);

// Stops the program when the context has no nested render (a broken invariant); always returns an element.
std::optional<toolkit::Element> render_ordered_list(RenderContext context);

// The rows of the list at `pos`, nested ordered lists included; `depth` is 0 for the list the dispatch renders.
std::vector<toolkit::Element> ordered_list_rows(const editor_core::model::Node& list, std::size_t pos,
                                                const RenderContext& context, std::size_t depth,
                                                RenderBlockFn render_block);

}  // namespace editor_widgets::renderers::ordered_list
