// The workspace screens against the devserver with a real sync client: the members dialog invites and withdraws,
// the role editor creates, renames, fills, empties and deletes a role, and a workspace created here reaches the
// server through the sync engine, which then lists the user as its owner. The screens' tasks run as the
// application runs them and their results go back through the same apply functions the dispatch calls.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "runtime/runtime.hpp"
#include "state/members_modal_state.hpp"
#include "state/preferences_modal_state.hpp"
#include "state/update/modal_tasks.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_engine.hpp"
#include "sync_stack_local/memory_kv_store.hpp"
#include "eventually.hpp"
#include "seeded_server.hpp"
#include "workspace_fixture.hpp"

namespace app::state {
namespace {

using namespace std::chrono_literals;
using testing::run_task;

// The user all tests act as: the manager signs in with this id's token, and the seed makes it the
// owner, which both dialogs report back as caller_is_owner.
constexpr char kAlice[] = "a1000000-0000-4000-8000-000000000001";
constexpr char kBob[] = "b1000000-0000-4000-8000-000000000002";
constexpr char kOrg[] = "0a100000-0000-4000-8000-0000000000aa";

// Alice owns the workspace, Bob is a member; newcomers become members.
const std::string kSeed = fmt::format(R"({{
  "users": [{{"id": "{0}", "name": "Alice", "email": "alice@example.com"}},
            {{"id": "{1}", "name": "Bob", "email": "bob@example.com"}}],
  "organizations": [{{"id": "{2}", "name": "Acme", "slug": "acme", "default_role": "member"}}],
  "memberships": [{{"org_id": "{2}", "user_id": "{0}", "role": "owner"}},
                  {{"org_id": "{2}", "user_id": "{1}", "role": "member"}}]
}})",
                                      kAlice, kBob, kOrg);

// The screens return tasks instead of doing the work themselves. The helpers here run a task and
// pass on its messages, so a test goes through request, result and reload in the order the
// application would.
class WorkspaceDevserverTest : public ::testing::Test {
 protected:
  WorkspaceDevserverTest()
      : manager(testing::signed_in_manager(rt, server.token_for(kAlice, 600), server.sync_url(), false)) {}
  // The manager is stopped while the server still answers and before the runtime goes; both are
  // members, so they outlive this body. The manager is optional, hence the check.
  ~WorkspaceDevserverTest() override {
    if (manager) rt.block_on((*manager)->stop());
    server.stop();
  }

  // Runs a task that yields exactly one message.
  StateMessage one(toolkit::Task task) {
    auto messages = run_task(std::move(task));
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? StateMessage{state_message::NoOp{}} : std::move(messages.front());
  }

  // Hands each result to the preferences dialog as the modal dispatch does, and runs the reloads they start.
  void apply_to(PreferencesModalState& prefs, std::vector<StateMessage> messages) {
    // The vector serves as a stack: one result is taken from the back, applied, and the messages
    // of any reload it starts are added. The loop ends when no result starts another task, so on
    // return the dialog has settled.
    while (!messages.empty()) {
      // Moved out before anything is added, because the pointers below point into this message and
      // a growing vector would leave them dangling.
      auto message = std::move(messages.back());
      messages.pop_back();
      // Stays empty for results that only fill the dialog; running an empty task adds no messages.
      toolkit::Task next;
      if (auto* loaded = message.get_if<state_message::PreferencesDataLoaded>()) {
        prefs.apply_preferences_data(loaded->outcome);
      } else if (auto* members = message.get_if<state_message::RoleMembersLoaded>()) {
        prefs.apply_role_members(members->org_id, members->role_id, members->outcome);
      } else if (auto* changed = message.get_if<state_message::RoleChangeCompleted>()) {
        next = prefs.apply_role_change(changed->error, manager);
      } else if (auto* created = message.get_if<state_message::RoleCreated>()) {
        next = prefs.apply_role_created(created->outcome, manager);
      } else if (auto* found = message.get_if<state_message::RoleMemberCandidatesLoaded>()) {
        prefs.apply_candidates(found->candidates);
      } else if (auto* dialog = message.get_if<state_message::PreferencesDialogMessage>()) {
        next = prefs.update(dialog->message, manager).take_task();
      } else {
        // A result without a branch here fails the test, but the loop carries on with the rest.
        ADD_FAILURE() << "unexpected message " << message.index();
      }
      for (auto& more : run_task(std::move(next))) messages.push_back(std::move(more));
    }
  }
  // Returns only after the change and all the reloads it leads to have been applied, so a test can
  // check the dialog right after the call.
  void send(PreferencesModalState& prefs, RolesMessage message) {
    apply_to(prefs, run_task(prefs.update(std::move(message), manager).take_task()));
  }

