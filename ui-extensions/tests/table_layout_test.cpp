/*
 * Checks the average character width behind the table layout, with memoisation observed from
 * outside. Each test notes how many paragraphs have been shaped, or how often its own measuring
 * function ran, and compares that after further calls. Counts are compared as differences, since
 * the counter carries on from test to test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app_resources/fonts.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "ui_extensions/table_layout.hpp"

namespace ui_extensions::table_layout {
namespace {

using toolkit::Font;

class AverageCharWidth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const auto& face : app::resources::font_faces()) ASSERT_TRUE(toolkit::register_static_font(face.data));
  }
};

TEST_F(AverageCharWidth, IsTheSampleWidthOverSixtyTwoMeasuredOncePerFontAndSize) {
  const Font nunito{"Nunito", 500};
  const std::size_t before = toolkit::shaped_paragraph_count();
  const float average = average_char_width(nunito, 16);
  EXPECT_EQ(average_char_width(nunito, 16), average);
  EXPECT_EQ(toolkit::shaped_paragraph_count(), before + 1);

  // The size is left at the spec's default, so the comparison holds only while that default gives
  // the same width as the 16 asked for above.
  toolkit::TextSpec spec;
  spec.content = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  spec.font = nunito;
  EXPECT_FLOAT_EQ(average, toolkit::shape_paragraph(spec, Font{})->min_bounds().width / 62);
  EXPECT_GT(average, 5);
  EXPECT_LT(average, 12);
}

TEST_F(AverageCharWidth, OnlyTheLastFontAndSizeAreRemembered) {
  const Font figtree{"Figtree"};
  average_char_width(figtree, 14);
  const std::size_t before = toolkit::shaped_paragraph_count();
  // The call above left 14 remembered, so each size here displaces the one before it and all four
  // calls measure. A memory of two sizes would add only one.
  for (float size : {15.f, 14.f, 15.f, 14.f}) average_char_width(figtree, size);
  EXPECT_EQ(toolkit::shaped_paragraph_count(), before + 4);

  // A generic family is the same font whatever name it carries; another weight, stretch or style is not.
  Font sans = Font::sans_serif();
  average_char_width(sans, 14);
  const std::size_t after_sans = toolkit::shaped_paragraph_count();
  Font named_sans = sans;
  named_sans.family = "ignored";
  average_char_width(named_sans, 14);
  EXPECT_EQ(toolkit::shaped_paragraph_count(), after_sans);
  Font condensed = sans;
  condensed.stretch = Font::Stretch::Condensed;
  average_char_width(condensed, 14);
  EXPECT_EQ(toolkit::shaped_paragraph_count(), after_sans + 1);
}

TEST_F(AverageCharWidth, ANothingWideSampleGivesTheFallback) {
  int measured = 0;
  // Stands in for real shaping: 0 / 62 gives no usable width, so 8.5 comes back, and that fallback
  // is remembered too.
  auto zero = [&](const toolkit::TextSpec& spec) {
    ++measured;
    EXPECT_FLOAT_EQ(spec.line_height.to_absolute(spec.size), 1.3f * 11);
    EXPECT_TRUE(std::isinf(spec.bounds.width));
    return 0.0f;
  };
  EXPECT_EQ(average_char_width(Font{"Metropolis"}, 11, zero), 8.5f);
  EXPECT_EQ(average_char_width(Font{"Metropolis"}, 11, zero), 8.5f);
  EXPECT_EQ(measured, 1);
}

}  // namespace
}  // namespace ui_extensions::table_layout
