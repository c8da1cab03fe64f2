// The list views of the navigation group: a collection, the trash, My documents and Shared with me. Each reads the
// local store on the main thread and replaces the document list with what it found.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "op_schema/codec.hpp"
#include "state/app_state.hpp"
#include "state/update/navigation_operations.hpp"
#include "sync_lib/document_lists.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_stack_local/kv_table.hpp"

namespace app::state::update::navigation {

namespace {

constexpr base::Logger kLog{"app::state::update::navigation"};

// What every list view does first.
void enter_list_view(AppState& state, NavigationLocation location) {
  state.record_navigation(std::move(location));
  state.leave_document();
  state.document_filter.clear();
  state.selected_tags.clear();
  state.tag_filter_open = false;
}

// What every list view does last, once its lists are in place.
void refresh_list_context(AppState& state) {
  state.refresh_document_tags();
  state.refresh_pinned_tags();
  state.rebuild_tag_list();
}

// The list a view loaded, or the failure to show above the list it keeps.
template <class Loaded>
bool take_load_outcome(AppState& state, const Loaded& loaded, std::string_view failure) {
  state.documents_loading = false;
  if (!loaded) {
    state.error_message = fmt::format("{}: {}", failure, loaded.error());
    return false;
  }
  // A list that loaded shows no older failure above it.
  state.error_message.reset();
  return true;
}

// The stored databases that pass `keep`, in key order. A table that cannot be read or a record that does not decode
// finds none: the databases only add to a list that loaded without them.
std::vector<op_schema::DatabaseEntity> stored_databases(const SyncManager& manager,
                                                        const std::function<bool(const op_schema::DatabaseEntity&)>& keep) {
  auto pairs = manager.local_store()->kv().scan_all(sync_stack_local::KvTable::Databases);
  if (!pairs) return {};
  std::vector<op_schema::DatabaseEntity> databases;
  for (const auto& [key, value] : *pairs) {
    auto database = op_schema::decode<op_schema::DatabaseEntity>(value);
    if (!database) return {};
    if (keep(*database)) databases.push_back(std::move(*database));
  }
  return databases;
}

// Appends an entry for the document of each database that is stored and not in the trash.
void append_database_entries(AppState& state, const SyncManager& manager,
                             const std::vector<op_schema::DatabaseEntity>& databases) {
  for (const auto& database : databases) {
    if (database.document_id.empty()) continue;
    auto document = manager.get_document(database.document_id);
    if (!document || !*document || (*document)->trashed_at != 0) continue;
    auto entry = document_list::build_item(std::move(**document), state.thumbnail_base);
    entry.database_id = database.id;
    entry.is_database = true;
    state.documents.push_back(std::move(entry));
  }
}

// The workspace's documents in the trash that the user owns, each with its tags, most recently trashed first.
SyncResult<std::vector<op_schema::Document>> trashed_documents(const sync_lib::LocalStore& store,
                                                              const std::string& org_id) {
  std::vector<op_schema::Document> trashed;
  auto visited = sync_lib::local_store::visit_documents(store, [&](const op_schema::Document& document) {
    if (document.trashed_at != 0 && document.effective_role == "owner" && document.org_id == org_id) {
      trashed.push_back(document);
    }
  });
  if (!visited) return std::unexpected(std::move(visited).error());
  std::vector<std::string> ids;
  ids.reserve(trashed.size());
  for (const auto& document : trashed) ids.push_back(document.id);
  auto tags = sync_lib::local_store::documents_tags(store, ids);
  if (!tags) return std::unexpected(std::move(tags).error());
  for (std::size_t index = 0; index < trashed.size(); ++index) trashed[index].tags = std::move((*tags)[index]);
  std::ranges::stable_sort(trashed, std::ranges::greater{}, &op_schema::Document::trashed_at);
  return trashed;
}

// Clears what a fixed view (the trash, My documents, Shared with me) does not show and starts its load.
void enter_fixed_view(AppState& state, NavigationLocation location, SelectedView view) {
  enter_list_view(state, std::move(location));
  state.selected_view = std::move(view);
  state.selected_collection_id.reset();
  state.open_document_id.reset();
  state.open_database_id.reset();
  state.view_tags.clear();
  state.documents_loading = true;
}

}  // namespace

void select_collection(AppState& state, std::string collection_id) {
  enter_list_view(state, view::Collection{collection_id});
  const bool is_same = state.selected_collection_id == collection_id;
  state.selected_collection_id = collection_id;
  state.open_document_id.reset();
  state.open_database_id.reset();
  state.selected_view = view::Collection{collection_id};
  if (is_same) return;
  load_collection_lists(state, collection_id);
}

void load_collection_lists(AppState& state, const std::string& collection_id) {
  state.documents_loading = true;
  state.tags_loading = true;
  if (state.sync_manager) {
    const SyncManager& manager = **state.sync_manager;
    const auto databases = stored_databases(
        manager, [&](const op_schema::DatabaseEntity& database) { return database.collection_id == collection_id; });
    auto documents = manager.list_collection_documents(collection_id);
    if (take_load_outcome(state, documents, "Failed to load documents")) {
      state.prefetch_documents(*documents);
      state.documents = collection_list_entries(std::move(*documents), state.thumbnail_base);
      // Added only to the list that loaded: the list kept after a failure is another view's.
      append_database_entries(state, manager, databases);
    }
    if (auto tags = manager.list_tags(collection_id); tags) {
      state.view_tags = std::move(*tags);
    } else {
      kLog.warn("Failed to load tags: {}", tags.error());
    }
    state.tags_loading = false;
  }
  refresh_list_context(state);
}

void select_trash(AppState& state) {
  enter_fixed_view(state, view::Trash{}, view::Trash{});
  if (state.sync_manager) {
    const std::string org_id = state.current_org_id.value_or("");
    kLog.info("Loading trash for org_id: {}", org_id);
    auto trashed = trashed_documents(*(*state.sync_manager)->local_store(), org_id);
    if (take_load_outcome(state, trashed, "Failed to load trash")) {
      kLog.info("Found {} trashed documents", trashed->size());
      std::vector<document_list::DocumentListItem> entries;
      entries.reserve(trashed->size());
      for (auto& document : *trashed) entries.push_back(document_list::build_item(std::move(document), state.thumbnail_base));
      state.documents = std::move(entries);
    }
  }
  refresh_list_context(state);
}

void select_my_documents(AppState& state) {
  enter_fixed_view(state, view::MyDocuments{}, view::MyDocuments{});
  if (state.sync_manager) {
    const SyncManager& manager = **state.sync_manager;
    const std::string org_id = state.current_org_id.value_or("");
    kLog.info("SelectMyDocuments: org_id={}, current_org_id={}", org_id,
              state.current_org_id ? fmt::format("\"{}\"", *state.current_org_id) : std::string{"None"});
    const auto databases = stored_databases(manager, [&](const op_schema::DatabaseEntity& database) {
      return database.collection_id.empty() && database.org_id == org_id;
    });
    auto documents = manager.list_my_documents(org_id, state.user_id.value_or(""));
    if (take_load_outcome(state, documents, "Failed to load my documents")) {
      kLog.info("SelectMyDocuments: got {} docs from local store", documents->size());
      state.prefetch_documents(*documents);
      state.documents = collection_list_entries(std::move(*documents), state.thumbnail_base);
      append_database_entries(state, manager, databases);
    }
  }
  refresh_list_context(state);
}

void select_shared_with_me(AppState& state) {
  enter_fixed_view(state, view::SharedWithMe{}, view::SharedWithMe{});
  load_shared_documents(state);
}

void load_shared_documents(AppState& state) {
  state.documents_loading = true;
  if (state.sync_manager) {
    auto documents = app_state::list_shared_documents(*(*state.sync_manager)->local_store(),
                                                      state.current_org_id.value_or(""), state.user_id.value_or(""));
    if (take_load_outcome(state, documents, "Failed to load shared documents")) {
      kLog.info("Found {} shared documents", documents->size());
      state.prefetch_documents(*documents);
      state.documents = app_state::build_list_entries(std::move(*documents), state.thumbnail_base);
    }
  }
  refresh_list_context(state);
}

}  // namespace app::state::update::navigation
