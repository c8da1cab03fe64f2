// The messages of the workspace screens: the members dialog, the roles and preferences dialog with its role editor,
// the workspace switcher and the workspace creation form. The views send them inside a StateMessage; the screens'
// updates (members_modal_state, preferences_modal_state, workspace_switcher_state) and the modal dispatch handle
// them. Value types.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace app::state {

namespace detail {
// A message whose variants are plain records: built from any of them, compared whole.
template <class... Variants>
struct MessageOf {
  using Value = std::variant<Variants...>;
  // There is no default constructor, since declaring the one below removes it, so a message starts
  // out with a chosen variant.
  Value value;

  // Lets a sender pass a plain record where a message is expected. The constraint drops this
  // template for types the variant cannot hold. Without it, copying a non-const MessageOf would
  // pick this template over the copy constructor and fail to compile.
  template <class V>
    requires std::is_constructible_v<Value, V&&>
  MessageOf(V&& variant) : value(std::forward<V>(variant)) {}  // NOLINT: each variant is a message

  // Null when the message holds another variant. The pointer leads into this message, so it must
  // not outlive it or a change of `value`. V has to be one of the listed types, or the call does
  // not compile.
  template <class V>
  const V* get_if() const { return std::get_if<V>(&value); }
  // Equal means the same variant with equal fields; two records without fields are equal as soon
  // as their type matches. std::variant can compare only if each alternative can, which is why the
  // records below default their own operator==.
  friend bool operator==(const MessageOf&, const MessageOf&) = default;
};
}  // namespace detail

namespace members_message {
// The text is a copy owned by the message, so it stays valid however long the message waits to be
// handled.
struct EmailChanged {
  std::string text;
  friend bool operator==(const EmailChanged&, const EmailChanged&) = default;
};
struct InviteRoleSelected {
  std::string role_id;
  friend bool operator==(const InviteRoleSelected&, const InviteRoleSelected&) = default;
};
// Carries neither address nor role, so a handler has to find both in state kept from earlier
// messages.
struct SendInvite {
  friend bool operator==(const SendInvite&, const SendInvite&) = default;
};
// Both fields are strings, the user's id first. A brace initializer with the two swapped still
// compiles, so mind the order.
struct ChangeRole {
  std::string user_id;
  std::string role_id;
  friend bool operator==(const ChangeRole&, const ChangeRole&) = default;
};
struct RemoveMember {
  std::string user_id;
  friend bool operator==(const RemoveMember&, const RemoveMember&) = default;
};
// Names the invitation by its own id, where RemoveMember takes a user id. Both are plain strings,
// so the compiler does not notice one given for the other.
struct RevokeInvite {
  std::string invitation_id;
  friend bool operator==(const RevokeInvite&, const RevokeInvite&) = default;
};
// The switcher, creation and panel namespaces have a Close as well. They are distinct types, and
// MembersMessage accepts only this one.
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};
// The member list scrolled to this offset (the list builds only the rows near it).
struct ListScrolled {
  // Compared exactly: offsets a rounding error apart make unequal messages, and a NaN offset makes
  // a message unequal to itself.
  float offset = 0;
  friend bool operator==(const ListScrolled&, const ListScrolled&) = default;
};
}  // namespace members_message

using MembersMessage =
    detail::MessageOf<members_message::EmailChanged, members_message::InviteRoleSelected, members_message::SendInvite,
                      members_message::ChangeRole, members_message::RemoveMember, members_message::RevokeInvite,
                      members_message::Close, members_message::ListScrolled>;

