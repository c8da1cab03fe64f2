// One frame of the access dialog as the program's loop makes it after a change: the view built from the dialog
// state, reconciled with the kept tree, laid out, one wheel step over the people list (its offset handed back to
// the state), and drawn into an 800 × 700
// offscreen window under the modal overlay. A collection's dialog for its owner with 2,000 people and 200 roles
// with access, against the same dialog with 20 people and no role in the same run.
#include <benchmark/benchmark.h>

#include <any>
#include <array>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_resources/fonts.hpp"
#include "frame_target.hpp"
#include "state/invite_dialog_state.hpp"
#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"
#include "ui/invite_dialog.hpp"
#include "ui/modal_overlay.hpp"

namespace {

using namespace toolkit;
using app::state::AccessRole;

constexpr Size window{800, 700};
// Over the people list of the centred dialog.
constexpr Point over_list{400, 360};

void register_fonts() {
  static const bool registered = [] {
    for (const auto& face : app::resources::font_faces()) (void)register_static_font(face.data);
    return true;
  }();
  (void)registered;
}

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

struct Dialog {
  explicit Dialog(app::state::InviteDialogState dialog) : state(std::move(dialog)), target(window, Font{"Figtree"}) {
    build();
    draw();
  }
  void build() { target.build(app::ui::main_view::modal_overlay(app::ui::invite_dialog::view(state), 0, 1)); }
  void draw() {
    target.canvas.renderer().clear(target.theme.palette().background);
    target.ui->draw(target.canvas.renderer(), target.theme, Style{target.theme.palette().text},
                    Cursor::available(over_list));
  }
  void scroll() {
    std::vector<std::any> messages;
    Event wheel{mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Lines, 0, direction}}};
    auto outcome = target.ui->update(std::span<const Event>{&wheel, 1}, Instant{}, Cursor::available(over_list),
                                     target.canvas.renderer(), clipboard, messages);
    if (outcome.statuses.front() == Status::Ignored) direction = -direction;
    // The list's report of its offset goes back to the state, as the program's update does.
    for (auto& message : messages) {
      if (auto* said = std::any_cast<app::ui::invite_dialog::InviteDialogMessage>(&message)) {
        (void)state.update(std::move(*said), std::nullopt, std::nullopt);
      }
    }
  }

  app::state::InviteDialogState state;
  varlo_bench::FrameTarget target;
  MemoryClipboard clipboard;
  float direction = -1;
};

void frames(benchmark::State& state, std::size_t people, std::size_t roles) {
  register_fonts();
  Dialog dialog{dialog_state(people, roles)};
  for (auto _ : state) {
    dialog.build();
    dialog.scroll();
    dialog.draw();
  }
  state.SetLabel(fmt::format("{} people, {} roles", people, roles));
}

void view_only(benchmark::State& state, std::size_t people, std::size_t roles) {
  const auto dialog = dialog_state(people, roles);
  for (auto _ : state) {
    Element built = app::ui::invite_dialog::view(dialog);
    benchmark::DoNotOptimize(built.get());
  }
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
