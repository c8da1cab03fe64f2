// The main window's whole frame as the program makes it after an update: `native_app::view` over a signed-in state
// with 1,000 documents listed in a collection, reconciled with the kept widget tree, laid out and drawn into an
// offscreen image at 1280 × 800, as a list and as a grid, light and dark. Against, in the same run:
// - the document list pane alone at the same size over the same documents (what the rest of the window adds);
// - the title bar around that pane alone, and around a plain page against the page alone (what the frame, its
//   chevrons, search entry and corners add);
// - the first frame after sign-in, when the main window replaces the sign-in screen with a fresh widget tree (every
//   text shaped, every label cut anew), against a warm frame of the same state. The process-wide caches (parsed
//   SVG documents and their rasters, Qt's glyph cache) stay warm: the toolkit offers no way to drop them.
// Text is shaped and drawn for real.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "frame_target.hpp"
#include "native_app/native_app.hpp"
#include "state/tag_list.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_list/document_list.hpp"
#include "ui/main_view/content.hpp"
#include "ui/main_view/title_bar.hpp"
#include "ui_extensions/appearance.hpp"
#include "sample_workspace.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;
namespace document_list = app::ui::document_list;
namespace native_app = app::native_app;

constexpr Size window{1280, 800};
constexpr int document_count = 1000;

struct SignedIn {
  native_app::NativeApp app;
  bench_app::NoThumbnails thumbnails;
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}}};

  SignedIn() {
    app.clock = &clock;
    app.auth.state = app::state::auth_state::Authenticated{"refresh", "access"};
    app.layout.window_width = window.width;
    app.layout.window_height = window.height;
    auto& state = app.app_state;
    bench_app::fill_sample_workspace(state, clock, document_count);
    // Somewhere to go back to: the back chevron is offered, the forward one inert.
    state.navigation_histories["org-1"].back.push_back(app::state::view::Collection{"c1"});
    state.document_list_viewport = {0, window.width, window.height};
  }
};

SignedIn& signed_in() {
  static SignedIn built = [] {
    bench_app::register_app_fonts();
    return SignedIn{};
  }();
  return built;
}

// The listing and the appearance a benchmark runs with: its first argument is 0 for the list, 1 for the grid; its
// second 0 for light, 1 for dark.
void choose(const benchmark::State& state) {
  auto& app = signed_in().app;
  app.app_state.list_layout = state.range(0) == 0;
  const bool dark = state.range(1) == 1;
  app.app_state.is_dark_mode = dark;
  ui_extensions::set_dark_mode(dark);
}

bool is_dark(const benchmark::State& state) { return state.range(1) == 1; }

void label(benchmark::State& state) {
  state.SetLabel(fmt::format("{}, {}", state.range(0) == 0 ? "list" : "grid", is_dark(state) ? "dark" : "light"));
  state.counters["documents"] = document_count;
}

Element main_window() { return native_app::view(signed_in().app); }

Element list_alone() {
  auto& w = signed_in();
  const auto props = app::ui::main_view::list_props(w.app.app_state);
  const float width = app::ui::main_view::list_width(window.width, w.app.layout.sidebar_width, 0);
  return document_list::view(*props, w.app.app_state, w.thumbnails, document_list::is_wide(width), w.clock);
}

// The bar as the main window has it (back offered, forward inert, "Acme") around `body`.
Element around_title_bar(Element body) {
  return app::ui::main_view::title_bar(
      std::move(body),
      native_app::AppMessage{native_app::app_message::SearchPopup{
          native_app::SearchPopupMessage{native_app::search_popup_message::OpenSearchPopup{}}}},
      native_app::AppMessage{native_app::app_message::State{
          app::state::StateMessage{app::state::state_message::NavigateBack{}}}},
      std::nullopt, std::string_view{"Acme"}, signed_in().app.app_state.is_dark_mode);
}

Element title_bar_around_list() { return around_title_bar(list_alone()); }

