// The workspace data the views show: one member of NativeApp, changed by the state dispatcher and its handlers on
// the main thread only. Background tasks see none of it except the shared handles (the sync manager) and report
// back by messages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "llm_chat/chat_state.hpp"
#include "op_schema/records.hpp"
#include "state/chat_panel.hpp"
#include "state/database_state.hpp"
#include "state/document_list_item.hpp"
#include "state/invite_dialog_state.hpp"
#include "state/management_panel_state.hpp"
#include "state/members_modal_state.hpp"
#include "state/navigation.hpp"
#include "state/selected_view.hpp"
#include "state/share_dialog_state.hpp"
#include "state/sync_manager.hpp"
#include "state/tag_list.hpp"
#include "state/view_context.hpp"
#include "state/workspace_creation_form.hpp"
#include "state/workspace_switcher_state.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_status.hpp"
#include "toolkit/geometry.hpp"
#include "toolkit/task.hpp"

namespace app::state {

struct StateMessage;

struct AppState {
  // The database screen: the open database and the table on screen.
  DatabaseState database_state;

  // Sync: present once the first sync client is built.
  std::optional<SharedSyncManager> sync_manager;
  // Writes a row's new title into its row document's body (document id, title) after the row's title cell changed;
  // runs on its own and reports only to its log. Set together with the sync manager; empty without one.
  std::function<void(std::string document_id, std::string title)> sync_row_title;
  // The merged stream of local and remote changes, once sync is initialised. It holds no place in the queue: the
  // sync stream reads its own activated copy.
  std::optional<sync_lib::ChangeKeepalive> change_rx;
  // The last status the sync connection reported; online means Syncing or Connected.
  sync_lib::SyncStatus sync_status = sync_lib::SyncStatus::Disconnected;

  // Workspace.
  std::vector<op_schema::Organization> organizations;
  std::vector<op_schema::Space> spaces;
  std::vector<op_schema::Collection> collections;
  std::optional<std::string> current_org_id;
  std::optional<std::string> pending_org_switch;
  bool show_ftue = false;
  // Set when the workspace switcher should open after the current sync event; only its presence counts.
  std::optional<bool> switcher_request;
  bool refresh_member_roles = false;
  // Set by a snapshot: the next selection of the current workspace reloads it under the user, who stays on the
  // collection, page or table they had open while it still exists.
  bool reselect_in_place = false;
  std::optional<std::string> user_id;

  // Selection and navigation.
  std::optional<SelectedView> selected_view;
  std::optional<std::string> selected_space_id;
  std::optional<std::string> selected_collection_id;
  std::optional<std::string> open_document_id;
  std::optional<std::string> open_database_id;
  std::optional<std::string> highlighted_document_id;
  std::set<std::string> expanded_spaces;
  std::set<std::string> expanded_collections;
  std::map<std::string, NavigationHistory> navigation_histories;
  bool replaying_history = false;
  bool collections_loading = false;
  bool documents_loading = false;
  bool tags_loading = false;

  // Document list.
  std::vector<document_list::DocumentListItem> documents;
  std::optional<std::string> thumbnail_base;
  std::optional<std::string> error_message;
  // The share dialog, open for one document.
  std::optional<ShareDialogState> share_dialog;
  bool list_layout = false;
  bool list_option = false;
  bool new_menu_open = false;
  // The document whose row or tile menu is expanded.
  std::optional<std::string> document_menu_open;
  // Where the list's body was last scrolled to and how much of it shows (0: not reported yet). The list builds only
  // the rows and tiles near the visible part.
  struct ListViewport {
    float offset = 0;
    float width = 0;
    float height = 0;
  } document_list_viewport;

  // Tags.
  std::vector<op_schema::Tag> view_tags;
  std::vector<TagTreeNode> tag_tree;
  std::vector<PinnedTagState> pinned_tag_entries;
  std::vector<std::string> pinned_tags;
  std::string document_filter;
  std::set<std::string> selected_tags;
  bool tag_filter_open = false;
  std::set<std::string> expanded_tag_paths;

  // Read state.
  std::map<std::string, std::uint64_t> read_states;
  std::map<std::string, std::uint64_t> collection_read_marks;
  std::set<std::string> subscribed_documents;
  std::set<std::string> muted_documents;
  std::map<std::string, std::size_t> unread_counts;
  bool unread_counts_dirty = false;

  // Dialogs.
  std::optional<std::string> available_update_version;
  // The access dialog and the management panel, while open.
  std::optional<InviteDialogState> invite_dialog;
  std::optional<ManagementPanelState> management_panel;
  // The small "Invite to {}" prompt: the resource's kind ("org", "space" or "collection"), name and id, and the
  // point of the window's content its card's top-left corner is placed at.
  struct InvitePrompt {
    std::string kind;
    std::string name;
    std::string id;
    toolkit::Point anchor;
  };
  std::optional<InvitePrompt> invite_prompt;
  // The standalone members and roles dialogs of the workspace menu.
  std::optional<MembersModalState> members_dialog;
  std::optional<PreferencesModalState> preferences_dialog;
  std::optional<WorkspaceSwitcherState> workspace_switcher;
  std::optional<WorkspaceCreationForm> workspace_creation;
  bool workspace_creation_open = false;
  bool workspace_menu_open = false;

