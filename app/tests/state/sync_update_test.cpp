// The sync group of the state dispatcher over a store in memory: which workspace the two initialisations select,
// what SyncInitialized rebuilds from the operation log, and what the post-processing of a sync event offers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/state_message.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/read_state.hpp"
#include "sync_manager_fixture.hpp"

namespace app::state {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
namespace message = state_message;
namespace event = sync_lib::sync_event;

// The messages a task yields at once, by name ("SelectOrganization org-1"); a background job is "job".
std::vector<std::string> describe(toolkit::Task task) {
  // The task is only inspected and its jobs are never run, so a test sees what was requested and
  // not what a job would later deliver. The order of the lines is the order of the actions.
  std::vector<std::string> lines;
  for (auto& action : task.actions()) {
    auto* ready = std::get_if<toolkit::Task::Message>(&action.kind);
    if (ready == nullptr) {
      lines.push_back("job");
      continue;
    }
    // any_cast to a reference throws if the action carries anything but a StateMessage. The
    // reference points into the task, which lives until the function returns.
    const auto& carried = std::any_cast<const StateMessage&>(ready->value);
    if (const auto* select = carried.get_if<message::SelectOrganization>()) {
      lines.push_back("SelectOrganization " + select->org_id);
    } else if (carried.get_if<message::OpenWorkspaceSwitcherRequired>() != nullptr) {
      lines.push_back("OpenWorkspaceSwitcherRequired");
    } else {
      // Other messages appear by their variant index, so that an unexpected one shows up in a
      // failed comparison and is not dropped.
      lines.push_back(fmt::format("StateMessage {}", carried.index()));
    }
  }
  return lines;
}

class SyncUpdateTest : public testing::SyncManagerFixture {
 protected:
  // State changes are complete when this returns, because update has run by then; effects that
  // depend on a job are not.
  std::vector<std::string> send(StateMessage message) { return describe(state.update(std::move(message))); }

  void put_orgs(std::initializer_list<const char*> ids) const {
    // The id doubles as the name. A failed put leaves only this helper, not the calling test.
    for (const char* id : ids) ASSERT_TRUE(store().put_organization({.id = id, .name = id}));
  }
  void log(op_schema::Op op) const { ASSERT_TRUE(sync_manager->local_store()->submit_op(std::move(op), "")); }

  std::vector<std::string> org_ids() const {
    std::vector<std::string> ids;
    for (const auto& organization : state.organizations) ids.push_back(organization.id);
    return ids;
  }

  // The engine start and the member-roles load run on the application runtime, current here as on the main thread.
  runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 1}};
  // The order of these members matters: the runtime comes first because the other two refer to it,
  // and destruction in reverse order leaves the entered context before the runtime goes away. The
  // state is declared last and is therefore destroyed first.
  platform::rt::InstalledRuntime installed_{runtime_};
  runtime::EnterGuard entered_{runtime_.handle().enter()};
  AppState state;
};

// A workspace is chosen only while none is current: the persisted id if it is stored, else the
// only stored one. With two stored and no valid persisted id, nothing is selected and the choice
// is left open.
TEST_F(SyncUpdateTest, TheInitialisationsSelectThePersistedOrTheOnlyWorkspace) {
  struct Case {
    const char* name;
    std::vector<const char*> stored;
    std::optional<std::string> persisted;
    std::optional<std::string> current;
    // These are the expected lines for MinimalSyncInitialized, and the next field holds those for
    // SyncInitialized. In each row the second list is "job" followed by the first list.
    std::vector<std::string> minimal;
    std::vector<std::string> full;
  };
  const std::vector<Case> cases = {
      {"no workspaces", {}, std::nullopt, std::nullopt, {}, {"job"}},
      {"the only one", {"org-1"}, std::nullopt, std::nullopt, {"SelectOrganization org-1"},
       {"job", "SelectOrganization org-1"}},
      {"a stale persisted id, one workspace", {"org-1"}, "org-gone", std::nullopt, {"SelectOrganization org-1"},
       {"job", "SelectOrganization org-1"}},
      {"a stale persisted id, two workspaces", {"org-1", "org-2"}, "org-gone", std::nullopt, {}, {"job"}},
      {"the persisted one of two", {"org-1", "org-2"}, "org-2", std::nullopt, {"SelectOrganization org-2"},
       {"job", "SelectOrganization org-2"}},
      {"two, none persisted", {"org-1", "org-2"}, std::nullopt, std::nullopt, {}, {"job"}},
      {"one selected already", {"org-1"}, "org-1", "org-1", {}, {"job"}},
  };
  for (const auto& test : cases) {
    // Each row needs a new store. Otherwise the "org-2" persisted by the fifth row would still be
    // there in the sixth, which expects no selection because nothing is persisted.
    memory = std::make_shared<sync_stack_local::MemoryKvStore>();
    sync_manager = std::make_shared<SyncManager>(sync_lib::SyncClient::open(memory).value());
    for (const char* id : test.stored) ASSERT_TRUE(store().put_organization({.id = id, .name = id}));
    if (test.persisted) {
      // The id is written without regard to the stored workspaces, which is how the rows with
      // "org-gone" get their stale value.
      ASSERT_TRUE(sync_manager->local_store()->set_current_org_id(*test.persisted));
    }

    state = AppState{};
    // "kept" exists only in the state and never in the store. With an empty store, the minimal
    // initialisation must leave it there and not clear the list.
    state.organizations = {{.id = "kept"}};
    state.current_org_id = test.current;
    EXPECT_EQ(send(message::MinimalSyncInitialized{sync_manager}), test.minimal) << test.name;
    EXPECT_EQ(state.sync_manager, sync_manager) << test.name;
    if (test.stored.empty()) {
      EXPECT_THAT(org_ids(), ElementsAre("kept")) << test.name;
    }

    // The state is reset so that the full initialisation is tested alone, without the manager and
    // workspaces that the minimal one has left behind.
    state = AppState{};
    state.current_org_id = test.current;
    EXPECT_EQ(send(message::SyncInitialized{sync_manager}), test.full) << test.name;
    // The full initialisation does take over an empty store: the list then has no entries.
    EXPECT_EQ(org_ids().size(), test.stored.size()) << test.name;
    EXPECT_TRUE(state.change_rx) << test.name;
  }
}

