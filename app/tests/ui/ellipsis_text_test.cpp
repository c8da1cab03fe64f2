// Ellipsis labels: the truncation at its edges and on random texts of several scripts, and the widget's cache,
// size and drawing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/ellipsis_text.hpp"

namespace app::ui::ellipsis_text {
namespace {

using namespace toolkit;

// Checks truncation twice: as a plain function, with `width_of` as an independent ruler, and
// inside the widget run by the simulator. The function tests compare results with widths measured
// in the same font and size. The widget tests rebuild the simulator with a changed label or
// container width and read the cache kept in its tree, which outlives the widget object, along
// with the recorded draw calls.
constexpr Color label_ink = Color::from_rgb8(0x20, 0x20, 0x24);

float width_of(const std::string& text, float size, Renderer& renderer) {
  TextSpec spec;
  spec.content = text;
  spec.font = test::font();
  spec.size = size;
  spec.line_height = LineHeight::relative(1.3f);
  // Without wrapping the width is that of the whole string on one line, not of its widest wrapped
  // line.
  spec.wrapping = Wrapping::None;
  return renderer.make_paragraph(spec)->min_bounds().width;
}

TEST(EllipsisTruncation, ExactFitTooNarrowAndEmpty) {
  RecordingRenderer renderer;
  const std::string title = "Quarterly planning";
  const float full = width_of(title, 14, renderer);
  // The limit is inclusive: a text exactly as wide as the space stays uncut.
  EXPECT_EQ(truncate_to_width(title, test::font(), 14, full, renderer), title);
  // Half a pixel short costs more than a sliver, as the ellipsis needs room too; at most "ning"
  // may go.
  const auto cut = truncate_to_width(title, test::font(), 14, full - 0.5f, renderer);
  EXPECT_TRUE(cut.starts_with("Quarterly plan") && cut.ends_with("…")) << cut;
  EXPECT_LE(width_of(cut, 14, renderer), full - 0.5f);
  // Too narrow even for the ellipsis, which is returned all the same, so a result can be wider
  // than the limit.
  EXPECT_EQ(truncate_to_width(title, test::font(), 14, 1, renderer), "…");
  EXPECT_EQ(truncate_to_width(title, test::font(), 14, 0, renderer), "…");
  EXPECT_EQ(truncate_to_width("", test::font(), 14, 0, renderer), "");
}

// Random texts of Latin, Cyrillic, CJK, emoji and combining marks at random widths: the result is the text, or a
// prefix of whole scalars with "…" after it that fits (or "…" alone) while one more scalar would not.
TEST(EllipsisTruncation, RandomTextsFitAndOneMoreScalarWouldNot) {
  RecordingRenderer renderer;
  // Scalars of one to four UTF-8 bytes, so a cut at a byte position would split some of them.
  const std::u32string alphabet = U"aWm .iЖя一語😀🎉\u0301\u0308";
  std::mt19937 random{78};
  for (int round = 0; round < 150; ++round) {
    std::u32string scalars;
    const int length = std::uniform_int_distribution<int>{1, 24}(random);
    for (int i = 0; i < length; ++i) {
      scalars += alphabet[std::uniform_int_distribution<std::size_t>{0, alphabet.size() - 1}(random)];
    }
    std::string text;
    for (const char32_t c : scalars) base::utf8::append(text, c);
    const float full = width_of(text, 13, renderer);
    // Going 10% past the full width lets roughly one round in eleven keep its text whole.
    const float max_width = std::uniform_real_distribution<float>{0, full * 1.1f}(random);
    const auto shown = truncate_to_width(text, test::font(), 13, max_width, renderer);
    if (shown == text) {
      EXPECT_LE(full, max_width) << text;
      continue;
    }
    ASSERT_TRUE(shown.ends_with("…")) << shown;
    // The ellipsis is three bytes in UTF-8.
    const auto kept = base::utf8::to_code_points(shown.substr(0, shown.size() - 3));
    ASSERT_LT(kept.size(), scalars.size());
    EXPECT_EQ(kept, scalars.substr(0, kept.size())) << text;
    if (!kept.empty()) {
      EXPECT_LE(width_of(shown, 13, renderer), max_width) << text << " → " << shown;
    }
    std::string longer;
    for (const char32_t c : scalars.substr(0, kept.size() + 1)) base::utf8::append(longer, c);
    // A cut too early fails here: a combining mark that adds no width has to stay with the text
    // before it.
    EXPECT_GT(width_of(longer + "…", 13, renderer), max_width) << text << " → " << shown;
  }
}

EllipsisText label(std::string text, float size = 16) {
  return EllipsisText{test::font(), std::move(text), label_ink, size};
}

// The container is the tree's root and the label its first child. The reference points into the
// simulator's tree, so the tests fetch it again after a rebuild.
const EllipsisText::Cache& cache_in(const toolkit::testing::Simulator& sim) {
  return sim.tree().children.at(0).state.get<EllipsisText::Cache>();
}

TEST(EllipsisText, TakesTheOfferedWidthAndDrawsTheTextWholeWhenItFits) {
  toolkit::testing::Simulator sim{container(label("Notes")).width(fixed(200)), {300, 40}};
  EXPECT_EQ(sim.layout().children.at(0).bounds, (Rectangle{0, 0, 200, 16 * 1.3f}));
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{"text \"Notes\" at 0,0 #202024ff"}));
}

TEST(EllipsisText, TruncatesAgainOnlyForANewTextOrAWidthMovedByMoreThanHalfAPixel) {
  const std::string title = "A rather long document title that cannot fit";
  toolkit::testing::Simulator sim{container(label(title)).width(fixed(100)), {300, 40}};
  const std::string first = cache_in(sim).truncated;
  ASSERT_TRUE(first.ends_with("…"));
  EXPECT_EQ(cache_in(sim).cached_width, 100);

  // 0.4 away from the cached 100 keeps the old result; 101 is a full pixel away and replaces it.
  sim.rebuild(container(label(title)).width(fixed(100.4f)));
  EXPECT_EQ(cache_in(sim).cached_width, 100);
  sim.rebuild(container(label(title)).width(fixed(101)));
  EXPECT_EQ(cache_in(sim).cached_width, 101);

  sim.rebuild(container(label("Renamed")).width(fixed(101)));
  EXPECT_EQ(cache_in(sim).truncated, "Renamed");
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{"text \"Renamed\" at 0,0 #202024ff"}));
}

TEST(EllipsisText, EmptyTextDrawsNothingButKeepsALineAndSizeFollowsTheDefault) {
  // The default text size of 20 scales the label against 16: 13 × 20 / 16 = 16.25, and a line of
  // 1.3 times that is 21.125 high.
  toolkit::testing::Simulator empty{container(label("", 13)).width(fixed(100)), {300, 40}, test::font(), 20};
  EXPECT_TRUE(empty.draw_calls().empty());
  EXPECT_FLOAT_EQ(empty.layout().children.at(0).bounds.height, 21.125f);

  toolkit::testing::Simulator sim{container(label("Tag", 13)).width(fixed(100)), {300, 40}, test::font(), 20};
  EXPECT_FLOAT_EQ(cache_in(sim).paragraph->spec().size, 16.25f);
  EXPECT_FLOAT_EQ(sim.layout().children.at(0).bounds.height, 21.125f);
}

}  // namespace
}  // namespace app::ui::ellipsis_text
