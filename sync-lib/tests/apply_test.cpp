// Applying log entries: each kind's effect from one table of cases, every case applied a
// second time to show that it changes nothing more, and the equal-stamp tie-break giving
// the same end state whatever the order.
#include <algorithm>
#include <functional>
#include <map>
#include <numeric>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "sync_lib/apply.hpp"
#include "sync_lib/entity_reads.hpp"

namespace sync_lib::testing {
namespace {

using Kind = SyncError::Kind;
using namespace op_schema;
using namespace sync_lib::local_store;

// Unlike the fixture of the structure tests, this one seeds nothing; each test stores what it
// needs. Adopting the user in SetUp is what makes an entry by "me" count as my own.
class ApplyTest : public StoreFixture {
 public:
  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_TRUE(store->adopt_snapshot_user(me));
  }
  // A missing document comes back as an empty one, so checks on fields need no unwrapping. It
  // cannot show that a document is gone; the deletion cases call get_document for that.
  Document document(std::string_view id) { return get_document(*store, id).value().value_or(Document{}); }
};

// The default stamp of 50 lies between those the cases use: 100 is newer and wins, 40 is older and
// loses. The default actor is not "me", so a change of modified_by is visible.
Document stored_document(std::string id, std::int64_t modified = 50, std::string modified_by = "u-b") {
  Document d;
  d.id = std::move(id);
  d.title = "Old";
  d.org_id = "o";
  d.collection_id = "c-1";
  d.modified = modified;
  d.modified_by = std::move(modified_by);
  return d;
}

TEST_F(ApplyTest, EachKindsEffectAndApplyingTwiceEqualsOnce) {
  // The role given to a new space depends on the role in its organisation, so one organisation is
  // seeded per role. The cases expect owner to give "owner", member "editor", admin "viewer", and
  // an unknown organisation an empty role.
  Organization owner_org;
  owner_org.id = "o-own";
  owner_org.effective_role = "owner";
  Organization member_org = owner_org;
  member_org.id = "o-mem";
  member_org.effective_role = "member";
  Organization admin_org = owner_org;
  admin_org.id = "o-adm";
  admin_org.effective_role = "admin";
  Space viewer_space;
  viewer_space.id = "s-view";
  viewer_space.effective_role = "viewer";
  // The space name and display order are set so that MoveCollection can be seen to leave both
  // alone while it changes the space id.
  Collection collection;
  collection.id = "c-1";
  collection.space_id = "s-view";
  collection.space_name = "Old space";
  collection.display_order = 4;
  Document trashed = stored_document("d-trashed");
  // The trashing counts as stamp 7. Entries at 5 and 6 are older and must leave the record as it
  // is, while those at the default of 100 win.
  trashed.trashed_at = 7;
  trashed.trashed_by = "u-x";
  Document thumb = stored_document("d-thumb");
  // The thumbnail has its own time, separate from the document's 50. An update carrying 21 is
  // newer than 20 and is taken; one carrying 20 is equal and is not.
  thumb.thumbnail_modified = 20;
  thumb.thumbnail_url = "old";

  // The stamp stands before the user, so a case with another user has to spell out the stamp as
  // well, even when it is the default of 100.
  struct Case {
    std::string name;
    op::Variant kind;
    std::function<void()> check;
    std::uint64_t stamp = 100;
    std::string user = std::string(me);
  };
  // The two read-mark cases also fix the stored form: a mark of 5 is eight bytes with the lowest
  // first, so 5 followed by seven zeros.
  const std::vector<Case> cases = {
      {"CreateOrg of my own: owner", CreateOrg{"o-new", "New", "new"},
       [&] {
         const auto o = get_organization(*store, "o-new").value().value();
         EXPECT_EQ(o.name, "New");
         EXPECT_EQ(o.effective_role, "owner");
       }},
      {"CreateOrg of someone else: no role granted here", CreateOrg{"o-theirs", "T", "t"},
       [&] { EXPECT_EQ(get_organization(*store, "o-theirs").value()->effective_role, ""); }, 100, "u-other"},
      {"CreateOrg of a stored id keeps it", CreateOrg{"o-own", "Other", "x"},
       [&] { EXPECT_EQ(get_organization(*store, "o-own").value().value(), owner_org); }},
      {"RenameOrg", RenameOrg{"o-mem", "Renamed", "renamed"},
       [&] { EXPECT_EQ(get_organization(*store, "o-mem").value()->slug, "renamed"); }},
      {"RenameOrg of a missing org", RenameOrg{"o-none", "R", "r"},
       [&] { EXPECT_EQ(get_organization(*store, "o-none").value(), std::nullopt); }},
      {"DeleteOrg", DeleteOrg{"o-adm"}, [&] { EXPECT_EQ(get_organization(*store, "o-adm").value(), std::nullopt); }},
      {"CreateSpace in an owner org", CreateSpace{"s-1", "o-own", "S", "s", 3},
       [&] {
         const auto s = get_space(*store, "s-1").value().value();
         EXPECT_EQ(s.effective_role, "owner");
         EXPECT_EQ(s.display_order, 3);
       }},
      {"CreateSpace in a member org", CreateSpace{"s-2", "o-mem", "S", "s", 0},
       [&] { EXPECT_EQ(get_space(*store, "s-2").value()->effective_role, "editor"); }},
      {"CreateSpace in an admin org", CreateSpace{"s-3", "o-adm", "S", "s", 0},
       [&] { EXPECT_EQ(get_space(*store, "s-3").value()->effective_role, "viewer"); }},
      {"CreateSpace in an unknown org", CreateSpace{"s-4", "o-none", "S", "s", 0},
       [&] { EXPECT_EQ(get_space(*store, "s-4").value()->effective_role, ""); }},
      {"RenameSpace", RenameSpace{"s-view", "N", "n"},
       [&] { EXPECT_EQ(get_space(*store, "s-view").value()->name, "N"); }},
      {"DeleteSpace keeps its collections", DeleteSpace{"s-view"},
       [&] {
         // The collection in the deleted space stays and still carries its id; nothing is deleted
         // along with the space.
         EXPECT_EQ(get_space(*store, "s-view").value(), std::nullopt);
         EXPECT_TRUE(get_collection(*store, "c-1").value().has_value());
       }},
      {"CreateCollection copies the space's role", CreateCollection{"c-2", "o", "s-view", "C", "c", 1, "Sp"},
       [&] {
         // The role is copied from the seeded space "s-view", while the space name is the one the
         // entry carries.
         const auto c = get_collection(*store, "c-2").value().value();
         EXPECT_EQ(c.effective_role, "viewer");
         EXPECT_EQ(c.space_name, "Sp");
       }},
      {"CreateCollection in an unknown space", CreateCollection{"c-3", "o", "s-none", "C", "c", 1, "Sp"},
       [&] { EXPECT_EQ(get_collection(*store, "c-3").value()->effective_role, ""); }},
      {"RenameCollection", RenameCollection{"c-1", "N", "n"},
       [&] { EXPECT_EQ(get_collection(*store, "c-1").value()->slug, "n"); }},
      {"DeleteCollection", DeleteCollection{"c-1"},
       [&] { EXPECT_EQ(get_collection(*store, "c-1").value(), std::nullopt); }},
      {"MoveCollection keeps the old space name", MoveCollection{"c-1", "s-new"},
       [&] {
         const auto c = get_collection(*store, "c-1").value().value();
         EXPECT_EQ(c.space_id, "s-new");
         EXPECT_EQ(c.space_name, "Old space");
         EXPECT_EQ(c.display_order, 4);
       }},
      {"CreateDoc of my own", CreateDoc{"d-new", "c-1", "Title", "o", "page"},
       [&] {
         // Both times come from the entry's stamp. The database id comes from the pending
         // reference seeded for "d-new", and that reference must be gone once it has been used.
         const auto d = document("d-new");
         EXPECT_EQ(d.created, 100);
         EXPECT_EQ(d.modified, 100);
         EXPECT_EQ(d.created_by, me);
         EXPECT_EQ(d.effective_role, "owner");
         EXPECT_EQ(d.permission_source, "creator");
         EXPECT_EQ(d.doc_kind, "page");
         EXPECT_EQ(d.database_id, "db-waiting");
         EXPECT_EQ(raw_get(KvTable::PendingDatabaseRefs, "d-new"), std::nullopt);
       }},
      {"CreateDoc of someone else: not mine to own", CreateDoc{"d-theirs", "", "T", "o", ""},
       [&] {
         const auto d = document("d-theirs");
         EXPECT_EQ(d.created_by, "u-other");
         EXPECT_EQ(d.effective_role, "");
         EXPECT_EQ(d.permission_source, "");
       }, 100, "u-other"},
      {"CreateDoc of a stored id keeps it", CreateDoc{"d-1", "", "New", "o", ""},
       [&] { EXPECT_EQ(document("d-1"), stored_document("d-1")); }},
      {"RenameDoc with a newer stamp", RenameDoc{"d-1", "New"},
       [&] {
         EXPECT_EQ(document("d-1").title, "New");
         EXPECT_EQ(document("d-1").modified_by, me);
       }},
      {"RenameDoc with an older stamp", RenameDoc{"d-1", "New"},
       [&] { EXPECT_EQ(document("d-1").title, "Old"); }, 40},
      {"MoveDoc with a newer stamp", MoveDoc{"d-1", "c-9"},
       [&] { EXPECT_EQ(document("d-1").collection_id, "c-9"); }},
      {"UpdateDocThumbnail newer", UpdateDocThumbnail{"d-thumb", "new", 21, "dark"},
       [&] {
         EXPECT_EQ(document("d-thumb").thumbnail_dark_url, "dark");
         // The entry's stamp is 100, but the document keeps 50. A thumbnail update must not count
         // as an edit, or it would beat a rename with a stamp between the two.
         EXPECT_EQ(document("d-thumb").modified, 50) << "modified is not touched";
       }},
      {"UpdateDocThumbnail equal", UpdateDocThumbnail{"d-thumb", "new", 20, "dark"},
       [&] { EXPECT_EQ(document("d-thumb").thumbnail_url, "old"); }},
      {"TrashDoc", TrashDoc{"d-1"},
       [&] {
         EXPECT_EQ(document("d-1").trashed_at, 100);
         EXPECT_EQ(document("d-1").trashed_by, me);
       }},
      {"TrashDoc of a trashed doc at a later stamp takes it", TrashDoc{"d-trashed"},
       [&] {
         EXPECT_EQ(document("d-trashed").trashed_at, 100);
         EXPECT_EQ(document("d-trashed").trashed_by, me);
       }},
      {"TrashDoc of a trashed doc at an earlier stamp keeps it", TrashDoc{"d-trashed"},
       [&] { EXPECT_EQ(document("d-trashed"), trashed); }, 5},
      {"RestoreDoc", RestoreDoc{"d-trashed"},
       [&] {
         EXPECT_EQ(document("d-trashed").trashed_at, 0);
         EXPECT_EQ(document("d-trashed").trashed_by, "");
       }},
      {"RestoreDoc of an untrashed doc keeps its stamp only", RestoreDoc{"d-1"},
       [&] {
         // The trash fields stay empty, yet the stamp of the restore is kept. A trashing with an
         // older stamp that arrives later can then be recognised as out of date.
         auto expected = stored_document("d-1");
         expected.trash_stamp = 100;
         EXPECT_EQ(document("d-1"), expected);
       }},
      {"RestoreDoc older than the trashing keeps it trashed", RestoreDoc{"d-trashed"},
       [&] { EXPECT_EQ(document("d-trashed"), trashed); }, 6},
      {"SetDocHasContent", SetDocHasContent{"d-1", true},
       [&] { EXPECT_TRUE(document("d-1").has_body_content); }},
      {"DeleteDoc stands even where a restore crossed it", DeleteDoc{"d-1"},
       [&] { EXPECT_EQ(get_document(*store, "d-1").value(), std::nullopt); }},
      {"DeleteDoc of a trashed doc", DeleteDoc{"d-trashed"},
       [&] { EXPECT_EQ(get_document(*store, "d-trashed").value(), std::nullopt); }},
      {"MarkDocRead", MarkDocRead{"d-1", 5},
       [&] { EXPECT_EQ(raw_get(KvTable::DocumentReadState, "d-1"), (Bytes{5, 0, 0, 0, 0, 0, 0, 0})); }},
      {"MarkCollectionRead", MarkCollectionRead{"c-1", 6},
       [&] { EXPECT_EQ(raw_get(KvTable::CollectionReadMarks, "c-1"), (Bytes{6, 0, 0, 0, 0, 0, 0, 0})); }},
  };

  // Every case gets the same tables, so the order of the list does not matter. The check runs
  // between the two applications, and the dump covers what it does not look at.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto table : sync_stack_local::all_kv_tables) {
      if (table != KvTable::Meta) {
        ASSERT_TRUE(memory->clear_table(table));
      }
    }
    for (const auto& o : {owner_org, member_org, admin_org}) seed(KvTable::Orgs, o);
    seed(KvTable::Spaces, viewer_space);
    seed(KvTable::Collections, collection);
    seed(KvTable::Documents, stored_document("d-1"));
    seed(KvTable::Documents, trashed);
    seed(KvTable::Documents, thumb);
    // Put back for each case, because the CreateDoc case for "d-new" uses it up.
    raw_put(KvTable::PendingDatabaseRefs, "d-new", bytes("db-waiting"));

