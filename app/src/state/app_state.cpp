#include "state/app_state.hpp"

#include <algorithm>

namespace app::state {

namespace {

template <class Entries>
auto find_by_id(const Entries& entries, const std::optional<std::string>& id) -> decltype(entries.data()) {
  if (!id) return nullptr;
  const auto found = std::ranges::find(entries, *id, [](const auto& entry) -> const std::string& { return entry.id; });
  return found == entries.end() ? nullptr : &*found;
}

}  // namespace

const op_schema::Organization* AppState::current_organization() const {
  return find_by_id(organizations, current_org_id);
}

const op_schema::Collection* AppState::selected_collection() const {
  return find_by_id(collections, selected_collection_id);
}

std::optional<std::int64_t> AppState::collection_read_stamp(std::string_view collection_id) const {
  std::optional<std::int64_t> newest;
  for (const auto& document : documents) {
    if (document.collection_id != collection_id) continue;
    if (!newest || document.modified_hlc > *newest) newest = document.modified_hlc;
  }
  return newest;
}

}  // namespace app::state
