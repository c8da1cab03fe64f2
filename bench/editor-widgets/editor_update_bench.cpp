// Editor::update on a 10,000-paragraph document: a text drag whose head moves inside the last paragraph (the
// selection runs from the first paragraph), and a press in the last paragraph, whose common tail estimates the
// caret rectangle past every block above. Baseline in the same run: EditorState::apply of a transaction that sets
// the same selection, the least any selection change costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <base/clock.hpp>
#include <editor_core_test/builders.hpp>

#include "editor_widgets/editor.hpp"

namespace {

using namespace editor_widgets;
using editor_core::model::Node;
using editor_core::model::Selection;
namespace t = editor_core::test;

constexpr std::size_t kParagraphs = 10'000;

Node paragraphs_document() {
  std::vector<Node> blocks{t::title("Long")};
  blocks.reserve(kParagraphs + 1);
  for (std::size_t i = 0; i < kParagraphs; ++i) blocks.push_back(t::p("Paragraph text of a moderate length, number " + std::to_string(i)));
  return Node::make(t::node_type("doc"), {}, editor_core::model::Fragment(std::move(blocks)));
}

struct Document {
  Node doc = paragraphs_document();
  std::size_t last_block = 0;  // where the last paragraph starts
  Document() {
    for (std::size_t i = 0; i + 1 < doc.child_count(); ++i) last_block += doc.child(i).node_size();
    last_block += 1;
  }
};

const Document& document() {
  static const Document built;
  return built;
}

Editor editor_on(const base::Clock& clock) {
  auto state = editor_core::model::EditorState::create(document().doc, t::schema(), std::pair{2, 2});
  Editor editor = Editor::create(std::move(state), {}, EditorStyle{}, editor_core::extensions::default_extensions(), clock);
  editor.set_viewport_width(816);
  return editor;
}

void BM_EditorStateApplySelection(benchmark::State& state) {
  base::ManualClock clock;
  Editor editor = editor_on(clock);
  const std::size_t first = t::position_of(document().doc, "Paragraph");
  std::size_t offset = 0;
  for (auto _ : state) {
    offset = (offset + 7) % 40;
    auto tr = editor.state.tr();
    tr.set_selection(Selection::text(first, document().last_block + 1 + offset));
    editor.state = editor.state.apply(tr);
    benchmark::DoNotOptimize(editor.state);
  }
}
BENCHMARK(BM_EditorStateApplySelection);

void BM_UpdateTextDragged(benchmark::State& state) {
  base::ManualClock clock;
  Editor editor = editor_on(clock);
  const std::size_t first_block = 1 + document().doc.child(0).node_size();
  editor.update(EditorMessage{EditorMessage::TextPressed{0, first_block, 0}});
  std::size_t offset = 0;
  for (auto _ : state) {
    offset = (offset + 7) % 40;
    benchmark::DoNotOptimize(editor.update(EditorMessage{EditorMessage::TextDragged{0, document().last_block, offset}}));
  }
  if (editor.state.selection().head() <= document().last_block) state.SkipWithError("the drag did not reach the end");
}
BENCHMARK(BM_UpdateTextDragged);

void BM_UpdatePressInLastParagraph(benchmark::State& state) {
  base::ManualClock clock;
  Editor editor = editor_on(clock);
  std::size_t offset = 0;
  for (auto _ : state) {
    offset = (offset + 7) % 40;
    clock.advance(std::chrono::seconds(1));  // every press a single click
    benchmark::DoNotOptimize(editor.update(EditorMessage{EditorMessage::TextPressed{0, document().last_block, offset}}));
  }
  if (!editor.caret_rect) state.SkipWithError("no caret rectangle");
}
BENCHMARK(BM_UpdatePressInLastParagraph);

}  // namespace
