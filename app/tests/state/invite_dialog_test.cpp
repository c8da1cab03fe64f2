// The access dialog's state: the queue of access changes, the people search with its debounce, opening and
// retargeting, the offline refusal and the results of its tasks. The tasks' requests go to a scripted HTTP server.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "state/access_records.hpp"
#include "state/app_state.hpp"
#include "state/invite_dialog_state.hpp"
#include "runtime/runtime.hpp"
#include "state/update/modal_tasks.hpp"
#include "workspace_fixture.hpp"

namespace app::state::invite_dialog_testing {
namespace {

using json = nlohmann::json;
using Message = InviteDialogMessage;
using testing::run_task;

// Typed constants rather than a bare nullopt: update takes the optional manager as its second
// argument, and an empty one lets the tests check state changes without any request being made.
const std::optional<SharedSyncManager> kNoManager;
const std::optional<std::string> kOrg{"o1"};

// The id s1 returns in the request paths expected below, and it is also the id of the one space
// that the opening test puts in the application state, which is where that dialog's owner role
// comes from.
const ResourceTarget kSpace{resource_target::Space{"s1", "Team", "Acme"}};
const ResourceTarget kDocument{resource_target::Document{"d1", "Plan", "Acme", std::nullopt, std::nullopt}};

// The entry is not marked as the current user here. apply_access_list sets that mark by comparing
// user ids, so a test chooses who is signed in through that call's second argument.
AccessMemberEntry member(std::string user_id, std::string email, AccessRole role = AccessRole::Viewer) {
  AccessMemberEntry entry;
  entry.user_id = std::move(user_id);
  entry.email = std::move(email);
  entry.role = role;
  return entry;
}

// An invitation has an e-mail but no user id, so messages that name a user id cannot reach it; it
// is withdrawn by its address.
AccessMemberEntry invitation(std::string email) {
  AccessMemberEntry entry;
  entry.email = std::move(email);
  entry.pending = true;
  return entry;
}

// The name is built in its own statement because user_id is moved in the return: reading it inside
// the braces after the move would give a moved-from string. The text has to equal the name that
// grant builds.
UserSearchRow person(std::string user_id, std::string email) {
  std::string name = "Name of " + user_id;
  return {std::nullopt, std::move(user_id), std::move(name), std::move(email), std::nullopt};
}

// user_id is copied, not moved, because the next element of the braced list reads it again to
// build the name.
PendingAccessChange grant(std::string user_id, std::string email, AccessRole role = AccessRole::Viewer) {
  return {access_change::Grant{std::nullopt, user_id, "Name of " + user_id, std::move(email), role}};
}

// A dialog on a space, loaded with Ann (editor), Bob (viewer) and an invitation of carl@x.org.
InviteDialogState loaded_dialog() {
  auto dialog = InviteDialogState::opened(kSpace, AccessRole::Owner, true);
  dialog.apply_access_list(AccessList{{member("u-ann", "Ann@X.org", AccessRole::Editor), member("u-bob", "bob@x.org"),
                                       invitation("carl@x.org")},
                                      2},
                           "u-ann");
  return dialog;
}

// The search debounce is a task of the application runtime: one is entered while the messages are sent.
class InviteDialogTest : public ::testing::Test {
 protected:
  // The order of these two members matters. The guard is made from the runtime, so the runtime is
  // declared first; on destruction the guard goes first and leaves a runtime that still exists.
  runtime::Runtime rt{{.worker_threads = 1}};
  runtime::EnterGuard entered = rt.handle().enter();
};

// Sends the messages without a sync manager and returns the last answer.
ModalAction send(InviteDialogState& dialog, std::vector<Message> messages) {
  // The messages are applied in order, but only the last action is kept. Actions of the earlier
  // ones, with any task they hold, are dropped unrun, so what remains of those messages is their
  // effect on the dialog. An empty list returns none.
  ModalAction last = ModalAction::none();
  for (auto& message : messages) last = dialog.update(std::move(message), kNoManager, kOrg);
  return last;
}

// The picked person's search results in place, then the pick.
std::vector<Message> pick(const UserSearchRow& row) {
  // The three messages depend on their order. Results are accepted only for the text now in the
  // search field, so the query is set to the same name first. AddUser carries just an id, so the
  // name and e-mail of the queued grant come from the result row.
  return {Message{Message::QueryChanged{row.name}}, Message{Message::SearchResults{row.name, {row}}},
          Message{Message::AddUser{row.user_id}}};
}

// Each row starts from a newly loaded dialog, sends its messages and compares the entire queue,
// order included. The rows show that the queue holds the net effect per person or address and not
// a log of clicks: changing Bob to Editor and then to Owner leaves one Update to Owner.
TEST_F(InviteDialogTest, TheQueueOfChanges) {
  // Dave is neither a member nor invited in the loaded dialog, so picking him queues a grant,
  // while picking Bob, who is a member, queues nothing.
  const auto dave = person("u-dave", "dave@x.org");
  struct Row {
    std::string name;
    std::vector<Message> messages;
    std::vector<PendingAccessChange> queued;
  };
  const Row rows[] = {
      {"picking a member queues nothing", pick(person("u-bob", "bob@x.org")), {}},
      {"picking someone new queues a grant with the grant role",
       [&] {
         // The role is set before the pick so that the grant carries Commenter. The next row
         // leaves this message out and gets Viewer, the role a freshly opened dialog grants.
         auto messages = std::vector<Message>{Message{Message::SetAddRole{AccessRole::Commenter}}};
         for (auto& message : pick(dave)) messages.push_back(message);
         return messages;
       }(),
       {grant("u-dave", "dave@x.org", AccessRole::Commenter)}},
      {"picking twice queues one grant", [&] {
         // The second pick sends the query and the results again, since the first one ended the
         // search and emptied the field.
         auto messages = pick(dave);
         for (auto& message : pick(dave)) messages.push_back(message);
         return messages;
       }(),
       {grant("u-dave", "dave@x.org")}},
      {"removing a just-picked person drops the grant", [&] {
         // Dave's access exists only in the queue, so removing him cancels the grant and the
         // server hears nothing. An id without a queued grant gets a Remove instead, even one that
         // is not in the list, such as u-zed.
         auto messages = pick(dave);
         messages.push_back(Message{Message::RemoveUser{"u-dave"}});
         return messages;
       }(),
       {}},
      {"removing the e-mail of a just-picked person drops the grant", [&] {
         // This message has no user id, so the queued grant has to be found by its e-mail.
         auto messages = pick(dave);
         messages.push_back(Message{Message::RemovePendingInvite{"dave@x.org"}});
         return messages;
       }(),
       {}},
      {"changing the role of a just-picked person changes the grant", [&] {
         // The queued grant itself takes the new role. A separate Update would leave two changes
         // for one person, the first with an outdated role.
         auto messages = pick(dave);
         messages.push_back(Message{Message::ChangeRole{"u-dave", AccessRole::Editor}});
         return messages;
       }(),
       {grant("u-dave", "dave@x.org", AccessRole::Editor)}},
      {"two role changes leave one update with the last role",
       {Message{Message::ChangeRole{"u-bob", AccessRole::Editor}}, Message{Message::ChangeRole{"u-bob", AccessRole::Owner}}},
       {{access_change::Update{"u-bob", AccessRole::Owner}}}},
      {"a role change of nobody still queues an update",
       {Message{Message::ChangeRole{"u-nobody", AccessRole::Editor}}},
       {{access_change::Update{"u-nobody", AccessRole::Editor}}}},
      {"removing a member queues a removal", {Message{Message::RemoveUser{"u-bob"}}}, {{access_change::Remove{"u-bob"}}}},
      {"removing nobody still queues a removal", {Message{Message::RemoveUser{"u-zed"}}}, {{access_change::Remove{"u-zed"}}}},
      {"an e-mail is trimmed and lower-cased",
       {Message{Message::SetAddRole{AccessRole::Editor}}, Message{Message::QueryChanged{"  Dora@X.Org "}},
        Message{Message::InviteByEmail{}}},
       {{access_change::Invite{"dora@x.org", AccessRole::Editor}}}},
      {"the same e-mail twice is queued once",
       {Message{Message::QueryChanged{"dora@x.org"}}, Message{Message::InviteByEmail{}},
        Message{Message::QueryChanged{"DORA@x.org"}}, Message{Message::InviteByEmail{}}},
       {{access_change::Invite{"dora@x.org"}}}},
      {"an e-mail needs an @ and a dot",
       {Message{Message::QueryChanged{"dora@xorg"}}, Message{Message::InviteByEmail{}},
        Message{Message::QueryChanged{"dora.x.org"}}, Message{Message::InviteByEmail{}}},
       {}},
      {"a member's e-mail in any case is not invited again",
       {Message{Message::QueryChanged{"ann@x.org"}}, Message{Message::InviteByEmail{}}},
       {}},
      {"removing a just-queued e-mail drops the invitation",
       {Message{Message::QueryChanged{"dora@x.org"}}, Message{Message::InviteByEmail{}},
        Message{Message::RemovePendingInvite{"dora@x.org"}}},
       {}},
      {"removing an invitation queues its withdrawal",
       {Message{Message::RemovePendingInvite{"carl@x.org"}}},
       {{access_change::RemovePending{"carl@x.org"}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh dialog for each row, as the queue and the member list would otherwise carry over
    // from the row before.
    auto dialog = loaded_dialog();
    (void)send(dialog, row.messages);
    EXPECT_EQ(dialog.pending_changes, row.queued);
    // Picking and inviting always end the search.
    EXPECT_EQ(dialog.search_query, "");
    // This also covers the addresses that are refused: after dora.x.org nothing is queued, yet the
    // search field is emptied just the same.
    EXPECT_FALSE(dialog.results_shown);
  }

  // The rows above check the queue; this part checks the visible list. It starts with Ann, Bob and
  // Carl's invitation, and the two removals leave one entry although nothing has been saved.
  auto dialog = loaded_dialog();
  (void)send(dialog, {Message{Message::ChangeRole{"u-bob", AccessRole::Editor}}, Message{Message::RemoveUser{"u-bob"}},
                      Message{Message::RemovePendingInvite{"carl@x.org"}}});
  // ASSERT and not EXPECT, because the next lines index the first entry and must not run on an
  // empty list.
  ASSERT_EQ(dialog.members.size(), 1u) << "removed entries leave the list at once";
  EXPECT_EQ(dialog.members[0].user_id, "u-ann");
  EXPECT_TRUE(dialog.members[0].is_current_user);
}

TEST_F(InviteDialogTest, SavingClosingAndTheOfflineRefusal) {
  auto dialog = loaded_dialog();
  // With an empty queue Save just closes. With changes queued it sets saving and the dialog waits
  // for the results, as SaveResults shows.
  EXPECT_TRUE(send(dialog, {Message{Message::Save{}}}).is_close()) << "nothing to save";
  EXPECT_TRUE(send(dialog, {Message{Message::Cancel{}}}).is_close());
  EXPECT_TRUE(send(dialog, {Message{Message::Dismiss{}}}).is_close());
  EXPECT_TRUE(std::holds_alternative<modal_action::Back>(send(dialog, {Message{Message::BackToWorkspace{}}}).value));
  const resource_target::Space parent{"s9", "Parent", "Acme"};
  // The update does not switch the dialog to the parent itself. It answers with an action that
  // carries the target, and the caller acts on it.
  auto moved = send(dialog, {Message{Message::GoToSpace{parent}}});
  ASSERT_TRUE(std::holds_alternative<modal_action::OpenAccess>(moved.value));
  EXPECT_EQ(std::get<modal_action::OpenAccess>(moved.value).target, ResourceTarget{parent});

  // Offline: the changes of access are refused before the update, the rest goes through.
  dialog.saving = true;
  // refuse_offline returns true when the message must not go on to update; its second argument
  // tells whether there is a connection. The messages listed here are refused without one and pass
  // with one.
  for (const Message& refused :
       {Message{Message::InviteByEmail{}}, Message{Message::ChangeRole{"u", AccessRole::Editor}},
        Message{Message::RemoveUser{"u"}}, Message{Message::RemovePendingInvite{"e"}}, Message{Message::Save{}},
        Message{Message::AddRoleAccess{}}, Message{Message::ChangeRoleLevel{"r", "editor"}},
        Message{Message::RemoveRoleAccess{"r"}}}) {
    // Cleared in each round, so that every message has to set the notice itself and cannot pass on
    // the text left by the one before.
    dialog.notice.reset();
    EXPECT_TRUE(dialog.refuse_offline(refused, false));
    EXPECT_EQ(dialog.notice, "You're offline. Reconnect to make permission changes.");
    // A refused message produces no save results that could end the saving state later, so the
    // refusal has to clear it.
    EXPECT_FALSE(dialog.saving);
    EXPECT_FALSE(dialog.refuse_offline(refused, true));
  }
  // The loop above leaves its last notice behind. It is cleared here so that the check further
  // down proves that none of the allowed messages sets one.
  dialog.notice.reset();
  for (const Message& allowed : pick(person("u-dave", "dave@x.org"))) EXPECT_FALSE(dialog.refuse_offline(allowed, false));
  EXPECT_FALSE(dialog.refuse_offline(Message{Message::SetAddRole{AccessRole::Editor}}, false));
  EXPECT_FALSE(dialog.refuse_offline(Message{Message::SelectRole{"r1"}}, false));
  EXPECT_EQ(dialog.notice, std::nullopt);
  (void)send(dialog, pick(person("u-dave", "dave@x.org")));
  // Picking changes only the local queue, so it works without a connection; Save, which would send
  // the queue, is among the refused messages.
  EXPECT_EQ(dialog.pending_changes, (std::vector<PendingAccessChange>{grant("u-dave", "dave@x.org")}))
      << "picking still queues a grant offline";
}

TEST_F(InviteDialogTest, SaveResults) {
  const auto queued = [] {
    auto dialog = loaded_dialog();
    (void)send(dialog, {Message{Message::RemoveUser{"u-bob"}}, Message{Message::QueryChanged{"dora@x.org"}},
                        Message{Message::InviteByEmail{}}, Message{Message::ChangeRole{"u-ann", AccessRole::Viewer}}});
    (void)send(dialog, {Message{Message::Save{}}});
    EXPECT_TRUE(dialog.saving);
    return dialog;
  };
  using sync_lib::BatchChangeResult;

  // Each result holds an index, whether it succeeded and an optional error text. The dialog closes
  // when no result reports a failure.
  auto all_made = queued();
  EXPECT_TRUE(all_made.apply_save_results(AccessSaveResults{{0, true, std::nullopt}, {1, true, std::nullopt}, {2, true, std::nullopt}})
                  .is_close());
  auto no_results = queued();
  EXPECT_TRUE(no_results.apply_save_results(AccessSaveResults{}).is_close()) << "an empty list counts as success";

  // One change failed: it stays queued alone, so that saving again does not send the others twice.
  auto one_failed = queued();
  EXPECT_FALSE(one_failed
                   .apply_save_results(AccessSaveResults{
                       {0, true, std::nullopt}, {1, false, "invitation refused"}, {2, true, std::nullopt}})
                   .is_close());
  EXPECT_FALSE(one_failed.saving);
  EXPECT_EQ(one_failed.save_errors, (std::vector<std::string>{"invitation refused"}));
  EXPECT_EQ(one_failed.pending_changes,
            (std::vector<PendingAccessChange>{{access_change::Invite{"dora@x.org", AccessRole::Viewer}}}));

  // Failure is judged by the success flag, not by the presence of a text: all three changes stay
  // queued, though only the second one has a message to show.
  auto silent = queued();
  (void)silent.apply_save_results(AccessSaveResults{{0, false, std::nullopt}, {1, false, "no"}, {2, false, std::nullopt}});
  EXPECT_EQ(silent.save_errors, (std::vector<std::string>{"no"})) << "failures without a text add none";
  EXPECT_EQ(silent.pending_changes.size(), 3u);

  // Here the request as a whole failed, so there is no result per change. The entire queue is kept
  // for another attempt and a single prefixed error is shown.
  auto whole = queued();
  (void)whole.apply_save_results(std::unexpected(std::string("Network error: HTTP 500: down")));
  EXPECT_EQ(whole.save_errors, (std::vector<std::string>{"Failed to save changes: Network error: HTTP 500: down"}));
  EXPECT_EQ(whole.pending_changes.size(), 3u);
}

TEST_F(InviteDialogTest, ResultsOfTheLoads) {
  // A dialog counts as loading from the moment it is opened, before any answer arrives. Both a
  // failed and a successful list end that state.
  auto dialog = InviteDialogState::opened(kSpace, AccessRole::Editor, true);
  EXPECT_TRUE(dialog.loading);
  dialog.apply_access_list(std::unexpected(std::string("Network error: HTTP 403: no")), "u-ann");
  EXPECT_FALSE(dialog.loading);
  EXPECT_FALSE(dialog.may_manage);
  EXPECT_EQ(dialog.notice, "Failed to load access list: Network error: HTTP 403: no");
  // A later successful load removes the notice of the failed one. The signed-in user is now u-bob,
  // so the mark belongs to the second entry, and the 4 becomes the inherited count.
  dialog.apply_access_list(AccessList{{member("u-ann", "a@x"), member("u-bob", "b@x"), invitation("c@x")}, 4}, "u-bob");
  EXPECT_EQ(dialog.notice, std::nullopt);
  EXPECT_EQ(dialog.inherited_count, 4u);
  EXPECT_EQ(dialog.members[0].is_current_user, false);
  EXPECT_EQ(dialog.members[1].is_current_user, true);
  EXPECT_EQ(dialog.members[2].is_current_user, false) << "an invitation has no user id";

  dialog.apply_role_overrides(RoleAccessList{{"r1", "Ops", "ops", "editor", "t"}});
  EXPECT_EQ(dialog.role_overrides, (std::vector<RoleOverrideRow>{{"r1", "Ops", "ops", "editor", "t"}}));
  // A failed reload sets the error but keeps the rows loaded before, so the user does not lose
  // sight of the existing overrides.
  dialog.apply_role_overrides(std::unexpected(std::string("Network error: x")));
  EXPECT_EQ(dialog.override_error, "Network error: x");
  EXPECT_EQ(dialog.role_overrides.size(), 1u);
  dialog.apply_workspace_roles(std::vector<sync_lib::OrgRoleEntry>{{"r1", "Ops", "ops", false}});
  // A failed load of the workspace's roles leaves the earlier list in place; the one role from the
  // line above is still there.
  dialog.apply_workspace_roles(std::unexpected(std::string("ignored")));
  EXPECT_EQ(dialog.workspace_roles.size(), 1u);
  // With an error text the change did not happen, so the text is kept and no reload is started.
  // Passing nullopt means success and clears the error; given a manager, it also returns the
  // reload task, as a later test shows.
  EXPECT_TRUE(dialog.apply_role_override_change("Network error: HTTP 404: gone", kNoManager).actions().empty());
  EXPECT_EQ(dialog.override_error, "Network error: HTTP 404: gone");
  (void)dialog.apply_role_override_change(std::nullopt, kNoManager);
  EXPECT_EQ(dialog.override_error, std::nullopt);
}

// These tests run the tasks against the scripted server of the fixture: answer runs a task with
// the given replies and returns its message, and sent returns the requests made since it was last
// called. Each check of sent therefore covers only the steps after the previous one.
class InviteDialogTasksTest : public testing::WorkspaceFixture {
 protected:
  // The first request of each of the task's messages, in the order the server got them.
  template <class Result>
  const Result& only(const StateMessage& message) {
    // Yields null when the message holds another type. The EXPECT below records that failure but
    // does not stop the test.
    const auto* result = message.get_if<Result>();
    EXPECT_NE(result, nullptr) << "message " << message.index();
    // The function returns a reference, so the fallback needs to outlive the call; a plain local
    // would leave the caller with a dangling one. Result must be default constructible for this.
    static const Result none{};
    return result != nullptr ? *result : none;
  }
};

// The tasks are counted here but not run, so no request needs an answer. The second half changes
// the dialog by hand and then moves it to another resource, to show which fields survive.
TEST_F(InviteDialogTasksTest, OpeningLoadsWhatTheResourceNeeds) {
  AppState state;
  state.sync_manager = sync_manager;
  state.sync_status = sync_lib::SyncStatus::Connected;
  // The caller's role on a space is looked up in this list by id. The document and the workspace
  // have no role in this state, so their dialogs fall back to Viewer.
  state.spaces = {[] {
    op_schema::Space space;
    space.id = "s1";
    space.effective_role = "owner";
    return space;
  }()};

  struct Row {
    std::string name;
    ResourceTarget target;
    std::optional<std::string> workspace;
    std::size_t loads;
    AccessRole role;
  };
  // A space adds two loads to its access list: its role overrides, and the roles of the current
  // workspace to choose from, which makes 3. Without a current workspace the last one cannot be
  // asked for, which leaves 2.
  const Row rows[] = {
      {"a document: the access list only", kDocument, "o1", 1, AccessRole::Viewer},
      {"a workspace: the access list only", ResourceTarget{resource_target::Workspace{"o1", "Acme"}}, "o1", 1,
       AccessRole::Viewer},
      {"a space: its overrides and the workspace's roles too", kSpace, "o1", 3, AccessRole::Owner},
      {"a space without a current workspace: no roles", kSpace, std::nullopt, 2, AccessRole::Owner},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state.current_org_id = row.workspace;
    auto task = invite_dialog::open(state, row.target);
    EXPECT_EQ(task.actions().size(), row.loads);
    ASSERT_TRUE(state.invite_dialog);
    EXPECT_EQ(state.invite_dialog->caller_role, row.role) << "a missing role is a viewer's";
    EXPECT_EQ(state.invite_dialog->may_manage, row.role == AccessRole::Owner);
    EXPECT_TRUE(state.invite_dialog->online);
    EXPECT_TRUE(state.invite_dialog->loading);
  }

  // Retargeting keeps the roles tab's choices and loads only the new resource's list.
  auto& dialog = *state.invite_dialog;
  // Every field gets a value that differs from that of a new dialog, so a field that is kept can
  // be told from one that is reset.
  dialog.new_override_role = "r2";
  dialog.new_override_level = "editor";
  dialog.workspace_roles = {{"r2", "Ops", "ops", false}};
  dialog.pending_changes = {{access_change::Remove{"u"}}};
  dialog.role_overrides = {{"r2", "Ops", "ops", "viewer", "t"}};
  dialog.grant_role = AccessRole::Editor;
  dialog.tab = 1;
  dialog.loading = false;
  // Queued changes, overrides and the grant role belong to the old space and must not be applied
  // to the document, so they are reset. The role list and the choices made from it belong to the
  // workspace and stay valid.
  auto task = invite_dialog::retarget(state, kDocument);
  EXPECT_EQ(task.actions().size(), 1u);
  EXPECT_EQ(dialog.target, kDocument);
  EXPECT_EQ(dialog.new_override_role, "r2");
  EXPECT_EQ(dialog.new_override_level, "editor");
  EXPECT_EQ(dialog.workspace_roles.size(), 1u);
  EXPECT_TRUE(dialog.pending_changes.empty());
  EXPECT_TRUE(dialog.role_overrides.empty());
  EXPECT_EQ(dialog.grant_role, AccessRole::Viewer);
  EXPECT_EQ(dialog.tab, 0);
  EXPECT_TRUE(dialog.loading);
  // The last row above opened the space as Owner, so Viewer here shows that the role is worked out
  // again for the new target.
  EXPECT_EQ(dialog.caller_role, AccessRole::Viewer);

  // Without a manager the dialog still opens, but no task exists that could deliver a list, so it
  // stays in the loading state.
  state.sync_manager.reset();
  EXPECT_TRUE(invite_dialog::open(state, kSpace).actions().empty()) << "without a sync manager nothing loads";
  EXPECT_TRUE(state.invite_dialog->loading);
}

// Typing starts a delay whose end sends a RunSearch message back to the dialog. The test collects
// those messages first and delivers them after the last keystroke, as happens when someone types
// faster than the delay.
TEST_F(InviteDialogTasksTest, OneSearchPerSettledQuery) {
  auto dialog = InviteDialogState::opened(kSpace, AccessRole::Owner, true);
  std::vector<StateMessage> debounced;
  for (const char* typed : {"a", "an", " ann "}) {
    auto action = dialog.update(Message{Message::QueryChanged{typed}}, manager(), kOrg);
    EXPECT_TRUE(dialog.searching);
    for (auto& message : run_task(action.take_task())) debounced.push_back(std::move(message));
  }
  // Each keystroke yields its own message, so earlier delays are not cancelled; outdated ones are
  // sorted out when they arrive.
  ASSERT_EQ(debounced.size(), 3u);
  server.script(json::array({{{"status", 200},
                              {"body", R"([{"id":"u1","name":"Ann","email":"ann@x.org","picture":""},)"
                                       R"({"id":"u2","name":"Anna","email":"anna@x.org","picture":"https://p/2.png"}])"}}}));
  std::vector<StateMessage> results;
  // The field now holds " ann ", which is trimmed to "ann". The messages for "a" and "an" no
  // longer match and give an empty task; the third one sends the request.
  for (auto& message : debounced) {
    auto* wrapped = message.get_if<state_message::InviteDialogMessage>();
    ASSERT_NE(wrapped, nullptr);
    for (auto& result : run_task(dialog.update(wrapped->message, manager(), kOrg).take_task())) {
      results.push_back(std::move(result));
    }
  }
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/users/search?q=ann&org_id=o1"}));
  ASSERT_EQ(results.size(), 1u);
  // An answer for an older text is dropped; the current one fills the list.
  (void)dialog.update(Message{Message::SearchResults{"an", {person("u9", "x@x")}}}, manager(), kOrg);
  EXPECT_TRUE(dialog.search_results.empty());
  (void)dialog.update(results[0].get_if<state_message::InviteDialogMessage>()->message, manager(), kOrg);
  // An empty picture string in the answer is read as no picture, while Anna's address is kept.
  EXPECT_EQ(dialog.search_results, (std::vector<UserSearchRow>{{std::nullopt, "u1", "Ann", "ann@x.org", std::nullopt},
                                                               {std::nullopt, "u2", "Anna", "anna@x.org", "https://p/2.png"}}));
  EXPECT_FALSE(dialog.searching);
  EXPECT_TRUE(dialog.results_shown);

  // A failed search finds nobody; without a workspace or a sync manager the search says why.
  server.script(json::array({{{"status", 500}, {"body", "down"}}}));
  // The failure is not passed on as an error: the task answers with an empty result list for the
  // same query, so the dialog ends its search in the usual way.
  const auto failed = run_task(update::modals::user_search_task(sync_manager, "o1", "ann"));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].get_if<state_message::InviteDialogMessage>()->message ==
              (Message{Message::SearchResults{"ann", {}}}));
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/users/search?q=ann&org_id=o1"}));
  (void)dialog.update(Message{Message::RunSearch{"ann"}}, manager(), std::nullopt);
  // These two reasons are set by the update itself when the workspace or the manager is missing,
  // before any request could be made.
  EXPECT_EQ(dialog.search_error, "No workspace selected");
  (void)dialog.update(Message{Message::RunSearch{"ann"}}, kNoManager, kOrg);
  EXPECT_EQ(dialog.search_error, "Not connected");
  EXPECT_FALSE(dialog.searching);

  // A query of spaces empties the results without a request.
  EXPECT_TRUE(dialog.update(Message{Message::QueryChanged{"   "}}, manager(), kOrg).take_task().actions().empty());
  // Spaces are trimmed to nothing, so there is no debounce task, and the two people found earlier
  // are cleared at once.
  EXPECT_TRUE(dialog.search_results.empty());
  EXPECT_FALSE(dialog.results_shown);
  EXPECT_TRUE(sent().empty());
}

TEST_F(InviteDialogTasksTest, TheLoadsAndActionsSendAndReadTheirAnswers) {
  // The role is written with a capital on purpose. Role names are matched exactly, so "Owner" is
  // not recognised and the entry falls back to Viewer, the lesser right.
  const std::string list = R"([{"email":"a@x","user_id":"u1","role":"Owner","granted_at":"t","pending":false}])";
  struct Row {
    std::string name;
    json answers;
    std::variant<AccessList, std::string> expected;
  };
  // The replies are listed in the order of the requests, first the access list, then the inherited
  // count. Both must be readable: a count of -1 or 2.5 discards a list that was fine by itself.
  const Row rows[] = {
      {"both answered; a capitalised role is a viewer's",
       json::array({{{"status", 200}, {"body", list}}, {{"status", 200}, {"body", R"({"count":2})"}}}),
       AccessList{{[] {
                     auto entry = member("u1", "a@x");
                     return entry;
                   }()},
                  2}},
      {"a negative count fails the load", json::array({{{"status", 200}, {"body", list}}, {{"status", 200}, {"body", R"({"count":-1})"}}}),
       std::string("Network error: error decoding response body")},
      {"a fractional count fails the load",
       json::array({{{"status", 200}, {"body", list}}, {{"status", 200}, {"body", R"({"count":2.5})"}}}),
       std::string("Network error: error decoding response body")},
      {"an entry without pending fails the load",
       json::array({{{"status", 200}, {"body", R"([{"email":"a@x","role":"viewer","granted_at":"t"}])"}},
                    {{"status", 200}, {"body", R"({"count":2})"}}}),
       std::string("Network error: error decoding response body")},
      {"both failing: the list's text",
       json::array({{{"status", 403}, {"body", "list refused"}}, {{"status", 500}, {"body", "count down"}}}),
       std::string("Network error: HTTP 403: list refused")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The id contains a space to check the escaping: "s 1" has to appear as s%201 in both paths.
    const auto message = answer(update::modals::load_permissions_task(sync_manager, "space", "s 1"), row.answers);
    // Checked for every row, so the count is requested even when the list has been refused; in the
    // last row both fail and the list's error is the one reported.
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/permissions/space/s%201",
                                                "GET /api/permissions/space/s%201/inherited-count"}));
    const auto& loaded = only<state_message::AccessListLoaded>(message);
    if (const auto* list_expected = std::get_if<AccessList>(&row.expected)) {
      ASSERT_TRUE(loaded.outcome) << loaded.outcome.error();
      EXPECT_EQ(*loaded.outcome, *list_expected);
    } else {
      ASSERT_FALSE(loaded.outcome);
      EXPECT_EQ(loaded.outcome.error(), std::get<std::string>(row.expected));
    }
  }

  // The save sends the queue in order; a Grant sends only its user id and role.
  auto dialog = loaded_dialog();
  (void)send(dialog, pick(person("u-dave", "dave@x.org")));
  (void)send(dialog, {Message{Message::RemoveUser{"u-bob"}}, Message{Message::RemovePendingInvite{"carl@x.org"}},
                      Message{Message::ChangeRole{"u-ann", AccessRole::Commenter}}});
  // The reply covers only index 0 of the four changes sent. The task hands the results on as they
  // are and does not fill in the rest; judging them is left to apply_save_results.
  const auto saved = answer(dialog.update(Message{Message::Save{}}, manager(), kOrg).take_task(),
                            json::array({{{"status", 200}, {"body", R"({"results":[{"index":0,"success":true}]})"}}}));
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"(POST /api/permissions/space/s1/batch {"changes":[{"action":"grant","user_id":"u-dave","role":"viewer"},)"
                        R"({"action":"remove","user_id":"u-bob"},{"action":"remove_pending","email":"carl@x.org"},)"
                        R"({"action":"update","user_id":"u-ann","role":"commenter"}]})"}));
  EXPECT_EQ(only<state_message::AccessChangesSaved>(saved).outcome,
            (Outcome<AccessSaveResults>{AccessSaveResults{{0, true, std::nullopt}}}));

  // Role overrides: an action then, on success, the reload.
  (void)send(dialog, {Message{Message::AddRoleAccess{}}});
  EXPECT_TRUE(sent().empty()) << "no role chosen";
  (void)send(dialog, {Message{Message::SelectRole{"r1"}}, Message{Message::SetRoleLevel{"editor"}}});
  // A 204 has no body, so success is read from the status alone and the message carries no error.
  const auto granted = answer(dialog.update(Message{Message::AddRoleAccess{}}, manager(), kOrg).take_task(),
                              json::array({{{"status", 204}}}));
  EXPECT_EQ(only<state_message::RoleAccessChangeCompleted>(granted).error, std::nullopt);
  const auto reloaded = answer(dialog.apply_role_override_change(std::nullopt, manager()),
                               json::array({{{"status", 200}, {"body", "[]"}}}));
  EXPECT_EQ(only<state_message::RoleAccessLoaded>(reloaded).outcome, (Outcome<RoleAccessList>{RoleAccessList{}}));
  // The removal reports through the same message as the grant, so apply_role_override_change
  // handles both; a 404 arrives there as the error text.
  const auto removed = answer(dialog.update(Message{Message::RemoveRoleAccess{"r1"}}, manager(), kOrg).take_task(),
                              json::array({{{"status", 404}, {"body", "no override"}}}));
  EXPECT_EQ(only<state_message::RoleAccessChangeCompleted>(removed).error, "Network error: HTTP 404: no override");
  // The roles come from the larger answer about the workspace's members, of which only the roles
  // part is used. Fields are read by name: the answer puts slug before name, the expected entry
  // has them the other way round.
  const auto roles = answer(update::modals::load_access_dialog_roles_task(sync_manager, "o1"),
                            json::array({{{"status", 200},
                                          {"body", R"({"members":[],"pending_roles":[],"roles":[{"id":"r1","slug":"ops",)"
                                                   R"("name":"Ops","is_built_in":false}],"caller_role_slug":"owner"})"}}}));
  EXPECT_EQ(only<state_message::InviteDialogMembersLoaded>(roles).outcome,
            (Outcome<std::vector<sync_lib::OrgRoleEntry>>{std::vector<sync_lib::OrgRoleEntry>{{"r1", "Ops", "ops", false}}}));
  // The four requests since the last check, in order: the grant, the reload after it, the removal
  // and the workspace's roles. The failed removal is not followed by a reload.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"(POST /api/role-permissions/space/s1 {"role_id":"r1","permission_level":"editor"})",
                        "GET /api/role-permissions/space/s1", "DELETE /api/role-permissions/space/s1/r1",
                        "GET /api/orgs/o1/members-data"}));
}

}  // namespace
}  // namespace app::state::invite_dialog_testing
