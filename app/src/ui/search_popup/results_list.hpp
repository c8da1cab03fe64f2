// The search pop-up's body while a query is entered: one pressable row per document hit (its title and cleaned
// excerpt with the query's matches in blue, where it lives and when it was last edited, and chips for its tags that
// match the query), the plain lines of a search that found no document, or the empty and loading states. A pure
// function of the pop-up state, the listed documents (for the editor, edit time and tags), the workspace's tags and
// its users' profiles (for the editor's name); main thread only, like the widgets it builds. The time texts are safe
// anywhere.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "native_app/search_popup.hpp"
#include "op_schema/records.hpp"
#include "state/document_list_item.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::search_popup {

// "just now", "5m ago", "3h ago" or "2d ago" within a week, else the local date "Mar 05, 2025".
std::string edit_time_text(state::document_list::WallTime modified, const base::Clock& clock);

// "in {database}" ("in database" for an untitled one) for a database row's hit; none for a document's.
std::optional<std::string> hit_location(const search_subscription::search_event::DocumentSource& hit);

// "{location} · {editor} · Edited {time}", leaving out what is absent: "· Edited {time}" with neither.
std::string meta_line(const std::optional<std::string>& location, std::string_view editor, std::string_view time);

// The hits, plain lines, "No results found" or nothing (while a search runs without a document hit yet). Rows send
// OpenSearchResult, or OpenSearchDatabaseRow for a database row's hit.
// The editor shows by the name of the profile whose id the document's `modified_by` holds, and is left out when no
// profile has it: the id itself means nothing to a reader.
toolkit::Element results_list(const native_app::SearchPopupState& popup,
                              const std::vector<state::document_list::DocumentListItem>& documents,
                              const std::vector<op_schema::Tag>& tags, const base::Clock& clock = base::real_clock(),
                              std::span<const op_schema::UserProfile> users = {});

}  // namespace app::ui::search_popup
