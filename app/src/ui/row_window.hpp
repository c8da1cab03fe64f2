// Long lists in a scroll area build only the rows near the part in view: the others are stood in for by spaces of
// their height, so the scroller keeps its size and place. The list reports every scroll through its view's
// message, its state keeps the offset, and the next frame builds the rows then in view.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "toolkit/widgets.hpp"

namespace app::ui {

// One slot of such a list: a row built (`row`, its position), or a run of rows not built, stood in for by one
// space of their height with the gaps between them.
struct RowSlot {
  std::optional<std::size_t> row;
  float height = 0;
  friend bool operator==(const RowSlot&, const RowSlot&) = default;
};

// The slots of rows of the given heights, `gap` apart, in a view `view_height` high scrolled by `offset`: the rows
// within one view height above the view and two below it are built, so that a wheel step or a scroller drag lands
// on rows already there; the content keeps its exact height.
std::vector<RowSlot> plan_row_window(std::span<const float> heights, float offset, float view_height, float gap);

// The content height of rows of these heights, `gap` apart.
double rows_height(std::span<const float> heights, float gap);

// The list's column, `gap` apart and as wide as its view: the rows near the view built by `build` (given a row's
// position), the others stood in for. `offset` is the one the list last reported, held within the list's range: a
// list that has shrunk since shows its end, as the scroll area does.
toolkit::Flex windowed_rows(std::span<const float> heights, float offset, float view_height, float gap,
                            const std::function<toolkit::Element(std::size_t)>& build);

}  // namespace app::ui