  // The manager is built from the server and the runtime, so both have to be declared before it.
  // Being last, it is also the first to be destroyed.
  devserver::testing::SeededServer server{kSeed};
  runtime::Runtime rt{{.worker_threads = 1}};
  runtime::EnterGuard entered = rt.handle().enter();
  std::optional<SharedSyncManager> manager;
};

TEST_F(WorkspaceDevserverTest, TheMembersDialogInvitesAndWithdraws) {
  auto modal = MembersModalState::open(kOrg, "Acme");
  // Loaded data ends the exchange, while a completed change returns the task that reloads the
  // data. The caller has to run that task and apply its result too before the lists show the
  // change.
  auto apply = [&](StateMessage message) -> toolkit::Task {
    if (auto* loaded = message.get_if<state_message::MembersDataLoaded>()) {
      modal.apply_members_data(loaded->outcome);
      return {};
    }
    auto* completed = message.get_if<state_message::MemberChangeCompleted>();
    EXPECT_NE(completed, nullptr);
    EXPECT_EQ(completed->error, std::nullopt);
    return modal.apply_member_change(completed->error, manager);
  };
  (void)apply(one(update::modals::load_members_data_task(*manager, kOrg)));
  ASSERT_EQ(modal.load_error, std::nullopt);
  EXPECT_TRUE(modal.caller_is_owner);
  EXPECT_EQ(modal.members.size(), 2u);
  // The dialog preselects a role when its data loads, so the invitation below can be sent without
  // choosing one.
  ASSERT_FALSE(modal.invite_role_id.empty()) << "the default role is offered";

  (void)modal.update(members_message::EmailChanged{"  eve@example.com "}, manager);
  auto reload = apply(one(modal.update(members_message::SendInvite{}, manager).take_task()));
  EXPECT_FALSE(modal.busy);
  EXPECT_EQ(modal.invite_email, "");
  (void)apply(one(std::move(reload)));
  ASSERT_EQ(modal.pending_invitations.size(), 1u);
  EXPECT_EQ(modal.pending_invitations[0].email, "eve@example.com");
  EXPECT_EQ(modal.pending_invitations[0].role_slug, "member");

  // Withdrawing needs the invitation's id, which is known only from the reloaded list. As with
  // sending, the list changes with the reload and not with the completed change.
  reload = apply(one(modal.update(members_message::RevokeInvite{modal.pending_invitations[0].id}, manager).take_task()));
  (void)apply(one(std::move(reload)));
  EXPECT_TRUE(modal.pending_invitations.empty());
}

