// The navigation group of the state dispatcher over a store in memory: choosing a workspace (its spaces, collections
// and follow-up tasks), back and forward through the history, opening a document or a database, and the list views.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "op_schema/codec.hpp"
#include "state/app_state.hpp"
#include "state/state_message.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_stack_local/kv_table.hpp"
#include "workspace_fixture.hpp"

namespace app::state {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using sync_stack_local::KvTable;
namespace message = state_message;

// Tests the alternatives one by one and lets what is left fall through to "inbox", so an
// alternative added to the variant without a branch here would be reported as the inbox. Names
// carry the id or slug where there is one: a collection c1 becomes "collection c1". A tag's parent
// view is left out, which is why the history test compares that parent separately.
std::string name_of(const NavigationLocation& location) {
  if (const auto* collection = std::get_if<view::Collection>(&location)) return "collection " + collection->collection_id;
  if (const auto* document = std::get_if<location::Document>(&location)) return "document " + document->document_id;
  if (std::holds_alternative<view::MyDocuments>(location)) return "my documents";
  if (std::holds_alternative<view::SharedWithMe>(location)) return "shared with me";
  if (std::holds_alternative<view::Trash>(location)) return "trash";
  if (const auto* tag = std::get_if<view::Tag>(&location)) return "tag " + tag->tag_slug;
  return "inbox";
}

// Turns a message into the text the expectations compare. ShowView borrows the overload above for
// its location, giving for example "ShowView trash". A message without a branch is printed by its
// index in the variant, so a failed comparison still tells which message came.
std::string name_of(const StateMessage& carried) {
  if (const auto* select = carried.get_if<message::SelectCollection>()) return "SelectCollection " + select->collection_id;
  if (const auto* open = carried.get_if<message::OpenDocument>()) return "OpenDocument " + open->document_id;
  if (const auto* show = carried.get_if<message::ShowView>()) return "ShowView " + name_of(show->location);
  if (const auto* tag = carried.get_if<message::SelectTag>()) return "SelectTag " + tag->tag_slug;
  if (carried.get_if<message::SelectTrash>() != nullptr) return "SelectTrash";
  if (carried.get_if<message::SelectMyDocuments>() != nullptr) return "SelectMyDocuments";
  if (carried.get_if<message::SelectSharedWithMe>() != nullptr) return "SelectSharedWithMe";
  if (carried.get_if<message::NoOp>() != nullptr) return "NoOp";
  return fmt::format("StateMessage {}", carried.index());
}

// The ready messages of a task by name; background work is "job".
std::vector<std::string> describe(toolkit::Task& task) {
  // Does not run anything: it reads the actions in the order the task holds them, and a background
  // action becomes "job" whatever it would do. The cast to a const reference reads the message in
  // place without a copy, and it throws if the task holds another type than StateMessage.
  std::vector<std::string> lines;
  for (auto& action : task.actions()) {
    const auto* ready = std::get_if<toolkit::Task::Message>(&action.kind);
    lines.push_back(ready == nullptr ? "job" : name_of(std::any_cast<const StateMessage&>(ready->value)));
  }
  return lines;
}

// Keeps the order of the deque. Both history queues grow at their end, so the last name in a
// result is the place the next step in that direction goes to.
std::vector<std::string> names(const std::deque<NavigationLocation>& locations) {
  std::vector<std::string> lines;
  for (const auto& location : locations) lines.push_back(name_of(location));
  return lines;
}

// Each test gets a fresh AppState for workspace o1 and the records it puts into the store itself.
// The state starts without a sync manager; a test that needs loading calls use_store(), one about
// selection or history alone leaves it out. Use send() to see what a single message asks for, and
// drive() to see where the whole chain of ready messages ends.
class NavigationHandlersTest : public testing::WorkspaceFixture {
 public:
  // Holds for the first state only. A test that assigns AppState{} loses the workspace and has to
  // set it again, or choose it with SelectOrganization.
  NavigationHandlersTest() { state.current_org_id = "o1"; }
  // The controller was given the folder, and the state is destroyed only after this body has run.
  // Resetting it first means the folder is not deleted under a live controller. remove_all accepts
  // a folder that was not created.
  ~NavigationHandlersTest() override {
    state.database_state.controller.reset();
    std::filesystem::remove_all(folder);
  }

  // The names of the messages `message`'s task yields at once.
  std::vector<std::string> send(StateMessage message) {
    // One update and no more: the messages in the task are named but not handled, so the state
    // afterwards shows what this message did by itself. The task is a local because describe()
    // takes it by non-const reference.
    auto task = state.update(std::move(message));
    return describe(task);
  }

  // Hands `message` to the dispatcher and then, as the loop would, every ready message of the tasks that follow;
  // the names of those messages in the order they were handled. Background work is not run.
  std::vector<std::string> drive(StateMessage first) {
    // Works breadth first: messages join the end of the queue and are handled in the order they
    // were yielded. The first message is not part of the result. For a step back to the trash the
    // result is "ShowView trash", "SelectTrash". The loop ends when no task yields another ready
    // message, so two messages that kept producing each other would hang the test.
    std::vector<std::string> handled;
    std::deque<StateMessage> queue{std::move(first)};
    while (!queue.empty()) {
      auto task = state.update(std::move(queue.front()));
      queue.pop_front();
      for (auto& action : task.actions()) {
        if (auto* ready = std::get_if<toolkit::Task::Message>(&action.kind)) {
          // The message is moved out of the any, and its name is taken before it is moved on into
          // the queue; the other order would name a moved-from message.
          auto carried = std::any_cast<StateMessage>(std::move(ready->value));
          handled.push_back(name_of(carried));
          queue.push_back(std::move(carried));
        }
      }
    }
    return handled;
  }

