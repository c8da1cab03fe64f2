// A keystroke to its frame in a 10,000-paragraph formatted document at 1280 × 800: Editor::update for the key, then
// Editor::view, reconcile, layout and draw off screen, with the caret near the top of the page; alone, and as the
// editor of a collaborative page, whose keys run through its session and are written into the page's Yjs mirror.
// The baseline in the same run is the idle frame (the same page redrawn with nothing changed). "reshapes" counts the
// paragraphs shaped per frame. Then the first twenty keystrokes after a collaborative page opens (its first frame
// drawn), each timed alone to its frame: first_ms, second_ms and worst_ms (the slowest of the twenty) show a spike
// that an average would hide. Separately: copying the whole document onto a clipboard that only keeps what it is given, against
// building the same page and text from the collected nodes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <editor_core/clipboard/copy.hpp>
#include <editor_core/clipboard/selection.hpp>

#include "bundled_fonts.hpp"
#include "editor_widgets/editor.hpp"
#include "formatted_page.hpp"
#include "toolkit/painter_renderer.hpp"

namespace {

using namespace editor_widgets;
using editor_core::model::Node;
using editor_core::model::Selection;
using editor_widgets::bench::collaborative_editor;
using editor_widgets::bench::formatted_document;
using editor_widgets::bench::Page;
using editor_widgets::bench::plain_editor;

template <class Key>
void run_keystrokes(benchmark::State& state, Key key, bool collaborative = false) {
  editor_widgets::bench::register_bundled_fonts();
  Page page{collaborative ? collaborative_editor() : plain_editor()};
  page.frame();
  page.frame();
  const std::size_t shaped_before = toolkit::shaped_paragraph_count();
  std::size_t frames = 0;
  for (auto _ : state) {
    key(page.editor, frames);
    page.frame();
    ++frames;
  }
  state.counters["reshapes"] = static_cast<double>(toolkit::shaped_paragraph_count() - shaped_before) /
                               static_cast<double>(frames);
}

void BM_Baseline_IdleFrame(benchmark::State& state) {
  run_keystrokes(state, [](Editor&, std::size_t) {});
}
BENCHMARK(BM_Baseline_IdleFrame)->Unit(benchmark::kMillisecond);

void BM_Keystroke_TextInput(benchmark::State& state) {
  run_keystrokes(state, [](Editor& editor, std::size_t) { editor.update(EditorMessage{EditorMessage::TextInput{"x"}}); });
}
BENCHMARK(BM_Keystroke_TextInput)->Unit(benchmark::kMillisecond);

// Down and back up in turn, so the caret stays on the page.
void BM_Keystroke_ArrowDown(benchmark::State& state) {
  run_keystrokes(state, [](Editor& editor, std::size_t frame) {
    const auto key = frame % 2 == 0 ? toolkit::keyboard::Named::ArrowDown : toolkit::keyboard::Named::ArrowUp;
    editor.update(EditorMessage{EditorMessage::KeyPressed{key, {}}});
  });
}
BENCHMARK(BM_Keystroke_ArrowDown)->Unit(benchmark::kMillisecond);

void BM_Keystroke_TextInput_Session(benchmark::State& state) {
  run_keystrokes(
      state, [](Editor& editor, std::size_t) { editor.update(EditorMessage{EditorMessage::TextInput{"x"}}); }, true);
}
BENCHMARK(BM_Keystroke_TextInput_Session)->Unit(benchmark::kMillisecond);

void BM_Keystroke_ArrowDown_Session(benchmark::State& state) {
  run_keystrokes(
      state,
      [](Editor& editor, std::size_t frame) {
        const auto key = frame % 2 == 0 ? toolkit::keyboard::Named::ArrowDown : toolkit::keyboard::Named::ArrowUp;
        editor.update(EditorMessage{EditorMessage::KeyPressed{key, {}}});
      },
      true);
}
BENCHMARK(BM_Keystroke_ArrowDown_Session)->Unit(benchmark::kMillisecond);

void BM_FirstKeystrokes_Session(benchmark::State& state) {
  editor_widgets::bench::register_bundled_fonts();
  constexpr std::size_t kKeys = 20;
  double first = 0.0;
  double second = 0.0;
  double worst = 0.0;
  double rest = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto page = std::make_unique<Page>(collaborative_editor());
    page->frame();
    state.ResumeTiming();
    for (std::size_t key = 0; key < kKeys; ++key) {
      const auto start = std::chrono::steady_clock::now();
      page->editor.update(EditorMessage{EditorMessage::TextInput{"x"}});
      page->frame();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (key == 0) first += ms;
      if (key == 1) second += ms;
      if (key >= 2) rest = std::max(rest, ms);
      worst = std::max(worst, ms);
    }
    state.PauseTiming();
    page.reset();
    state.ResumeTiming();
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["first_ms"] = first / runs;
  state.counters["second_ms"] = second / runs;
  state.counters["worst_after_second_ms"] = rest;
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_FirstKeystrokes_Session)->Unit(benchmark::kMillisecond)->Iterations(3);

// A clipboard that keeps what it is given and reads nothing.
class KeepingClipboard final : public editor_core::providers::ClipboardProvider {
 public:
  template <class T>
  using Result = editor_core::providers::ClipboardResult<T>;
  Result<std::string> read_text() override { return text; }
  Result<editor_core::providers::ClipboardHtml> read_html() override {
    return editor_core::providers::ClipboardHtmlPage{html, text};
  }
  Result<void> write_text(const std::string& value) override {
    text = value;
    return {};
  }
  Result<void> write_html(const std::string& page, const std::string& value) override {
    html = page;
    text = value;
    return {};
  }
  Result<std::optional<std::vector<std::uint8_t>>> read_image() override { return std::nullopt; }
  Result<std::optional<editor_core::providers::ClipboardImage>> read_image_data() override { return std::nullopt; }
  Result<void> write_image(const editor_core::providers::ClipboardImage&) override { return {}; }
  std::string html;
  std::string text;
};

void BM_Baseline_PageBuilding(benchmark::State& state) {
  const Node doc = formatted_document();
  const auto context = editor_core::clipboard::HtmlContext::from_extensions(editor_core::extensions::default_extensions());
  for (auto _ : state) {
    std::vector<Node> nodes;
    editor_core::clipboard::collect_selection(doc, 1, doc.node_size() - 1, 0, nodes);
    benchmark::DoNotOptimize(editor_core::clipboard::copy_content(nodes, 0, 0, context));
  }
}
BENCHMARK(BM_Baseline_PageBuilding)->Unit(benchmark::kMillisecond);

void BM_CopyWholeDocument(benchmark::State& state) {
  const Node doc = formatted_document();
  const auto extensions = editor_core::extensions::default_extensions();
  KeepingClipboard clipboard;
  for (auto _ : state) {
    benchmark::DoNotOptimize(editor_core::clipboard::copy_selection_to_clipboard(
        doc, Selection::text(1, doc.node_size() - 1), extensions, clipboard));
  }
  state.counters["page_bytes"] = static_cast<double>(clipboard.html.size());
}
BENCHMARK(BM_CopyWholeDocument)->Unit(benchmark::kMillisecond);

}  // namespace
