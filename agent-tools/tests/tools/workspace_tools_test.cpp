// The workspace tools against a real sync client over the in-memory store: per tool the
// operation read back from the op log with its undo group, the announced change and the
// answer, the logged entries read by protoc and the new ids by python3's uuid; the listings;
// a tag rename keeps the stored colour; a delete outside the trash is refused; the failures
// of reading, resolving, the missing workspace and the store.
#include <agent_tools/tools/collection_tools.hpp>
#include <agent_tools/tools/doc_meta_tools.hpp>
#include <agent_tools/tools/read.hpp>
#include <agent_tools/tools/share_tools.hpp>
#include <agent_tools/tools/space_tools.hpp>
#include <agent_tools/tools/tag_tools.hpp>

#include "workspace_fixture.hpp"

#include <base/log.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace agent_tools {
namespace {

using namespace op_schema;
using namespace workspace_test;
namespace tag = tools::tag;
namespace doc_meta = tools::doc_meta;
namespace space = tools::space;
namespace collection = tools::collection;
namespace share = tools::share;
namespace read = tools::read;
using sync_stack_local::KvOperation;
using sync_stack_local::KvTable;
using sync_stack_local::StoreError;

// These two ids are also what the fixture registers as references, in this order, so "#1" in a
// tool's arguments must resolve to kDoc and "#2" to kTrashed.
constexpr std::string_view kDoc = kListedDoc;
constexpr std::string_view kTrashed = kListedTrashedDoc;

// `expected` with the id the store drew for the logged operation of the same kind.
Op with_logged_id(Op expected, const Op& logged) {
  // Works on the by-value copy of the expected operation. Both operations must have their inner op
  // set, since it is dereferenced on either side.
  std::visit(
      [&](auto& kind) {
        using Kind = std::remove_cvref_t<decltype(kind)>;
        // Decided at compile time for each operation kind: a kind without an id member gets an
        // empty body, so the same lambda compiles for the whole variant.
        if constexpr (requires { kind.id; }) {
          // When the logged operation is of another kind, get_if yields null, the id stays as the
          // table gave it, and the caller's comparison then fails on the kind instead of reading
          // the wrong alternative.
          if (const auto* drawn = std::get_if<Kind>(&*logged.op)) kind.id = drawn->id;
        }
      },
      *expected.op);
  return expected;
}

// An operation kind without an id member yields an empty string. The caller therefore asks only
// for cases marked new_id, whose id goes into the expected answer.
std::string id_of(const Op& op) {
  return std::visit(
      [](const auto& kind) -> std::string {
        if constexpr (requires { kind.id; }) {
          return kind.id;
        } else {
          return {};
        }
      },
      *op.op);
}

using WorkspaceToolsTest = WorkspaceFixture;

// Table-driven: each case runs alone on a fresh store and is checked in process for its log entry,
// answer and announcements. The logged entries are collected along the way, so the external
// readers run once over the whole batch after the loop instead of once per case.
TEST_F(WorkspaceToolsTest, EachToolSubmitsOneOperationAnnouncesItsChangeAndAnswers) {
  const std::string doc(kDoc);
  const std::string trashed(kTrashed);
  struct Case {
    const char* name;
    WorkspaceTool tool;
    std::string arguments;
    Op op;
    // Compared as a prefix of the event's short_string(), so the text after the variant name is
    // not checked. An empty optional is an assertion too: the call must announce nothing.
    std::optional<std::string> event;  // the announced change's variant, if any
    std::string answer;                // "{id}": the id the store drew
    // When set, the id in `op` is left empty and taken from the log before comparing, and `answer`
    // must contain the "{id}" marker.
    bool new_id = false;               // the operation's id is drawn by the store
  };
  // Arguments come as an object or as a positional array, and extra object keys are ignored. Slugs
  // are lowercased with one hyphen per space and no collapsing: "My  Notes" gives "my--notes",
  // "Engineering & Ops" loses the ampersand and gives "engineering--ops", and "?!" gives an empty
  // slug. Tag slugs keep a slash ("area/sub-topic") where collection slugs drop it
  // ("q3-plansnotes"). A document created without a collection logs the workspace id; one created
  // in a collection logs an empty one.
  const std::vector<Case> cases = {
      {"create scoped", tag::create_tag, R"({"name":"Area/Sub Topic","collection_id":"c-1"})",
       Op{CreateTag{"c-1", "Area/Sub Topic", "area/sub-topic", "", "o-1"}}, "TagCreated",
       "Created tag 'Area/Sub Topic' (slug: area/sub-topic)"},
      {"create with colour, unscoped", tag::create_tag, R"({"name":"Engineering - Ops","color":"#0a0"})",
       Op{CreateTag{"", "Engineering - Ops", "engineering---ops", "#0a0", "o-1"}}, "TagCreated",
       "Created tag 'Engineering - Ops' (slug: engineering---ops)"},
      {"create punctuation only", tag::create_tag, R"(["?!", null, null])", Op{CreateTag{"", "?!", "", "", "o-1"}},
       "TagCreated", "Created tag '?!' (slug: )"},
      {"rename keeps the stored colour", tag::rename_tag, R"({"tag_id":"t-1","name":"Very Urgent"})",
       Op{RenameTag{"t-1", "Very Urgent", "very-urgent", "#f00"}}, std::nullopt, "Renamed tag t-1 to 'Very Urgent'"},
      {"rename with a colour", tag::rename_tag, R"({"tag_id":"t-1","name":"Hot","color":"#0f0"})",
       Op{RenameTag{"t-1", "Hot", "hot", "#0f0"}}, std::nullopt, "Renamed tag t-1 to 'Hot'"},
      {"rename of an unknown tag", tag::rename_tag, R"(["t-9","Later",null])", Op{RenameTag{"t-9", "Later", "later", ""}},
       std::nullopt, "Renamed tag t-9 to 'Later'"},
      {"delete", tag::delete_tag, R"({"tag_id":"t-1","extra":1})", Op{DeleteTag{"t-1"}}, std::nullopt,
       "Deleted tag t-1"},
      {"add by reference", tag::add_tag_to_document, R"({"document_id":"#1","tag_slug":"urgent"})",
       Op{AddTagToDoc{doc, "urgent"}}, "DocumentTagsChanged", "Added tag 'urgent' to document " + doc},
      {"remove by id, slug as given", tag::remove_tag_from_document, R"([" )" + doc + R"( ","Not A Slug"])",
       Op{RemoveTagFromDoc{doc, "Not A Slug"}}, "DocumentTagsChanged",
       "Removed tag 'Not A Slug' from document " + doc},
      {"move to a collection never checked", doc_meta::move_document, R"({"document_id":"#1","collection_id":"c-9"})",
       Op{MoveDoc{doc, "c-9"}}, std::nullopt, "Moved document " + doc + " to collection c-9"},
      {"trash", doc_meta::trash_document, R"(["#1"])", Op{TrashDoc{doc}}, "DocumentUpdated",
       "Trashed document " + doc},
      {"restore", doc_meta::restore_document, R"({"document_id":"#2"})", Op{RestoreDoc{trashed}},
       "DocumentUpdated", "Restored document " + trashed},
      {"delete from the trash", doc_meta::delete_document, R"({"document_id":"#2","extra":true})",
       Op{DeleteDoc{trashed}}, "DocumentDeleted", "Deleted document " + trashed},
      {"rename space", space::rename_space, R"({"space_id":"s-1","name":"Engineering & Ops"})",
       Op{RenameSpace{"s-1", "Engineering & Ops", "engineering--ops"}}, "SpaceUpdated",
       "Renamed space s-1 to 'Engineering & Ops'"},
      {"delete space", space::delete_space, R"(["s-1"])", Op{DeleteSpace{"s-1"}}, "SpaceDeleted", "Deleted space s-1"},
      {"create space", space::create_space, R"({"name":"My  Notes"})",
       Op{CreateSpace{"", "o-1", "My  Notes", "my--notes", 0}}, "SpaceCreated", "Created space 'My  Notes' (id: {id})",
       true},
      {"create collection", collection::create_collection, R"({"name":"Q3 Plans/Notes","space_id":"s-1"})",
       Op{CreateCollection{"", "o-1", "s-1", "Q3 Plans/Notes", "q3-plansnotes", 0, "Plans"}}, "CollectionCreated",
       "Created collection 'Q3 Plans/Notes' (id: {id})", true},
      {"create collection in a space not stored", collection::create_collection, R"(["?", "s-9"])",
       Op{CreateCollection{"", "o-1", "s-9", "?", "", 0, "Unknown Space"}}, "CollectionCreated",
       "Created collection '?' (id: {id})", true},
      {"rename collection", collection::rename_collection, R"({"collection_id":"c-1","name":"My  Notes"})",
       Op{RenameCollection{"c-1", "My  Notes", "my--notes"}}, "CollectionUpdated",
       "Renamed collection c-1 to 'My  Notes'"},
      {"move collection", collection::move_collection, R"({"collection_id":"c-1","space_id":"s-2"})",
       Op{MoveCollection{"c-1", "s-2"}}, std::nullopt, "Moved collection c-1 to space s-2"},
      {"delete collection", collection::delete_collection, R"({"collection_id":"c-1"})", Op{DeleteCollection{"c-1"}},
       "CollectionDeleted", "Deleted collection c-1"},
      {"share", share::share_resource, R"({"document_id":"#1","user_id":"u-2","role":"editor"})",
       Op{ShareDoc{doc, "u-2", "editor"}}, "DocumentUpdated", "Shared document " + doc + " with user u-2 (role: editor)"},
      {"share a document not stored", share::share_resource,
       R"({"document_id":"1d2c3b4a-0000-4000-8000-000000000000","user_id":"u-2","role":"owner"})",
       Op{ShareDoc{"1d2c3b4a-0000-4000-8000-000000000000", "u-2", "owner"}}, std::nullopt,
       "Shared document 1d2c3b4a-0000-4000-8000-000000000000 with user u-2 (role: owner)"},
      {"update permission", share::update_resource_permission, R"(["#1","u-2","viewer"])",
       Op{UpdateDocPermission{doc, "u-2", "viewer"}}, "DocumentUpdated",
       "Updated permission for user u-2 on document " + doc + " to 'viewer'"},
      {"remove permission, role ignored", share::remove_resource_permission,
       R"({"document_id":"#1","user_id":"u-2","role":"editor"})", Op{RemoveDocPermission{doc, "u-2"}},
       "DocumentUpdated", "Removed permission for user u-2 on document " + doc},
      {"create document with content", read::create_document, R"({"title":"Q3","content":"# Q3"})",
       Op{CreateDoc{"", "", "Q3", "o-1", "regular"}}, "DocumentCreated", "Created document 'Q3' (id: {id})", true},
      {"create document in a collection", read::create_document, R"({"title":"Q4","collection_id":"c-1"})",
       Op{CreateDoc{"", "c-1", "Q4", "", "regular"}}, "DocumentCreated", "Created document 'Q4' (id: {id})", true},
  };
  // Gets one entry per case in table order, so an index into it is also an index into the text
  // protoc gives back.
  std::vector<LogEntry> logged;
  std::vector<std::string> drawn_ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces store, client and manager, so the log holds nothing from the previous case and a
    // deleted or renamed record is back in its starting state.
    open(true);
    // Taken after open(), because that call replaces the client and an earlier receiver would
    // belong to the old one, and before the tool runs, so that its announcement has a receiver.
    auto events = client->local_change_keepalive().activate_cloned();
    auto answer = call(c.tool, c.arguments);
    ASSERT_TRUE(answer) << answer.error().message();
    const auto log = op_log();
    // Exactly one entry: the case that passes document content also logs just its CreateDoc. The
    // check is fatal because the lines below index log[0].
    ASSERT_EQ(log.size(), 1u);
    ASSERT_TRUE(log[0].entry.op);
    // Only the id is copied from the log; the other fields still have to match the table, so a
    // drawn id does not weaken the rest of the comparison.
    const Op expected = c.new_id ? with_logged_id(c.op, *log[0].entry.op) : c.op;
    EXPECT_EQ(log[0].entry.op, expected);
    std::string expected_answer = c.answer;
    if (c.new_id) {
      const std::string id = id_of(*log[0].entry.op);
      // The 4 is the length of "{id}". A new_id case whose answer lacks the marker would make find
      // return npos, and replace would then throw std::out_of_range.
      expected_answer.replace(expected_answer.find("{id}"), 4, id);
      drawn_ids.push_back(id);
    }
    EXPECT_EQ(*answer, expected_answer);
    EXPECT_TRUE(is_bare_v4(log[0].entry.undo_group_id)) << log[0].entry.undo_group_id;
    logged.push_back(log[0].entry);
    // The call has already run to its end under block_on, so draining without waiting collects
    // what it announced.
    std::vector<std::string> announced;
    while (auto event = events.try_recv()) announced.push_back(event->short_string());
    if (c.event) {
      // Fatal, so that announced[0] below is in range, and exact, so that a change announced twice
      // fails as well.
      ASSERT_EQ(announced.size(), 1u);
      EXPECT_TRUE(announced[0].starts_with(*c.event)) << announced[0];
    } else {
      // The streamed operand is evaluated only when the expectation fails, which means the vector
      // is not empty, so the index is valid whenever it is used.
      EXPECT_TRUE(announced.empty()) << announced[0];
    }
  }
  ASSERT_EQ(logged.size(), cases.size());

