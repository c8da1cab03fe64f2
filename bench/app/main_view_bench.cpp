// One step of dragging the sidebar's resize handle: the sidebar's width set, then the main window content built,
// reconciled with the kept tree, laid out and drawn into an offscreen image at 1500 × 900, with 1,000 documents
// listed in a collection and the assistant's panel open over a short conversation. Against the document list pane
// alone at the same size and over the same documents, in the same run. Text is shaped and drawn for real.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>

#include "native_app/native_app.hpp"
#include "state/tag_list.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_list/document_list.hpp"
#include "ui/main_view/content.hpp"
#include "sample_workspace.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;
namespace document_list = app::ui::document_list;

constexpr Size window{1500, 900};
constexpr int document_count = 1000;

struct Workspace {
  app::native_app::NativeApp app;
  bench_app::NoThumbnails thumbnails;
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}}};

  Workspace() {
    auto& state = app.app_state;
    app.clock = &clock;
    app.layout.window_width = window.width;
    app.layout.window_height = window.height;
    bench_app::fill_sample_workspace(state, clock, document_count);
    state.list_layout = true;
    state.document_list_viewport = {0, 900, 800};
    state.chat_panel.is_open = true;
    const llm_chat::ChatItem question{"Which documents mention the quarterly plan?",
                                      llm_chat::ChatItemKind{llm_chat::ChatItemKind::User{}}};
    const llm_chat::ChatItem answer{"Three of them do: **Document 1**, **Document 2** and *Document 3*.",
                                    llm_chat::ChatItemKind{llm_chat::ChatItemKind::Assistant{}}};
    state.chat_state.conversations[state.chat_panel.conversation_id] = {question, answer};
  }
};

Workspace& workspace() {
  static Workspace built = [] {
    bench_app::register_app_fonts();
    return Workspace{};
  }();
  return built;
}

// The drag's widths: back and forth over 200 pixels, one step a frame.
float next_width() {
  static int step = 0;
  const int phase = step++ % 200;
  return 250.0f + static_cast<float>(phase < 100 ? phase : 200 - phase);
}

Element dragged_content() {
  auto& w = workspace();
  w.app.layout.sidebar_width = next_width();
  return app::ui::main_view::content(w.app);
}

Element list_alone() {
  auto& w = workspace();
  const auto props = app::ui::main_view::list_props(w.app.app_state);
  return document_list::view(*props, w.app.app_state, w.thumbnails, false, w.clock);
}

void frame(benchmark::State& state, Element (*view)()) {
  (void)workspace();
  bench_app::steady_frame(state, view, window);
  state.counters["documents"] = document_count;
}

void BM_MainContent_Baseline_ListPaneAlone(benchmark::State& state) { frame(state, list_alone); }
void BM_MainContent_DragStep(benchmark::State& state) { frame(state, dragged_content); }

BENCHMARK(BM_MainContent_Baseline_ListPaneAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainContent_DragStep)->Unit(benchmark::kMillisecond);

}  // namespace
