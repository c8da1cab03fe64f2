// The pieces of the document handler that create documents and databases in the local store and keep the
// application state's lists in step.
//
// Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "state/document_list_item.hpp"
#include "state/sync_manager.hpp"

namespace app::state {
struct AppState;
}

namespace app::state::update::documents {

inline constexpr const char* kUntitledDocument = "Untitled Document";
inline constexpr const char* kUntitledDatabase = "Untitled Database";

// Each submits one creation and returns the new record's id, or the store's error. The workspace is the current
// one (empty without one); the collection the selected one (empty without one).
SyncResult<std::string> create_standalone_document(const AppState& state, const SyncManager& manager);
SyncResult<std::string> create_document(const AppState& state, const SyncManager& manager);
SyncResult<std::string> create_database(const AppState& state, const SyncManager& manager);
SyncResult<std::string> create_database_in_collection(const AppState& state, const SyncManager& manager);

// The first document list entry with the id.
document_list::DocumentListItem* find_list_entry(AppState& state, std::string_view document_id);
void forget_subscription(AppState& state, const std::string& document_id);
void forget_mute(AppState& state, const std::string& document_id);

}  // namespace app::state::update::documents
