// The management panel over a real local store: the name rules of spaces and collections, what reaches the
// operation log, offline refusals of the members and roles tabs, and the refusal of every structure change the
// caller's role shows read-only.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "slug_validator.hpp"
#include "state/app_state.hpp"
#include "state/management_panel_state.hpp"
#include "state/sync_manager_fixture.hpp"
#include "sync_lib/local_store.hpp"

namespace app::state::management_panel_testing {
namespace {

namespace msg = panel_message;

// The workspace id shared by the helpers and the panel. Spaces created under another id would not
// be listed by open().
constexpr char kOrg[] = "o1";

// The structure operations as text: "kind name slug" (creations and renames) or "kind" (deletions).
std::string describe(const op_schema::Op& op) {
  // The lambda is instantiated for each operation type, so the branches must be chosen at compile
  // time: a deletion has no name to format. The operation must be set, because op.op is
  // dereferenced without a check.
  return std::visit(
      [](const auto& kind) -> std::string {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, op_schema::CreateSpace> || std::is_same_v<K, op_schema::RenameSpace> ||
                      std::is_same_v<K, op_schema::RenameCollection>) {
          return fmt::format("{} {} {}", K::kMessageName, kind.name, kind.slug);
        } else if constexpr (std::is_same_v<K, op_schema::CreateCollection>) {
          // The space id is added so a test can tell which space a collection landed in when the
          // same name exists in two.
          return fmt::format("{} {} {} in {}", K::kMessageName, kind.name, kind.slug, kind.space_id);
        } else if constexpr (std::is_same_v<K, op_schema::DeleteSpace> || std::is_same_v<K, op_schema::DeleteCollection>) {
          return fmt::format("{} {}", K::kMessageName, kind.id);
        } else {
          // Other operations still yield their name, so an unexpected one shows up in a comparison
          // instead of vanishing.
          return std::string(K::kMessageName);
        }
      },
      *op.op);
}

// Drives the panel by messages, as the application does, and judges it by two results: the panel's
// own fields and the operations added to the log. Seed data first, then call open(), since that is
// where the panel's structure and the log position are taken.
class ManagementPanelTest : public testing::SyncManagerFixture {
 protected:
  // Goes through the client and not the panel, so the panel's name rules do not apply. It also
  // logs an operation, which open() then leaves out of the count.
  std::string add_space(const std::string& name) {
    return sync_manager->client()->create_space(kOrg, name, slug_validator::slugify(name)).value();
  }
  std::string add_collection(const std::string& space_id, const std::string& name) {
    // Collections take their slug from name_to_slug, spaces from slugify. The two are not
    // interchangeable here, as the tests expect different errors for non-ASCII names.
    return sync_manager->client()
        ->create_collection(kOrg, space_id, name, slug_validator::name_to_slug(name))
        .value();
  }

  // A panel over what the store holds now, as the dispatch opens it.
  ManagementPanelState open(WorkspaceRole role = WorkspaceRole::Owner, bool connected = true) {
    // The defaults, a connected owner, let name and deletion tests run without meeting the role or
    // offline refusals.
    ManagementPanelState panel;
    panel.workspace_id = kOrg;
    panel.workspace_name = "Acme";
    panel.caller_role = role;
    panel.connected = connected;
    panel.members_tab = MembersModalState::open(kOrg, "Acme");
    panel.roles_tab = PreferencesModalState::open(kOrg);
    spaces = sync_manager->list_spaces(kOrg).value();
    collections = sync_manager->list_collections().value();
    // The rows are built once from these lists. Later changes made directly in the store do not
    // appear in the panel until the structure is built again.
    panel.structure = ManagementPanelState::build_structure(spaces, collections, kOrg, role);
    // Sets the starting point for new_ops(), so operations from seeding are not reported as the
    // panel's work.
    logged = logged_ops().size();
    return panel;
  }