  // The assistant's conversations as the chat panel shows them, and the panel around them.
  llm_chat::ChatState chat_state;
  ChatPanelState chat_panel;

  // Main view.
  std::optional<std::string> space_menu_id;
  std::optional<std::string> collection_menu_id;

  bool is_dark_mode = false;

  // ---- The state dispatcher ----
  // Hands `message` to the handler of its group (state_group, update/handlers.hpp) and returns that handler's task.
  // The top-level dispatch keeps SetDarkMode and the force-resync variants to itself: one of them here is a bug.
  toolkit::Task update(StateMessage message);

  // Empties the workspace's lists (spaces, collections, documents, tags) and forgets which workspace, space and
  // collection were chosen: what a sign-out and a forced resynchronisation both throw away.
  void clear_workspace_lists();

  // ---- Lookups ----
  bool is_online() const {
    return sync_status == sync_lib::SyncStatus::Syncing || sync_status == sync_lib::SyncStatus::Connected;
  }
  // The current workspace's entry in `organizations`; none without a current workspace or when no entry matches.
  const op_schema::Organization* current_organization() const;
  // The selected collection's entry in `collections`; none likewise.
  const op_schema::Collection* selected_collection() const;
  // The signed-in user's role on a resource of kind "org", "space", "collection" or "document" (exact words), from
  // the first listed record with the id: a workspace, space or collection with an empty role has none, a document
  // entry's role is returned as stored (an empty text too). Nothing is inherited from the containing resource.
  std::optional<std::string> effective_role_for(std::string_view kind, std::string_view id) const;
  // The open management panel's structure rebuilt from `spaces` and `collections` (management_panel_state.cpp).
  void refresh_management_structure();
  // The newest change stamp among the listed documents of the collection, up to which it can be marked read; none
  // when no listed document belongs to it.
  std::optional<std::int64_t> collection_read_stamp(std::string_view collection_id) const;

  // ---- View contexts and pins ----
  std::string view_context_key() const;
  // The slugs pinned under `key` in the current workspace, in entry order.
  std::vector<std::string> pinned_tags_for_context(std::string_view key) const;
  void refresh_pinned_tags();
  std::optional<std::size_t> find_pinned_entry(std::string_view view_context, std::string_view tag_slug,
                                               std::string_view org_id) const;
  void remove_pinned_entry(std::size_t position);
  void push_pinned_entry(PinnedTagState entry);
  // Rebuilds tag_tree from the listed documents' tags, the view's tags and its pins, and expands its folders.
  void rebuild_tag_list();

  // ---- Navigation ----
  // Makes `location` the current place of the workspace's history, unless a step back or forward is being shown.
  void record_navigation(NavigationLocation location);

  // ---- Read state: a stamp only grows here; every call marks the unread counts for recounting. ----
  void record_read_hlc(std::string document_id, std::uint64_t stamp);
  void record_collection_read_mark(std::string collection_id, std::uint64_t stamp);
  // Logs a MarkDocRead for upload under a new undo group; the store's error when it could not.
  static sync_lib::SyncResult<void> mark_document_read(const SyncManager& sync_manager, std::string document_id,
                                                       std::uint64_t stamp);

  // ---- Merges of sync results into the lists. ----
  // Whether the signed-in user owns the document: every document does while no user is known.
  bool is_my_document(const op_schema::Document& document) const;
  document_list::DocumentListItem* find_document_entry(std::string_view document_id);
  const document_list::DocumentListItem* find_document_entry(std::string_view document_id) const;
  // Each removes every entry that matches, keeping the order of the rest.
  void remove_organization(std::string_view org_id);
  // The space's collections stay; remove_space_collections removes them.
  void remove_space(std::string_view space_id);
  void remove_space_collections(std::string_view space_id);
  void remove_collection(std::string_view collection_id);

  // ---- Document list loading. ----
  // Starts the background fetch of the listed documents' collaborative state.
  void prefetch_documents(const std::vector<op_schema::Document>& documents) const;
  // Each listed document takes its tags from the store, else from its cached body; with neither it keeps its own.
  void refresh_document_tags();
  // Marks the open document read up to its listed change before another view replaces it.
  void leave_document();
};

namespace app_state {

// The persisted workspace when it is still one of the user's workspaces.
std::optional<std::string> validate_persisted_org(std::optional<std::string> persisted_org_id,
                                                  const std::vector<op_schema::Organization>& organizations);

// The workspace's documents that others shared with the user, newest first (see sync_lib's list_shared_documents).
sync_lib::SyncResult<std::vector<op_schema::Document>> list_shared_documents(const sync_lib::LocalStore& store,
                                                                             std::string_view org_id,
                                                                             std::string_view user_id);

// The list entries of the records not in the trash, in their order.
std::vector<document_list::DocumentListItem> build_list_entries(std::vector<op_schema::Document> documents,
                                                                const std::optional<std::string>& thumbnail_base);

}  // namespace app_state

}  // namespace app::state
