// The paragraph's hot paths on a 2,000-word paragraph of mixed spans (plain, bold, italic, monospace, a larger
// size) at width 720: shaping it, breaking it anew for another width, 1,000 hit tests and 1,000 caret positions.
// The baseline lays the same text with the same formats out with a plain QTextLayout wrapped at 720, which is
// what shaping costs Qt itself; a width change is to cost well under that.
#include <QtGui/QImage>
#include <QtGui/QTextLayout>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app_resources/fonts.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"

namespace {

using namespace toolkit;

// Times shaping, re-wrapping, hit testing and caret lookup on one generated paragraph, with a
// plain Qt layout of the same text as the yardstick. Each benchmark registers the fonts and builds
// the text before its timed loop, so it can run on its own. The toolkit rows start from
// shape_paragraph, and the last three work on a single shaped result; the Qt row turns the same
// spans into format ranges itself.
constexpr float width = 720;

TextSpec mixed_paragraph() {
  static const char* words[] = {"notes", "the", "workspace", "collaborative", "editing", "of", "documents",
                                "with", "tables", "and", "a", "quick", "review", "before", "Thursday", "shipping"};
  TextSpec spec;
  spec.font = Font{"Nunito", 500};
  spec.bounds = {width, infinity};
  for (int i = 0; i < 2000; ++i) {
    // 7 and 16 share no factor, so each run of 16 words uses every word once, and i / 16 shifts
    // the order by one per run: the first run begins 0, 7, 14, 5, and the second, at i = 16,
    // begins with 1.
    spec.content += words[(i * 7 + i / 16) % 16];
    spec.content += ' ';
    if (i % 10 == 9) {
      // A span records where it ends, in bytes, and begins where the last one ended. One is closed
      // after every tenth word, so 200 of them cover the text without gaps: i = 19 closes a bold
      // one, i = 49 one of size 18.
      SpanFormat span{spec.content.size()};
      switch ((i / 10) % 5) {
        case 1: span.font = Font{"Nunito", 700}; break;
        case 2: span.font = Font{"Nunito", 400, Font::Style::Italic}; break;
        case 3: span.font = Font::monospace(); break;
        case 4: span.size = 18.f; break;
        default: break;
      }
      spec.spans.push_back(span);
    }
  }
  return spec;
}

void register_fonts() {
  // Qt needs its application object before fonts can be registered, hence this order.
  ensure_gui_application();
  for (const auto& face : app::resources::font_faces()) (void)register_static_font(face.data);
}

void BM_QTextLayoutBaseline(benchmark::State& state) {
  register_fonts();
  TextSpec spec = mixed_paragraph();
  QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  // 3,780 dots per metre times 0.0254 is 96 dots per inch.
  device.setDotsPerMeterX(3780);
  device.setDotsPerMeterY(3780);
  auto to_font = [](const Font& font, float size) {
    QFont q(QString::fromStdString(font.kind == Font::Kind::Monospace ? monospace_family : font.family));
    q.setPixelSize(static_cast<int>(size));
    q.setWeight(static_cast<QFont::Weight>(font.weight));
    q.setItalic(font.style == Font::Style::Italic);
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
  };
  QString text = QString::fromStdString(spec.content);
  QList<QTextLayout::FormatRange> formats;
  std::size_t start = 0;
  for (const auto& span : spec.spans) {
    // Span ends count UTF-8 bytes but Qt's ranges count UTF-16 units, so the text up to each end
    // is decoded to get its length. An é would be two bytes but one unit.
    auto from = QString::fromUtf8(spec.content.data(), static_cast<qsizetype>(start)).size();
    auto to = QString::fromUtf8(spec.content.data(), static_cast<qsizetype>(span.end)).size();
    QTextLayout::FormatRange range{static_cast<int>(from), static_cast<int>(to - from), {}};
    range.format.setFont(to_font(span.font.value_or(spec.font), span.size.value_or(spec.size)));
    formats.push_back(range);
    start = span.end;
  }
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  option.setUseDesignMetrics(true);
  for (auto _ : state) {
    // A new layout in each round, so that no shaping is carried over.
    QTextLayout layout(text, to_font(spec.font, spec.size), &device);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    float top = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width decides how much text the line takes, so it is set before the next createLine;
      // the position plays no part in the wrapping.
      line.setLineWidth(width);
      line.setPosition(QPointF(0, top));
      top += 20.8f;
    }
    layout.endLayout();
    benchmark::DoNotOptimize(layout.lineCount());
  }
  state.SetLabel("plain QTextLayout: shape + wrap at 720");
}
BENCHMARK(BM_QTextLayoutBaseline)->Unit(benchmark::kMillisecond);

void BM_ShapeParagraph(benchmark::State& state) {
  register_fonts();
  TextSpec spec = mixed_paragraph();
  std::size_t lines = 0;
  for (auto _ : state) {
    auto paragraph = shape_paragraph(spec, Font{});
    lines = paragraph->visual_lines().size();
    benchmark::DoNotOptimize(paragraph);
  }
  state.SetLabel("full shaping, " + std::to_string(lines) + " visual lines");
}
BENCHMARK(BM_ShapeParagraph)->Unit(benchmark::kMillisecond);

void BM_WidthChange(benchmark::State& state) {
  register_fonts();
  auto paragraph = shape_paragraph(mixed_paragraph(), Font{});
  bool narrow = false;
  for (auto _ : state) {
    narrow = !narrow;
    // Each call starts from the same 720-wide paragraph, not from the previous result.
    auto resized = paragraph->resized({narrow ? 640.f : width, infinity});
    benchmark::DoNotOptimize(resized);
  }
  state.SetLabel("re-breaking only, 720 <-> 640");
}
BENCHMARK(BM_WidthChange)->Unit(benchmark::kMillisecond);

void BM_HitTests(benchmark::State& state) {
  register_fonts();
  auto paragraph = shape_paragraph(mixed_paragraph(), Font{});
  const Size size = paragraph->min_bounds();
  std::size_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      // Spreads the points over the paragraph: y goes down evenly while x jumps by 37, so i = 20
      // gives x = 740 % 720 = 20 at 2 % of the height.
      Point p{static_cast<float>((i * 37) % 720), static_cast<float>(i) * size.height / 1000};
      if (auto hit = paragraph->hit_test(p)) sum += hit->offset;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel("1000 hit tests");
}
BENCHMARK(BM_HitTests)->Unit(benchmark::kMicrosecond);

void BM_CaretPositions(benchmark::State& state) {
  register_fonts();
  TextSpec spec = mixed_paragraph();
  auto paragraph = shape_paragraph(spec, Font{});
  float sum = 0;
  for (auto _ : state) {
    // The remainder keeps the offset inside the text, which is 13,875 bytes long: i = 106 gives
    // 13,886 and wraps to 11.
    for (std::size_t i = 0; i < 1000; ++i) sum += paragraph->caret_position(0, (i * 131) % spec.content.size()).x;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel("1000 caret positions");
}
BENCHMARK(BM_CaretPositions)->Unit(benchmark::kMicrosecond);

}  // namespace