// A page of the content's colour with one heading, alone and inside the title bar: the bar's own cost per frame
// (its texts, icons, corners and the frame), without a list's noise around it.
Element plain_page() {
  const bool dark = signed_in().app.app_state.is_dark_mode;
  BoxStyle style;
  style.background = Background{dark ? Color::from_rgb8(0x1E, 0x1E, 0x20) : Color::from_rgb8(0xF9, 0xF9, 0xF9)};
  return Element{container(text("Quarterly planning").size(20))
                     .padding(24)
                     .width(Fill)
                     .height(Fill)
                     .style([style](const Theme&) { return style; })};
}

Element title_bar_around_page() { return around_title_bar(plain_page()); }

std::unique_ptr<varlo_bench::FrameTarget> target_for(const benchmark::State& state) {
  auto target = std::make_unique<varlo_bench::FrameTarget>(window, Font{"Figtree"});
  target->theme = is_dark(state) ? Theme::dark() : Theme::light();
  return target;
}

// Steady frames: the first one, which shapes every text once, is not measured.
void frames(benchmark::State& state, Element (*view)()) {
  choose(state);
  auto target = target_for(state);
  target->build(view());
  target->draw();
  for (auto _ : state) {
    target->build(view());
    target->draw();
  }
  label(state);
}

void BM_MainWindow_Baseline_ListPaneAlone(benchmark::State& state) { frames(state, list_alone); }
void BM_MainWindow_TitleBarAroundListPane(benchmark::State& state) { frames(state, title_bar_around_list); }
void BM_MainWindow_FullFrame(benchmark::State& state) { frames(state, main_window); }
void BM_TitleBar_Baseline_PlainPage(benchmark::State& state) { frames(state, plain_page); }
void BM_TitleBar_AroundPlainPage(benchmark::State& state) { frames(state, title_bar_around_page); }

// The sign-in screen's frame is drawn untimed into a fresh target, then the session arrives and the main window's
// first frame is timed.
void BM_MainWindow_FirstFrameAfterSignIn_Cold(benchmark::State& state) {
  choose(state);
  auto& app = signed_in().app;
  std::unique_ptr<varlo_bench::FrameTarget> target;
  for (auto _ : state) {
    state.PauseTiming();
    target.reset();
    target = target_for(state);
    app.auth.state = app::state::auth_state::AwaitingUser{"http://127.0.0.1:8080/device", "WDJB-MJHT"};
    target->build(main_window());
    target->draw();
    app.auth.state = app::state::auth_state::Authenticated{"refresh", "access"};
    state.ResumeTiming();
    target->build(main_window());
    target->draw();
  }
  target.reset();
  label(state);
}

// The same state's frame once the tree is warm, measured the same way (a pause around the untimed part) so that
// the pause's own cost is on both sides.
void BM_MainWindow_FirstFrameAfterSignIn_Baseline_Warm(benchmark::State& state) {
  choose(state);
  auto target = target_for(state);
  target->build(main_window());
  target->draw();
  for (auto _ : state) {
    state.PauseTiming();
    state.ResumeTiming();
    target->build(main_window());
    target->draw();
  }
  label(state);
}

void layouts_and_looks(benchmark::internal::Benchmark* b) {
  b->ArgNames({"grid", "dark"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});
  b->Unit(benchmark::kMillisecond);
}

// The plain page lists nothing: light and dark only.
void looks(benchmark::internal::Benchmark* b) {
  b->ArgNames({"grid", "dark"})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);
}

void list_light(benchmark::internal::Benchmark* b) {
  b->ArgNames({"grid", "dark"})->Args({0, 0})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_MainWindow_Baseline_ListPaneAlone)->Apply(layouts_and_looks);
BENCHMARK(BM_MainWindow_TitleBarAroundListPane)->Apply(layouts_and_looks);
BENCHMARK(BM_MainWindow_FullFrame)->Apply(layouts_and_looks);
BENCHMARK(BM_TitleBar_Baseline_PlainPage)->Apply(looks);
BENCHMARK(BM_TitleBar_AroundPlainPage)->Apply(looks);
BENCHMARK(BM_MainWindow_FirstFrameAfterSignIn_Baseline_Warm)->Apply(list_light);
BENCHMARK(BM_MainWindow_FirstFrameAfterSignIn_Cold)->Apply(list_light);

}  // namespace
