// The middle pane's list of documents: which of the selected view's documents it shows, in which order, and which
// of them are unread. Pure functions of the application state; main thread in practice, safe on any.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "state/document_list_item.hpp"

namespace app::ui::document_list {

using state::document_list::DocumentListItem;

// The documents passing the title filter (a case-insensitive substring under full Unicode lower-casing) and carrying
// every selected tag (a tag equal to it or below it, "work" covering "Work/q3" but not "workshop"), newest change
// first; equal times keep the state's order. The pointers refer into `state.documents` and are valid until it
// changes.
std::vector<const DocumentListItem*> filtered_documents(const state::AppState& state);

// True when the entry changed after both the document's own read stamp and its collection's read mark (an entry
// in no collection ignores the marks); a stamp of 0 or below is never unread.
bool is_unread(const DocumentListItem& entry, const std::map<std::string, std::uint64_t>& read_states,
               const std::map<std::string, std::uint64_t>& collection_read_marks);

}  // namespace app::ui::document_list
