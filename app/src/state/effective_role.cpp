// AppState::effective_role_for.
#include <algorithm>

#include "state/app_state.hpp"

namespace app::state {

namespace {

// Looks `id` up by a linear scan; the projection hands out views, so no id is copied. An id that
// is not listed and a record with an empty role both give nullopt.
template <class Record>
std::optional<std::string> listed_role(const std::vector<Record>& records, std::string_view id) {
  const auto found = std::ranges::find(records, id, [](const Record& record) -> std::string_view { return record.id; });
  if (found == records.end() || found->effective_role.empty()) return std::nullopt;
  return found->effective_role;
}

}  // namespace

std::optional<std::string> AppState::effective_role_for(std::string_view kind, std::string_view id) const {
  if (kind == "org") return listed_role(organizations, id);
  if (kind == "space") return listed_role(spaces, id);
  if (kind == "collection") return listed_role(collections, id);
  if (kind == "document") {
    const auto found = std::ranges::find(
        documents, id, [](const document_list::DocumentListItem& entry) -> std::string_view { return entry.id; });
    if (found == documents.end()) return std::nullopt;
    // Already optional: build_item turns an empty role into nullopt, so the check of listed_role
    // is not repeated.
    return found->effective_role;
  }
  return std::nullopt;
}

}  // namespace app::state
