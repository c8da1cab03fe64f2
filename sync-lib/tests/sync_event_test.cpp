// Change notifications as values: the variants in their declared order, the debug
// rendering that names every field, and the short rendering that keeps personal data out.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync_lib/sync_event.hpp"

namespace sync_lib {
namespace {

using namespace sync_event;
using ::testing::HasSubstr;
using ::testing::Not;

// Fills only the fields the tests look at; the rest keep their defaults. The values are picked for
// rendering: the title holds double quotes so escaping shows, created is negative so the sign
// shows, and the single permission makes the nested record print. With an empty permissions list,
// the checks for the nested field names would have nothing to find.
op_schema::Document sample_document() {
  op_schema::Document document;
  document.id = "d-1";
  document.collection_id = "c-1";
  document.title = "Quarterly \"plan\"";
  document.owner_name = "Ada Lovelace";
  document.tags = {"urgent", "q3"};
  document.permissions = {op_schema::DocumentPermission{"u-2", "Grace Hopper", "grace@example.com", "editor", 7}};
  document.created = -5;
  document.has_body_content = true;
  return document;
}

// One event of every variant, in declaration order.
std::vector<SyncEvent> one_of_each() {
  // The position in this list is the expected variant index, so DocumentDeleted must stay at 11. A
  // new variant needs its entry here at the same place as in the payload, and its name in the
  // names list below.
  return {
      OrganizationCreated{{"o-1", "Acme", "acme", "owner"}},
      OrganizationUpdated{{"o-1", "Acme 2", "acme-2", "owner"}},
      OrganizationDeleted{"o-1"},
      SpaceCreated{{"s-1", "o-1", "Plans", "plans", "editor", 2, 3}},
      SpaceUpdated{{"s-1", "o-1", "Plans", "plans", "editor", 2, 3}},
      SpaceDeleted{"s-1"},
      CollectionCreated{{"c-1", "o-1", "s-1", "Notes", "notes", 1, 4, "Plans", 5, "viewer"}},
      CollectionUpdated{{"c-1", "o-1", "s-1", "Notes", "notes", 1, 4, "Plans", 5, "viewer"}},
      CollectionDeleted{"c-1"},
      DocumentCreated{sample_document()},
      DocumentUpdated{sample_document()},
      DocumentDeleted{"d-1"},
      DocumentTagsChanged{"d-1", {"urgent", "q3"}},
      TagCreated{{"t-1", "c-1", "Urgent", "urgent", "#f00", 2, "o-1"}},
      TagUpdated{{"t-1", std::nullopt, "Urgent", "urgent", "#f00", 2, "o-1"}},
      TagDeleted{"t-1"},
      DocumentMarkedRead{"d-1", 42},
      CollectionMarkedRead{"c-1", -1},
      UserCreated{{"u-1", "ada@example.com", "Ada Lovelace", "https://pictures/ada.png"}},
      PermissionGranted{"document", "d-1", "u-2", "editor"},
      PermissionUpdated{"document", "d-1", "u-2", "viewer"},
      PermissionRemoved{"document", "d-1", "u-2"},
      SyncStatusChanged{SyncStatus::Error},
      TagPinned{"collection:c-1", "urgent", "o-1"},
      TagUnpinned{"collection:c-1", "urgent", "o-1"},
      PinnedTagsBatchLoaded{{{"home", "urgent", "o-1"}, {"collection:c-1", "q3", "o-2"}}},
      SnapshotReceived{},
      UpdateAvailable{"1.2.3"},
      RowDocumentForceClosed{"r-1", "d-1"},
      DatasourceChanged{"ds-1"},
      ColumnRbacChanged{"ds-1", "col-1"},
      EntitySyncFailed{"d-1", "rejected: quota"},
  };
}

// Changing the order of the payload's alternatives shifts index() and fails here, even when each
// event still renders correctly.
TEST(SyncEventTest, VariantsKeepTheirDeclaredOrder) {
  const std::vector<std::string> names = {
      "OrganizationCreated", "OrganizationUpdated", "OrganizationDeleted", "SpaceCreated",
      "SpaceUpdated", "SpaceDeleted", "CollectionCreated", "CollectionUpdated",
      "CollectionDeleted", "DocumentCreated", "DocumentUpdated", "DocumentDeleted",
      "DocumentTagsChanged", "TagCreated", "TagUpdated", "TagDeleted",
      "DocumentMarkedRead", "CollectionMarkedRead", "UserCreated", "PermissionGranted",
      "PermissionUpdated", "PermissionRemoved", "SyncStatusChanged", "TagPinned",
      "TagUnpinned", "PinnedTagsBatchLoaded", "SnapshotReceived", "UpdateAvailable",
      "RowDocumentForceClosed", "DatasourceChanged", "ColumnRbacChanged", "EntitySyncFailed"};
  const auto events = one_of_each();
  // Both size checks are ASSERTs because the loop indexes names by event position; a shorter names
  // list would be read past its end. The first one also fails as soon as a variant is added
  // without extending the lists.
  ASSERT_EQ(std::variant_size_v<SyncEvent::Payload>, names.size());
  ASSERT_EQ(events.size(), names.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].index(), i);
    EXPECT_EQ(events[i].name(), names[i]);
  }
}

