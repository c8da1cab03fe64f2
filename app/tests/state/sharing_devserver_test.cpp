// The access dialog against the devserver with real sync clients: a space's list, role overrides and workspace
// roles load together; a batch of grants, an invitation, a role change and a removal is saved and shown on
// reopening, with the count a collection inherits; a change the server refuses stays queued alone; role overrides
// are added, changed and removed; a document made on this device lists once its creation is acknowledged; and the
// member given a new role finds it in the local store. Every step goes through the dialog's update and the apply
// functions the modal dispatch calls. The share dialog of a document goes through the whole state dispatch: Alice
// shares her document with Bob by his address, changes his role and removes him, and Bob's "Shared with me" lists
// it only while it is shared with him, with each role he is given in turn: his workspace role gives him nothing on a
// document in Alice's own space.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/invite_dialog_state.hpp"
#include "state/share_dialog_state.hpp"
#include "state/update/modal_tasks.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_stack_local/memory_kv_store.hpp"
#include "eventually.hpp"
#include "seeded_server.hpp"
#include "workspace_fixture.hpp"

namespace app::state::sharing_devserver_testing {
namespace {

using namespace std::chrono_literals;
using Message = InviteDialogMessage;
using testing::run_task;
using testing::signed_in_manager;

constexpr char kAlice[] = "a1000000-0000-4000-8000-000000000001";
constexpr char kBob[] = "b1000000-0000-4000-8000-000000000002";
constexpr char kCarol[] = "c1000000-0000-4000-8000-000000000003";
constexpr char kOrg[] = "0a100000-0000-4000-8000-0000000000aa";

// Alice owns the workspace; Bob and Carol are its viewers.
const std::string kSeed = fmt::format(R"({{
  "users": [{{"id": "{0}", "name": "Alice", "email": "alice@example.com"}},
            {{"id": "{1}", "name": "Bob", "email": "bob@example.com"}},
            {{"id": "{2}", "name": "Carol", "email": "carol@example.com"}}],
  "organizations": [{{"id": "{3}", "name": "Acme", "slug": "acme", "default_role": "viewer"}}],
  "memberships": [{{"org_id": "{3}", "user_id": "{0}", "role": "owner"}},
                  {{"org_id": "{3}", "user_id": "{1}", "role": "viewer"}},
                  {{"org_id": "{3}", "user_id": "{2}", "role": "viewer"}}]
}})",
                                      kAlice, kBob, kCarol, kOrg);

using varlo_test::eventually;

class SharingDevserverTest : public ::testing::Test {
 protected:
  SharingDevserverTest() {
    alice = signed_in_manager(rt, server.token_for(kAlice, 600), server.sync_url(), true);
    bob = signed_in_manager(rt, server.token_for(kBob, 600), server.sync_url(), true);
  }
  ~SharingDevserverTest() override {
    for (auto* manager : {&alice, &bob}) {
      if (*manager) rt.block_on((*manager)->stop());
    }
    server.stop();
  }

  bool all_acknowledged(const SyncManager& manager) {
    const auto unsynced = sync_lib::op_log_reader::read_unsynced_entries(*manager.local_store());
    return unsynced && unsynced->empty();
  }

  // Alice's application state: her workspace, spaces and collections as her store holds them.
  void load_alice_lists() {
    state.sync_manager = alice;
    state.sync_status = sync_lib::SyncStatus::Connected;
    state.current_org_id = kOrg;
    state.user_id = kAlice;
    state.spaces = alice->list_spaces(kOrg).value();
    state.collections = alice->list_collections().value();
  }

