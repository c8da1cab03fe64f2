// The modal dispatch through AppState::update: answers dropped for a dialog closed or showing something else, the
// workspace menu and what blocks it, the access dialog's offline refusal and its loads per kind of resource, the
// members and roles answers' targets, the switcher, the creation form, the workspace role and sign-out. Requests go
// to a scripted HTTP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "state/app_state.hpp"
#include "state/workspace_creation_form.hpp"
#include "sync_lib/entity_reads.hpp"
#include "workspace_fixture.hpp"

namespace app::state::modal_dispatch_testing {
namespace {

using json = nlohmann::json;
using testing::run_task;
namespace sm = state_message;
using DialogMessage = InviteDialogMessage;

sync_lib::MembersData members_data() {
  return sync_lib::MembersData{{sync_lib::OrgMemberEntry{"u-ann", "Ann", "ann@x.org", std::nullopt, "r-own", "Owner", "owner"}},
                               {},
                               {sync_lib::OrgRoleEntry{"r-own", "Owner", "owner", true}},
                               std::nullopt,
                               "owner"};
}

PreferencesData preferences_data() { return PreferencesData{{{"r-own", "Owner", "owner", true, 1}}, "r-own", "owner"}; }

class ModalDispatchTest : public testing::WorkspaceFixture {
 protected:
  // Signed in and online, in workspace o1 (owner; o2: editor) with space s1 and its collection c1.
  AppState make_state() const {
    AppState fresh;
    fresh.sync_manager = sync_manager;
    fresh.sync_status = sync_lib::SyncStatus::Connected;
    fresh.user_id = "u-ann";
    fresh.organizations = {op_schema::Organization{.id = "o1", .name = "Acme", .slug = "acme", .effective_role = "owner"},
                           op_schema::Organization{.id = "o2", .name = "Beta", .slug = "beta", .effective_role = "editor"}};
    fresh.current_org_id = "o1";
    fresh.spaces = {op_schema::Space{.id = "s1", .org_id = "o1", .name = "Team", .slug = "team", .effective_role = "owner",
                                     .display_order = 0, .member_count = 2}};
    op_schema::Collection collection;
    collection.id = "c1";
    collection.org_id = "o1";
    collection.space_id = "s1";
    collection.name = "Plans";
    fresh.collections = {collection};
    return fresh;
  }

  toolkit::Task send(StateMessage message) { return state.update(std::move(message)); }

  // The paths the task's requests went to, sorted (the loads of one batch run side by side).
  std::vector<std::string> paths_asked(toolkit::Task task) {
    const std::size_t actions = task.actions().size();
    json answers = json::array();
    for (std::size_t i = 0; i < actions * 2; ++i) answers.push_back({{"status", 500}, {"body", "down"}});
    server.script(std::move(answers));
    (void)run_task(std::move(task));
    auto lines = sent();
    std::ranges::sort(lines);
    return lines;
  }

