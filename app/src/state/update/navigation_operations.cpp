/*
 * Locates the database files, keeps the open database controller on that folder, and holds the
 * role request and the list helpers of navigation. The role travels in two steps:
 * load_org_role_task queries the server in a coroutine, and its OrgRoleLoaded message carries the
 * workspace id along so that apply_org_role can drop an answer that no longer fits. The remaining
 * functions work on the vectors they are given and touch no shared state. The find functions
 * return pointers into the caller's vector, valid until that vector changes, and null when nothing
 * matches.
 */
#include "state/update/navigation_operations.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "platform/app_paths.hpp"
#include "state/app_state.hpp"
#include "state/state_message.hpp"
#include "state/update/state_task.hpp"

namespace app::state::update::navigation {

namespace {

constexpr base::Logger kRoleLog{"app::state::update::modals"};
constexpr std::string_view kPrivateSpaceName = "Your Private Space";

}  // namespace

std::filesystem::path databases_folder(const std::filesystem::path& application_support,
                                       const std::optional<std::string>& note_store_dir) {
  // The name is joined under the application's folder: one that could climb out of it or name another place is
  // not used.
  const bool is_usable = note_store_dir && platform::is_plain_folder_name(*note_store_dir);
  // The optional is dereferenced only when is_usable has proved it set. With no name the result is
  // <application_support>/com.varlo.editor/databases.
  return application_support / (is_usable ? *note_store_dir : std::string{kDefaultStoreFolder}) / "databases";
}

std::filesystem::path databases_folder() {
  std::optional<std::string> note_store_dir;
  // Text that is not valid UTF-8 counts as unset, so the default folder is taken.
  if (const char* value = std::getenv("NOTE_STORE_DIR"); value != nullptr && base::utf8::is_valid(value)) {
    note_store_dir = value;
  }
  return databases_folder(platform::application_support_dir(), note_store_dir);
}

void open_database_controller(AppState& state, const SyncManager& manager) {
  auto& controller = state.database_state.controller;
  // The old controller is destroyed before the folder and store for the new one are looked up;
  // emplace alone would evaluate its arguments first.
  controller.reset();
  controller.emplace(databases_folder(), manager.local_store());
}

toolkit::Task load_org_role_task(SharedSyncManager manager, std::string org_id) {
  // The lambda captures nothing: its parameters are moved into the coroutine's frame, whereas
  // captures would vanish with the temporary lambda while the request is still suspended.
  return state_task([](SharedSyncManager manager, std::string org_id) -> runtime::Task<StateMessage> {
    auto orgs = co_await manager->list_user_orgs();
    if (!orgs) co_return state_message::OrgRoleLoaded{std::move(org_id), std::unexpected(orgs.error().to_string())};
    const auto found = std::ranges::find(*orgs, org_id, &sync_lib::UserOrgEntry::org_id);
    if (found == orgs->end()) {
      co_return state_message::OrgRoleLoaded{std::move(org_id), std::unexpected(std::string{"Org not found in user orgs"})};
    }
    // The list is local to the coroutine, so the slug can be moved out of it.
    co_return state_message::OrgRoleLoaded{std::move(org_id), std::move(found->role_slug)};
  }(std::move(manager), std::move(org_id)));
}

void apply_org_role(AppState& state, const std::string& org_id, const Outcome<std::string>& outcome) {
  if (!outcome) {
    kRoleLog.warn("Failed to load org role: {}", outcome.error());
    return;
  }
  // The user may have switched again while the request ran: the role belongs to the workspace it was asked for.
  if (state.current_org_id != org_id) return;
  const auto found = std::ranges::find(state.organizations, org_id, &op_schema::Organization::id);
  if (found != state.organizations.end()) found->effective_role = *outcome;
}

void sort_spaces(std::vector<op_schema::Space>& spaces) {
  std::ranges::stable_sort(spaces, [](const op_schema::Space& a, const op_schema::Space& b) {
    const bool a_private = a.name == kPrivateSpaceName;
    const bool b_private = b.name == kPrivateSpaceName;
    // Two spaces that both bear the private name, or both lack it, fall through to the next keys.
    // For example, B with order 1, A with order 1, Z with order -1 and the private space with
    // order 5 come out as private, Z, A, B.
    if (a_private != b_private) return a_private;
    if (a.display_order != b.display_order) return a.display_order < b.display_order;
    // std::string compares as unsigned bytes, shorter prefix first.
    return a.name < b.name;
  });
}

std::vector<document_list::DocumentListItem> collection_list_entries(std::vector<op_schema::Document> documents,
                                                                     const std::optional<std::string>& thumbnail_base) {
  std::vector<document_list::DocumentListItem> entries;
  entries.reserve(documents.size());
  for (auto& document : documents) {
    // The filter reads the document before the move below empties it; a trashed_at of 0 means not
    // trashed.
    if (document.trashed_at != 0 || document.doc_kind == "database" || document.doc_kind == "row") continue;
    entries.push_back(document_list::build_item(std::move(document), thumbnail_base));
  }
  return entries;
}

const document_list::DocumentListItem* find_database_entry(const std::vector<document_list::DocumentListItem>& entries,
                                                           std::string_view document_id) {
  const auto found = std::ranges::find_if(entries, [&](const document_list::DocumentListItem& entry) {
    return entry.id == document_id && entry.database_id.has_value();
  });
  return found == entries.end() ? nullptr : &*found;
}

DatabaseEntryIds database_entry_ids(const document_list::DocumentListItem& entry) {
  // An entry without a database id gives an empty database_id rather than an error.
  return DatabaseEntryIds{entry.database_id.value_or(std::string{}), entry.id};
}

const op_schema::Collection* find_collection(const std::vector<op_schema::Collection>& collections,
                                             std::string_view collection_id) {
  const auto found = std::ranges::find(collections, collection_id,
                                       [](const op_schema::Collection& collection) -> std::string_view {
                                         // The projection yields a view of the stored id, so no
                                         // string is copied per comparison.
                                         return collection.id;
                                       });
  return found == collections.end() ? nullptr : &*found;
}

}  // namespace app::state::update::navigation
