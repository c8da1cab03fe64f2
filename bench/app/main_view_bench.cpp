// One step of dragging the sidebar's resize handle: the sidebar's width set, then the main window content built,
// reconciled with the kept tree, laid out and drawn into an offscreen image at 1500 × 900, with 1,000 documents
// listed in a collection and the assistant's panel open over a short conversation. Against the document list pane
// alone at the same size and over the same documents, in the same run. Text is shaped and drawn for real.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>

#include "native_app/native_app.hpp"
#include "state/tag_list.hpp"
#include "toolkit/widgets.hpp"
#include "ui/document_list/document_list.hpp"
#include "ui/main_view/content.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;
namespace document_list = app::ui::document_list;

constexpr Size window{1500, 900};
constexpr int document_count = 1000;

class NoThumbnailCache final : public document_list::ThumbnailCache {
 public:
  std::optional<ImageHandle> image(const std::string&) const override { return std::nullopt; }
  bool is_loading(const std::string&) const override { return false; }
  bool has_failed(const std::string&) const override { return false; }
};

struct Workspace {
  app::native_app::NativeApp app;
  NoThumbnailCache thumbnails;
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}}};

  Workspace() {
    auto& state = app.app_state;
    app.clock = &clock;
    app.layout.window_width = window.width;
    app.layout.window_height = window.height;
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
    state.list_layout = true;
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
    state.document_list_viewport = {0, 900, 800};
    state.chat_panel.is_open = true;
    const llm_chat::ChatItem question{"Which documents mention the quarterly plan?",
                                      llm_chat::ChatItemKind{llm_chat::ChatItemKind::User{}}};
    const llm_chat::ChatItem answer{"Three of them do: **Document 1**, **Document 2** and *Document 3*.",
                                    llm_chat::ChatItemKind{llm_chat::ChatItemKind::Assistant{}}};
    state.chat_state.conversations[state.chat_panel.conversation_id] = {question, answer};
  }
};

Workspace& workspace() {
  static Workspace built = [] {
    bench_app::register_app_fonts();
    return Workspace{};
  }();
  return built;
}

// The drag's widths: back and forth over 200 pixels, one step a frame.
float next_width() {
  static int step = 0;
  const int phase = step++ % 200;
  return 250.0f + static_cast<float>(phase < 100 ? phase : 200 - phase);
}

Element dragged_content() {
  auto& w = workspace();
  w.app.layout.sidebar_width = next_width();
  return app::ui::main_view::content(w.app);
}

Element list_alone() {
  auto& w = workspace();
  const auto props = app::ui::main_view::list_props(w.app.app_state);
  return document_list::view(*props, w.app.app_state, w.thumbnails, false, w.clock);
}

void frame(benchmark::State& state, Element (*view)()) {
  (void)workspace();
  bench_app::steady_frame(state, view, window);
  state.counters["documents"] = document_count;
}

void BM_MainContent_Baseline_ListPaneAlone(benchmark::State& state) { frame(state, list_alone); }
void BM_MainContent_DragStep(benchmark::State& state) { frame(state, dragged_content); }

BENCHMARK(BM_MainContent_Baseline_ListPaneAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainContent_DragStep)->Unit(benchmark::kMillisecond);

}  // namespace