  // protoc reads each entry as the same operation kind under its undo group; python3's uuid
  // reads every undo group and every drawn id as a version 4 UUID.
  const std::vector<std::string> read_back = protoc_entries(protoc_round_trip(logged));
  // The text is split at its "ops {" headings. A count that differs would shift the pairing by
  // index below, so the test stops here.
  ASSERT_EQ(read_back.size(), logged.size());
  std::vector<std::string> ids = drawn_ids;
  for (std::size_t i = 0; i < logged.size(); ++i) {
    // The message name is turned to snake case and the opening brace added, so a name such as
    // MoveDoc would be looked for as "move_doc {". This catches an operation encoded under another
    // field's number, which a round trip through our own codec would not show.
    EXPECT_NE(read_back[i].find(op_field_name(*logged[i].op) + " {"), std::string::npos) << read_back[i];
    EXPECT_NE(read_back[i].find("undo_group_id: \"" + logged[i].undo_group_id + "\""), std::string::npos)
        << read_back[i];
    ids.push_back(logged[i].undo_group_id);
  }
  // The table has 27 cases, 5 of them with a drawn id, so 32 ids go to python3 in a single run.
  expect_python_v4(ids);
}

// Runs both calls on the one store from SetUp, without reopening, because the second rename has to
// see the colour that the first one left behind.
TEST_F(WorkspaceToolsTest, RenamingWithoutAColourLeavesTheTagsColourAndTwoCallsUseTwoUndoGroups) {
  ASSERT_TRUE(call(tag::rename_tag, R"({"tag_id":"t-1","name":"Very Urgent"})"));
  ASSERT_TRUE(call(tag::rename_tag, R"({"tag_id":"t-1","name":"Urgent"})"));
  // Reads the tag from the client's local store, not from the log, which shows that the logged
  // rename was also applied to the stored record.
  auto stored = sync_lib::local_store::get_tag(*client->local_store(), "t-1").value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->color, "#f00");
  // The first rename made the slug "very-urgent"; finding "urgent" here shows that the second was
  // applied as well.
  EXPECT_EQ(stored->slug, "urgent");
  const auto log = op_log();
  ASSERT_EQ(log.size(), 2u);
  // The undo group is drawn per call. If it were shared, the two renames would belong to the same
  // undo step.
  EXPECT_NE(log[0].entry.undo_group_id, log[1].entry.undo_group_id);
}

