// The background prefetch that a freshly loaded document list starts: the listed documents' collaborative state is
// fetched into the local store ahead of opening them, so that opening one shows its body at once.
//
// Thread-safety: call on a thread where the application runtime is current (the main thread inside the loop).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/sync_manager.hpp"

namespace app::platform::rt {

// Nothing for an empty list or without a sync manager; otherwise a detached task that reports nothing back.
void spawn_sync_task(const std::optional<state::SharedSyncManager>& sync_manager, std::vector<std::string> document_ids);

}  // namespace app::platform::rt
