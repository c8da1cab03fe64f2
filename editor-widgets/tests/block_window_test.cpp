// Which body blocks a frame builds: the window around the visible part and the blocks forced in from outside it.
#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor_widgets/block_window.hpp"

namespace editor_widgets::block_window {
namespace {

// Body blocks 10 positions long, the first starting at 5 (after a title of size 4), each 100 high.
struct Body {
  std::vector<std::size_t> positions;
  std::vector<float> heights;

  explicit Body(std::size_t count, float height = 100.0f) : heights(count, height) {
    for (std::size_t i = 0; i <= count; ++i) positions.push_back(5 + 10 * i);
  }
  std::size_t inside(std::size_t block) const { return positions[block] + 3; }
};

std::vector<std::size_t> indices(std::size_t from, std::size_t to) {
  std::vector<std::size_t> out(to - from + 1);
  std::iota(out.begin(), out.end(), from);
  return out;
}

std::vector<std::size_t> join(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BlockWindowTest, BlockOfAPosition) {
  const Body body(3);  // blocks at 5, 15, 25; end 35
  const std::vector<std::pair<std::size_t, std::optional<std::size_t>>> cases{
      {0, std::nullopt}, {4, std::nullopt}, {5, 0}, {14, 0}, {15, 1}, {34, 2}, {35, std::nullopt}, {99, std::nullopt}};
  for (const auto& [position, block] : cases) EXPECT_EQ(block_of(body.positions, position), block) << position;
  EXPECT_EQ(block_of(std::vector<std::size_t>{1}, 1), std::nullopt);
}

// 400 blocks of 100 at a viewport of 800: the window reaches one viewport above and below the visible part.
TEST(BlockWindowTest, TheWindowAroundTheVisiblePart) {
  const Body body(400);
  struct Case {
    const char* what;
    float offset;
    float viewport;
    std::pair<std::size_t, std::size_t> range;
  };
  const std::vector<Case> cases{
      // [0, 1600]: block 16 starts at 1600, which is not past the end.
      {"top", 0.0f, 800.0f, {0, 16}},
      // [1700, 4100]: block 16 ends at 1700 and counts; block 41 starts at 4100.
      {"middle", 2500.0f, 800.0f, {16, 41}},
      {"just past a block's end", 2501.0f, 800.0f, {17, 41}},
      {"end", 39200.0f, 800.0f, {383, 399}},
      // Past the end no block reaches the window's start, so it starts at the first block.
      {"past the end", 50000.0f, 800.0f, {0, 399}},
      {"small viewport", 1000.0f, 100.0f, {8, 12}},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_range(body.heights, c.offset, c.viewport), c.range) << c.what;
}

TEST(BlockWindowTest, ShortDocumentsAndAnEmptyViewportBuildEveryBlock) {
  const Anchors anchors{.selection_head = 8};
  EXPECT_EQ(built_blocks(Body(50).positions, Body(50).heights, 30000.0f, 800.0f, anchors), indices(0, 49));
  EXPECT_EQ(built_blocks(Body(51).positions, Body(51).heights, 0.0f, 0.0f, anchors), indices(0, 50));
  EXPECT_EQ(built_blocks(Body(51).positions, Body(51).heights, 0.0f, 800.0f, anchors), indices(0, 16));
  EXPECT_EQ(built_blocks(Body(0).positions, Body(0).heights, 0.0f, 800.0f, anchors), std::vector<std::size_t>{});
  // A document shortened under a scroll offset that now lies past its end.
  EXPECT_EQ(built_blocks(Body(60).positions, Body(60).heights, 12000.0f, 800.0f, anchors), indices(0, 59));
}

TEST(BlockWindowTest, BlocksForcedInFromOutsideTheWindow) {
  const Body body(400);
  const auto anchors = [&](std::size_t head_block) { return Anchors{.selection_head = body.inside(head_block)}; };
  struct Case {
    const char* what;
    Anchors anchors;
    std::vector<std::size_t> built;
  };
  std::vector<Case> cases;
  cases.push_back({"caret inside the window", anchors(3), indices(0, 16)});
  cases.push_back({"caret below", anchors(250), join(indices(0, 16), {250})});
  {
    Anchors a = anchors(2);
    a.current_match_from = body.inside(300);
    a.collaborator_positions = {body.inside(120), body.inside(120), body.inside(5), body.positions.back(), 0};
    cases.push_back({"match and collaborators, outside positions ignored", a, join(indices(0, 16), {120, 300})});
  }
  {
    // Blocks 100 to 299 (200 blocks) are all built.
    Anchors a = anchors(299);
    a.selection = std::pair{body.inside(100), body.inside(299)};
    cases.push_back({"a selection of 200 blocks", a, join(indices(0, 16), indices(100, 299))});
  }
  {
    // A selection that ends exactly where block 300 starts does not touch it: still 200 blocks.
    Anchors a = anchors(3);
    a.selection = std::pair{body.positions[100], body.positions[300]};
    cases.push_back({"a selection ending at a block's start", a, join(indices(0, 16), indices(100, 299))});
  }
  {
    // 201 blocks (100 to 300): only those within [first − w, last + w] = [0, 32] of the window [0, 16]: none.
    Anchors a = anchors(300);
    a.selection = std::pair{body.inside(100), body.inside(300)};
    cases.push_back({"a selection of 201 blocks away from the window", a, join(indices(0, 16), {300})});
  }
  {
    // 300 blocks (5 to 304) from the top: w = 16, so blocks 17 to 32 join the window, and the head's block.
    Anchors a = anchors(304);
    a.selection = std::pair{body.inside(5), body.inside(304)};
    cases.push_back({"a selection of 300 blocks", a, join(indices(0, 32), {304})});
  }
  {
    // Selecting from the title to the end: the same reach, clamped at the first block.
    Anchors a = anchors(399);
    a.selection = std::pair{std::size_t{2}, body.positions.back()};
    cases.push_back({"a selection of the whole document", a, join(indices(0, 32), {399})});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(built_blocks(body.positions, body.heights, 0.0f, 800.0f, c.anchors), c.built) << c.what;
  }

  // In the middle the reach goes both ways: window [16, 41], w = 25, so [0, 66] of a selection over everything.
  Anchors all = anchors(41);
  all.selection = std::pair{body.positions.front(), body.positions.back()};
  EXPECT_EQ(built_blocks(body.positions, body.heights, 2500.0f, 800.0f, all), indices(0, 66));
  // At the end it is clamped to the last block: window [383, 399], w = 16.
  all.selection_head = body.inside(383);
  EXPECT_EQ(built_blocks(body.positions, body.heights, 39200.0f, 800.0f, all), indices(367, 399));
}

}  // namespace
}  // namespace editor_widgets::block_window
