// The frame a view costs after any state change, as the program's loop makes it: the view built afresh, reconciled
// with the kept widget tree, laid out and drawn into an offscreen image of the window's size. Text is shaped and
// drawn for real. Shared by the view benchmarks; main thread only.
#pragma once

#include <benchmark/benchmark.h>

#include "frame_target.hpp"
#include "toolkit/widgets.hpp"

namespace bench_app {

using ViewFn = toolkit::Element (*)();

// The app's views draw with its bundled face as the default.
struct Screen {
  explicit Screen(toolkit::Size size) : target(size, toolkit::Font{"Figtree"}) {}

  void build(ViewFn view) { target.build(view()); }
  void draw() { target.draw(); }

  varlo_bench::FrameTarget target;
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
