// Selecting a workspace, a space or a document, and stepping back and forward through the workspace's history. The
// list views (a collection, the trash, My documents, Shared with me) are in navigation_lists.cpp.
#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "state/app_state.hpp"
#include "state/sync_handler.hpp"
#include "state/update/handlers.hpp"
#include "state/update/navigation_operations.hpp"
#include "sync_lib/entity_reads.hpp"

namespace app::state::update::navigation {

namespace {

constexpr base::Logger kLog{"app::state::update::navigation"};

toolkit::Task deliver(StateMessage message) { return toolkit::Task::done(std::move(message)); }

// A space the store does not hold yet, named after what its collection remembers of it.
op_schema::Space placeholder_space(const op_schema::Collection& collection) {
  std::string slug = base::unicode::to_lower(collection.space_name);
  std::ranges::replace(slug, ' ', '-');
  return op_schema::Space{.id = collection.space_id,
                          .org_id = collection.org_id,
                          .name = collection.space_name,
                          .slug = std::move(slug),
                          .effective_role = {},
                          .display_order = 0,
                          .member_count = 0};
}

// Gives every collection of the list a space entry: collections of a space that is not stored share one placeholder.
void add_placeholder_spaces(std::vector<op_schema::Space>& spaces, const std::vector<op_schema::Collection>& collections) {
  for (const auto& collection : collections) {
    const bool is_listed = std::ranges::any_of(
        spaces, [&](const op_schema::Space& space) { return space.id == collection.space_id; });
    if (!is_listed) spaces.push_back(placeholder_space(collection));
  }
}

// After a reload in place: the selection stays while what it names is still stored, else the user is taken to the
// workspace's first collection as by a new selection. The open table and the collection's lists are read again.
void keep_place_after_reload(AppState& state) {
  const auto& manager = **state.sync_manager;
  const bool collection_kept =
      state.selected_collection_id && find_collection(state.collections, *state.selected_collection_id) != nullptr;
  // A failed read is no sign that the page went: the user stays. A page that was open through a share alone goes
  // with the share: the fresh records then carry no role on it.
  const auto document_live = [&](const std::string& id) {
    auto document = manager.get_document(id);
    if (!document) return true;
    if (!*document || (*document)->trashed_at != 0) return false;
    return !(sync_handler::reached_only_by_share(state, **document) && (*document)->effective_role.empty());
  };
  const bool document_kept = state.open_document_id && document_live(*state.open_document_id);
  if (!document_kept) {
    state.open_document_id.reset();
    state.open_database_id.reset();
  }
  if (state.selected_collection_id && !collection_kept) {
    state.selected_collection_id.reset();
    state.open_document_id.reset();
    state.open_database_id.reset();
  }
  if (state.open_database_id) state.database_state.reload();
  const auto* shown = state.selected_view ? std::get_if<view::Collection>(&*state.selected_view) : nullptr;
  if (shown != nullptr && state.selected_collection_id == shown->collection_id) {
    load_collection_lists(state, *state.selected_collection_id);
  }
  // Shares given and taken away arrive with the records: the list of them follows.
  if (state.selected_view && std::holds_alternative<view::SharedWithMe>(*state.selected_view)) {
    load_shared_documents(state);
  }
}

toolkit::Task select_organization(AppState& state, std::string org_id) {
  const bool in_place = std::exchange(state.reselect_in_place, false) && state.current_org_id == org_id;
  state.current_org_id = org_id;
  if (!in_place) {
    state.selected_space_id.reset();
    state.selected_collection_id.reset();
    state.open_document_id.reset();
    state.open_database_id.reset();
  }

  if (!state.sync_manager) {
    state.collections_loading = true;
    return toolkit::Task::none();
  }
  const SharedSyncManager manager = *state.sync_manager;
  // The workspace is remembered for the next start; not being able to is no reason to stop here.
  (void)manager->local_store()->set_current_org_id(org_id);

  if (auto spaces = manager->list_spaces(org_id); spaces) {
    for (auto& space : *spaces) space.member_count = std::max(space.member_count, 0);
    state.spaces = std::move(*spaces);
  } else {
    kLog.warn("Failed to load spaces for org: {}", spaces.error());
  }

  std::vector<toolkit::Task> tasks;
  state.collections_loading = true;
  auto collections = manager->list_collections();
  if (!collections) {
    state.error_message = fmt::format("Failed to load collections: {}", collections.error());
    state.collections_loading = false;
  } else {
    state.error_message.reset();
    std::erase_if(*collections, [&](const op_schema::Collection& collection) { return collection.org_id != org_id; });
    state.collections = std::move(*collections);
    add_placeholder_spaces(state.spaces, state.collections);
    sort_spaces(state.spaces);
    for (const auto& space : state.spaces) state.expanded_spaces.insert(space.id);
    state.collections_loading = false;
    if (in_place) keep_place_after_reload(state);
    // A reload in place leaves the user on a list view that is not a collection's (Shared with me, My space, the
    // trash, a tag).
    const bool on_fixed_view =
        in_place && state.selected_view && !std::holds_alternative<view::Collection>(*state.selected_view);
    if (!state.selected_collection_id && !on_fixed_view && !state.collections.empty()) {
      tasks.push_back(deliver(state_message::SelectCollection{state.collections.front().id}));
    }
  }
  if (state.user_id) tasks.push_back(load_org_role_task(manager, org_id));
  return toolkit::Task::batch(std::move(tasks));
}

// Moves the history one step: the newest location of `from` is shown, the current one goes onto `to`.
toolkit::Task step_history(AppState& state, bool is_back) {
  if (!state.current_org_id) return toolkit::Task::none();
  const auto found = state.navigation_histories.find(*state.current_org_id);
  if (found == state.navigation_histories.end()) return toolkit::Task::none();
  NavigationHistory& history = found->second;
  auto& from = is_back ? history.back : history.forward;
  auto& to = is_back ? history.forward : history.back;
  if (from.empty()) return toolkit::Task::none();

  NavigationLocation taken = std::move(from.back());
  from.pop_back();
  if (history.current) NavigationHistory::push_bounded(to, std::move(*history.current));
  history.current = taken;
  return deliver(state_message::ShowView{std::move(taken)});
}

// The message that shows a location again.
StateMessage message_for(NavigationLocation location) {
  return std::visit(
      [](auto& place) -> StateMessage {
        using Place = std::decay_t<decltype(place)>;
        if constexpr (std::is_same_v<Place, view::Collection>) {
          return state_message::SelectCollection{std::move(place.collection_id)};
        } else if constexpr (std::is_same_v<Place, location::Document>) {
          return state_message::OpenDocument{std::move(place.document_id)};
        } else if constexpr (std::is_same_v<Place, view::MyDocuments>) {
          return state_message::SelectMyDocuments{};
        } else if constexpr (std::is_same_v<Place, view::SharedWithMe>) {
          return state_message::SelectSharedWithMe{};
        } else if constexpr (std::is_same_v<Place, view::Trash>) {
          return state_message::SelectTrash{};
        } else if constexpr (std::is_same_v<Place, view::Inbox>) {
          return state_message::SelectInbox{};
        } else {
          static_assert(std::is_same_v<Place, view::Tag>);
          return state_message::SelectTag{std::move(place.tag_slug), std::move(place.parent)};
        }
      },
      location);
}

toolkit::Task show_view(AppState& state, NavigationLocation location) {
  // The view's own recording is skipped: the step back or forward already placed it in the history.
  state.replaying_history = true;
  return deliver(message_for(std::move(location)));
}

void select_space(AppState& state, std::string space_id) {
  state.selected_space_id = space_id;
  state.selected_collection_id.reset();
  state.open_document_id.reset();
  state.open_database_id.reset();
  state.expanded_spaces.insert(std::move(space_id));
}

void toggle_space_expanded(AppState& state, const std::string& space_id) {
  if (state.expanded_spaces.erase(space_id) == 0) state.expanded_spaces.insert(space_id);
}

// The database an id opens, if it names one: a stored database with that id, else a stored document that belongs
// to a database, else a listed entry marked as a database. A store that cannot be read counts as not naming one.
std::optional<DatabaseEntryIds> resolve_database(const AppState& state, const std::string& id) {
  if (state.sync_manager) {
    const SyncManager& manager = **state.sync_manager;
    if (auto database = sync_lib::local_store::get_database(*manager.local_store(), id); database && *database) {
      return DatabaseEntryIds{(*database)->id, (*database)->document_id};
    }
    if (auto document = manager.get_document(id); document && *document && !(*document)->database_id.empty()) {
      return DatabaseEntryIds{(*document)->database_id, (*document)->id};
    }
  }
  if (const auto* entry = find_database_entry(state.documents, id)) return database_entry_ids(*entry);
  return std::nullopt;
}

void open_database(AppState& state, const DatabaseEntryIds& ids) {
  kLog.info("Opening database: {}", ids.database_id);
  state.open_database_id = ids.database_id;
  auto& database_state = state.database_state;
  if (!database_state.controller && state.sync_manager) open_database_controller(state, **state.sync_manager);
  if (auto loaded = database_state.load_datasource(ids.database_id); !loaded) {
    kLog.error("Failed to open database: {}", loaded.error());
    return;
  }
  const auto& opened = database_state.open_database;
  if (opened && !opened->document_id.empty()) {
    state.open_document_id = opened->document_id;
  } else if (!ids.document_id.empty()) {
    state.open_document_id = ids.document_id;
  }
  kLog.info("Database opened with {} rows", database_state.rows.size());
}

// The collection a document is listed under, else the one its stored record names; none for a document in no
// collection or one that cannot be read.
std::optional<std::string> parent_collection(AppState& state, const std::string& document_id) {
  if (const auto* entry = state.find_document_entry(document_id)) {
    if (entry->collection_id.empty()) return std::nullopt;
    return entry->collection_id;
  }
  if (!state.sync_manager) return std::nullopt;
  auto document = (*state.sync_manager)->get_document(document_id);
  if (!document || !*document || (*document)->collection_id.empty()) return std::nullopt;
  return (*document)->collection_id;
}

void open_page(AppState& state, const std::string& document_id) {
  state.open_database_id.reset();
  if (state.open_document_id != document_id) state.leave_document();
  state.open_document_id = document_id;

  if (auto collection_id = parent_collection(state, document_id)) {
    if (const auto* collection = find_collection(state.collections, *collection_id)) {
      state.expanded_spaces.insert(collection->space_id);
    }
    state.selected_view = view::Collection{std::move(*collection_id)};
  } else {
    state.selected_view = view::MyDocuments{};
  }

  const auto* entry = state.find_document_entry(document_id);
  if (entry == nullptr || !state.sync_manager) return;
  const auto stamp = static_cast<std::uint64_t>(entry->modified_hlc);
  if (auto marked = AppState::mark_document_read(**state.sync_manager, document_id, stamp); !marked) {
    kLog.warn("Failed to mark document as read: {}", marked.error());
    return;
  }
  state.record_read_hlc(document_id, stamp);
}

toolkit::Task open_document(AppState& state, std::string id) {
  state.record_navigation(location::Document{id});
  if (auto database = resolve_database(state, id)) {
    open_database(state, *database);
  } else {
    open_page(state, id);
  }
  return deliver(state_message::NoOp{});
}

}  // namespace

toolkit::Task update(AppState& state, StateMessage message) {
  return std::visit(
      [&state](auto& variant) -> toolkit::Task {
        using Variant = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<Variant, state_message::SelectOrganization>) {
          return select_organization(state, std::move(variant.org_id));
        } else if constexpr (std::is_same_v<Variant, state_message::NavigateBack>) {
          return step_history(state, true);
        } else if constexpr (std::is_same_v<Variant, state_message::NavigateForward>) {
          return step_history(state, false);
        } else if constexpr (std::is_same_v<Variant, state_message::ShowView>) {
          return show_view(state, std::move(variant.location));
        } else if constexpr (std::is_same_v<Variant, state_message::SelectSpace>) {
          select_space(state, std::move(variant.space_id));
        } else if constexpr (std::is_same_v<Variant, state_message::SelectCollection>) {
          select_collection(state, std::move(variant.collection_id));
        } else if constexpr (std::is_same_v<Variant, state_message::OpenDocument>) {
          return open_document(state, std::move(variant.document_id));
        } else if constexpr (std::is_same_v<Variant, state_message::SelectTrash>) {
          select_trash(state);
        } else if constexpr (std::is_same_v<Variant, state_message::SelectMyDocuments>) {
          select_my_documents(state);
        } else if constexpr (std::is_same_v<Variant, state_message::SelectSharedWithMe>) {
          select_shared_with_me(state);
        } else if constexpr (std::is_same_v<Variant, state_message::ToggleSpaceExpanded>) {
          toggle_space_expanded(state, variant.space_id);
        }
        // SelectInbox and ToggleCollectionExpanded are never sent.
        return toolkit::Task::none();
      },
      message.value);
}

}  // namespace app::state::update::navigation