  // Applies each result to the open dialog as the modal dispatch does, and runs what that starts.
  void apply(std::vector<StateMessage> messages) {
    while (!messages.empty()) {
      auto message = std::move(messages.front());
      messages.erase(messages.begin());
      ASSERT_TRUE(state.invite_dialog);
      auto& dialog = *state.invite_dialog;
      toolkit::Task next;
      if (auto* list = message.get_if<state_message::AccessListLoaded>()) {
        dialog.apply_access_list(list->outcome, state.user_id);
      } else if (auto* saved = message.get_if<state_message::AccessChangesSaved>()) {
        if (dialog.apply_save_results(saved->outcome).is_close()) state.invite_dialog.reset();
      } else if (auto* overrides = message.get_if<state_message::RoleAccessLoaded>()) {
        dialog.apply_role_overrides(overrides->outcome);
      } else if (auto* changed = message.get_if<state_message::RoleAccessChangeCompleted>()) {
        next = dialog.apply_role_override_change(changed->error, state.sync_manager);
      } else if (auto* roles = message.get_if<state_message::InviteDialogMembersLoaded>()) {
        dialog.apply_workspace_roles(roles->outcome);
      } else if (auto* wrapped = message.get_if<state_message::InviteDialogMessage>()) {
        next = dialog.update(wrapped->message, state.sync_manager, state.current_org_id).take_task();
      } else {
        ADD_FAILURE() << "unexpected message " << message.index();
      }
      for (auto& more : run_task(std::move(next))) messages.push_back(std::move(more));
    }
  }
  void open(ResourceTarget target) { apply(run_task(invite_dialog::open(state, std::move(target)))); }
  void send(Message message) {
    ASSERT_TRUE(state.invite_dialog);
    auto task = state.invite_dialog->update(std::move(message), state.sync_manager, state.current_org_id).take_task();
    apply(run_task(std::move(task)));
  }
  // Searches the workspace's people through the debounce and picks the one found.
  void pick(const std::string& name, const char* user_id) {
    send(Message{Message::QueryChanged{name}});
    ASSERT_EQ(state.invite_dialog->search_results.size(), 1u) << name;
    send(Message{Message::AddUser{user_id}});
  }

  // "email role" of each entry, "(pending)" marked.
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (const auto& entry : state.invite_dialog->members) {
      out.push_back(fmt::format("{} {}{}", entry.email, access_role::to_text(entry.role), entry.pending ? " (pending)" : ""));
    }
    std::ranges::sort(out);
    return out;
  }

  devserver::testing::SeededServer server{kSeed};
  runtime::Runtime rt{{.worker_threads = 2}};
  runtime::EnterGuard entered = rt.handle().enter();
  SharedSyncManager alice;
  SharedSyncManager bob;
  AppState state;
};

