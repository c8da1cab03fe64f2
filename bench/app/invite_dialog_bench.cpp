// One frame of the access dialog as the program's loop makes it after a change: the view built from the dialog
// state, reconciled with the kept tree, laid out, one wheel step over the people list (its offset handed back to
// the state), and drawn into an 800 × 700
// offscreen window under the modal overlay. A collection's dialog for its owner with 2,000 people and 200 roles
// with access, against the same dialog with 20 people and no role in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "state/invite_dialog_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/invite_dialog.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;
using app::state::AccessRole;

constexpr Size window{800, 700};
// Over the people list of the centred dialog.
constexpr Point over_list{400, 360};

app::state::InviteDialogState dialog_state(std::size_t people, std::size_t roles) {
  auto state = app::state::InviteDialogState::opened(
      app::state::ResourceTarget{app::state::resource_target::Collection{"c1", "Roadmap", "s1", "Design", "Acme"}},
      AccessRole::Owner, true);
  state.loading = false;
  state.inherited_count = 12;
  constexpr std::array<AccessRole, 4> cycle{AccessRole::Editor, AccessRole::Viewer, AccessRole::Commenter,
                                            AccessRole::Owner};
  for (std::size_t i = 0; i < people; ++i) {
    app::state::AccessMemberEntry entry;
    entry.user_id = fmt::format("user-{}", i);
    entry.email = fmt::format("person{}@example.com", i);
    if (i % 5 != 0) entry.name = fmt::format("Person Number {}", i);
    entry.role = cycle[i % cycle.size()];
    state.members.push_back(std::move(entry));
  }
  for (std::size_t i = 0; i < roles; ++i) {
    state.role_overrides.push_back({fmt::format("role-{}", i), fmt::format("Role {}", i), fmt::format("role-{}", i),
                                    i % 2 == 0 ? "editor" : "viewer", ""});
  }
  return state;
}

auto dialog_view(const app::state::InviteDialogState& dialog) { return app::ui::invite_dialog::view(dialog); }

void frames(benchmark::State& state, std::size_t people, std::size_t roles) {
  bench_app::register_app_fonts();
  bench_app::ModalFrame dialog{dialog_state(people, roles), &dialog_view, window, over_list};
  for (auto _ : state) {
    dialog.build();
    dialog.scroll<app::ui::invite_dialog::InviteDialogMessage>([](auto& shown, auto message) {
      (void)shown.update(std::move(message), std::nullopt, std::nullopt);
    });
    dialog.draw();
  }
  state.SetLabel(fmt::format("{} people, {} roles", people, roles));
}

void view_only(benchmark::State& state, std::size_t people, std::size_t roles) {
  const auto dialog = dialog_state(people, roles);
  bench_app::view_only(state, [&] { return dialog_view(dialog); });
  state.SetLabel(fmt::format("{} people, {} roles", people, roles));
}

void BM_InviteDialogView_Baseline_20People(benchmark::State& state) { view_only(state, 20, 0); }
void BM_InviteDialogView_2000People200Roles(benchmark::State& state) { view_only(state, 2000, 200); }
void BM_InviteDialogFrame_Baseline_20People(benchmark::State& state) { frames(state, 20, 0); }
void BM_InviteDialogFrame_2000People200Roles(benchmark::State& state) { frames(state, 2000, 200); }

BENCHMARK(BM_InviteDialogView_Baseline_20People)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InviteDialogView_2000People200Roles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InviteDialogFrame_Baseline_20People)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InviteDialogFrame_2000People200Roles)->Unit(benchmark::kMillisecond);

}  // namespace