  AppState state = make_state();
};

// ---- Answers for dialogs closed, or showing another resource or workspace, change nothing. ----

TEST_F(ModalDispatchTest, AnswersAreAppliedOnlyToTheDialogThatAsked) {
  const ResourceKey space{"space", "s1"};
  const ResourceKey other_space{"space", "s2"};
  struct Row {
    std::string name;
    std::function<void(AppState&)> open;
    std::function<StateMessage(bool for_the_open_one)> answer;
    std::function<bool(const AppState&)> applied;
  };
  const auto open_access = [](AppState& s) {
    (void)s.update(sm::OpenInviteDialog{AccessResource{"space", "s1", "Team"}});
  };
  const auto open_members = [](AppState& s) { (void)s.update(sm::WorkspaceMenuAction{0}); };
  const auto open_roles = [](AppState& s) { (void)s.update(sm::WorkspaceMenuAction{1}); };
  const auto key = [&](bool same) { return same ? space : other_space; };
  const auto org = [](bool same) { return std::string(same ? "o1" : "o2"); };
  const Row rows[] = {
      {"access list", open_access,
       [&](bool same) -> StateMessage { return sm::AccessListLoaded{key(same), AccessList{{}, 7}}; },
       [](const AppState& s) { return s.invite_dialog && s.invite_dialog->inherited_count == 7; }},
      {"save results", open_access,
       [&](bool same) -> StateMessage {
         return sm::AccessChangesSaved{key(same), std::unexpected(std::string("refused"))};
       },
       [](const AppState& s) { return s.invite_dialog && !s.invite_dialog->save_errors.empty(); }},
      {"role overrides", open_access,
       [&](bool same) -> StateMessage {
         return sm::RoleAccessLoaded{key(same), RoleAccessList{{"r1", "Ops", "ops", "editor", "t"}}};
       },
       [](const AppState& s) { return s.invite_dialog && s.invite_dialog->role_overrides.size() == 1; }},
      {"role override change", open_access,
       [&](bool same) -> StateMessage { return sm::RoleAccessChangeCompleted{key(same), "no such role"}; },
       [](const AppState& s) { return s.invite_dialog && s.invite_dialog->override_error == "no such role"; }},
      {"workspace roles for the access dialog", open_access,
       [&](bool same) -> StateMessage {
         return sm::InviteDialogMembersLoaded{org(same), std::vector<sync_lib::OrgRoleEntry>{{"r1", "Ops", "ops", false}}};
       },
       [](const AppState& s) { return s.invite_dialog && s.invite_dialog->workspace_roles.size() == 1; }},
      {"members data", open_members,
       [&](bool same) -> StateMessage { return sm::MembersDataLoaded{org(same), members_data()}; },
       [](const AppState& s) { return s.members_dialog && s.members_dialog->members.size() == 1; }},
      {"member change", open_members,
       [&](bool same) -> StateMessage { return sm::MemberChangeCompleted{org(same), "not allowed"}; },
       [](const AppState& s) { return s.members_dialog && s.members_dialog->action_error == "not allowed"; }},
      {"roles data", open_roles,
       [&](bool same) -> StateMessage { return sm::PreferencesDataLoaded{org(same), preferences_data()}; },
       [](const AppState& s) { return s.preferences_dialog && s.preferences_dialog->roles.size() == 1; }},
      {"role change", open_roles,
       [&](bool same) -> StateMessage { return sm::RoleChangeCompleted{org(same), "taken"}; },
       [](const AppState& s) { return s.preferences_dialog && s.preferences_dialog->action_error == "taken"; }},
      {"role created", open_roles,
       [&](bool same) -> StateMessage { return sm::RoleCreated{org(same), std::unexpected(std::string("full"))}; },
       [](const AppState& s) { return s.preferences_dialog && s.preferences_dialog->action_error == "full"; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AppState fresh = make_state();
    row.open(fresh);
    (void)fresh.update(row.answer(false));
    EXPECT_FALSE(row.applied(fresh)) << "an answer for another resource or workspace";
    (void)fresh.update(row.answer(true));
    EXPECT_TRUE(row.applied(fresh));

    // Closed: the answer finds nothing to change, and nothing opens.
    AppState closed = make_state();
    (void)closed.update(row.answer(true));
    EXPECT_FALSE(closed.invite_dialog || closed.members_dialog || closed.preferences_dialog);
  }
}

TEST_F(ModalDispatchTest, AnAccessListAskedBeforeTheDialogMovedToAnotherSpaceIsDropped) {
  (void)send(sm::OpenInviteDialog{AccessResource{"collection", "c1", "Plans"}});
  // The dialog moves to the collection's space; the collection's list arrives afterwards.
  (void)send(sm::InviteDialogMessage{DialogMessage{DialogMessage::GoToSpace{resource_target::Space{"s1", "Team", "Acme"}}}});
  ASSERT_TRUE(state.invite_dialog);
  EXPECT_EQ(state.invite_dialog->target.id(), "s1");
  (void)send(sm::AccessListLoaded{ResourceKey{"collection", "c1"}, AccessList{{}, 3}});
  EXPECT_TRUE(state.invite_dialog->loading) << "the space's own list is still awaited";
  EXPECT_EQ(state.invite_dialog->inherited_count, 0u);
  (void)send(sm::AccessListLoaded{ResourceKey{"space", "s1"}, AccessList{{}, 1}});
  EXPECT_FALSE(state.invite_dialog->loading);
  EXPECT_EQ(state.invite_dialog->inherited_count, 1u);
}

// ---- The workspace menu ----

TEST_F(ModalDispatchTest, ADialogOverTheWorkspaceMenuKeepsItAsItIs) {
  struct Row {
    std::string name;
    std::function<void(AppState&)> open;
  };
  const Row rows[] = {
      {"members dialog", [](AppState& s) { s.members_dialog = MembersModalState::open("o1", "Acme"); }},
      {"roles dialog", [](AppState& s) { s.preferences_dialog = PreferencesModalState::open("o1"); }},
      {"access dialog",
       [](AppState& s) {
         s.invite_dialog = InviteDialogState::opened({resource_target::Workspace{"o1", "Acme"}}, AccessRole::Owner, true);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AppState blocked = make_state();
    row.open(blocked);
    (void)blocked.update(sm::ToggleWorkspaceMenu{});
    EXPECT_FALSE(blocked.workspace_menu_open);
  }
  (void)send(sm::ToggleWorkspaceMenu{});
  EXPECT_TRUE(state.workspace_menu_open);
  (void)send(sm::ToggleWorkspaceMenu{});
  EXPECT_FALSE(state.workspace_menu_open);
}

TEST_F(ModalDispatchTest, MenuItemsCloseTheMenuAndOpenTheirScreen) {
  struct Row {
    std::uint8_t item;
    bool has_workspace;
    std::function<bool(const AppState&)> opened;
    std::vector<std::string> asked;
  };
  const Row rows[] = {
      {0, true, [](const AppState& s) { return s.members_dialog.has_value(); }, {"GET /api/orgs/o1/members-data"}},
      {0, false, [](const AppState& s) { return !s.members_dialog; }, {}},
      {1, true, [](const AppState& s) { return s.preferences_dialog.has_value(); },
       {"GET /api/orgs/o1/preferences-data-v2"}},
      {2, true, [](const AppState& s) { return s.workspace_switcher && s.workspace_switcher->entries.size() == 2; },
       {"GET /api/me/orgs"}},
      {3, true, [](const AppState& s) { return s.management_panel.has_value(); },
       {"GET /api/orgs/o1/members-data", "GET /api/orgs/o1/preferences-data-v2"}},
      {4, true, [](const AppState& s) { return !s.members_dialog && !s.management_panel; }, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.item) + (row.has_workspace ? "" : " without a workspace"));
    AppState menu = make_state();
    if (!row.has_workspace) menu.current_org_id.reset();
    menu.workspace_menu_open = true;
    auto task = menu.update(sm::WorkspaceMenuAction{row.item});
    EXPECT_FALSE(menu.workspace_menu_open);
    EXPECT_TRUE(row.opened(menu));
    EXPECT_EQ(paths_asked(std::move(task)), row.asked);
  }
}

TEST_F(ModalDispatchTest, SignOutItemsSignOutOnTheNextTurn) {
  for (const std::uint8_t item : {5, 7, 255}) {
    SCOPED_TRACE(int{item});
    AppState menu = make_state();
    menu.workspace_menu_open = true;
    auto yielded = run_task(menu.update(sm::WorkspaceMenuAction{item}));
    EXPECT_FALSE(menu.workspace_menu_open);
    EXPECT_EQ(menu.user_id, "u-ann") << "nothing is signed out yet";
    ASSERT_EQ(yielded.size(), 1u);
    EXPECT_NE(yielded[0].get_if<sm::SignOut>(), nullptr);
  }
}

// ---- The access dialog ----

TEST_F(ModalDispatchTest, OfflineTheDialogRefusesChangesOfAccessButNotTyping) {
  (void)send(sm::OpenInviteDialog{AccessResource{"space", "s1", "Team"}});
  state.sync_status = sync_lib::SyncStatus::Disconnected;
  const std::string offline = "You're offline. Reconnect to make permission changes.";
  const DialogMessage refused[] = {
      DialogMessage{DialogMessage::InviteByEmail{}},
      DialogMessage{DialogMessage::ChangeRole{"u-bob", AccessRole::Editor}},
      DialogMessage{DialogMessage::RemoveUser{"u-bob"}},
      DialogMessage{DialogMessage::RemovePendingInvite{"carl@x.org"}},
      DialogMessage{DialogMessage::Save{}},
      DialogMessage{DialogMessage::AddRoleAccess{}},
      DialogMessage{DialogMessage::ChangeRoleLevel{"r1", "editor"}},
      DialogMessage{DialogMessage::RemoveRoleAccess{"r1"}},
  };
  for (const auto& message : refused) {
    state.invite_dialog->notice.reset();
    state.invite_dialog->saving = true;
    (void)send(sm::InviteDialogMessage{message});
    EXPECT_EQ(state.invite_dialog->notice, offline);
    EXPECT_FALSE(state.invite_dialog->saving);
    EXPECT_TRUE(state.invite_dialog->pending_changes.empty());
  }

  state.invite_dialog->notice.reset();
  (void)send(sm::InviteDialogMessage{DialogMessage{DialogMessage::QueryChanged{"dave@x.org"}}});
  EXPECT_EQ(state.invite_dialog->search_query, "dave@x.org");
  EXPECT_EQ(state.invite_dialog->notice, std::nullopt);
  (void)send(sm::InviteDialogMessage{DialogMessage{DialogMessage::InviteByEmail{}}});
  EXPECT_TRUE(state.invite_dialog->pending_changes.empty());

  state.sync_status = sync_lib::SyncStatus::Syncing;
  (void)send(sm::InviteDialogMessage{DialogMessage{DialogMessage::InviteByEmail{}}});
  EXPECT_EQ(state.invite_dialog->pending_changes.size(), 1u) << "online again, the address is queued";
}

TEST_F(ModalDispatchTest, OpeningLoadsTheListAndForASpaceOrCollectionItsRolesToo) {
  struct Row {
    AccessResource resource;
    bool has_workspace;
    std::vector<std::string> asked;
  };
  const Row rows[] = {
      {{"document", "d1", "Plan"}, true,
       {"GET /api/permissions/document/d1", "GET /api/permissions/document/d1/inherited-count"}},
      {{"space", "s1", "Team"}, true,
       {"GET /api/orgs/o1/members-data", "GET /api/permissions/space/s1", "GET /api/permissions/space/s1/inherited-count",
        "GET /api/role-permissions/space/s1"}},
      {{"collection", "c1", "Plans"}, false,
       {"GET /api/permissions/collection/c1", "GET /api/permissions/collection/c1/inherited-count",
        "GET /api/role-permissions/collection/c1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.resource.kind);
    if (!row.has_workspace) state.current_org_id.reset();
    auto task = send(sm::OpenInviteDialog{row.resource});
    ASSERT_TRUE(state.invite_dialog);
    EXPECT_TRUE(state.invite_dialog->loading);
    EXPECT_EQ(paths_asked(std::move(task)), row.asked);
  }
}

TEST_F(ModalDispatchTest, ASaveClosesTheDialogOnlyWhenEveryChangeWasMade) {
  struct Row {
    std::string name;
    Outcome<AccessSaveResults> results;
    bool stays_open;
    std::vector<std::string> errors;
  };
  const Row rows[] = {
      {"all made", AccessSaveResults{{0, true, std::nullopt}, {1, true, std::nullopt}}, false, {}},
      {"one failed", AccessSaveResults{{0, true, std::nullopt}, {1, false, "Bob is the owner"}}, true, {"Bob is the owner"}},
      {"the request failed", std::unexpected(std::string("HTTP 502")), true, {"Failed to save changes: HTTP 502"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    (void)send(sm::OpenInviteDialog{AccessResource{"space", "s1", "Team"}});
    (void)send(sm::AccessChangesSaved{ResourceKey{"space", "s1"}, row.results});
    EXPECT_EQ(state.invite_dialog.has_value(), row.stays_open);
    if (state.invite_dialog) {
      EXPECT_EQ(state.invite_dialog->save_errors, row.errors);
    }
  }
}

// ---- Members and roles ----

TEST_F(ModalDispatchTest, WhileThePanelIsOpenItsTabsTakeTheMembersAndRolesAnswers) {
  (void)send(sm::WorkspaceMenuAction{0});
  (void)send(sm::WorkspaceMenuAction{1});
  (void)send(sm::OpenManagementPanel{});
  (void)send(sm::MembersDataLoaded{"o1", members_data()});
  (void)send(sm::PreferencesDataLoaded{"o1", preferences_data()});
  ASSERT_TRUE(state.management_panel && state.members_dialog && state.preferences_dialog);
  EXPECT_EQ(state.management_panel->members_tab.members.size(), 1u);
  EXPECT_EQ(state.management_panel->roles_tab.roles.size(), 1u);
  EXPECT_TRUE(state.members_dialog->members.empty());
  EXPECT_TRUE(state.members_dialog->loading);
  EXPECT_TRUE(state.preferences_dialog->loading);

  (void)send(sm::CloseManagementPanel{});
  (void)send(sm::MembersDataLoaded{"o1", members_data()});
  EXPECT_EQ(state.members_dialog->members.size(), 1u);
}

TEST_F(ModalDispatchTest, ThePanelOfANonOwnerHasNoRolesTab) {
  state.organizations[0].effective_role = "editor";
  auto task = send(sm::OpenManagementPanel{});
  EXPECT_EQ(paths_asked(std::move(task)), std::vector<std::string>{"GET /api/orgs/o1/members-data"});
  (void)send(sm::PreferencesDataLoaded{"o1", preferences_data()});
  (void)send(sm::RoleChangeCompleted{"o1", "taken"});
  ASSERT_TRUE(state.management_panel);
  EXPECT_TRUE(state.management_panel->roles_tab.roles.empty());
  EXPECT_EQ(state.management_panel->roles_tab.action_error, std::nullopt);
}

TEST_F(ModalDispatchTest, ADeletedRoleLeavesThePanelsRoleEditor) {
  (void)send(sm::OpenManagementPanel{});
  (void)send(sm::PreferencesDataLoaded{"o1", preferences_data()});
  (void)send(sm::ManagementPanelMessage{ManagementPanelMessage{panel_message::Roles{RolesMessage{roles_message::EditRole{"r-own"}}}}});
  ASSERT_TRUE(state.management_panel->roles_tab.role_editor);
  // What the deletion task yields on success.
  (void)send(sm::PreferencesDialogMessage{RolesMessage{roles_message::BackToRoles{}}});
  EXPECT_FALSE(state.management_panel->roles_tab.role_editor);
}

// ---- Workspace switcher ----

TEST_F(ModalDispatchTest, TheSwitcherSwitchesAndAFailedSwitchRestoresThePreviousWorkspace) {
  (void)send(sm::OpenWorkspaceSwitcherRequired{});
  (void)send(sm::CloseWorkspaceSwitcher{});
  EXPECT_TRUE(state.workspace_switcher) << "a required switcher stays";
  (void)send(sm::OpenWorkspaceSwitcher{});
  (void)send(sm::CloseWorkspaceSwitcher{});
  EXPECT_FALSE(state.workspace_switcher);

  state.show_ftue = true;
  (void)send(sm::OpenWorkspaceSwitcher{});
  (void)send(sm::WorkspaceSwitcherMessage{WorkspaceSwitcherMessage{switcher_message::SwitchTo{"o2"}}});
  EXPECT_EQ(state.current_org_id, "o2");
  EXPECT_EQ(store().current_org_id(), "o2");
  EXPECT_FALSE(state.workspace_switcher);
  EXPECT_FALSE(state.show_ftue);

  // A switch that fails once it started: the switcher still knows where the user came from.
  (void)send(sm::OpenWorkspaceSwitcher{});
  ASSERT_TRUE(sync_manager->local_store()->set_current_org_id("o1"));
  state.workspace_switcher->previous_org_id = "o2";
  state.workspace_switcher->switching = true;
  state.current_org_id = "o1";
  (void)send(sm::WorkspaceSwitchCompleted{"timed out"});
  ASSERT_TRUE(state.workspace_switcher);
  EXPECT_EQ(state.current_org_id, "o2");
  EXPECT_EQ(store().current_org_id(), "o2");
  EXPECT_FALSE(state.workspace_switcher->switching);
  EXPECT_EQ(state.workspace_switcher->error, "Failed to switch workspace: timed out");
}

TEST_F(ModalDispatchTest, RetryAfterAFailedLoadAsksForTheWorkspacesAgain) {
  state.organizations.clear();
  EXPECT_EQ(paths_asked(send(sm::OpenWorkspaceSwitcher{})), std::vector<std::string>{"GET /api/me/orgs"});
  (void)send(sm::UserOrganizationsLoaded{std::unexpected(std::string{"Network error: down"})});
  ASSERT_TRUE(state.workspace_switcher);
  ASSERT_EQ(state.workspace_switcher->error, "Failed to load workspaces: Network error: down");

  auto retried = send(sm::WorkspaceSwitcherMessage{WorkspaceSwitcherMessage{switcher_message::Retry{}}});
  EXPECT_FALSE(state.workspace_switcher->error);
  EXPECT_TRUE(state.workspace_switcher->refreshing) << "the card waits for the answer";
  EXPECT_EQ(paths_asked(std::move(retried)), std::vector<std::string>{"GET /api/me/orgs"});
}

// ---- Workspace creation ----

TEST_F(ModalDispatchTest, TheCreationFormRefusesShortNamesAndKeepsEachAddressOnce) {
  using namespace creation_message;
  const auto form = [&](WorkspaceCreationMessage message) { return send(sm::WorkspaceCreationMessage{std::move(message)}); };
  (void)form(SetName{"ignored"});
  EXPECT_FALSE(state.workspace_creation) << "no form yet";
  (void)form(Reset{});
  ASSERT_TRUE(state.workspace_creation_open && state.workspace_creation);

  for (const std::string name : {"", "  a", " é ", "\t\n"}) {
    SCOPED_TRACE(name);
    (void)form(SetName{name});
    EXPECT_TRUE(form(Submit{}).actions().empty());
    EXPECT_EQ(state.workspace_creation->error, "Workspace name must be at least 2 characters");
    EXPECT_EQ(state.workspace_creation->step, WorkspaceCreationForm::kNameStep);
  }

  (void)form(AddInvite{" ann@x.org "});
  (void)form(AddInvite{"ann@x.org"});
  (void)form(AddInvite{"no-at-sign"});
  (void)form(SetInviteEmail{"bob@x.org"});
  (void)form(AddInvite{""});
  EXPECT_EQ(state.workspace_creation->invites, (std::vector<std::string>{"ann@x.org", "bob@x.org"}));
  EXPECT_EQ(state.workspace_creation->email_input, "");
  (void)form(RemoveInvite{"ann@x.org"});
  EXPECT_EQ(state.workspace_creation->invites, std::vector<std::string>{"bob@x.org"});
}

TEST_F(ModalDispatchTest, ACreatedWorkspaceBecomesCurrentAndAFailureStaysInTheForm) {
  using namespace creation_message;
  const auto form = [&](WorkspaceCreationMessage message) { return send(sm::WorkspaceCreationMessage{std::move(message)}); };
  (void)form(Reset{});
  (void)form(SetName{"  Acme Labs "});
  auto yielded = run_task(form(Submit{}));
  EXPECT_TRUE(state.workspace_creation->busy);
  ASSERT_EQ(yielded.size(), 1u);
  const auto* created = yielded[0].get_if<sm::WorkspaceCreationMessage>();
  ASSERT_NE(created, nullptr);
  const auto* done = created->message.get_if<Created>();
  ASSERT_TRUE(done && done->outcome);
  const std::string org_id = *done->outcome;
  const auto stored = sync_lib::local_store::get_organization(store(), org_id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->name, "Acme Labs");
  EXPECT_TRUE(std::regex_match((*stored)->slug, std::regex("acme-labs-[a-z0-9]{3}"))) << (*stored)->slug;

  (void)send(std::move(yielded[0]));
  EXPECT_FALSE(state.workspace_creation || state.workspace_creation_open);
  EXPECT_EQ(state.current_org_id, org_id);
  EXPECT_EQ(state.pending_org_switch, org_id);
  EXPECT_EQ(store().current_org_id(), org_id);
  ASSERT_EQ(state.organizations.size(), 3u);
  EXPECT_EQ(state.organizations.back().effective_role, "owner");
  (void)send(sm::WorkspaceCreationMessage{WorkspaceCreationMessage{Created{org_id}}});
  EXPECT_EQ(state.organizations.size(), 3u) << "a late second answer adds nothing";

  // Without sync the form says why it could not create the workspace and starts over.
  state.sync_manager.reset();
  (void)form(Reset{});
  (void)form(SetName{"Beta"});
  yielded = run_task(form(Submit{}));
  ASSERT_EQ(yielded.size(), 1u);
  (void)send(std::move(yielded[0]));
  ASSERT_TRUE(state.workspace_creation);
  EXPECT_FALSE(state.workspace_creation->busy);
  EXPECT_EQ(state.workspace_creation->step, WorkspaceCreationForm::kNameStep);
  EXPECT_EQ(state.workspace_creation->error,
            "Workspace not created — could not reach the server. Please check your connection and try again. "
            "(Sync is not running — cannot create workspace right now.)");
}

// Create goes straight to the confirmation, so the form offers neither the members step's Back nor a second Create
// while the request runs; Back then walks one step at a time and clears the error.
TEST_F(ModalDispatchTest, CreateShowsTheConfirmationAndBackWalksOneStepBack) {
  using namespace creation_message;
  const auto form = [&](WorkspaceCreationMessage message) { return send(sm::WorkspaceCreationMessage{std::move(message)}); };
  (void)form(Reset{});
  (void)form(SetName{"Acme"});
  EXPECT_FALSE(form(Submit{}).actions().empty()) << "the creation request";
  EXPECT_EQ(state.workspace_creation->step, WorkspaceCreationForm::kConfirmStep);
  EXPECT_TRUE(state.workspace_creation->busy);

  struct Case {
    WorkspaceCreationMessage message;
    std::uint8_t step;
    bool starts_a_request;
  };
  const std::vector<Case> cases{
      {Submit{}, WorkspaceCreationForm::kConfirmStep, false},
      {Back{}, WorkspaceCreationForm::kMembersStep, false},
      {Submit{}, WorkspaceCreationForm::kConfirmStep, false},
      {Back{}, WorkspaceCreationForm::kMembersStep, false},
      {Back{}, WorkspaceCreationForm::kNameStep, false},
      {Back{}, WorkspaceCreationForm::kNameStep, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    state.workspace_creation->error = "shown";
    const bool is_back = cases[i].message.get_if<Back>() != nullptr;
    EXPECT_EQ(!form(cases[i].message).actions().empty(), cases[i].starts_a_request);
    EXPECT_EQ(state.workspace_creation->step, cases[i].step);
    EXPECT_EQ(state.workspace_creation->error.has_value(), !is_back);
  }
}

TEST(WorkspaceSlugTest, ThreeCharactersOfLowerCaseLettersAndDigitsFollowTheName) {
  std::mt19937_64 random{42};
  std::set<char> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string slug = workspace_slug("Acme Labs!", random);
    ASSERT_TRUE(std::regex_match(slug, std::regex("acme-labs-[a-z0-9]{3}"))) << slug;
    seen.insert(slug.end() - 3, slug.end());
  }
  EXPECT_EQ(seen.size(), 36u) << "every letter and digit is drawn";
  const std::string bare = workspace_slug("!!!", random);
  EXPECT_TRUE(std::regex_match(bare, std::regex("[a-z0-9]{3}"))) << bare;
}

// ---- The workspace role and sign-out ----

TEST_F(ModalDispatchTest, AWorkspaceRoleAppliesToTheWorkspaceItWasAskedFor) {
  struct Row {
    std::string name;
    std::optional<std::string> current;
    std::string asked_for;
    std::string expected_o1;
    std::string expected_o2;
  };
  const Row rows[] = {
      {"current workspace", "o1", "o1", "viewer", "editor"},
      {"switched away meanwhile", "o2", "o1", "owner", "editor"},
      {"no workspace", std::nullopt, "o1", "owner", "editor"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AppState roles = make_state();
    roles.current_org_id = row.current;
    (void)roles.update(sm::OrgRoleLoaded{row.asked_for, std::string("viewer")});
    EXPECT_EQ(roles.organizations[0].effective_role, row.expected_o1);
    EXPECT_EQ(roles.organizations[1].effective_role, row.expected_o2);
  }
  base::LogCapture capture("app::state::update::modals=warn");
  (void)send(sm::OrgRoleLoaded{"o1", std::unexpected(std::string("HTTP 500"))});
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "Failed to load org role: HTTP 500");
}

TEST_F(ModalDispatchTest, SignOutLeavesNoWorkspaceDataButTheAccessDialogAndCreationForm) {
  (void)send(sm::OpenInviteDialog{AccessResource{"space", "s1", "Team"}});
  (void)send(sm::WorkspaceCreationMessage{WorkspaceCreationMessage{creation_message::Reset{}}});
  (void)send(sm::WorkspaceMenuAction{0});
  (void)send(sm::WorkspaceMenuAction{1});
  (void)send(sm::OpenWorkspaceSwitcher{});
  (void)send(sm::OpenManagementPanel{});
  state.workspace_menu_open = true;
  state.open_document_id = "d1";
  state.selected_collection_id = "c1";
  state.selected_space_id = "s1";
  state.navigation_histories["o1"] = NavigationHistory{};
  state.show_ftue = true;
  state.switcher_request = true;

  EXPECT_TRUE(send(sm::SignOut{}).actions().empty());

  EXPECT_FALSE(state.workspace_menu_open);
  EXPECT_FALSE(state.members_dialog || state.preferences_dialog || state.workspace_switcher || state.management_panel);
  EXPECT_TRUE(state.invite_dialog && state.workspace_creation) << "left on screen";
  EXPECT_FALSE(state.sync_manager);
  EXPECT_TRUE(state.organizations.empty() && state.spaces.empty() && state.collections.empty() &&
              state.documents.empty() && state.navigation_histories.empty());
  EXPECT_FALSE(state.current_org_id || state.selected_space_id || state.selected_collection_id ||
               state.open_document_id || state.selected_view || state.user_id || state.switcher_request);
  EXPECT_FALSE(state.show_ftue);
  EXPECT_EQ(state.sync_status, sync_lib::SyncStatus::Disconnected);

  // The dialog still takes the answers to what it asked.
  (void)send(sm::AccessListLoaded{ResourceKey{"space", "s1"}, AccessList{{}, 4}});
  EXPECT_EQ(state.invite_dialog->inherited_count, 4u);
}

}  // namespace
}  // namespace app::state::modal_dispatch_testing
