/*
 * Chooses which blocks of a long document get built. built_blocks takes the window from
 * visible_range and adds blocks outside it that hold the selection, the current match or a
 * collaborator. block_of and touched_blocks find blocks by binary search, so positions must ascend
 * and have one more entry than there are blocks: block i spans [positions[i], positions[i + 1]).
 */
#include "editor_widgets/block_window.hpp"

#include <algorithm>
#include <cassert>
#include <numeric>

namespace editor_widgets::block_window {

// With positions {0, 5, 9}, position 5 gives block 1, and 9 gives nothing because the last entry
// only closes the last block.
std::optional<std::size_t> block_of(std::span<const std::size_t> positions, std::size_t position) {
  if (positions.size() < 2 || position < positions.front() || position >= positions.back()) return std::nullopt;
  const auto after = std::upper_bound(positions.begin(), positions.end(), position);
  return static_cast<std::size_t>(after - positions.begin()) - 1;
}

std::pair<std::size_t, std::size_t> visible_range(std::span<const float> heights, float offset,
                                                  float viewport_height) {
  assert(!heights.empty());
  // The window adds one viewport above and one below. Ten blocks of height 100 at offset 300 with
  // a viewport of 200 give 100 to 700, so blocks 0 to 7: touching an edge counts.
  const float start = std::max(offset - viewport_height, 0.0f);
  const float end = offset + 2.0f * viewport_height;
  std::optional<std::size_t> first;
  std::size_t last = heights.size() - 1;
  float top = 0.0f;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    if (top > end) {
      last = i - 1;
      break;
    }
    if (!first && top + heights[i] >= start) first = i;
    top += heights[i];
  }
  return {first.value_or(0), last};
}

namespace {

// The blocks a selection overlaps: those whose span [start, end) meets [from, to).
std::optional<std::pair<std::size_t, std::size_t>> touched_blocks(std::span<const std::size_t> positions,
                                                                  std::size_t from, std::size_t to) {
  const auto starts = positions.first(positions.size() - 1);
  const auto ends = positions.subspan(1);
  // For {0, 5, 9}, a selection from 3 to 5 touches block 0 only, and an empty one at 5 touches
  // none.
  const std::size_t first = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), from) - ends.begin());
  const std::size_t past_last =
      static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), to) - starts.begin());
  if (first >= past_last) return std::nullopt;
  return std::pair{first, past_last - 1};
}

}  // namespace

std::vector<std::size_t> built_blocks(std::span<const std::size_t> positions, std::span<const float> heights,
                                      float body_offset, float viewport_height, const Anchors& anchors) {
  const std::size_t count = heights.size();
  assert(positions.size() == count + 1);
  std::vector<std::size_t> built;
  if (viewport_height <= 0.0f || count <= max_unvirtualised_blocks) {
    built.resize(count);
    std::iota(built.begin(), built.end(), std::size_t{0});
    return built;
  }

  const auto [first, last] = visible_range(heights, body_offset, viewport_height);
  std::vector<std::size_t> outside;
  const auto force = [&](std::size_t index) {
    if (index < first || index > last) outside.push_back(index);
  };
  const auto force_at = [&](std::size_t position) {
    if (const auto index = block_of(positions, position)) force(*index);
  };

  force_at(anchors.selection_head);
  if (anchors.selection) {
    if (const auto touched = touched_blocks(positions, anchors.selection->first, anchors.selection->second)) {
      auto [from, to] = *touched;
      if (to - from + 1 >= long_selection_blocks) {
        // Selecting all of a long document must not build it whole: only the selected blocks near the window are.
        const std::size_t reach = std::max<std::size_t>(last - first, 1);
        from = std::max(from, first >= reach ? first - reach : 0);
        to = std::min(to, std::min(last + reach, count - 1));
      }
      for (std::size_t index = from; index <= to; ++index) force(index);
    }
  }
  if (anchors.current_match_from) force_at(*anchors.current_match_from);
  for (const std::size_t position : anchors.collaborator_positions) force_at(position);

  // Several anchors can fall in one block, hence the deduplication. No index in outside lies
  // within the window, so inserting the window at the split keeps the result ascending: {2, 2, 90}
  // around 40 to 50 becomes 2, 40 to 50, 90.
  std::ranges::sort(outside);
  const auto [unique_end, _] = std::ranges::unique(outside);
  outside.erase(unique_end, outside.end());
  built.reserve(last - first + 1 + outside.size());
  const auto split = std::ranges::lower_bound(outside, first);
  built.insert(built.end(), outside.begin(), split);
  for (std::size_t index = first; index <= last; ++index) built.push_back(index);
  built.insert(built.end(), split, outside.end());
  return built;
}

}  // namespace editor_widgets::block_window