    const LogEntry entry = entry_of(c.kind, c.stamp, c.user);
    ASSERT_TRUE(apply_log_entry(*store, entry));
    c.check();
    const Dump once = dump(*memory);
    ASSERT_TRUE(apply_log_entry(*store, entry));
    EXPECT_EQ(dump(*memory), once) << "applying twice changed something";
  }
}

// The operations are left at their defaults, with no ids filled in. The log is cleared after SetUp
// and must stay empty, so these kinds are accepted without a single read or write.
TEST_F(ApplyTest, KindsThatChangeNothingSucceedOnAnEmptyStore) {
  const std::vector<op::Variant> kinds = {
      GrantAccess{}, RevokeAccess{}, ShareDoc{}, UpdateDocPermission{}, RemoveDocPermission{},
      BulkShareDoc{}, SubscribeDoc{}, UnsubscribeDoc{}, MuteDoc{}, UnmuteDoc{}, PinTag{},
      UnpinTag{}, ShareResource{}, UpdateResourcePermission{}, RemoveResourcePermission{},
      CreateRow{}, UpdateCell{}, DeleteRowOp{}, ReorderRow{}, SetDatasourceMeta{}};
  memory->clear_call_log();
  for (const auto& kind : kinds) EXPECT_TRUE(apply_log_entry(*store, entry_of(kind)));
  EXPECT_TRUE(memory->call_log().empty());
}

