// One frame of the management panel's structure tab as the program's loop makes it: the view built from the panel
// state, reconciled with the kept tree, one wheel step over the list, laid out and drawn into an 800 × 700
// offscreen window under the modal overlay. An owner's workspace of 300 spaces with 10 collections each, against
// 10 spaces in the same run; the view alone too.
#include <benchmark/benchmark.h>

#include <any>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_resources/fonts.hpp"
#include "frame_target.hpp"
#include "state/management_panel_state.hpp"
#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"
#include "ui/management_panel_modal.hpp"
#include "ui/modal_overlay.hpp"

namespace {

using namespace toolkit;

constexpr Size window{800, 700};
// Inside the list, below the tab bar.
constexpr Point over_list{400, 350};

void register_fonts() {
  static const bool registered = [] {
    for (const auto& face : app::resources::font_faces()) (void)register_static_font(face.data);
    return true;
  }();
  (void)registered;
}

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

struct Panel {
  explicit Panel(app::state::ManagementPanelState panel) : state(std::move(panel)), target(window, Font{"Figtree"}) {
    build();
    draw();
  }
  void build() { target.build(app::ui::main_view::modal_overlay(app::ui::management_panel_modal::view(state), 0, 1)); }
  void draw() {
    target.canvas.renderer().clear(target.theme.palette().background);
    target.ui->draw(target.canvas.renderer(), target.theme, Style{target.theme.palette().text},
                    Cursor::available(over_list));
  }
  // One wheel line, turning back at either end of the list.
  void scroll() {
    std::vector<std::any> messages;
    Event wheel{mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Lines, 0, direction}}};
    auto outcome = target.ui->update(std::span<const Event>{&wheel, 1}, Instant{}, Cursor::available(over_list),
                                     target.canvas.renderer(), clipboard, messages);
    if (outcome.statuses.front() == Status::Ignored) direction = -direction;
    // The list's report of its offset goes back to the state, as the program's update does.
    for (auto& message : messages) {
      if (auto* said = std::any_cast<app::state::ManagementPanelMessage>(&message)) {
        (void)state.update(std::move(*said), std::nullopt);
      }
    }
  }

  app::state::ManagementPanelState state;
  varlo_bench::FrameTarget target;
  MemoryClipboard clipboard;
  float direction = -1;
};

void frames(benchmark::State& state, std::size_t spaces) {
  register_fonts();
  Panel panel{panel_state(spaces)};
  for (auto _ : state) {
    panel.build();
    panel.scroll();
    panel.draw();
  }
  state.SetLabel(fmt::format("{} spaces of 10 collections", spaces));
}

void view_only(benchmark::State& state, std::size_t spaces) {
  const auto panel = panel_state(spaces);
  for (auto _ : state) {
    Element built = app::ui::management_panel_modal::view(panel);
    benchmark::DoNotOptimize(built.get());
  }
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
