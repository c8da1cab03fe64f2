// One frame of the members dialog and of the preferences dialog's roles list as the program's loop makes it: the
// view built from the dialog state, reconciled with the kept tree, laid out and drawn into an 800 × 700 offscreen
// window under the modal overlay. The members dialog for the workspace's owner with 2,000 members and 200
// invitations, and the roles list with 300 roles, against 20 of each in the same run; the view alone too.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "state/members_modal_state.hpp"
#include "state/preferences_modal_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/members_modal.hpp"
#include "ui/preferences_modal.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;

// Each benchmark fills a dialog state once, before timing starts, and then either only builds the
// view or runs whole frames over it. The two state builders feed four wrappers, which pass a view
// function and a label to the templates below. The state stays const while the loop runs, so every
// iteration works from the same data.
constexpr Size window{800, 700};

app::state::MembersModalState members_state(std::size_t members, std::size_t invitations) {
  auto state = app::state::MembersModalState::open("w1", "Acme");
  // No load runs here, so the flag is cleared by hand and the lists are filled directly.
  state.loading = false;
  state.caller_is_owner = true;
  state.roles = {{"r-own", "Owner", "owner", true}, {"r-mem", "Member", "member", true}, {"r-rev", "Reviewer", "reviewer", false}};
  state.invite_role_id = "r-mem";
  for (std::size_t i = 0; i < members; ++i) {
    // Roles are dealt out in turn, so the list above must be filled first: an empty one would make
    // this a modulo by zero. Of 20 members, 7 are owners, 7 members and 6 reviewers.
    const auto& role = state.roles[i % state.roles.size()];
    // Every seventh member has an empty name, so the rows are not uniform: among 20 these are 0, 7
    // and 14.
    state.members.push_back({fmt::format("user-{}", i), i % 7 == 0 ? "" : fmt::format("Person Number {}", i),
                             fmt::format("person{}@example.com", i), std::nullopt, role.id, role.name, role.slug});
  }
  for (std::size_t i = 0; i < invitations; ++i) {
    state.pending_invitations.push_back({fmt::format("inv-{}", i), fmt::format("invitee{}@example.com", i), "r-mem",
                                         "Member", "member", ""});
  }
  return state;
}

app::state::PreferencesModalState preferences_state(std::size_t roles) {
  auto state = app::state::PreferencesModalState::open("w1");
  state.loading = false;
  state.caller_is_owner = true;
  // This id comes from the loop below at index 1, so it names a listed role only when at least two
  // are asked for.
  state.default_role_id = "role-1";
  for (std::size_t i = 0; i < roles; ++i) {
    // Only roles 0 to 2 get true as their last value; the rest get false, whatever the count.
    state.roles.push_back({fmt::format("role-{}", i), fmt::format("Role {}", i), fmt::format("role-{}", i),
                           static_cast<std::int64_t>(i), i < 3});
  }
  return state;
}

template <class DialogState, class View>
void frames(benchmark::State& state, const DialogState& dialog, View view, std::string label) {
  bench_app::register_app_fonts();
  // The point is the middle of the window, 800 / 2 by 700 / 2. It is written out, so it does not
  // follow a change of the size. Fonts and frame are set up before the loop and stay out of the
  // timing.
  bench_app::ModalFrame frame{dialog, view, window, Point{400, 350}};
  for (auto _ : state) {
    frame.build();
    frame.draw();
  }
  state.SetLabel(std::move(label));
}

template <class View>
void view_only(benchmark::State& state, View view, std::string label) {
  // The qualified name reaches the shared two-argument loop; this template adds only the label.
  bench_app::view_only(state, view);
  state.SetLabel(std::move(label));
}

void members_frames(benchmark::State& state, std::size_t count) {
  // Integer division gives one invitation per ten members: 20 make 2 and 2,000 make 200. The label
  // repeats the expression, so change both together.
  const auto dialog = members_state(count, count / 10);
  frames(state, dialog, [](const auto& shown) { return app::ui::members_modal::view(shown); }, fmt::format("{} members, {} invitations", count, count / 10));
}
void members_view(benchmark::State& state, std::size_t count) {
  const auto dialog = members_state(count, count / 10);
  // The lambda holds the dialog by reference, which is sound because the call returns before the
  // local state ends.
  view_only(state, [&] { return app::ui::members_modal::view(dialog); }, fmt::format("{} members, {} invitations", count, count / 10));
}
void roles_frames(benchmark::State& state, std::size_t count) {
  const auto dialog = preferences_state(count);
  frames(state, dialog, [](const auto& shown) { return app::ui::preferences_modal::view(shown); }, fmt::format("{} roles", count));
}
void roles_view(benchmark::State& state, std::size_t count) {
  const auto dialog = preferences_state(count);
  view_only(state, [&] { return app::ui::preferences_modal::view(dialog); }, fmt::format("{} roles", count));
}

// The size in each name is plain text, so it must be changed along with the argument.
void BM_MembersDialogView_Baseline_20(benchmark::State& state) { members_view(state, 20); }
void BM_MembersDialogView_2000(benchmark::State& state) { members_view(state, 2000); }
void BM_MembersDialogFrame_Baseline_20(benchmark::State& state) { members_frames(state, 20); }
void BM_MembersDialogFrame_2000(benchmark::State& state) { members_frames(state, 2000); }
void BM_PreferencesView_Baseline_20(benchmark::State& state) { roles_view(state, 20); }
void BM_PreferencesView_300(benchmark::State& state) { roles_view(state, 300); }
void BM_PreferencesFrame_Baseline_20(benchmark::State& state) { roles_frames(state, 20); }
void BM_PreferencesFrame_300(benchmark::State& state) { roles_frames(state, 300); }

// Both sizes report in one unit, so a baseline can be read directly against its large case.
BENCHMARK(BM_MembersDialogView_Baseline_20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MembersDialogView_2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MembersDialogFrame_Baseline_20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MembersDialogFrame_2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreferencesView_Baseline_20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreferencesView_300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreferencesFrame_Baseline_20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreferencesFrame_300)->Unit(benchmark::kMillisecond);

}  // namespace