// An operation can be missing at two levels, the entry's Op or the variant inside it, and each has
// its own message under Kind::Other. A zero byte in an id is reported as InvalidOp instead.
TEST_F(ApplyTest, EntriesWithoutAnOperationOrWithAZeroByteIdAreRefused) {
  LogEntry no_op = entry_of(CreateOrg{"o", "", ""});
  no_op.op.reset();
  EXPECT_TRUE(fails_with(apply_log_entry(*store, no_op), Kind::Other, "LogEntry missing op"));
  LogEntry no_kind = entry_of(CreateOrg{"o", "", ""});
  no_kind.op->op.reset();
  EXPECT_TRUE(fails_with(apply_log_entry(*store, no_kind), Kind::Other, "Op missing variant"));

  memory->clear_call_log();
  // The lengths are spelled out so that the zero bytes become part of the strings. Ids that only
  // refer to another record, such as the collection of MoveDoc and the organisation of
  // CreateSpace, are checked as well.
  for (const op::Variant& kind : std::vector<op::Variant>{
           CreateDoc{std::string("d\0x", 3), "", "", "o", ""}, MoveDoc{"d", std::string("c\0", 2)},
           MarkDocRead{std::string("\0", 1), 4}, CreateSpace{"s", std::string("o\0", 2), "", "", 0}}) {
    EXPECT_TRUE(fails_with(apply_log_entry(*store, entry_of(kind)), Kind::InvalidOp));
  }
  EXPECT_TRUE(memory->call_log().empty());
}