TEST_F(WorkspaceToolsTest, ACreatedSpaceGetsANewIdAndIsListed) {
  auto answer = call(space::create_space, R"({"name":"My  Notes"})");
  ASSERT_TRUE(answer) << answer.error().message();
  const auto log = op_log();
  ASSERT_EQ(log.size(), 1u);
  // The left operand guards the dereference on the right, and the fatal check guards the std::get
  // on the next line.
  ASSERT_TRUE(log[0].entry.op && std::holds_alternative<CreateSpace>(*log[0].entry.op->op));
  const auto& created = std::get<CreateSpace>(*log[0].entry.op->op);
  EXPECT_TRUE(is_bare_v4(created.id));
  // The id is copied from the logged operation itself, so only the remaining fields are really
  // compared here; the id's form was checked just above. The extra parentheses keep the
  // preprocessor from splitting the braced list at its commas into several macro arguments.
  EXPECT_EQ(created, (CreateSpace{created.id, "o-1", "My  Notes", "my--notes", 0}));
  EXPECT_EQ(*answer, "Created space 'My  Notes' (id: " + created.id + ")");

  // The listing reads no arguments at all.
  auto listed = call(space::list_spaces, "42");
  ASSERT_TRUE(listed) << listed.error().message();
  // Searched for as substrings, so the test does not depend on the order of the spaces, which
  // would vary with the drawn id.
  EXPECT_NE(listed->find("- Plans (id: s-1)"), std::string::npos) << *listed;
  EXPECT_NE(listed->find("- My  Notes (id: " + created.id + ")"), std::string::npos) << *listed;

  // Replaces the client and manager with ones over an empty store, so the space created above is
  // gone too. The `created` reference stays valid because it points into the local copy of the
  // log.
  open(false);
  EXPECT_EQ(call(space::list_spaces, "{}").error().message(), "No organization selected");
}

