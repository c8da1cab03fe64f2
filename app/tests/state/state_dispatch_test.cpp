/*
 * Checks how `AppState::update` routes a message by its variant index to a group's handler, and
 * what the tag and filter messages then do to the state. The dispatch tests pin the index ranges
 * and the variants that abort or do nothing. The fixture tests set fields of one `AppState`, send
 * a message and read the fields back, along with the operation log or the captured warnings.
 * Records go into the fixture's local store before the message that lists them. A sync manager is
 * attached only on request, and without one a message changes nothing but memory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/log.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/state_message.hpp"
#include "state/update/handlers.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_manager_fixture.hpp"

namespace app::state {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace message = state_message;

// Pins the order of the variant's alternatives, since handlers are chosen by position. Inserting
// an alternative in the middle shifts each one after it, and with it the ranges below.
TEST(StateDispatch, EveryIndexGoesToTheHandlerOfItsGroup) {
  // Adding or removing an alternative stops the build here until the table of ranges has been
  // brought up to date.
  static_assert(std::variant_size_v<StateMessage::Value> == 112);
  // The positions other code names variants by.
  EXPECT_EQ(StateMessage{message::SelectTag{}}.index(), 42u);
  EXPECT_EQ(StateMessage{message::NoOp{}}.index(), 57u);
  EXPECT_EQ(StateMessage{message::SetDarkMode{}}.index(), 102u);
  EXPECT_EQ(StateMessage{message::SignOut{}}.index(), 107u);

  // Both ends are inclusive, so a group of one message has the same number twice, as 102 does.
  struct Range {
    std::size_t first;
    std::size_t last;
    StateGroup group;
  };
  // A group need not be contiguous: Documents holds 13 to 34 and again 43 to 46, and SetDarkMode
  // at 102 splits the second half of Modals from the first.
  const std::vector<Range> ranges = {
      {0, 12, StateGroup::Navigation}, {13, 34, StateGroup::Documents},  {35, 42, StateGroup::Filters},
      {43, 46, StateGroup::Documents}, {47, 57, StateGroup::Sync},       {58, 101, StateGroup::Modals},
      {102, 102, StateGroup::TopLevel}, {103, 107, StateGroup::Modals},  {108, 111, StateGroup::TopLevel},
  };
  std::size_t covered = 0;
  for (const auto& range : ranges) {
    for (std::size_t index = range.first; index <= range.last; ++index, ++covered) {
      EXPECT_EQ(state_group(index), range.group) << "index " << index;
    }
  }
  // The ranges add up to 13 + 22 + 8 + 4 + 11 + 44 + 1 + 5 + 4 = 112. Forgetting one would leave
  // the sum short even though each index that was checked had the right group.
  EXPECT_EQ(covered, std::variant_size_v<StateMessage::Value>);
}

// These messages have to be handled before `AppState::update` is reached. Passing one on ends the
// process instead of being silently ignored.
TEST(StateDispatchDeathTest, AVariantOfTheTopLevelDispatchIsABug) {
  for (StateMessage top_level : {StateMessage{message::SetDarkMode{true}}, StateMessage{message::StartForceResync{}},
                                 StateMessage{message::ConfirmForceResync{}}}) {
    // The statement runs in a child process, so the abort and the move out of `top_level` leave
    // the test's own process untouched.
    EXPECT_DEATH(
        {
          AppState state;
          (void)state.update(std::move(top_level));
        },
        "belongs to the top-level dispatch");
  }
}

// The variants come from several groups, so this covers more than one handler. Each must return an
// empty task and leave the filter text, which serves as the witness, as it was.
TEST(StateDispatch, NeverSentVariantsChangeNothing) {
  AppState state;
  state.document_filter = "kept";
  for (StateMessage unused : {StateMessage{message::SelectInbox{}}, StateMessage{message::Unused24{"x"}},
                              StateMessage{message::Unused49{}}, StateMessage{message::NoOp{}},
                              StateMessage{message::Unused101{"x"}}}) {
    EXPECT_TRUE(state.update(std::move(unused)).is_none());
  }
  EXPECT_EQ(state.document_filter, "kept");
}

// Well-formed UUIDs, because pinning refuses a collection whose id is not one. The two differ so
// that pins in separate collections can be told apart.
constexpr const char* kCollection = "3f0c6a2e-8d43-4c1a-9a57-0b6e0f1d2c3b";
constexpr const char* kOtherCollection = "9b2d4f60-1e7a-4c3b-8f5d-6a0e2c4b7d19";

// Gives each test a signed-in user in the workspace `org-1`. The state starts without a sync
// manager, so a test that needs the store or the operation log has to call `with_manager` first.
class TagFiltersTest : public testing::SyncManagerFixture {
 protected:
  TagFiltersTest() {
    state.current_org_id = "org-1";
    state.user_id = "user-1";
  }

  toolkit::Task send(StateMessage message) { return state.update(std::move(message)); }

  void with_manager() { state.sync_manager = sync_manager; }

  // An empty `collection_id` makes a personal document, which is listed under My Documents if its
  // creator is the current user. The default creator matches the fixture's `user_id`.
  op_schema::Document listed(std::string id, std::string collection_id, std::string created_by = "user-1") const {
    auto record = document(std::move(id), 1 << 16);
    record.collection_id = std::move(collection_id);
    record.org_id = "org-1";
    record.created_by = std::move(created_by);
    return record;
  }

  // The tag belongs to kCollection, so it is expected in `view_tags` when that collection is the
  // parent view. The slug doubles as the name.
  void put_collection_tag(const std::string& id, const std::string& slug) const {
    op_schema::Tag tag;
    tag.id = id;
    tag.slug = slug;
    tag.name = slug;
    tag.collection_id = kCollection;
    tag.org_id = "org-1";
    ASSERT_TRUE(store().put_tag(tag));
  }

  // A record that does not decode: every listing of the documents table fails on it.
  void corrupt_documents_table() const {
    const std::vector<std::uint8_t> key{'b', 'a', 'd'};
    const std::vector<std::uint8_t> value{0xff, 0xff, 0xff};
    ASSERT_TRUE(memory->put(sync_stack_local::KvTable::Documents, key, value));
  }
  // Removes the record by the same key that `corrupt_documents_table` wrote; the two keys have to
  // stay equal, or the listings would go on failing.
  void repair_documents_table() const {
    const std::vector<std::uint8_t> key{'b', 'a', 'd'};
    ASSERT_TRUE(memory->remove(sync_stack_local::KvTable::Documents, key));
  }

  std::vector<std::string> listed_ids() const {
    std::vector<std::string> ids;
    for (const auto& entry : state.documents) ids.push_back(entry.id);
    return ids;
  }

  // The list's prefetch runs detached on the application runtime, which must be current on this thread as it is on
  // the main thread inside the loop.
  runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 1}};
  platform::rt::InstalledRuntime installed_{runtime_};
  runtime::EnterGuard entered_{runtime_.handle().enter()};
  // Declared last, so it is destroyed first, while the runtime is still installed and entered.
  AppState state;
};

TEST_F(TagFiltersTest, FilterTextAndDropDown) {
  EXPECT_TRUE(send(message::SetDocumentFilter{"Plan"}).is_none());
  EXPECT_EQ(state.document_filter, "Plan");
  send(message::ClearDocumentFilter{});
  EXPECT_EQ(state.document_filter, "");

  send(message::ToggleTagFilter{});
  EXPECT_TRUE(state.tag_filter_open);
  send(message::ToggleTagFilter{});
  EXPECT_FALSE(state.tag_filter_open);
  send(message::ToggleTagFilter{});
  send(message::CloseTagFilter{});
  // Closing a list that is already closed must leave it closed; a close that toggled would open it
  // again here.
  send(message::CloseTagFilter{});
  EXPECT_FALSE(state.tag_filter_open);
}

// In a tag view the view's own tag is protected: neither toggling nor deselecting removes it, or
// the view would lose the filter that defines it. Outside a tag view the same tag can be removed
// like any other.
TEST_F(TagFiltersTest, TheTagOfTheTagViewStaysSelected) {
  const SelectedView tag_view = view::Tag{"a", view::MyDocuments{}};
  const SelectedView collection = view::Collection{kCollection};
  struct Case {
    const char* name;
    std::optional<SelectedView> view;
    std::set<std::string> before;
    StateMessage message;
    std::set<std::string> after;
  };
  // With the view on tag `a`, toggling `b` in {a, b} leaves {a}, but toggling `a` in {a} still
  // leaves {a}. In the collection view that same toggle gives the empty set.
  const std::vector<Case> cases = {
      {"toggle the protected tag", tag_view, {"a"}, message::ToggleTagSelection{"a"}, {"a"}},
      {"toggle another selected tag", tag_view, {"a", "b"}, message::ToggleTagSelection{"b"}, {"a"}},
      {"toggle an unselected tag", tag_view, {"a"}, message::ToggleTagSelection{"c"}, {"a", "c"}},
      {"toggle outside a tag view", collection, {"a"}, message::ToggleTagSelection{"a"}, {}},
      {"toggle without a view", std::nullopt, {}, message::ToggleTagSelection{"a"}, {"a"}},
      {"deselect the protected tag", tag_view, {"a", "b"}, message::DeselectTag{"a"}, {"a", "b"}},
      {"deselect another tag", tag_view, {"a", "b"}, message::DeselectTag{"b"}, {"a"}},
      {"deselect an unselected tag", collection, {"a"}, message::DeselectTag{"z"}, {"a"}},
      {"deselect outside a tag view", collection, {"a"}, message::DeselectTag{"a"}, {}},
  };
  for (const auto& test : cases) {
    state.selected_view = test.view;
    state.selected_tags = test.before;
    EXPECT_TRUE(send(test.message).is_none()) << test.name;
    EXPECT_EQ(state.selected_tags, test.after) << test.name;
  }
}

TEST_F(TagFiltersTest, PinningTwiceRestoresTheEntriesAndLogsBothOperations) {
  with_manager();
  state.selected_view = view::Collection{kCollection};
  state.pinned_tag_entries = {{"my_documents", "x", "org-1"}};
  // The document carries `plans/q1`, while the pin goes on `plans`. The tree still has a single
  // root, the parent `plans`, which is the node that shows the pin.
  state.documents.push_back({.id = "d-1", .tags = {"plans/q1"}});
  const auto before = state.pinned_tag_entries;
  const std::string key = std::string("collection:") + kCollection;

  EXPECT_TRUE(send(message::TogglePinTag{"plans"}).is_none());
  EXPECT_THAT(state.pinned_tag_entries,
              ElementsAre(PinnedTagState{"my_documents", "x", "org-1"}, PinnedTagState{key, "plans", "org-1"}));
  // `pinned_tags` holds the slugs for the current view and workspace, so `x`, pinned under My
  // Documents, appears in the entries but not here.
  EXPECT_THAT(state.pinned_tags, ElementsAre("plans"));
  ASSERT_EQ(state.tag_tree.size(), 1u);
  EXPECT_TRUE(state.tag_tree[0].is_pinned) << "the tree is rebuilt with the pin";

  EXPECT_TRUE(send(message::TogglePinTag{"plans"}).is_none());
  EXPECT_EQ(state.pinned_tag_entries, before);
  EXPECT_THAT(state.pinned_tags, IsEmpty());
  EXPECT_FALSE(state.tag_tree[0].is_pinned);

  // Unpinning appends its own operation instead of withdrawing the first. Both carry the full view
  // key, slug and workspace.
  EXPECT_THAT(logged_ops(), ElementsAre(op_schema::Op{op_schema::PinTag{key, "plans", "org-1"}},
                                        op_schema::Op{op_schema::UnpinTag{key, "plans", "org-1"}}));
}

// A pin needs a view key that is My Documents or a collection with a UUID. A manager is attached
// so that the empty log at the end shows that the refused pins were not recorded.
TEST_F(TagFiltersTest, ViewsThatCannotCarryPinsWarnAndChangeNothing) {
  with_manager();
  state.pinned_tag_entries = {{"my_documents", "x", "org-1"}};
  const auto before = state.pinned_tag_entries;
  struct Case {
    SelectedView view;
    std::string key;
  };
  // A tag view is judged by its parent: the last row fails because of the parent's id
  // `not-a-uuid`, not because of its tag.
  const std::vector<Case> cases = {
      {view::Trash{}, "unknown"},
      {view::Inbox{}, "unknown"},
      {view::Collection{"x"}, "collection:x"},
      {view::Tag{"t", view::Collection{"not-a-uuid"}}, "collection:not-a-uuid"},
  };
  for (const auto& test : cases) {
    const base::LogCapture capture("warn");
    state.selected_view = test.view;
    EXPECT_TRUE(send(message::TogglePinTag{"x"}).is_none());
    EXPECT_THAT(capture.lines(), ElementsAre("WARN app::state::update::filters: TogglePinTag: invalid view_context '" +
                                             test.key + "', skipping"));
    EXPECT_EQ(state.pinned_tag_entries, before) << test.key;
  }
  EXPECT_THAT(logged_ops(), IsEmpty());
}

// An entry is identified by view key, slug and workspace together. Three pins of `plans` that
// differ in one of these stay three entries, and unpinning removes just the exact match.
TEST_F(TagFiltersTest, OneTagPinnedInTwoViewsOrWorkspacesIsTwoEntries) {
  const std::string first = std::string("collection:") + kCollection;
  const std::string second = std::string("collection:") + kOtherCollection;
  state.selected_view = view::Collection{kCollection};
  send(message::TogglePinTag{"plans"});
  state.selected_view = view::Collection{kOtherCollection};
  send(message::TogglePinTag{"plans"});
  state.current_org_id = "org-2";
  send(message::TogglePinTag{"plans"});
  EXPECT_THAT(state.pinned_tag_entries,
              ElementsAre(PinnedTagState{first, "plans", "org-1"}, PinnedTagState{second, "plans", "org-1"},
                          PinnedTagState{second, "plans", "org-2"}));

  // Unpinned in the second view of the first workspace only.
  state.current_org_id = "org-1";
  send(message::TogglePinTag{"plans"});
  EXPECT_THAT(state.pinned_tag_entries,
              ElementsAre(PinnedTagState{first, "plans", "org-1"}, PinnedTagState{second, "plans", "org-2"}));
  // The current view is still the second collection in `org-1`, whose pin was just removed. The
  // two entries left belong to another view and another workspace.
  EXPECT_THAT(state.pinned_tags, IsEmpty());
  state.selected_view = view::Collection{kCollection};
  // Assigning `selected_view` directly does not recompute the slugs, so the refresh has to be
  // called by hand before they are read.
  state.refresh_pinned_tags();
  EXPECT_THAT(state.pinned_tags, ElementsAre("plans"));
}

// The pin is stored under the parent collection's key, although the open view is the tag view.
// Removing it while its tag is shown moves the view to that parent.
TEST_F(TagFiltersTest, UnpinningTheTagOfTheOpenTagViewLeavesTheTagView) {
  state.selected_view = view::Tag{"plans", view::Collection{kCollection}};
  state.selected_tags = {"plans", "other"};
  state.pinned_tag_entries = {{std::string("collection:") + kCollection, "plans", "org-1"}};
  state.documents.push_back({.id = "d-1", .tags = {"plans"}});

  (void)send(message::TogglePinTag{"plans"});
  EXPECT_THAT(state.pinned_tag_entries, IsEmpty());
  // The list goes back to the collection, which starts unfiltered.
  EXPECT_EQ(state.selected_view, (SelectedView{view::Collection{kCollection}}));
  EXPECT_THAT(state.selected_tags, IsEmpty());
  ASSERT_EQ(state.tag_tree.size(), 1u);
  EXPECT_FALSE(state.tag_tree[0].is_pinned);

  // Unpinning another tag keeps the tag view's own tag.
  state.selected_tags = {"plans", "other"};
  state.pinned_tag_entries = {{std::string("collection:") + kCollection, "other", "org-1"}};
  // `other` is not the tag the view is for, so the view and the selection stay as they are and no
  // load is started.
  EXPECT_TRUE(send(message::TogglePinTag{"other"}).is_none());
  EXPECT_EQ(state.selected_tags, (std::set<std::string>{"plans", "other"}));
}

// Starts from a state full of leftovers, so each check shows a field being reset: the open
// document, the filter text, the old selection and the open drop-down.
TEST_F(TagFiltersTest, SelectingATagWithoutAManagerOnlySelects) {
  state.selected_view = view::Collection{kCollection};
  state.open_document_id = "d-9";
  state.document_filter = "x";
  state.selected_tags = {"a", "b"};
  state.tag_filter_open = true;
  state.documents.push_back({.id = "d-1", .tags = {"old"}});

  EXPECT_TRUE(send(message::SelectTag{"plans", view::MyDocuments{}}).is_none());
  EXPECT_EQ(state.selected_view, (SelectedView{view::Tag{"plans", view::MyDocuments{}}}));
  EXPECT_EQ(state.open_document_id, std::nullopt);
  EXPECT_EQ(state.document_filter, "");
  EXPECT_EQ(state.selected_tags, (std::set<std::string>{"plans"}));
  EXPECT_FALSE(state.tag_filter_open);
  EXPECT_TRUE(state.documents_loading) << "nothing loads until a manager exists";
  // The old list stays in place while `documents_loading` is set; it is not emptied ahead of a
  // load.
  EXPECT_THAT(listed_ids(), ElementsAre("d-1"));
  // Histories are kept per workspace, under the id of the current one, and selecting a tag becomes
  // the current location there.
  EXPECT_EQ(state.navigation_histories["org-1"].current,
            (std::optional<NavigationLocation>{view::Tag{"plans", view::MyDocuments{}}}));
}

TEST_F(TagFiltersTest, SelectingATagLoadsTheListOfItsParent) {
  with_manager();
  put_document(listed("mine", ""));
  put_document(listed("theirs", "", "user-2"));
  put_document(listed("in-collection", kCollection));
  put_collection_tag("t-1", "plans");

  // Values left over from an earlier collection. Going to My Documents has to clear both, or the
  // tags of the wrong view would stay on screen.
  state.selected_collection_id = kCollection;
  state.view_tags = {op_schema::Tag{}};
  send(message::SelectTag{"plans", view::MyDocuments{}});
  EXPECT_THAT(listed_ids(), ElementsAre("mine"));
  EXPECT_FALSE(state.documents_loading);
  EXPECT_EQ(state.selected_collection_id, std::nullopt);
  EXPECT_THAT(state.view_tags, IsEmpty());

  // The same tag under another parent gives another list: the collection's one document now, where
  // My Documents gave the one the user created.
  send(message::SelectTag{"plans", view::Collection{kCollection}});
  EXPECT_THAT(listed_ids(), ElementsAre("in-collection"));
  EXPECT_EQ(state.selected_collection_id, kCollection);
  ASSERT_EQ(state.view_tags.size(), 1u);
  EXPECT_EQ(state.view_tags[0].slug, "plans");
  EXPECT_EQ(state.error_message, std::nullopt);
}

TEST_F(TagFiltersTest, AFailedDocumentLoadKeepsTheListStillLoadsTheTagsAndASuccessClearsTheError) {
  with_manager();
  put_document(listed("in-collection", kCollection));
  put_collection_tag("t-1", "plans");
  // Not in the store, just in memory: finding it after the failed load shows that the list was
  // kept and not replaced by an empty one.
  state.documents.push_back({.id = "old", .tags = {"old"}});
  corrupt_documents_table();

  send(message::SelectTag{"plans", view::Collection{kCollection}});
  ASSERT_TRUE(state.error_message.has_value());
  EXPECT_TRUE(state.error_message->starts_with("Failed to load documents: ")) << *state.error_message;
  EXPECT_FALSE(state.documents_loading);
  EXPECT_THAT(listed_ids(), ElementsAre("old"));
  ASSERT_EQ(state.view_tags.size(), 1u) << "the tags load although the documents did not";
  EXPECT_EQ(state.view_tags[0].slug, "plans");

  // The table is still corrupt, so this load fails as well. The message names the shared
  // documents, which shows that the text follows the parent view.
  send(message::SelectTag{"plans", view::SharedWithMe{}});
  ASSERT_TRUE(state.error_message.has_value());
  EXPECT_TRUE(state.error_message->starts_with("Failed to load shared documents: ")) << *state.error_message;

  repair_documents_table();
  send(message::SelectTag{"plans", view::Collection{kCollection}});
  EXPECT_EQ(state.error_message, std::nullopt) << "a list that loaded shows no older failure";
  EXPECT_THAT(listed_ids(), ElementsAre("in-collection"));
}

}  // namespace
}  // namespace app::state
