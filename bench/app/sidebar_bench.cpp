// The sidebar of a large workspace (20 spaces of 20 collections, all expanded, 100 pinned tags) built, reconciled
// with the kept tree, laid out and drawn into a 280 × 900 image, against a scrolling column of as many plain text
// rows in the same run: the steady frame after any state change. Text is shaped and drawn for real.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"
#include "view_frame.hpp"
#include "ui/sidebar.hpp"

namespace {

using namespace toolkit;
namespace sidebar = app::ui::sidebar;

constexpr Size window{280, 900};
constexpr int space_count = 20;
// With 20 spaces this makes 400 collections, the bulk of the rows.
constexpr int collections_per_space = 20;
constexpr int pinned_count = 100;

// Owns the data that both views read. inputs() hands out addresses of selected, counts and
// expanded, so the object has to outlive any SidebarInputs made from it.
struct Workspace {
  std::vector<op_schema::Space> spaces;
  std::vector<op_schema::Collection> collections;
  std::vector<app::state::PinnedTagState> pinned;
  std::map<std::string, std::uint64_t> counts;
  std::set<std::string> expanded;
  // Must name a collection the constructor generates: c-3-4 is collection 4 of space 3, which also
  // fits the active space s-3 set in inputs().
  app::state::SelectedView selected = app::state::view::Collection{"c-3-4"};

  Workspace() {
    for (int s = 0; s < space_count; ++s) {
      const std::string space_id = fmt::format("s-{}", s);
      spaces.push_back({.id = space_id, .org_id = "org-1", .name = fmt::format("Space {}", s)});
      expanded.insert(space_id);
      for (int c = 0; c < collections_per_space; ++c) {
        const std::string id = fmt::format("c-{}-{}", s, c);
        collections.push_back({.id = id, .org_id = "org-1", .space_id = space_id, .name = fmt::format("Collection {}", c)});
        // Holds for c = 0, 3, … 18, so 7 of the 20 collections in a space get an entry and the
        // others have none. The first entry is a stored zero; the last is 18 * 7 = 126.
        if (c % 3 == 0) counts[id] = static_cast<std::uint64_t>(c * 7);
      }
    }
    // A tenth under each of My space and Shared with me, the rest spread over the collections.
    for (int p = 0; p < pinned_count; ++p) {
      // Since both counts are 20, the two remainders are equal: p = 47 gives c-7-7. The 80 tags
      // from p = 20 on therefore land four each on c-0-0 to c-19-19.
      std::string context = p < 10   ? "my_documents"
                            : p < 20 ? "shared_with_me"
                                     : fmt::format("collection:c-{}-{}", p % space_count, p % collections_per_space);
      pinned.push_back({std::move(context), fmt::format("tag-{}", p), "org-1"});
    }
    counts["my_documents"] = 12;
    counts["shared_with_me"] = 140;
  }

  sidebar::SidebarInputs inputs() const {
    sidebar::SidebarInputs in;
    in.workspace_name = "Acme";
    in.selected_view = &selected;
    in.counts = &counts;
    in.pinned_tags = pinned;
    in.current_workspace_id = "org-1";
    in.spaces = spaces;
    in.expanded_spaces = &expanded;
    in.active_space_id = "s-3";
    in.collections = collections;
    in.hovered_collection = "c-0-1";
    // row_texts() spells this version and the two names out again, so a change here has to be
    // repeated there.
    in.update_version = "2.1.0";
    in.account.display_name = "Ada Lovelace";
    in.account.status = sync_lib::SyncStatus::Connected;
    return in;
  }

  // Every row the sidebar shows, as one text each.
  std::vector<std::string> row_texts() const {
    // Four heading rows, 20 spaces, 400 collections, 100 tags and four closing rows make 528
    // texts.
    std::vector<std::string> rows{"Acme", "My space", "Shared with me", "Spaces"};
    for (const auto& space : spaces) rows.push_back(space.name);
    for (const auto& collection : collections) rows.push_back(collection.name);
    for (const auto& tag : pinned) rows.push_back(tag.tag_slug);
    rows.insert(rows.end(), {"Trash", "Update to v2.1.0", "Tavo AI Assistant", "Ada Lovelace"});
    return rows;
  }
};

// Built on the first call and kept until the program ends, which keeps the addresses from inputs()
// valid. Fonts are registered in the same step, so whoever calls this before drawing has them in
// place.
const Workspace& workspace() {
  static const Workspace built = [] {
    bench_app::register_app_fonts();
    return Workspace{};
  }();
  return built;
}

// The inputs are filled again on each call, so their cost counts as part of building the sidebar.
Element sidebar_view() { return sidebar::view(workspace().inputs()); }

Element plain_rows() {
  // The strings are collected once; later calls pay only for making the widgets.
  static const std::vector<std::string> rows = workspace().row_texts();
  auto list = column();
  for (const auto& row_text : rows) {
    list.push(Element{container(text(row_text).font(Font{"Figtree"}).size(15)).padding(Padding{6, 12}).width(Fill)});
  }
  return Element{scrollable(std::move(list).width(Fill)).width(Fill).height(Fill)};
}

// The view is a bare function pointer and carries no data; it reaches the workspace through
// workspace(). Calling that here first keeps the set-up out of the measured frames.
void steady_frame(benchmark::State& state, Element (*view)()) {
  (void)workspace();
  bench_app::steady_frame(state, view, window);
  // Counted from the data and not from the widgets, so the sidebar and its baseline report the
  // same 528.
  state.counters["rows"] = static_cast<double>(workspace().row_texts().size());
}

void view_only(benchmark::State& state, Element (*view)()) {
  (void)workspace();
  bench_app::view_only(state, view);
}

void BM_SteadyFrame_Baseline_PlainRows(benchmark::State& state) { steady_frame(state, plain_rows); }
void BM_SteadyFrame_Sidebar(benchmark::State& state) { steady_frame(state, sidebar_view); }
void BM_ViewOnly_Baseline_PlainRows(benchmark::State& state) { view_only(state, plain_rows); }
void BM_ViewOnly_Sidebar(benchmark::State& state) { view_only(state, sidebar_view); }

BENCHMARK(BM_SteadyFrame_Baseline_PlainRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyFrame_Sidebar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOnly_Baseline_PlainRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOnly_Sidebar)->Unit(benchmark::kMillisecond);

}  // namespace
