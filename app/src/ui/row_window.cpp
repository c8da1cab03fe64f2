/*
 * Turns row heights and a scroll offset into the column a scroll area shows. `plan_row_window`
 * picks the rows to build and merges each run of the others into one height, and `windowed_rows`
 * fills those slots with built rows and spaces. The heights given must be those the built rows
 * take, or the content would change size while scrolling.
 */
#include "ui/row_window.hpp"

#include <algorithm>

namespace app::ui {

std::vector<RowSlot> plan_row_window(std::span<const float> heights, float offset, float view_height, float gap) {
  // At offset 1000 in a view 400 high the window runs from 600 to 1800; a row that only touches an
  // edge is built.
  const double window_top = static_cast<double>(offset) - view_height;
  const double window_bottom = static_cast<double>(offset) + 2.0 * view_height;
  std::vector<RowSlot> slots;
  // Summed in double: a long list reaches past where a float keeps tenths of a pixel.
  double top = 0;
  // The run of rows not built so far: its height with the gaps inside it.
  std::optional<double> skipped;
  for (std::size_t position = 0; position < heights.size(); ++position) {
    const double height = heights[position];
    if (top <= window_bottom && top + height >= window_top) {
      if (skipped) slots.push_back(RowSlot{std::nullopt, static_cast<float>(*skipped)});
      skipped.reset();
      slots.push_back(RowSlot{position, heights[position]});
    } else {
      // Only gaps inside the run count, as the column adds those around it: three rows of 20 with
      // a gap of 4 give 68.
      skipped = skipped ? *skipped + gap + height : height;
    }
    top += height + gap;
  }
  if (skipped) slots.push_back(RowSlot{std::nullopt, static_cast<float>(*skipped)});
  return slots;
}

double rows_height(std::span<const float> heights, float gap) {
  // Keeps `size() - 1` below from wrapping around.
  if (heights.empty()) return 0;
  double content = 0;
  for (const float height : heights) content += height;
  return content + gap * static_cast<double>(heights.size() - 1);
}

toolkit::Flex windowed_rows(std::span<const float> heights, float offset, float view_height, float gap,
                            const std::function<toolkit::Element(std::size_t)>& build) {
  using namespace toolkit;
  // Content shorter than the view gives 0, not a negative end, which `std::clamp` could not take.
  const auto end = static_cast<float>(std::max(rows_height(heights, gap) - view_height, 0.0));
  auto list = column().spacing(gap).width(Fill);
  for (const auto& slot : plan_row_window(heights, std::clamp(offset, 0.0f, end), view_height, gap)) {
    list.push(slot.row ? build(*slot.row) : Element{space(Fill, fixed(slot.height))});
  }
  return list;
}

}  // namespace app::ui