TEST_F(SharingDevserverTest, TheDialogSharesASpaceItsCollectionAndADocument) {
  // Alice builds the structure here; the engine pushes it.
  ASSERT_TRUE(eventually([&] { return alice->list_organizations().value_or(std::vector<op_schema::Organization>{}).size() == 1; }));
  const auto space_id = alice->client()->create_space(kOrg, "Team", "team").value();
  const auto collection_id = alice->client()->create_collection(kOrg, space_id, "Docs", "docs").value();
  ASSERT_TRUE(eventually([&] { return all_acknowledged(*alice); }));
  load_alice_lists();
  const ResourceTarget space{resource_target::Space{space_id, "Team", "Acme"}};

  // The list, the overrides and the roles load together.
  open(space);
  ASSERT_TRUE(state.invite_dialog);
  EXPECT_TRUE(state.invite_dialog->may_manage);
  EXPECT_FALSE(state.invite_dialog->loading);
  EXPECT_EQ(state.invite_dialog->notice, std::nullopt);
  EXPECT_TRUE(state.invite_dialog->role_overrides.empty());
  ASSERT_FALSE(state.invite_dialog->workspace_roles.empty());

  // Bob and Carol are picked from the search, an address is invited, all saved at once.
  send(Message{Message::SetAddRole{AccessRole::Editor}});
  pick("Bob", kBob);
  send(Message{Message::SetAddRole{AccessRole::Viewer}});
  pick("carol", kCarol);
  send(Message{Message::QueryChanged{"Dora@Example.com"}});
  send(Message{Message::InviteByEmail{}});
  ASSERT_EQ(state.invite_dialog->pending_changes.size(), 3u);
  send(Message{Message::Save{}});
  EXPECT_FALSE(state.invite_dialog) << "every change was made";

  // Bob's client is given his new role on the space and stores it.
  EXPECT_TRUE(eventually([&] {
    const auto spaces = bob->list_spaces(kOrg);
    return spaces && std::ranges::any_of(*spaces, [&](const auto& s) { return s.id == space_id && s.effective_role == "editor"; });
  })) << "Bob's store has the space with his new role";

  open(space);
  EXPECT_EQ(listed(), (std::vector<std::string>{"bob@example.com editor", "carol@example.com viewer",
                                                "dora@example.com viewer (pending)"}));
  // A role change, a removal and a change the server refuses: only the refused one stays queued.
  send(Message{Message::ChangeRole{kCarol, AccessRole::Commenter}});
  send(Message{Message::RemoveUser{kBob}});
  send(Message{Message::ChangeRole{"u-nobody", AccessRole::Editor}});
  send(Message{Message::Save{}});
  ASSERT_TRUE(state.invite_dialog);
  ASSERT_EQ(state.invite_dialog->save_errors.size(), 1u);
  EXPECT_NE(state.invite_dialog->save_errors[0].find("u-nobody"), std::string::npos) << state.invite_dialog->save_errors[0];
  EXPECT_EQ(state.invite_dialog->pending_changes,
            (std::vector<PendingAccessChange>{{access_change::Update{"u-nobody", AccessRole::Editor}}}));

  open(space);
  EXPECT_EQ(listed(), (std::vector<std::string>{"carol@example.com commenter", "dora@example.com viewer (pending)"}));
  // The collection inherits Carol's grant on its space (an invitation is not counted).
  const ResourceTarget collection{resource_target::Collection{collection_id, "Docs", space_id, "Team", "Acme"}};
  open(collection);
  EXPECT_EQ(state.invite_dialog->inherited_count, 1u);
  EXPECT_TRUE(state.invite_dialog->members.empty());

  // Role overrides: added, changed, removed, each reloading the list.
  const auto& roles = state.invite_dialog->workspace_roles;
  const auto viewer_role = std::ranges::find(roles, "viewer", &sync_lib::OrgRoleEntry::slug);
  ASSERT_NE(viewer_role, roles.end());
  const std::string role_id = viewer_role->id;
  send(Message{Message::SelectRole{role_id}});
  send(Message{Message::SetRoleLevel{"editor"}});
  send(Message{Message::AddRoleAccess{}});
  ASSERT_EQ(state.invite_dialog->override_error, std::nullopt);
  ASSERT_EQ(state.invite_dialog->role_overrides.size(), 1u);
  EXPECT_EQ(state.invite_dialog->role_overrides[0].role_id, role_id);
  EXPECT_EQ(state.invite_dialog->role_overrides[0].permission_level, "editor");
  send(Message{Message::ChangeRoleLevel{role_id, "viewer"}});
  ASSERT_EQ(state.invite_dialog->role_overrides.size(), 1u);
  EXPECT_EQ(state.invite_dialog->role_overrides[0].permission_level, "viewer");
  send(Message{Message::RemoveRoleAccess{role_id}});
  EXPECT_EQ(state.invite_dialog->override_error, std::nullopt);
  EXPECT_TRUE(state.invite_dialog->role_overrides.empty());

  // A document made here: its access list waits for the acknowledgement of its creation, then lists.
  const auto document_id = alice->client()->create_document(collection_id, "Fresh").value();
  const ResourceTarget document{resource_target::Document{document_id, "Fresh", "Acme", "Docs", "Team"}};
  open(document);
  EXPECT_TRUE(all_acknowledged(*alice));
  EXPECT_EQ(state.invite_dialog->notice, std::nullopt);
  EXPECT_EQ(state.invite_dialog->inherited_count, 1u) << "Carol's grant on the space";
}

// Runs a state message through the dispatch as the application does, and every message its tasks yield.
void dispatch(AppState& state, StateMessage message) {
  std::vector<StateMessage> messages;
  messages.push_back(std::move(message));
  while (!messages.empty()) {
    auto next = std::move(messages.front());
    messages.erase(messages.begin());
    for (auto& more : run_task(state.update(std::move(next)))) messages.push_back(std::move(more));
  }
}

