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
#include "view_frame.hpp"

namespace {

using namespace toolkit;
namespace document_list = app::ui::document_list;
namespace native_app = app::native_app;

constexpr Size window{1280, 800};
constexpr int document_count = 1000;

class NoThumbnailCache final : public document_list::ThumbnailCache {
 public:
  std::optional<ImageHandle> image(const std::string&) const override { return std::nullopt; }
  bool is_loading(const std::string&) const override { return false; }
  bool has_failed(const std::string&) const override { return false; }
};

struct SignedIn {
  native_app::NativeApp app;
  NoThumbnailCache thumbnails;
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}}};

  SignedIn() {
    app.clock = &clock;
    app.auth.state = app::state::auth_state::Authenticated{"refresh", "access"};
    app.layout.window_width = window.width;
    app.layout.window_height = window.height;
    auto& state = app.app_state;
    op_schema::Organization organization;
    organization.id = "org-1";
    organization.name = "Acme";
    state.organizations = {organization};
    state.current_org_id = "org-1";
    op_schema::Space space;
    space.id = "s1";
    space.name = "Product";
    state.spaces = {space};
    state.expanded_spaces = {"s1"};
    for (int i = 0; i < 12; ++i) {
      op_schema::Collection collection;
      collection.id = fmt::format("c{}", i);
      collection.space_id = "s1";
      collection.name = fmt::format("Collection {}", i);
      collection.effective_role = "editor";
      collection.member_count = 5;
      state.collections.push_back(std::move(collection));
    }
    state.selected_view = app::state::view::Collection{"c0"};
    state.selected_collection_id = "c0";
    // Somewhere to go back to: the back chevron is offered, the forward one inert.
    state.navigation_histories["org-1"].back.push_back(app::state::view::Collection{"c1"});
    for (int i = 0; i < document_count; ++i) {
      app::state::document_list::DocumentListItem item;
      item.id = fmt::format("doc-{:04}", i);
      item.collection_id = "c0";
      item.title = fmt::format("Document {} about the quarterly plan", i);
      item.owner_name = i % 3 == 0 ? "Ada Lovelace" : "Grace Hopper";
      item.tags = {"planning", fmt::format("q{}", i % 4 + 1), "roadmap"};
      item.effective_role = "owner";
      item.last_update = clock.system_now() - std::chrono::minutes{i * 13};
      item.modified_hlc = i;
      state.documents.push_back(std::move(item));
    }
    state.tag_tree = app::state::tag_list::build_tree(app::state::tag_list::count_document_tags(state.documents), {});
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

Element title_bar_around_list() {
  const auto& app = signed_in().app;
  return app::ui::main_view::title_bar(
      list_alone(),
      native_app::AppMessage{native_app::app_message::SearchPopup{
          native_app::SearchPopupMessage{native_app::search_popup_message::OpenSearchPopup{}}}},
      native_app::AppMessage{native_app::app_message::State{
          app::state::StateMessage{app::state::state_message::NavigateBack{}}}},
      std::nullopt, std::string_view{"Acme"}, app.app_state.is_dark_mode);
}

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

Element title_bar_around_page() {
  const auto& app = signed_in().app;
  return app::ui::main_view::title_bar(
      plain_page(),
      native_app::AppMessage{native_app::app_message::SearchPopup{
          native_app::SearchPopupMessage{native_app::search_popup_message::OpenSearchPopup{}}}},
      native_app::AppMessage{native_app::app_message::State{
          app::state::StateMessage{app::state::state_message::NavigateBack{}}}},
      std::nullopt, std::string_view{"Acme"}, app.app_state.is_dark_mode);
}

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
