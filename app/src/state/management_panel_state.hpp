// The management panel: the workspace's administration modal with three tabs, members (the members dialog's state),
// roles (the roles and preferences dialog's state) and structure: the workspace's spaces with their collections,
// which the panel renames, creates and deletes as local-store operations (pushed to the server later by the sync
// engine) and whose access dialog it opens.
//
// Only owners and editors of the workspace change the structure; a member sees it read-only, and an editor sees a
// collection read-only unless its own role on it is editor or owner. The update refuses, with a warning, every
// change of what is shown read-only.
//
// Main thread only. The store operations run synchronously on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "op_schema/records.hpp"
#include "state/members_modal_state.hpp"
#include "state/modal_action.hpp"
#include "state/preferences_modal_state.hpp"
#include "state/sync_manager.hpp"
#include "state/workspace_messages.hpp"
#include "toolkit/task.hpp"

namespace app::state {

struct AppState;

// The caller's role in the workspace as far as its structure goes.
enum class WorkspaceRole : std::uint8_t { Owner, Editor, Member };

struct StructureCollectionRow {
  std::string id;
  std::string name;
  std::int64_t document_count = 0;
  std::int64_t member_count = 0;
  // The caller may not rename or delete it.
  bool read_only = false;
  friend bool operator==(const StructureCollectionRow&, const StructureCollectionRow&) = default;
};

struct StructureSpaceRow {
  std::string id;
  std::string name;
  std::vector<StructureCollectionRow> collections;
  // The sum of its collections' counts.
  std::int64_t document_count = 0;
  std::int64_t member_count = 0;
  // The caller may not rename or delete it, nor add collections to it.
  bool read_only = false;
  friend bool operator==(const StructureSpaceRow&, const StructureSpaceRow&) = default;
};

namespace panel_form {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct RenamingSpace {
  std::string space_id;
  friend bool operator==(const RenamingSpace&, const RenamingSpace&) = default;
};
struct RenamingCollection {
  std::string collection_id;
  friend bool operator==(const RenamingCollection&, const RenamingCollection&) = default;
};
struct CreatingSpace {
  friend bool operator==(const CreatingSpace&, const CreatingSpace&) = default;
};
struct CreatingCollection {
  std::string space_id;
  friend bool operator==(const CreatingCollection&, const CreatingCollection&) = default;
};
}  // namespace panel_form

using PanelForm = std::variant<panel_form::None, panel_form::RenamingSpace, panel_form::RenamingCollection,
                               panel_form::CreatingSpace, panel_form::CreatingCollection>;

// A deletion waiting for confirmation.
struct PendingDeletion {
  enum class Kind : std::uint8_t { Space, Collection };
  std::string id;
  std::string name;
  std::int64_t document_count = 0;
  Kind kind = Kind::Space;
  friend bool operator==(const PendingDeletion&, const PendingDeletion&) = default;
};

struct ManagementPanelState {
  static constexpr std::uint8_t kStructureTab = 0;
  static constexpr std::uint8_t kMembersTab = 1;
  static constexpr std::uint8_t kSettingsTab = 2;

  std::uint8_t tab = kStructureTab;
  std::string workspace_id;
  std::string workspace_name;
  WorkspaceRole caller_role = WorkspaceRole::Member;
  std::vector<StructureSpaceRow> structure;
  PanelForm form;
  std::string name_buffer;
  // The last refused name or failed rename.
  std::optional<std::string> form_error;
  std::optional<PendingDeletion> pending_deletion;
  // The last failed creation or deletion.
  std::optional<std::string> structure_error;
  // The panel opened offline on a workspace with no space known yet: its structure shows once it is rebuilt.
  bool structure_loading = false;
  // Where the structure list was last scrolled to: it builds only the rows near it.
  float structure_offset = 0;
  MembersModalState members_tab;
  PreferencesModalState roles_tab;
  // The sync connection was up when the panel opened; member and role changes are refused without it.
  bool connected = false;

  static constexpr std::size_t kMaxNameBytes = 128;

  // The workspace's spaces (in the given order) with their collections; read-only rows as the caller's role
  // decides. A collection's negative document count counts as 0.
  static std::vector<StructureSpaceRow> build_structure(const std::vector<op_schema::Space>& spaces,
                                                        const std::vector<op_schema::Collection>& collections,
                                                        const std::string& workspace_id, WorkspaceRole caller_role);

  // "owner" is Owner, "editor" Editor, anything else (none too) Member.
  static WorkspaceRole workspace_role(const std::optional<std::string>& role_text);

  // Changes the state for one message and answers what the dispatch should do: a task (the tabs' requests), close,
  // or open the access dialog of a space or collection. Without a sync manager names are still checked but nothing
  // is written.
  ModalAction update(ManagementPanelMessage message, const std::optional<SharedSyncManager>& sync_manager);

  // Rebuilds the structure from the application's lists, which ends its loading; the form and the pending deletion
  // are dropped.
  void refresh_structure(const std::vector<op_schema::Space>& spaces,
                         const std::vector<op_schema::Collection>& collections);
};

namespace management_panel {

// Opens the panel on the tab for the current workspace (none without one) and answers the loads of its members
// and roles tabs (none without a sync manager).
toolkit::Task open(AppState& state, std::uint8_t tab);

}  // namespace management_panel

}  // namespace app::state
