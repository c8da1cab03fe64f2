/*
 * Creates documents and databases through the sync manager, taking the workspace and collection
 * from the application state, and offers small helpers that look up or drop entries in that state.
 */
#include "state/update/document_operations.hpp"

#include "state/app_state.hpp"

namespace app::state::update::documents {

namespace {

// No workspace turns into an empty id here, so the creation calls below are made either way; a
// caller that needs one must check first.
std::string current_org(const AppState& state) { return state.current_org_id.value_or(std::string{}); }
std::string selected_collection(const AppState& state) { return state.selected_collection_id.value_or(std::string{}); }

}  // namespace

SyncResult<std::string> create_standalone_document(const AppState& state, const SyncManager& manager) {
  return manager.create_standalone_document(current_org(state), kUntitledDocument);
}

SyncResult<std::string> create_document(const AppState& state, const SyncManager& manager) {
  return manager.create_document(selected_collection(state), kUntitledDocument);
}

SyncResult<std::string> create_database(const AppState& state, const SyncManager& manager) {
  // The name comes before the workspace here, the reverse of create_standalone_document.
  return manager.create_standalone_database(kUntitledDatabase, current_org(state));
}

SyncResult<std::string> create_database_in_collection(const AppState& state, const SyncManager& manager) {
  return manager.create_database(selected_collection(state), kUntitledDatabase, current_org(state));
}

document_list::DocumentListItem* find_list_entry(AppState& state, std::string_view document_id) {
  return state.find_document_entry(document_id);
}

// Changes only the set in memory; the caller submits the matching store operation first.
void forget_subscription(AppState& state, const std::string& document_id) {
  state.subscribed_documents.erase(document_id);
}

void forget_mute(AppState& state, const std::string& document_id) { state.muted_documents.erase(document_id); }

}  // namespace app::state::update::documents