  // Writes the encoded record straight into a table under the bytes of its id, so a test decides
  // each field itself. The fatal assertion needs a function that returns void, and a failure
  // leaves only this helper, not the test that called it.
  template <class Record>
  void put_raw(KvTable table, const Record& record) const {
    ASSERT_TRUE(store().kv().put(table, sync_stack_local::to_bytes(record.id), op_schema::encode(record)));
  }
  // Puts two bytes where an encoded record is expected, which makes a read of the whole table
  // fail. The key is fixed so that a test can remove the entry again and see the same read
  // succeed.
  void put_garbage(KvTable table) const {
    ASSERT_TRUE(store().kv().put(table, sync_stack_local::to_bytes("~broken"), sync_stack_local::to_bytes("\xff\xff")));
  }
  // The slug is the same for each space put here, so the tests tell spaces apart by id, name and
  // order. The member count can be negative on purpose; one test relies on it.
  void put_space(std::string id, std::string name, std::int32_t order, std::string org = "o1",
                 std::int32_t members = 1) const {
    put_raw(KvTable::Spaces, op_schema::Space{.id = std::move(id), .org_id = std::move(org), .name = std::move(name),
                                              .slug = "s", .effective_role = "owner", .display_order = order,
                                              .member_count = members});
  }
  // The space need not exist. When space_id has no stored space, space_name is what its
  // placeholder in the sidebar is called.
  void put_collection(std::string id, std::string space_id, std::string space_name = "", std::string org = "o1") const {
    put_raw(KvTable::Collections,
            op_schema::Collection{.id = std::move(id), .org_id = std::move(org), .space_id = std::move(space_id),
                                  .name = "n", .space_name = std::move(space_name)});
  }
  // Creator, role and kind are left unset, and the views select by them. A test for My documents,
  // Shared with me or the trash must fill in the fields its view looks at. An empty collection_id
  // means a page outside the collections.
  static op_schema::Document doc(std::string id, std::string collection_id = "", std::int64_t modified = 0) {
    return op_schema::Document{.id = std::move(id), .collection_id = std::move(collection_id), .title = "t",
                               .modified = modified, .org_id = "o1"};
  }
  // Stores the tag and then its link to the document. The tag's id is made from the slug, so
  // "work" gives "tag-work", and linking a second document with the same slug uses the same tag.
  // The tag has no collection, so it shows on the document but not among a collection's own tags.
  void link_tag(const std::string& document_id, const std::string& slug) const {
    ASSERT_TRUE(store().put_tag(op_schema::Tag{.id = "tag-" + slug, .slug = slug, .org_id = "o1"}));
    ASSERT_TRUE(sync_lib::local_store::put_document_tag(store(), document_id, "tag-" + slug));
  }
  // A real database (its document, first table and column) in `collection_id`; its id.
  std::string create_database(std::string collection_id) const {
    return store_handle()->create_database(std::move(collection_id), "Projects", "o1").value();
  }
  const sync_lib::SharedLocalStore& store_handle() const { return sync_manager->local_store(); }

  std::vector<std::string> listed_ids() const {
    std::vector<std::string> ids;
    for (const auto& entry : state.documents) ids.push_back(entry.id);
    return ids;
  }
  std::vector<std::string> space_names() const {
    std::vector<std::string> list;
    for (const auto& space : state.spaces) list.push_back(space.name);
    return list;
  }
  // operator[] creates an empty history for o1 when there is none, so this cannot show that a
  // history is missing; ask navigation_histories.contains for that. The result is a live
  // reference: copy it to compare the state before and after a step.
  const NavigationHistory& history() { return state.navigation_histories["o1"]; }

  // Has to be called again after each `state = AppState{}`, because both the manager and the
  // controller live in the state that was replaced.
  void use_store() {
    state.sync_manager = sync_manager;
    // Databases open in a folder of this test, not in the user's data folder.
    state.database_state.controller.emplace(folder, store_handle());
  }

