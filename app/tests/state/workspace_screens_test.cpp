// The workspace screens' states: effective roles, the members dialog, the switcher, the roles and preferences
// dialog with its role editor, the space order, the databases folder and the workspace tasks. What a started task
// sends is read back from a scripted HTTP server.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_paths.hpp"
#include "state/access_role.hpp"
#include "state/app_state.hpp"
#include "state/members_modal_state.hpp"
#include "state/preferences_modal_state.hpp"
#include "state/update/document_operations.hpp"
#include "state/update/modal_tasks.hpp"
#include "state/update/navigation_operations.hpp"
#include "state/workspace_switcher_state.hpp"
#include "support/saved_environment.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "workspace_fixture.hpp"

namespace app::state {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::WorkspaceFixture;

// An empty manager, passed where a test wants only the change of state. update() then starts no
// task and the switcher writes nothing to the store.
const std::optional<SharedSyncManager> kNoManager;

// ---- Effective roles ----

TEST(EffectiveRole, LooksOnlyAtTheFirstRecordOfTheKindAndReadsMissingAsViewer) {
  // The records are built by copying and altering earlier ones, so a field that is not set again
  // keeps the value of its source.
  AppState state;
  state.organizations = {op_schema::Organization{"o1", "Acme", "acme", "owner"}};
  op_schema::Space unnamed_role;
  unnamed_role.id = "s1";
  op_schema::Space editor = unnamed_role;
  editor.id = "s2";
  editor.effective_role = "editor";
  // The copy keeps the id s2, so two spaces share it. The row for s2 expects "editor"; a lookup
  // that let the later record win would give "viewer".
  op_schema::Space shadowed = editor;
  shadowed.effective_role = "viewer";
  state.spaces = {unnamed_role, editor, shadowed};
  // The collection lies in s2, whose role is editor, yet its row expects no role: the role of the
  // enclosing space is not passed down.
  op_schema::Collection collection;
  collection.id = "c1";
  collection.space_id = "s2";
  state.collections = {collection};
  // Three ways a document can lack a usable role: an empty text, no value, and a word in the wrong
  // case.
  document_list::DocumentListItem empty_role;
  empty_role.id = "d1";
  empty_role.effective_role = "";
  document_list::DocumentListItem no_role;
  no_role.id = "d2";
  document_list::DocumentListItem capital;
  capital.id = "d3";
  capital.effective_role = "Owner";
  state.documents = {empty_role, no_role, capital};

  // The text and the access are checked apart because the lookup returns the recorded text
  // unchanged. For d3 it gives "Owner", and only the conversion turns that into Viewer, since the
  // match is case-sensitive.
  struct Row {
    std::string kind;
    std::string id;
    std::optional<std::string> role;
    AccessRole access;
  };
  const Row rows[] = {
      {"org", "o1", "owner", AccessRole::Owner},
      {"Org", "o1", std::nullopt, AccessRole::Viewer},
      {"workspace", "o1", std::nullopt, AccessRole::Viewer},
      // No inheritance: the owner of the workspace is a viewer of a space that records no role.
      {"space", "s1", std::nullopt, AccessRole::Viewer},
      {"space", "s2", "editor", AccessRole::Editor},
      {"collection", "c1", std::nullopt, AccessRole::Viewer},
      {"document", "d1", "", AccessRole::Viewer},
      {"document", "d2", std::nullopt, AccessRole::Viewer},
      {"document", "d3", "Owner", AccessRole::Viewer},
      {"document", "unknown", std::nullopt, AccessRole::Viewer},
  };
  for (const auto& row : rows) {
    const auto role = state.effective_role_for(row.kind, row.id);
    EXPECT_EQ(role, row.role) << row.kind << " " << row.id;
    EXPECT_EQ(access_role::from_optional(role), row.access) << row.kind << " " << row.id;
  }
  // Both directions must use the same words. If to_text wrote a word that from_text did not know,
  // the value would not come back as it went in.
  for (const auto role : {AccessRole::Owner, AccessRole::Editor, AccessRole::Commenter, AccessRole::Viewer}) {
    EXPECT_EQ(access_role::from_text(access_role::to_text(role)), role);
  }
}

TEST(ResourceTargetKinds, GiveTheWordsOfTheRestPaths) {
  // The word for a workspace is "org", which effective_role_for accepts as well; "workspace" finds
  // no record there.
  EXPECT_EQ((ResourceTarget{resource_target::Workspace{"o", "A"}}.kind_word()), "org");
  EXPECT_EQ((ResourceTarget{resource_target::Collection{"c", "C", "s", "S", "A"}}.kind_word()), "collection");
  const ResourceTarget document{resource_target::Document{"d", "Notes", "A", std::nullopt, std::nullopt}};
  EXPECT_EQ(document.kind_word(), "document");
  EXPECT_EQ(document.id(), "d");
}

// ---- Members dialog ----

class MembersModalTest : public WorkspaceFixture {
 protected:
  // Starts from a loaded dialog whose caller owns w1. The default role given here is the source of
  // "r-member" in the body expected for an invitation.
  MembersModalTest() {
    modal = MembersModalState::open("w1", "Acme");
    sync_lib::MembersData data;
    data.caller_role_slug = "owner";
    data.roles = {{"r-owner", "Owner", "owner", true}, {"r-member", "Member", "member", true}};
    data.default_role_id = "r-member";
    modal.apply_members_data(data);
  }
  MembersModalState modal;
};

// Each row prepares a copy of the dialog, sends one message and compares the busy flag. If a task
// is expected, it is run against a 204 answer and the request the server received is compared as
// one line of text.
TEST_F(MembersModalTest, ActionsStartForTheOwnerAndSendWhatTheDialogHolds) {
  struct Row {
    std::string name;
    std::function<void(MembersModalState&)> before;
    MembersMessage message;
    // Empty: no task starts.
    std::string request;
    // The flag right after update(), before any task has run. It is also true in the row that is
    // refused because the dialog was busy beforehand.
    bool busy_after;
  };
  // The inner function captures the address by value, because it is called from the loop long
  // after the parameter of the outer one is gone.
  auto with_email = [](std::string email) { return [email](MembersModalState& m) { m.invite_email = email; }; };
  auto busy = [](MembersModalState& m) { m.busy = true; };
  // A valid address is filled in, so the refused invitation can only be due to the missing
  // ownership and not to a blank field.
  auto not_owner = [](MembersModalState& m) {
    m.caller_is_owner = false;
    m.invite_email = "ann@example.com";
  };
  const Row rows[] = {
      {"an invitation is trimmed, not lower-cased", with_email("  Ann@Example.com \t"), members_message::SendInvite{},
       R"(POST /api/orgs/w1/members {"email":"Ann@Example.com","role_id":"r-member"})", true},
      {"a blank e-mail sends nothing", with_email("   "), members_message::SendInvite{}, "", false},
      {"a second invitation while busy sends nothing",
       [](MembersModalState& m) {
         // The address is valid here too, which leaves the busy flag as the only reason to refuse.
         m.invite_email = "ann@example.com";
         m.busy = true;
       },
       members_message::SendInvite{}, "", true},
      {"a role change does not wait for the action outstanding", busy, members_message::ChangeRole{"u1", "r2"},
       R"(PUT /api/orgs/w1/members/u1/role {"role_id":"r2"})", true},
      {"removing a member sends no body", [](MembersModalState&) {}, members_message::RemoveMember{"u1"},
       "DELETE /api/orgs/w1/members/u1", true},
      {"withdrawing an invitation", [](MembersModalState&) {}, members_message::RevokeInvite{"p1"},
       "DELETE /api/orgs/w1/pending-roles/p1", true},
      {"a member who is not the owner invites nobody", not_owner, members_message::SendInvite{}, "", false},
      {"nor removes anybody", not_owner, members_message::RemoveMember{"u1"}, "", false},
      {"nor changes roles", not_owner, members_message::ChangeRole{"u1", "r2"}, "", false},
  };
  for (const auto& row : rows) {
    // A copy for each row, so that the busy flag and errors of one row do not decide the next.
    MembersModalState state = modal;
    row.before(state);
    // An old error tells the two outcomes apart: a refused action leaves it standing, a started
    // one clears it.
    state.action_error = "earlier";
    auto action = state.update(row.message, manager());
    auto task = action.take_task();
    EXPECT_EQ(state.busy, row.busy_after) << row.name;
    if (row.request.empty()) {
      EXPECT_TRUE(task.is_none()) << row.name;
      EXPECT_EQ(state.action_error, "earlier") << row.name;
      continue;
    }
    // Checked before the task runs, so it is the start of the action that clears the error and not
    // the server's answer.
    EXPECT_EQ(state.action_error, std::nullopt) << row.name;
    const auto message = answer(std::move(task));
    // Reading the requests also makes the server forget them, so the next row sees only its own.
    EXPECT_EQ(sent(), std::vector<std::string>{row.request}) << row.name;
    const auto* completed = message.get_if<state_message::MemberChangeCompleted>();
    ASSERT_NE(completed, nullptr) << row.name;
    // The 204 answer has no body and must still count as a success.
    EXPECT_EQ(completed->error, std::nullopt) << row.name;
  }
}

// The state is changed whether or not a task can be made for it.
TEST_F(MembersModalTest, WithoutASyncManagerTheStateStillChanges) {
  modal.invite_email = "ann@example.com";
  auto action = modal.update(members_message::SendInvite{}, kNoManager);
  EXPECT_TRUE(action.take_task().is_none());
  // The flag is set although no task started, so no completion message will follow from this call.
  EXPECT_TRUE(modal.busy);
  // The dialog is still busy here and closes all the same, unlike the workspace switcher, which
  // ignores Close while busy.
  EXPECT_TRUE(modal.update(members_message::Close{}, kNoManager).is_close());
}

// The first part covers which role a new invitation gets. The second follows the shared dialog
// through a failed load, a failed change and a successful change, each step starting from the
// state the last one left.
TEST_F(MembersModalTest, ResultsPickTheInviteRoleAndReloadAfterASuccess) {
  struct Row {
    std::string name;
    std::optional<std::string> default_role_id;
    std::vector<sync_lib::OrgRoleEntry> roles;
    // The role chosen for invitations once the data is applied: the default role if there is one,
    // else the first listed, else what was chosen before.
    std::string invite_role_id;
  };
  const Row rows[] = {
      {"the default role", "r2", {{"r1", "A", "a", false}, {"r2", "B", "b", false}}, "r2"},
      {"else the first role", std::nullopt, {{"r1", "A", "a", false}, {"r2", "B", "b", false}}, "r1"},
      {"no roles keep the choice", std::nullopt, {}, "kept"},
  };
  for (const auto& row : rows) {
    MembersModalState state = MembersModalState::open("w1", "Acme");
    // A choice made beforehand makes the last row meaningful: with no roles and no default it must
    // survive rather than be emptied.
    state.invite_role_id = "kept";
    state.load_error = "old";
    sync_lib::MembersData data;
    data.roles = row.roles;
    data.default_role_id = row.default_role_id;
    // The capital letter is deliberate. The slug that grants ownership is "owner", so this caller
    // must not become one.
    data.caller_role_slug = "Owner";
    state.apply_members_data(data);
    EXPECT_EQ(state.invite_role_id, row.invite_role_id) << row.name;
    EXPECT_FALSE(state.loading);
    EXPECT_FALSE(state.caller_is_owner) << "only the exact slug owns";
    EXPECT_EQ(state.load_error, std::nullopt);
  }

  // The text of a failed load is stored as it came; the workspace switcher puts words of its own
  // in front.
  modal.apply_members_data(std::unexpected(std::string{"Network error: HTTP 500: down"}));
  EXPECT_EQ(modal.load_error, "Network error: HTTP 500: down");

  modal.busy = true;
  modal.invite_email = "ann@example.com";
  // A failed change ends the busy state and starts no reload, since nothing changed on the server.
  EXPECT_TRUE(modal.apply_member_change("Network error: HTTP 403: no", manager()).is_none());
  EXPECT_FALSE(modal.busy);
  EXPECT_EQ(modal.action_error, "Network error: HTTP 403: no");
  // The typed address stays after a failure, so that the user can send it again.
  EXPECT_EQ(modal.invite_email, "ann@example.com");

  // A success empties the address and returns a task that reads the members anew, because the
  // lists held by the dialog are now out of date.
  auto reload = modal.apply_member_change(std::nullopt, manager());
  EXPECT_EQ(modal.action_error, std::nullopt);
  EXPECT_EQ(modal.invite_email, "");
  // The 500 answer makes the outcome hold an error, which the call to error() below requires: on
  // an outcome with a value that call is undefined. The status and the body both appear in the
  // text, "HTTP 500: down".
  const auto loaded = answer(std::move(reload), json::array({{{"status", 500}, {"body", "down"}}}));
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/orgs/w1/members-data"});
  ASSERT_NE(loaded.get_if<state_message::MembersDataLoaded>(), nullptr);
  EXPECT_EQ(loaded.get_if<state_message::MembersDataLoaded>()->outcome.error(), "Network error: HTTP 500: down");
}

// ---- Workspace switcher ----

class SwitcherTest : public WorkspaceFixture {
 protected:
  // Two known workspaces, with o1 current. No switch has been chosen yet, which is why Retry in
  // the table below reloads the list instead of repeating a switch.
  SwitcherTest() {
    switcher.entries = {{"o1", "Acme", "acme", "owner"}, {"o2", "Beta", "beta", "editor"}};
    switcher.current_org_id = "o1";
  }
  // Reads the store and not the switcher, so that the tests can tell a persisted choice from one
  // held only in the dialog.
  std::optional<std::string> stored_org() const { return store().current_org_id(); }
  WorkspaceSwitcherState switcher;
};

// The steps share one switcher and build on each other: the retry at the end repeats the switch
// made just before it.
TEST_F(SwitcherTest, SwitchesPersistTheChoiceAndTheCurrentWorkspaceWritesNothing) {
  // Choosing the current workspace yields no action, leaves the store without a choice and does
  // not mark a switch as running.
  EXPECT_EQ(switcher.update(switcher_message::SwitchTo{"o1"}, manager()), SwitcherAction{switcher_action::None{}});
  EXPECT_EQ(stored_org(), std::nullopt);
  EXPECT_FALSE(switcher.switching);

  EXPECT_EQ(switcher.update(switcher_message::SwitchTo{"o2"}, manager()),
            SwitcherAction{(switcher_action::Switch{"o2", "Beta", "beta", "editor"})});
  // No task is run in between, so the choice is already in the store when update() returns.
  EXPECT_EQ(stored_org(), "o2");
  EXPECT_TRUE(switcher.switching);
  // The workspace being left is remembered next to the chosen one.
  EXPECT_EQ(switcher.previous_org_id, "o1");
  EXPECT_EQ(switcher.chosen_org_id, "o2");

  // An id without a row is still switched to, with empty name, slug and role. It is accepted even
  // though the switch to o2 is still marked as running.
  EXPECT_EQ(switcher.update(switcher_message::SwitchTo{"o9"}, kNoManager),
            SwitcherAction{(switcher_action::Switch{"o9", "", "", ""})});
  EXPECT_EQ(stored_org(), "o2") << "no sync manager, no store write";

  // Retry takes the id chosen last, o9, and not the stored o2. It comes back as a follow-up
  // message for the caller to send rather than as a switch of its own.
  EXPECT_EQ(switcher.update(switcher_message::Retry{}, manager()),
            SwitcherAction{switcher_action::FollowUp{switcher_message::SwitchTo{"o9"}}});
}

TEST_F(SwitcherTest, SmallMessagesTable) {
  struct Row {
    std::string name;
    std::function<void(WorkspaceSwitcherState&)> before;
    WorkspaceSwitcherMessage message;
    // Compared by value, so a row fixes both the kind of action and the data in it.
    SwitcherAction action;
  };
  const Row rows[] = {
      {"close", [](WorkspaceSwitcherState&) {}, switcher_message::Close{}, switcher_action::Close{}},
      {"close while busy", [](WorkspaceSwitcherState& s) { s.busy = true; }, switcher_message::Close{},
       switcher_action::None{}},
      {"retry with no switch to repeat: the workspaces loaded again",
       [](WorkspaceSwitcherState& s) { s.error = "Failed to load workspaces: x"; }, switcher_message::Retry{},
       switcher_action::Reload{}},
      {"retry while they load", [](WorkspaceSwitcherState& s) { s.refreshing = true; }, switcher_message::Retry{},
       switcher_action::None{}},
      {"typing", [](WorkspaceSwitcherState&) {}, switcher_message::InputChanged{"be"}, switcher_action::None{}},
      {"a new workspace", [](WorkspaceSwitcherState&) {}, switcher_message::CreateNew{},
       switcher_action::NewWorkspace{}},
  };
  for (const auto& row : rows) {
    // Each row works on a copy, so a flag set by one row, such as busy, does not reach the next.
    WorkspaceSwitcherState state = switcher;
    row.before(state);
    EXPECT_EQ(state.update(row.message, manager()), row.action) << row.name;
    // A reload also changes the state: the old error goes and refreshing is set. With that flag
    // set a further Retry does nothing, as the row after it shows.
    if (std::holds_alternative<switcher_action::Reload>(row.action)) {
      EXPECT_FALSE(state.error) << row.name;
      EXPECT_TRUE(state.refreshing) << row.name;
    }
  }
}

TEST_F(SwitcherTest, LoadedWorkspacesReplaceTheRowsOnlyWhenThereAreAny) {
  switcher.refreshing = true;
  // An empty list is a success and ends the refresh, yet the two rows already shown stay.
  switcher.apply_user_organizations(std::vector<sync_lib::UserOrgEntry>{});
  EXPECT_EQ(switcher.entries.size(), 2u);
  EXPECT_FALSE(switcher.refreshing);
  switcher.apply_user_organizations(std::unexpected(std::string{"Network error: x"}));
  EXPECT_EQ(switcher.error, std::nullopt) << "rows are shown: the failure is dropped";
  // The entry carries a role id "r", a role name "Owner" and a role slug "owner". The row must
  // take the slug, because only the exact lower-case word counts as the owner's role.
  switcher.apply_user_organizations(std::vector{sync_lib::UserOrgEntry{"o3", "Gamma", "gamma", "r", "Owner", "owner"}});
  EXPECT_EQ(switcher.entries, (std::vector<WorkspaceEntry>{{"o3", "Gamma", "gamma", "owner"}}));

  // With no rows there is nothing else to show, so the same failure is now kept, with words in
  // front saying what failed.
  WorkspaceSwitcherState empty;
  empty.apply_user_organizations(std::unexpected(std::string{"Network error: x"}));
  EXPECT_EQ(empty.error, "Failed to load workspaces: Network error: x");
}

// ---- Roles and preferences ----

class PreferencesTest : public WorkspaceFixture {
 protected:
  // An owner's dialog with three roles, of which only r-ops is not built in, and no default role.
  // The order matters: a later test reaches r-member as roles[1].
  PreferencesTest() {
    prefs = PreferencesModalState::open("w1");
    sync_lib::PreferencesDataV2 data;
    data.roles = {{"r-owner", "Owner", "owner", true, 1},
                  {"r-member", "Member", "member", true, 4},
                  {"r-ops", "Ops", "ops", false, 2}};
    data.caller_role_slug = "owner";
    prefs.apply_preferences_data(data);
  }

