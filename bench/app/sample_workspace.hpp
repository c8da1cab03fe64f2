// The workspace the view benchmarks draw: one organisation ("Acme") with one space of twelve collections, and a
// number of documents listed in the first collection with owners, tags and times spread over the days before the
// clock's now. Shared by the view benchmarks so that their figures are of the same data.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.hpp"
#include "state/app_state.hpp"
#include "state/tag_list.hpp"
#include "ui/document_list/document_list.hpp"

namespace bench_app {

// Every document without a thumbnail: the rows show their placeholder.
class NoThumbnails final : public app::ui::document_list::ThumbnailCache {
 public:
  std::optional<toolkit::ImageHandle> image(const std::string&) const override { return std::nullopt; }
  bool is_loading(const std::string&) const override { return false; }
  bool has_failed(const std::string&) const override { return false; }
};

// `documents` listed documents (in collection "c0" when `in_collection`), their tag tree built.
inline void add_listed_documents(app::state::AppState& state, const base::Clock& clock, int documents,
                                 bool in_collection) {
  for (int i = 0; i < documents; ++i) {
    app::state::document_list::DocumentListItem item;
    item.id = fmt::format("doc-{:04}", i);
    if (in_collection) item.collection_id = "c0";
    item.title = fmt::format("Document {} about the quarterly plan", i);
    item.owner_name = i % 3 == 0 ? "Ada Lovelace" : "Grace Hopper";
    item.tags = {"planning", fmt::format("q{}", i % 4 + 1), "roadmap"};
    item.effective_role = "owner";
    item.last_update = clock.system_now() - std::chrono::minutes{i * 13};
    item.modified_hlc = i;
    state.documents.push_back(std::move(item));
  }
  state.tag_tree = app::state::tag_list::build_tree(app::state::tag_list::count_document_tags(state.documents), {});
}

// "Acme" current, its space expanded, collection "c0" selected and `documents` listed in it.
inline void fill_sample_workspace(app::state::AppState& state, const base::Clock& clock, int documents) {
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
  add_listed_documents(state, clock, documents, true);
}

}  // namespace bench_app
