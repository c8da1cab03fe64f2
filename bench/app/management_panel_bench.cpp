// One frame of the management panel's structure tab as the program's loop makes it: the view built from the panel
// state, reconciled with the kept tree, one wheel step over the list, laid out and drawn into an 800 × 700
// offscreen window under the modal overlay. An owner's workspace of 300 spaces with 10 collections each, against
// 10 spaces in the same run; the view alone too.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "state/management_panel_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/management_panel_modal.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;

constexpr Size window{800, 700};
// Inside the list, below the tab bar.
constexpr Point over_list{400, 350};

app::state::ManagementPanelState panel_state(std::size_t spaces) {
  app::state::ManagementPanelState state;
  state.workspace_id = "w1";
  state.workspace_name = "Acme Research and Development";
  state.caller_role = app::state::WorkspaceRole::Owner;
  state.connected = true;
  for (std::size_t s = 0; s < spaces; ++s) {
    app::state::StructureSpaceRow space{fmt::format("space-{}", s), fmt::format("Space number {}", s), {}, 0,
                                        static_cast<std::int64_t>(s % 40), false};
    for (std::size_t c = 0; c < 10; ++c) {
      const auto documents = static_cast<std::int64_t>((s + c) % 17);
      space.collections.push_back({fmt::format("collection-{}-{}", s, c), fmt::format("Collection {} of {}", c, s),
                                   documents, static_cast<std::int64_t>(c), c % 3 == 0});
      space.document_count += documents;
    }
    state.structure.push_back(std::move(space));
  }
  return state;
}

auto panel_view(const app::state::ManagementPanelState& panel) { return app::ui::management_panel_modal::view(panel); }

void frames(benchmark::State& state, std::size_t spaces) {
  bench_app::register_app_fonts();
  bench_app::ModalFrame panel{panel_state(spaces), &panel_view, window, over_list};
  for (auto _ : state) {
    panel.build();
    panel.scroll<app::state::ManagementPanelMessage>(
        [](auto& shown, auto message) { (void)shown.update(std::move(message), std::nullopt); });
    panel.draw();
  }
  state.SetLabel(fmt::format("{} spaces of 10 collections", spaces));
}

void view_only(benchmark::State& state, std::size_t spaces) {
  const auto panel = panel_state(spaces);
  bench_app::view_only(state, [&] { return panel_view(panel); });
  state.SetLabel(fmt::format("{} spaces of 10 collections", spaces));
}

void BM_StructureTabView_Baseline_10Spaces(benchmark::State& state) { view_only(state, 10); }
void BM_StructureTabView_300Spaces(benchmark::State& state) { view_only(state, 300); }
void BM_StructureTabFrame_Baseline_10Spaces(benchmark::State& state) { frames(state, 10); }
void BM_StructureTabFrame_300Spaces(benchmark::State& state) { frames(state, 300); }

BENCHMARK(BM_StructureTabView_Baseline_10Spaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructureTabView_300Spaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructureTabFrame_Baseline_10Spaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructureTabFrame_300Spaces)->Unit(benchmark::kMillisecond);

}  // namespace
