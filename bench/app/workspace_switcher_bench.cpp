// The workspace switcher over 1,000 workspaces built, reconciled with the kept tree, laid out and drawn into a
// 560 × 640 image every frame (the frame after any state change while the card is open), against the same names and
// roles as plain texts in a 260-high scroll area of the same width in the same run: what the rows' buttons, grounds
// and badges cost beyond the texts themselves. The view alone is measured beside it. Text is shaped and drawn for
// real.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <vector>

#include "state/workspace_switcher_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/main_view/workspace_switcher.hpp"
#include "ui/scrollbar_style.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;

constexpr Size window{560, 640};
constexpr int workspace_count = 1000;

const app::state::WorkspaceSwitcherState& switcher() {
  static const app::state::WorkspaceSwitcherState built = [] {
    bench_app::register_app_fonts();
    app::state::WorkspaceSwitcherState state;
    for (int i = 0; i < workspace_count; ++i) {
      state.entries.push_back({fmt::format("w-{}", i), fmt::format("Workspace number {}", i), fmt::format("ws-{}", i),
                               i % 3 == 0 ? "Owner" : "Member"});
    }
    state.current_org_id = "w-1";
    return state;
  }();
  return built;
}

Element switcher_card() { return app::ui::main_view::workspace_switcher(switcher()); }

Element plain_texts() {
  auto lines = column().spacing(2).width(Fill);
  for (const auto& entry : switcher().entries) {
    lines.push(column(text(entry.name).size(14), text(entry.role).size(12)).spacing(2));
  }
  return Element{container(app::ui::shared_scroll_area(Element{std::move(lines)}).width(Fill).height(fixed(260)))
                     .width(fixed(480))
                     .padding(28)};
}

void BM_SteadyFrame_Baseline_PlainTexts(benchmark::State& state) {
  bench_app::steady_frame(state, plain_texts, window);
  state.counters["workspaces"] = workspace_count;
}
void BM_SteadyFrame_Switcher(benchmark::State& state) {
  bench_app::steady_frame(state, switcher_card, window);
  state.counters["workspaces"] = workspace_count;
}
void BM_ViewOnly_Baseline_PlainTexts(benchmark::State& state) { bench_app::view_only(state, plain_texts); }
void BM_ViewOnly_Switcher(benchmark::State& state) { bench_app::view_only(state, switcher_card); }

BENCHMARK(BM_SteadyFrame_Baseline_PlainTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyFrame_Switcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOnly_Baseline_PlainTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOnly_Switcher)->Unit(benchmark::kMillisecond);

}  // namespace
