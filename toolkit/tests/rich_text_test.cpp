/*
 * Checks that rich_text places its decorations and reuses its shaped text. One test compares the
 * recorded draw calls with rectangles from a paragraph shaped separately with the same text, size
 * and font, so no glyph widths are written down here. Another watches the global shaping count
 * while a simulator is rebuilt with new widths and then a new colour. The last one renders two
 * sample texts, built by the helper functions, against a reference image.
 */
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

class RichTextTest : public ::testing::Test {
 protected:
  // Runs once before the suite, because the tests ask for Nunito and Figtree by name.
  static void SetUpTestSuite() { test::register_bundled_fonts(); }
};

// Splits 0xRRGGBB into channels from 0 to 1 with full alpha: 0x218C21 becomes 33/255, 140/255,
// 33/255.
Color hex_color(unsigned rgb) {
  return Color{static_cast<float>((rgb >> 16) & 0xFF) / 255, static_cast<float>((rgb >> 8) & 0xFF) / 255,
               static_cast<float>(rgb & 0xFF) / 255, 1};
}

// A version history's diff: one span per line, added lines green on a green highlight, removed lines red on a red
// highlight and struck through.
std::vector<Span> diff_spans() {
  // The line breaks belong to the span texts; the last span has none, so the diff ends without an
  // empty line.
  Span unchanged{.text = "The plan for the week stays.\n"};
  Span added{.text = "Ship the editor on Thursday.\n", .color = hex_color(0x218C21),
             .highlight = Highlight{Background{hex_color(0xD9F2D9)}, Border{}}};
  Span removed{.text = "Ship it on Friday after review.", .color = hex_color(0xB32626),
               .highlight = Highlight{Background{hex_color(0xF2D9D9)}, Border{}}, .strikethrough = true};
  return {unchanged, added, removed};
}

// A chat answer: headings at 18, 16 and 14, sans-serif bold italic, monospace, and a colour emoji.
std::vector<Span> chat_spans() {
  // Set on every span except the line breaks, which carry no format and take the widget's own size
  // and font.
  const Color primary = hex_color(0x202024);
  auto bold = Font::sans_serif(700);
  return {
      Span{.text = "Heading", .size = 18.f, .font = bold, .color = primary},
      Span{.text = "\n"},
      Span{.text = "Section", .size = 16.f, .font = bold, .color = primary},
      Span{.text = "\n"},
      Span{.text = "Detail", .size = 14.f, .font = bold, .color = primary},
      Span{.text = "\n"},
      Span{.text = "Plain, ", .font = Font::sans_serif(), .color = primary},
      Span{.text = "bold italic", .font = Font::sans_serif(700, Font::Style::Italic), .color = primary},
      Span{.text = ", ", .font = Font::sans_serif(), .color = primary},
      Span{.text = "let code = 1;", .font = Font::monospace(), .color = primary},
      Span{.text = " and a rainbow \xF0\x9F\x8C\x88 to end.", .font = Font::sans_serif(), .color = primary},
  };
}

TEST_F(RichTextTest, HighlightsUnderlinesAndStrikethroughsFollowTheSpanRectangles) {
  std::vector<Span> spans{
      Span{.text = "plain "},
      Span{.text = "marked", .highlight = Highlight{Background{hex_color(0xD9F2D9)}, Border::rounded(4)},
           .padding = Padding{1, 2}, .underline = true},
      Span{.text = " gone", .color = hex_color(0xB32626), .strikethrough = true},
  };
  testing::Simulator sim{container(rich_text(spans).size(14)).padding(10), {400, 100}, Font{"Nunito", 500}};

  TextSpec spec;
  spec.content = "plain marked gone";
  spec.size = 14;
  // Each format gives the byte offset where its span ends: "plain " ends at 6, "marked" at 12, "
  // gone" at 17. They must follow the span texts above, or the rectangles belong to other letters.
  spec.spans = {SpanFormat{6}, SpanFormat{12}, SpanFormat{17, std::nullopt, std::nullopt, std::nullopt, hex_color(0xB32626)}};
  auto paragraph = shape_paragraph(spec, Font{"Nunito", 500});
  // Each of these spans fits on one line and so has a single rectangle, at index 0.
  const Rectangle marked = paragraph->span_rectangles(1).at(0);
  const Rectangle gone = paragraph->span_rectangles(2).at(0);
  // With size 14 the line is 18.2 high, half the leading is 2.1 and the baseline lies at 26.1.
  const float baseline = 10 + 14 + (1.3f * 14 - 14) / 2;  // top padding + size + half the leading

  // Decorations come before the text, so the letters lie on top. The highlight grows by its span's
  // padding, 2 on each side and 1 above and below, while the underline keeps the bare width. The
  // underline takes the default text colour, the strikethrough its span's red.
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{
      fmt::format("quad {:g},{:g} {:g}x{:g} #d9f2d9ff radius=4,4,4,4", 10 + marked.x - 2, 10 + marked.y - 1,
                  marked.width + 4, marked.height + 2),
      fmt::format("quad {:g},{:g} {:g}x1 #202024ff", 10 + marked.x, baseline + marked.y - 14 * 0.08f, marked.width),
      fmt::format("quad {:g},{:g} {:g}x1 #b32626ff", 10 + gone.x, baseline + gone.y - 7, gone.width),
      "text \"plain marked gone\" at 10,10 #202024ff",
  }));
}

TEST_F(RichTextTest, AWidthChangeBreaksTheKeptParagraphWithoutShapingIt) {
  auto view = [](float width) { return container(rich_text(diff_spans()).size(14)).width(fixed(width)); };
  testing::Simulator sim{view(400), {400, 200}, Font{"Nunito", 500}};
  // Read after the first layout, so only shaping caused by the rebuilds counts.
  const std::size_t shaped = shaped_paragraph_count();
  sim.rebuild(view(120));
  EXPECT_EQ(shaped_paragraph_count(), shaped);
  sim.rebuild(view(400));
  EXPECT_EQ(shaped_paragraph_count(), shaped);
  auto spans = diff_spans();
  // Only a colour changes, at an unchanged width, yet the kept paragraph no longer matches and
  // exactly one new shaping is expected.
  spans[1].color = hex_color(0x000000);
  sim.rebuild(container(rich_text(spans).size(14)).width(fixed(400)));
  EXPECT_EQ(shaped_paragraph_count(), shaped + 1);
}

TEST_F(RichTextTest, ADiffAndAFormattedChatAnswerMatchTheirReferenceImage) {
  auto view = column(container(rich_text(diff_spans()).size(14)).padding(8),
                     container(rich_text(chat_spans()).size(13).width(Fill)).padding(8))
                  .width(fixed(360));
  testing::Simulator sim{std::move(view), {360, 170}, Font{"Figtree"}};
  RgbaImage image = sim.render();
  test::expect_matches_reference(image, "rich_text.png");

  // The emoji is drawn in colour: the chat's text is grey, so strongly coloured pixels can only be the emoji.
  int coloured = 0;
  // Starts below the diff, whose three lines of 18.2 plus 16 of padding end near 71. Its red text,
  // 0xB32626, has a spread of 179 - 38 = 141 and would be counted too.
  for (int y = 100; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      auto p = image.pixel(x, y);
      int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
      // The chat's text colour 0x202024 has a spread of just 4, far below the limit.
      if (high - low > 120) ++coloured;
    }
  }
  EXPECT_GT(coloured, 40);
}

}  // namespace
}  // namespace toolkit
