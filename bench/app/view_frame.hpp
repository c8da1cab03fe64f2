// The frame a view costs after any state change, as the program's loop makes it: the view built afresh, reconciled
// with the kept widget tree, laid out and drawn into an offscreen image of the window's size. Text is shaped and
// drawn for real. Shared by the view benchmarks; main thread only.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>
#include <utility>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"

namespace bench_app {

using ViewFn = toolkit::Element (*)();

struct Screen {
  explicit Screen(toolkit::Size size) : window(size), canvas{size, 1, toolkit::Color::white(), toolkit::Font{"Figtree"}} {}

  void build(ViewFn view) {
    toolkit::Tree cache = ui ? std::move(*ui).into_cache() : toolkit::Tree{};
    ui.reset();
    ui.emplace(view(), window, std::move(cache), canvas.renderer());
  }
  void draw() {
    canvas.renderer().clear(theme.palette().background);
    ui->draw(canvas.renderer(), theme, toolkit::Style{theme.palette().text}, toolkit::Cursor::unavailable());
  }

  toolkit::Size window;
  toolkit::OffscreenCanvas canvas;
  toolkit::Theme theme = toolkit::Theme::light();
  std::optional<toolkit::UserInterface> ui;
};

// Steady frames: the first frame, which shapes every text once, is not measured.
inline void steady_frame(benchmark::State& state, ViewFn view, toolkit::Size window) {
  Screen screen{window};
  screen.build(view);
  for (auto _ : state) {
    screen.build(view);
    screen.draw();
  }
}

// Building the view's elements alone.
inline void view_only(benchmark::State& state, ViewFn view) {
  for (auto _ : state) {
    toolkit::Element built = view();
    benchmark::DoNotOptimize(built.get());
  }
}

}  // namespace bench_app
