// Editor::update on a 10,000-paragraph document: a text drag whose head moves inside the last paragraph (the
// selection runs from the first paragraph), and a press in the last paragraph, whose common tail estimates the
// caret rectangle past every block above. Baseline in the same run: EditorState::apply of a transaction that sets
// the same selection, the least any selection change costs.
//
// Then one character typed (a TextInput) into a page of formatted paragraphs, as many as the argument says, alone and
// as the editor of a collaborative page opened from its cached state; the 100-paragraph page is the baseline in the
// same run, so that any growth with the page's length shows. The caret moves on to the next paragraph every 16
// characters (untimed), so no paragraph grows long.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <base/clock.hpp>
#include <editor_core_test/builders.hpp>

#include "editor_widgets/editor.hpp"
#include "formatted_page.hpp"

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

void run_typing(benchmark::State& state, Editor editor) {
  const auto paragraphs = static_cast<std::size_t>(state.range(0));
  editor.set_viewport_width(1280);
  const std::size_t size_before = editor.state.doc().content_size();
  std::size_t typed = 0;
  std::size_t paragraph = 0;
  for (auto _ : state) {
    if (typed % 16 == 0) {
      state.PauseTiming();
      paragraph = paragraph % paragraphs + 1;
      const auto positions = Editor::body_block_positions(editor.state.doc());
      auto tr = editor.state.tr();
      tr.set_selection(Selection::cursor(positions[paragraph - 1] + 1));
      editor.state = editor.state.apply(tr);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(editor.update(EditorMessage{EditorMessage::TextInput{"x"}}));
    ++typed;
  }
  if (editor.state.doc().content_size() != size_before + typed) state.SkipWithError("a character was not typed");
}

void BM_UpdateTextInput(benchmark::State& state) {
  base::ManualClock clock;
  run_typing(state, editor_widgets::bench::plain_editor(static_cast<std::size_t>(state.range(0)), clock));
}
BENCHMARK(BM_UpdateTextInput)->Arg(100)->Arg(10'000);

void BM_UpdateTextInput_Session(benchmark::State& state) {
  base::ManualClock clock;
  run_typing(state, editor_widgets::bench::collaborative_editor(static_cast<std::size_t>(state.range(0)), clock));
}
BENCHMARK(BM_UpdateTextInput_Session)->Arg(100)->Arg(10'000);

}  // namespace