  AppState state;
  // The process id keeps test processes running at the same time apart, the counter keeps the
  // fixtures within one process apart. In process 4242 the first fixture gets a folder ending in
  // navigation-handlers-4242-1.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / fmt::format("navigation-handlers-{}-{}", ::getpid(), ++folder_count);
  static inline int folder_count = 0;
};

// ---- Choosing a workspace ----

TEST_F(NavigationHandlersTest, ChoosingAWorkspaceSelectsItsFirstCollectionThenAsksForTheRole) {
  // c-b is stored before c-a and both have the same name, yet c-a must come first, so the order is
  // by id and not by insertion. c-0 would sort ahead of both but belongs to o2, which shows that
  // the workspace is filtered before the first collection is taken.
  put_space("s1", "Team", 0);
  put_collection("c-b", "s1");
  put_collection("c-a", "s1");
  put_collection("c-0", "s1", "", "o2");
  struct Row {
    const char* name;
    std::function<void(NavigationHandlersTest&)> arrange;
    std::vector<std::string> tasks;
    std::vector<std::string> collections;
  };
  // The "job" is the role request, and it appears only in the rows that set user_id. The second
  // row sets no user and therefore expects the selection alone.
  const Row rows[] = {
      {"signed in with a user: the first of the workspace's collections, then the role",
       [](NavigationHandlersTest& t) { t.state.user_id = "u1"; },
       {"SelectCollection c-a", "job"},
       {"c-a", "c-b"}},
      {"a collection chosen before is no reason not to select one",
       [](NavigationHandlersTest& t) { t.state.selected_collection_id = "c-b"; },
       {"SelectCollection c-a"},
       {"c-a", "c-b"}},
      {"collections that cannot be read: no selection, the role still asked for",
       [](NavigationHandlersTest& t) {
         t.state.user_id = "u1";
         t.put_garbage(KvTable::Collections);
       },
       {"job"},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state = AppState{};
    use_store();
    row.arrange(*this);
    EXPECT_EQ(send(message::SelectOrganization{"o1"}), row.tasks);
    std::vector<std::string> collection_ids;
    for (const auto& collection : state.collections) collection_ids.push_back(collection.id);
    EXPECT_EQ(collection_ids, row.collections);
    EXPECT_EQ(state.current_org_id, "o1");
    // The old selection is cleared at once, while the new one travels in the SelectCollection
    // message, which send() names but does not handle. That is why nothing is selected yet, even
    // in the row that began with c-b.
    EXPECT_FALSE(state.selected_collection_id);
    EXPECT_FALSE(state.collections_loading);
    EXPECT_EQ(store().current_org_id(), "o1") << "remembered for the next start";
    // The rows share one store, so the broken entry must go before the next row reads the table.
    // This runs for the rows that put none as well, and removing an absent key has to succeed.
    ASSERT_TRUE(store().kv().remove(KvTable::Collections, sync_stack_local::to_bytes("~broken")));
  }

  // The role request asks the server for the user's workspaces and names the chosen one.
  state = AppState{};
  use_store();
  state.user_id = "u1";
  // The answer lists the user's workspaces with their roles. The handler has to pick the entry for
  // o1 and report its role_slug, here "editor", not the role's name or id.
  server.script(nlohmann::json::array(
      {{{"status", 200},
        {"body", nlohmann::json::array({{{"org_id", "o1"}, {"org_name", "A"}, {"org_slug", "a"}, {"role_id", "r"},
                                         {"role_name", "Editor"}, {"role_slug", "editor"}}})
                     .dump()}}}));
  // Unlike send(), this also runs the background job, so the second message is the job's result.
  // The rows above only named their jobs, which is why a single request has been sent in the whole
  // test.
  auto yielded = testing::run_task(state.update(message::SelectOrganization{"o1"}));
  ASSERT_EQ(yielded.size(), 2u);
  EXPECT_EQ(name_of(yielded[0]), "SelectCollection c-a");
  const auto* role = yielded[1].get_if<message::OrgRoleLoaded>();
  ASSERT_NE(role, nullptr);
  EXPECT_EQ(role->org_id, "o1");
  EXPECT_EQ(role->outcome, Outcome<std::string>{"editor"});
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/me/orgs"});
}

TEST_F(NavigationHandlersTest, WithoutASyncManagerOnlyTheSelectionChanges) {
  // use_store() is not called here, so there is no store to read from. All four selections are
  // filled first to show that each belongs to the old workspace and is dropped with it.
  state.selected_collection_id = "c1";
  state.open_document_id = "d1";
  state.open_database_id = "db1";
  state.selected_space_id = "s1";
  EXPECT_THAT(send(message::SelectOrganization{"o2"}), IsEmpty());
  EXPECT_EQ(state.current_org_id, "o2");
  EXPECT_FALSE(state.selected_collection_id || state.open_document_id || state.open_database_id ||
               state.selected_space_id);
  EXPECT_TRUE(state.collections_loading) << "nothing will load until a store exists";
}

// A snapshot reloads the workspace under the user: they stay on their collection and page while these exist.
TEST_F(NavigationHandlersTest, AReloadInPlaceKeepsThePlaceWhileItExists) {
  put_space("s1", "Team", 0);
  put_collection("c-a", "s1");
  put_collection("c-b", "s1");
  put_document(doc("d-open", "c-b"));
  auto trashed = doc("d-trashed", "c-b");
  trashed.trashed_at = 5;
  put_document(trashed);
  struct Row {
    const char* name;
    bool in_place;
    std::string collection;
    std::string document;
    std::vector<std::string> tasks;
    std::optional<std::string> kept_collection;
    std::optional<std::string> kept_document;
  };
  // Staying needs both the flag and a collection that still exists. c-gone was not stored, so that
  // row falls back to c-a just as a plain selection does, and the open page closes too although
  // d-open exists. The page is judged after the collection: a trashed page closes without moving
  // the user.
  const Row rows[] = {
      {"the collection and the page stay, and the list is read again", true, "c-b", "d-open", {}, "c-b", "d-open"},
      {"a page gone to the trash closes; the collection stays", true, "c-b", "d-trashed", {}, "c-b", std::nullopt},
      {"a collection that is gone: the first one, as by a new selection", true, "c-gone", "d-open",
       {"SelectCollection c-a"}, std::nullopt, std::nullopt},
      {"a plain selection starts over", false, "c-b", "d-open", {"SelectCollection c-a"}, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state = AppState{};
    use_store();
    // The workspace has to be the one the message names, since a reload in place is a reload of
    // the current workspace. The last case of this test starts from o2 with the flag set and gets
    // the plain selection.
    state.current_org_id = "o1";
    state.selected_collection_id = row.collection;
    state.selected_view = view::Collection{row.collection};
    state.open_document_id = row.document;
    state.reselect_in_place = row.in_place;
    EXPECT_EQ(send(message::SelectOrganization{"o1"}), row.tasks);
    EXPECT_FALSE(state.reselect_in_place) << "one reload only";
    EXPECT_EQ(state.selected_collection_id, row.kept_collection);
    EXPECT_EQ(state.open_document_id, row.kept_document);
    // When the place is kept there is no SelectCollection message to load the list, so the same
    // update must have read it. d-trashed is in c-b as well and must be missing from the list.
    if (row.kept_collection) {
      EXPECT_THAT(listed_ids(), ::testing::UnorderedElementsAre("d-open"));
    }
  }

  // Another workspace is never a reload in place.
  state = AppState{};
  use_store();
  state.current_org_id = "o2";
  state.selected_collection_id = "c-b";
  state.reselect_in_place = true;
  EXPECT_EQ(send(message::SelectOrganization{"o1"}), std::vector<std::string>{"SelectCollection c-a"});
}

// A snapshot while Shared with me is shown: the user stays there, the list follows the shares the fresh records
// carry, and a page open through a share that is gone closes. Pages the user reaches otherwise stay open.
TEST_F(NavigationHandlersTest, AReloadInPlaceOnSharedWithMeFollowsTheShares) {
  put_space("s1", "Team", 0);
  put_collection("c-a", "s1");
  // An empty role stands for a share that is gone, an empty collection for a page outside the
  // collections. These two and the creator decide whether a page is listed under Shared with me
  // and whether it may stay open.
  const auto by = [](std::string id, std::string collection, std::string creator, std::string role) {
    auto record = doc(std::move(id), std::move(collection));
    record.created_by = std::move(creator);
    record.effective_role = std::move(role);
    return record;
  };
  struct Row {
    const char* name;
    op_schema::Document open;  // as the snapshot left it
    bool stays_open;
  };
  const Row rows[] = {
      {"a share taken away", by("d-shared", "", "u2", ""), false},
      {"a share still held", by("d-shared", "", "u2", "viewer"), true},
      {"the user's own page", by("d-mine", "", "u1", "owner"), true},
      {"a collection's page, whatever its role", by("d-team", "c-a", "u2", ""), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state = AppState{};
    use_store();
    state.current_org_id = "o1";
    state.user_id = "u1";
    // Put back for each row, because the first row leaves the record in the store without a role.
    put_document(by("d-shared", "", "u2", "viewer"));
    (void)send(message::SelectSharedWithMe{});
    // Not an exact list: from the second row on, d-new is already stored by the row before it.
    ASSERT_THAT(listed_ids(), ::testing::Contains("d-shared"));

    // Plays the snapshot: the records change in the store while the state still shows the old
    // list. Nothing on screen changes until SelectOrganization reads them again.
    put_document(row.open);
    put_document(by("d-new", "", "u2", "editor"));
    state.open_document_id = row.open.id;
    state.reselect_in_place = true;
    EXPECT_THAT(send(message::SelectOrganization{"o1"}), ElementsAre("job"))
        << "the workspace role is read again, and no collection is selected in its place";
    EXPECT_EQ(state.selected_view, SelectedView{view::SharedWithMe{}});
    // d-shared drops out only in the row that takes its role away. The rows that open d-mine or
    // d-team leave it as it was, and those two pages are not listed themselves: one is the user's
    // own, the other belongs to a collection and has no role.
    const bool shared_kept = row.open.id != "d-shared" || !row.open.effective_role.empty();
    if (shared_kept) {
      EXPECT_THAT(listed_ids(), ::testing::UnorderedElementsAre("d-shared", "d-new"));
    } else {
      EXPECT_THAT(listed_ids(), ElementsAre("d-new"));
    }
    EXPECT_EQ(state.open_document_id.has_value(), row.stays_open);
  }
}

TEST_F(NavigationHandlersTest, SpacesAreListedWithPlaceholdersInTheirOrder) {
  struct Row {
    const char* name;
    std::function<void(NavigationHandlersTest&)> arrange;
    std::vector<std::string> spaces;
  };
  // In the first row the order -1 comes before 0 and 1. Within -1 "Plan" precedes "Plans" because
  // a prefix sorts first, and within 1 "Beta" precedes "alpha" because an upper-case B is a
  // smaller byte than a lower-case a. The private space stays ahead of them despite its order of
  // 99.
  const Row rows[] = {
      {"the private space first whatever its order, then by order, ties by bytes",
       [](NavigationHandlersTest& t) {
         t.put_space("s1", "alpha", 1);
         t.put_space("s2", "Your Private Space", 99);
         t.put_space("s3", "Beta", 1);
         t.put_space("s4", "Plans", -1);
         t.put_space("s5", "Plan", -1);
         t.put_space("s6", "zeta", 0);
       },
       {"Your Private Space", "Plan", "Plans", "zeta", "Beta", "alpha"}},
      {"two collections of a space that is not stored share one placeholder",
       [](NavigationHandlersTest& t) {
         t.put_space("s1", "Team", 0);
         t.put_collection("c1", "s-missing", "Big Été Plans");
         t.put_collection("c2", "s-missing", "Big Été Plans");
         t.put_collection("c3", "s1", "Team");
       },
       {"Big Été Plans", "Team"}},
      {"only the workspace's spaces and collections count",
       [](NavigationHandlersTest& t) {
         t.put_space("s1", "Mine", 0);
         t.put_space("s2", "Theirs", 0, "o2");
         t.put_collection("c1", "s2", "Theirs", "o2");
       },
       {"Mine"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both tables are emptied, not only the spaces: a collection left from an earlier row would
    // bring back a placeholder for its space.
    for (const auto table : {KvTable::Spaces, KvTable::Collections}) ASSERT_TRUE(memory->clear_table(table));
    state = AppState{};
    use_store();
    row.arrange(*this);
    (void)send(message::SelectOrganization{"o1"});
    EXPECT_EQ(space_names(), row.spaces);
    for (const auto& space : state.spaces) EXPECT_TRUE(state.expanded_spaces.contains(space.id)) << space.name;
  }

  // The placeholder as the sidebar sees it.
  for (const auto table : {KvTable::Spaces, KvTable::Collections}) ASSERT_TRUE(memory->clear_table(table));
  put_collection("c1", "s-missing", "Big ÉTÉ Plans");
  put_space("s1", "Counted", 0, "o1", -3);
  state = AppState{};
  use_store();
  (void)send(message::SelectOrganization{"o1"});
  ASSERT_EQ(state.spaces.size(), 2u);
  EXPECT_EQ(state.spaces[1].member_count, 0) << "a negative member count reads as none";
  // Compared as a whole record, so the fields not named here must have their defaults. The slug is
  // the name in lower case with hyphens for spaces, and the accented capitals are lowered too:
  // "ÉTÉ" becomes "été", which lowering of ASCII letters alone would not do.
  const op_schema::Space expected{.id = "s-missing", .org_id = "o1", .name = "Big ÉTÉ Plans", .slug = "big-été-plans"};
  EXPECT_EQ(state.spaces[0], expected);
}

TEST_F(NavigationHandlersTest, SpacesAndExpansion) {
  state.selected_collection_id = "c1";
  state.open_document_id = "d1";
  (void)send(message::SelectSpace{"s1"});
  EXPECT_EQ(state.selected_space_id, "s1");
  EXPECT_FALSE(state.selected_collection_id || state.open_document_id);
  EXPECT_TRUE(state.expanded_spaces.contains("s1"));
  // Asks the map directly, since history() would create the very entry that must be missing.
  EXPECT_FALSE(state.navigation_histories.contains("o1")) << "choosing a space is no step in the history";

  (void)send(message::ToggleSpaceExpanded{"s2"});
  EXPECT_TRUE(state.expanded_spaces.contains("s2"));
  (void)send(message::ToggleSpaceExpanded{"s2"});
  (void)send(message::ToggleSpaceExpanded{"s1"});
  // SelectSpace had opened s1, so a single toggle closes it, while s2 needed two.
  EXPECT_THAT(state.expanded_spaces, IsEmpty());
}

// ---- Back and forward ----

TEST_F(NavigationHandlersTest, BackAndForwardReplayViewsWithoutRecordingThemAgain) {
  const StateMessage c1 = message::SelectCollection{"c1"};
  const StateMessage trash = message::SelectTrash{};
  const StateMessage mine = message::SelectMyDocuments{};
  const StateMessage shared = message::SelectSharedWithMe{};
  const StateMessage back = message::NavigateBack{};
  const StateMessage forward = message::NavigateForward{};
  // back and forward list the queues from their oldest entry to the next one to be shown.
  // last_step_handled covers the final step alone; the earlier steps only build up the history.
  struct Row {
    const char* name;
    std::vector<StateMessage> steps;
    std::vector<std::string> last_step_handled;
    std::vector<std::string> back;
    std::vector<std::string> forward;
    std::optional<std::string> current;
  };
  // First row: after c1, trash and my documents the queue behind is c1, trash. Going back takes
  // trash off its end, makes it current and puts my documents on the forward queue, leaving c1
  // behind. The view is then shown by ShowView followed by the view's ordinary message, which
  // would record a new step if the replay were not marked.
  const Row rows[] = {
      {"three views then back shows the second", {c1, trash, mine, back},
       {"ShowView trash", "SelectTrash"}, {"collection c1"}, {"my documents"}, "trash"},
      {"a fourth view then empties the forward queue", {c1, trash, mine, back, shared},
       {}, {"collection c1", "trash"}, {}, "shared with me"},
      {"back twice does not push the view shown by the first back", {c1, trash, mine, back, back},
       {"ShowView collection c1", "SelectCollection c1"}, {}, {"my documents", "trash"}, "collection c1"},
      {"forward undoes back", {c1, trash, mine, back, forward},
       {"ShowView my documents", "SelectMyDocuments"}, {"collection c1", "trash"}, {}, "my documents"},
      {"back at the start does nothing", {c1, back, back}, {}, {}, {}, "collection c1"},
      {"forward with nothing ahead does nothing", {c1, forward}, {}, {}, {}, "collection c1"},
      {"documents and tag views are places too",
       {c1, message::OpenDocument{"d1"}, message::SelectTag{"work", view::MyDocuments{}}, back, back},
       {"ShowView collection c1", "SelectCollection c1"}, {}, {"tag work", "document d1"}, "collection c1"},
      {"a tag view is shown again with its parent",
       {message::SelectTag{"work", view::SharedWithMe{}}, trash, back},
       {"ShowView tag work", "SelectTag work"}, {}, {"trash"}, "tag work"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state = AppState{};
    state.current_org_id = "o1";
    std::vector<std::string> handled;
    // Overwritten at each step, so the messages of the last one remain.
    for (const auto& step : row.steps) handled = drive(step);
    EXPECT_EQ(handled, row.last_step_handled);
    EXPECT_EQ(names(history().back), row.back);
    EXPECT_EQ(names(history().forward), row.forward);
    EXPECT_EQ(history().current ? std::optional{name_of(*history().current)} : std::nullopt, row.current);
    EXPECT_FALSE(state.replaying_history) << "the replayed view consumed the flag";
  }

  // The tag view came back under its own parent.
  ASSERT_TRUE(state.selected_view);
  // Reads the state the last row left behind. The row with the tag under Shared with me must
  // therefore stay at the end of the table.
  const SelectedView shared_tag = view::Tag{"work", view::SharedWithMe{}};
  EXPECT_EQ(*state.selected_view, shared_tag);
}

TEST_F(NavigationHandlersTest, FiftyTwoViewsKeepTheNewestFiftyEachWay) {
  // The views are c0 to c51. With c51 current there are 51 older ones, c0 to c50, and the limit of
  // 50 drops the oldest, c0.
  for (int n = 0; n < 52; ++n) (void)drive(message::SelectCollection{fmt::format("c{}", n)});
  ASSERT_EQ(history().back.size(), 50u);
  EXPECT_EQ(name_of(history().back.front()), "collection c1") << "the first view is gone";
  EXPECT_EQ(name_of(history().back.back()), "collection c50");
  EXPECT_EQ(name_of(*history().current), "collection c51");

  // The first 50 steps walk from c51 down to c1 and move c51 to c2 onto the forward queue, which
  // fills it to exactly 50. The last two steps find nothing behind and change nothing.
  for (int n = 0; n < 52; ++n) (void)drive(message::NavigateBack{});
  EXPECT_THAT(history().back, IsEmpty());
  ASSERT_EQ(history().forward.size(), 50u);
  EXPECT_EQ(name_of(history().forward.front()), "collection c51");
  EXPECT_EQ(name_of(*history().current), "collection c1");
  EXPECT_EQ(state.selected_collection_id, "c1");
}

TEST_F(NavigationHandlersTest, EachWorkspaceStepsThroughItsOwnHistory) {
  (void)drive(message::SelectCollection{"c1"});
  (void)drive(message::SelectTrash{});
  // Switches the workspace in the state directly, without SelectOrganization, so that only the
  // choice of history differs. Back at o1, its two steps must be untouched by the attempts made in
  // between.
  state.current_org_id = "o2";
  EXPECT_THAT(drive(message::NavigateBack{}), IsEmpty()) << "the other workspace has no history yet";
  state.current_org_id.reset();
  EXPECT_THAT(drive(message::NavigateBack{}), IsEmpty());
  state.current_org_id = "o1";
  EXPECT_THAT(drive(message::NavigateBack{}), ElementsAre("ShowView collection c1", "SelectCollection c1"));
}

// ---- Opening a document or a database ----

TEST_F(NavigationHandlersTest, OpeningResolvesADatabaseFirstThenThePagesCollection) {
  put_collection("c1", "s1");
  const std::string database_id = create_database("c1");
  const auto database = sync_lib::local_store::get_database(store(), database_id).value().value();
  // A database stored under the id of a document of another database: the database wins.
  ASSERT_TRUE(store().put_database({.id = "same", .org_id = "o1", .document_id = "same-document"}));
  auto same = doc("same");
  same.database_id = "other-database";
  put_document(same);
  auto in_database = doc("page-of-db");
  in_database.database_id = "db-by-document";
  put_document(in_database);
  put_document(doc("page-in-c1", "c1"));
  put_document(doc("page-alone"));
  put_document(doc("listed-alone", "c1"));

  auto entry = [](std::string id, std::string collection_id, std::optional<std::string> database) {
    document_list::DocumentListItem item;
    item.id = std::move(id);
    item.collection_id = std::move(collection_id);
    item.database_id = std::move(database);
    return item;
  };
  struct Row {
    const char* name;
    std::string id;
    std::optional<std::string> database;
    std::optional<std::string> document;
    std::optional<SelectedView> view;
  };
  // Opening a database leaves the view as it was, here the trash; opening a page changes it to the
  // page's place. open_document_id follows the database's document for the one made by
  // create_database. The other database ids have no complete database behind them, and "before"
  // stays.
  const Row rows[] = {
      {"a database id opens the database at its document", database_id, database_id, database.document_id,
       view::Trash{}},
      {"a database's document opens the database", database.document_id, database_id, database.document_id,
       view::Trash{}},
      {"a stored database wins over a document with the same id", "same", "same", "before", view::Trash{}},
      {"a document naming a database opens that database", "page-of-db", "db-by-document", "before", view::Trash{}},
      {"a listed entry marked as a database", "listed-db", "db-listed", "before", view::Trash{}},
      {"a stored page in a collection shows that collection", "page-in-c1", std::nullopt, "page-in-c1",
       view::Collection{"c1"}},
      {"a page in no collection shows My documents", "page-alone", std::nullopt, "page-alone", view::MyDocuments{}},
      {"the listed entry's collection wins over the stored one", "listed-alone", std::nullopt, "listed-alone",
       view::MyDocuments{}},
      {"an unknown id is a page in no collection", "nowhere", std::nullopt, "nowhere", view::MyDocuments{}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state = AppState{};
    state.current_org_id = "o1";
    use_store();
    (void)send(message::SelectOrganization{"o1"});
    state.selected_view = view::Trash{};
    state.open_document_id = "before";
    // Choosing the workspace loaded c1 and its space s1 and expanded that space. Without clearing,
    // the check below could not tell whether opening the page expanded it.
    state.expanded_spaces.clear();
    // Set after the workspace was chosen, to stand for the list on screen. listed-alone is stored
    // in c1 but listed without a collection, so the two sources disagree and the row shows that
    // the list is asked first.
    state.documents = {entry("listed-db", "", "db-listed"), entry("listed-alone", "", std::nullopt)};
    EXPECT_THAT(send(message::OpenDocument{row.id}), ElementsAre("NoOp"));
    EXPECT_EQ(state.open_database_id, row.database);
    EXPECT_EQ(state.open_document_id, row.document);
    EXPECT_EQ(state.selected_view, row.view);
    EXPECT_EQ(name_of(*history().current), "document " + row.id);
    EXPECT_EQ(state.expanded_spaces.contains("s1"), row.view == SelectedView{view::Collection{"c1"}})
        << "the collection's space opens in the sidebar";
  }

  // The database that loaded is the one on screen.
  state = AppState{};
  use_store();
  (void)send(message::OpenDocument{database_id});
  ASSERT_TRUE(state.database_state.open_database);
  EXPECT_EQ(state.database_state.open_database->id, database_id);
}

TEST_F(NavigationHandlersTest, OpeningAListedPageMarksItReadAndTheLeftOneToo) {
  use_store();
  auto listed = [](std::string id, std::int64_t modified) {
    document_list::DocumentListItem item;
    item.id = std::move(id);
    item.modified_hlc = modified;
    return item;
  };
  // The two times differ so that each mark can be traced to its entry: a page is marked read up to
  // the listed time of its own last change, 70 for the one left and 90 for the one opened.
  state.documents = {listed("left", 70), listed("opened", 90)};
  state.open_document_id = "left";
  (void)send(message::OpenDocument{"opened"});
  EXPECT_THAT(state.read_states, ElementsAre(Pair("left", 70u), Pair("opened", 90u)));
  std::vector<std::string> marks;
  // Other operations may be in the log, so only the read marks are picked out. Their order counts:
  // the page being left is marked before the one being opened.
  for (const auto& op : logged_ops()) {
    if (const auto* mark = std::get_if<op_schema::MarkDocRead>(&*op.op)) {
      marks.push_back(fmt::format("{}@{}", mark->document_id, mark->read_hlc));
    }
  }
  EXPECT_THAT(marks, ElementsAre("left@70", "opened@90"));

  // Opening the open document again does not leave it.
  state.documents[1].modified_hlc = 95;
  (void)send(message::OpenDocument{"opened"});
  EXPECT_EQ(state.read_states.at("opened"), 95u);
  // Two marks from the first opening and one from the second. A fourth would mean that reopening
  // had also marked the page as left.
  EXPECT_EQ(logged_ops().size(), 3u);
}

// ---- List views ----

TEST_F(NavigationHandlersTest, TheTrashListsTheOwnersTrashedDocumentsOfTheWorkspaceNewestFirst) {
  auto trashed = [](std::string id, std::int64_t at, std::string role = "owner", std::string org = "o1") {
    auto document = doc(std::move(id));
    document.trashed_at = at;
    document.effective_role = std::move(role);
    document.org_id = std::move(org);
    return document;
  };
  // The excluded records e-editor and f-other-org have the latest time, 400, so they would stand
  // at the top if the role or workspace were not checked. c-tie and d-tie share 200 and come out
  // by id. The database's page is listed like the others.
  put_document(trashed("a-old", 100));
  put_document(trashed("b-new", 300));
  put_document(trashed("c-tie", 200));
  put_document(trashed("d-tie", 200));
  put_document(trashed("e-editor", 400, "editor"));
  put_document(trashed("f-other-org", 400, "owner", "o2"));
  put_document(doc("g-not-trashed"));
  auto database_page = trashed("h-database", 50);
  database_page.doc_kind = "database";
  put_document(database_page);
  link_tag("c-tie", "work");

  use_store();
  state.selected_collection_id = "c1";
  // A tag left over from the previous view. The tag tree must be built from the listed documents,
  // so it holds "work" and not "old".
  state.view_tags = {op_schema::Tag{.id = "t", .slug = "old"}};
  EXPECT_THAT(send(message::SelectTrash{}), IsEmpty());
  EXPECT_THAT(listed_ids(), ElementsAre("b-new", "c-tie", "d-tie", "a-old", "h-database"));
  EXPECT_THAT(state.documents[1].tags, ElementsAre("work"));
  EXPECT_EQ(state.selected_view, SelectedView{view::Trash{}});
  EXPECT_FALSE(state.selected_collection_id);
  EXPECT_FALSE(state.documents_loading);
  ASSERT_EQ(state.tag_tree.size(), 1u) << "the tags of the trashed documents";
  EXPECT_EQ(state.tag_tree[0].full_path, "work");

  state.current_org_id = "o2";
  (void)send(message::SelectTrash{});
  EXPECT_THAT(listed_ids(), ElementsAre("f-other-org"));
}

TEST_F(NavigationHandlersTest, MyDocumentsListsPagesThenTheWorkspacesDatabasesOutsideCollections) {
  state.user_id = "u1";
  auto mine = [](std::string id, std::string kind = "") {
    auto document = doc(std::move(id));
    document.created_by = "u1";
    document.doc_kind = std::move(kind);
    return document;
  };
  put_document(mine("p1"));
  put_document(mine("p-row", "row"));
  auto someone_elses = doc("p-theirs");
  someone_elses.created_by = "u2";
  put_document(someone_elses);
  put_document(doc("p-in-collection", "c1"));
  // An empty collection makes a database that stands alone and belongs in this view; the one in c1
  // must not appear.
  const std::string standalone = create_database("");
  const std::string in_collection = create_database("c1");
  const std::string standalone_document =
      sync_lib::local_store::get_database(store(), standalone).value()->document_id;
  // Databases of another workspace or whose document is missing or in the trash add nothing.
  ASSERT_TRUE(store().put_database({.id = "db-o2", .org_id = "o2", .document_id = "p1"}));
  ASSERT_TRUE(store().put_database({.id = "db-gone", .org_id = "o1", .document_id = "missing"}));
  auto trashed_page = mine("p-trashed-db", "database");
  trashed_page.trashed_at = 5;
  put_document(trashed_page);
  ASSERT_TRUE(store().put_database({.id = "db-trashed", .org_id = "o1", .document_id = "p-trashed-db"}));
  (void)in_collection;

  use_store();
  // Filters left from the view before; choosing a view has to clear all three.
  state.document_filter = "needle";
  state.selected_tags = {"work"};
  state.tag_filter_open = true;
  (void)send(message::SelectMyDocuments{});
  ASSERT_THAT(listed_ids(), ElementsAre("p1", standalone_document));
  EXPECT_EQ(state.documents[1].database_id, standalone);
  EXPECT_TRUE(state.documents[1].is_database);
  EXPECT_EQ(state.selected_view, SelectedView{view::MyDocuments{}});
  EXPECT_TRUE(state.document_filter.empty() && state.selected_tags.empty() && !state.tag_filter_open)
      << "a new view starts unfiltered";
}

TEST_F(NavigationHandlersTest, ACollectionListsItsPagesThenItsDatabasesWithItsTags) {
  // p2 changed at 30 and p1 at 20, so p2 comes first. The database follows the pages as a separate
  // group, and a page of kind "row" is left out because it belongs to a database's contents.
  put_document(doc("p1", "c1", 20));
  put_document(doc("p2", "c1", 30));
  auto row = doc("p-row", "c1");
  row.doc_kind = "row";
  put_document(row);
  put_document(doc("p-other", "c2"));
  const std::string database_id = create_database("c1");
  (void)create_database("c2");
  // This tag belongs to the collection itself and so fills view_tags. The tag from link_tag has no
  // collection: it appears on p1 but not there.
  ASSERT_TRUE(store().put_tag(op_schema::Tag{.id = "t1", .collection_id = "c1", .slug = "plans", .org_id = "o1"}));
  link_tag("p1", "work");

  use_store();
  state.open_document_id = "p-other";
  (void)send(message::SelectCollection{"c1"});
  const std::string database_document = sync_lib::local_store::get_database(store(), database_id).value()->document_id;
  EXPECT_THAT(listed_ids(), ElementsAre("p2", "p1", database_document));
  EXPECT_EQ(state.documents[2].database_id, database_id);
  ASSERT_EQ(state.view_tags.size(), 1u);
  EXPECT_EQ(state.view_tags[0].slug, "plans");
  EXPECT_THAT(state.documents[1].tags, ElementsAre("work"));
  EXPECT_EQ(state.selected_collection_id, "c1");
  EXPECT_EQ(state.selected_view, SelectedView{view::Collection{"c1"}});
  EXPECT_FALSE(state.open_document_id);
  EXPECT_FALSE(state.documents_loading || state.tags_loading);

  // The same collection again: the list on screen stays as it is.
  state.documents.pop_back();
  // Removing the entry above makes the screen differ from the store, so a second read would show
  // itself by bringing the database back. This copy of the history proves that choosing the same
  // collection records no step either.
  const auto before = history();
  (void)send(message::SelectCollection{"c1"});
  EXPECT_THAT(listed_ids(), ElementsAre("p2", "p1"));
  EXPECT_EQ(history().back, before.back);
  EXPECT_EQ(history().current, before.current);
}

TEST_F(NavigationHandlersTest, AFailedLoadKeepsTheListAndShowsWhyASuccessfulOneClearsIt) {
  state.user_id = "u1";
  auto shared = doc("shared-1");
  shared.created_by = "u2";
  shared.effective_role = "editor";
  put_document(shared);
  put_document(doc("p1", "c1"));
  auto mine = doc("mine");
  mine.created_by = "u1";
  put_document(mine);
  auto trashed = doc("trashed");
  trashed.trashed_at = 9;
  trashed.effective_role = "owner";
  put_document(trashed);
  put_collection("c1", "s1");
  // Each row runs its message twice: first with a broken entry in the table it reads, then with
  // that entry removed. The state is not reset between the rows, so the second run also clears the
  // error before the next row starts.
  struct Row {
    const char* name;
    StateMessage message;
    KvTable broken;
    std::string failure;
    std::vector<std::string> listed;
  };
  // The last row still lists "kept" after it succeeds: choosing a workspace loads the collections,
  // while the documents would come with the SelectCollection message, which this test discards.
  const Row rows[] = {
      {"a collection", message::SelectCollection{"c1"}, KvTable::Documents, "Failed to load documents: ", {"p1"}},
      {"the trash", message::SelectTrash{}, KvTable::Documents, "Failed to load trash: ", {"trashed"}},
      {"my documents", message::SelectMyDocuments{}, KvTable::Documents, "Failed to load my documents: ", {"mine"}},
      {"shared with me", message::SelectSharedWithMe{}, KvTable::Documents, "Failed to load shared documents: ",
       {"shared-1"}},
      {"the workspace's collections", message::SelectOrganization{"o1"}, KvTable::Collections,
       "Failed to load collections: ", {"kept"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Choosing the collection that is already selected leaves the list alone, so the selection is
    // cleared before both runs. Without the second reset the retry could be taken for a repeat and
    // load nothing.
    state.selected_collection_id.reset();
    use_store();
    state.documents = {document_list::DocumentListItem{.id = "kept"}};
    put_garbage(row.broken);
    (void)state.update(row.message);
    ASSERT_TRUE(state.error_message);
    // Compares the beginning only, because the reason that follows comes from the failed read.
    EXPECT_THAT(*state.error_message, ::testing::StartsWith(row.failure));
    EXPECT_THAT(listed_ids(), ElementsAre("kept"));
    EXPECT_FALSE(state.documents_loading || state.collections_loading);

    ASSERT_TRUE(store().kv().remove(row.broken, sync_stack_local::to_bytes("~broken")));
    state.selected_collection_id.reset();
    (void)state.update(row.message);
    EXPECT_FALSE(state.error_message) << "the list that loaded shows no older failure";
    EXPECT_EQ(listed_ids(), row.listed);
  }
}

}  // namespace
}  // namespace app::state
