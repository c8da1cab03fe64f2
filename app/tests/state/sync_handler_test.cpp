// The sync event handler against a store in memory: which documents join the list on screen, read stamps of the
// user's own documents, merges that must not lose what is listed, the workspace decision when the connection comes
// up, removals of access, pins, the snapshot reload, and update notices ordered as npm semver orders versions.
#include "state/sync_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <peer_process.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "state/app_state.hpp"
#include "state/semantic_version.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/read_state.hpp"
#include "sync_manager_fixture.hpp"

namespace app::state {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace event = sync_lib::sync_event;

// 5 * 65536 = 327680. The stamp tests place their values around it: kStamp - 1 is just older,
// kStamp + 9 just newer, and the multiples up to kStamp * 4 stand for later changes.
constexpr std::int64_t kStamp = std::int64_t{5} << 16;

// The fixture's sync_manager has a store behind it, but the handler gets it through
// state.sync_manager, which the constructor leaves alone. A test whose outcome depends on stored
// data therefore assigns it first; the others check what the handler does from the event and the
// state in memory.
class SyncHandlerTest : public testing::SyncManagerFixture {
 protected:
  // These two ids match the defaults of doc(), so a plain doc("d") is the user's own document in
  // the current workspace. Changing either one here turns those records into somebody else's.
  SyncHandlerTest() {
    state.user_id = "me";
    state.current_org_id = "org-1";
  }

  // Tests assert on state directly after this call, so they rely on the handler having made its
  // changes by the time it returns.
  void apply(sync_lib::SyncEvent sync_event) { sync_handler::handle_sync_event(state, std::move(sync_event)); }

  // An empty collection_id means the document lies in no collection. Each record carries kStamp
  // and org-1; a test that needs another role, kind, trash time or modifier changes the returned
  // copy before sending it.
  static op_schema::Document doc(std::string id, std::string collection_id = "", std::string created_by = "me") {
    auto record = document(std::move(id), kStamp);
    record.collection_id = std::move(collection_id);
    record.created_by = std::move(created_by);
    record.org_id = "org-1";
    return record;
  }

  // My space shown with the store behind it, and the document of a database of its workspace, not linked yet.
  op_schema::Document database_document_shown_in_my_space() {
    state.sync_manager = sync_manager;
    state.selected_view = view::MyDocuments{};
    auto document = doc("d-db");
    document.doc_kind = "database";
    return document;
  }

  // Gives the ids in list order, so ElementsAre on the result checks the order of the entries as
  // well as which ones are there.
  std::vector<std::string> listed() const {
    std::vector<std::string> ids;
    for (const auto& entry : state.documents) ids.push_back(entry.id);
    return ids;
  }

  // The role can be passed as an empty string, which is how a test builds an event that does not
  // know the user's role.
  static op_schema::Organization organization(std::string id, std::string role = "member") {
    return {.id = std::move(id), .name = "Name", .slug = "slug", .effective_role = std::move(role)};
  }

