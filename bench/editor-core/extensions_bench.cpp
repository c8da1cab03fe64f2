// Building an editor core from the default extensions, and a formatting key run through
// the core's merged keymap beside the same mark step applied directly.
#include <editor_core/core/editor_core.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core_test/builders.hpp>

#include <benchmark/benchmark.h>

#include "large_document.hpp"

namespace {

using editor_core::core::EditorCore;
using editor_core::model::EditorState;
using editor_core::model::Transaction;

// The editor state is built once, before the loop, so an iteration pays only for the extension
// list, the core made from it and the release of both.
void BM_EditorCoreNew(benchmark::State& state) {
  EditorState editor = EditorState::create(editor_core::test::doc(editor_core::test::title(""), editor_core::test::p("")),
                                           editor_core::test::schema());
  for (auto _ : state) {
    auto extensions = editor_core::extensions::default_extensions();
    EditorCore core(extensions, editor, {});
    benchmark::DoNotOptimize(core.keymap().size());
  }
}
BENCHMARK(BM_EditorCoreNew);

// The word "Paragraph" of the middle paragraph.
std::pair<std::size_t, std::size_t> middle_word() {
  // Child 0 is the title, so root child 5,000 is the paragraph numbered 4999, and its first nine
  // characters are the word itself.
  std::size_t start = editor_bench::text_start_of(editor_bench::large_document(), editor_bench::kParagraphs / 2);
  return {start, start + 9};
}

void BM_BaselineAddMarkStep(benchmark::State& state) {
  auto [from, to] = middle_word();
  EditorState editor =
      EditorState::create(editor_bench::large_document(), editor_core::test::schema(), std::pair{from, to});
  for (auto _ : state) {
    Transaction tr = editor.tr();
    // A new transaction from the same unmarked state each pass means the step has bold to add
    // every time.
    if (!tr.step(editor_core::model::AddMarkStep{"bold", from, to, std::nullopt})) state.SkipWithError("step failed");
    benchmark::DoNotOptimize(editor.apply(tr));
  }
}
BENCHMARK(BM_BaselineAddMarkStep);

void BM_RunCommandModB(benchmark::State& state) {
  auto [from, to] = middle_word();
  auto extensions = editor_core::extensions::default_extensions();
  EditorState editor =
      EditorState::create(editor_bench::large_document(), editor_core::test::schema(), std::pair{from, to});
  EditorCore core(extensions, editor, {});
  for (auto _ : state) {
    // Copies the unmarked text and its selection back into the core; without this, every pass
    // after the first would start from the previous pass's result. The copy is timed with the
    // command.
    core.state() = editor;
    core.run_command("Mod-b");
    benchmark::DoNotOptimize(core.state().doc());
  }
}
BENCHMARK(BM_RunCommandModB);

}  // namespace
