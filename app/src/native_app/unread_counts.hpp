// How many documents of each list changed since the user last read them: the counts beside "My documents",
// "Shared with me" and each collection in the sidebar. Main thread (reads the local store synchronously).
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "op_schema/records.hpp"
#include "state/app_state.hpp"

namespace app::native_app {

// A document is unread when its last change stamp lies beyond both its own read stamp and its collection's read
// mark (either absent counts as 0).
bool is_unread(const op_schema::Document& document, const state::AppState& state);

// The counts by view key: "my_documents", "shared_with_me" and each collection id of the state. A list whose
// listing fails gets no entry.
std::map<std::string, std::size_t> count_unread(const state::AppState& state, const state::SyncManager& manager);

}  // namespace app::native_app
