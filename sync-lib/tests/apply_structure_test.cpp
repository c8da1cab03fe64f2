// Applying the tag, tag-link, database, datasource, column and column-rule kinds: one table
// of cases per group over one seeded store, each case applied a second time to show that
// it changes nothing more; then the orders and failures that a single entry cannot show.
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "store_fixture.hpp"
#include "sync_lib/apply.hpp"
#include "sync_lib/document_search_index.hpp"
#include "sync_lib/entity_reads.hpp"

namespace sync_lib::testing {
namespace {

using Kind = SyncError::Kind;
using sync_stack_local::KvOperation;
using sync_stack_local::StoreError;
using namespace op_schema;
using namespace sync_lib::local_store;


// The slug is copied rather than moved because the name is built from it on the next line: slug
// "urgent" gives the name "Name of urgent". A collection of nullopt makes the tag
// organisation-wide.
Tag structure_tag(std::string id, std::string org, std::optional<std::string> collection, std::string slug) {
  Tag t;
  t.id = std::move(id);
  t.org_id = std::move(org);
  t.collection_id = std::move(collection);
  t.slug = slug;
  t.name = "Name of " + slug;
  t.color = "red";
  return t;
}

// The organisation is fixed to "o", the one that owns "t-a", "t-b" and "t-d", so tag lookups for
// these documents can find them. An empty collection string stands for a document outside any
// collection, as "d-2" is.
Document document_in(std::string id, std::string collection) {
  Document d;
  d.id = std::move(id);
  d.org_id = "o";
  d.collection_id = std::move(collection);
  d.title = "Title";
  return d;
}

// The type, the "{}" text and the two roles are the same for every seeded column, so tests tell
// columns apart by id, name, order key and primacy alone.
ColumnDef column(std::string id, std::string name, double order_key, bool is_primary = false) {
  return ColumnDef{std::move(id), std::move(name), "text", "{}", order_key, is_primary, "viewer", "editor"};
}

// The zero byte keeps the two ids apart inside one key: "d-1" and "t-a" give seven bytes, three on
// each side of it. This works only while no id holds a zero byte itself, since "x\0y" with "z" and
// "x" with "y\0z" would build the same key. IdsWithAZeroByteAreRefusedBeforeAnythingIsRead holds
// the code to that.
std::string link_key(std::string_view document_id, std::string_view tag_id) {
  return std::string(document_id) + '\0' + std::string(tag_id);
}

// One entry to apply and what must be true afterwards. The check runs after the first application
// and before the second, so it may count store calls. The user comes last with a default, so a
// case names it only when somebody else is the actor.
struct Case {
  std::string name;
  op::Variant kind;
  std::function<void()> check;
  std::string user = std::string(me);
};

class ApplyStructureTest : public StoreFixture {
 public:
  // The user is adopted before any entry is applied, because whether a created record is "mine"
  // decides its role in the Databases cases. The seeding leaves the Meta table alone, so whatever
  // is kept there lasts through every reseeding.
  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_TRUE(store->adopt_snapshot_user(me));
    seed_all();
  }

  // The same starting tables for every case.
  void seed_all() {
    // Clearing comes first so that nothing an earlier case wrote, such as a new tag or a pending
    // reference, can reach the next one.
    for (const auto table : sync_stack_local::all_kv_tables) {
      if (table != KvTable::Meta) {
        ASSERT_TRUE(memory->clear_table(table));
      }
    }
    // "t-a" and "t-b" share a slug: one in collection c-1, one organisation-wide. "t-c" is
    // another organisation's.
    for (const auto& t : {structure_tag("t-a", "o", "c-1", "urgent"),
                          structure_tag("t-b", "o", std::nullopt, "urgent"),
                          structure_tag("t-c", "o2", std::nullopt, "later"),
                          structure_tag("t-d", "o", std::nullopt, "done")}) {
      seed(KvTable::Tags, t);
    }
    // d-1 has a search record whose tags are out of date; d-bare has none.
    ASSERT_TRUE(store->put_document(document_in("d-1", "c-1")));
    // This has to follow put_document, since set_search_tags edits a search record that must
    // already exist. No seeded tag has the slug "stale", so a check can tell a rebuilt tag list
    // from one that was left alone.
    set_search_tags("d-1", {"stale"});
    ASSERT_TRUE(store->put_document(document_in("d-2", "")));
    // Written straight into the table instead of through put_document, which is how the document
    // ends up without a search record.
    seed(KvTable::Documents, document_in("d-bare", "c-1"));
    // An empty value counts as a live link in links(), just like one ending in 1. Both documents
    // therefore start out linked to "t-d", whose slug is "done".
    raw_put(KvTable::DocumentTags, link_key("d-1", "t-d"), {});
    raw_put(KvTable::DocumentTags, link_key("d-bare", "t-d"), {});

    Document database_document = document_in("d-db", "c-1");
    database_document.database_id = "db-1";
    ASSERT_TRUE(store->put_document(database_document));
    DatabaseEntity database;
    database.id = "db-1";
    database.name = "Old";
    database.document_id = "d-db";
    // The count agrees with the two datasources below that name "db-1", so the tests can expect 3
    // after a creation and 1 after a deletion.
    database.datasource_count = 2;
    seed(KvTable::Databases, database);
    // The count is left at its default although "ds-z" names this database. Deleting "ds-z" then
    // shows that a count of 0 is not taken below zero.
    DatabaseEntity empty_database;
    empty_database.id = "db-0";
    seed(KvTable::Databases, empty_database);

    // The three columns have order keys 1, 2 and 3, and only the first "a" is primary. That lets
    // the Columns cases see which of the two columns with the same id an operation touched.
    DatasourceEntity first;
    first.id = "ds-1";
    first.database_id = "db-1";
    first.name = "Table 1";
    // Two columns share an id: stores that merged histories can hold such lists.
    first.columns = {column("a", "A", 1, true), column("b", "B", 2), column("a", "A again", 3)};
    seed(KvTable::Datasources, first);
    DatasourceEntity second;
    second.id = "ds-2";
    second.database_id = "db-1";
    seed(KvTable::Datasources, second);
    DatasourceEntity in_empty;
    in_empty.id = "ds-z";
    in_empty.database_id = "db-0";
    seed(KvTable::Datasources, in_empty);
    // "db-gone" is never stored, so this datasource covers both deleting a datasource without a
    // database and deleting a database known only through its datasources.
    DatasourceEntity orphan;
    orphan.id = "ds-orphan";
    orphan.database_id = "db-gone";
    seed(KvTable::Datasources, orphan);
    raw_put(KvTable::ColumnRbacRules, rule_key("ds-1", "a", "r-old"), bytes("write"));
    // Seeding goes through the same store and leaves calls in the log. Without this, the cases
    // that expect zero writes, or exactly one Put, would count the seeding too.
    memory->clear_call_log();
  }

