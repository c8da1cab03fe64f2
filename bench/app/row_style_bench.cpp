// A table of 2,000 rows whose boxes take their look from the row style (selection and search marks), against the
// same rows sharing one constant style, in the same run. Every row is in view (the frame is 80,000 high) so the
// toolkit asks every row's style on every draw; the renderer discards what it is given, so the figures are the
// widget walk and the style calls, not pixel filling, which would hide the difference. The rows cycle through
// selected, current match and match.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "discarding_renderer.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui_extensions/appearance.hpp"

namespace {

using namespace toolkit;
using app::ui::database_view::RowMarks;
using app::ui::database_view::row_style;
using ui_extensions::AppPalette;

constexpr int row_count = 2000;
constexpr float row_height = 40;
constexpr Size frame_size{1280, row_count * row_height};

using bench_app::DiscardingRenderer;

// Every row gets a background, as with the constant style, so both tables hand the renderer the same quads.
RowMarks marks_of(int row) {
  switch (row % 3) {
    case 0: return {.is_selected = true, .is_current_match = true, .is_match = true};
    case 1: return {.is_current_match = true, .is_match = true};
    default: return {.is_match = true};
  }
}

Element row_box(std::function<BoxStyle(const Theme&)> style) {
  return container(space(Fill, fixed(row_height))).width(Fill).style(std::move(style));
}

Element styled_rows() {
  const AppPalette& palette = AppPalette::light();
  auto rows = column();
  for (int i = 0; i < row_count; ++i) rows.push(row_box(row_style(palette, marks_of(i))));
  return std::move(rows).width(Fill);
}

Element constant_rows() {
  static const BoxStyle constant = [] {
    BoxStyle style;
    style.background = Background{AppPalette::light().accent.with_alpha(0.18f)};
    style.snap = true;
    return style;
  }();
  const std::function<BoxStyle(const Theme&)> shared = [](const Theme&) { return constant; };
  auto rows = column();
  for (int i = 0; i < row_count; ++i) rows.push(row_box(shared));
  return std::move(rows).width(Fill);
}

struct Table {
  DiscardingRenderer renderer;
  Theme theme = Theme::light();
  std::optional<UserInterface> ui;
  Element (*view)();

  explicit Table(Element (*v)()) : view(v) { build(); }
  void build() {
    Tree cache = ui ? std::move(*ui).into_cache() : Tree{};
    ui.reset();
    ui.emplace(view(), frame_size, std::move(cache), renderer);
  }
  void draw() { ui->draw(renderer, theme, Style{theme.palette().text}, Cursor::unavailable()); }
};

void draw_frames(benchmark::State& state, Element (*view)()) {
  Table table{view};
  for (auto _ : state) table.draw();
  state.SetItemsProcessed(state.iterations() * row_count);
}

void view_and_draw_frames(benchmark::State& state, Element (*view)()) {
  Table table{view};
  for (auto _ : state) {
    table.build();
    table.draw();
  }
  state.SetItemsProcessed(state.iterations() * row_count);
}

void BM_Draw_RowStyle(benchmark::State& state) { draw_frames(state, styled_rows); }
void BM_Draw_Baseline_ConstantStyle(benchmark::State& state) { draw_frames(state, constant_rows); }
void BM_ViewLayoutDraw_RowStyle(benchmark::State& state) { view_and_draw_frames(state, styled_rows); }
void BM_ViewLayoutDraw_Baseline_ConstantStyle(benchmark::State& state) { view_and_draw_frames(state, constant_rows); }

BENCHMARK(BM_Draw_Baseline_ConstantStyle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Draw_RowStyle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewLayoutDraw_Baseline_ConstantStyle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewLayoutDraw_RowStyle)->Unit(benchmark::kMicrosecond);

}  // namespace