  // Passes the fixture's sync manager along. A test for its absence has to call update itself with
  // nullopt.
  ModalAction send(ManagementPanelState& panel, ManagementPanelMessage message) {
    return panel.update(std::move(message), manager);
  }
  // Types a name into the open form and saves it.
  void commit(ManagementPanelState& panel, std::string name, bool rename) {
    // Renaming and adding have separate message pairs, so the flag must match the form that is
    // open. The text is sent before the save, because the save works on what the panel has in its
    // buffer.
    if (rename) {
      (void)send(panel, msg::RenameTextChanged{std::move(name)});
      (void)send(panel, msg::CommitRename{});
    } else {
      (void)send(panel, msg::NewNameChanged{std::move(name)});
      (void)send(panel, msg::CommitAdd{});
    }
  }

  // The operations logged since the panel opened (or the last call).
  std::vector<std::string> new_ops() {
    std::vector<std::string> out;
    const auto ops = logged_ops();
    // Starts at the remembered position: with 3 operations logged at opening and 5 now, entries 3
    // and 4 are described.
    for (std::size_t i = logged; i < ops.size(); ++i) out.push_back(describe(ops[i]));
    // Moves the position forward, so a second call with no change between returns an empty list.
    logged = ops.size();
    return out;
  }

  // Initialised while the test object is constructed, after the base class constructor but before
  // SetUp runs. The base must therefore have its sync manager ready by the end of its constructor.
  std::optional<SharedSyncManager> manager{sync_manager};
  std::vector<op_schema::Space> spaces;
  std::vector<op_schema::Collection> collections;
  std::size_t logged = 0;
};

TEST_F(ManagementPanelTest, SpaceNamesAreComparedBySlugAcrossTheWorkspace) {
  const auto team = add_space("team-a");
  const auto plans = add_space("Plans");
  // Non-ASCII letters leave nothing in the slug, so this space occupies the empty slug for the row
  // with "öö" below.
  const auto other = add_space("éé");
  auto panel = open();

  struct Row {
    std::string name;
    std::string space_id;  // empty: a new space
    std::string typed;
    std::optional<std::string> error;
    std::vector<std::string> ops;
  };
  // The rows share one panel and build on each other. "  Team A " becomes the slug team-a and hits
  // the first space, while that space may keep its own name. "öö" is four bytes long, so it passes
  // the minimum of two, then collides on the empty slug.
  const Row rows[] = {
      {"another space's name up to case and spacing", plans, "  Team A ", "This name is already taken", {}},
      {"its own name", team, "team-a", std::nullopt, {"RenameSpace team-a team-a"}},
      {"a new name trimmed", plans, "  Q3 Plans\t", std::nullopt, {"RenameSpace Q3 Plans q3-plans"}},
      {"too short after trimming", plans, "  x  ", "Name must be at least 2 characters", {}},
      {"two non-ASCII letters pass the byte count; the slug is empty like another space's", plans, "öö",
       "This name is already taken", {}},
      {"a new space taken by slug", "", "Team-A", "This name is already taken", {}},
      {"a new space", "", "Design", std::nullopt, {"CreateSpace Design design"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty id selects the add form; otherwise the rename form of that space is opened.
    if (row.space_id.empty()) {
      (void)send(panel, msg::StartAddSpace{});
    } else {
      (void)send(panel, msg::StartRenameSpace{row.space_id});
    }
    commit(panel, row.typed, !row.space_id.empty());
    EXPECT_EQ(panel.form_error, row.error);
    // Also moves the log position, so a row is compared only with the operations it caused itself.
    EXPECT_EQ(new_ops(), row.ops);
    // A refusal leaves the form open with what was typed; a success closes it.
    EXPECT_EQ(std::holds_alternative<panel_form::None>(panel.form), !row.error);
    (void)send(panel, msg::CancelRename{});
  }
  // Spaces keep the application's order; a new one is appended.
  ASSERT_EQ(panel.structure.size(), 4u);
  // Found by id, because the name was changed by one of the rows. The expected four rows are the
  // three seeded spaces plus "Design".
  EXPECT_EQ(std::ranges::find(panel.structure, plans, &StructureSpaceRow::id)->name, "Q3 Plans");
  EXPECT_EQ(std::ranges::find(panel.structure, other, &StructureSpaceRow::id)->name, "éé");
  EXPECT_EQ(panel.structure.back().name, "Design");
  EXPECT_EQ(panel.structure.back().read_only, false);
}

TEST_F(ManagementPanelTest, CollectionNamesAreValidatedAndUniqueWithinTheirSpace) {
  const auto first = add_space("First");
  const auto second = add_space("Second");
  const auto plans = add_collection(first, "Q3 Plans");
  const auto notes = add_collection(first, "Notes");
  auto panel = open();

  struct Row {
    std::string name;
    std::string collection_id;  // empty: a new collection in `space_id`
    std::string space_id;
    std::string typed;
    std::optional<std::string> error;
    std::vector<std::string> ops;
  };
  // Only siblings count: "q3 plans" is free in the second space but taken in the first, where "Q3
  // Plans" has the same slug. Renaming to the current name is allowed and still logs an operation.
  // Unlike a space name, "éé" fails the length rule here despite its four bytes.
  const Row rows[] = {
      {"the same name in another space", "", second, "q3 plans", std::nullopt,
       {"CreateCollection q3 plans q3-plans in " + second}},
      {"the same name twice in one space", "", first, "q3 plans", "This name is already taken", {}},
      {"renamed to a sibling's name", notes, "", "Q3 PLANS", "This name is already taken", {}},
      {"renamed to its own name", plans, "", "Q3 Plans", std::nullopt, {"RenameCollection Q3 Plans q3-plans"}},
      {"a hyphen at an edge", "", first, "-x-", "Name cannot start or end with a hyphen", {}},
      {"two non-ASCII letters have an empty slug", "", first, "éé", "Name must be at least 2 characters", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.collection_id.empty()) {
      (void)send(panel, msg::StartAddCollection{row.space_id});
    } else {
      (void)send(panel, msg::StartRenameCollection{row.collection_id});
      // Starting a rename fills the field with the current name, so the user edits it instead of
      // typing from nothing.
      EXPECT_EQ(panel.name_buffer, row.collection_id == plans ? "Q3 Plans" : "Notes");
    }
    commit(panel, row.typed, !row.collection_id.empty());
    EXPECT_EQ(panel.form_error, row.error);
    EXPECT_EQ(new_ops(), row.ops);
    (void)send(panel, msg::CancelAdd{});
  }
  // The panel was not reopened, so finding the new collection here shows that a successful save
  // updates the structure in place.
  const auto& second_row = *std::ranges::find(panel.structure, second, &StructureSpaceRow::id);
  ASSERT_EQ(second_row.collections.size(), 1u);
  EXPECT_EQ(second_row.collections[0].name, "q3 plans");
}

TEST_F(ManagementPanelTest, TheNameFieldDeletionsAndTheirConfirmation) {
  const auto space = add_space("Space");
  const auto kept = add_collection(space, "Kept");
  const auto gone = add_collection(space, "Gone");
  auto panel = open();

  (void)send(panel, msg::StartRenameSpace{space});
  (void)send(panel, msg::RenameTextChanged{std::string(128, 'a')});
  // 128 bytes is the longest text the field accepts.
  EXPECT_EQ(panel.name_buffer.size(), 128u);
  // Planted by hand to show that typing clears an old error even when the typed text itself is
  // turned down. The refused text is dropped whole, not cut to 128 bytes.
  panel.form_error = "shown";
  (void)send(panel, msg::RenameTextChanged{std::string(129, 'b')});
  EXPECT_EQ(panel.name_buffer, std::string(128, 'a')) << "a 129-byte paste leaves the field";
  EXPECT_EQ(panel.form_error, std::nullopt);

  (void)send(panel, msg::AskDeleteCollection{gone});
  // Asking only records what would be deleted; the log is untouched until the confirmation.
  ASSERT_TRUE(panel.pending_deletion);
  EXPECT_TRUE(std::holds_alternative<panel_form::None>(panel.form)) << "asking resets the form";
  (void)send(panel, msg::StartAddSpace{});
  EXPECT_FALSE(panel.pending_deletion) << "a new form drops the confirmation";
  (void)send(panel, msg::AskDeleteCollection{gone});
  (void)send(panel, msg::CancelRename{});
  EXPECT_TRUE(panel.pending_deletion) << "cancelling a form keeps it";
  (void)send(panel, msg::ConfirmDelete{});
  EXPECT_FALSE(panel.pending_deletion);
  // Two requests were made for this collection but only one was confirmed, so exactly one deletion
  // is logged.
  EXPECT_EQ(new_ops(), (std::vector<std::string>{"DeleteCollection " + gone}));
  ASSERT_EQ(panel.structure[0].collections.size(), 1u);
  EXPECT_EQ(panel.structure[0].collections[0].id, kept);

  (void)send(panel, msg::ConfirmDelete{});
  (void)send(panel, msg::AskDeleteSpace{"no-such-space"});
  (void)send(panel, msg::ConfirmDelete{});
  // Covers two cases: a second confirmation after the first was used up, and a request for an
  // unknown space, which leaves nothing to confirm.
  EXPECT_TRUE(new_ops().empty()) << "nothing pending, nothing deleted";

  (void)send(panel, msg::AskDeleteSpace{space});
  (void)send(panel, msg::SelectTab{1});
  EXPECT_FALSE(panel.pending_deletion) << "another tab drops it";
  EXPECT_EQ(panel.tab, 1);
  (void)send(panel, msg::AskDeleteSpace{space});
  (void)panel.update(msg::ConfirmDelete{}, std::nullopt);
  EXPECT_FALSE(panel.pending_deletion) << "without a sync manager a confirmed deletion is dropped";
  // The space stays listed, since dropping the request must not look like a completed deletion.
  EXPECT_EQ(panel.structure.size(), 1u);
  (void)send(panel, msg::AskDeleteSpace{space});
  (void)send(panel, msg::ConfirmDelete{});
  // The space still held "Kept", yet a single operation is logged: its collections get no
  // deletions of their own.
  EXPECT_EQ(new_ops(), (std::vector<std::string>{"DeleteSpace " + space}));
  EXPECT_TRUE(panel.structure.empty());
}

TEST_F(ManagementPanelTest, AccessDialogTargetsAndTheStructureRefresh) {
  const auto space = add_space("Space");
  const auto collection = add_collection(space, "Docs");
  auto panel = open();

  // Sends a message and returns the target of the access dialog it opens, or nothing for another
  // action. The target is copied out because the pointer refers into the local action, which ends
  // with the call.
  auto target_of = [&](ManagementPanelMessage message) -> std::optional<ResourceTarget> {
    auto action = send(panel, std::move(message));
    const auto* open = std::get_if<modal_action::OpenAccess>(&action.value);
    if (open == nullptr) return std::nullopt;
    return open->target;
  };
  // The message carries just an id. The panel adds the names from its structure, and for a
  // collection also the id and name of its space.
  EXPECT_EQ(target_of(msg::OpenSpaceAccess{space}), (ResourceTarget{resource_target::Space{space, "Space", "Acme"}}));
  EXPECT_EQ(target_of(msg::OpenCollectionAccess{collection}),
            (ResourceTarget{resource_target::Collection{collection, "Docs", space, "Space", "Acme"}}));
  // An unknown collection still opens the dialog: its id is kept, the names it cannot find are
  // empty, and the workspace name remains.
  EXPECT_EQ(target_of(msg::OpenCollectionAccess{"gone"}),
            (ResourceTarget{resource_target::Collection{"gone", "", "", "", "Acme"}}));

  AppState state;
  // The panel is moved into the state, so from here on it must be reached through the state.
  state.management_panel = std::move(panel);
  // The form, the text and the pending deletion are set directly to stand for a user interrupted
  // halfway.
  state.management_panel->form = panel_form::RenamingSpace{space};
  state.management_panel->name_buffer = "half typed";
  state.management_panel->pending_deletion = PendingDeletion{collection, "Docs", 0, PendingDeletion::Kind::Collection};
  (void)add_space("Later");
  // The state has no sync manager here, so the refresh works from these two lists. They must be
  // reloaded first, or the space added just above would be missing.
  state.spaces = sync_manager->list_spaces(kOrg).value();
  state.collections = sync_manager->list_collections().value();
  state.refresh_management_structure();
  const auto& refreshed = *state.management_panel;
  // Two spaces are listed now, and the half-finished input is gone: a refresh resets the form,
  // since its ids may no longer exist in the new structure.
  EXPECT_EQ(refreshed.structure.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<panel_form::None>(refreshed.form));
  EXPECT_EQ(refreshed.name_buffer, "");
  EXPECT_FALSE(refreshed.pending_deletion);
}

TEST_F(ManagementPanelTest, OfflineTheTabsRefuseChangesButNotInput) {
  auto panel = open(WorkspaceRole::Owner, /*connected=*/false);
  // Ownership is set on both tabs, so the refusals below come from the lost connection and not
  // from the caller's rights.
  panel.members_tab.caller_is_owner = true;
  panel.roles_tab.caller_is_owner = true;

  (void)send(panel, msg::Members{members_message::EmailChanged{"eve@x.org"}});
  (void)send(panel, msg::Members{members_message::InviteRoleSelected{"r1"}});
  // Filling in the form needs no server, so the input is kept while offline.
  EXPECT_EQ(panel.members_tab.invite_email, "eve@x.org");
  EXPECT_EQ(panel.members_tab.invite_role_id, "r1");
  for (MembersMessage change : {MembersMessage{members_message::SendInvite{}},
                                MembersMessage{members_message::ChangeRole{"u1", "r1"}},
                                MembersMessage{members_message::RemoveMember{"u1"}},
                                MembersMessage{members_message::RevokeInvite{"i1"}}}) {
    // Cleared before each change; otherwise the message of the previous one would satisfy the
    // check.
    panel.members_tab.action_error.reset();
    auto action = send(panel, msg::Members{change});
    EXPECT_EQ(panel.members_tab.action_error, "You're offline. Reconnect to manage members.");
    // A refusal must not leave the tab waiting: it is not busy, and the returned task has no
    // actions to run.
    EXPECT_FALSE(panel.members_tab.busy);
    EXPECT_TRUE(action.take_task().actions().empty());
  }
  // Even RequestDeleteRole is refused, so the user is not led to a confirmation that could not be
  // carried out.
  for (RolesMessage change : {RolesMessage{roles_message::SetDefaultRole{"r1"}}, RolesMessage{roles_message::CreateRole{}},
                              RolesMessage{roles_message::CreateRoleNamed{"Ops"}},
                              RolesMessage{roles_message::SaveRoleName{}},
                              RolesMessage{roles_message::AddRoleMember{"u1"}},
                              RolesMessage{roles_message::RemoveRoleMember{"u1"}},
                              RolesMessage{roles_message::RequestDeleteRole{}},
                              RolesMessage{roles_message::ConfirmDeleteRole{}}}) {
    panel.roles_tab.action_error.reset();
    (void)send(panel, msg::Roles{change});
    EXPECT_EQ(panel.roles_tab.action_error, "You're offline. Reconnect to manage roles.");
  }
  // Closing a tab's own dialog returns to the first tab.
  panel.tab = 2;
  // The panel must stay open here: the embedded dialog's close message is turned into a tab change
  // and does not travel on as a close.
  EXPECT_FALSE(send(panel, msg::Roles{roles_message::ClosePreferences{}}).is_close());
  EXPECT_EQ(panel.tab, 0);
}

TEST_F(ManagementPanelTest, ChangesTheCallersRoleShowsReadOnlyAreRefused) {
  const auto space = add_space("Space");
  const auto mine = add_collection(space, "Mine");
  const auto theirs = add_collection(space, "Theirs");
  // The editor holds "editor" on one collection only.
  const auto listed = sync_manager->list_collections().value();
  // Rewrites the stored record itself, not through an operation, so the role is present before any
  // panel is opened. "Theirs" keeps the role it was created with.
  for (auto record : listed) {
    if (record.id != mine) continue;
    record.effective_role = "editor";
    ASSERT_TRUE(sync_lib::local_store::put_collection(store(), record));
  }

  // The start message is sent under the given role; allowed says whether it should open a form or
  // a confirmation, and later whether anything is written.
  struct Row {
    std::string name;
    WorkspaceRole role;
    ManagementPanelMessage start;
    bool allowed;
  };
  // A member may change nothing. An editor may rename the space, but a collection only where its
  // effective role is "editor", so "Mine" passes and "Theirs" does not. An owner needs no role on
  // the collection.
  const Row rows[] = {
      {"a member renames a space", WorkspaceRole::Member, msg::StartRenameSpace{space}, false},
      {"a member deletes a space", WorkspaceRole::Member, msg::AskDeleteSpace{space}, false},
      {"a member adds a space", WorkspaceRole::Member, msg::StartAddSpace{}, false},
      {"a member adds a collection", WorkspaceRole::Member, msg::StartAddCollection{space}, false},
      {"a member renames a collection", WorkspaceRole::Member, msg::StartRenameCollection{mine}, false},
      {"an editor renames a collection of theirs", WorkspaceRole::Editor, msg::StartRenameCollection{mine}, true},
      {"an editor renames another collection", WorkspaceRole::Editor, msg::StartRenameCollection{theirs}, false},
      {"an editor deletes another collection", WorkspaceRole::Editor, msg::AskDeleteCollection{theirs}, false},
      {"an editor renames a space", WorkspaceRole::Editor, msg::StartRenameSpace{space}, true},
      {"an owner renames any collection", WorkspaceRole::Owner, msg::StartRenameCollection{theirs}, true},
  };
  // Gives each row a fresh name, so an allowed rename cannot fail as already taken. The three
  // allowed rows save "Renamed 6", "Renamed 9" and "Renamed 10".
  int renamed = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new panel per row picks up the names changed by earlier rows and moves the log position,
    // so leftovers from one role cannot affect the next.
    auto panel = open(row.role);
    // Must be in place before the message is sent. It listens to the panel's own log target, so
    // warnings from elsewhere do not disturb the count.
    base::LogCapture capture("app::state::management_panel_state=warn");
    (void)send(panel, row.start);
    // Renames and additions show as an open form, deletions as a pending confirmation, so either
    // one counts as opened.
    const bool opened = !std::holds_alternative<panel_form::None>(panel.form) || panel.pending_deletion.has_value();
    EXPECT_EQ(opened, row.allowed);
    // A refusal leaves exactly one warning, an allowed start leaves none.
    EXPECT_EQ(capture.events().size(), row.allowed ? 0u : 1u);
    // Whatever the form, a save or confirmation writes nothing the role does not allow.
    commit(panel, fmt::format("Renamed {}", ++renamed), !std::holds_alternative<panel_form::CreatingSpace>(panel.form) &&
                                 !std::holds_alternative<panel_form::CreatingCollection>(panel.form));
    (void)send(panel, msg::ConfirmDelete{});
    // In the refused rows the save and the confirmation were sent with nothing open, and they must
    // not write either.
    EXPECT_EQ(new_ops().empty(), !row.allowed);
  }

  // A form opened before the role was known to be read-only is refused at the save too.
  auto panel = open(WorkspaceRole::Member);
  // Set directly, past the check made when a form is opened, so that only the checks at saving and
  // confirming can stop the change.
  panel.form = panel_form::RenamingSpace{space};
  panel.pending_deletion = PendingDeletion{theirs, "Theirs", 0, PendingDeletion::Kind::Collection};
  commit(panel, "Sneaky", true);
  (void)send(panel, msg::ConfirmDelete{});
  // One check for both attempts: neither the rename nor the deletion may reach the log.
  EXPECT_TRUE(new_ops().empty());
  // The flag was set when open() built the structure for a member, and the refused attempts must
  // not have altered it.
  EXPECT_TRUE(panel.structure[0].read_only);
  for (const auto& row : panel.structure[0].collections) EXPECT_TRUE(row.read_only) << row.name;
}

}  // namespace
}  // namespace app::state::management_panel_testing
