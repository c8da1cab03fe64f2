// View-context keys, which keys may carry pins, the pinned entries of a workspace, and the lookups of the current
// workspace and the selected collection.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/app_state.hpp"

namespace app::state {
namespace {

// The hyphenated lower-case form; the tests below wrap or extend it to make keys that must be
// refused.
constexpr std::string_view uuid = "3f2b8c1e-9a4d-4e6f-8b7a-0c1d2e3f4a5b";

// A tag has no list of its own: its key is that of the view it was opened from, and the tag's name
// plays no part. No view, the inbox and the trash all give "unknown", a key that cannot carry
// pins.
TEST(ViewContext, EachViewHasTheKeyOfTheListItsPinsBelongTo) {
  const std::string collection_key = "collection:" + std::string(uuid);
  const struct {
    std::optional<SelectedView> view;
    std::string key;
  } rows[] = {
      {std::nullopt, "unknown"},
      {view::Inbox{}, "unknown"},
      {view::Trash{}, "unknown"},
      {view::MyDocuments{}, "my_documents"},
      {view::SharedWithMe{}, "shared_with_me"},
      {view::Collection{std::string(uuid)}, collection_key},
      {view::Tag{"work", view::Collection{std::string(uuid)}}, collection_key},
      {view::Tag{"work", view::MyDocuments{}}, "my_documents"},
      {view::Tag{"work", view::SharedWithMe{}}, "shared_with_me"},
  };
  for (const auto& row : rows) {
    AppState state;
    state.selected_view = row.view;
    EXPECT_EQ(state.view_context_key(), row.key);
  }
}

// The two fixed names must match to the last character, so a trailing space or a missing letter is
// refused. A collection key is the lower-case prefix followed by one hyphenated uuid and nothing
// else: its hex digits may be upper case, but braces around it or text after it are not accepted.
TEST(ViewContext, OnlyTheTwoFixedListsAndCollectionsNamedByUuidCarryPins) {
  const struct {
    std::string key;
    bool is_valid;
  } rows[] = {
      {"my_documents", true},
      {"shared_with_me", true},
      {"collection:" + std::string(uuid), true},
      {"collection:3F2B8C1E-9A4D-4E6F-8B7A-0C1D2E3F4A5B", true},
      {"unknown", false},
      {"", false},
      {"collection:", false},
      {"collection:c1", false},
      {"collection:" + std::string(uuid) + "/x", false},
      {"collection:{" + std::string(uuid) + "}", false},
      {"Collection:" + std::string(uuid), false},
      {"my_documents ", false},
      {"my_document", false},
      {"shared_with_me:x", false},
  };
  for (const auto& row : rows) EXPECT_EQ(app_state::is_valid_view_context(row.key), row.is_valid) << row.key;
}

// The entries hold the pins of all views and workspaces, while pinned_tags is a list derived from
// them for the current view and workspace. It does not follow by itself, so refresh_pinned_tags
// has to run after either one changes.
TEST(ViewContext, PinsBelongToOneViewOfOneWorkspace) {
  AppState state;
  // Each entry is view key, tag, workspace id. "work" is pinned in two views of o1, so a filter
  // that ignored the view would be caught.
  state.pinned_tag_entries = {{"my_documents", "work", "o1"},
                              {"my_documents", "home", "o2"},
                              {"shared_with_me", "work", "o1"},
                              {"my_documents", "later", "o1"},
                              {"my_documents", "nowhere", ""}};
  state.selected_view = view::MyDocuments{};

  state.refresh_pinned_tags();
  EXPECT_EQ(state.pinned_tags, std::vector<std::string>{"nowhere"}) << "no workspace counts as the empty id";

  state.current_org_id = "o1";
  state.refresh_pinned_tags();
  // Tags come in the order of their entries: "work" is at index 0 and "later" at index 3, with
  // other views and workspaces skipped between them.
  EXPECT_EQ(state.pinned_tags, (std::vector<std::string>{"work", "later"}));
  // The key is passed in, but the workspace is still the current one, so the selected view does
  // not matter here.
  EXPECT_EQ(state.pinned_tags_for_context("shared_with_me"), std::vector<std::string>{"work"});
  EXPECT_TRUE(state.pinned_tags_for_context("unknown").empty());

  state.current_org_id = "o2";
  state.refresh_pinned_tags();
  EXPECT_EQ(state.pinned_tags, std::vector<std::string>{"home"});

  // The result is a position in the entries counted from 0, which is what remove_pinned_entry
  // takes. View, tag and workspace must all match.
  EXPECT_EQ(state.find_pinned_entry("my_documents", "later", "o1"), 3u);
  EXPECT_EQ(state.find_pinned_entry("my_documents", "Later", "o1"), std::nullopt) << "entries compare exactly";
  EXPECT_EQ(state.find_pinned_entry("my_documents", "later", "o2"), std::nullopt);
  // Removing index 1, "home", moves the later entries down one place and keeps their order, so
  // "later" goes from 3 to 2. A position found before a removal must not be used after it.
  state.remove_pinned_entry(1);
  state.push_pinned_entry({"shared_with_me", "new", "o2"});
  EXPECT_EQ(state.pinned_tag_entries, (std::vector<PinnedTagState>{{"my_documents", "work", "o1"},
                                                                    {"shared_with_me", "work", "o1"},
                                                                    {"my_documents", "later", "o1"},
                                                                    {"my_documents", "nowhere", ""},
                                                                    {"shared_with_me", "new", "o2"}}));
}

TEST(AppStateLookups, CurrentWorkspaceAndSelectedCollectionAreFoundById) {
  AppState state;
  state.organizations = {op_schema::Organization{"o1", "One", "one", "owner"},
                         op_schema::Organization{"o2", "Two", "two", "viewer"}};
  state.collections.resize(2);
  state.collections[0].id = "c1";
  state.collections[1].id = "c2";
  // Filled lists are not enough: until an id is chosen both lookups give null, not the first
  // entry.
  EXPECT_EQ(state.current_organization(), nullptr);
  EXPECT_EQ(state.selected_collection(), nullptr);

  state.current_org_id = "o2";
  state.selected_collection_id = "c2";
  ASSERT_NE(state.current_organization(), nullptr);
  EXPECT_EQ(state.current_organization()->name, "Two");
  ASSERT_NE(state.selected_collection(), nullptr);
  EXPECT_EQ(state.selected_collection()->id, "c2");

  // An id that is not in the list, such as that of a workspace no longer listed, also gives null,
  // so callers have to check the pointer even when an id is set.
  state.current_org_id = "o3";
  state.selected_collection_id = "c3";
  EXPECT_EQ(state.current_organization(), nullptr);
  EXPECT_EQ(state.selected_collection(), nullptr);
}

// The stamp is the highest one among the listed documents of that collection. For c1 the stamps
// are 5, 7 and 3, so the answer 7 is neither the first nor the last. The document with an empty
// collection id has the highest stamp, 11, and must not count. A collection with no listed
// document gives no value rather than 0.
TEST(AppStateLookups, ACollectionIsReadUpToItsNewestListedChange) {
  AppState state;
  const struct {
    const char* collection_id;
    std::int64_t modified_hlc;
  } listed[] = {{"c1", 5}, {"c2", 9}, {"c1", 7}, {"c1", 3}, {"", 11}};
  for (const auto& [collection_id, stamp] : listed) {
    state.documents.emplace_back();
    state.documents.back().collection_id = collection_id;
    state.documents.back().modified_hlc = stamp;
  }
  EXPECT_EQ(state.collection_read_stamp("c1"), 7);
  EXPECT_EQ(state.collection_read_stamp("c2"), 9);
  EXPECT_EQ(state.collection_read_stamp("c3"), std::nullopt);
}

}  // namespace
}  // namespace app::state
