// The paragraph against independent measures: HarfBuzz's own shaper (hb-shape) for widths, fontconfig's faces
// for font matching, and Qt's own line breaking for where soft wraps fall.
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <QtGui/QFontInfo>
#include <QtGui/QImage>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "qt/paragraph.hpp"
#include "toolkit/painter_renderer.hpp"

namespace toolkit {
namespace {

class ParagraphTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, because the expectations name the bundled faces and
  // must not depend on the fonts a machine has installed.
  static void SetUpTestSuite() { test::register_bundled_fonts(); }

  // With the defaults nothing limits the width, so only line feeds break the text. The size is
  // left at the spec's own default, which the tests below take to be 16.
  static std::shared_ptr<const Paragraph> shape(std::string content, Font font = Font{"Nunito", 500},
                                                float width = infinity, Wrapping wrapping = Wrapping::Word) {
    TextSpec spec;
    spec.content = std::move(content);
    spec.font = std::move(font);
    spec.bounds = {width, infinity};
    spec.wrapping = wrapping;
    return shape_paragraph(spec, Font{});
  }

  static std::vector<std::size_t> visual_starts(const Paragraph& p) {
    std::vector<std::size_t> starts;
    for (const auto& line : p.visual_lines()) starts.push_back(line.start);
    return starts;
  }
};

// The face Qt picks for a font, as "family style weight".
std::string resolved_face(const Font& font) {
  // A QFont is only a request; the raw font is the face that Qt loaded for it, so its names and
  // weight show what the request really led to.
  QRawFont raw = QRawFont::fromFont(qt::to_qfont(font, Font{}, 16));
  return raw.familyName().toStdString() + " " + raw.styleName().toStdString() + " " + std::to_string(raw.weight());
}

TEST_F(ParagraphTest, EachFamilyAndWeightResolvesToItsOwnBundledFace) {
  struct Case {
    Font font;
    const char* face;
  };
  // Style names are compared exactly as the font files spell them, hence "Semi Bold" for one
  // family and "SemiBold" for another. The last three rows pin the generic kinds to concrete
  // families.
  const Case cases[] = {
      {Font{"Metropolis", 400}, "Metropolis Regular 400"},
      {Font{"Metropolis", 600}, "Metropolis Semi Bold 600"},
      {Font{"Metropolis", 700}, "Metropolis Bold 700"},
      {Font{"Metropolis", 800}, "Metropolis Extra Bold 800"},
      {Font{"Nunito", 400}, "Nunito Regular 400"},
      {Font{"Nunito", 500}, "Nunito Medium 500"},
      {Font{"Nunito", 700}, "Nunito Bold 700"},
      {Font{"Nunito", 400, Font::Style::Italic}, "Nunito Italic 400"},
      {Font{"Nunito", 700, Font::Style::Italic}, "Nunito Bold Italic 700"},
      {Font{"Figtree", 400}, "Figtree Regular 400"},
      {Font{"Figtree", 500}, "Figtree Medium 500"},
      {Font{"Figtree", 600}, "Figtree SemiBold 600"},
      {Font{"Figtree", 700}, "Figtree Bold 700"},
      {Font{"IBM Plex Mono", 400}, "IBM Plex Mono Regular 400"},
      {Font::sans_serif(), "Figtree Regular 400"},
      {Font::sans_serif(700), "Figtree Bold 700"},
      {Font::monospace(), "IBM Plex Mono Regular 400"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved_face(c.font), c.face) << c.font.family << " " << c.font.weight;
}

TEST_F(ParagraphTest, FacesThatAreNotBundledAreSynthesisedFromTheirOwnFamily) {
  for (const Font& font : {Font{"Nunito", 500, Font::Style::Italic}, Font::sans_serif(400, Font::Style::Italic),
                           Font::sans_serif(700, Font::Style::Italic), Font::monospace(700),
                           Font::monospace(400, Font::Style::Italic)}) {
    QFont q = qt::to_qfont(font, Font{}, 16);
    // The matched family and the loaded one must agree, so a missing bold or italic may not bring
    // in a face from another family. Weight and slant are not checked here.
    EXPECT_EQ(QFontInfo(q).family().toStdString(), QRawFont::fromFont(q).familyName().toStdString());
    // Generic fonts are compared with the family constants, because only the named kind is
    // identified by its own family field.
    std::string family = font.kind == Font::Kind::Named ? font.family
                         : font.kind == Font::Kind::SansSerif ? sans_serif_family : monospace_family;
    EXPECT_EQ(QRawFont::fromFont(q).familyName().toStdString(), family);
  }
}

// The advance of `text` in `file` at 16 px as HarfBuzz's own shaper gives it (kerning included).
float hb_shape_width(const std::string& file, const std::string& text) {
  // The text goes through a file because samples hold apostrophes, as in "today's", which would
  // end the shell's single quotes. The two paths are quoted that way, so they must not contain
  // one.
  const std::string text_file = ::testing::TempDir() + "hb_text.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(text_file) << text;
  // Advances come in thousandths of a pixel, so rounding them costs nothing measurable.
  std::string command = "hb-shape --font-size=16000 --no-glyph-names --output-format=json --text-file='" + text_file +
                        "' '" + varlo_test::source_dir() + "/app/resources/fonts/" + file + "'";
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  // Covers both a pipe that did not open and a tool that is not installed; either would otherwise
  // only show as a width of 0. An ASSERT is not possible in a function that returns a value.
  EXPECT_FALSE(out.empty()) << "hb-shape gave nothing: " << command;
  long total = 0;
  const std::string key = "\"ax\":";
  // Adds up the horizontal advance of each glyph. The 12 characters may run past the number, since
  // stol stops at the first character that is not a digit: 9216,"ay":0 gives 9216, which is 9.216
  // px after the division.
  for (auto at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    total += std::stol(out.substr(at + key.size(), 12));
  }
  return static_cast<float>(total) / 1000.0f;
}

TEST_F(ParagraphTest, WidthsAgreeWithHarfBuzzInEveryFamily) {
  struct Case {
    Font font;
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {Font{"Nunito", 500}, "Nunito_500Medium.ttf", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"},
      {Font{"Nunito", 400}, "Nunito_400Regular.ttf", "Take a look at Vance, Tony and Ava: AWAY to Yvonne."},
      {Font{"Metropolis", 800}, "metropolis-latin-800-normal.otf", "Weekly AVAILABLE To-Do: Typography, kerning."},
      {Font{"Figtree", 600}, "Figtree_600SemiBold.ttf", "Your workspace, VAT forms and today's Wave of notes."},
      {Font::monospace(), "IBMPlexMono_400Regular.ttf", "fn main() { let total = 42; } // AVA"},
  };
  for (const auto& c : cases) {
    auto p = shape(c.text, c.font, infinity, Wrapping::None);
    // The half pixel is for the whole line, not per glyph: an error of 0.01 px on each of the 62
    // characters of the first sample adds up to 0.62 and fails.
    EXPECT_NEAR(p->min_bounds().width, hb_shape_width(c.file, c.text), 0.5) << c.file << ": " << c.text;
  }
}

TEST_F(ParagraphTest, GraphemesHitTestsAndCaretsSpeakUtf8Bytes) {
  struct Case {
    const char* name;
    std::string cluster;  // one grapheme cluster between "a" and "b"
  };
  const Case cases[] = {
      {"precomposed e acute", "\xC3\xA9"},
      {"e and combining acute", "e\xCC\x81"},
      {"woman technologist (ZWJ sequence)", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
      {"flag of France", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
      {"CJK ideograph", "\xE6\xBC\xA2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.cluster.size();
    auto p = shape("a" + c.cluster + "b");
    // Offsets are bytes, and the cluster counts as one step however many code points it has. For e
    // with a combining acute n is 3, giving 0, 1, 4, 5; for the ZWJ sequence n is 11, giving 0, 1,
    // 12, 13.
    EXPECT_EQ(p->grapheme_offsets(0), (std::vector<std::size_t>{0, 1, 1 + n, 2 + n}));
    float left = p->caret_position(0, 1).x;
    float right = p->caret_position(0, 1 + n).x;
    // The points at 0.3 and 0.7 below need a cluster with some width, so the test stops here if it
    // has none.
    ASSERT_GT(right, left);
    // Offsets inside the cluster belong to its start.
    for (std::size_t inside = 2; inside < 1 + n; ++inside) EXPECT_EQ(p->caret_position(0, inside).x, left);
    const float y = p->min_bounds().height / 2;
    // A hit goes to the nearer edge of the cluster: left of its middle gives the start, right of
    // it the end, and never a byte in between. Beyond the text, x falls back to the first or last
    // offset of the line.
    EXPECT_EQ(p->hit_test({left + (right - left) * 0.3f, y})->offset, 1u);
    EXPECT_EQ(p->hit_test({left + (right - left) * 0.7f, y})->offset, 1 + n);
    EXPECT_EQ(p->hit_test({-5, y})->offset, 0u);
    EXPECT_EQ(p->hit_test({1000, y})->offset, 2 + n);
  }
}

TEST_F(ParagraphTest, HardLinesStackAtTheLineHeight) {
  // Three hard lines: "one", a word of three letters in five bytes, and the empty line that the
  // final line feed opens.
  auto p = shape("one\n\xC3\xA9t\xC3\xA9\n");
  const float line_height = 1.3f * 16;
  ASSERT_EQ(p->visual_lines().size(), 3u);
  EXPECT_FLOAT_EQ(p->min_bounds().height, 3 * line_height);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p->visual_lines()[i].hard_line, i);
    EXPECT_FLOAT_EQ(p->visual_lines()[i].top, static_cast<float>(i) * line_height);
  }
  // Offsets count from the start of the hard line, not of the content. The accented letters take
  // two bytes each and the t one: 0, 2, 3, 5.
  EXPECT_EQ(p->grapheme_offsets(1), (std::vector<std::size_t>{0, 2, 3, 5}));
  auto hit = p->hit_test({1000, line_height * 1.5f});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->line, 1u);
  EXPECT_EQ(hit->offset, 5u);
  EXPECT_EQ(p->hit_test({0, line_height * 2.5f})->line, 2u);  // the empty line after the last line feed
  // Unlike x, y is not clamped: above 0 or below 3 x 20.8 = 62.4 there is no hit at all.
  EXPECT_FALSE(p->hit_test({0, -1}));
  EXPECT_FALSE(p->hit_test({0, 3 * line_height + 1}));
  // The x is taken from the result itself, so only the y of the caret is tested.
  EXPECT_EQ(p->caret_position(1, 3), Point(p->caret_position(1, 3).x, line_height));
}

// Our breaking must put soft wraps where Qt's own word wrapping of the same text and font puts them.
TEST_F(ParagraphTest, SoftWrapsFallWhereQtsOwnLineBreakingPutsThem) {
  const std::string text =
      "Soft wraps fall between words, never inside a word: \xC3\xA9t\xC3\xA9, na\xC3\xAFve and co\xC3\xB6peration "
      "stay whole, and a rather long unbreakable token like supercalifragilistic moves down as one piece.";
  // Gives Qt's layout a fixed resolution of about 96 dots per inch (3780 x 0.0254), so the result
  // does not depend on a screen. Nothing is painted on it, so one pixel is enough.
  QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  device.setDotsPerMeterX(3780);
  device.setDotsPerMeterY(3780);
  for (Wrapping wrapping : {Wrapping::Word, Wrapping::WordOrGlyph}) {
    for (float width : {60.f, 97.5f, 150.f, 233.f, 400.f, 1000.f}) {
      SCOPED_TRACE(::testing::Message() << "width " << width << (wrapping == Wrapping::Word ? " word" : " glyph"));
      auto p = shape(text, Font{"Nunito", 500}, width, wrapping);
      QString q = QString::fromStdString(text);
      QTextLayout layout(q, qt::to_qfont(Font{"Nunito", 500}, Font{}, 16), &device);
      QTextOption option;
      // Word wrapping lets a token that is too long stick out of the line; the other mode may
      // break inside it once it does not fit on a line of its own.
      option.setWrapMode(wrapping == Wrapping::Word ? QTextOption::WordWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
      option.setUseDesignMetrics(true);
      layout.setTextOption(option);
      layout.beginLayout();
      std::vector<std::size_t> expected;
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Setting the width decides how much text this line takes, so it must come before the next
        // createLine(), which goes on from where this line ended.
        line.setLineWidth(width);
        // Qt counts UTF-16 units and the paragraph counts bytes, so the prefix is measured again
        // in UTF-8. After an accented word of 3 units, a comma and a space, Qt has moved on by 5
        // and the paragraph by 7.
        expected.push_back(static_cast<std::size_t>(q.left(line.textStart()).toUtf8().size()));
      }
      layout.endLayout();
      EXPECT_EQ(visual_starts(*p), expected);
      for (const auto& line : p->visual_lines()) {
        // Checked in this mode only, because under word wrapping a long token may rightly be wider
        // than the limit.
        if (wrapping == Wrapping::WordOrGlyph) {
          EXPECT_LE(line.width, width + 0.01f);
        }
      }
    }
  }
}

// Both candidates the editor chooses between at a soft wrap: the end of the upper visual line and the start of
// the lower one, each found as a glyph run whose byte range holds the offset.
TEST_F(ParagraphTest, ASoftWrapOffsetIsOnTwoGlyphRuns) {
  // Room for "first words secon" but not for "second" after it.
  const float width = shape("first words second")->caret_position(0, 17).x;
  auto p = shape("first words second words", Font{"Nunito", 500}, width);
  // "first words " is 12 bytes: the trailing space stays on the upper line and "second" starts the
  // lower one.
  ASSERT_EQ(visual_starts(*p), (std::vector<std::size_t>{0, 12}));
  struct Candidate {
    float x;
    float top;
  };
  std::vector<Candidate> candidates;
  for (std::size_t v = 0; v < p->visual_lines().size(); ++v) {
    auto runs = p->glyph_runs(v);
    ASSERT_FALSE(runs.empty());
    // Both ends are inclusive on purpose. The upper line's last run ends at 12 and the lower
    // line's first run starts there; a half-open range would find only the lower one.
    if (runs.front().start <= 12 && 12 <= runs.back().end) candidates.push_back({p->caret_x(v, 12), p->visual_lines()[v].top});
  }
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_FLOAT_EQ(candidates[0].top, 0);
  EXPECT_FLOAT_EQ(candidates[0].x, shape("first words ")->caret_position(0, 12).x);  // after the trailing space
  EXPECT_FLOAT_EQ(candidates[1].top, 1.3f * 16);
  EXPECT_FLOAT_EQ(candidates[1].x, 0);
  // Without a choice the offset belongs to the lower line.
  EXPECT_EQ(p->caret_position(0, 12), (Point{0, 1.3f * 16}));
}

TEST_F(ParagraphTest, AHighlightedSpanOverASoftWrapHasOneRectanglePerVisualLine) {
  TextSpec spec;
  spec.content = "plain then highlighted words here and a tail";
  spec.font = Font{"Nunito", 500};
  spec.bounds = {180, infinity};
  // A span gives only its end, in bytes, and begins where the one before it ended: 0 to 11, 11 to
  // 32, and 32 to the end of the content.
  spec.spans = {SpanFormat{11}, SpanFormat{32}, SpanFormat{spec.content.size()}};
  auto p = shape_paragraph(spec, Font{});
  ASSERT_GE(p->visual_lines().size(), 2u);
  const auto& first = p->visual_lines()[0];
  const auto& second = p->visual_lines()[1];
  // Makes sure that the wrap falls inside the middle span; otherwise it would lie on one line and
  // the two rectangles below would not be expected.
  ASSERT_GT(first.end, 11u);
  ASSERT_LT(second.start, 32u);
  // Index 1 is the middle span. Its first rectangle runs from byte 11 to the end of the upper
  // line, its second from x 0 to byte 32, directly under the first line.
  auto rectangles = p->span_rectangles(1);
  ASSERT_EQ(rectangles.size(), 2u);
  EXPECT_FLOAT_EQ(rectangles[0].x, p->caret_x(0, 11));
  EXPECT_FLOAT_EQ(rectangles[0].x + rectangles[0].width, p->caret_x(0, first.end));
  EXPECT_FLOAT_EQ(rectangles[0].y, 0);
  EXPECT_FLOAT_EQ(rectangles[1].x, 0);
  EXPECT_FLOAT_EQ(rectangles[1].x + rectangles[1].width, p->caret_x(1, 32));
  EXPECT_FLOAT_EQ(rectangles[1].y, first.height);
  EXPECT_FLOAT_EQ(rectangles[1].height, second.height);
}

TEST_F(ParagraphTest, ANewWidthBreaksTheShapedTextAgainWithoutShapingIt) {
  TextSpec spec;
  spec.content = "A paragraph that is broken at one width and then at another, shaped only once.\nSecond line.";
  spec.font = Font{"Nunito", 500};
  spec.bounds = {300, infinity};
  std::shared_ptr<const Paragraph> p;
  RecordingRenderer renderer;
  update_paragraph(p, spec, renderer);
  // Starting from 300 the width shrinks, returns and then grows past the whole text, so breaks
  // must be removed as well as added.
  for (float width : {120.f, 200.f, 300.f, 5000.f}) {
    spec.bounds = {width, infinity};
    // Read again in each round, after the previous round's fresh paragraph was shaped, so the
    // difference measures the update alone.
    const std::size_t shaped = shaped_paragraph_count();
    update_paragraph(p, spec, renderer);
    EXPECT_EQ(shaped_paragraph_count(), shaped) << width;
    // A paragraph built from nothing is the reference: breaking again must give the same lines and
    // bounds as shaping anew at that width.
    auto fresh = shape_paragraph(spec, Font{});
    EXPECT_EQ(visual_starts(*p), visual_starts(*fresh)) << width;
    EXPECT_EQ(p->min_bounds(), fresh->min_bounds()) << width;
  }
  // The width stays at 5000, so the changed content alone must cause the one extra shaping.
  spec.content += "!";
  const std::size_t shaped = shaped_paragraph_count();
  update_paragraph(p, spec, renderer);
  EXPECT_EQ(shaped_paragraph_count(), shaped + 1);  // the content changed: shaped again
}

TEST_F(ParagraphTest, AVisualLineIsAsHighAsItsHighestSpan) {
  TextSpec spec;
  spec.content = "Heading\nbody text";
  spec.font = Font{"Nunito", 400};
  spec.size = 13;
  // "Heading" is bytes 0 to 7 at size 18. The second span sets no size and takes the 13 of the
  // spec, so the lines are 23.4 and 16.9 high and the second starts at 23.4.
  spec.spans = {SpanFormat{7, std::nullopt, 18.f}, SpanFormat{spec.content.size()}};
  auto p = shape_paragraph(spec, Font{});
  ASSERT_EQ(p->visual_lines().size(), 2u);
  EXPECT_FLOAT_EQ(p->visual_lines()[0].height, 1.3f * 18);
  EXPECT_FLOAT_EQ(p->visual_lines()[1].height, 1.3f * 13);
  EXPECT_FLOAT_EQ(p->visual_lines()[1].top, 1.3f * 18);
}

TEST_F(ParagraphTest, LinesAlignWithinTheWidestLine) {
  for (auto [alignment, factor] : {std::pair{Alignment::Start, 0.f}, {Alignment::Center, 0.5f}, {Alignment::End, 1.f}}) {
    TextSpec spec;
    spec.content = "a much longer first line\nshort";
    spec.font = Font{"Nunito", 500};
    spec.align_x = alignment;
    auto p = shape_paragraph(spec, Font{});
    const auto& lines = p->visual_lines();
    // The widest line has no free space, so it stays at 0 in all three alignments. The spec sets
    // no width, so that line is what the other aligns to.
    EXPECT_FLOAT_EQ(lines[0].x, 0);
    EXPECT_FLOAT_EQ(lines[1].x, (lines[0].width - lines[1].width) * factor);
    EXPECT_FLOAT_EQ(p->caret_position(1, 0).x, lines[1].x);
  }
}

}  // namespace
}  // namespace toolkit