// The last operation on an id decides. d-1 is subscribed, unsubscribed and subscribed again, so it
// stays; d-2 ends unsubscribed, and d-4 ends unmuted. Replaying the same operations in another
// order would give other sets.
TEST_F(SyncUpdateTest, SyncInitializedReplaysTheLogInOrder) {
  log({op_schema::SubscribeDoc{"d-1"}});
  log({op_schema::UnsubscribeDoc{"d-1"}});
  log({op_schema::SubscribeDoc{"d-1"}});
  // Unsubscribing a document that was never subscribed must leave no trace and not disturb the
  // others.
  log({op_schema::UnsubscribeDoc{"never-subscribed"}});
  log({op_schema::SubscribeDoc{"d-2"}});
  log({op_schema::UnsubscribeDoc{"d-2"}});
  log({op_schema::MuteDoc{"d-3"}});
  log({op_schema::MuteDoc{"d-4"}});
  log({op_schema::UnmuteDoc{"d-4"}});
  // The same slug is pinned in two views, which gives two entries but one visible tag, as only the
  // selected view and current workspace count for pinned_tags.
  log({op_schema::PinTag{"my_documents", "plans", "org-1"}});
  log({op_schema::PinTag{"shared_with_me", "plans", "org-1"}});
  log({op_schema::PinTag{"my_documents", "gone", "org-1"}});
  log({op_schema::UnpinTag{"my_documents", "gone", "org-1"}});
  // Read states and read marks come from their own records in the store, not from the operations
  // logged above.
  ASSERT_TRUE(sync_lib::local_store::merge_document_read_states(store(), {{"d-1", 11}}));
  ASSERT_TRUE(sync_lib::local_store::merge_collection_read_marks(store(), {{"c-1", 12}}));

  state.current_org_id = "org-1";
  state.selected_view = view::MyDocuments{};
  // The stale values show that the rebuild replaces what the state held; if it merged, they would
  // still be there afterwards.
  state.subscribed_documents = {"stale"};
  state.read_states = {{"stale", 1}};
  send(message::SyncInitialized{sync_manager});
  EXPECT_THAT(state.subscribed_documents, ElementsAre("d-1"));
  EXPECT_THAT(state.muted_documents, ElementsAre("d-3"));
  EXPECT_THAT(state.pinned_tag_entries,
              UnorderedElementsAre(PinnedTagState{"my_documents", "plans", "org-1"},
                                   PinnedTagState{"shared_with_me", "plans", "org-1"}));
  EXPECT_THAT(state.pinned_tags, ElementsAre("plans"));
  EXPECT_EQ(state.read_states, (std::map<std::string, std::uint64_t>{{"d-1", 11}}));
  EXPECT_EQ(state.collection_read_marks, (std::map<std::string, std::uint64_t>{{"c-1", 12}}));
}