namespace roles_message {
struct SetDefaultRole {
  std::string role_id;
  friend bool operator==(const SetDefaultRole&, const SetDefaultRole&) = default;
};
// Handled as CreateRoleNamed with "New Role".
struct CreateRole {
  friend bool operator==(const CreateRole&, const CreateRole&) = default;
};
// Any text fits, the empty one included; the record checks nothing.
struct CreateRoleNamed {
  std::string name;
  friend bool operator==(const CreateRoleNamed&, const CreateRoleNamed&) = default;
};
// Carries the id of the role to edit. The records from RoleNameChanged to CancelDeleteRole name no
// role, so their handler depends on remembering which role is open.
struct EditRole {
  std::string role_id;
  friend bool operator==(const EditRole&, const EditRole&) = default;
};
struct BackToRoles {
  friend bool operator==(const BackToRoles&, const BackToRoles&) = default;
};
struct RoleNameChanged {
  std::string text;
  friend bool operator==(const RoleNameChanged&, const RoleNameChanged&) = default;
};
// Holds neither the new name nor the role, so what gets saved depends on the state at the moment
// this is handled, and it must come after the last RoleNameChanged.
struct SaveRoleName {
  friend bool operator==(const SaveRoleName&, const SaveRoleName&) = default;
};
struct MemberSearchChanged {
  std::string text;
  friend bool operator==(const MemberSearchChanged&, const MemberSearchChanged&) = default;
};
// Gives the user only; like RemoveRoleMember, it relies on the role that is open in the editor.
struct AddRoleMember {
  std::string user_id;
  friend bool operator==(const AddRoleMember&, const AddRoleMember&) = default;
};
struct RemoveRoleMember {
  std::string user_id;
  friend bool operator==(const RemoveRoleMember&, const RemoveRoleMember&) = default;
};
// Deleting a role is split into this request and an answer, ConfirmDeleteRole or CancelDeleteRole.
// None of the three carries an id, so the role must stay the same between request and answer.
struct RequestDeleteRole {
  friend bool operator==(const RequestDeleteRole&, const RequestDeleteRole&) = default;
};
struct ConfirmDeleteRole {
  friend bool operator==(const ConfirmDeleteRole&, const ConfirmDeleteRole&) = default;
};
struct CancelDeleteRole {
  friend bool operator==(const CancelDeleteRole&, const CancelDeleteRole&) = default;
};
struct ClosePreferences {
  friend bool operator==(const ClosePreferences&, const ClosePreferences&) = default;
};
}  // namespace roles_message

using RolesMessage =
    detail::MessageOf<roles_message::SetDefaultRole, roles_message::CreateRole, roles_message::CreateRoleNamed,
                      roles_message::EditRole, roles_message::BackToRoles, roles_message::RoleNameChanged,
                      roles_message::SaveRoleName, roles_message::MemberSearchChanged, roles_message::AddRoleMember,
                      roles_message::RemoveRoleMember, roles_message::RequestDeleteRole,
                      roles_message::ConfirmDeleteRole, roles_message::CancelDeleteRole,
                      roles_message::ClosePreferences>;

namespace switcher_message {
// WorkspaceSwitcherState::update ignores this while the switcher is busy.
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};
// Switching to the current workspace has no effect. An id that matches no row is still switched
// to, only without name, slug and role. Retry leads back to this record after a switch.
struct SwitchTo {
  std::string org_id;
  friend bool operator==(const SwitchTo&, const SwitchTo&) = default;
};
// Holds the whole text of the input: update replaces the old text with it and adds nothing.
struct InputChanged {
  std::string text;
  friend bool operator==(const InputChanged&, const InputChanged&) = default;
};
// update changes no switcher state for this; it only answers with the NewWorkspace action.
struct CreateNew {
  friend bool operator==(const CreateNew&, const CreateNew&) = default;
};
// Sends the switch to the chosen workspace again after it failed.
struct Retry {
  friend bool operator==(const Retry&, const Retry&) = default;
};
}  // namespace switcher_message

using WorkspaceSwitcherMessage =
    detail::MessageOf<switcher_message::Close, switcher_message::SwitchTo, switcher_message::InputChanged,
                      switcher_message::CreateNew, switcher_message::Retry>;

namespace creation_message {
struct Reset {
  friend bool operator==(const Reset&, const Reset&) = default;
};
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};
struct SetName {
  std::string text;
  friend bool operator==(const SetName&, const SetName&) = default;
};
// Carries no data; the name and the invites are kept in WorkspaceCreationForm.
struct Submit {
  friend bool operator==(const Submit&, const Submit&) = default;
};
struct Back {
  friend bool operator==(const Back&, const Back&) = default;
};
struct SetInviteEmail {
  std::string text;
  friend bool operator==(const SetInviteEmail&, const SetInviteEmail&) = default;
};
// An empty text is meaningful: add_invite then reads the address from the form's e-mail input.
struct AddInvite {
  std::string text;
  friend bool operator==(const AddInvite&, const AddInvite&) = default;
};
// Names the invite by its text and not by position, which is enough because add_invite lists an
// address once. Listed addresses are trimmed, so a text with outer white space equals none of
// them.
struct RemoveInvite {
  std::string text;
  friend bool operator==(const RemoveInvite&, const RemoveInvite&) = default;
};
// The creation task's answer: the new workspace's id, or the error text.
struct Created {
  // Both sides are strings, so only the expected's state tells success from failure. An error must
  // be wrapped in std::unexpected; a bare string would be taken for a workspace id.
  std::expected<std::string, std::string> outcome;
  friend bool operator==(const Created&, const Created&) = default;
};
}  // namespace creation_message

using WorkspaceCreationMessage =
    detail::MessageOf<creation_message::Reset, creation_message::Close, creation_message::SetName,
                      creation_message::Submit, creation_message::Back, creation_message::SetInviteEmail,
                      creation_message::AddInvite, creation_message::RemoveInvite, creation_message::Created>;

