// The document pane's frame over a document of about 1 MB (formatting state, toolbar, the editor's element in the
// pane's scroll area) against the editor's element alone in a plain scroll area, in the same run; and the version
// comparison panel over 5,000 changed lines against one plain text of the same lines. Each frame is built afresh,
// reconciled with the kept widget tree, laid out and drawn off screen, as the window's loop does.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "../../editor-widgets/examples/long_document.hpp"
#include "editor_core/model/editor_state.hpp"
#include "editor_widgets/editor.hpp"
#include "state/app_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_pane/document_pane.hpp"
#include "ui/document_pane/version_panels.hpp"
#include "view_frame.hpp"

namespace {

namespace pane = app::ui::document_pane;
using editor_widgets::Editor;

constexpr toolkit::Size kWindow{1000, 800};
// Body blocks for a document of about 1 MB of text.
constexpr std::size_t kBlocks = 14'000;

struct PaneDocument {
  PaneDocument() : editor(make_editor()) {}

  static Editor make_editor() {
    auto page = editor_widgets::examples::long_document(kBlocks);
    auto state = editor_core::model::EditorState::create(page, editor_core::test::schema(), std::pair{2, 2});
    Editor built = Editor::create(std::move(state), {}, editor_widgets::EditorStyle{},
                                  editor_core::extensions::default_extensions());
    built.set_viewport_width(kWindow.width);
    return built;
  }

  toolkit::Element pane_view() const {
    pane::EditorSlot slot;
    slot.editor = &editor;
    return pane::view(app_state, slot, pane::ToolbarMenu::None, pane::editor_scroll_id(pane::PaneMode::Document),
                      history, pane::PaneMode::Document, std::nullopt, false, 0, std::nullopt);
  }
  toolkit::Element editor_view() const {
    return toolkit::Element{toolkit::scrollable(editor.view(nullptr, {}, editor_widgets::editor::TagInputState{},
                                                            editor_widgets::editor::TagScope{}, false, false))
                                .id(toolkit::Id{"page"})
                                .width(toolkit::Fill)
                                .height(toolkit::Fill)};
  }

  Editor editor;
  app::state::AppState app_state;
  app::state::VersionHistoryState history;
};

PaneDocument& document() {
  static PaneDocument shared;
  return shared;
}

template <class View>
void frames(benchmark::State& state, View view) {
  bench_app::register_app_fonts();
  varlo_bench::FrameTarget target{kWindow, toolkit::Font{"Figtree"}};
  target.build(view());
  target.draw();
  for (auto _ : state) {
    target.build(view());
    target.draw();
  }
  state.counters["document_bytes"] = static_cast<double>(document().editor.state.doc().content_size());
}

void BM_PaneFrame(benchmark::State& state) {
  frames(state, [] { return document().pane_view(); });
}
BENCHMARK(BM_PaneFrame)->Unit(benchmark::kMillisecond);

// The baseline: what the pane frames.
void BM_EditorViewFrame(benchmark::State& state) {
  frames(state, [] { return document().editor_view(); });
}
BENCHMARK(BM_EditorViewFrame)->Unit(benchmark::kMillisecond);

void BM_FormattingState(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pane::formatting_state(document().editor));
}
BENCHMARK(BM_FormattingState)->Unit(benchmark::kMicrosecond);

constexpr std::size_t kDiffLines = 5'000;

std::string diff_line(std::size_t i) { return fmt::format("Line {} of the saved version, with a few words.\n", i); }

const app::state::VersionHistoryState& diff_history() {
  static const app::state::VersionHistoryState history = [] {
    app::state::VersionHistoryState built;
    built.selected_version = 4;
    built.diff_status = app::state::LoadStatus::loaded();
    for (std::size_t i = 0; i < kDiffLines; ++i) {
      const auto kind = i % 7 == 3   ? app::state::DiffLineKind::Added
                        : i % 7 == 5 ? app::state::DiffLineKind::Removed
                                     : app::state::DiffLineKind::Unchanged;
      built.diff_lines.push_back({kind, diff_line(i)});
    }
    return built;
  }();
  return history;
}

void BM_DiffPanelFrame(benchmark::State& state) {
  frames(state, [] { return pane::version_diff_layers(diff_history()); });
}
BENCHMARK(BM_DiffPanelFrame)->Unit(benchmark::kMillisecond);

// The baseline: the same lines as one plain text in a scroll area of the panel's size.
void BM_PlainLinesFrame(benchmark::State& state) {
  static const std::string joined = [] {
    std::string text;
    for (std::size_t i = 0; i < kDiffLines; ++i) text += diff_line(i);
    return text;
  }();
  frames(state, [] {
    return toolkit::Element{toolkit::container(toolkit::Element{
                                toolkit::scrollable(toolkit::Element{toolkit::text(joined).size(14).width(toolkit::Fill)})
                                    .width(toolkit::Fill)
                                    .height(toolkit::Fill)})
                                .width(toolkit::fixed(668))
                                .height(toolkit::fixed(440))};
  });
}
BENCHMARK(BM_PlainLinesFrame)->Unit(benchmark::kMillisecond);

}  // namespace