  // Opens the role's editor, as the members arrived.
  void edit(const std::string& role_id) {
    (void)prefs.update(roles_message::EditRole{role_id}, kNoManager);
    // The empty list carries the same workspace and role as the open editor, so it is accepted and
    // ends the loading. Without this step the editor would still be waiting for its members.
    prefs.apply_role_members("w1", role_id, std::vector<sync_lib::RoleMemberEntry>{});
  }

  // What the message's task sends (one 204 answer), or "" when no task starts.
  std::string request_of(RolesMessage message) {
    // The message is applied to the shared dialog first, so callers can check the state it leaves
    // as well as the request.
    auto task = prefs.update(std::move(message), manager()).take_task();
    if (task.is_none()) return "";
    // Kept so that a test can look at the result message too. It is not applied to the dialog, and
    // a message that starts no task leaves the earlier one in place.
    last = answer(std::move(task));
    const auto lines = sent();
    // Any number of requests other than one gives "?", which matches no expected line and so fails
    // the comparison.
    return lines.size() == 1 ? lines.front() : "?";
  }

  PreferencesModalState prefs;
  StateMessage last{state_message::NoOp{}};
};

// The messages run in sequence on one dialog, and each relies on the editor that an earlier one
// opened.
TEST_F(PreferencesTest, MessagesSendWhatTheEditorHolds) {
  EXPECT_EQ(request_of(roles_message::CreateRole{}), R"(POST /api/orgs/w1/roles {"name":"New Role"})");
  // The name given at creation is sent with its blanks, whereas renaming in the editor trims it.
  EXPECT_EQ(request_of(roles_message::CreateRoleNamed{" Ops "}), R"(POST /api/orgs/w1/roles {"name":" Ops "})");
  EXPECT_EQ(request_of(roles_message::SetDefaultRole{"r-ops"}),
            R"(PUT /api/orgs/w1/default-role {"role_id":"r-ops"})");

  // An id that is not listed still opens an editor and loads its members.
  EXPECT_EQ(request_of(roles_message::EditRole{"zz"}), "GET /api/orgs/w1/roles/zz/members");
  ASSERT_TRUE(prefs.role_editor);
  // The name is taken from the list of roles, and zz is not in it.
  EXPECT_EQ(prefs.role_editor->name_input, "");
  EXPECT_TRUE(prefs.role_editor->loading_members);

  edit("r-ops");
  EXPECT_EQ(prefs.role_editor->name_input, "Ops");
  prefs.update(roles_message::RoleNameChanged{"   "}, manager());
  EXPECT_EQ(request_of(roles_message::SaveRoleName{}), "");
  EXPECT_EQ(prefs.role_editor->name_error, "Name cannot be empty");
  // A name refused for being blank never counts as being saved, so Save can be used again at once.
  EXPECT_FALSE(prefs.role_editor->saving);
  prefs.update(roles_message::RoleNameChanged{"  Ops team  "}, manager());
  // Typing again is enough to clear the complaint about the name.
  EXPECT_EQ(prefs.role_editor->name_error, std::nullopt);
  EXPECT_EQ(request_of(roles_message::SaveRoleName{}), R"(PUT /api/orgs/w1/roles/r-ops/name {"name":"Ops team"})");
  // Still set although the request was answered, because request_of() does not hand the result
  // back to the dialog.
  EXPECT_TRUE(prefs.role_editor->saving);

  // A search text and a candidate are put in so that it shows when adding a member clears both.
  prefs.role_editor->member_search_text = "x";
  prefs.role_editor->candidates = {sync_lib::OrgMemberEntry{}};
  EXPECT_EQ(request_of(roles_message::AddRoleMember{"u7"}),
            R"(PUT /api/orgs/w1/members/u7/role {"role_id":"r-ops"})");
  EXPECT_EQ(prefs.role_editor->member_search_text, "");
  EXPECT_TRUE(prefs.role_editor->candidates.empty());

  EXPECT_EQ(request_of(roles_message::ConfirmDeleteRole{}), "DELETE /api/orgs/w1/roles/r-ops");
  // A successful deletion reports back as a message to return to the list, since the role whose
  // editor is open no longer exists.
  ASSERT_NE(last.get_if<state_message::PreferencesDialogMessage>(), nullptr);
  EXPECT_EQ(last.get_if<state_message::PreferencesDialogMessage>()->message,
            RolesMessage{roles_message::BackToRoles{}});
}

// Removing somebody from a role is sent as an assignment of another role, so a replacement has to
// be chosen. The rows go through that choice in order of preference.
TEST_F(PreferencesTest, RemovedMembersGoToTheDefaultRoleElseTheBuiltInMemberRole) {
  struct Row {
    std::string name;
    std::optional<std::string> default_role_id;
    bool member_is_built_in;
    std::string role_id;
  };
  const Row rows[] = {
      {"the default role", "r-ops", true, "r-ops"},
      {"the built-in member role", std::nullopt, true, "r-member"},
      {"neither: an empty id", std::nullopt, false, ""},
  };
  for (const auto& row : rows) {
    prefs.default_role_id = row.default_role_id;
    // roles[1] is r-member. With the flag off its slug is still "member", so the last row shows
    // that the slug alone is not enough.
    prefs.roles[1].is_built_in = row.member_is_built_in;
    // The editor is opened on r-owner, which is none of the expected replacements, so the edited
    // role cannot be mistaken for the chosen one.
    edit("r-owner");
    EXPECT_EQ(request_of(roles_message::RemoveRoleMember{"u1"}),
              R"(PUT /api/orgs/w1/members/u1/role {"role_id":")" + row.role_id + R"("})")
        << row.name;
    const auto* completed = last.get_if<state_message::RoleChangeCompleted>();
    ASSERT_NE(completed, nullptr) << row.name;
    EXPECT_EQ(completed->error, std::nullopt);
  }
}

TEST_F(PreferencesTest, TheSearchIsLowerCasedButNotTrimmed) {
  edit("r-ops");
  // A search of blanks alone asks the server nothing and leaves the candidates empty.
  EXPECT_EQ(request_of(roles_message::MemberSearchChanged{" "}), "");
  EXPECT_TRUE(prefs.role_editor->candidates.empty());

  // Three members chosen for the search "ann ": u1 matches by name, u2 lacks the blank after
  // "ann", and u3 matches only by an e-mail in upper case, so the data must be lower-cased as well
  // as the search.
  const json members_data = {
      {"members",
       json::array({{{"user_id", "u1"}, {"name", "Ann Lee"}, {"role_id", "r-member"}, {"role_name", "M"},
                     {"role_slug", "member"}},
                    {{"user_id", "u2"}, {"name", "Anna"}, {"role_id", "r-member"}, {"role_name", "M"},
                     {"role_slug", "member"}},
                    {{"user_id", "u3"}, {"name", "Zed"}, {"email", "ANN ZED@x"}, {"role_id", "r-ops"},
                     {"role_name", "O"}, {"role_slug", "ops"}}})},
      {"pending_roles", json::array()},
      {"roles", json::array()},
      {"caller_role_slug", "owner"}};
  auto task = prefs.update(roles_message::MemberSearchChanged{"ANN "}, manager()).take_task();
  const auto found = answer(std::move(task), json::array({{{"status", 200}, {"body", members_data.dump()}}}));
  // The request carries no search text: all members are read and the filtering is done on this
  // side.
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/orgs/w1/members-data"});
  const auto* results = found.get_if<state_message::RoleMemberCandidatesLoaded>();
  ASSERT_NE(results, nullptr);
  // "ann " matches Ann Lee, and Zed by e-mail; Anna has no blank after the n.
  ASSERT_EQ(results->candidates.size(), 2u);
  // The second filter comes when the result is applied. The task returned two matches, and the one
  // whose role id equals that of the open editor is removed here.
  prefs.apply_candidates(results->candidates);
  // Zed already holds the edited role.
  ASSERT_EQ(prefs.role_editor->candidates.size(), 1u);
  EXPECT_EQ(prefs.role_editor->candidates[0].user_id, "u1");

  // A failed read finds nobody, with no error.
  task = prefs.update(roles_message::MemberSearchChanged{"ann"}, manager()).take_task();
  // Here the read fails, and the result is an empty list rather than an error.
  const auto failed = answer(std::move(task), json::array({{{"status", 500}}}));
  (void)sent();
  EXPECT_TRUE(failed.get_if<state_message::RoleMemberCandidatesLoaded>()->candidates.empty());
}

// An answer may arrive after the user has opened another role, so it is accepted only if both its
// workspace and its role are those of the open editor.
TEST_F(PreferencesTest, MembersOfARoleNoLongerOpenAreDropped) {
  edit("r-ops");
  const std::vector<sync_lib::RoleMemberEntry> ops_members{{"u1", std::nullopt, "Ann", std::nullopt}};
  (void)prefs.update(roles_message::EditRole{"r-member"}, kNoManager);
  // The late answer for r-ops arrives while r-member is open. It must not fill the list, and
  // loading stays on because the answer for r-member is still due.
  prefs.apply_role_members("w1", "r-ops", ops_members);
  EXPECT_TRUE(prefs.role_editor->members.empty());
  EXPECT_TRUE(prefs.role_editor->loading_members);
  prefs.apply_role_members("w2", "r-member", ops_members);
  EXPECT_TRUE(prefs.role_editor->members.empty()) << "another workspace's answer";
  // Only here do both ids match, so the members are taken over and the loading ends.
  prefs.apply_role_members("w1", "r-member", ops_members);
  EXPECT_EQ(prefs.role_editor->members, ops_members);
  EXPECT_FALSE(prefs.role_editor->loading_members);

  // Candidates already in the role are never listed.
  prefs.apply_candidates({sync_lib::OrgMemberEntry{"u1", "Ann", {}, {}, "r-ops", "Ops", "ops"},
                          sync_lib::OrgMemberEntry{"u2", "Bo", {}, {}, "r-ops", "Ops", "ops"}});
  // u1 is left out because the members just loaded contain it, although its own entry names r-ops.
  // Together with the search test this shows two grounds for leaving somebody out: the candidate's
  // role id and the loaded list.
  ASSERT_EQ(prefs.role_editor->candidates.size(), 1u);
  EXPECT_EQ(prefs.role_editor->candidates[0].user_id, "u2");
}

TEST_F(PreferencesTest, ANonOwnerChangesNoRole) {
  prefs.caller_is_owner = false;
  edit("r-ops");
  // A valid new name is typed, so that saving it can be refused only for want of ownership and not
  // for a blank name.
  prefs.update(roles_message::RoleNameChanged{"Ops 2"}, manager());
  const RolesMessage refused[] = {roles_message::SetDefaultRole{"r-ops"}, roles_message::CreateRole{},
                                  roles_message::SaveRoleName{},          roles_message::AddRoleMember{"u1"},
                                  roles_message::RemoveRoleMember{"u1"},  roles_message::ConfirmDeleteRole{}};
  for (const auto& message : refused) {
    // The messages have no printable name, so the index of the variant's alternative tells which
    // one failed.
    EXPECT_EQ(request_of(message), "") << message.value.index();
    EXPECT_FALSE(prefs.role_editor->saving);
  }
  // Reading stays open to everybody.
  EXPECT_EQ(request_of(roles_message::EditRole{"r-ops"}), "GET /api/orgs/w1/roles/r-ops/members");
}

TEST_F(PreferencesTest, ResultsUpdateTheListAndTheEditor) {
  // The editor must be open, because a result is reflected both in the dialog and in the editor.
  edit("r-ops");
  // Set by hand, as if Save had just been pressed.
  prefs.role_editor->saving = true;
  EXPECT_TRUE(prefs.apply_role_change("Network error: HTTP 409: taken", manager()).is_none());
  EXPECT_EQ(prefs.action_error, "Network error: HTTP 409: taken");
  // The error is stored in both places, and saving ends so that the user can try again.
  EXPECT_EQ(prefs.role_editor->action_error, "Network error: HTTP 409: taken");
  EXPECT_FALSE(prefs.role_editor->saving);

  prefs.role_editor->saving = true;
  // A success clears the error and reads the data again: the roles and, since an editor is open,
  // the members of its role.
  auto reload = prefs.apply_role_change(std::nullopt, manager());
  EXPECT_EQ(prefs.action_error, std::nullopt);
  EXPECT_TRUE(prefs.role_editor->saving) << "after a success Save stays off";
  // One answer for each of the two requests. What they say does not matter here, only which
  // requests are made.
  server.script(json::array({{{"status", 500}}, {{"status", 500}}}));
  // run_task() is called directly because answer() expects exactly one message and this task
  // yields two.
  const auto reloaded = testing::run_task(std::move(reload));
  EXPECT_EQ(reloaded.size(), 2u);
  auto requests = sent();
  // The two requests are started together and may arrive in either order, so they are sorted
  // before the comparison.
  std::ranges::sort(requests);
  EXPECT_EQ(requests, (std::vector<std::string>{"GET /api/orgs/w1/preferences-data-v2",
                                                "GET /api/orgs/w1/roles/r-ops/members"}));

  // A newly created role is selected and its editor opened at once. The list does not contain
  // r-new until the reload is applied, hence the empty name.
  auto created = prefs.apply_role_created(std::string{"r-new"}, manager());
  EXPECT_EQ(prefs.selected_role_id, "r-new");
  ASSERT_TRUE(prefs.role_editor);
  EXPECT_EQ(prefs.role_editor->role_id, "r-new");
  EXPECT_EQ(prefs.role_editor->name_input, "");
  EXPECT_TRUE(prefs.role_editor->loading_members);
  server.script(json::array({{{"status", 500}}, {{"status", 500}}}));
  // The list and the new role's members are both requested, so two messages come back.
  EXPECT_EQ(testing::run_task(std::move(created)).size(), 2u);
  (void)sent();

  // A failed load also ends the loading, so the dialog does not wait for ever.
  prefs.apply_preferences_data(std::unexpected(std::string{"Network error: y"}));
  EXPECT_EQ(prefs.load_error, "Network error: y");
  EXPECT_FALSE(prefs.loading);

  (void)prefs.update(roles_message::BackToRoles{}, kNoManager);
  // Going back drops the editor and the selection together; one without the other would leave a
  // role marked with no editor for it.
  EXPECT_FALSE(prefs.role_editor);
  EXPECT_FALSE(prefs.selected_role_id);
  EXPECT_TRUE(prefs.update(roles_message::ClosePreferences{}, kNoManager).is_close());
}

// ---- Spaces, folders, tasks ----

TEST(SortSpaces, PrivateSpaceFirstThenOrderThenNameBytes) {
  // Only the id, name and order are set, so a private space can be recognised by nothing but its
  // name.
  auto space = [](std::string id, std::string name, std::int32_t order) {
    op_schema::Space space;
    space.id = std::move(id);
    space.name = std::move(name);
    space.display_order = order;
    return space;
  };
  struct Row {
    std::string name;
    std::vector<op_schema::Space> spaces;
    std::vector<std::string> order;
  };
  // In the first row the private space comes first in spite of its order 5, and the two spaces of
  // order 1 follow by name, Alpha before Team. Names compare by byte: "Z" is 90 and "a" is 97, so
  // Zeta precedes alpha.
  const Row rows[] = {
      {"private first, then order and name",
       {space("t", "Team", 1), space("p", "Your Private Space", 5), space("a", "Alpha", 1)},
       {"p", "a", "t"}},
      {"negative orders first", {space("z", "A", 0), space("n", "B", -1)}, {"n", "z"}},
      {"upper-case before lower-case", {space("l", "alpha", 3), space("u", "Zeta", 3)}, {"u", "l"}},
      {"two private spaces by order", {space("p2", "Your Private Space", 2), space("p1", "Your Private Space", 1)},
       {"p1", "p2"}},
      {"ties keep their order", {space("x", "Same", 0), space("y", "Same", 0)}, {"x", "y"}},
  };
  // Taken by value because the sort works in place and the table is constant.
  for (auto row : rows) {
    update::navigation::sort_spaces(row.spaces);
    std::vector<std::string> ids;
    for (const auto& sorted : row.spaces) ids.push_back(sorted.id);
    EXPECT_EQ(ids, row.order) << row.name;
  }
}

TEST(DatabasesFolder, FollowsTheDataFolderAndAPlainStoreFolderName) {
  struct Row {
    std::optional<std::string_view> xdg;
    std::optional<fs::path> home;
    std::optional<std::string> note_store_dir;
    fs::path folder;
  };
  // An absolute data folder wins; a relative one is ignored in favour of the home folder, and with
  // neither the path starts at ".". The store name replaces the last folder only if it is a single
  // plain name, so "a/b", "../elsewhere" and an empty text fall back to the usual one.
  const Row rows[] = {
      {std::nullopt, "/home/u", std::nullopt, "/home/u/.local/share/com.varlo.editor/databases"},
      {std::nullopt, std::nullopt, std::nullopt, "./com.varlo.editor/databases"},
      {std::nullopt, std::nullopt, "team", "./team/databases"},
      {"/xdg", "/home/u", "team", "/xdg/team/databases"},
      {"relative", "/home/u", "team", "/home/u/.local/share/team/databases"},
      {std::nullopt, "/home/u", "../elsewhere", "/home/u/.local/share/com.varlo.editor/databases"},
      {std::nullopt, "/home/u", "a/b", "/home/u/.local/share/com.varlo.editor/databases"},
      {std::nullopt, "/home/u", "", "/home/u/.local/share/com.varlo.editor/databases"},
  };
  for (const auto& row : rows) {
    // The folders are passed in as values, so these rows do not depend on the environment of the
    // test process.
    EXPECT_EQ(update::navigation::databases_folder(platform::application_support_dir(row.xdg, row.home),
                                                   row.note_store_dir),
              row.folder);
  }

  const app_test::SavedEnvironment saved({"HOME", "XDG_DATA_HOME", "NOTE_STORE_DIR"});
  // Called without arguments, databases_folder() reads the environment. All three variables are
  // cleared first, since an XDG_DATA_HOME set on the machine would otherwise take precedence over
  // HOME.
  saved.unset_all();
  setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(update::navigation::databases_folder(), "/home/tester/.local/share/com.varlo.editor/databases");
  setenv("NOTE_STORE_DIR", "store-b", 1);
  EXPECT_EQ(update::navigation::databases_folder(), "/home/tester/.local/share/store-b/databases");
  // The byte 0xff never occurs in valid UTF-8, and a store name with it is passed over like one
  // that is no plain folder name.
  setenv("NOTE_STORE_DIR", "\xff", 1);
  EXPECT_EQ(update::navigation::databases_folder(), "/home/tester/.local/share/com.varlo.editor/databases");
}

class WorkspaceTasksTest : public WorkspaceFixture {};

TEST_F(WorkspaceTasksTest, TheOrgRoleNamesItsWorkspace) {
  // The role has a name "Editor" and a slug "editor"; the outcome expected below is the slug.
  const json orgs = json::array({{{"org_id", "o1"}, {"org_name", "A"}, {"org_slug", "a"}, {"role_id", "r"},
                                  {"role_name", "Editor"}, {"role_slug", "editor"}}});
  struct Row {
    std::string org_id;
    json answer;
    Outcome<std::string> outcome;
  };
  const Row rows[] = {
      {"o1", {{"status", 200}, {"body", orgs.dump()}}, "editor"},
      {"o2", {{"status", 200}, {"body", orgs.dump()}}, std::unexpected(std::string{"Org not found in user orgs"})},
      {"o1", {{"status", 500}, {"body", "boom"}}, std::unexpected(std::string{"Network error: HTTP 500: boom"})},
  };
  for (const auto& row : rows) {
    const auto message = answer(update::navigation::load_org_role_task(sync_manager, row.org_id), json::array({row.answer}));
    // The request names no workspace. The user's whole list is read and the wanted one is looked
    // for in it, which is why o2 gives an error despite a 200 answer.
    EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/me/orgs"});
    const auto* loaded = message.get_if<state_message::OrgRoleLoaded>();
    ASSERT_NE(loaded, nullptr);
    // The id comes back even with an error, so the receiver can tell which workspace the answer
    // was for.
    EXPECT_EQ(loaded->org_id, row.org_id);
    EXPECT_EQ(loaded->outcome, row.outcome);
  }
}

// The role is read by a task, and the user may have switched workspace before the answer arrives.
// The id asked for is therefore compared with the current one.
TEST(OrgRole, AppliesOnlyToTheWorkspaceItWasAskedFor) {
  struct Row {
    std::string name;
    std::string asked_for;
    Outcome<std::string> outcome;
    std::string role_after;
  };
  const Row rows[] = {
      {"the current workspace", "o1", "owner", "owner"},
      {"a workspace left meanwhile", "o2", "owner", "viewer"},
      {"an error", "o1", std::unexpected(std::string{"Org not found in user orgs"}), "viewer"},
  };
  for (const auto& row : rows) {
    AppState state;
    state.organizations = {{"o1", "A", "a", "viewer"}, {"o2", "B", "b", "viewer"}};
    state.current_org_id = "o1";
    update::navigation::apply_org_role(state, row.asked_for, row.outcome);
    EXPECT_EQ(state.organizations[0].effective_role, row.role_after) << row.name;
    // The second workspace stays a viewer even in the row whose answer was about it: a late answer
    // is dropped, not stored for the workspace it names.
    EXPECT_EQ(state.organizations[1].effective_role, "viewer") << row.name;
  }
}

TEST_F(WorkspaceTasksTest, ACreatedWorkspaceIsStoredAndLogged) {
  // No answer is scripted for the server; what the task did is read back from the local store and
  // the log of operations.
  auto messages = testing::run_task(update::modals::create_workspace_task(sync_manager, "Team A", "team-a-x1z"));
  ASSERT_EQ(messages.size(), 1u);
  const auto* creation = messages[0].get_if<state_message::WorkspaceCreationMessage>();
  ASSERT_NE(creation, nullptr);
  const auto* created = creation->message.get_if<creation_message::Created>();
  ASSERT_NE(created, nullptr);
  ASSERT_TRUE(created->outcome.has_value()) << created->outcome.error();
  // The outcome is the id of the new workspace, which is used to find the stored record.
  const auto stored = sync_lib::local_store::get_organization(store(), *created->outcome).value();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->name, "Team A");
  EXPECT_EQ(stored->slug, "team-a-x1z");
  const auto logged = sync_lib::op_log_reader::read_unsynced_entries(store()).value();
  // Exactly one entry waits to be sent, so creating a workspace is logged as a single operation.
  ASSERT_EQ(logged.size(), 1u);
  const auto& entry = logged[0].entry;
  // The operation is an optional within an optional; both must be filled before the dereference
  // below.
  ASSERT_TRUE(entry.op.has_value() && entry.op->op.has_value());
  const auto* create = std::get_if<op_schema::CreateOrg>(&*entry.op->op);
  ASSERT_NE(create, nullptr);
  // The logged operation and the stored record must carry the same id, or the server would learn
  // of a different workspace from the one kept here.
  EXPECT_EQ(create->id, *created->outcome);
  EXPECT_EQ(entry.undo_group_id.size(), 36u);
  // The undo group has an id of its own and does not reuse that of the workspace.
  EXPECT_NE(entry.undo_group_id, *created->outcome);
}

TEST_F(WorkspaceTasksTest, CreationsTakeTheCurrentWorkspaceAndTheSelectedCollection) {
  AppState state;
  // Only the current workspace is set. No collection is selected, which is what the empty
  // collection id at the end depends on.
  state.current_org_id = "0a000000-0000-4000-8000-0000000000aa";
  // The document is created directly, without a task, so it can be read from the store straight
  // away.
  const auto document_id = update::documents::create_standalone_document(state, *sync_manager).value();
  const auto document = sync_lib::local_store::get_document(store(), document_id).value();
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->title, "Untitled Document");
  EXPECT_EQ(document->org_id, *state.current_org_id);

  const auto database_id = update::documents::create_database(state, *sync_manager).value();
  const auto database = sync_lib::local_store::get_database(store(), database_id).value();
  ASSERT_TRUE(database.has_value());
  EXPECT_EQ(database->name, "Untitled Database");
  EXPECT_EQ(database->org_id, *state.current_org_id);
  // Without a selected collection the database is stored with an empty collection id and belongs
  // only to its workspace.
  EXPECT_EQ(database->collection_id, "");
}

}  // namespace
}  // namespace app::state