  // Each case starts from fresh tables and gets stamp 100, which is where the 100 in the created
  // and modified checks comes from. The whole store is dumped after the check and compared after
  // the same entry is applied again, so a second count, link or id shows up even where the check
  // does not look for it. An entry that fails to apply ends the loop, and the cases after it do
  // not run.
  void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      seed_all();
      const LogEntry entry = entry_of(c.kind, 100, c.user);
      const auto applied = apply_log_entry(*store, entry);
      ASSERT_TRUE(applied) << applied.error().debug_string();
      c.check();
      const Dump once = dump(*memory);
      ASSERT_TRUE(apply_log_entry(*store, entry));
      EXPECT_EQ(dump(*memory), once) << "applying twice changed something";
    }
  }

  // Three parts joined by zero bytes, on the same terms as link_key: no part may hold a zero byte.
  static std::string rule_key(std::string_view datasource, std::string_view column, std::string_view role) {
    return std::string(datasource) + '\0' + std::string(column) + '\0' + std::string(role);
  }
  // Reads the stored record, replaces its tags and writes it back, so the title and the other
  // fields stay as put_document made them. The document must already have a search record; value()
  // on a missing one throws.
  void set_search_tags(std::string_view document_id, std::vector<std::string> tags) {
    auto record = DocumentSearchIndex::from_json(text(raw_get(KvTable::DocumentSearchIndex, document_id).value())).value();
    record.tags = std::move(tags);
    raw_put(KvTable::DocumentSearchIndex, document_id, bytes(record.to_json().value()));
  }
  // A missing record gives nullopt, which some tests expect. A record that is present but is not
  // valid JSON is an error here and not nullopt, so the two cannot be confused.
  std::optional<DocumentSearchIndex> search_record(std::string_view document_id) {
    const auto value = raw_get(KvTable::DocumentSearchIndex, document_id);
    if (!value) return std::nullopt;
    return DocumentSearchIndex::from_json(text(*value)).value();
  }
  // The live links (a removal leaves a marker with a 0 at its end).
  std::vector<std::string> links() {
    // Keys are returned in the order of the scan, and the ElementsAre checks depend on that order.
    // The pairs are held in a local so that they outlive the temporary result while the loop runs.
    std::vector<std::string> keys;
    const auto pairs = memory->scan_all(KvTable::DocumentTags).value();
    for (const auto& [key, value] : pairs) {
      // An empty value is tested first because back() on an empty container is undefined. The
      // seeded links have empty values, so they count as live.
      if (value.empty() || value.back() == 1) keys.push_back(text(key));
    }
    return keys;
  }
  // Each record must decode, so this helper cannot be used once a test has stored a damaged tag.
  std::vector<Tag> tags() {
    std::vector<Tag> out;
    const auto pairs = memory->scan_all(KvTable::Tags).value();
    for (const auto& [key, value] : pairs) {
      out.push_back(op_schema::decode<Tag>(value).value());
    }
    return out;
  }
  // The first value() requires the read to succeed and the second requires the record to be there.
  // Checks for a deleted or never created record therefore call get_database or get_datasource
  // themselves and compare with nullopt.
  DatabaseEntity database(std::string_view id) { return get_database(*store, id).value().value(); }
  DatasourceEntity datasource(std::string_view id) { return get_datasource(*store, id).value().value(); }
  // Counts Put and WriteBatch calls only. A result of 0 says that nothing was put, and nothing
  // about reads or other calls.
  std::size_t writes() { return count_calls(KvOperation::Put) + count_calls(KvOperation::WriteBatch); }
};

