// The state-level message: every change that the views, the menu, the sync bridge and finished tasks ask of the
// workspace data. Other code names a variant by its name and by its index, its position in `Value`; the positions
// are fixed. Positions named UnusedN are kept so that the rest keep their numbers: nothing sends them, and they are
// accepted and dropped like the other variants that nothing sends.
//
// Value types, moved between threads with the application message that carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "state/dialog_payloads.hpp"
#include "state/navigation.hpp"
#include "state/selected_view.hpp"
#include "state/sync_manager.hpp"
#include "sync_lib/sync_event.hpp"

namespace app::state {

namespace state_message {
// The id is an owned string, so a message waiting for another thread depends on no buffer of its
// sender. A bare string does not convert to a message: the sender has to name the struct, as in
// SelectOrganization{id}.
struct SelectOrganization {
  std::string org_id;
};
// Empty structs such as this one say everything through their type, and so through their index.
// They must stay separate types, because get_if finds a variant by type and does not compile for a
// type that is listed twice.
struct NavigateBack {};
struct NavigateForward {};
struct ShowView {
  NavigationLocation location;
};
struct SelectSpace {
  std::string space_id;
};
struct SelectCollection {
  std::string collection_id;
};
struct OpenDocument {
  std::string document_id;
};
struct SelectTrash {};
struct SelectMyDocuments {};
struct SelectSharedWithMe {};
struct SelectInbox {};
// Holds the id alone, not the expanded state that is wanted, whereas SetListLayout and SetDarkMode
// bring the value to set.
struct ToggleSpaceExpanded {
  std::string space_id;
};
struct ToggleCollectionExpanded {
  std::string collection_id;
};
struct NewDocument {};
struct NewDatabase {};
struct DeleteDocument {
  std::string document_id;
};
struct TrashDocument {
  std::string document_id;
};
struct RestoreDocument {
  std::string document_id;
};
struct HighlightDocument {
  std::string document_id;
};
struct ClearHighlightedDocument {};
struct OpenShareDialog {
  std::string document_id;
};
struct CloseShareDialog {};
struct RenameDocument {
  // Both fields are strings, so an initialiser that swaps id and title still compiles; naming the
  // fields avoids that.
  std::string document_id; std::string title;
};
// What the share dialog's view published.
struct ShareDialogMessage {
  // The `state::` prefix is needed: inside this namespace the bare name means the struct being
  // defined, which cannot contain itself. The same holds for the other dialog and panel messages
  // below that wrap a type of their own name.
  state::ShareDialogMessage message;
};
struct Unused24 {
  std::optional<std::string> text;
};
struct MarkDocumentAsRead {
  // The stamp is unsigned, whereas the sync events and the local store deliver signed ones.
  // sync_handler passes those through stamp_of, which turns anything below zero into 0.
  std::string document_id; std::uint64_t read_stamp;
};
struct MarkCollectionAsRead {
  std::string collection_id; std::uint64_t stamp;
};
struct MarkMyDocumentsRead {};
struct MarkSharedDocumentsRead {};
struct SubscribeDocument {
  std::string document_id;
};
struct UnsubscribeDocument {
  std::string document_id;
};
struct MuteDocument {
  std::string document_id;
};
struct UnmuteDocument {
  std::string document_id;
};
// Has the same shape as SetListOption and SetDarkMode. Only the type tells the three apart, so a
// bare bool cannot stand in for any of them.
struct SetListLayout {
  bool value;
};
struct SetListOption {
  bool value;
};
struct SetDocumentFilter {
  std::string filter;
};
struct ClearDocumentFilter {};
struct ToggleTagFilter {};
struct CloseTagFilter {};
// The tag messages name a tag by its slug, while the sync events look tags up by id and may
// rewrite the slug. A slug kept across a tag update may therefore match no tag any more.
struct ToggleTagSelection {
  std::string tag_slug;
};
struct DeselectTag {
  std::string tag_slug;
};
struct TogglePinTag {
  std::string tag_slug;
};
struct SelectTag {
  std::string tag_slug; ParentView parent;
};
// Four variants in a row, 43 to 46, share this payload. They cannot be merged into one struct:
// that would list one type four times, and lookup by type would stop compiling.
struct Unused43 {
  Outcome<std::vector<std::string>> outcome;
};
struct Unused44 {
  Outcome<std::vector<std::string>> outcome;
};
struct Unused45 {
  Outcome<std::vector<std::string>> outcome;
};
struct Unused46 {
  Outcome<std::vector<std::string>> outcome;
};
struct StartSyncEngine {};
struct Unused48 {
  std::int64_t number; std::string text;
};
struct Unused49 {};
struct Unused50 {
  std::optional<std::string> text;
};
// Carries the same payload as SyncInitialized, so a handler can tell the two only by type or by
// index, 51 against 52.
struct MinimalSyncInitialized {
  SharedSyncManager manager;
};
struct SyncInitialized {
  SharedSyncManager manager;
};
struct SyncEventReceived {
  // This is the type that sync_handler::handle_sync_event takes by value. Handing the event over
  // with a move spares a copy of the entity inside, but leaves this field moved from.
  sync_lib::SyncEvent event;
};
struct SyncConnectionStatusChanged {
  // Travels as a plain byte, while the SyncStatusChanged event carries sync_lib::SyncStatus. The
  // type does not stop a byte that matches no enumerator, so a reader has to map the value.
  std::uint8_t status;
};
struct MemberRolesLoaded {
  // Unlike the answers for the members and preferences dialogs, this one holds the roles directly,
  // with no workspace id and no Outcome around them.
  std::vector<sync_lib::OrgRoleEntry> roles; std::string caller_role_slug;
};
struct PrefetchDocuments {
  std::vector<std::string> document_ids;
};
struct NoOp {};
struct OpenInviteDialog {
  // Opening takes an AccessResource, while the answers AccessListLoaded and AccessChangesSaved
  // name their resource with a ResourceKey. Matching an answer to the open dialog means comparing
  // keys, not whole resources.
  AccessResource resource;
};
struct CloseInviteDialog {};
struct InviteDialogMessage {
  state::InviteDialogMessage message;
};
// The access dialog's answers name the resource asked for, the workspace screens' answers the workspace: an answer
// for a dialog closed or opened on something else since is dropped.
struct AccessListLoaded {
  ResourceKey resource; Outcome<AccessList> outcome;
};
struct AccessChangesSaved {
  ResourceKey resource; Outcome<AccessSaveResults> outcome;
};
struct OpenInvitePrompt {
  // Three strings in the order kind, name, id, the same as in ManageAccessFor. The id comes last,
  // and a mixed-up order still compiles.
  std::string kind; std::string name; std::string id;
};
struct CloseInvitePrompt {};
struct ManageAccessFor {
  std::string kind; std::string name; std::string id;
};
struct ToggleWorkspaceMenu {};
struct CloseWorkspaceMenu {};
struct WorkspaceMenuAction {
  WorkspaceMenuItem item;
};
struct OpenMembersDialog {};
struct CloseMembersDialog {};
struct MembersDialogMessage {
  state::MembersDialogMessage message;
};
struct MembersDataLoaded {
  std::string org_id; Outcome<sync_lib::MembersData> outcome;
};
struct MemberChangeCompleted {
  // A missing error stands for success, which has nothing else to bring back. The same form is
  // used by RoleChangeCompleted, RoleAccessChangeCompleted and WorkspaceSwitchCompleted.
  std::string org_id; std::optional<std::string> error;
};
struct OpenPreferencesDialog {};
struct ClosePreferencesDialog {};
struct PreferencesDialogMessage {
  state::PreferencesDialogMessage message;
};
struct PreferencesDataLoaded {
  std::string org_id; Outcome<PreferencesData> outcome;
};
struct RoleChangeCompleted {
  std::string org_id; std::optional<std::string> error;
};
// Names the workspace and role it was asked for: an answer for a role no longer open is dropped.
struct RoleMembersLoaded {
  std::string org_id; std::string role_id; Outcome<RoleMembers> outcome;
};
struct RoleCreated {
  // A creation brings a string back on success, which is why this answer holds an Outcome and not
  // the optional error of RoleChangeCompleted.
  std::string org_id; Outcome<std::string> outcome;
};
struct RoleMemberCandidatesLoaded {
  std::string org_id; std::vector<RoleCandidate> candidates;
};
struct RoleAccessLoaded {
  ResourceKey resource; Outcome<RoleAccessList> outcome;
};
struct RoleAccessChangeCompleted {
  ResourceKey resource; std::optional<std::string> error;
};
// The workspace's roles offered for a new role override in the access dialog.
struct InviteDialogMembersLoaded {
  std::string org_id; Outcome<std::vector<sync_lib::OrgRoleEntry>> outcome;
};
struct OpenWorkspaceSwitcher {};
struct OpenWorkspaceSwitcherRequired {};
struct CloseWorkspaceSwitcher {};
struct WorkspaceSwitcherMessage {
  state::WorkspaceSwitcherMessage message;
};
struct UserOrganizationsLoaded {
  Outcome<std::vector<UserOrganization>> outcome;
};
struct WorkspaceSwitchCompleted {
  std::optional<std::string> error;
};
struct OpenManagementPanel {};
struct OpenManagementPanelTab {
  ManagementPanelTab tab;
};
struct CloseManagementPanel {};
struct ManagementPanelMessage {
  state::ManagementPanelMessage message;
};
struct RefreshManagementPanel {};
// The user's role slug in the workspace it names; dropped when another workspace is current by then.
struct OrgRoleLoaded {
  std::string org_id; Outcome<std::string> outcome;
};
struct ShareSpace {
  std::string space_id;
};
struct ShareCollection {
  std::string collection_id;
};
struct ChatPanelMessage {
  state::ChatPanelMessage message;
};
struct InstallUpdate {};
struct Unused101 {
  std::optional<std::string> text;
};
struct SetDarkMode {
  bool dark;
};
struct OpenWorkspaceCreation {};
struct CloseWorkspaceCreation {};
struct WorkspaceCreationMessage {
  state::WorkspaceCreationMessage message;
};
struct Unused106 {};
struct SignOut {};
struct StartForceResync {};
struct ShowForceResyncConfirm {};
struct CancelForceResync {};
struct ConfirmForceResync {};
}  // namespace state_message

// Holds exactly one of the variants above, and the order of the list is what gives each its index.
// Inserting or removing one in the middle shifts all that follow: a new entry right after NoOp,
// 57, would move OpenInviteDialog from 58 to 59. A new variant therefore goes at the end, where
// the next free position is 112, and its struct has to be a type not yet listed.
struct StateMessage {
  using Value = std::variant<
      state_message::SelectOrganization,  // 0
      state_message::NavigateBack,  // 1
      state_message::NavigateForward,  // 2
      state_message::ShowView,  // 3
      state_message::SelectSpace,  // 4
      state_message::SelectCollection,  // 5
      state_message::OpenDocument,  // 6
      state_message::SelectTrash,  // 7
      state_message::SelectMyDocuments,  // 8
      state_message::SelectSharedWithMe,  // 9
      state_message::SelectInbox,  // 10
      state_message::ToggleSpaceExpanded,  // 11
      state_message::ToggleCollectionExpanded,  // 12
      state_message::NewDocument,  // 13
      state_message::NewDatabase,  // 14
      state_message::DeleteDocument,  // 15
      state_message::TrashDocument,  // 16
      state_message::RestoreDocument,  // 17
      state_message::HighlightDocument,  // 18
      state_message::ClearHighlightedDocument,  // 19
      state_message::OpenShareDialog,  // 20
      state_message::CloseShareDialog,  // 21
      state_message::RenameDocument,  // 22
      state_message::ShareDialogMessage,  // 23
      state_message::Unused24,  // 24
      state_message::MarkDocumentAsRead,  // 25
      state_message::MarkCollectionAsRead,  // 26
      state_message::MarkMyDocumentsRead,  // 27
      state_message::MarkSharedDocumentsRead,  // 28
      state_message::SubscribeDocument,  // 29
      state_message::UnsubscribeDocument,  // 30
      state_message::MuteDocument,  // 31
      state_message::UnmuteDocument,  // 32
      state_message::SetListLayout,  // 33
      state_message::SetListOption,  // 34
      state_message::SetDocumentFilter,  // 35
      state_message::ClearDocumentFilter,  // 36
      state_message::ToggleTagFilter,  // 37
      state_message::CloseTagFilter,  // 38
      state_message::ToggleTagSelection,  // 39
      state_message::DeselectTag,  // 40
      state_message::TogglePinTag,  // 41
      state_message::SelectTag,  // 42
      state_message::Unused43,  // 43
      state_message::Unused44,  // 44
      state_message::Unused45,  // 45
      state_message::Unused46,  // 46
      state_message::StartSyncEngine,  // 47
      state_message::Unused48,  // 48
      state_message::Unused49,  // 49
      state_message::Unused50,  // 50
      state_message::MinimalSyncInitialized,  // 51
      state_message::SyncInitialized,  // 52
      state_message::SyncEventReceived,  // 53
      state_message::SyncConnectionStatusChanged,  // 54
      state_message::MemberRolesLoaded,  // 55
      state_message::PrefetchDocuments,  // 56
      state_message::NoOp,  // 57
      state_message::OpenInviteDialog,  // 58
      state_message::CloseInviteDialog,  // 59
      state_message::InviteDialogMessage,  // 60
      state_message::AccessListLoaded,  // 61
      state_message::AccessChangesSaved,  // 62
      state_message::OpenInvitePrompt,  // 63
      state_message::CloseInvitePrompt,  // 64
      state_message::ManageAccessFor,  // 65
      state_message::ToggleWorkspaceMenu,  // 66
      state_message::CloseWorkspaceMenu,  // 67
      state_message::WorkspaceMenuAction,  // 68
      state_message::OpenMembersDialog,  // 69
      state_message::CloseMembersDialog,  // 70
      state_message::MembersDialogMessage,  // 71
      state_message::MembersDataLoaded,  // 72
      state_message::MemberChangeCompleted,  // 73
      state_message::OpenPreferencesDialog,  // 74
      state_message::ClosePreferencesDialog,  // 75
      state_message::PreferencesDialogMessage,  // 76
      state_message::PreferencesDataLoaded,  // 77
      state_message::RoleChangeCompleted,  // 78
      state_message::RoleMembersLoaded,  // 79
      state_message::RoleCreated,  // 80
      state_message::RoleMemberCandidatesLoaded,  // 81
      state_message::RoleAccessLoaded,  // 82
      state_message::RoleAccessChangeCompleted,  // 83
      state_message::InviteDialogMembersLoaded,  // 84
      state_message::OpenWorkspaceSwitcher,  // 85
      state_message::OpenWorkspaceSwitcherRequired,  // 86
      state_message::CloseWorkspaceSwitcher,  // 87
      state_message::WorkspaceSwitcherMessage,  // 88
      state_message::UserOrganizationsLoaded,  // 89
      state_message::WorkspaceSwitchCompleted,  // 90
      state_message::OpenManagementPanel,  // 91
      state_message::OpenManagementPanelTab,  // 92
      state_message::CloseManagementPanel,  // 93
      state_message::ManagementPanelMessage,  // 94
      state_message::RefreshManagementPanel,  // 95
      state_message::OrgRoleLoaded,  // 96
      state_message::ShareSpace,  // 97
      state_message::ShareCollection,  // 98
      state_message::ChatPanelMessage,  // 99
      state_message::InstallUpdate,  // 100
      state_message::Unused101,  // 101
      state_message::SetDarkMode,  // 102
      state_message::OpenWorkspaceCreation,  // 103
      state_message::CloseWorkspaceCreation,  // 104
      state_message::WorkspaceCreationMessage,  // 105
      state_message::Unused106,  // 106
      state_message::SignOut,  // 107
      state_message::StartForceResync,  // 108
      state_message::ShowForceResyncConfirm,  // 109
      state_message::CancelForceResync,  // 110
      state_message::ConfirmForceResync>;  // 111

