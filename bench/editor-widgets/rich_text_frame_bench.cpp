// Frames of a screen of 40 paragraphs carrying every mark, a link, a search match, the selection and a
// collaborator, drawn by the text block's rich text: view, reconcile, layout and draw off screen. A changed frame
// edits one paragraph (a different one each frame); an idle frame changes nothing. The baseline lays out and draws
// the same 40 texts as plain QTextLayout paragraphs in the same run, as a hand-written Qt view would each frame.
// The "reshapes" counter is the paragraphs shaped per frame.
#include <QtGui/QFont>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundled_fonts.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "frame_target.hpp"
#include "marked_screen.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace editor_widgets;
using namespace editor_widgets::renderers;
using editor_widgets::bench::marked_paragraph;
using editor_widgets::bench::paragraph_count;

constexpr toolkit::Size window{816, 2400};
constexpr float text_width = 656;  // the window less the column's padding of 80 on each side

struct Screen : editor_widgets::bench::MarkedScreen {
  std::shared_ptr<std::optional<toolkit::Rectangle>> caret_bounds = std::make_shared<std::optional<toolkit::Rectangle>>();
  std::shared_ptr<std::optional<CaretLineInfo>> caret_line_info = std::make_shared<std::optional<CaretLineInfo>>();

  varlo_bench::FrameTarget target{window};

  toolkit::Element view() const {
    toolkit::Flex column = toolkit::column();
    for (std::size_t i = 0; i < paragraph_count; ++i) {
      RenderContext context = this->context(i, window.width);
      context.caret_bounds = &caret_bounds;
      context.caret_line_info = &caret_line_info;
      const render_block::TextBlockInput input = render_block::text_block_input(context, {}, false);
      column.push(render_block::text_block_element(
          context, input, render_block::build_text_block_spans(context, input, {selection, &search})));
    }
    return toolkit::container(std::move(column)).padding(toolkit::Padding{40, 80, 0, 80});
  }

  void build() { target.build(view()); }
  void draw() { target.draw(); }
};

void run_frames(benchmark::State& state, bool change_one) {
  editor_widgets::bench::register_bundled_fonts();
  Screen screen;
  screen.build();
  screen.draw();
  const std::size_t shaped_before = toolkit::shaped_paragraph_count();
  std::size_t frame = 0;
  for (auto _ : state) {
    if (change_one) {
      const std::size_t i = frame % paragraph_count;
      screen.paragraphs[i] = marked_paragraph(i, (frame / paragraph_count) % 2 == 0);
    }
    ++frame;
    screen.build();
    screen.draw();
  }
  state.counters["reshapes"] = benchmark::Counter(
      static_cast<double>(toolkit::shaped_paragraph_count() - shaped_before) / static_cast<double>(frame));
}

void BM_ChangedFrame(benchmark::State& state) { run_frames(state, true); }
BENCHMARK(BM_ChangedFrame)->Unit(benchmark::kMillisecond);

void BM_IdleFrame(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond);

// The idle frame's two halves.
void BM_IdleViewAndLayoutOnly(benchmark::State& state) {
  editor_widgets::bench::register_bundled_fonts();
  Screen screen;
  screen.build();
  for (auto _ : state) screen.build();
}
BENCHMARK(BM_IdleViewAndLayoutOnly)->Unit(benchmark::kMillisecond);

void BM_IdleDrawOnly(benchmark::State& state) {
  editor_widgets::bench::register_bundled_fonts();
  Screen screen;
  screen.build();
  for (auto _ : state) screen.draw();
}
BENCHMARK(BM_IdleDrawOnly)->Unit(benchmark::kMillisecond);

// What every frame here pays before drawing anything: clearing the 816×2400 target.
void BM_CanvasClearOnly(benchmark::State& state) {
  editor_widgets::bench::register_bundled_fonts();
  toolkit::OffscreenCanvas canvas{window, 1, toolkit::Color::white()};
  for (auto _ : state) canvas.renderer().clear(toolkit::Color::white());
}
BENCHMARK(BM_CanvasClearOnly)->Unit(benchmark::kMillisecond);

// Baseline: the same texts laid out and drawn as 40 plain QTextLayout paragraphs, one font, no marks.
void BM_Baseline_PlainQTextLayout(benchmark::State& state) {
  editor_widgets::bench::register_bundled_fonts();
  std::vector<QString> texts;
  for (std::size_t i = 0; i < paragraph_count; ++i) {
    texts.push_back(QString::fromStdString(marked_paragraph(i, false).text_content()));
  }
  QImage image(static_cast<int>(window.width), static_cast<int>(window.height), QImage::Format_ARGB32_Premultiplied);
  QFont font("Nunito");
  font.setWeight(QFont::Medium);
  font.setPixelSize(16);
  constexpr double line_height = 24;
  for (auto _ : state) {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setPen(QColor(0x23, 0x23, 0x22));
    double top = 40;
    for (const QString& text : texts) {
      QTextLayout layout(text, font);
      layout.beginLayout();
      double y = 0;
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(text_width);
        line.setPosition(QPointF(0, y));
        y += line_height;
      }
      layout.endLayout();
      layout.draw(&painter, QPointF(80, top));
      top += y + 12;
    }
  }
}
BENCHMARK(BM_Baseline_PlainQTextLayout)->Unit(benchmark::kMillisecond);

}  // namespace