TEST_F(ApplyStructureTest, Tags) {
  // Taken once from the seeding in SetUp. Every case is seeded with the same tags again, so the
  // list stays valid as the "nothing changed" answer for the whole table.
  const auto seeded_tags = tags();
  // Reads the table afresh on each call, so a check sees the state after its own entry and not the
  // seeded one.
  const auto with_slug = [&](std::string_view slug) {
    std::vector<Tag> found;
    for (auto& t : tags()) {
      if (t.slug == slug) found.push_back(t);
    }
    return found;
  };
  run({
      {"CreateTag in a collection", CreateTag{"c-1", "New", "new", "blue", "o"},
       [&] {
         const auto made = with_slug("new");
         ASSERT_EQ(made.size(), 1u);
         // CreateTag carries no id, so the test can fix only its form: UUID text with no
         // upper-case hex digits. That the same entry does not make a second tag is left to the
         // second application in run.
         EXPECT_TRUE(base::is_uuid_text(made[0].id)) << made[0].id;
         EXPECT_EQ(made[0].id.find_first_of("ABCDEF"), std::string::npos) << made[0].id;
         EXPECT_EQ(made[0].collection_id, "c-1");
         EXPECT_EQ(made[0].name, "New");
         EXPECT_EQ(made[0].color, "blue");
         EXPECT_EQ(made[0].org_id, "o");
         EXPECT_EQ(made[0].document_count, 0);
       }},
      {"CreateTag with no collection", CreateTag{"", "New", "new", "blue", "o"},
       [&] { EXPECT_EQ(with_slug("new").at(0).collection_id, std::nullopt); }},
      {"CreateTag of a stored organisation, slug and collection keeps the first", CreateTag{"c-1", "X", "urgent", "x", "o"},
       [&] { EXPECT_EQ(tags(), seeded_tags); }},
      {"CreateTag of an organisation-wide slug that exists", CreateTag{"", "X", "done", "x", "o"},
       [&] { EXPECT_EQ(tags(), seeded_tags); }},
      {"CreateTag of a stored slug in another collection makes a new tag", CreateTag{"c-2", "X", "urgent", "x", "o"},
       [&] { EXPECT_EQ(with_slug("urgent").size(), 3u); }},
      {"RenameTag", RenameTag{"t-a", "Urgent!", "very-urgent", "green"},
       [&] {
         const auto t = get_tag(*store, "t-a").value().value();
         // std::tie accepts the literals because string literals are lvalues, and each field is
         // then compared with the text as a string. The check after it shows that a rename leaves
         // the tag in its collection.
         EXPECT_EQ(std::tie(t.name, t.slug, t.color), std::tie("Urgent!", "very-urgent", "green"));
         EXPECT_EQ(t.collection_id, "c-1");
       }},
      {"RenameTag of a missing tag", RenameTag{"t-none", "N", "n", "c"}, [&] { EXPECT_EQ(tags(), seeded_tags); }},
      {"DeleteTag keeps its links and the slugs in search records", DeleteTag{"t-d"},
       [&] {
         // Only the tag record goes. The link to it stays live and the search record still says
         // "stale", which shows that a deletion does not refresh the documents that carry the tag.
         EXPECT_EQ(get_tag(*store, "t-d").value(), std::nullopt);
         EXPECT_THAT(links(), ::testing::Contains(link_key("d-1", "t-d")));
         EXPECT_EQ(search_record("d-1")->tags, std::vector<std::string>{"stale"});
       }},
  });
}

