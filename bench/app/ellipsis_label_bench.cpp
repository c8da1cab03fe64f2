// 1,000 ellipsis labels in a 200-wide column, most of them too long to fit, against 1,000 plain one-line labels
// of the same texts in the same run: the first layout (every label truncates) and steady frames (a new view laid
// out against the kept tree, then drawn), which must not truncate again. Text is shaped for real; drawing is
// discarded, so the figures are the widget work, not pixel filling. "layouts/label" counts the text layouts a
// label asked for.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "discarding_renderer.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"
#include "ui/ellipsis_text.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;
using app::ui::ellipsis_text::EllipsisText;

constexpr int label_count = 1000;
constexpr Size frame_size{200, label_count * 24};
constexpr Color ink{0.125f, 0.125f, 0.14f, 1};

// Shapes text as the window would and draws nothing; counts the layouts.
class ShapingRenderer final : public bench_app::DiscardingRenderer {
 public:
  Font default_font() const override { return shaper_.default_font(); }
  float default_size() const override { return shaper_.default_size(); }
  std::shared_ptr<const Paragraph> make_paragraph(const TextSpec& spec) override {
    ++layouts;
    return shaper_.make_paragraph(spec);
  }

  std::size_t layouts = 0;

 private:
  RecordingRenderer shaper_;
};

const Font& label_font() {
  static const Font font = [] {
    bench_app::register_app_fonts();
    return Font{sans_serif_family, 500};
  }();
  return font;
}

std::string title(int i) {
  return i % 4 == 0 ? "Notes " + std::to_string(i)
                    : "Quarterly planning review for the whole team, draft " + std::to_string(i);
}

Element ellipsis_labels() {
  auto labels = column();
  for (int i = 0; i < label_count; ++i) labels.push(EllipsisText{label_font(), title(i), ink, 15});
  return std::move(labels).width(Fill);
}

Element plain_labels() {
  auto labels = column();
  for (int i = 0; i < label_count; ++i) {
    labels.push(text(title(i)).font(label_font()).size(15).color(ink).wrapping(Wrapping::None).width(Fill));
  }
  return std::move(labels).width(Fill);
}

struct Screen {
  ShapingRenderer renderer;
  Theme theme = Theme::light();
  std::optional<UserInterface> ui;

  void build(Element (*view)(), bool keep_tree) {
    Tree cache = ui && keep_tree ? std::move(*ui).into_cache() : Tree{};
    ui.reset();
    ui.emplace(view(), frame_size, std::move(cache), renderer);
  }
  void draw() { ui->draw(renderer, theme, Style{theme.palette().text}, Cursor::unavailable()); }
};

void first_layout(benchmark::State& state, Element (*view)()) {
  Screen screen;
  for (auto _ : state) screen.build(view, false);
  state.counters["layouts/label"] =
      static_cast<double>(screen.renderer.layouts) / static_cast<double>(state.iterations() * label_count);
}

void steady_frames(benchmark::State& state, Element (*view)()) {
  Screen screen;
  screen.build(view, false);
  screen.renderer.layouts = 0;
  for (auto _ : state) {
    screen.build(view, true);
    screen.draw();
  }
  state.counters["layouts/label"] =
      static_cast<double>(screen.renderer.layouts) / static_cast<double>(state.iterations() * label_count);
}

void BM_FirstLayout_Baseline_PlainLabels(benchmark::State& state) { first_layout(state, plain_labels); }
void BM_FirstLayout_EllipsisLabels(benchmark::State& state) { first_layout(state, ellipsis_labels); }
void BM_SteadyFrame_Baseline_PlainLabels(benchmark::State& state) { steady_frames(state, plain_labels); }
void BM_SteadyFrame_EllipsisLabels(benchmark::State& state) { steady_frames(state, ellipsis_labels); }

BENCHMARK(BM_FirstLayout_Baseline_PlainLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLayout_EllipsisLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyFrame_Baseline_PlainLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyFrame_EllipsisLabels)->Unit(benchmark::kMillisecond);

}  // namespace
