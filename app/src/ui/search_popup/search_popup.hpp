// The search pop-up: a modal panel over the dimmed window with the query field, a header with the number of
// document hits and the sort drop-down, the result list while a query is entered (otherwise the recently opened
// documents by day), and a hint while the application is offline. A press on the backdrop, or on a part of the
// panel that no control takes, closes it. A pure function of the pop-up state and what it shows; every interaction
// becomes a SearchPopupMessage. Main thread only, like the widgets it builds.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "native_app/search_popup.hpp"
#include "op_schema/records.hpp"
#include "state/document_list_item.hpp"
#include "sync_lib/sync_status.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::search_popup {

inline constexpr std::array<std::string_view, 5> kSortLabels = {
    "Best matches", "Last edited: Newest first", "Last edited: Oldest first", "Created: Newest first",
    "Created: Oldest first"};
inline constexpr std::string_view kOfflineHint = "○ Offline — searching local cache";

// The label of a sort choice; an unknown one reads as the first.
std::string_view sort_label(std::uint8_t sort);

// "Searching..." while a search runs and no document hit has arrived, else "Search results ({})" with the number
// of document hits.
std::string header_text(const native_app::SearchPopupState& popup);

// The recent documents in their groups: Today from the start of the local day of now, Yesterday from the start of
// the day before, Older before that. Each group keeps the list's order.
struct RecentGroups {
  std::vector<const native_app::RecentDocument*> today;
  std::vector<const native_app::RecentDocument*> yesterday;
  std::vector<const native_app::RecentDocument*> older;
};
RecentGroups group_recents(const std::vector<native_app::RecentDocument>& recents, const base::Clock& clock);

// The whole pop-up, filling the area it is given. `documents`, `tags` and `users` are handed to the result list.
toolkit::Element view(const native_app::SearchPopupState& popup,
                      const std::vector<state::document_list::DocumentListItem>& documents,
                      const std::vector<op_schema::Tag>& tags, sync_lib::SyncStatus sync_status,
                      const base::Clock& clock = base::real_clock(),
                      std::span<const op_schema::UserProfile> users = {});

}  // namespace app::ui::search_popup