TEST_F(ApplyStructureTest, TagLinks) {
  using ::testing::ElementsAre;
  // Two links are live after seeding, "d-1" to "t-d" and "d-bare" to "t-d". Cases that must leave
  // the links alone compare with this list.
  const auto seeded_links = links();
  run({
      {"AddTagToDoc takes the tag of the document's collection", AddTagToDoc{"d-1", "urgent"},
       [&] {
         // "urgent" is the slug of both "t-a" in collection "c-1" and the organisation-wide "t-b".
         // The document is in "c-1", so "t-a" is linked. Its tag list is then rebuilt from its
         // links in key order, "t-a" then "t-d", giving "urgent", "done" and dropping "stale".
         EXPECT_THAT(links(), ElementsAre(link_key("d-1", "t-a"), link_key("d-1", "t-d"), link_key("d-bare", "t-d")));
         EXPECT_EQ(search_record("d-1")->tags, (std::vector<std::string>{"urgent", "done"}));
         EXPECT_EQ(search_record("d-1")->title, "Title");
         EXPECT_EQ(get_document(*store, "d-1").value()->tags, std::vector<std::string>{})
             << "the document record is not rewritten";
       }},
      {"AddTagToDoc outside a collection takes the organisation-wide tag", AddTagToDoc{"d-2", "urgent"},
       [&] {
         // The document has no collection, so "t-b" is the match and the tag of "c-1" with the
         // same slug is passed over.
         EXPECT_THAT(links(), ::testing::Contains(link_key("d-2", "t-b")));
         EXPECT_EQ(search_record("d-2")->tags, std::vector<std::string>{"urgent"});
       }},
      {"AddTagToDoc of a document not stored links the first tag with the slug", AddTagToDoc{"d-none", "urgent"},
       [&] {
         // Without a stored document there is no organisation or collection to choose by, so the
         // first tag with the slug is taken: "t-a" comes before "t-b". No search record is created
         // for the unknown document.
         EXPECT_THAT(links(), ::testing::Contains(link_key("d-none", "t-a")));
         EXPECT_EQ(search_record("d-none"), std::nullopt);
       }},
      {"AddTagToDoc falls back to a tag of another organisation", AddTagToDoc{"d-1", "later"},
       [&] {
         // Organisation "o" has no tag with the slug "later", so the lookup ends at "t-c" of "o2".
         // The link and the rebuilt list treat it like any other tag.
         EXPECT_THAT(links(), ::testing::Contains(link_key("d-1", "t-c")));
         EXPECT_EQ(search_record("d-1")->tags, (std::vector<std::string>{"later", "done"}));
       }},
      {"AddTagToDoc of a slug no tag has links nothing but refreshes", AddTagToDoc{"d-1", "nothing"},
       [&] {
         // No link is added, yet "stale" has become "done". The tag list is rebuilt from the links
         // even when the slug matches nothing.
         EXPECT_EQ(links(), seeded_links);
         EXPECT_EQ(search_record("d-1")->tags, std::vector<std::string>{"done"});
       }},
      {"RemoveTagFromDoc by the linked tag's slug", RemoveTagFromDoc{"d-1", "done"},
       [&] {
         // The removed link leaves a marker that links() filters out, so only the link of "d-bare"
         // shows. The rebuilt list is empty because "t-d" was the only link of "d-1".
         EXPECT_THAT(links(), ElementsAre(link_key("d-bare", "t-d")));
         EXPECT_EQ(search_record("d-1")->tags, std::vector<std::string>{});
       }},
      {"RemoveTagFromDoc of a scoped tag that is not linked still rewrites the tags", RemoveTagFromDoc{"d-1", "urgent"},
       [&] {
         // "t-a" is found for the document but was never linked, so the live links stay the same.
         // The search record is still rebuilt, which turns "stale" into "done".
         EXPECT_EQ(links(), seeded_links);
         EXPECT_EQ(search_record("d-1")->tags, std::vector<std::string>{"done"});
       }},
      {"RemoveTagFromDoc of a slug no linked tag has still rewrites the tags", RemoveTagFromDoc{"d-1", "nothing"},
       [&] {
         EXPECT_EQ(links(), seeded_links);
         EXPECT_EQ(search_record("d-1")->tags, std::vector<std::string>{"done"});
       }},
      {"RemoveTagFromDoc of a document not stored looks only at its own links", RemoveTagFromDoc{"d-none", "done"},
       [&] { EXPECT_EQ(links(), seeded_links); }},
      {"RemoveTagFromDoc without a search record", RemoveTagFromDoc{"d-bare", "done"},
       [&] {
         // The link is removed and the missing search record stays missing, so a refresh does not
         // create one.
         EXPECT_THAT(links(), ElementsAre(link_key("d-1", "t-d")));
         EXPECT_EQ(search_record("d-bare"), std::nullopt);
       }},
  });
}

TEST_F(ApplyStructureTest, ADamagedTagRecordFailsTheAddFallbackButIsSkippedByTheRemoveFallback) {
  // Both kinds fall back here because the document is not stored.
  raw_put(KvTable::Tags, "t-0-damaged", corrupt_record());
  // The damaged id sorts before "t-a" because "0" comes before "a", so the add's search by slug
  // meets it before it can find "urgent". Linking it to "d-none" puts it in the way of the removal
  // as well.
  raw_put(KvTable::DocumentTags, link_key("d-none", "t-0-damaged"), {});
  raw_put(KvTable::DocumentTags, link_key("d-none", "t-d"), {});
  EXPECT_TRUE(fails_with(apply_log_entry(*store, entry_of(AddTagToDoc{"d-none", "urgent"})), Kind::ProtobufDecode));
  // The add failed while still looking for the tag, so it must not have written a link.
  EXPECT_THAT(links(), ::testing::Not(::testing::Contains(link_key("d-none", "t-a"))));

  // The removal looks only at tags linked to "d-none". It passes over the damaged one, finds
  // "done" on "t-d" and removes that link, so the link to the damaged tag is the one left.
  ASSERT_TRUE(apply_log_entry(*store, entry_of(RemoveTagFromDoc{"d-none", "done"})));
  EXPECT_THAT(links(), ::testing::ElementsAre(link_key("d-1", "t-d"), link_key("d-bare", "t-d"),
                                              link_key("d-none", "t-0-damaged")));
}

// The link is written first and the search record refreshed after it, with no undo between the
// two. A record that does not parse therefore fails the entry, although the link change stands.
TEST_F(ApplyStructureTest, ASearchRecordThatDoesNotReadFailsAfterTheLinkIsWritten) {
  raw_put(KvTable::DocumentSearchIndex, "d-1", bytes("{not json"));
  EXPECT_TRUE(fails_with(apply_log_entry(*store, entry_of(AddTagToDoc{"d-1", "urgent"})), Kind::JsonSerialization));
  EXPECT_THAT(links(), ::testing::Contains(link_key("d-1", "t-a")));
  // The removal is given its own stamp, 101, because the later stamp decides whether a link is
  // live and it has to win over the add before it.
  EXPECT_TRUE(fails_with(apply_log_entry(*store, entry_of(RemoveTagFromDoc{"d-1", "urgent"}, 101)), Kind::JsonSerialization));
  EXPECT_THAT(links(), ::testing::Not(::testing::Contains(link_key("d-1", "t-a"))));
}

