// The small background tasks of the database table view: the pause after typing in a cell, the person picker's
// pause, the scroll that brings a row into view, and the workspace's member list for the table's access and person
// cells. Each is started by the dispatch and yields one message (the scroll: one widget operation).
//
// Thread-safety: build the tasks on the main thread where the application runtime is current; their bodies run on
// the runtime and touch no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "state/sync_manager.hpp"
#include "toolkit/task.hpp"

namespace app::native_app {

inline constexpr std::chrono::milliseconds kEditSettleDelay{600};
inline constexpr std::chrono::milliseconds kPersonSearchDelay{200};

// After kEditSettleDelay yields the table view's EditSettled with `generation`. It cannot be cancelled: the handler
// drops a generation that is no longer current.
toolkit::Task edit_settle_timer(std::uint64_t generation);

// After kPersonSearchDelay yields PersonSearchSettled with `text`; the handler drops a text that is no longer the
// picker's.
toolkit::Task person_search_debounce(std::string text);

struct ScrollRequest {
  // The scrollable that holds the table's rows, and the row's widget ("db-row::<row id>").
  std::string scrollable_id;
  std::string row_widget_id;
  float viewport_height = 0;
  bool centre = false;
};

// The vertical offset that shows a row whose top is `row_top` in the scrollable's content: centred in a viewport of
// `viewport_height`, or with 80 px above it; never before the content's start.
float scroll_to_row_offset(float row_top, float viewport_height, bool centre);

// Scrolls the table's scrollable to scroll_to_row_offset for the row (horizontal offset 0) once the view is laid
// out; nothing when the row or the scrollable is not on screen.
toolkit::Task scroll_to_row(ScrollRequest request);

// The workspace's members, roles and the caller's role as the table view's MembersLoaded; AppMessage::Noop when the
// request fails, with nothing logged (the table keeps what it has).
toolkit::Task member_list_task(state::SharedSyncManager sync_manager, std::string workspace_id);

}  // namespace app::native_app
