// One frame of a long list: view, reconcile, layout and draw of 2,000 text rows in a column at 1280×800 off
// screen. The baseline paints the rows that show straight onto the same image with QPainter::drawText, as a
// hand-written Qt view would; the ratio is what the toolkit's model costs on top.
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace toolkit;

constexpr int rows = 2000;
constexpr Size window{1280, 800};

std::vector<std::string> contents() {
  std::vector<std::string> out;
  for (int i = 0; i < rows; ++i) out.push_back(fmt::format("Row {}: a line of text in a long list of notes", i));
  return out;
}

Element view(const std::vector<std::string>& lines) {
  auto list = column();
  for (const auto& line : lines) list.push(text(line));
  return scrollable(std::move(list).padding(8).width(Fill)).width(Fill).height(Fill);
}

struct Frame {
  std::vector<std::string> lines = contents();
  OffscreenCanvas canvas{window, 1, Color::white()};
  Theme theme = Theme::light();
  std::optional<UserInterface> ui;

  Frame() { ensure_gui_application(); }
  void build() {
    Tree cache = ui ? std::move(*ui).into_cache() : Tree{};
    ui.reset();
    ui.emplace(view(lines), window, std::move(cache), canvas.renderer());
  }
  void draw() {
    canvas.renderer().clear(theme.palette().background);
    ui->draw(canvas.renderer(), theme, Style{theme.palette().text}, Cursor::unavailable());
  }
};

void BM_FullFrame(benchmark::State& state) {
  ensure_gui_application();
  Frame frame;
  frame.build();  // the first frame shapes every row once; later frames reuse the shaped paragraphs
  for (auto _ : state) {
    frame.build();
    frame.draw();
  }
  state.SetLabel("view + reconcile + layout + draw, 2000 rows");
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

void BM_ViewAndLayoutOnly(benchmark::State& state) {
  ensure_gui_application();
  Frame frame;
  frame.build();
  for (auto _ : state) frame.build();
}
BENCHMARK(BM_ViewAndLayoutOnly)->Unit(benchmark::kMillisecond);

void BM_DrawOnly(benchmark::State& state) {
  ensure_gui_application();
  Frame frame;
  frame.build();
  for (auto _ : state) frame.draw();
}
BENCHMARK(BM_DrawOnly)->Unit(benchmark::kMillisecond);

void BM_FirstFrameShapingEveryRow(benchmark::State& state) {
  ensure_gui_application();
  Frame frame;
  for (auto _ : state) {
    frame.ui.reset();
    frame.build();
    frame.draw();
  }
}
BENCHMARK(BM_FirstFrameShapingEveryRow)->Unit(benchmark::kMillisecond);

void BM_Baseline_QPainterVisibleRows(benchmark::State& state) {
  ensure_gui_application();
  auto lines = contents();
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  QFont font;
  font.setPixelSize(16);
  const double line_height = 16 * 1.3;
  for (auto _ : state) {
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0xF7, 0xF7, 0xF7));
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x24));
    for (int i = 0; i < rows; ++i) {
      double top = 8 + i * line_height;
      if (top > 800) break;
      painter.drawText(QPointF(8, top + 16), QString::fromStdString(lines[static_cast<std::size_t>(i)]));
    }
  }
}
BENCHMARK(BM_Baseline_QPainterVisibleRows)->Unit(benchmark::kMillisecond);

}  // namespace

