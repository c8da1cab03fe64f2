// The workspace data the views show: one member of NativeApp, changed by the state dispatcher and its handlers on
// the main thread only. Background tasks see none of it except the shared handles (the sync manager) and report
// back by messages.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "op_schema/records.hpp"
#include "state/navigation.hpp"
#include "state/selected_view.hpp"
#include "state/sync_manager.hpp"
#include "state/tag_list.hpp"
#include "state/view_context.hpp"

namespace app::state {

// sync_status values; online means Syncing or Connected.
enum class SyncStatus : std::uint8_t { Disconnected = 0, Connecting = 1, Syncing = 2, Connected = 3 };

struct AppState {
  // Sync: present once the first sync client is built.
  std::optional<SharedSyncManager> sync_manager;
  std::uint8_t sync_status = static_cast<std::uint8_t>(SyncStatus::Disconnected);

  // Workspace.
  std::vector<op_schema::Organization> organizations;
  std::vector<op_schema::Space> spaces;
  std::vector<op_schema::Collection> collections;
  std::optional<std::string> current_org_id;
  std::optional<std::string> pending_org_switch;
  bool show_ftue = false;
  bool refresh_member_roles = false;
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
  std::optional<std::string> thumbnail_base;
  std::optional<std::string> error_message;
  std::optional<std::string> share_dialog_document_id;
  bool list_layout = false;
  bool list_option = false;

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

  // Main view.
  std::optional<std::string> space_menu_id;
  std::optional<std::string> collection_menu_id;

  bool is_dark_mode = false;

  // ---- Lookups ----
  // The current workspace's entry in `organizations`; none without a current workspace or when no entry matches.
  const op_schema::Organization* current_organization() const;
  // The selected collection's entry in `collections`; none likewise.
  const op_schema::Collection* selected_collection() const;

  // ---- View contexts and pins ----
  std::string view_context_key() const;
  // The slugs pinned under `key` in the current workspace, in entry order.
  std::vector<std::string> pinned_tags_for_context(std::string_view key) const;
  void refresh_pinned_tags();
  std::optional<std::size_t> find_pinned_entry(std::string_view view_context, std::string_view tag_slug,
                                               std::string_view org_id) const;
  void remove_pinned_entry(std::size_t position);
  void push_pinned_entry(PinnedTagState entry);

  // ---- Navigation ----
  // Makes `location` the current place of the workspace's history, unless a step back or forward is being shown.
  void record_navigation(NavigationLocation location);
};

}  // namespace app::state
