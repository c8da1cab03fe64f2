// The pieces of the navigation handler that locate the databases folder, ask the server for the user's role in a
// workspace and keep the spaces in order, and the small lookups the handler uses.
//
// Main thread only, except where a function says it builds a task.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "op_schema/records.hpp"
#include "state/dialog_payloads.hpp"
#include "state/document_list_item.hpp"
#include "state/sync_manager.hpp"
#include "toolkit/task.hpp"

namespace app::state {
struct AppState;
}

namespace app::state::update::navigation {

inline constexpr const char* kDefaultStoreFolder = "com.varlo.editor";

// The folder of the database files: `application_support`, then `note_store_dir` when it is a plain folder name
// (anything else, or none, gives kDefaultStoreFolder), then "databases".
std::filesystem::path databases_folder(const std::filesystem::path& application_support,
                                       const std::optional<std::string>& note_store_dir);
// The same from the process: the application-support folder of the platform layer and "NOTE_STORE_DIR" read from
// the environment as it is now (valid UTF-8 only; no dotenv file is consulted).
std::filesystem::path databases_folder();

// Creates the database controller over databases_folder() and the manager's local store, releasing one that was
// there. A folder that cannot be created shows when a database opens in it.
void open_database_controller(AppState& state, const SyncManager& manager);

// Asks the server for the user's workspaces and yields OrgRoleLoaded with `org_id` and the role slug found there,
// or "Org not found in user orgs", or the request's error text. Builds a task on the application runtime.
toolkit::Task load_org_role_task(SharedSyncManager manager, std::string org_id);

// OrgRoleLoaded: the role slug becomes the effective role of the workspace it names, when that workspace is still
// the current one and is listed; an error is logged as a warning and changes nothing.
void apply_org_role(AppState& state, const std::string& org_id, const Outcome<std::string>& outcome);

// Stable: "Your Private Space" first, then by display order (negative first), then by name byte by byte.
void sort_spaces(std::vector<op_schema::Space>& spaces);

// The list entries of a collection's documents, in their order, without trashed ones, databases and rows.
std::vector<document_list::DocumentListItem> collection_list_entries(std::vector<op_schema::Document> documents,
                                                                     const std::optional<std::string>& thumbnail_base);
// The first entry with the id that carries a database id.
const document_list::DocumentListItem* find_database_entry(const std::vector<document_list::DocumentListItem>& entries,
                                                           std::string_view document_id);
struct DatabaseEntryIds {
  std::string database_id;
  std::string document_id;
};
// For an entry that carries a database id (find_database_entry's).
DatabaseEntryIds database_entry_ids(const document_list::DocumentListItem& entry);
const op_schema::Collection* find_collection(const std::vector<op_schema::Collection>& collections,
                                             std::string_view collection_id);

// The list views (navigation_lists.cpp). Each records its place in the history, marks the document being left read,
// resets the filters and loads its list from the local store on the calling thread; a load that fails keeps the
// list shown and puts its error above it, one that succeeds takes an earlier error away.
void select_collection(AppState& state, std::string collection_id);
// The collection's documents, databases and tags read again into the list; the selection stays.
void load_collection_lists(AppState& state, const std::string& collection_id);
void select_trash(AppState& state);
void select_my_documents(AppState& state);
void select_shared_with_me(AppState& state);
// The documents shared with the user read again into the list; the selection stays.
void load_shared_documents(AppState& state);

}  // namespace app::state::update::navigation
