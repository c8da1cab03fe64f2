// Frames of the editor's page inside an 800-high scroll area: Editor::view, reconcile, layout and draw off screen.
// A 10,000-block document is shown at its top, middle and end; the baseline is a 50-block document (built whole,
// no virtualisation) in the same run. Each frame keeps the last frame's widget tree and the height cache, as the
// window's loop does. Separately: the block positions and the heights (estimates, nothing measured) of the whole
// document, which every view of a long document computes for the blocks it does not build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bundled_fonts.hpp"
#include "frame_target.hpp"
#include "editor_widgets/editor.hpp"
#include "../../editor-widgets/examples/long_document.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/task.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace editor_widgets;

constexpr toolkit::Size window{816, 800};

Editor editor_of(std::size_t body_blocks) {
  auto state = editor_core::model::EditorState::create(examples::long_document(body_blocks),
                                                       editor_core::test::schema(), std::pair{2, 2});
  Editor editor =
      Editor::create(std::move(state), {}, EditorStyle{}, editor_core::extensions::default_extensions());
  editor.set_viewport_width(window.width);
  return editor;
}

enum class Where { Top, Middle, End };

struct Page {
  Editor editor;
  varlo_bench::FrameTarget target{window};

  explicit Page(std::size_t body_blocks) : editor(editor_of(body_blocks)) {}

  toolkit::Element view() const {
    return toolkit::scrollable(editor.view(nullptr, {}, editor::TagInputState{}, editor::TagScope{}, false, false))
        .id(toolkit::Id{"page"})
        .width(toolkit::Fill)
        .height(toolkit::Fill);
  }
  void build() { target.build(view()); }
  void draw() { target.draw(); }
  float content_height() const { return target.ui->base_layout().children.at(0).bounds.height; }
  void scroll_to(float offset) {
    editor.scroll_viewport = {offset, window.height};
    auto operation = toolkit::operation::scroll_to(toolkit::Id{"page"}, {0, offset});
    target.ui->operate(target.canvas.renderer(), *operation);
  }
  // Scrolls there and settles: the blocks of the window get measured, which moves the page's height, so the offset
  // of the middle and the end is found again until it stays.
  void settle_at(Where where) {
    build();
    for (int round = 0; round < 4; ++round) {
      const float range = std::max(content_height() - window.height, 0.0f);
      scroll_to(where == Where::Top ? 0.0f : where == Where::Middle ? range / 2 : range);
      build();
    }
    draw();
  }
};

void run_frames(benchmark::State& state, std::size_t body_blocks, Where where) {
  editor_widgets::bench::register_bundled_fonts();
  Page page{body_blocks};
  page.settle_at(where);
  for (auto _ : state) {
    page.build();
    page.draw();
  }
  state.counters["offset"] = page.editor.scroll_viewport.first;
}

void BM_Baseline_Frame_50Blocks(benchmark::State& state) { run_frames(state, 50, Where::Top); }
BENCHMARK(BM_Baseline_Frame_50Blocks)->Unit(benchmark::kMillisecond);

void BM_Frame_10000Blocks_Top(benchmark::State& state) { run_frames(state, 10'000, Where::Top); }
BENCHMARK(BM_Frame_10000Blocks_Top)->Unit(benchmark::kMillisecond);

void BM_Frame_10000Blocks_Middle(benchmark::State& state) { run_frames(state, 10'000, Where::Middle); }
BENCHMARK(BM_Frame_10000Blocks_Middle)->Unit(benchmark::kMillisecond);

void BM_Frame_10000Blocks_End(benchmark::State& state) { run_frames(state, 10'000, Where::End); }
BENCHMARK(BM_Frame_10000Blocks_End)->Unit(benchmark::kMillisecond);

// The view alone (no reconcile, layout or draw), to show where a frame's time goes.
void BM_ViewOnly_10000Blocks_Middle(benchmark::State& state) {
  editor_widgets::bench::register_bundled_fonts();
  Page page{10'000};
  page.settle_at(Where::Middle);
  for (auto _ : state) benchmark::DoNotOptimize(page.view());
}
BENCHMARK(BM_ViewOnly_10000Blocks_Middle)->Unit(benchmark::kMillisecond);

// Positions and heights of every body block with nothing measured: all estimates. Each round changes the width by
// one pixel, which invalidates every estimate, as a window resize or the first view of a document does.
void heights_of(benchmark::State& state, std::size_t body_blocks) {
  Editor editor = editor_of(body_blocks);
  float width = window.width;
  for (auto _ : state) {
    width = width == window.width ? window.width - 1 : window.width;
    editor.set_viewport_width(width);
    benchmark::DoNotOptimize(editor.body_block_heights());
  }
}

void BM_Baseline_PositionsAndEstimates_50Blocks(benchmark::State& state) { heights_of(state, 50); }
BENCHMARK(BM_Baseline_PositionsAndEstimates_50Blocks)->Unit(benchmark::kMicrosecond);

void BM_PositionsAndEstimates_10000Blocks(benchmark::State& state) { heights_of(state, 10'000); }
BENCHMARK(BM_PositionsAndEstimates_10000Blocks)->Unit(benchmark::kMicrosecond);

}  // namespace
