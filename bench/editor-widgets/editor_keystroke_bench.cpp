// A keystroke to its frame in a 10,000-paragraph formatted document at 1280 × 800: Editor::update for the key, then
// Editor::view, reconcile, layout and draw off screen, with the caret near the top of the page; alone, and as the
// editor of a collaborative page, whose keys run through its session and are written into the page's Yjs mirror.
// The baseline in the same run is the idle frame (the same page redrawn with nothing changed). "reshapes" counts the
// paragraphs shaped per frame. Separately: copying the whole document onto a clipboard that only keeps what it is given, against
// building the same page and text from the collected nodes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <editor_core/clipboard/copy.hpp>
#include <editor_core/clipboard/selection.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <editor_headless/builder.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>
#include <editor_core_test/builders.hpp>
#include <fmt/format.h>

#include "bundled_fonts.hpp"
#include "editor_widgets/editor.hpp"
#include "frame_target.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace editor_widgets;
using editor_core::model::Node;
using editor_core::model::Selection;
namespace t = editor_core::test;

constexpr toolkit::Size window{1280, 800};
constexpr std::size_t kParagraphs = 10'000;

Node formatted_document() {
  std::vector<t::Child> children{t::title("A formatted document")};
  for (std::size_t i = 0; i < kParagraphs; ++i) {
    children.emplace_back(t::p(fmt::format("Paragraph {} starts plain, ", i), t::bold("goes bold"), ", then ",
                               t::italic("italic"), " and ", t::link("https://example.com", "links somewhere"),
                               " before it ends."));
  }
  children.emplace_back(t::p());
  return t::node("doc", {}, std::move(children));
}

// In the second paragraph, after "Paragraph 1".
std::size_t caret_position(const Node& doc) { return 1 + doc.child(0).node_size() + doc.child(1).node_size() + 1 + 11; }

Editor plain_editor() {
  const Node doc = formatted_document();
  const std::size_t caret = caret_position(doc);
  auto state = editor_core::model::EditorState::create(doc, t::schema(), std::pair{caret, caret});
  return Editor::create(std::move(state), {}, EditorStyle{}, editor_core::extensions::default_extensions());
}

// The page cached as its Yjs state, opened as a collaborative editor without a connection.
Editor collaborative_editor() {
  const Node doc = formatted_document();
  editor_core::yjs::CollaborationPlugin writer(t::schema());
  if (!writer.populate_from_doc(doc)) std::abort();
  auto store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>());
  if (!store || !sync_lib::local_store::put_document_content(**store, "page", writer.get_yjs_state())) std::abort();
  auto session = editor_headless::builder::build_collaborative_editor(editor_headless::builder::default_extensions(),
                                                                      "page", *store);
  if (!session) std::abort();
  Editor editor = Editor::new_collaborative(std::move(*session), {}, EditorStyle{});
  auto tr = editor.state.tr();
  tr.set_selection(Selection::cursor(caret_position(editor.state.doc())));
  editor.state = editor.state.apply(tr);
  return editor;
}

struct Page {
  Editor editor;
  varlo_bench::FrameTarget target{window};

  explicit Page(Editor opened) : editor(std::move(opened)) { editor.set_viewport_width(window.width); }
  void frame() {
    target.build(toolkit::scrollable(editor.view(nullptr, {}, editor::TagInputState{}, editor::TagScope{}, false, false))
                     .id(toolkit::Id{"page"})
                     .width(toolkit::Fill)
                     .height(toolkit::Fill));
    target.draw();
  }
};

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
