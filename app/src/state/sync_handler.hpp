// Applies one change notification of the sync layer to the application state: merges created, updated and deleted
// entities into the lists on screen, keeps read stamps, records the connection status and chooses the workspace
// after a sign-in, reloads cached data after a snapshot, keeps an announced application update and refreshes the
// open table. Starts no task; writes to the local store only through the sync manager.
//
// Main thread only, like the state it changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/sync_manager.hpp"
#include "sync_lib/sync_event.hpp"

namespace app::state {

struct AppState;

namespace sync_handler {

// The version of this build, which update notices are compared with.
inline constexpr std::string_view running_version = "0.19.0";

void handle_sync_event(AppState& state, sync_lib::SyncEvent event);

// Whether the user reaches the document only through a share of it: someone else's document outside any
// collection, which no workspace or collection role opens.
bool reached_only_by_share(const AppState& state, const op_schema::Document& document);

// The document's tag slugs in the store; none when they cannot be read.
std::optional<std::vector<std::string>> stored_tag_slugs(const SyncManager& sync_manager,
                                                         std::string document_id);

}  // namespace sync_handler

}  // namespace app::state
