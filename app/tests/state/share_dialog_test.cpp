// The share dialog's state without a server: who may make which change, the offline refusal, how a listed person is
// named by the key its messages carry, and what the answers of the access list and of a change do. A change that is
// sent shows as a change in flight (its task is built, not run).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/share_dialog_state.hpp"
#include "sync_manager_fixture.hpp"

namespace app::state::share_dialog_testing {
namespace {

namespace share = ui::share_dialog::share_message;

// Someone invited but not yet a member has no user id. The mark for the signed-in user is not set
// here; apply_access_list sets it, or a test does so by hand.
AccessMemberEntry person(std::optional<std::string> user_id, std::string email, AccessRole role, bool pending = false) {
  AccessMemberEntry entry;
  entry.user_id = std::move(user_id);
  entry.email = std::move(email);
  entry.role = role;
  entry.pending = pending;
  return entry;
}

class ShareDialogTest : public testing::SyncManagerFixture {
 protected:
  // Starts as if the list had already arrived, with one member and one pending invitation.
  // Messages name the first by user id, "u-bob", and the second, who has none, by e-mail address.
  ShareDialogTest() {
    dialog.people = {person("u-bob", "bob@example.com", AccessRole::Editor),
                     person(std::nullopt, "dora@example.com", AccessRole::Viewer, true)};
    dialog.loading = false;
  }
  // Sends the message as `role`; the number of changes it sent.
  std::size_t sent(ShareDialogMessage message, AccessRole role, bool online = true) {
    // The difference is taken because the count keeps growing within a test: the tasks are dropped
    // unrun, so no answer ever brings it down.
    const auto before = dialog.changes_in_flight;
    auto action = dialog.update(std::move(message), role, online, manager, workspace);
    // A message that closes the dialog cannot go through this helper; the offline test calls
    // update directly for ShareDone.
    EXPECT_FALSE(action.is_close());
    return dialog.changes_in_flight - before;
  }

