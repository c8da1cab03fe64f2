// The workspace data the views show: one member of NativeApp, changed by the state dispatcher and its handlers on
// the main thread only. Background tasks see none of it except the shared handles (the sync manager) and report
// back by messages.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "state/selected_view.hpp"
#include "state/sync_manager.hpp"

namespace app::state {

// sync_status values; online means Syncing or Connected.
enum class SyncStatus : std::uint8_t { Disconnected = 0, Connecting = 1, Syncing = 2, Connected = 3 };

struct AppState {
  // Sync: present once the first sync client is built.
  std::optional<SharedSyncManager> sync_manager;
  std::uint8_t sync_status = static_cast<std::uint8_t>(SyncStatus::Disconnected);

  // Workspace.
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
};

}  // namespace app::state