TEST_F(ApplyStructureTest, Databases) {
  run({
      {"CreateDatabase of my own for a stored document", CreateDatabase{"db-new", "o", "c-1", "Tasks", "d-2"},
       [&] {
         // The database takes both its times from the entry's stamp and its role from the actor
         // being the adopted user. The link runs both ways: the database names "d-2" and the
         // stored document gets "db-new". No pending reference is needed because the document is
         // already there.
         const auto d = database("db-new");
         EXPECT_EQ(std::tie(d.org_id, d.collection_id, d.name, d.document_id), std::tie("o", "c-1", "Tasks", "d-2"));
         EXPECT_EQ(d.effective_role, "owner");
         // make_tuple is used here because std::tie takes only lvalues and could not hold the
         // plain numbers.
         EXPECT_EQ(std::tie(d.created, d.modified, d.created_by), std::make_tuple(100, 100, std::string(me)));
         EXPECT_EQ(d.datasource_count, 0);
         EXPECT_EQ(get_document(*store, "d-2").value()->database_id, "db-new");
         EXPECT_EQ(raw_get(KvTable::PendingDatabaseRefs, "d-2"), std::nullopt);
       }},
      {"CreateDatabase of someone else's: not mine to own", CreateDatabase{"db-new", "o", "c-1", "Tasks", ""},
       [&] {
         EXPECT_EQ(database("db-new").effective_role, "");
         EXPECT_EQ(database("db-new").created_by, "u-other");
       },
       "u-other"},
      {"CreateDatabase before its document leaves a pending reference", CreateDatabase{"db-new", "o", "c-1", "T", "d-later"},
       [&] { EXPECT_EQ(raw_get(KvTable::PendingDatabaseRefs, "d-later"), bytes("db-new")); }},
      {"CreateDatabase without a document", CreateDatabase{"db-new", "o", "c-1", "T", ""},
       [&] { EXPECT_EQ(table_size(KvTable::PendingDatabaseRefs), 0u); }},
      {"CreateDatabase of a stored id does nothing at all", CreateDatabase{"db-1", "o", "c-1", "New", "d-2"},
       [&] {
         // The id is already stored, so the whole entry is dropped: the name stays, and "d-2" is
         // not linked although the entry names it. The count of 0 writes proves that nothing was
         // put back, not even unchanged.
         EXPECT_EQ(database("db-1").name, "Old");
         EXPECT_EQ(get_document(*store, "d-2").value()->database_id, "");
         EXPECT_EQ(writes(), 0u);
       }},
      {"RenameDatabase", RenameDatabase{"db-1", "New"},
       [&] {
         EXPECT_EQ(database("db-1").name, "New");
         EXPECT_EQ(database("db-1").modified, 100);
       }},
      {"RenameDatabase of a missing database", RenameDatabase{"db-none", "New"},
       [&] { EXPECT_EQ(get_database(*store, "db-none").value(), std::nullopt); }},
      {"DeleteDatabase unlinks its document and erases its datasources", DeleteDatabase{"db-1"},
       [&] {
         // Four datasources are seeded and two of them name "db-1", so "ds-z" and "ds-orphan"
         // remain. The document itself stays and loses only its reference.
         EXPECT_EQ(get_database(*store, "db-1").value(), std::nullopt);
         EXPECT_EQ(get_document(*store, "d-db").value()->database_id, "");
         EXPECT_EQ(get_datasource(*store, "ds-1").value(), std::nullopt);
         EXPECT_EQ(get_datasource(*store, "ds-2").value(), std::nullopt);
         EXPECT_EQ(table_size(KvTable::Datasources), 2u);
       }},
      {"DeleteDatabase of an unknown id erases the datasources naming it", DeleteDatabase{"db-gone"},
       [&] {
         // There is no database record to find, yet its datasources are still searched for and
         // erased: of the four seeded, three remain.
         EXPECT_EQ(get_datasource(*store, "ds-orphan").value(), std::nullopt);
         EXPECT_EQ(table_size(KvTable::Datasources), 3u);
       }},
  });
}

// The database arrives first and leaves its id under the document's id in PendingDatabaseRefs.
// CreateDoc then picks it up and erases the reference, so the pair ends up linked in either order
// of arrival.
TEST_F(ApplyStructureTest, ADatabaseCreatedBeforeItsDocumentReachesItWhenTheDocumentArrives) {
  ASSERT_TRUE(apply_log_entry(*store, entry_of(CreateDatabase{"db-new", "o", "c-1", "T", "d-later"})));
  ASSERT_TRUE(apply_log_entry(*store, entry_of(CreateDoc{"d-later", "c-1", "T", "o", "database"})));
  EXPECT_EQ(get_document(*store, "d-later").value()->database_id, "db-new");
  EXPECT_EQ(raw_get(KvTable::PendingDatabaseRefs, "d-later"), std::nullopt);
}

