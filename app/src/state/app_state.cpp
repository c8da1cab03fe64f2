/*
 * Routes each state message to the handler of its group and answers simple lookups over the
 * workspace lists. The group comes from the message's index alone, and the handlers change the
 * AppState they are passed.
 */
#include "state/app_state.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "state/state_message.hpp"
#include "state/update/handlers.hpp"

namespace app::state {

namespace {

// The pointer leads into the list itself, so it holds only until that list is changed. The first
// match wins when an id occurs twice.
template <class Entries>
auto find_by_id(const Entries& entries, const std::optional<std::string>& id) -> decltype(entries.data()) {
  if (!id) return nullptr;
  const auto found = std::ranges::find(entries, *id, [](const auto& entry) -> const std::string& { return entry.id; });
  return found == entries.end() ? nullptr : &*found;
}

}  // namespace

// The tests run upward, so each range starts where the last one ended: 43 to 46 are Documents
// again, after the Filters. Of the high indexes, 103 to 107 are Modals while 102 and 108 onward
// are TopLevel. A message inserted in the middle shifts those after it, and these bounds with
// them.
StateGroup state_group(std::size_t index) {
  if (index <= 12) return StateGroup::Navigation;
  if (index <= 34) return StateGroup::Documents;
  if (index <= 42) return StateGroup::Filters;
  if (index <= 46) return StateGroup::Documents;
  if (index <= 57) return StateGroup::Sync;
  if (index == 102 || index >= 108) return StateGroup::TopLevel;
  return StateGroup::Modals;
}

toolkit::Task AppState::update(StateMessage message) {
  switch (state_group(message.index())) {
    case StateGroup::Navigation:
      return update::navigation::update(*this, std::move(message));
    case StateGroup::Documents:
      return update::documents::update(*this, std::move(message));
    case StateGroup::Filters:
      return update::filters::update(*this, std::move(message));
    case StateGroup::Sync:
      return update::sync::update(*this, std::move(message));
    case StateGroup::Modals:
      return update::modals::update(*this, std::move(message));
    case StateGroup::TopLevel:
      break;
  }
  // The index is printed before the abort, as it is the only clue to which message came here.
  std::fprintf(stderr, "app::state::app_state: state message %zu belongs to the top-level dispatch\n",
               message.index());
  std::abort();
}

void AppState::clear_workspace_lists() {
  spaces.clear();
  collections.clear();
  documents.clear();
  view_tags.clear();
  tag_tree.clear();
  current_org_id.reset();
  selected_space_id.reset();
  selected_collection_id.reset();
}

const op_schema::Organization* AppState::current_organization() const {
  return find_by_id(organizations, current_org_id);
}

const op_schema::Collection* AppState::selected_collection() const {
  return find_by_id(collections, selected_collection_id);
}

std::optional<std::int64_t> AppState::collection_read_stamp(std::string_view collection_id) const {
  std::optional<std::int64_t> newest;
  for (const auto& document : documents) {
    if (document.collection_id != collection_id) continue;
    // The first match is taken whatever its value, so stamps 5, 9 and 7 give 9 and a stamp of 0
    // still counts.
    if (!newest || document.modified_hlc > *newest) newest = document.modified_hlc;
  }
  return newest;
}

}  // namespace app::state
