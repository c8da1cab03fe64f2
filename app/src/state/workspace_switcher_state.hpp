// The workspace switcher pop-up: the user's workspaces, the switch to one of them, and the way to a new one.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "state/dialog_payloads.hpp"
#include "state/sync_manager.hpp"
#include "state/workspace_messages.hpp"
#include "sync_lib/account_records.hpp"

namespace app::state {

// One workspace row of the switcher.
struct WorkspaceEntry {
  std::string id;
  std::string name;
  std::string slug;
  // The user's role in it.
  std::string role;
  friend bool operator==(const WorkspaceEntry&, const WorkspaceEntry&) = default;
};

namespace switcher_action {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};
// The dispatch switches to the workspace; the texts are the row's (empty when no row had the id).
struct Switch {
  std::string org_id;
  std::string name;
  std::string slug;
  std::string role;
  friend bool operator==(const Switch&, const Switch&) = default;
};
// The dispatch handles this switcher message next (a retried switch).
struct FollowUp {
  WorkspaceSwitcherMessage message;
  friend bool operator==(const FollowUp&, const FollowUp&) = default;
};
// The dispatch closes the switcher and opens the workspace creation form.
struct NewWorkspace {
  friend bool operator==(const NewWorkspace&, const NewWorkspace&) = default;
};
// The dispatch asks the server for the user's workspaces again (Retry after a failed load).
struct Reload {
  friend bool operator==(const Reload&, const Reload&) = default;
};
}  // namespace switcher_action

using SwitcherAction = std::variant<switcher_action::None, switcher_action::Close, switcher_action::Switch,
                                    switcher_action::FollowUp, switcher_action::NewWorkspace, switcher_action::Reload>;

struct WorkspaceSwitcherState {
  std::vector<WorkspaceEntry> entries;
  std::optional<std::string> current_org_id;
  std::string input;
  std::optional<std::string> error;
  // The workspace being switched to, and the one that was current before (to go back to when the switch fails).
  std::optional<std::string> chosen_org_id;
  std::optional<std::string> previous_org_id;
  bool switching = false;
  bool busy = false;
  // The user's workspaces are being reloaded from the server.
  bool refreshing = false;
  // A required switcher cannot be dismissed.
  bool required = false;

  // Changes the state for one message. A switch persists the chosen workspace in the local store when a sync
  // manager exists (a failure is ignored); switching to the current workspace does nothing at all.
  SwitcherAction update(WorkspaceSwitcherMessage message, const std::optional<SharedSyncManager>& sync_manager);

  // UserOrganizationsLoaded: a non-empty list replaces the rows; a failure shows only while there are no rows.
  void apply_user_organizations(Outcome<std::vector<sync_lib::UserOrgEntry>> outcome);
};

}  // namespace app::state
