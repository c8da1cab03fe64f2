// Scrolled frames (view, reconcile, layout, draw off screen) of a 1,000 × 6 table, once with widths computed from
// its cells and once with "col_widths", against 1,000 top-level paragraphs in the same run. The table sits in a
// window 900 high scrolled to its middle, so only the rows near the window are built; its widths and row heights
// are read from every cell only when the table node changes (BM_TableEditedFrame).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "bundled_fonts.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "frame_target.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/widgets.hpp"

namespace {

namespace t = editor_core::test;
using editor_core::model::JsonValue;
using editor_core::model::Node;
using namespace editor_widgets;
using namespace editor_widgets::renderers;

constexpr toolkit::Size window{816, 900};
constexpr std::size_t rows = 1000;
constexpr std::size_t columns = 6;

std::string cell_text(std::size_t r, std::size_t c) {
  static const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
  std::string text = fmt::format("{} {}", words[(r + c) % 6], r);
  for (std::size_t i = 0; i < (r * 7 + c) % 4; ++i) text += " more words";
  return text;
}

Node table_node(bool with_widths) {
  std::vector<t::Child> all;
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<t::Child> cells;
    for (std::size_t c = 0; c < columns; ++c) cells.push_back(t::table_cell(t::p(cell_text(r, c))));
    all.push_back(t::node("table_row", {}, std::move(cells)));
  }
  editor_core::model::Attrs attrs{{"num_columns", columns}};
  if (with_widths) attrs["col_widths"] = JsonValue::parse("[160, 140, 120, 160, 140, 120]");
  return t::node("table", attrs, std::move(all));
}

struct Page {
  RendererRegistry registry;
  EditorStyle style;
  EditorFonts fonts = EditorFonts::from_style(style);
  std::vector<Node> blocks;
  float scroll_offset = 0;
  varlo_bench::FrameTarget target{window};

  Page() {
    editor_widgets::bench::register_bundled_fonts();
    register_default_text_styles(registry);
    register_mark_renderers(registry, EditorPalette::light());
    register_block_renderers(registry);
  }

  toolkit::Element view() const {
    toolkit::Flex column = toolkit::column();
    std::size_t pos = 0;
    for (const Node& block : blocks) {
      RenderContext context = test_render_context(block, registry, style, fonts, window.width, pos);
      context.viewport_height = window.height;
      context.scroll_offset = scroll_offset;
      column.push(render_block::render_block(context, {}, false));
      pos += block.node_size();
    }
    // The page scrolled as the editor's view would place it: the visible part at the window's top.
    return toolkit::container(std::move(column)).padding(toolkit::Padding{40 - scroll_offset, 80, 0, 80});
  }

  void frame() {
    target.build(view());
    target.draw();
  }
};

void run(benchmark::State& state, Page& page) {
  page.frame();
  for (auto _ : state) page.frame();
}

void table_frame(benchmark::State& state, bool with_widths) {
  Page page;
  page.blocks.push_back(table_node(with_widths));
  page.scroll_offset = 20'000;
  run(state, page);
}

void BM_TableScrolledFrame(benchmark::State& state) { table_frame(state, false); }
BENCHMARK(BM_TableScrolledFrame)->Unit(benchmark::kMillisecond);

void BM_TableWithWidthsScrolledFrame(benchmark::State& state) { table_frame(state, true); }
BENCHMARK(BM_TableWithWidthsScrolledFrame)->Unit(benchmark::kMillisecond);

// As after an edit in the table: each frame shows a table node it has not seen (one of 17 equal copies in turn,
// more than the renderer keeps metrics of), so widths and row heights are read from every cell again; the text
// measurements stay remembered.
void BM_TableEditedFrame(benchmark::State& state) {
  Page page;
  std::vector<Node> copies;
  for (int i = 0; i < 17; ++i) copies.push_back(table_node(false));
  page.blocks.push_back(copies[0]);
  page.scroll_offset = 20'000;
  page.frame();
  std::size_t next = 1;
  for (auto _ : state) {
    page.blocks[0] = copies[next++ % copies.size()];
    page.frame();
  }
}
BENCHMARK(BM_TableEditedFrame)->Unit(benchmark::kMillisecond);

void BM_Baseline_ParagraphsFrame(benchmark::State& state) {
  Page page;
  for (std::size_t i = 0; i < rows; ++i) page.blocks.push_back(t::p(cell_text(i, 0)));
  run(state, page);
}
BENCHMARK(BM_Baseline_ParagraphsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