TEST_F(WorkspaceToolsTest, ListingCollectionsSkipsASpaceThatCannotBeRead) {
  // This reference belongs to the client that SetUp opened, so it must not be used after the
  // open(false) at the end of the test.
  auto& s = *client->local_store();
  ASSERT_TRUE(sync_lib::local_store::put_space(s, {"s-2", "o-1", "Archive", "archive", "owner", 0, 0}));
  // Space s-8 and its collection belong to workspace o-2, while the current one is o-1. They must
  // be absent from the full listing yet reachable when the space is named.
  ASSERT_TRUE(sync_lib::local_store::put_space(s, {"s-8", "o-2", "Elsewhere", "elsewhere", "owner", 0, 0}));
  Collection old;
  old.id = "c-2";
  old.org_id = "o-1";
  old.space_id = "s-2";
  old.name = "Old";
  ASSERT_TRUE(sync_lib::local_store::put_collection(s, old));
  old.id = "c-8";
  old.org_id = "o-2";
  old.space_id = "s-8";
  old.name = "Theirs";
  ASSERT_TRUE(sync_lib::local_store::put_collection(s, old));

  // Compared as a whole string, so it fixes the order (the collections of s-1 before those of s-2)
  // and shows that "Theirs" is left out. An absent space_id and a null one mean the same: every
  // space of the workspace.
  const std::string every = "- Notes (id: c-1)\n- Old (id: c-2)";
  EXPECT_EQ(call(collection::list_collections, "{}").value(), every);
  EXPECT_EQ(call(collection::list_collections, R"({"space_id":null})").value(), every);
  EXPECT_EQ(call(collection::list_collections, R"(["s-2"])").value(), "- Old (id: c-2)");
  // One space, unchecked against the current workspace.
  EXPECT_EQ(call(collection::list_collections, R"({"space_id":"s-8"})").value(), "- Theirs (id: c-8)");
  // A space that is not stored is no error; it lists like an empty one.
  EXPECT_EQ(call(collection::list_collections, R"({"space_id":"s-empty"})").value(), "No collections found.");

  // Reads: the spaces, then each space's collections.
  base::LogCapture capture("warn");
  // Scans are counted from this call on: the first reads the spaces, the second the collections of
  // s-1, the third those of s-2. Failing the second loses "Notes" and keeps "Old", and the warning
  // captured below is the only trace of the gap.
  memory->fail_call(KvOperation::ScanAll, 2, StoreError::storage("bad page"));
  EXPECT_EQ(call(collection::list_collections, "{}").value(), "- Old (id: c-2)");
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].target, "agent_tools::tools::collection");
  EXPECT_EQ(capture.events()[0].message,
            "list_collections: skipping space s-1 — failed to list collections: Other error: storage error: bad page")
      << capture.events()[0].message;

  // Without the list of spaces there is nothing to skip to, so a failure of the first scan fails
  // the whole call.
  memory->fail_call(KvOperation::ScanAll, 1, StoreError::storage("bad page"));
  auto failed = call(collection::list_collections, "{}");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("Failed to list spaces: ")) << failed.error().message();
  // With a space given, the spaces are not scanned first, so scan 1 is already the one for the
  // collections. The same fault now gives the other message, and is an error instead of a skipped
  // space.
  memory->fail_call(KvOperation::ScanAll, 1, StoreError::storage("bad page"));
  failed = call(collection::list_collections, R"({"space_id":"s-1"})");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("Failed to list collections: ")) << failed.error().message();
  EXPECT_EQ(failed.error().kind(), ToolErrorKind::OperationFailed);

  // Naming a space does not lift the need for a workspace here, unlike naming a collection when
  // listing tags.
  open(false);
  EXPECT_EQ(call(collection::list_collections, R"({"space_id":"s-1"})").error().message(), "No organization selected");
}

