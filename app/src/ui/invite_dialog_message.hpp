// The access dialog's messages: what its view publishes and the dialog state's update consumes. Value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "state/access_records.hpp"
#include "state/access_role.hpp"

namespace app::ui::invite_dialog {

struct InviteDialogMessage {
  using AccessRole = state::AccessRole;

  // The people field changed (untrimmed).
  struct QueryChanged {
    std::string text;
    friend bool operator==(const QueryChanged&, const QueryChanged&) = default;
  };
  // The search debounce started for this (trimmed) text has elapsed.
  struct RunSearch {
    std::string text;
    friend bool operator==(const RunSearch&, const RunSearch&) = default;
  };
  // The people found for `query`.
  struct SearchResults {
    std::string query;
    std::vector<state::UserSearchRow> rows;
    friend bool operator==(const SearchResults&, const SearchResults&) = default;
  };
  // A search result picked, by user id.
  struct AddUser {
    std::string user_id;
    friend bool operator==(const AddUser&, const AddUser&) = default;
  };
  struct ClearResults {
    friend bool operator==(const ClearResults&, const ClearResults&) = default;
  };
  // The role given to picked people and invited addresses.
  struct SetAddRole {
    AccessRole role = AccessRole::Viewer;
    friend bool operator==(const SetAddRole&, const SetAddRole&) = default;
  };
  // Queue the typed e-mail address as an invitation.
  struct InviteByEmail {
    friend bool operator==(const InviteByEmail&, const InviteByEmail&) = default;
  };
  struct ChangeRole {
    std::string user_id;
    AccessRole role = AccessRole::Viewer;
    friend bool operator==(const ChangeRole&, const ChangeRole&) = default;
  };
  struct RemoveUser {
    std::string user_id;
    friend bool operator==(const RemoveUser&, const RemoveUser&) = default;
  };
  struct RemovePendingInvite {
    std::string email;
    friend bool operator==(const RemovePendingInvite&, const RemovePendingInvite&) = default;
  };
  struct Save {
    friend bool operator==(const Save&, const Save&) = default;
  };
  struct Cancel {
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  struct Dismiss {
    friend bool operator==(const Dismiss&, const Dismiss&) = default;
  };
  // 0: people, 1: roles.
  struct ShowTab {
    std::uint8_t tab = 0;
    friend bool operator==(const ShowTab&, const ShowTab&) = default;
  };
  // The role chosen in the roles tab, by id (none: no choice).
  struct SelectRole {
    std::optional<std::string> role_id;
    friend bool operator==(const SelectRole&, const SelectRole&) = default;
  };
  // The access level ("owner", "editor" or "viewer") a role is to be given.
  struct SetRoleLevel {
    std::string level;
    friend bool operator==(const SetRoleLevel&, const SetRoleLevel&) = default;
  };
  struct AddRoleAccess {
    friend bool operator==(const AddRoleAccess&, const AddRoleAccess&) = default;
  };
  struct ChangeRoleLevel {
    std::string role_id;
    std::string level;
    friend bool operator==(const ChangeRoleLevel&, const ChangeRoleLevel&) = default;
  };
  struct RemoveRoleAccess {
    std::string role_id;
    friend bool operator==(const RemoveRoleAccess&, const RemoveRoleAccess&) = default;
  };
  // Close the dialog and show the management panel.
  struct BackToWorkspace {
    friend bool operator==(const BackToWorkspace&, const BackToWorkspace&) = default;
  };
  // Manage the parent space's access instead.
  struct GoToSpace {
    state::resource_target::Space space;
    friend bool operator==(const GoToSpace&, const GoToSpace&) = default;
  };

  // The people list scrolled: its offset from the top, in layout units.
  struct PeopleScrolled {
    float offset = 0;
    friend bool operator==(const PeopleScrolled&, const PeopleScrolled&) = default;
  };
  std::variant<QueryChanged, RunSearch, SearchResults, AddUser, ClearResults, SetAddRole, InviteByEmail, ChangeRole,
               RemoveUser, RemovePendingInvite, Save, Cancel, Dismiss, ShowTab, SelectRole, SetRoleLevel,
               AddRoleAccess, ChangeRoleLevel, RemoveRoleAccess, BackToWorkspace, GoToSpace, PeopleScrolled>
      value;
  friend bool operator==(const InviteDialogMessage&, const InviteDialogMessage&) = default;
};

}  // namespace app::ui::invite_dialog