TEST_F(ApplyStructureTest, Datasources) {
  run({
      {"CreateDatasource counts itself in its database", CreateDatasource{"ds-new", "db-1", "Table 3", 2.5},
       [&] {
         const auto d = datasource("ds-new");
         EXPECT_EQ(std::tie(d.database_id, d.name, d.order_key), std::make_tuple("db-1", "Table 3", 2.5));
         EXPECT_TRUE(d.columns.empty());
         EXPECT_EQ(std::tie(d.row_count, d.snapshot_cursor), std::make_tuple(0, 0u));
         // The count goes from 2 to 3. On the second application the id is already stored, so it
         // must not become 4, which the comparison in run would catch.
         EXPECT_EQ(database("db-1").datasource_count, 3);
       }},
      {"CreateDatasource of an unknown database", CreateDatasource{"ds-new", "db-none", "T", 1},
       [&] {
         // The datasource is stored even though its database is unknown, and no database record is
         // made up for it.
         EXPECT_EQ(datasource("ds-new").database_id, "db-none");
         EXPECT_EQ(get_database(*store, "db-none").value(), std::nullopt);
       }},
      {"CreateDatasource of a stored id counts nothing", CreateDatasource{"ds-1", "db-1", "Other", 1},
       [&] {
         EXPECT_EQ(datasource("ds-1").name, "Table 1");
         EXPECT_EQ(database("db-1").datasource_count, 2);
       }},
      {"RenameDatasource", RenameDatasource{"ds-1", "Renamed"},
       [&] {
         EXPECT_EQ(datasource("ds-1").name, "Renamed");
         EXPECT_EQ(datasource("ds-1").columns.size(), 3u);
       }},
      {"DeleteDatasource", DeleteDatasource{"ds-1"},
       [&] {
         // The count goes from 2 to 1. When the entry is applied again the datasource is gone, so
         // nothing is taken off a second time.
         EXPECT_EQ(get_datasource(*store, "ds-1").value(), std::nullopt);
         EXPECT_EQ(database("db-1").datasource_count, 1);
       }},
      {"DeleteDatasource at a count of 0 stays at 0", DeleteDatasource{"ds-z"},
       [&] {
         EXPECT_EQ(get_datasource(*store, "ds-z").value(), std::nullopt);
         EXPECT_EQ(database("db-0").datasource_count, 0);
       }},
      {"DeleteDatasource of an unknown database", DeleteDatasource{"ds-orphan"},
       [&] { EXPECT_EQ(get_datasource(*store, "ds-orphan").value(), std::nullopt); }},
      {"DeleteDatasource of a missing datasource", DeleteDatasource{"ds-none"},
       [&] { EXPECT_EQ(database("db-1").datasource_count, 2); }},
  });
}

// The cases use "ds-1", with its columns "a", "b" and "a", except the one on a missing datasource.
// Its one seeded rule, for column "a" and role "r-old", serves the rule cases: replacing it
// changes the value, removing it leaves 0 rules, and removing a missing rule leaves 1.
TEST_F(ApplyStructureTest, Columns) {
  using ::testing::ElementsAre;
  const auto seeded = datasource("ds-1").columns;
  // Reads the datasource again on each call, so the ids are those after the entry, in stored
  // order.
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& c : datasource("ds-1").columns) out.push_back(c.id);
    return out;
  };
  run({
      {"AddColumn appends", AddColumn{"ds-1", "c", "C", "number", "{\"f\":1}", 0.5, true, "v", "e"},
       [&] {
         // The new column's order key of 0.5 is lower than every seeded one, and it still lands at
         // the end: the list is kept in order of arrival and not sorted by key.
         EXPECT_THAT(ids(), ElementsAre("a", "b", "a", "c"));
         EXPECT_EQ(datasource("ds-1").columns.back(), (ColumnDef{"c", "C", "number", "{\"f\":1}", 0.5, true, "v", "e"}));
       }},
      {"AddColumn of a present id writes nothing", AddColumn{"ds-1", "b", "X", "x", "", 9, false, "", ""},
       [&] {
         EXPECT_EQ(datasource("ds-1").columns, seeded);
         EXPECT_EQ(writes(), 0u);
       }},
      {"AddColumn to a missing datasource", AddColumn{"ds-none", "c", "C", "t", "", 1, false, "", ""},
       [&] {
         EXPECT_EQ(get_datasource(*store, "ds-none").value(), std::nullopt);
         EXPECT_EQ(writes(), 0u);
       }},
      {"UpdateColumn changes the first with the id and keeps its order and primacy",
       UpdateColumn{"ds-1", "a", "Renamed", "select", "{}", "all", "none", "text"},
       [&] {
         const auto columns = datasource("ds-1").columns;
         // Order key 1 and primacy come from the seeded column and the rest from the entry. The
         // entry's last value, "text", does not appear in the stored column.
         EXPECT_EQ(columns[0], (ColumnDef{"a", "Renamed", "select", "{}", 1, true, "all", "none"}));
         EXPECT_EQ(columns[2], seeded[2]);
       }},
      {"UpdateColumn of a missing id writes nothing", UpdateColumn{"ds-1", "z", "Z", "t", "", "", "", ""},
       [&] { EXPECT_EQ(writes(), 0u); }},
      {"RemoveColumn removes every column with the id", RemoveColumn{"ds-1", "a"},
       [&] { EXPECT_EQ(datasource("ds-1").columns, std::vector<ColumnDef>{seeded[1]}); }},
      {"RemoveColumn of a missing id still writes the datasource back", RemoveColumn{"ds-1", "z"},
       [&] {
         // Unlike an update or reorder of a missing id, a removal writes the datasource back
         // unchanged, so exactly one Put is expected.
         EXPECT_EQ(datasource("ds-1").columns, seeded);
         EXPECT_EQ(count_calls(KvOperation::Put), 1u);
       }},
      {"ReorderColumn sets the first one's key and does not sort", ReorderColumn{"ds-1", "a", 9},
       [&] {
         const auto columns = datasource("ds-1").columns;
         EXPECT_THAT(ids(), ElementsAre("a", "b", "a"));
         // Only the first "a" gets the key 9; the second keeps 3. The list keeps its positions
         // although the first column now has the highest key, so readers must order by key
         // themselves.
         EXPECT_EQ(columns[0].order_key, 9);
         EXPECT_EQ(columns[2].order_key, 3);
       }},
      {"ReorderColumn of a missing id writes nothing", ReorderColumn{"ds-1", "z", 9},
       [&] { EXPECT_EQ(writes(), 0u); }},
      {"SetColumnRbacRule", SetColumnRbacRule{"ds-1", "b", "r-1", "read"},
       [&] { EXPECT_EQ(raw_get(KvTable::ColumnRbacRules, rule_key("ds-1", "b", "r-1")), bytes("read")); }},
      {"SetColumnRbacRule replaces a rule", SetColumnRbacRule{"ds-1", "a", "r-old", "none"},
       [&] { EXPECT_EQ(raw_get(KvTable::ColumnRbacRules, rule_key("ds-1", "a", "r-old")), bytes("none")); }},
      {"RemoveColumnRbacRule", RemoveColumnRbacRule{"ds-1", "a", "r-old"},
       [&] { EXPECT_EQ(table_size(KvTable::ColumnRbacRules), 0u); }},
      {"RemoveColumnRbacRule of a missing rule", RemoveColumnRbacRule{"ds-1", "a", "r-none"},
       [&] { EXPECT_EQ(table_size(KvTable::ColumnRbacRules), 1u); }},
  });
}