TEST_F(WorkspaceToolsTest, ListingTagsWithAndWithoutACollection) {
  auto& s = *client->local_store();
  // Tags t-2 and t-3 differ in how they say "no collection": an unset value and an empty string.
  // Both must count as unscoped. Tags t-4 and t-5 belong to workspace o-2, one unscoped and one in
  // c-1, to tell apart which listing filters by workspace.
  ASSERT_TRUE(s.put_tag({"t-2", std::nullopt, "Team", "team", "", 0, "o-1"}));
  ASSERT_TRUE(s.put_tag({"t-3", "", "Empty Scope", "empty-scope", "", 0, "o-1"}));
  ASSERT_TRUE(s.put_tag({"t-4", std::nullopt, "Away", "away", "", 0, "o-2"}));
  ASSERT_TRUE(s.put_tag({"t-5", "c-1", "Far", "far", "", 0, "o-2"}));

  // Tag t-1 is missing because it is scoped to c-1, and t-4 because it belongs to o-2. Leaving out
  // the collection lists the workspace's unscoped tags, not all of its tags.
  EXPECT_EQ(call(tag::list_tags, "{}").value(),
            "- Team (slug: team, id: t-2)\n- Empty Scope (slug: empty-scope, id: t-3)");
  EXPECT_EQ(call(tag::list_tags, R"({"collection_id":null})").value(),
            "- Team (slug: team, id: t-2)\n- Empty Scope (slug: empty-scope, id: t-3)");
  // A collection's tags, of whatever workspace.
  const std::string scoped = "- Urgent (slug: urgent, id: t-1)\n- Far (slug: far, id: t-5)";
  EXPECT_EQ(call(tag::list_tags, R"({"collection_id":"c-1"})").value(), scoped);
  EXPECT_EQ(call(tag::list_tags, R"({"collection_id":"c-none"})").value(), "No tags found.");

  // One stored tag that does not decode fails the workspace's listing, not the collection's.
  const sync_stack_local::Bytes key = {'t', '-', '9'};
  const sync_stack_local::Bytes garbage = {0xff, 0xff, 0xff};
  // Put into the key-value store directly, because the client's put_tag takes a tag record and
  // could not store bytes that fail to decode.
  ASSERT_TRUE(memory->put(KvTable::Tags, key, garbage));
  auto failed = call(tag::list_tags, "{}");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("Failed to list tags: Protobuf decode error: "))
      << failed.error().message();
  EXPECT_EQ(failed.error().kind(), ToolErrorKind::OperationFailed);
  // The undecodable tag is still stored, but now the scan itself fails before any value is
  // decoded, so the message carries the storage error instead of the decode error.
  memory->fail_call(KvOperation::ScanAll, 1, StoreError::storage("bad page"));
  EXPECT_EQ(call(tag::list_tags, "{}").error().message(), "Failed to list tags: Other error: storage error: bad page");

  // Without a workspace only the collection's listing works.
  open(false);
  EXPECT_EQ(call(tag::list_tags, "{}").error().message(), "No organization selected");
  // The collection is named, so no workspace is asked for. The list is empty because open(false)
  // started a new store, without t-1, t-5 or the undecodable record.
  EXPECT_EQ(call(tag::list_tags, R"({"collection_id":"c-1"})").value(), "No tags found.");
}

