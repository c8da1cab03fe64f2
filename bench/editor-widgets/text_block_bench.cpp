// The default text block over a screen of 40 paragraphs that carry every mark, a link, a search match, the
// selection and a collaborator: turning them into spans, carets and text map, and building their elements, against
// one plain span per paragraph built from its text in the same run. The ratio is what styling costs per view
// build.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "editor_widgets/renderers/render_block.hpp"
#include "marked_screen.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace editor_widgets;
using namespace editor_widgets::renderers;
using editor_widgets::bench::MarkedScreen;
using editor_widgets::bench::paragraph_count;

const MarkedScreen& screen() {
  static const MarkedScreen built;
  return built;
}

void BM_MarkedParagraphSpans(benchmark::State& state) {
  const MarkedScreen& s = screen();
  for (auto _ : state) {
    for (std::size_t i = 0; i < paragraph_count; ++i) {
      const RenderContext context = s.context(i);
      render_block::TextBlockSpans spans = render_block::build_text_block_spans(
          context, render_block::text_block_input(context, {}, false), {s.selection, &s.search});
      benchmark::DoNotOptimize(spans.spans.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * paragraph_count);
}
BENCHMARK(BM_MarkedParagraphSpans);

void BM_MarkedParagraphElements(benchmark::State& state) {
  const MarkedScreen& s = screen();
  for (auto _ : state) {
    for (std::size_t i = 0; i < paragraph_count; ++i) {
      const RenderContext context = s.context(i);
      toolkit::Element element =
          render_block::render_text_block(context, render_block::text_block_input(context, {}, false));
      benchmark::DoNotOptimize(element.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * paragraph_count);
}
BENCHMARK(BM_MarkedParagraphElements);

// Baseline: one span per paragraph holding its whole text in the body font.
void BM_PlainParagraphSpans(benchmark::State& state) {
  const MarkedScreen& s = screen();
  for (auto _ : state) {
    for (std::size_t i = 0; i < paragraph_count; ++i) {
      std::vector<toolkit::Span> spans;
      spans.push_back(toolkit::Span{.text = s.paragraphs[i].text_content(), .size = 16.0f, .font = s.fonts.body_font});
      benchmark::DoNotOptimize(spans.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * paragraph_count);
}
BENCHMARK(BM_PlainParagraphSpans);

}  // namespace