TEST_F(WorkspaceDevserverTest, ARoleIsCreatedRenamedFilledEmptiedAndDeleted) {
  auto prefs = PreferencesModalState::open(kOrg);
  apply_to(prefs, run_task(update::modals::load_preferences_task(*manager, kOrg)));
  ASSERT_TRUE(prefs.caller_is_owner);
  // Counted rather than fixed, so the test holds however many roles the server starts a workspace
  // with.
  const std::size_t builtin_roles = prefs.roles.size();

  send(prefs, roles_message::CreateRole{});
  ASSERT_TRUE(prefs.role_editor);
  // Copied, because the editor is gone after the deletion and the id is still needed to check that
  // the role is too.
  const std::string role_id = prefs.role_editor->role_id;
  EXPECT_EQ(prefs.role_editor->name_input, "") << "a new role's editor starts empty";
  EXPECT_FALSE(prefs.role_editor->loading_members);
  ASSERT_EQ(prefs.roles.size(), builtin_roles + 1);
  // Looks the role up again on each call, since a reload may replace the rows. A missing role
  // gives an empty row, so the comparison fails instead of reading past the end.
  auto role = [&]() -> RoleRow {
    const auto found = std::ranges::find(prefs.roles, role_id, &RoleRow::id);
    return found == prefs.roles.end() ? RoleRow{} : *found;
  };
  // The stored name and the input are separate: the list shows the name the role was created with
  // while the input waits for one.
  EXPECT_EQ(role().name, "New Role");

  (void)prefs.update(roles_message::RoleNameChanged{"  Ops  "}, manager);
  // Typing only changes the input; saving sends it with the blanks around it removed, so "  Ops  "
  // is listed as "Ops".
  send(prefs, roles_message::SaveRoleName{});
  EXPECT_EQ(prefs.action_error, std::nullopt);
  EXPECT_EQ(role().name, "Ops");

  // The search ignores case: "BOB" finds Bob, and the other user does not match.
  send(prefs, roles_message::MemberSearchChanged{"BOB"});
  ASSERT_EQ(prefs.role_editor->candidates.size(), 1u);
  send(prefs, roles_message::AddRoleMember{prefs.role_editor->candidates[0].user_id});
  ASSERT_EQ(prefs.role_editor->members.size(), 1u);
  EXPECT_EQ(prefs.role_editor->members[0].user_id, kBob);
  // The count comes from the list of roles and the member from the editor, so both have to be up
  // to date after the change.
  EXPECT_EQ(role().member_count, 1);

  send(prefs, roles_message::RemoveRoleMember{kBob});
  EXPECT_TRUE(prefs.role_editor->members.empty());
  // Asked of the manager directly, because the role's editor can show that Bob left but not which
  // role he has now.
  const auto data = rt.block_on((*manager)->get_members_data(kOrg)).value();
  const auto bob = std::ranges::find(data.members, std::string{kBob}, &sync_lib::OrgMemberEntry::user_id);
  ASSERT_NE(bob, data.members.end());
  // The fallback is no role's id, so a workspace without a default role fails here instead of
  // comparing two empty values.
  EXPECT_EQ(bob->role_id, data.default_role_id.value_or("?")) << "moved to the default role";

  // The request only asks for confirmation; the deletion itself needs the second message.
  send(prefs, roles_message::RequestDeleteRole{});
  send(prefs, roles_message::ConfirmDeleteRole{});
  EXPECT_FALSE(prefs.role_editor) << "a deletion goes back to the list";
  EXPECT_EQ(prefs.roles.size(), builtin_roles);
  // Checked by id as well as by count, since the count alone would also be right if another role
  // had been deleted.
  EXPECT_EQ(std::ranges::count(prefs.roles, role_id, &RoleRow::id), 0);
}

TEST_F(WorkspaceDevserverTest, ANewWorkspaceSyncsAndListsItsCreatorAsOwner) {
  // The engine is started from within the runtime. The manager is passed as an argument rather
  // than captured, because a coroutine keeps its parameters in its frame but not its lambda's
  // captures.
  rt.block_on([](SyncManager& manager) -> runtime::Task<void> {
    manager.client()->start_engine();
    co_return;
  }(**manager));
  const auto created = one(update::modals::create_workspace_task(*manager, "Team A", "team-a-k2p"));
  const auto* creation = created.get_if<state_message::WorkspaceCreationMessage>();
  ASSERT_NE(creation, nullptr);
  // The result is nested: the state message wraps the creation dialog's message, which holds
  // either the new workspace's id or an error text.
  const auto* outcome = creation->message.get_if<creation_message::Created>();
  ASSERT_NE(outcome, nullptr);
  ASSERT_TRUE(outcome->outcome.has_value()) << outcome->outcome.error();
  const std::string org_id = *outcome->outcome;

  // The restart has nothing to report, so its task ends with a message that changes nothing.
  EXPECT_NE(one(update::modals::restart_sync_task(*manager)).get_if<state_message::NoOp>(), nullptr);
  // The engine pushes the creation after its restart; the server's acknowledgement clears it from the unsynced log.
  const auto& store = *(*manager)->local_store();
  // The push runs in the background, so the log is polled until it is empty. Without this wait the
  // list below could be asked for before the server knows the workspace.
  EXPECT_TRUE(varlo_test::eventually([&] { return sync_lib::op_log_reader::read_unsynced_entries(store).value().empty(); }))
      << "acknowledged";

  const auto listed = one(update::modals::load_user_orgs_task(*manager));
  const auto* orgs = listed.get_if<state_message::UserOrganizationsLoaded>();
  ASSERT_NE(orgs, nullptr);
  ASSERT_TRUE(orgs->outcome.has_value()) << orgs->outcome.error();
  const auto found = std::ranges::find(*orgs->outcome, org_id, &sync_lib::UserOrgEntry::org_id);
  ASSERT_NE(found, orgs->outcome->end());
  EXPECT_EQ(found->org_name, "Team A");
  EXPECT_EQ(found->org_slug, "team-a-k2p");
  // The creation named only a title and a slug, so the owner role comes from the creation itself
  // and not from anything this test set.
  EXPECT_EQ(found->role_slug, "owner");
}

}  // namespace
}  // namespace app::state