// Pins the numeric value of each enumerator, so inserting one before Error or swapping two fails
// here although the code would still compile.
TEST(SyncEventTest, StatusValuesAreTheEnginesFive) {
  EXPECT_EQ(static_cast<int>(SyncStatus::Disconnected), 0);
  EXPECT_EQ(static_cast<int>(SyncStatus::Connecting), 1);
  EXPECT_EQ(static_cast<int>(SyncStatus::Syncing), 2);
  EXPECT_EQ(static_cast<int>(SyncStatus::Connected), 3);
  EXPECT_EQ(static_cast<int>(SyncStatus::Error), 4);
}

// Compares whole strings, so field order, punctuation and spacing are all part of what is checked.
// Adding a field to Space or Tag means updating the expected text here.
TEST(SyncEventTest, DebugRenderingNamesTheVariantAndEveryField) {
  struct Case {
    SyncEvent event;
    std::string rendering;
  };
  // Trailing fields left out of an initializer print their defaults, as with name_stamp: 0. The
  // cases also keep near-equal values apart: a collection_id of nullopt prints None while an empty
  // string prints Some(""), and an empty tag list prints []. In the raw strings \n is a backslash
  // and an n, so a line break in an error message must come out escaped.
  const std::vector<Case> cases = {
      {SpaceCreated{{"s-1", "o-1", "Plans", "plans", "editor", 2, 3}},
       R"(SpaceCreated { space: Space { id: "s-1", org_id: "o-1", name: "Plans", slug: "plans", )"
       R"(effective_role: "editor", display_order: 2, member_count: 3, name_stamp: 0 } })"},
      {DocumentDeleted{"d-1"}, R"(DocumentDeleted { id: "d-1" })"},
      {DocumentTagsChanged{"d-1", {"a", "b"}}, R"(DocumentTagsChanged { document_id: "d-1", tags: ["a", "b"] })"},
      {DocumentTagsChanged{"d-1", {}}, R"(DocumentTagsChanged { document_id: "d-1", tags: [] })"},
      {TagUpdated{{"t-1", std::nullopt, "U", "u", "", 0, "o-1"}},
       R"(TagUpdated { tag: Tag { id: "t-1", collection_id: None, name: "U", slug: "u", color: "", )"
       R"(document_count: 0, org_id: "o-1", created_stamp: 0, renamed_stamp: 0 } })"},
      {TagCreated{{"t-1", "", "U", "u", "", 0, "o-1"}}, R"(TagCreated { tag: Tag { id: "t-1", collection_id: Some(""), )"
                                                       R"(name: "U", slug: "u", color: "", document_count: 0, org_id: "o-1", created_stamp: 0, renamed_stamp: 0 } })"},
      {DocumentMarkedRead{"d-1", -42}, R"(DocumentMarkedRead { document_id: "d-1", read_hlc: -42 })"},
      {SyncStatusChanged{SyncStatus::Syncing}, "SyncStatusChanged { status: Syncing }"},
      {PinnedTagsBatchLoaded{{{"home", "urgent", "o-1"}}},
       R"(PinnedTagsBatchLoaded { entries: [("home", "urgent", "o-1")] })"},
      {SnapshotReceived{}, "SnapshotReceived"},
      {EntitySyncFailed{"d-1", "line\nbreak \"quoted\""},
       R"(EntitySyncFailed { entity_id: "d-1", error_message: "line\nbreak \"quoted\"" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.event.debug_string(), c.rendering);
}

// Every field of the largest record, nested records included, appears by name: a
// field added to the record cannot go missing from the debug logs.
TEST(SyncEventTest, DebugRenderingOfADocumentCoversEveryRecordField) {
  const std::string rendering = SyncEvent{DocumentUpdated{sample_document()}}.debug_string();
// The field lists call this macro once per field, and only the name is used: title becomes a
// search for " title: ". The leading space matters, since without it "user_id: " would satisfy the
// check for id. The semicolon sits inside the macro so that the expanded checks form separate
// statements.
#define VARLO_EXPECT_FIELD_(number, name, type) EXPECT_THAT(rendering, HasSubstr(" " #name ": "));
  OP_SCHEMA_FIELDS_Document(VARLO_EXPECT_FIELD_)
  OP_SCHEMA_FIELDS_DocumentPermission(VARLO_EXPECT_FIELD_)
#undef VARLO_EXPECT_FIELD_
  EXPECT_THAT(rendering, HasSubstr(R"(title: "Quarterly \"plan\"")"));
  // Checks the nested record as a whole, which ties each value to its field; the macro checks
  // above only prove that the names occur.
  EXPECT_THAT(rendering, HasSubstr(R"(permissions: [DocumentPermission { user_id: "u-2", user_name: "Grace Hopper", )"
                                   R"(user_email: "grace@example.com", role: "editor", granted_at: 7 }])"));
  // A bool must print as a word, not as 1.
  EXPECT_THAT(rendering, HasSubstr("has_body_content: true"));
  EXPECT_THAT(rendering, HasSubstr("created: -5"));
}

// An event that carries a record is cut down to that record's own id, so DocumentUpdated shows d-1
// but not its collection. Status is kept although it is no id. Where nothing remains, as with
// PinnedTagsBatchLoaded, the braces go too. Error text is dropped because it can quote an email
// address.
TEST(SyncEventTest, ShortRenderingKeepsTheVariantAndItsIdsOnly) {
  struct Case {
    SyncEvent event;
    std::string rendering;
  };
  const std::vector<Case> cases = {
      {OrganizationCreated{{"o-1", "Acme", "acme", "owner"}}, R"(OrganizationCreated { id: "o-1" })"},
      {DocumentUpdated{sample_document()}, R"(DocumentUpdated { id: "d-1" })"},
      {UserCreated{{"u-1", "ada@example.com", "Ada Lovelace", "pic"}}, R"(UserCreated { id: "u-1" })"},
      {DocumentTagsChanged{"d-1", {"urgent"}}, R"(DocumentTagsChanged { document_id: "d-1" })"},
      {PermissionGranted{"document", "d-1", "u-2", "editor"},
       R"(PermissionGranted { resource_id: "d-1", user_id: "u-2" })"},
      {TagPinned{"collection:c-1", "urgent", "o-1"}, R"(TagPinned { org_id: "o-1" })"},
      {SyncStatusChanged{SyncStatus::Connected}, "SyncStatusChanged { status: Connected }"},
      {PinnedTagsBatchLoaded{{{"home", "urgent", "o-1"}}}, "PinnedTagsBatchLoaded"},
      {EntitySyncFailed{"d-1", "user grace@example.com may not"}, R"(EntitySyncFailed { entity_id: "d-1" })"},
      {SnapshotReceived{}, "SnapshotReceived"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.event.short_string(), c.rendering);
}

// Runs over one event of every variant, so a new variant is covered once it is added to
// one_of_each().
TEST(SyncEventTest, NoShortRenderingCarriesNamesEmailsOrTitles) {
  for (const auto& event : one_of_each()) {
    const std::string rendering = event.short_string();
    // Without this, an empty rendering would pass all the absence checks below.
    EXPECT_THAT(rendering, ::testing::StartsWith(std::string(event.name())));
    // These fragments come from the values in one_of_each() and must follow them when they change.
    // Matching is case-sensitive: "Plans" finds the display name, not the slug "plans". "quota"
    // stands for the free text of a sync error.
    for (const char* personal : {"@example.com", "Ada", "Grace", "Acme", "Plans", "Quarterly", "Urgent", "quota"}) {
      // The full rendering is printed on failure to show which event leaked the fragment.
      EXPECT_THAT(rendering, Not(HasSubstr(personal))) << event.debug_string();
    }
  }
}

}  // namespace
}  // namespace sync_lib
