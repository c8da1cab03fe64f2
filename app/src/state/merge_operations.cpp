// Merges of sync results into the application state's lists.
#include <algorithm>
#include <utility>

#include "state/app_state.hpp"

namespace app::state {

// Answers whether a document counts as the user's own, finds document entries and drops entries
// from the state's lists by id. The lookups and removals scan the whole list, and an id that is
// not there leaves the list as it is. Each removal touches one list, so taking out a space
// together with its collections needs both remove_space and remove_space_collections.
bool AppState::is_my_document(const op_schema::Document& document) const {
  if (!user_id || user_id->empty()) return true;
  if (document.created_by == *user_id) return true;
  // Documents created under the local store's client id, not a user id, count as the user's too.
  if (sync_manager && document.created_by == (*sync_manager)->local_store()->client_id()) return true;
  return document.permission_source == "creator";
}

const document_list::DocumentListItem* AppState::find_document_entry(std::string_view document_id) const {
  const auto entry = std::ranges::find(documents, document_id, &document_list::DocumentListItem::id);
  return entry == documents.end() ? nullptr : &*entry;
}

document_list::DocumentListItem* AppState::find_document_entry(std::string_view document_id) {
  // as_const picks the const overload; without it this would call itself forever. Casting const
  // away is sound because this object is not const here.
  return const_cast<document_list::DocumentListItem*>(std::as_const(*this).find_document_entry(document_id));
}

void AppState::remove_organization(std::string_view org_id) {
  std::erase_if(organizations, [&](const op_schema::Organization& organization) { return organization.id == org_id; });
}

void AppState::remove_space(std::string_view space_id) {
  std::erase_if(spaces, [&](const op_schema::Space& space) { return space.id == space_id; });
}

void AppState::remove_space_collections(std::string_view space_id) {
  std::erase_if(collections, [&](const op_schema::Collection& collection) { return collection.space_id == space_id; });
}

void AppState::remove_collection(std::string_view collection_id) {
  std::erase_if(collections, [&](const op_schema::Collection& collection) { return collection.id == collection_id; });
}

namespace app_state {

std::optional<std::string> validate_persisted_org(std::optional<std::string> persisted_org_id,
                                                  const std::vector<op_schema::Organization>& organizations) {
  if (!persisted_org_id) return std::nullopt;
  // With organizations "a" and "b", a persisted "b" is kept and a persisted "c" gives nullopt.
  if (std::ranges::find(organizations, *persisted_org_id, &op_schema::Organization::id) == organizations.end()) {
    return std::nullopt;
  }
  return persisted_org_id;
}

}  // namespace app_state

}  // namespace app::state