// The two kinds work in opposite orders. A creation writes the datasource and then the count, so a
// failed count leaves the datasource behind. A deletion lowers the count first, so the same
// failure leaves the datasource in place. The count is still 2 after both.
TEST_F(ApplyStructureTest, AFailedCountUpdateIsReturnedAndADeletedDatasourceStays) {
  memory->fail_writes_of(KvTable::Databases, bytes("db-1"), StoreError::storage("disk full"));
  const auto created = apply_log_entry(*store, entry_of(CreateDatasource{"ds-new", "db-1", "T", 1}));
  EXPECT_TRUE(fails_with(created, Kind::Other, "storage error: disk full"));
  EXPECT_TRUE(get_datasource(*store, "ds-new").value().has_value()) << "the datasource was written first";

  const auto deleted = apply_log_entry(*store, entry_of(DeleteDatasource{"ds-1"}));
  EXPECT_TRUE(fails_with(deleted, Kind::Other, "storage error: disk full"));
  EXPECT_TRUE(get_datasource(*store, "ds-1").value().has_value());
  memory->clear_failures();
  EXPECT_EQ(database("db-1").datasource_count, 2);
}

// The records left behind show the order of the work: the document is unlinked, the datasources
// are erased one by one, and the database record goes last. A failure at "ds-2" undoes none of the
// earlier steps.
TEST_F(ApplyStructureTest, DeleteDatabaseStoppedWhileErasingKeepsWhatItDid) {
  memory->fail_writes_of(KvTable::Datasources, bytes("ds-2"), StoreError::storage("disk full"));
  EXPECT_TRUE(fails_with(apply_log_entry(*store, entry_of(DeleteDatabase{"db-1"})), Kind::Other));
  EXPECT_EQ(get_document(*store, "d-db").value()->database_id, "");
  EXPECT_EQ(get_datasource(*store, "ds-1").value(), std::nullopt);
  EXPECT_TRUE(get_datasource(*store, "ds-2").value().has_value());
  EXPECT_TRUE(get_database(*store, "db-1").value().has_value());
}