TEST_F(WorkspaceToolsTest, ToolsThatNeedNoWorkspaceWorkWithoutOne) {
  open(false);
  // Must follow open(), which sets its own two references. "#1" resolves through this list alone:
  // the store holds no document, and the sharing and moving tools still log their operation for
  // the resolved id.
  manager->set_document_refs({std::string(kDoc)});
  const std::vector<std::pair<WorkspaceTool, std::string>> calls = {
      {collection::rename_collection, R"({"collection_id":"c-1","name":"N"})"},
      {collection::move_collection, R"({"collection_id":"c-1","space_id":"s-1"})"},
      {collection::delete_collection, R"({"collection_id":"c-1"})"},
      {share::share_resource, R"({"document_id":"#1","user_id":"u-2","role":"editor"})"},
      {share::update_resource_permission, R"({"document_id":"#1","user_id":"u-2","role":"viewer"})"},
      {share::remove_resource_permission, R"({"document_id":"#1","user_id":"u-2"})"},
      {tag::rename_tag, R"({"tag_id":"t-1","name":"N"})"},
      {tag::delete_tag, R"({"tag_id":"t-1"})"},
      {space::rename_space, R"({"space_id":"s-1","name":"N"})"},
      {space::delete_space, R"({"space_id":"s-1"})"},
      {doc_meta::move_document, R"({"document_id":"#1","collection_id":"c-1"})"},
  };
  // The store is not reopened between calls, so the log grows by one entry per call and must end
  // at 11. None of the named records exist, which shows that these tools do not require their
  // target to be stored.
  for (const auto& [tool, arguments] : calls) {
    SCOPED_TRACE(arguments);
    auto answer = call(tool, arguments);
    EXPECT_TRUE(answer) << answer.error().message();
  }
  EXPECT_EQ(op_log().size(), calls.size());
}

TEST_F(WorkspaceToolsTest, FailuresSubmitNothingAndAreNotRetryable) {
  // Messages are matched as prefixes, so an empty one accepts any text and leaves only the kind to
  // check. With two documents listed, "#0" and "#3" lie just outside the valid range. Bad
  // arguments and references give InvalidRequest, while a missing workspace or a document in the
  // wrong state gives OperationFailed. The registry-shaped share call fails on `document_id`
  // because its unknown keys are ignored.
  expect_refusals({
      {"missing field", true, tag::create_tag, R"({"color":"#fff"})", ToolErrorKind::InvalidRequest,
       "missing field `name`"},
      {"short array", true, tag::add_tag_to_document, R"(["#1"])", ToolErrorKind::InvalidRequest,
       "invalid length 1, expected struct AddTagToDocumentArgs with 2 elements"},
      {"long array", true, tag::delete_tag, R"(["t-1","t-2"])", ToolErrorKind::InvalidRequest,
       "invalid length 2, expected fewer elements in array"},
      {"wrong type", true, tag::rename_tag, R"({"tag_id":7,"name":"x"})", ToolErrorKind::InvalidRequest,
       "invalid type: "},
      {"not a record", true, tag::delete_tag, R"("t-1")", ToolErrorKind::InvalidRequest, "invalid type: "},
      {"reference #0", true, tag::add_tag_to_document, R"({"document_id":"#0","tag_slug":"urgent"})",
       ToolErrorKind::InvalidRequest, ""},
      {"reference past the listing", true, tag::remove_tag_from_document,
       R"({"document_id":"#3","tag_slug":"urgent"})", ToolErrorKind::InvalidRequest, ""},
      {"delete outside the trash", true, doc_meta::delete_document, R"({"document_id":"#1"})",
       ToolErrorKind::OperationFailed,
       "Failed to delete document: document 6f1c2a9e-4b7d-4c3a-9e21-0d5b8f7a1c42 is not in the trash"},
      {"delete of an unknown document", true, doc_meta::delete_document,
       R"({"document_id":"1d2c3b4a-0000-4000-8000-000000000000"})", ToolErrorKind::OperationFailed,
       "Failed to delete document: document 1d2c3b4a-0000-4000-8000-000000000000 not found"},
      {"move with a two-field short array", true, doc_meta::move_document, R"(["#1"])", ToolErrorKind::InvalidRequest,
       "invalid length 1, expected struct MoveDocumentArgs with 2 elements"},
      {"no workspace", false, tag::create_tag, R"({"name":"Urgent"})", ToolErrorKind::OperationFailed,
       "No organization selected"},
      {"no workspace for a collection", false, collection::create_collection, R"({"name":"N","space_id":"s-1"})",
       ToolErrorKind::OperationFailed, "No organization selected"},
      {"collection record as an object array", true, collection::create_collection, R"([{"name":"N"},"s-1"])",
       ToolErrorKind::InvalidRequest, "invalid type: "},
      {"move collection, long array", true, collection::move_collection, R"(["c-1","s-1","s-2"])",
       ToolErrorKind::InvalidRequest, "invalid length 3, expected fewer elements in array"},
      {"share, short array", true, share::share_resource, R"(["#1","u-2"])", ToolErrorKind::InvalidRequest,
       "invalid length 2, expected struct ShareResourceArgs with 3 elements"},
      {"share, the registry's shape", true, share::share_resource,
       R"({"resource_type":"document","resource_id":"#1","user_id":"u-2","role":"editor"})",
       ToolErrorKind::InvalidRequest, "missing field `document_id`"},
      {"update permission, reference #0", true, share::update_resource_permission,
       R"({"document_id":"#0","user_id":"u-2","role":"viewer"})", ToolErrorKind::InvalidRequest, ""},
      {"remove permission, past the listing", true, share::remove_resource_permission,
       R"({"document_id":"#3","user_id":"u-2"})", ToolErrorKind::InvalidRequest, ""},
      {"list tags, wrong type", true, tag::list_tags, R"({"collection_id":["c-1"]})", ToolErrorKind::InvalidRequest,
       "invalid type: "},
  });
}

TEST_F(WorkspaceToolsTest, AStoreRefusalFillsTheToolsFailureTemplate) {
  struct Case {
    WorkspaceTool tool;
    std::string arguments;
    // The fixed start of the tool's message; the helper separately checks that the store's own
    // text, "disk full", appears in it.
    std::string prefix;
  };
  // The arguments have to pass parsing, reference resolving and the tool's own checks, so that the
  // store's write is what fails. This is why deleting uses "#2": for "#1" the tool would refuse
  // earlier, as not in the trash, and the injected failure would not be reached.
  const std::vector<Case> cases = {
      {tag::create_tag, R"({"name":"Q3"})", "Failed to create tag: "},
      {tag::rename_tag, R"({"tag_id":"t-1","name":"Q3","color":""})", "Failed to rename tag: "},
      {tag::delete_tag, R"({"tag_id":"t-1"})", "Failed to delete tag: "},
      {tag::add_tag_to_document, R"({"document_id":"#1","tag_slug":"urgent"})", "Failed to add tag to document: "},
      {tag::remove_tag_from_document, R"({"document_id":"#1","tag_slug":"urgent"})",
       "Failed to remove tag from document: "},
      {doc_meta::move_document, R"({"document_id":"#1","collection_id":"c-1"})", "Failed to move document: "},
      {space::create_space, R"({"name":"Plans"})", "Failed to create space: "},
      {space::rename_space, R"({"space_id":"s-1","name":"Q3"})", "Failed to rename space: "},
      {space::delete_space, R"({"space_id":"s-1"})", "Failed to delete space: "},
      {doc_meta::trash_document, R"({"document_id":"#1"})", "Failed to trash document: "},
      {doc_meta::restore_document, R"({"document_id":"#2"})", "Failed to restore document: "},
      {doc_meta::delete_document, R"({"document_id":"#2"})", "Failed to delete document: "},
      {collection::create_collection, R"({"name":"Q3","space_id":"s-1"})", "Failed to create collection: "},
      {collection::rename_collection, R"({"collection_id":"c-1","name":"Q3"})", "Failed to rename collection: "},
      {collection::move_collection, R"({"collection_id":"c-1","space_id":"s-2"})", "Failed to move collection: "},
      {collection::delete_collection, R"({"collection_id":"c-1"})", "Failed to delete collection: "},
      {share::share_resource, R"({"document_id":"#1","user_id":"u-2","role":"editor"})", "Failed to share resource: "},
      {share::update_resource_permission, R"({"document_id":"#1","user_id":"u-2","role":"viewer"})",
       "Failed to update permission: "},
      {share::remove_resource_permission, R"({"document_id":"#1","user_id":"u-2"})", "Failed to remove permission: "},
      {read::create_document, R"({"title":"Q3"})", "Failed to create document: "},
      {read::create_document, R"({"title":"Q3","collection_id":"c-1"})", "Failed to create document: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // Must come before the failure is armed: the fixture's records are then already written, and
    // the first batch counted is the tool's own. A new store per case also keeps an injected
    // failure from carrying over into the next one.
    open(true);
    expect_store_refusal(c.tool, c.arguments, c.prefix);
  }
}

}  // namespace
}  // namespace agent_tools