  // Must stay declared before the guard: members are destroyed in reverse order, so the guard
  // leaves the runtime while it still exists.
  runtime::Runtime rt{{.worker_threads = 1}};
  runtime::EnterGuard entered = rt.handle().enter();
  // Optional, like the workspace, so that a test can take either away.
  std::optional<SharedSyncManager> manager{sync_manager};
  std::optional<std::string> workspace{"org-1"};
  ShareDialogState dialog = ShareDialogState::opened("d-1");
};

TEST_F(ShareDialogTest, EachChangeIsSentOnlyByTheRolesTheViewOffersItTo) {
  struct Case {
    const char* name;
    ShareDialogMessage message;
    std::size_t by_owner, by_editor, by_viewer;
  };
  // Adding is open to owners and editors, while changing or removing a listed person is the
  // owner's alone. A key that matches nobody sends nothing, even for the owner.
  const Case cases[] = {
      {"add", {share::AddShareClicked{}}, 1, 1, 0},
      {"change a member's role", {share::ChangePersonRole{"u-bob", "viewer"}}, 1, 0, 0},
      {"change an invitation's role", {share::ChangePersonRole{"dora@example.com", "editor"}}, 1, 0, 0},
      {"remove a member", {share::RemovePerson{"u-bob"}}, 1, 0, 0},
      {"remove an invitation", {share::RemovePerson{"dora@example.com"}}, 1, 0, 0},
      {"remove someone not listed", {share::RemovePerson{"u-nobody"}}, 0, 0, 0},
  };
  // One address serves every send: it stays in the field until an answer is applied, so the
  // owner's addition does not stop the editor's.
  dialog.email = " carol@example.com ";
  for (const auto& c : cases) {
    EXPECT_EQ(sent(c.message, AccessRole::Owner), c.by_owner) << c.name;
    EXPECT_EQ(sent(c.message, AccessRole::Editor), c.by_editor) << c.name;
    EXPECT_EQ(sent(c.message, AccessRole::Viewer), c.by_viewer) << c.name;
    // A commenter is held to the viewer's count, as neither may change anything.
    EXPECT_EQ(sent(c.message, AccessRole::Commenter), c.by_viewer) << c.name;
  }
  // A change the role does not allow is dropped silently, unlike an offline one, which leaves a
  // notice.
  EXPECT_TRUE(dialog.errors.empty());
}

TEST_F(ShareDialogTest, AnAdditionNeedsAnAddressAndAWorkspace) {
  // An address made only of spaces counts as none.
  dialog.email = "   ";
  EXPECT_EQ(sent({share::AddShareClicked{}}, AccessRole::Owner), 0u);
  dialog.email = "carol@example.com";
  workspace.reset();
  EXPECT_EQ(sent({share::AddShareClicked{}}, AccessRole::Owner), 0u);
  manager.reset();
  // The workspace is put back so that the missing manager alone can be what stops the change.
  workspace = "org-1";
  EXPECT_EQ(sent({share::AddShareClicked{}}, AccessRole::Owner), 0u);
}

TEST_F(ShareDialogTest, OfflineTheFormStillTakesInputButNoChangeIsSent) {
  // Filling in the form sends nothing in any case; what matters is that the values are kept and no
  // offline notice appears.
  EXPECT_EQ(sent({share::ShareEmailChanged{"carol@example.com"}}, AccessRole::Owner, false), 0u);
  EXPECT_EQ(sent({share::NewShareRoleSelected{"editor"}}, AccessRole::Owner, false), 0u);
  EXPECT_EQ(dialog.email, "carol@example.com");
  EXPECT_EQ(dialog.new_role, AccessRole::Editor);
  EXPECT_TRUE(dialog.errors.empty());
  for (ShareDialogMessage change : {ShareDialogMessage{share::AddShareClicked{}},
                                    ShareDialogMessage{share::ChangePersonRole{"u-bob", "viewer"}},
                                    ShareDialogMessage{share::RemovePerson{"u-bob"}}}) {
    // Cleared for each change, so the single notice expected below must come from that change.
    dialog.errors.clear();
    EXPECT_EQ(sent(change, AccessRole::Owner, false), 0u);
    EXPECT_EQ(dialog.errors, std::vector<std::string>{ShareDialogState::kOfflineNotice});
  }
  // Closing needs neither a connection nor a role that may make changes.
  auto done = dialog.update({share::ShareDone{}}, AccessRole::Viewer, false, manager, workspace);
  EXPECT_TRUE(done.is_close());
}

TEST_F(ShareDialogTest, TheAccessListMarksTheSignedInUserAndItsErrorIsShown) {
  // Opened anew, because the fixture's dialog already has loading switched off and people listed.
  dialog = ShareDialogState::opened("d-1");
  AccessList list{{person("u-me", "me@example.com", AccessRole::Editor), person("u-bob", "bob@example.com", AccessRole::Viewer)}, 0};
  // The user id passed along is matched against the entries: "u-me" marks the first one, whose
  // role own_listed_role then returns.
  dialog.apply_access_list(list, std::string("u-me"));
  EXPECT_FALSE(dialog.loading);
  ASSERT_EQ(dialog.people.size(), 2u);
  EXPECT_TRUE(dialog.people[0].is_current_user);
  EXPECT_FALSE(dialog.people[1].is_current_user);
  EXPECT_EQ(dialog.own_listed_role(), AccessRole::Editor);
  dialog.apply_access_list(std::unexpected("HTTP 403: no access"), std::string("u-me"));
  EXPECT_EQ(dialog.errors, std::vector<std::string>{"Failed to load access list: HTTP 403: no access"});
  EXPECT_EQ(dialog.people.size(), 2u) << "the list shown stays";
}

TEST_F(ShareDialogTest, TheCallersRoleIsTheListedDocumentsElseTheAccessListsElseTheLeast) {
  AppState state;
  state.documents.emplace_back();
  state.documents.back().id = "d-1";
  dialog = ShareDialogState::opened("d-1");
  // The document is listed without a role and the dialog has no people yet, so the answer falls to
  // Viewer.
  EXPECT_EQ(share_dialog::caller_role(state, dialog), AccessRole::Viewer);
  dialog.people = {person("u-me", "me@example.com", AccessRole::Editor)};
  // Set by hand, since the people are assigned here without going through apply_access_list.
  dialog.people[0].is_current_user = true;
  EXPECT_EQ(share_dialog::caller_role(state, dialog), AccessRole::Editor);
  // Now both sources have a role, and the document's "owner" wins over the list's Editor.
  state.documents.back().effective_role = "owner";
  EXPECT_EQ(share_dialog::caller_role(state, dialog), AccessRole::Owner);
}

TEST_F(ShareDialogTest, AnAnswerShowsTheFailedChangesOrEmptiesTheFormAndLoadsTheListAgain) {
  dialog.email = "carol@example.com";
  // Sending also fixes which address the later answers are about; the field is emptied only if it
  // still holds that one.
  ASSERT_EQ(sent({share::AddShareClicked{}}, AccessRole::Owner), 1u);

  EXPECT_TRUE(dialog.apply_save_results(std::unexpected("HTTP 500: down"), manager).is_none());
  EXPECT_EQ(dialog.errors, std::vector<std::string>{"Failed to save changes: HTTP 500: down"});
  // A failed request ends the change in flight just as a successful one would.
  EXPECT_EQ(dialog.changes_in_flight, 0u);

  // Two refusals but only one text: the result without a message adds no line, and the earlier
  // HTTP 500 error is replaced, not kept beside the new one.
  AccessSaveResults refused{{0, false, "not an e-mail address: x"}, {1, false, std::nullopt}};
  EXPECT_TRUE(dialog.apply_save_results(refused, manager).is_none());
  EXPECT_EQ(dialog.errors, std::vector<std::string>{"not an e-mail address: x"});
  // After a refusal the address stays in the field, ready to be corrected.
  EXPECT_EQ(dialog.email, "carol@example.com");

  // Made: the errors go, the address sent leaves the field, and the list loads again.
  EXPECT_FALSE(dialog.apply_save_results(AccessSaveResults{{0, true, std::nullopt}}, manager).is_none());
  EXPECT_TRUE(dialog.errors.empty());
  EXPECT_EQ(dialog.email, "");
  // A field holding another address keeps it.
  dialog.email = "eve@example.com";
  (void)dialog.apply_save_results(AccessSaveResults{{0, true, std::nullopt}}, manager);
  EXPECT_EQ(dialog.email, "eve@example.com");
  // Even with no failure to report, loading the list again needs a manager, so without one there
  // is no task.
  EXPECT_TRUE(dialog.apply_save_results(AccessSaveResults{}, std::nullopt).is_none()) << "no reload without a store";
}

}  // namespace
}  // namespace app::state::share_dialog_testing