TEST_F(ApplyTest, EqualStampsEndTheSameWhateverTheOrder) {
  // Two renames at one stamp by different actors, and two by the same actor from two
  // devices: both replicas must keep the same title.
  const std::vector<std::pair<LogEntry, LogEntry>> pairs = {
      {entry_of(RenameDoc{"d-1", "From A"}, 100, "u-a", "client-z"),
       entry_of(RenameDoc{"d-1", "From B"}, 100, "u-b", "client-a")},
      {entry_of(RenameDoc{"d-1", "Laptop"}, 100, "u-a", "client-1"),
       entry_of(RenameDoc{"d-1", "Phone"}, 100, "u-a", "client-2")},
      {entry_of(MoveDoc{"d-1", "c-x"}, 100, "u-a", "client-1"),
       entry_of(MoveDoc{"d-1", "c-y"}, 100, "u-a", "client-2")},
  };
  for (const auto& [first, second] : pairs) {
    std::vector<Document> ends;
    for (const bool swapped : {false, true}) {
      // Puts the document back to stamp 10 before each order, which undoes the previous round and
      // lets either entry at 100 win over the stored one.
      seed(KvTable::Documents, stored_document("d-1", 10, "u-0"));
      ASSERT_TRUE(apply_log_entry(*store, swapped ? second : first));
      ASSERT_TRUE(apply_log_entry(*store, swapped ? first : second));
      ends.push_back(document("d-1"));
    }
    // The test asks only that both orders agree, on the whole record and not just the title. It
    // does not say which entry wins.
    EXPECT_EQ(ends[0], ends[1]);
  }
  // Guards against a hollow pass: had both entries been ignored, the two ends would also be equal,
  // but the stamp would still be 10.
  EXPECT_EQ(document("d-1").modified, 100);
}