// With two workspaces and none selected, the first event makes the offer and sets show_ftue, which
// keeps the next event from repeating it.
TEST_F(SyncUpdateTest, TheSwitcherIsOfferedOnceOrWhenAsked) {
  state.sync_manager = sync_manager;
  state.organizations = {{.id = "org-1"}, {.id = "org-2"}};
  // The deleted space "x" is not in the store; the event only serves to run the post-processing.
  EXPECT_THAT(send(message::SyncEventReceived{event::SpaceDeleted{"x"}}), ElementsAre("OpenWorkspaceSwitcherRequired"));
  EXPECT_TRUE(state.show_ftue);
  EXPECT_THAT(send(message::SyncEventReceived{event::SpaceDeleted{"x"}}), IsEmpty()) << "offered once";

  // The connection's decision asks again.
  state.show_ftue = false;
  // A change to Connected raises a request of its own, so the switcher is offered a second time.
  // The request is cleared in the same update, and the following event offers nothing.
  EXPECT_THAT(send(message::SyncEventReceived{event::SyncStatusChanged{sync_lib::SyncStatus::Connected}}),
              ElementsAre("OpenWorkspaceSwitcherRequired"));
  EXPECT_FALSE(state.switcher_request) << "the request is consumed";
  EXPECT_THAT(send(message::SyncEventReceived{event::SpaceDeleted{"x"}}), IsEmpty());

  // With one workspace nothing is offered.
  state = AppState{};
  state.organizations = {{.id = "org-1"}};
  EXPECT_THAT(send(message::SyncEventReceived{event::SpaceDeleted{"x"}}), IsEmpty());
}

TEST_F(SyncUpdateTest, APendingSwitchWaitsForItsSpaces) {
  state.sync_manager = sync_manager;
  state.organizations = {{.id = "org-1"}, {.id = "org-2"}};
  state.pending_org_switch = "org-2";
  // No space of org-2 is stored yet, so the pending switch is kept for a later event and neither a
  // selection nor a switcher appears.
  EXPECT_THAT(send(message::SyncEventReceived{event::SpaceDeleted{"x"}}), IsEmpty());
  EXPECT_EQ(state.pending_org_switch, "org-2");
  EXPECT_FALSE(state.show_ftue) << "no switcher while a switch is pending";

  ASSERT_TRUE(sync_lib::local_store::put_space(store(), {.id = "s-1", .org_id = "org-2"}));
  // The empty collection is stored first, so that c-full can only be chosen for its document and
  // not for its place.
  for (const char* id : {"c-empty", "c-full"}) {
    ASSERT_TRUE(sync_lib::local_store::put_collection(store(), {.id = id, .org_id = "org-2", .space_id = "s-1"}));
  }
  auto record = document("d-1", 1);
  record.collection_id = "c-full";
  put_document(record);
  // The space is in the store before its event arrives. The event then finds it, selects the
  // workspace and clears the pending switch in one update.
  EXPECT_THAT(send(message::SyncEventReceived{event::SpaceCreated{{.id = "s-1", .org_id = "org-2"}}}),
              ElementsAre("SelectOrganization org-2"));
  EXPECT_FALSE(state.pending_org_switch);
  EXPECT_EQ(state.selected_collection_id, "c-full");
}

TEST_F(SyncUpdateTest, ASnapshotSelectsTheWorkspaceAgain) {
  state.sync_manager = sync_manager;
  put_orgs({"org-1"});
  state.current_org_id = "org-1";
  // Only the store knows org-1 here, as the state's own list was not filled. The current workspace
  // is selected again although it has not changed.
  EXPECT_THAT(send(message::SyncEventReceived{event::SnapshotReceived{}}), ElementsAre("SelectOrganization org-1"));
  EXPECT_TRUE(state.reselect_in_place) << "the user stays where they are";
  state.current_org_id.reset();
  state.show_ftue = true;
  // Without a current workspace there is nothing to select again, even though the store still
  // holds exactly one.
  EXPECT_THAT(send(message::SyncEventReceived{event::SnapshotReceived{}}), IsEmpty());
}

TEST_F(SyncUpdateTest, APermissionChangeOfTheUserReloadsMemberRolesLast) {
  state.sync_manager = sync_manager;
  state.user_id = "me";
  state.current_org_id = "org-1";
  state.organizations = {{.id = "org-1"}};
  state.database_state.current_table = op_schema::DatasourceEntity{.id = "ds-1"};
  // The grant names another user, so the roles are left alone. The next grant differs only in the
  // user id, "me", and that alone brings the job.
  EXPECT_THAT(send(message::SyncEventReceived{event::PermissionGranted{"collection", "c-1", "them", "editor"}}),
              IsEmpty());
  EXPECT_THAT(send(message::SyncEventReceived{event::PermissionGranted{"collection", "c-1", "me", "editor"}}),
              ElementsAre("job"));
  EXPECT_FALSE(state.database_state.permissions_changed);
  // The flag is set by hand to reach the case without a workspace: it is cleared all the same, so
  // no request is left over for later.
  state.refresh_member_roles = true;
  state.current_org_id.reset();
  EXPECT_THAT(send(message::SyncEventReceived{event::SpaceDeleted{"x"}}), IsEmpty()) << "no workspace, no request";
  EXPECT_FALSE(state.refresh_member_roles);

  // The message carries the roles and the user's own slug. The role id is found by matching the
  // two: "owner" leads to "r-1".
  send(message::MemberRolesLoaded{{{.id = "r-1", .name = "Owner", .slug = "owner"}}, "owner"});
  EXPECT_EQ(state.database_state.my_role_slug, "owner");
  EXPECT_EQ(state.database_state.column_access.role_id, "r-1");
}

}  // namespace
}  // namespace app::state