  AppState state;
};

// Each case sends one DocumentCreated into an empty list and checks whether the document joined.
// state.sync_manager is not assigned here, so a database's link has to come from the event's own
// record.
TEST_F(SyncHandlerTest, ACreatedDocumentJoinsOnlyTheListItBelongsTo) {
  // Role and workspace are parameters because the trash depends on both: a trashed document shows
  // there for an owner in the current workspace, and not for an editor or in another workspace.
  const auto trashed = [](op_schema::Document d, std::string role, std::string org_id) {
    d.trashed_at = 1'700'000'000'000;
    d.effective_role = std::move(role);
    d.org_id = std::move(org_id);
    return d;
  };
  const auto kind = [](op_schema::Document d, std::string doc_kind) {
    d.doc_kind = std::move(doc_kind);
    return d;
  };
  // Fills in the link that kind(d, "database") leaves out. For the id "d" it gives "db-d", the
  // value checked on the listed entry below.
  const auto database = [](op_schema::Document d, std::string org_id) {
    d.doc_kind = "database";
    d.database_id = "db-" + d.id;
    d.org_id = std::move(org_id);
    return d;
  };
  const auto shared = [](op_schema::Document d, std::string role) {
    d.effective_role = std::move(role);
    return d;
  };
  // A view of nullopt means nothing is selected, and a current_org of nullopt means no workspace
  // is chosen. In the trash the latter matches a record with an empty org_id, not one that names
  // org-1.
  struct Case {
    const char* name;
    std::optional<SelectedView> view;
    std::optional<std::string> current_org;
    op_schema::Document record;
    bool joins;
  };
  const SelectedView collection = view::Collection{"c-1"};
  const std::vector<Case> cases = {
      {"in the shown collection", collection, "org-1", doc("d", "c-1"), true},
      {"in another collection", collection, "org-1", doc("d", "c-2"), false},
      {"trashed in the shown collection", collection, "org-1", trashed(doc("d", "c-1"), "owner", "org-1"), false},
      {"a row, in the shown collection", collection, "org-1", kind(doc("d", "c-1"), "row"), false},
      {"a database's document without its database", collection, "org-1", kind(doc("d", "c-1"), "database"), false},
      {"a database, in the shown collection", collection, "org-1", database(doc("d", "c-1"), "org-1"), true},
      {"a database, in another collection", collection, "org-1", database(doc("d", "c-2"), "org-1"), false},
      {"a database in no collection, in my documents", view::MyDocuments{}, "org-1", database(doc("d"), "org-1"), true},
      {"a database of another workspace, in my documents", view::MyDocuments{}, "org-1", database(doc("d"), "org-2"),
       false},
      {"a database, in the trash", view::Trash{}, "org-1",
       database(trashed(doc("d"), "owner", "org-1"), "org-1"), false},
      {"a row, in my documents", view::MyDocuments{}, "org-1", kind(doc("d"), "row"), false},
      {"mine, in my documents", view::MyDocuments{}, "org-1", doc("d"), true},
      {"another's, in my documents", view::MyDocuments{}, "org-1", shared(doc("d", "", "them"), "editor"), false},
      {"shared with me", view::SharedWithMe{}, "org-1", shared(doc("d", "", "them"), "editor"), true},
      {"another's without a role", view::SharedWithMe{}, "org-1", doc("d", "", "them"), false},
      {"mine, in shared with me", view::SharedWithMe{}, "org-1", shared(doc("d"), "owner"), false},
      {"trashed and owned here", view::Trash{}, "org-1", trashed(doc("d"), "owner", "org-1"), true},
      {"trashed and owned in another workspace", view::Trash{}, "org-1", trashed(doc("d"), "owner", "org-2"), false},
      {"trashed, an editor's", view::Trash{}, "org-1", trashed(doc("d"), "editor", "org-1"), false},
      {"trashed, no workspace, no org id", view::Trash{}, std::nullopt, trashed(doc("d"), "owner", ""), true},
      {"trashed, no workspace, an org id", view::Trash{}, std::nullopt, trashed(doc("d"), "owner", "org-1"), false},
      {"a row, in the trash", view::Trash{}, "org-1", kind(trashed(doc("d"), "owner", "org-1"), "row"), false},
      {"in the inbox", view::Inbox{}, "org-1", doc("d", "c-1"), false},
      {"in a tag view", view::Tag{"t", view::MyDocuments{}}, "org-1", doc("d"), false},
      {"with no view", std::nullopt, "org-1", doc("d"), false},
  };
  for (const auto& test : cases) {
    // The cases share one state and nearly all use the id "d". Without clearing, an entry from an
    // earlier case would still be listed and a document that should stay out would be counted as
    // joined.
    state.documents.clear();
    state.unread_counts_dirty = false;
    state.selected_view = test.view;
    state.current_org_id = test.current_org;
    apply(event::DocumentCreated{test.record});
    EXPECT_EQ(listed().size(), test.joins ? 1u : 0u) << test.name;
    // The unread counts are marked for recounting exactly when the list changed; a document that
    // is left out must not set the flag.
    EXPECT_EQ(state.unread_counts_dirty, test.joins) << test.name;
    if (test.joins && test.record.doc_kind == "database") {
      EXPECT_TRUE(state.documents[0].is_database) << test.name;
      EXPECT_EQ(state.documents[0].database_id, "db-d") << test.name;
    }
  }
}

TEST_F(SyncHandlerTest, ACreatedDocumentAlreadyListedStaysAsItIs) {
  state.selected_view = view::Collection{"c-1"};
  auto first = doc("d", "c-1");
  first.title = "First";
  apply(event::DocumentCreated{first});
  // Same id, different title: a repeated creation neither adds a second entry nor overwrites the
  // first. New titles reach a listed document through DocumentUpdated.
  auto again = doc("d", "c-1");
  again.title = "Again";
  apply(event::DocumentCreated{again});
  ASSERT_THAT(listed(), ElementsAre("d"));
  EXPECT_EQ(state.documents[0].title, "First");
}

// A database made on another device arrives as its document, then the operation that links it to its database; the
// list takes the database's entry from the stored link.
TEST_F(SyncHandlerTest, ADatabaseMadeElsewhereJoinsTheListThroughItsStoredLink) {
  auto announced = database_document_shown_in_my_space();
  auto stored = announced;
  stored.database_id = "db-1";
  // The store holds the linked record while the event still carries the one without a link, so the
  // "db-1" expected below can only have come from the store.
  put_document(stored);
  apply(event::DocumentCreated{announced});
  ASSERT_THAT(listed(), ElementsAre("d-db"));
  EXPECT_TRUE(state.documents[0].is_database);
  EXPECT_EQ(state.documents[0].database_id, "db-1");
}

// The document's announcement can be handled before the link is stored; the database's operation announces the
// linked document again, and the list takes it then.
TEST_F(SyncHandlerTest, ADatabaseAnnouncedBeforeItsLinkJoinsTheListWhenTheLinkIsAnnounced) {
  auto announced = database_document_shown_in_my_space();
  // The stored copy has no link either, so the handler finds none in the event or in the store and
  // leaves the document out. Nothing needs to remember it, because the second announcement is
  // enough to list it.
  put_document(announced);
  apply(event::DocumentCreated{announced});
  EXPECT_THAT(listed(), IsEmpty());
  auto linked = announced;
  linked.database_id = "db-1";
  put_document(linked);
  apply(event::DocumentCreated{linked});
  ASSERT_THAT(listed(), ElementsAre("d-db"));
  EXPECT_EQ(state.documents[0].database_id, "db-1");
}

TEST_F(SyncHandlerTest, ACreatedDocumentTakesItsStoredTagsOverItsOwn) {
  state.sync_manager = sync_manager;
  state.selected_view = view::Collection{"c-1"};
  op_schema::Tag tag{.id = "t-1", .name = "Plans", .slug = "plans", .org_id = "org-1"};
  ASSERT_TRUE(store().put_tag(tag));
  // The link names the tag by its id, while the list shows the slug: t-1 becomes "plans". The
  // document "plain" gets no link in the store and so keeps the "own" that its event brought.
  ASSERT_TRUE(sync_lib::local_store::put_document_tag(store(), "stored", "t-1"));
  auto with_store_tags = doc("stored", "c-1");
  with_store_tags.tags = {"own"};
  auto without = doc("plain", "c-1");
  without.tags = {"own"};
  apply(event::DocumentCreated{with_store_tags});
  apply(event::DocumentCreated{without});
  ASSERT_THAT(listed(), ElementsAre("stored", "plain"));
  EXPECT_THAT(state.documents[0].tags, ElementsAre("plans"));
  EXPECT_THAT(state.documents[1].tags, ElementsAre("own"));
}

// Creating a document counts as having read it, but the stamp may only rise. A stored 327679 is
// raised to 327680 and logged as an operation; a stored 327680 or 327689 stays and logs nothing.
TEST_F(SyncHandlerTest, TheUsersOwnNewDocumentIsReadOnlyWhenItIsNewer) {
  state.sync_manager = sync_manager;
  state.selected_view = view::Collection{"c-1"};
  struct Case {
    const char* name;
    std::optional<std::uint64_t> stored;
    std::string created_by;
    std::uint64_t expected;
    bool logs_mark;
  };
  const std::vector<Case> cases = {
      {"no stamp yet", std::nullopt, "me", kStamp, true},
      {"an older stamp", kStamp - 1, "me", kStamp, true},
      {"the same stamp", kStamp, "me", kStamp, false},
      {"a newer stamp", kStamp + 9, "me", kStamp + 9, false},
      {"another's document", std::nullopt, "them", 0, false},
  };
  for (const auto& test : cases) {
    state.documents.clear();
    state.read_states.clear();
    // With no stored value the key stays absent rather than being set to 0, so the first case
    // covers a document that was never stamped.
    if (test.stored) state.read_states["d"] = *test.stored;
    // The operation log grows across the cases because they share one store, so each case compares
    // against the count before its own event.
    const auto logged_before = logged_ops().size();
    apply(event::DocumentCreated{doc("d", "c-1", test.created_by)});
    ASSERT_THAT(listed(), ElementsAre("d")) << test.name;
    // Uses find-like access through contains and at, because operator[] would insert a zero stamp
    // into the map under test. A missing stamp reads as 0, the value expected for another's
    // document.
    const auto stamp = state.read_states.contains("d") ? state.read_states.at("d") : 0;
    EXPECT_EQ(stamp, test.expected) << test.name;
    const auto ops = logged_ops();
    ASSERT_EQ(ops.size(), logged_before + (test.logs_mark ? 1 : 0)) << test.name;
    if (test.logs_mark) {
      EXPECT_EQ(ops.back(), (op_schema::Op{op_schema::MarkDocRead{"d", kStamp}})) << test.name;
    }
  }
}

// Unlike a creation, an update by the user sets the stamp without comparing: it goes from kStamp *
// 4 = 1310720 down to kStamp * 2 = 655360, and that lower value is also what gets logged.
TEST_F(SyncHandlerTest, AnUpdateByTheUserSetsTheReadStampEvenBelowALargerOne) {
  state.sync_manager = sync_manager;
  state.selected_view = view::Collection{"c-1"};
  state.documents.push_back(document_list::build_item(doc("d", "c-1", "them"), std::nullopt));
  state.read_states["d"] = kStamp * 4;
  auto updated = doc("d", "c-1", "them");
  updated.title = "Renamed";
  // The modifier decides here, not the creator: the document was created by "them", yet the update
  // counts as the user's own.
  updated.modified_by = "me";
  updated.modified = kStamp * 2;
  apply(event::DocumentUpdated{updated});
  EXPECT_EQ(state.read_states.at("d"), static_cast<std::uint64_t>(kStamp * 2));
  EXPECT_EQ(state.documents[0].title, "Renamed");
  EXPECT_EQ(state.documents[0].modified_hlc, kStamp * 2);
  EXPECT_EQ(logged_ops().back(), (op_schema::Op{op_schema::MarkDocRead{"d", kStamp * 2}}));

  // Another user's update leaves the stamp alone; an update of an unlisted document changes no list.
  updated.modified_by = "them";
  updated.modified = kStamp * 3;
  apply(event::DocumentUpdated{updated});
  EXPECT_EQ(state.read_states.at("d"), static_cast<std::uint64_t>(kStamp * 2));
  apply(event::DocumentUpdated{doc("unlisted", "c-1")});
  EXPECT_THAT(listed(), ElementsAre("d"));
}

TEST_F(SyncHandlerTest, AnUpdateKeepsWhatTheListShowsOfTheDocumentsPlace) {
  state.documents.push_back(document_list::build_item(doc("d", "c-1"), std::nullopt));
  state.documents[0].effective_role = "editor";
  state.documents[0].tags = {"kept"};
  // A copy, not a reference, since the update changes the entry in place. The event below
  // disagrees on collection (c-9), role (viewer) and trash time (5), so a field taken over by
  // mistake shows up as a difference.
  const auto before = state.documents[0];
  auto updated = doc("d", "c-9");
  updated.effective_role = "viewer";
  updated.trashed_at = 5;
  apply(event::DocumentUpdated{updated});
  EXPECT_EQ(state.documents[0].collection_id, before.collection_id);
  EXPECT_EQ(state.documents[0].effective_role, before.effective_role);
  EXPECT_EQ(state.documents[0].trashed_at, before.trashed_at);
  EXPECT_EQ(state.documents[0].last_update, before.last_update);
  EXPECT_THAT(state.documents[0].tags, ElementsAre("kept")) << "an update without tags keeps the listed ones";
}

// Creations and updates merge differently. A creation for a listed workspace can change its role
// but not its name; an update changes the name. In both, an empty role means unknown and leaves
// the listed one: owner, still owner, then editor, and editor again after the rename.
TEST_F(SyncHandlerTest, OrganizationMergesKeepWhatTheEventLacks) {
  state.organizations = {organization("org-1", "owner")};
  auto renamed = organization("org-1", "");
  renamed.name = "Renamed";
  apply(event::OrganizationCreated{renamed});
  EXPECT_EQ(state.organizations[0].effective_role, "owner") << "an empty role overwrites nothing";
  EXPECT_EQ(state.organizations[0].name, "Name") << "a creation of a listed one changes only the role";
  apply(event::OrganizationCreated{organization("org-1", "editor")});
  EXPECT_EQ(state.organizations[0].effective_role, "editor");
  apply(event::OrganizationUpdated{renamed});
  EXPECT_EQ(state.organizations[0].name, "Renamed");
  EXPECT_EQ(state.organizations[0].effective_role, "editor");
  apply(event::OrganizationCreated{organization("org-2")});
  apply(event::OrganizationDeleted{"org-1"});
  ASSERT_EQ(state.organizations.size(), 1u);
  EXPECT_EQ(state.organizations[0].id, "org-2");
}

TEST_F(SyncHandlerTest, ANewOrganizationAdoptsThePersistedWorkspaceOnce) {
  state.sync_manager = sync_manager;
  // The constructor chose org-1; adoption is tested from the state where no workspace is current.
  state.current_org_id.reset();
  ASSERT_TRUE(sync_manager->local_store()->set_current_org_id("org-2"));
  // Adoption needs the persisted id to be among the listed workspaces. org-1 does not match the
  // persisted org-2, so nothing is chosen until org-2 arrives, which then sets both the current
  // workspace and the pending switch.
  apply(event::OrganizationCreated{organization("org-1")});
  EXPECT_FALSE(state.current_org_id) << "the persisted workspace is not listed yet";
  apply(event::OrganizationCreated{organization("org-2")});
  EXPECT_EQ(state.current_org_id, "org-2");
  EXPECT_EQ(state.pending_org_switch, "org-2");
}

TEST_F(SyncHandlerTest, SpacesAndCollectionsOfAnotherWorkspaceStayOut) {
  const auto space = [](std::string id, std::string org_id) {
    // A negative count from the event must not reach the screen: -3 is listed as 0.
    return op_schema::Space{.id = std::move(id), .org_id = std::move(org_id), .name = "S", .member_count = -3};
  };
  apply(event::SpaceCreated{space("s-other", "org-2")});
  apply(event::SpaceCreated{space("s-1", "org-1")});
  // The repeat of s-1 must add neither a second space nor a second entry in expanded_spaces.
  apply(event::SpaceCreated{space("s-1", "org-1")});
  ASSERT_EQ(state.spaces.size(), 1u);
  EXPECT_EQ(state.spaces[0].member_count, 0);
  EXPECT_THAT(state.expanded_spaces, ElementsAre("s-1"));
  state.current_org_id.reset();
  apply(event::SpaceCreated{space("s-other", "org-2")});
  EXPECT_EQ(state.spaces.size(), 2u) << "with no current workspace every space is taken";

  // A new collection is listed with 0 documents whatever count the event carries, here 12.
  op_schema::Collection collection{.id = "c-1", .org_id = "org-1", .space_id = "s-1", .document_count = 12};
  apply(event::CollectionCreated{collection});
  ASSERT_EQ(state.collections.size(), 1u);
  EXPECT_EQ(state.collections[0].document_count, 0);
  state.current_org_id = "org-2";
  // A fresh id makes sure that the workspace, and not an id already listed, is what keeps this
  // collection out.
  collection.id = "c-2";
  apply(event::CollectionCreated{collection});
  EXPECT_EQ(state.collections.size(), 1u);
}

// The first Connected settles the workspace by how many are listed: a single one is selected,
// stored and set as the pending switch, while none or two leave it open and show the first-time
// screen. The switcher request is false for none, true for two and absent for one.
TEST_F(SyncHandlerTest, TheConnectionDecidesTheWorkspaceOnce) {
  struct Case {
    const char* name;
    std::vector<op_schema::Organization> organizations;
    std::optional<std::string> current_org;
    bool show_ftue;
    std::optional<bool> switcher_request;
  };
  const std::vector<Case> cases = {
      {"no workspace", {}, std::nullopt, true, false},
      {"one workspace", {organization("org-1")}, "org-1", false, std::nullopt},
      {"two workspaces", {organization("org-1"), organization("org-2")}, std::nullopt, true, true},
  };
  state.sync_manager = sync_manager;
  for (const auto& test : cases) {
    // The decision is remembered in the state, so each case needs a fresh one. This also drops the
    // user and workspace set by the constructor, and the manager, which has to be assigned again.
    // The store is not reset: the two-workspace case runs after the one before it stored org-1,
    // and still expects no selection.
    state = AppState{};
    state.sync_manager = sync_manager;
    state.organizations = test.organizations;
    apply(event::SyncStatusChanged{sync_lib::SyncStatus::Syncing});
    EXPECT_FALSE(state.show_ftue) << test.name << ": only Connected decides";
    apply(event::SyncStatusChanged{sync_lib::SyncStatus::Connected});
    EXPECT_EQ(state.sync_status, sync_lib::SyncStatus::Connected);
    EXPECT_EQ(state.current_org_id, test.current_org) << test.name;
    EXPECT_EQ(state.pending_org_switch, test.current_org) << test.name;
    EXPECT_EQ(state.show_ftue, test.show_ftue) << test.name;
    EXPECT_EQ(state.switcher_request, test.switcher_request) << test.name;
    if (test.current_org) {
      EXPECT_EQ(store().current_org_id(), test.current_org) << test.name;
    }

    // Connected again: decided already.
    state.switcher_request.reset();
    // Clears what the first decision left behind, so a second decision would be visible as a value
    // set again.
    state.pending_org_switch.reset();
    apply(event::SyncStatusChanged{sync_lib::SyncStatus::Connected});
    EXPECT_EQ(state.current_org_id, test.current_org) << test.name;
    EXPECT_FALSE(state.switcher_request) << test.name;
    EXPECT_FALSE(state.pending_org_switch) << test.name;
  }
  apply(event::SyncStatusChanged{sync_lib::SyncStatus::Error});
  EXPECT_EQ(state.sync_status, sync_lib::SyncStatus::Error);
}

// The event names the user who lost access, and only a match with state.user_id has an effect.
// Losing the collection on screen has to undo everything that pointed to it: the selected id, the
// view, the listed documents and the collection itself.
TEST_F(SyncHandlerTest, LosingAccessToTheSelectedCollectionShowsMyDocuments) {
  state.collections = {{.id = "c-1", .space_id = "s-1"}, {.id = "c-2", .space_id = "s-2"}};
  state.spaces = {{.id = "s-1"}, {.id = "s-2"}};
  state.selected_collection_id = "c-1";
  state.selected_view = view::Collection{"c-1"};
  state.documents.push_back(document_list::build_item(doc("d", "c-1"), std::nullopt));

  apply(event::PermissionRemoved{"collection", "c-1", "someone-else"});
  EXPECT_EQ(state.collections.size(), 2u) << "another user's loss changes nothing here";

  apply(event::PermissionRemoved{"collection", "c-1", "me"});
  EXPECT_FALSE(state.selected_collection_id);
  EXPECT_EQ(state.selected_view, SelectedView{view::MyDocuments{}});
  EXPECT_THAT(state.documents, IsEmpty());
  ASSERT_EQ(state.collections.size(), 1u);

  // c-2 goes because its space_id is s-2, without an event of its own. The space s-1 stays even
  // though its collection was removed earlier.
  apply(event::PermissionRemoved{"space", "s-2", "me"});
  EXPECT_THAT(state.collections, IsEmpty()) << "a space goes with its collections";
  EXPECT_EQ(state.spaces.size(), 1u);
}

// The user's share of a document is taken away: a document that only the share opened (someone else's, outside any
// collection) leaves the list and its open page closes; one that the user's collection or ownership opens stays.
TEST_F(SyncHandlerTest, LosingTheShareOfADocumentTakesAwayWhatOnlyTheShareOpened) {
  state.sync_manager = sync_manager;
  struct Row {
    const char* name;
    op_schema::Document stored;
    std::string removed_user;
    bool leaves;
  };
  const Row rows[] = {
      {"someone else's document shared with the user", doc("d", "", "alice"), "me", true},
      {"another user's share of it", doc("d", "", "alice"), "bob", false},
      {"a document in a collection", doc("d", "c-1", "alice"), "me", false},
      {"the user's own document", doc("d", "", "me"), "me", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The event carries just the document's id, so the creator and collection that decide the
    // outcome must already be known. Each row overwrites the stored record of "d" with its own.
    put_document(row.stored);
    // "other" is also alice's and outside any collection, so it would qualify for removal too; it
    // must stay because the event does not name it.
    state.documents = {document_list::build_item(row.stored, std::nullopt),
                       document_list::build_item(doc("other", "", "alice"), std::nullopt)};
    state.open_document_id = "d";
    state.unread_counts_dirty = false;
    apply(event::PermissionRemoved{"document", "d", row.removed_user});
    const std::vector<std::string> expected = row.leaves ? std::vector<std::string>{"other"}
                                                         : std::vector<std::string>{"d", "other"};
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(state.open_document_id.has_value(), !row.leaves);
    EXPECT_EQ(state.unread_counts_dirty, row.leaves);
  }
}

// A pin is identified by view, tag and workspace together. Three events give two entries, as the
// second repeats the first. pinned_tags holds the tags for the view on screen, so unpinning in
// my_documents empties it although the shared_with_me pin was not removed.
TEST_F(SyncHandlerTest, PinsAreKeptOncePerTriple) {
  state.selected_view = view::MyDocuments{};
  apply(event::TagPinned{"my_documents", "plans", "org-1"});
  apply(event::TagPinned{"my_documents", "plans", "org-1"});
  apply(event::TagPinned{"shared_with_me", "plans", "org-1"});
  EXPECT_EQ(state.pinned_tag_entries.size(), 2u);
  EXPECT_THAT(state.pinned_tags, ElementsAre("plans"));
  apply(event::TagUnpinned{"my_documents", "plans", "org-1"});
  EXPECT_THAT(state.pinned_tags, IsEmpty());
  // The tags come out as b, a: the order of the batch is kept, not sorted.
  apply(event::PinnedTagsBatchLoaded{{{"my_documents", "b", "org-1"}, {"my_documents", "a", "org-1"}}});
  EXPECT_THAT(state.pinned_tags, ElementsAre("b", "a"));
}

// After a snapshot the store is the source for workspaces and the user. Read stamps are merged by
// key: the stored 7 replaces 99 for d-1 even though it is lower, and d-2, which the store does not
// know, keeps its 3.
TEST_F(SyncHandlerTest, ASnapshotReloadsWorkspacesUserAndStoredStamps) {
  state.sync_manager = sync_manager;
  ASSERT_TRUE(store().put_organization(organization("org-9")));
  ASSERT_TRUE(sync_manager->local_store()->adopt_snapshot_user("user-9"));
  ASSERT_TRUE(sync_lib::local_store::merge_document_read_states(store(), {{"d-1", 7}}));
  state.read_states = {{"d-1", 99}, {"d-2", 3}};
  apply(event::SnapshotReceived{});
  ASSERT_EQ(state.organizations.size(), 1u);
  EXPECT_EQ(state.organizations[0].id, "org-9");
  EXPECT_EQ(state.user_id, "user-9");
  EXPECT_EQ(state.read_states, (std::map<std::string, std::uint64_t>{{"d-1", 7}, {"d-2", 3}}));
}

// Needs neither a manager nor a selected view: the entry, the open page and the recount mark all
// follow from the id in the event.
TEST_F(SyncHandlerTest, DeletingTheOpenDocumentClosesIt) {
  state.documents.push_back(document_list::build_item(doc("d"), std::nullopt));
  state.open_document_id = "d";
  apply(event::DocumentDeleted{"d"});
  EXPECT_THAT(state.documents, IsEmpty());
  EXPECT_FALSE(state.open_document_id);
  EXPECT_TRUE(state.unread_counts_dirty);
}

// npm semver's compareBuild is the reference order; a text it cannot read is no version for either side.
TEST(SemanticVersionTest, OrderAgreesWithNpmSemver) {
  // The list mixes texts that are not versions, such as "latest" and "1.0", with pairs that differ
  // in one rule. Numeric parts compare as numbers, so beta.2 comes before beta.10 and build.5
  // before build.10, where comparing text would reverse them.
  const std::vector<std::string> versions = {
      "0.18.9",        "0.19.0",         "0.19.1-beta", "0.20.0",         "latest",          "0.19.0+build.5",
      "0.19.0+build.10", "0.19.0+b",     "0.19.0+007",  "0.19.0+7.x",     "0.19.1-beta.2",   "0.19.1-beta.10",
      "0.19.1-alpha",  "0.19.1-1",       "0.19.1-1.a",  "1.0.0-rc.1+sha", "v1.0.0",          "1.0",
      "01.0.0",        "1.0.0-01",       "1.0.0+",      "10.2.3",         "2.10.0",          "0.19.1-beta+x"};
  const nlohmann::json input = versions;
  // The JSON is passed as a single-quoted shell argument, so a version added to the list must not
  // contain a single quote.
  const auto output =
      test_peers::run_node(test_peers::peer_script("semver_compare.mjs") + " '" + input.dump() + "'");
  ASSERT_FALSE(output.empty());
  const auto reference = nlohmann::json::parse(output);
  // The reference has one row per version, with the order against each other version, and then a
  // last row that tells which texts are valid. Row and column numbers are positions in the list
  // above.
  const auto& valid = reference.back();
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const auto parsed = semantic_version::parse(versions[i]);
    EXPECT_EQ(parsed.has_value(), valid[i].get<bool>()) << versions[i];
    for (std::size_t j = 0; j < versions.size(); ++j) {
      // Null marks a pair without an order, so there is nothing to compare. For any other pair
      // both texts must parse, which the assertion below checks before they are dereferenced.
      if (reference[i][j].is_null()) continue;
      const auto other = semantic_version::parse(versions[j]);
      ASSERT_TRUE(parsed && other) << versions[i] << " " << versions[j];
      const auto order = semantic_version::compare(*parsed, *other);
      // Reduces our ordering to the -1, 0 or 1 that the reference uses.
      const int ours = order < 0 ? -1 : (order > 0 ? 1 : 0);
      EXPECT_EQ(ours, reference[i][j].get<int>()) << versions[i] << " vs " << versions[j];
    }
  }
}

// The running version is 0.19.0. A build suffix counts as newer, so 0.19.0+build.1 is offered,
// while the prerelease 0.19.0-rc.1 comes before the release and is not. Texts that are no version,
// including the empty one, are ignored.
TEST_F(SyncHandlerTest, OnlyANewerVersionIsOffered) {
  struct Case {
    const char* version;
    bool offered;
  };
  const std::vector<Case> cases = {{"0.19.0", false},        {"0.18.9", false}, {"0.19.1-beta", true},
                                   {"0.20.0", true},         {"latest", false}, {"0.19.0+build.1", true},
                                   {"0.19.0-rc.1", false},   {"", false}};
  for (const auto& test : cases) {
    // A marker for an earlier offer: an ignored notice must leave it in place rather than clear
    // it.
    state.available_update_version = "kept";
    base::LogCapture capture;
    apply(event::UpdateAvailable{test.version});
    EXPECT_EQ(state.available_update_version, test.offered ? test.version : "kept") << test.version;
    // Level, logger name and wording are all part of the check. The running version is spelled out
    // in the message as well as assumed by the cases, so a version change means adjusting both.
    const auto line = test.offered
                          ? fmt::format("INFO app::state::sync_handler: App update available: {}", test.version)
                          : fmt::format("DEBUG app::state::sync_handler: Ignoring UpdateAvailable {} (current is 0.19.0)",
                                        test.version);
    EXPECT_TRUE(capture.contains(line)) << line;
  }
}

}  // namespace
}  // namespace app::state