// Every key-value call that each kind makes, failed one at a time: the kind stops there
// with Other carrying the store's text. The one read allowed to fail quietly is a linked
// tag's in the fallback of RemoveTagFromDoc, which skips tags it cannot read.
TEST_F(ApplyStructureTest, EveryStoreCallOfEveryKindFailsTheKind) {
  // Kinds that branch appear more than once, so that the calls of each branch get their turn.
  // "later" has no tag in organisation "o", "done" is not a tag of the collection "d-1" is in, and
  // "d-bare-none" is not stored, so those three go through the fallback.
  const std::vector<std::pair<std::string, op::Variant>> kinds = {
      {"CreateTag", CreateTag{"c-1", "N", "new", "", "o"}},
      {"RenameTag", RenameTag{"t-a", "N", "n", ""}},
      {"DeleteTag", DeleteTag{"t-a"}},
      {"AddTagToDoc", AddTagToDoc{"d-1", "urgent"}},
      {"AddTagToDoc by the fallback", AddTagToDoc{"d-1", "later"}},
      {"RemoveTagFromDoc", RemoveTagFromDoc{"d-2", "urgent"}},
      {"RemoveTagFromDoc by the fallback", RemoveTagFromDoc{"d-1", "done"}},
      {"RemoveTagFromDoc of a document not stored", RemoveTagFromDoc{"d-bare-none", "done"}},
      {"CreateDatabase", CreateDatabase{"db-new", "o", "c-1", "T", "d-2"}},
      {"CreateDatabase before its document", CreateDatabase{"db-new", "o", "c-1", "T", "d-later"}},
      {"RenameDatabase", RenameDatabase{"db-1", "N"}},
      {"DeleteDatabase", DeleteDatabase{"db-1"}},
      {"CreateDatasource", CreateDatasource{"ds-new", "db-1", "T", 1}},
      {"RenameDatasource", RenameDatasource{"ds-1", "N"}},
      {"DeleteDatasource", DeleteDatasource{"ds-1"}},
      {"AddColumn", AddColumn{"ds-1", "c", "C", "t", "", 1, false, "", ""}},
      {"UpdateColumn", UpdateColumn{"ds-1", "a", "A", "t", "", "", "", ""}},
      {"RemoveColumn", RemoveColumn{"ds-1", "a"}},
      {"ReorderColumn", ReorderColumn{"ds-1", "a", 2}},
      {"SetColumnRbacRule", SetColumnRbacRule{"ds-1", "a", "r", "read"}},
      {"RemoveColumnRbacRule", RemoveColumnRbacRule{"ds-1", "a", "r-old"}},
  };
  // A run without failures records the calls the kind makes. The kind is then run once more for
  // each of those calls, from the same tables, with that one call failing.
  for (const auto& [name, kind] : kinds) {
    SCOPED_TRACE(name);
    seed_all();
    raw_put(KvTable::DocumentTags, link_key("d-bare-none", "t-d"), {});
    memory->clear_call_log();
    ASSERT_TRUE(apply_log_entry(*store, entry_of(kind)));
    // A copy is needed, because the log is cleared and filled again on every pass of the inner
    // loop.
    const auto calls = memory->call_log();
    ASSERT_FALSE(calls.empty());
    // The fallback's tag reads lie between its scan of the links and the search-record read.
    const auto position_of = [&](KvOperation operation, KvTable table) {
      return static_cast<std::size_t>(std::ranges::find_if(calls, [&](const auto& c) {
                                        return c.operation == operation && c.table == table;
                                      }) - calls.begin());
    };
    const std::size_t fallback_start = position_of(KvOperation::ScanAll, KvTable::DocumentTags);
    const std::size_t refresh_start = position_of(KvOperation::Get, KvTable::DocumentSearchIndex);
    // Failures are set by operation and by how many of that operation came before, not by place in
    // the log. A log of Get, Get, Put, Get is failed as Get 1, Get 2, Put 1, Get 3.
    std::map<KvOperation, std::size_t> seen;
    for (std::size_t index = 0; index < calls.size(); ++index) {
      const auto& call = calls[index];
      const std::size_t nth = ++seen[call.operation];
      seed_all();
      raw_put(KvTable::DocumentTags, link_key("d-bare-none", "t-d"), {});
      memory->clear_call_log();
      // Set only after seeding, so that the seeding's own calls cannot meet the failure.
      memory->fail_call(call.operation, nth, StoreError::storage("boom"));
      const auto failed = apply_log_entry(*store, entry_of(kind));
      memory->clear_failures();
      // All parts are needed. Tag reads outside these two positions, such as those that rebuild
      // the search record's tags, must still fail the entry, and so must tag reads of the other
      // kinds.
      const bool skipped_tag_read = std::holds_alternative<RemoveTagFromDoc>(kind) &&
                                    call.operation == KvOperation::Get && call.table == KvTable::Tags &&
                                    index > fallback_start && index < refresh_start;
      if (skipped_tag_read) {
        EXPECT_TRUE(failed) << describe(call);
        continue;
      }
      EXPECT_TRUE(fails_with(failed, Kind::Other, "storage error: boom")) << describe(call);
      const auto made = memory->call_log();
      ASSERT_FALSE(made.empty());
      // The failing call must be the last one logged. Had the kind gone on, the last entry would
      // be a later call without an error.
      EXPECT_TRUE(made.back().error.has_value()) << "a call followed the failure of " << describe(call);
    }
  }
}

TEST_F(ApplyStructureTest, IdsWithAZeroByteAreRefusedBeforeAnythingIsRead) {
  // The length is given because a plain literal would end at the zero byte and leave just "x".
  const std::string zero("x\0y", 3);
  // The bad id moves between fields: the record's own id, its parent, a column, a role, and the
  // document named by CreateDatabase. Checking only the first id of an operation would not pass.
  const std::vector<op::Variant> kinds = {
      CreateTag{zero, "N", "n", "", "o"}, RenameTag{zero, "", "", ""}, DeleteTag{zero},
      AddTagToDoc{zero, "urgent"}, RemoveTagFromDoc{zero, "done"},
      CreateDatabase{"db", "o", "c", "N", zero}, RenameDatabase{zero, ""}, DeleteDatabase{zero},
      CreateDatasource{"ds", zero, "", 0}, RenameDatasource{zero, ""}, DeleteDatasource{zero},
      AddColumn{zero, "c", "", "", "", 0, false, "", ""}, UpdateColumn{"ds-1", zero, "", "", "", "", "", ""},
      RemoveColumn{"ds-1", zero}, ReorderColumn{zero, "a", 1},
      SetColumnRbacRule{"ds-1", zero, "r", "read"}, RemoveColumnRbacRule{"ds-1", "a", zero}};
  for (const auto& kind : kinds) {
    EXPECT_TRUE(fails_with(apply_log_entry(*store, entry_of(kind)), Kind::InvalidOp)) << kind.index();
  }
  // The seeding in SetUp ends by clearing the log, so an empty log here means that none of the
  // refused entries reached the store, not even to read.
  EXPECT_TRUE(memory->call_log().empty());
}

}  // namespace
}  // namespace sync_lib::testing
