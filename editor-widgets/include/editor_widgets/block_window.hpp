// Which of a long document's body blocks the editor's view builds in a frame. Blocks near the visible part of the
// scroll area are built (one viewport height ahead above and below), and so are the blocks something on screen
// depends on wherever they lie: the caret's, a selection's, the current search match's and the collaborators'.
// Every other block is stood in for by empty space of its height. Plain data in, plain data out; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace editor_widgets::block_window {

// Up to this many body blocks a document is always built whole.
inline constexpr std::size_t max_unvirtualised_blocks = 50;
// A selection over this many blocks or more builds only its blocks near the window.
inline constexpr std::size_t long_selection_blocks = 201;

// Document positions whose blocks must be built.
struct Anchors {
  std::size_t selection_head = 0;
  // The selection's two ends (smaller first) when it is not empty.
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  std::optional<std::size_t> current_match_from;
  std::vector<std::size_t> collaborator_positions;
};

// The index of the body block holding `position`, given the blocks' start positions followed by the position after
// the last one; none when it lies before the first block or at or after the end.
std::optional<std::size_t> block_of(std::span<const std::size_t> positions, std::size_t position);

// The inclusive range of blocks within one viewport height of the visible part: the blocks that end at or below its
// start and begin at or above its end. `offset` is the scroll offset into the body (the height above it taken off).
// A window that starts below every block starts at the first block.
std::pair<std::size_t, std::size_t> visible_range(std::span<const float> heights, float offset,
                                                  float viewport_height);

// The indices of the blocks to build, ascending. `positions` has one entry per body block plus the end; `heights`
// one per body block; `body_offset` is the scroll offset into the body; a viewport height of 0 or less builds all.
std::vector<std::size_t> built_blocks(std::span<const std::size_t> positions, std::span<const float> heights,
                                      float body_offset, float viewport_height, const Anchors& anchors);

}  // namespace editor_widgets::block_window