namespace panel_message {
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};
// 0 is the first tab.
struct SelectTab {
  // The type admits 0 to 255 and nothing here limits it to tabs that exist.
  std::uint8_t tab = 0;
  friend bool operator==(const SelectTab&, const SelectTab&) = default;
};
// Spaces and collections start a rename with separate records but share RenameTextChanged,
// CommitRename and CancelRename, which carry no id. The handler therefore has to keep both the
// kind and the id from the start message.
struct StartRenameSpace {
  std::string space_id;
  friend bool operator==(const StartRenameSpace&, const StartRenameSpace&) = default;
};
struct StartRenameCollection {
  std::string collection_id;
  friend bool operator==(const StartRenameCollection&, const StartRenameCollection&) = default;
};
// The rename field changed.
struct RenameTextChanged {
  std::string text;
  friend bool operator==(const RenameTextChanged&, const RenameTextChanged&) = default;
};
// The new-name field changed.
struct NewNameChanged {
  std::string text;
  friend bool operator==(const NewNameChanged&, const NewNameChanged&) = default;
};
// Carries no text or id, so it only makes sense after a start message, with the latest
// RenameTextChanged already handled.
struct CommitRename {
  friend bool operator==(const CommitRename&, const CommitRename&) = default;
};
struct CancelRename {
  friend bool operator==(const CancelRename&, const CancelRename&) = default;
};
struct CancelAdd {
  friend bool operator==(const CancelAdd&, const CancelAdd&) = default;
};
// As with renaming, the question names its target while ConfirmDelete and CancelDelete do not. A
// second question before the answer leaves the handler to decide which target counts.
struct AskDeleteSpace {
  std::string space_id;
  friend bool operator==(const AskDeleteSpace&, const AskDeleteSpace&) = default;
};
struct AskDeleteCollection {
  std::string collection_id;
  friend bool operator==(const AskDeleteCollection&, const AskDeleteCollection&) = default;
};
struct ConfirmDelete {
  friend bool operator==(const ConfirmDelete&, const ConfirmDelete&) = default;
};
struct CancelDelete {
  friend bool operator==(const CancelDelete&, const CancelDelete&) = default;
};
struct StartAddSpace {
  friend bool operator==(const StartAddSpace&, const StartAddSpace&) = default;
};
// Needs the id of the space the collection goes into; StartAddSpace has no such parent.
struct StartAddCollection {
  std::string space_id;
  friend bool operator==(const StartAddCollection&, const StartAddCollection&) = default;
};
// Serves both kinds of addition and carries neither name nor parent, so it depends on the
// preceding start message and NewNameChanged.
struct CommitAdd {
  friend bool operator==(const CommitAdd&, const CommitAdd&) = default;
};
struct OpenSpaceAccess {
  std::string space_id;
  friend bool operator==(const OpenSpaceAccess&, const OpenSpaceAccess&) = default;
};
struct OpenCollectionAccess {
  std::string collection_id;
  friend bool operator==(const OpenCollectionAccess&, const OpenCollectionAccess&) = default;
};
// The structure list scrolled to this offset (the list builds only the rows near it).
struct StructureScrolled {
  // Exact float comparison, as in members_message::ListScrolled.
  float offset = 0;
  friend bool operator==(const StructureScrolled&, const StructureScrolled&) = default;
};
// A message of the members tab.
struct Members {
  // A whole MembersMessage is nested here, so reading it takes two steps: get_if<Members>() on the
  // panel message, then get_if on `message`. A Close inside it is the members' Close and not the
  // panel's.
  MembersMessage message;
  friend bool operator==(const Members&, const Members&) = default;
};
// A message of the roles tab.
struct Roles {
  // Nested like Members; closing from inside arrives as roles_message::ClosePreferences.
  RolesMessage message;
  friend bool operator==(const Roles&, const Roles&) = default;
};
}  // namespace panel_message

// The management panel's messages.
using ManagementPanelMessage =
    detail::MessageOf<panel_message::Close, panel_message::SelectTab, panel_message::StartRenameSpace,
                      panel_message::StartRenameCollection, panel_message::RenameTextChanged,
                      panel_message::NewNameChanged, panel_message::CommitRename, panel_message::CancelRename,
                      panel_message::CancelAdd, panel_message::AskDeleteSpace, panel_message::AskDeleteCollection,
                      panel_message::ConfirmDelete, panel_message::CancelDelete, panel_message::StartAddSpace,
                      panel_message::StartAddCollection, panel_message::CommitAdd, panel_message::OpenSpaceAccess,
                      panel_message::OpenCollectionAccess, panel_message::StructureScrolled,
                      panel_message::Members, panel_message::Roles>;

}  // namespace app::state
