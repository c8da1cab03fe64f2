// The default text block over a screen of 40 paragraphs that carry every mark, a link, a search match, the
// selection and a collaborator: turning them into spans, carets and text map, and building their elements, against
// one plain span per paragraph built from its text in the same run. The ratio is what styling costs per view
// build.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "editor_core/model/search.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/widgets.hpp"

namespace {

namespace t = editor_core::test;
using editor_core::model::Node;
using namespace editor_widgets;
using namespace editor_widgets::renderers;

constexpr std::size_t paragraph_count = 40;

struct Screen {
  RendererRegistry registry;
  EditorStyle style;
  EditorFonts fonts = EditorFonts::from_style(style);
  std::vector<Node> paragraphs;
  std::vector<std::size_t> positions;
  std::vector<CollaboratorCursor> collaborators;
  editor_core::model::search::SearchState search;
  editor_core::model::Selection selection;

  Screen() {
    register_mark_renderers(registry, EditorPalette::light());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < paragraph_count; ++i) {
      paragraphs.push_back(t::p("Paragraph " + std::to_string(i) + " starts plain, then ", t::bold("bold"), ", ",
                                t::italic("italic"), ", ", t::underline("underlined"), ", ", t::strike("struck"),
                                ", ", t::highlight("highlighted"), ", ", t::code("code()"), " and ",
                                t::link("www.example.org", "a link"), " before it ends in plain words."));
      positions.push_back(pos);
      search.matches.push_back({pos + 3, pos + 9});
      pos += paragraphs.back().node_size();
    }
    search.current_index = 0;
    selection = editor_core::model::Selection::text(positions[5] + 4, positions[5] + 30);
    collaborators.push_back({"Ann", "#C03070", positions[7] + 12});
  }

  RenderContext context(std::size_t i) const {
    RenderContext context = test_render_context(paragraphs[i], registry, style, fonts, 816.0f, positions[i]);
    context.collaborator_cursors = collaborators;
    return context;
  }
};

const Screen& screen() {
  static const Screen built;
  return built;
}

void BM_MarkedParagraphSpans(benchmark::State& state) {
  const Screen& s = screen();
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
  const Screen& s = screen();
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
  const Screen& s = screen();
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
