// A database row's title carried into its page: when the title cell of a row with a document changes, the page's
// Yjs body gets the new text in its title element without an editor being opened. The task subscribes the page at
// the collaboration pool, brings it up to date from the cached body and the server, replaces the text of the title
// alone (so what collaborators write elsewhere in the page stays), sends that one change and stores the page's whole
// state as its cached body. It runs detached; nothing waits for it and it reports only to the log (target
// app::native_app).
//
// A page the pool already holds for another owner (open in the editor or the row's slide-out, being prefetched) is
// left to that owner: the task waits until that subscription ends. Subscribing over it would take the page's
// messages away from the editor, and releasing the task's subscription would then end the page's.
//
// Thread-safety: the task runs on any thread of a runtime; the starter's function is called on the main thread
// inside the application runtime.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor_core/yjs/plugin.hpp"
#include "runtime/task.hpp"
#include "state/sync_manager.hpp"
#include "sync_lib/collab_pool.hpp"
#include "sync_lib/local_store.hpp"

namespace app::native_app {

struct TitleSyncSettings {
  // How long the server has to answer the request for the page's state before the edit goes ahead anyway.
  std::chrono::nanoseconds answer_wait = std::chrono::milliseconds(300);
  // While the collaboration server cannot be reached: the first pause before subscribing again, doubled after each
  // failed attempt up to the cap (the pool's own reconnect pacing).
  std::chrono::nanoseconds first_retry_delay = std::chrono::seconds(1);
  std::chrono::nanoseconds max_retry_delay = std::chrono::seconds(30);
  // Every pause of the task; the application runtime's timer when empty.
  std::function<runtime::Task<void>(std::chrono::nanoseconds)> sleep;
};

// The schema the task's plugin is built with: "doc" (a title, then blocks), "title", "paragraph" and "text".
const editor_core::model::Schema& title_sync_schema();

// Writes `title` as the text of the page body's first title element, in one transaction: further title elements
// are removed (the last first), an empty title element gets a text node, the first text child with content has its
// content replaced (other children stay), and children without any text content give way to one text node. A body
// without a title element is left as it is. An empty title leaves an empty text node. Answers the change as one
// update, empty when nothing changed.
std::vector<std::uint8_t> write_title(const editor_core::yjs::CollaborationPlugin& plugin, std::string_view title);

// The whole task for one page. A pool that cannot be reached is tried again (see TitleSyncSettings) until the
// session ends with a disconnect that drops the pool's subscriptions; nothing is written or stored meanwhile.
runtime::Task<void> sync_title(sync_lib::CollaborationPool pool, std::shared_ptr<sync_lib::LocalStore> store,
                               std::string document_id, std::string title, TitleSyncSettings settings = {});

// What the database view calls after a row's title cell changed (AppState::sync_row_title): each call starts
// sync_title for (document id, title) detached on the application runtime, over the manager's pool and store.
std::function<void(std::string document_id, std::string title)> row_title_sync(state::SharedSyncManager manager);

}  // namespace app::native_app
