// The row layout bullet and ordered lists share; they differ only in their marker and in the kind of nested list
// they flatten into their own column.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "editor_core/model/node.hpp"
#include "editor_widgets/renderers/render_context.hpp"
#include "toolkit/widget.hpp"

namespace editor_widgets::renderers::list_rows {

// The marker cell of the item at `index` of a list nested `depth` levels deep.
using MarkerCell = toolkit::Element (*)(const RenderContext& context, std::size_t index, std::size_t depth);

struct ListKind {
  std::string_view own_type;  // the nested lists flattened into the same column
  MarkerCell marker;
};

inline constexpr float marker_width = 20.0f;

void append_rows(const ListKind& kind, const editor_core::model::Node& list, std::size_t pos,
                 const RenderContext& context, std::size_t depth, RenderBlockFn render_block,
                 std::vector<toolkit::Element>& rows);

// The column of the rows of the list the context holds, at depth 0.
toolkit::Element render_list(const ListKind& kind, const RenderContext& context);

}  // namespace editor_widgets::renderers::list_rows
