// Closing a database row's page: the row document is closed in the engine, and whether its body holds anything past
// the title is kept both in the view (the row's mark) and in the stored document (a SetDocHasContent operation, sent
// only when the stored flag differs, so that closing an unchanged page logs nothing).
//
// Thread-safety: main thread only, inside message handling; the page's Yjs state is encoded under the plugin's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "editor_core/yjs/plugin.hpp"
#include "state/app_state.hpp"
#include "sync_lib/sync_client.hpp"

namespace app::native_app {

// The page's Yjs document as one update; none without an editor.
std::optional<std::vector<std::uint8_t>> row_page_yjs_state(const editor_core::yjs::CollaborationPlugin* plugin);

// Stores the document's has-content flag when the stored one differs (or the document is not stored or cannot be
// read), under an undo group of its own, and announces the stored document as updated. The submission's error.
sync_lib::SyncResult<void> set_doc_has_content(sync_lib::SyncClient& client, std::string_view document_id,
                                               bool has_content);

// Closes the open row page: its row document in the engine, then, given the page's Yjs state, its content mark and
// stored flag (a failure to store it is logged as a warning); clears the open page. The caller drops the page's
// editor afterwards.
void close_row_page(state::AppState& app, std::optional<std::span<const std::uint8_t>> page_state);

}  // namespace app::native_app