TEST_F(SharingDevserverTest, TheShareDialogSharesADocumentByAddressChangesTheRoleAndRemovesIt) {
  namespace share = ui::share_dialog::share_message;
  ASSERT_TRUE(eventually([&] { return alice->list_organizations().value_or(std::vector<op_schema::Organization>{}).size() == 1; }));
  const auto document_id = alice->create_standalone_document(kOrg, "Plans").value();
  ASSERT_TRUE(eventually([&] { return all_acknowledged(*alice); }));
  load_alice_lists();
  dispatch(state, state_message::SelectMyDocuments{});
  ASSERT_NE(state.find_document_entry(document_id), nullptr);

  AppState bobs;
  bobs.sync_manager = bob;
  bobs.sync_status = sync_lib::SyncStatus::Connected;
  bobs.current_org_id = kOrg;
  bobs.user_id = kBob;
  // What Bob's "Shared with me" lists, as he selects it again: "title role" of each entry.
  auto bobs_shared = [&] {
    dispatch(bobs, state_message::SelectSharedWithMe{});
    std::vector<std::string> listed;
    for (const auto& entry : bobs.documents) listed.push_back(entry.title + " " + entry.effective_role.value_or("-"));
    return listed;
  };
  // Bob's workspace role gives him nothing on a document in Alice's own space, once the server's records of it
  // reach him (the ones he applies from her entry alone name no reader).
  ASSERT_TRUE(eventually([&] {
    const auto stored = bob->get_document(document_id);
    return stored && *stored && (*stored)->permission_source != "creator";
  }));
  EXPECT_EQ(bobs_shared(), std::vector<std::string>{});

  // "key role" of each person the dialog lists.
  auto people = [&] {
    std::vector<std::string> listed;
    for (const auto& person : state.share_dialog->people) {
      listed.push_back(share_dialog::person_key(person) + " " + std::string(access_role::to_text(person.role)) +
                       (person.pending ? " (pending)" : ""));
    }
    std::ranges::sort(listed);
    return listed;
  };
  auto send = [&](ShareDialogMessage message) {
    dispatch(state, state_message::ShareDialogMessage{std::move(message)});
    ASSERT_TRUE(state.share_dialog);
    EXPECT_EQ(state.share_dialog->changes_in_flight, 0u);
  };

  dispatch(state, state_message::OpenShareDialog{document_id});
  ASSERT_TRUE(state.share_dialog);
  EXPECT_FALSE(state.share_dialog->loading);
  EXPECT_EQ(share_dialog::caller_role(state, *state.share_dialog), AccessRole::Owner);
  const auto before = people();

  // Bob's address, typed loosely, finds Bob: he is granted the role, not invited.
  send({share::ShareEmailChanged{"  Bob@Example.com "}});
  send({share::NewShareRoleSelected{"editor"}});
  send({share::AddShareClicked{}});
  EXPECT_TRUE(state.share_dialog->errors.empty()) << state.share_dialog->errors.front();
  EXPECT_EQ(state.share_dialog->email, "") << "the form empties once the person is added";
  auto with = [&](std::string line) {
    auto expected = before;
    expected.push_back(std::move(line));
    std::ranges::sort(expected);
    return expected;
  };
  EXPECT_EQ(people(), with(fmt::format("{} editor", kBob)));
  EXPECT_TRUE(eventually([&] { return bobs_shared() == std::vector<std::string>{"Plans editor"}; }));

  // An address nobody has is invited.
  send({share::ShareEmailChanged{"dora@example.com"}});
  send({share::NewShareRoleSelected{"viewer"}});
  send({share::AddShareClicked{}});
  auto with_dora = with(fmt::format("{} editor", kBob));
  with_dora.push_back("dora@example.com viewer (pending)");
  std::ranges::sort(with_dora);
  EXPECT_EQ(people(), with_dora);
  send({share::RemovePerson{"dora@example.com"}});

  send({share::ChangePersonRole{kBob, "owner"}});
  EXPECT_EQ(people(), with(fmt::format("{} owner", kBob)));
  EXPECT_TRUE(eventually([&] { return bobs_shared() == std::vector<std::string>{"Plans owner"}; }));

  // A change the server refuses shows its text and changes nothing.
  send({share::ShareEmailChanged{"not-an-address"}});
  send({share::AddShareClicked{}});
  ASSERT_EQ(state.share_dialog->errors.size(), 1u);
  EXPECT_NE(state.share_dialog->errors[0].find("not an e-mail address"), std::string::npos) << state.share_dialog->errors[0];
  EXPECT_EQ(state.share_dialog->email, "not-an-address");

  send({share::RemovePerson{kBob}});
  EXPECT_TRUE(state.share_dialog->errors.empty());
  EXPECT_EQ(people(), before);
  EXPECT_TRUE(eventually([&] { return bobs_shared().empty(); })) << "Bob no longer has it";

  dispatch(state, state_message::ShareDialogMessage{ShareDialogMessage{share::ShareDone{}}});
  EXPECT_FALSE(state.share_dialog);
}

}  // namespace
}  // namespace app::state::sharing_devserver_testing