  // There is no default constructor, because declaring the copy constructor suppresses it. A
  // placeholder has to name a variant, for example NoOp, even though the first alternative could
  // be default-constructed.
  Value value;

  // Takes any single argument that the variant itself can be built from, and converts implicitly,
  // so a function expecting a StateMessage can be given OpenDocument{id}. The constraint also
  // keeps this template away from StateMessage arguments: without it, copying from a non-const
  // message would match V&& better than the copy constructor and fail to compile.
  template <class V>
    requires std::is_constructible_v<Value, V&&>
  StateMessage(V&& variant) : value(std::forward<V>(variant)) {}  // NOLINT: each variant is a message

  // Out of line: copying, moving and destroying a message of this many kinds costs each file that inlines it
  // hundreds of functions.
  StateMessage(const StateMessage&);
  // The noexcept lets a std::vector of messages move its elements when it grows, where it would
  // otherwise copy them. A payload whose move did throw would end the program. The source keeps
  // its index and is left with a moved-from payload.
  StateMessage(StateMessage&&) noexcept;
  // Assignment may change the variant as well as the payload, so a pointer obtained earlier from
  // get_if must not be used afterwards.
  StateMessage& operator=(const StateMessage&);
  StateMessage& operator=(StateMessage&&) noexcept;
  // Declaring a destructor or a copy operation stops the language from supplying the moves. If the
  // two move declarations were dropped, moving a message would still compile but would copy its
  // payload.
  ~StateMessage();

  // Counts from zero in the order of Value: a message holding SelectTag gives 42, and the last
  // variant, ConfirmForceResync, gives 111.
  std::size_t index() const { return value.index(); }
  // Gives null when the message holds another variant. V must be spelled exactly as one of the
  // listed structs, or the call does not compile. The pointer looks into this message and is valid
  // only as long as the message lives unchanged.
  template <class V>
  const V* get_if() const { return std::get_if<V>(&value); }
};

}  // namespace app::state