// Changes made on different devices cross on their way: every replica applies them in its own
// order, and a rebuild replays them in clock order. Whatever the order, the tables end the
// same, and each change keeps what its stamp says it should.
TEST_F(ApplyTest, CrossingChangesEndTheSameInEveryOrder) {
  Space space;
  space.id = "s-1";
  space.name = "Start";
  Collection collection;
  collection.id = "c-1";
  collection.space_id = "s-1";
  collection.name = "Notes";
  struct Scenario {
    std::string name;
    std::vector<LogEntry> entries;
    std::function<void()> check;
  };
  // Two rules are stated only by short checks below. A trash and a restore at the same stamp leave
  // the document trashed, and a delete at 80 stands even against a restore at 90.
  const std::vector<Scenario> scenarios = {
      {"a rename made offline and a later move of one document",
       {entry_of(RenameDoc{"d-1", "Offline"}, 60, "u-a"), entry_of(MoveDoc{"d-1", "c-2"}, 70, "u-b")},
       [&] {
         // Title and collection are decided separately. With a single stamp for the whole
         // document, the rename at 60 would be lost whenever it arrived after the move at 70. The
         // modified time and user follow the later of the two.
         EXPECT_EQ(document("d-1").title, "Offline");
         EXPECT_EQ(document("d-1").collection_id, "c-2");
         EXPECT_EQ(document("d-1").modified, 70);
         EXPECT_EQ(document("d-1").modified_by, "u-b");
       }},
      {"renames and moves of a collection and renames of its space",
       {entry_of(RenameCollection{"c-1", "A", "a"}, 20), entry_of(MoveCollection{"c-1", "s-2"}, 25),
        entry_of(RenameCollection{"c-1", "B", "b"}, 15), entry_of(MoveCollection{"c-1", "s-3"}, 12),
        entry_of(RenameSpace{"s-1", "X", "x"}, 40), entry_of(RenameSpace{"s-1", "Y", "y"}, 35)},
       [&] {
         // The highest stamp wins within each kind of change: rename 20 over 15, move 25 over 12,
         // and 40 over 35 for the space. A rename is not held back by a newer move.
         EXPECT_EQ(get_collection(*store, "c-1").value()->name, "A");
         EXPECT_EQ(get_collection(*store, "c-1").value()->space_id, "s-2");
         EXPECT_EQ(get_space(*store, "s-1").value()->slug, "x");
       }},
      {"trashed, restored and trashed again on three devices",
       {entry_of(TrashDoc{"d-1"}, 60, "u-a"), entry_of(RestoreDoc{"d-1"}, 80, "u-b"),
        entry_of(TrashDoc{"d-1"}, 70, "u-c"), entry_of(RenameDoc{"d-1", "Kept"}, 65, "u-c")},
       [&] {
         // The restore at 80 is later than both trashings, so the document ends untrashed even
         // when a trashing is applied last. The rename at 65 is not affected by any of them.
         EXPECT_EQ(document("d-1").trashed_at, 0);
         EXPECT_EQ(document("d-1").title, "Kept");
       }},
      {"a trash and a restore at one stamp",
       {entry_of(TrashDoc{"d-1"}, 60, "u-a"), entry_of(RestoreDoc{"d-1"}, 60, "u-b")},
       [&] { EXPECT_EQ(document("d-1").trashed_at, 60); }},
      {"one tag created on two devices under two names",
       {entry_of(CreateTag{"", "Urgent", "urgent", "#f00", "o"}, 60, "u-a"),
        entry_of(CreateTag{"", "Urgent (bob)", "urgent", "#00f", "o"}, 55, "u-b")},
       [&] {
         // Here the lowest stamp wins, unlike with renames: 55 is before 60, so the name and
         // colour of the second device stay. Both creations must end as one tag for the slug.
         const auto tag = find_tag(*store, "o", "urgent", std::nullopt).value().value();
         EXPECT_EQ(tag.name, "Urgent (bob)") << "the earliest creation names it";
         EXPECT_EQ(tag.color, "#00f");
       }},
      {"a tag added, removed and added again on three devices",
       {entry_of(AddTagToDoc{"d-1", "red"}, 60, "u-a"),
        entry_of(RemoveTagFromDoc{"d-1", "red"}, 80, "u-b"), entry_of(AddTagToDoc{"d-1", "red"}, 70, "u-c")},
       [&] { EXPECT_THAT(document_tag_slugs(*store, "d-1").value(), ::testing::IsEmpty()); }},
      {"a delete from the trash crossing a restore",
       {entry_of(TrashDoc{"d-1"}, 60, "u-a"), entry_of(RestoreDoc{"d-1"}, 90, "u-b"),
        entry_of(DeleteDoc{"d-1"}, 80, "u-c")},
       [&] { EXPECT_EQ(get_document(*store, "d-1").value(), std::nullopt); }},
  };
  // Every order of a scenario's entries is tried from the same starting tables: 2 for two entries,
  // 6 for three, 24 for four and 720 for the six collection and space changes.
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    std::vector<std::size_t> order(scenario.entries.size());
    // The indexes must start in ascending order, because next_permutation stops after the last one
    // in sorted order and would skip any that come before its start.
    std::iota(order.begin(), order.end(), 0);
    std::optional<Dump> first;
    do {
      for (const auto table : sync_stack_local::all_kv_tables) {
        if (table != KvTable::Meta) {
          ASSERT_TRUE(memory->clear_table(table));
        }
      }
      seed(KvTable::Spaces, space);
      seed(KvTable::Collections, collection);
      // The document and the tag are made through entries and not seeded, so they carry stamps as
      // in real use. Those, 50 and 51, are older than every document and tag change in the
      // scenarios.
      ASSERT_TRUE(apply_log_entry(*store, entry_of(CreateDoc{"d-1", "c-1", "Start", "o", ""}, 50)));
      ASSERT_TRUE(apply_log_entry(*store, entry_of(CreateTag{"", "Red", "red", "#f00", "o"}, 51)));
      for (const auto index : order) ASSERT_TRUE(apply_log_entry(*store, scenario.entries[index]));
      // Only the first order is checked for its meaning. The others need just match its dump,
      // which also compares stored stamps and removal markers that the check does not read.
      if (!first) {
        scenario.check();
        first = dump(*memory);
      } else {
        const Dump now = dump(*memory);
        // Tables are compared one at a time so that a failure names the table and the order that
        // broke it.
        for (const auto& [table, pairs] : *first) {
          ASSERT_EQ(now.at(table), pairs) << table << " after order " << ::testing::PrintToString(order);
        }
      }
    } while (std::ranges::next_permutation(order).found);
  }
}

}  // namespace
}  // namespace sync_lib::testing
