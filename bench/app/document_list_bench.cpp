// The whole document list pane for 1,000 documents at 1280 × 800, in the list and the grid layout: the view (the
// filter, the header and filter bar, the tag panel and the body's slice of rows or tiles near the scrolled
// position), reconciled with the kept tree, laid out and drawn into an offscreen image, against a scrolling column
// of 1,000 plain text lines in the same run. Text is shaped and drawn for real.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "state/app_state.hpp"
#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_list/document_list.hpp"
#include "sample_workspace.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;
namespace document_list = app::ui::document_list;

constexpr Size window{1280, 800};
constexpr int document_count = 1000;

struct Pane {
  app::state::AppState state;
  bench_app::NoThumbnails thumbnails;
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}}};
  document_list::DocumentListProps props;

  Pane() {
    bench_app::add_listed_documents(state, clock, document_count, false);
    // The body's size as it reports it at this window; at the top, where the frame's scroll area is.
    state.document_list_viewport = {0, 1019, 640};
    props.title = "My space";
    props.is_my_space = true;
    props.can_create = true;
    props.document_count = document_count;
  }
};

Pane& pane() {
  static Pane built = [] {
    bench_app::register_app_fonts();
    return Pane{};
  }();
  return built;
}

Element list_pane() {
  auto& p = pane();
  p.state.list_layout = true;
  return document_list::view(p.props, p.state, p.thumbnails, true, p.clock);
}

Element grid_pane() {
  auto& p = pane();
  p.state.list_layout = false;
  return document_list::view(p.props, p.state, p.thumbnails, true, p.clock);
}

Element plain_lines() {
  const auto& p = pane();
  auto list = column();
  for (const auto& item : p.state.documents) {
    list.push(Element{container(text(item.title).font(Font{"Figtree"}).size(15)).padding(Padding{6, 12}).width(Fill)});
  }
  return Element{scrollable(std::move(list).width(Fill)).width(Fill).height(Fill)};
}

void frame(benchmark::State& state, Element (*view)()) {
  (void)pane();
  bench_app::steady_frame(state, view, window);
  state.counters["documents"] = document_count;
}

void BM_Pane_Baseline_PlainLines(benchmark::State& state) { frame(state, plain_lines); }
void BM_Pane_List(benchmark::State& state) { frame(state, list_pane); }
void BM_Pane_Grid(benchmark::State& state) { frame(state, grid_pane); }

BENCHMARK(BM_Pane_Baseline_PlainLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pane_List)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pane_Grid)->Unit(benchmark::kMillisecond);

}  // namespace
