// Frames (view, reconcile, layout, draw off screen) of a 2,000-item bullet list nested three levels deep and of a
// 500-line code block, each against the same text as plain top-level paragraphs in the same run: what the list
// rows (markers, indentation, press areas) and the code box cost over the text blocks they hold.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bundled_fonts.hpp"
#include "editor_core/extensions/extension.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "frame_target.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/widgets.hpp"

namespace {

namespace t = editor_core::test;
using editor_core::model::Node;
using namespace editor_widgets;
using namespace editor_widgets::renderers;

constexpr toolkit::Size window{816, 2400};
constexpr std::size_t top_items = 125;  // each with 3 items under it, each of those with 4: 125 × 16 = 2,000
constexpr std::size_t code_lines = 500;

std::string item_text(std::size_t i) { return "Item " + std::to_string(i) + " of the list, a line of plain words"; }

// Builds one bullet list for this level and recurses for the lists inside its items.
// fan_out[level] is read unchecked, so fan_out needs at least one entry and level must be below
// its size. next is shared by reference through the whole recursion, so no two items get the same
// number.
Node list_node(std::size_t first, const std::vector<std::size_t>& fan_out, std::size_t level, std::size_t& next) {
  std::vector<Node> items;
  for (std::size_t i = 0; i < fan_out[level]; ++i) {
    // Numbered before the recursion below, so a parent precedes its children: with {125, 3, 4} the
    // first top item is 0, its first child 1, that child's four items 2 to 5, and the second child
    // 6.
    Node paragraph = t::p(item_text(next++));
    if (level + 1 < fan_out.size()) {
      items.push_back(t::li(std::move(paragraph), list_node(first, fan_out, level + 1, next)));
    } else {
      items.push_back(t::li(std::move(paragraph)));
    }
  }
  return t::node("bullet_list", {}, {items.begin(), items.end()});
}

std::string code_line(std::size_t i) {
  return "    let value_" + std::to_string(i) + " = compute(input[" + std::to_string(i) + "], factor);";
}

struct Page {
  RendererRegistry registry;
  EditorStyle style;
  // Must stay declared after style: members initialise in declaration order, and this one reads
  // style.
  EditorFonts fonts = EditorFonts::from_style(style);
  // Empty after construction; each benchmark fills it before calling run.
  std::vector<Node> blocks;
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
      column.push(render_block::render_block(test_render_context(block, registry, style, fonts, window.width, pos),
                                             {}, false));
      // The next block starts where this one ends, so pos advances by the whole node size, nested
      // content included.
      pos += block.node_size();
    }
    return toolkit::container(std::move(column)).padding(toolkit::Padding{40, 80, 0, 80});
  }

  void frame() {
    target.build(view());
    target.draw();
  }
};

// The first frame runs outside the timed loop, so one-time work isn't counted; later frames reuse
// the same page and target.
void run(benchmark::State& state, Page& page) {
  page.frame();
  for (auto _ : state) page.frame();
}

void BM_NestedListFrame(benchmark::State& state) {
  Page page;
  std::size_t next = 0;
  page.blocks.push_back(list_node(0, {top_items, 3, 4}, 0, next));
  run(state, page);
  // next has counted every item made: 125 + 375 + 1,500 = 2,000.
  state.counters["items"] = static_cast<double>(next);
}
BENCHMARK(BM_NestedListFrame)->Unit(benchmark::kMillisecond);

void BM_Baseline_ListTextAsParagraphsFrame(benchmark::State& state) {
  Page page;
  // Same count and same numbering as the nested list, so both benchmarks lay out identical
  // strings.
  for (std::size_t i = 0; i < top_items * 16; ++i) page.blocks.push_back(t::p(item_text(i)));
  run(state, page);
}
BENCHMARK(BM_Baseline_ListTextAsParagraphsFrame)->Unit(benchmark::kMillisecond);

void BM_CodeBlockFrame(benchmark::State& state) {
  Page page;
  std::string code;
  // The newline goes between lines only: 500 lines get 499 breaks, as a trailing one would add an
  // empty line the paragraph baseline lacks.
  for (std::size_t i = 0; i < code_lines; ++i) code += code_line(i) + (i + 1 < code_lines ? "\n" : "");
  page.blocks.push_back(t::code_block(code));
  run(state, page);
}
BENCHMARK(BM_CodeBlockFrame)->Unit(benchmark::kMillisecond);

void BM_Baseline_CodeLinesAsParagraphsFrame(benchmark::State& state) {
  Page page;
  for (std::size_t i = 0; i < code_lines; ++i) page.blocks.push_back(t::p(code_line(i)));
  run(state, page);
}
BENCHMARK(BM_Baseline_CodeLinesAsParagraphsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
