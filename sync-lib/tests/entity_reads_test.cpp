// Gets, lists, finds and document-tag links over the entity tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "sync_lib/entity_reads.hpp"

namespace sync_lib::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = SyncError::Kind;
using namespace op_schema;
using namespace sync_lib::local_store;

// A failed read is reported with its error text and then treated as an empty list, so the calling
// test goes on to its own comparison instead of throwing. The error is only touched when the
// expectation fails, because gtest evaluates the streamed message in that case alone.
template <class R>
std::vector<std::string> ids(const SyncResult<std::vector<R>>& records) {
  EXPECT_TRUE(records.has_value()) << records.error().to_string();
  std::vector<std::string> out;
  for (const auto& record : records.value_or(std::vector<R>{})) out.push_back(record.id);
  return out;
}

// Sets only the fields that the filters look at; the rest keep their defaults, so two calls with
// equal arguments give equal records.
Space space(std::string id, std::string org_id) {
  Space s;
  s.id = std::move(id);
  s.org_id = std::move(org_id);
  return s;
}

Collection collection(std::string id, std::string space_id) {
  Collection c;
  c.id = std::move(id);
  c.space_id = std::move(space_id);
  return c;
}

// An absent collection and an empty one are different inputs here: std::nullopt leaves the field
// unset, while "" stores an empty id. Several tests below depend on that difference.
Tag tag(std::string id, std::string org_id, std::string slug,
        std::optional<std::string> collection_id) {
  Tag t;
  t.id = std::move(id);
  t.org_id = std::move(org_id);
  t.slug = std::move(slug);
  t.collection_id = std::move(collection_id);
  return t;
}

using EntityReadsTest = StoreFixture;

TEST_F(EntityReadsTest, GetsDecodeTheirOwnRecordOnlyAndAbsentIsNone) {
  seed(KvTable::Spaces, space("s-1", "o"));
  // The broken record shares the table with a good one, so reading "s-1" proves that a get does
  // not decode its neighbours.
  raw_put(KvTable::Spaces, "s-bad", corrupt_record());
  EXPECT_EQ(get_space(*store, "s-1").value(), space("s-1", "o"));
  EXPECT_EQ(get_space(*store, "never").value(), std::nullopt);
  EXPECT_TRUE(fails_with(get_space(*store, "s-bad"), Kind::ProtobufDecode));
  EXPECT_TRUE(fails_with(list_spaces(*store, "o"), Kind::ProtobufDecode))
      << "a list fails on any undecodable record, matching or not";
  // The unary plus turns each lambda into a plain function pointer; without it the lambdas would
  // have distinct types and the braced list could not be deduced. Each one reduces its own record
  // type to a bool, and value() throws if an absent record is reported as an error.
  for (auto get : {+[](const LocalStore& s) { return get_organization(s, "x").value().has_value(); },
                   +[](const LocalStore& s) { return get_collection(s, "x").value().has_value(); },
                   +[](const LocalStore& s) { return get_document(s, "x").value().has_value(); },
                   +[](const LocalStore& s) { return get_tag(s, "x").value().has_value(); },
                   +[](const LocalStore& s) { return get_database(s, "x").value().has_value(); },
                   +[](const LocalStore& s) { return get_datasource(s, "x").value().has_value(); }}) {
    EXPECT_FALSE(get(*store));
  }
}

// Records are seeded out of order, so a sorted result must come from the keys and not from
// insertion. "O-1" and "o-1 " differ from "o-1" by case and by a trailing space, and neither may
// match.
TEST_F(EntityReadsTest, ListsFilterByExactBytesAndKeepKeyOrder) {
  for (const auto& s : {space("s-3", "o-1"), space("s-1", "o-1"), space("s-2", "O-1"),
                        space("s-4", ""), space("s-0", "o-1 ")}) {
    seed(KvTable::Spaces, s);
  }
  EXPECT_THAT(ids(list_spaces(*store, "o-1")), ElementsAre("s-1", "s-3"));
  // An empty organisation id is an ordinary value to match, not a request for all spaces.
  EXPECT_THAT(ids(list_spaces(*store, "")), ElementsAre("s-4"));
  EXPECT_THAT(ids(list_spaces(*store, "nobody")), IsEmpty());

  for (const auto& c : {collection("c-b", "s-1"), collection("c-a", "s-2"), collection("c-c", "s-1")}) {
    seed(KvTable::Collections, c);
  }
  EXPECT_THAT(ids(list_collections(*store)), ElementsAre("c-a", "c-b", "c-c"));
  EXPECT_THAT(ids(list_space_collections(*store, "s-1")), ElementsAre("c-b", "c-c"));

  Organization second;
  second.id = "o-2";
  Organization first;
  first.id = "o-1";
  seed(KvTable::Orgs, second);
  seed(KvTable::Orgs, first);
  EXPECT_THAT(ids(list_organizations(*store)), ElementsAre("o-1", "o-2"));

  DatasourceEntity ds1;
  ds1.id = "ds-1";
  ds1.database_id = "db-1";
  DatasourceEntity ds2;
  ds2.id = "ds-2";
  ds2.database_id = "db-2";
  seed(KvTable::Datasources, ds2);
  seed(KvTable::Datasources, ds1);
  EXPECT_THAT(ids(list_datasources(*store, "db-2")), ElementsAre("ds-2"));
}

// The empty id selects only "t-2", whose collection is set to an empty string. "t-1" has no
// collection at all, and that does not compare equal to "".
TEST_F(EntityReadsTest, ListTagsNeverReturnsATagWithoutACollection) {
  seed(KvTable::Tags, tag("t-1", "o", "a", std::nullopt));
  seed(KvTable::Tags, tag("t-2", "o", "b", ""));
  seed(KvTable::Tags, tag("t-3", "o", "c", "c-1"));
  EXPECT_THAT(ids(list_tags(*store, "")), ElementsAre("t-2"));
  EXPECT_THAT(ids(list_tags(*store, "c-1")), ElementsAre("t-3"));
}

// Unlike list_tags, this lookup treats an absent and an empty collection alike, so both "t-1" and
// "t-2" are returned.
TEST_F(EntityReadsTest, WorkspaceTagsAreTheOrganisationsUnscopedOnes) {
  seed(KvTable::Tags, tag("t-1", "o", "a", std::nullopt));
  seed(KvTable::Tags, tag("t-2", "o", "b", ""));
  seed(KvTable::Tags, tag("t-3", "o", "c", "c-1"));
  seed(KvTable::Tags, tag("t-4", "o-2", "d", std::nullopt));
  EXPECT_THAT(ids(list_workspace_tags(*store, "o")), ElementsAre("t-1", "t-2"));
  EXPECT_THAT(ids(list_workspace_tags(*store, "o-2")), ElementsAre("t-4"));
  EXPECT_THAT(ids(list_workspace_tags(*store, "o-3")), ElementsAre());
}

// The same slug exists in two organisations and in a collection, so a match on fewer than all
// three fields would find the wrong tag for some case below.
TEST_F(EntityReadsTest, FindTagMatchesOrganisationSlugAndCollectionWithAbsentAsEmpty) {
  seed(KvTable::Tags, tag("t-1", "o-1", "idea", std::nullopt));
  seed(KvTable::Tags, tag("t-2", "o-2", "idea", std::nullopt));
  seed(KvTable::Tags, tag("t-3", "o-1", "idea", "c-1"));
  seed(KvTable::Tags, tag("t-4", "o-1", "todo", ""));
  seed(KvTable::Tags, tag("t-5", "o-1", "todo", std::nullopt));
  seed(KvTable::Tags, tag("t-6", "o-1", "todo", "c-1"));
  struct Case {
    std::string org_id;
    std::string slug;
    std::optional<std::string_view> collection_id;
    // The id of the expected tag, or none where the lookup must succeed without a match.
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {"o-1", "idea", std::nullopt, "t-1"},
      {"o-2", "idea", std::nullopt, "t-2"},
      {"o-1", "idea", "c-1", "t-3"},
      {"o-1", "idea", "", "t-1"},
      {"o-1", "todo", std::nullopt, "t-4"},  // the smaller id of two equal tags
      {"o-1", "todo", "c-1", "t-6"},
      {"o-1", "Idea", std::nullopt, std::nullopt},
      {"o-3", "idea", std::nullopt, std::nullopt},
      {"o-1", "idea", "c-2", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = find_tag(*store, c.org_id, c.slug, c.collection_id);
    // There are two layers to check: the outer one says whether the read succeeded, the inner one
    // whether a tag matched.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->has_value() ? std::optional<std::string>((*found)->id) : std::nullopt, c.found)
        << c.org_id << " " << c.slug << " " << c.collection_id.value_or("(none)");
  }
  // "t-9" sorts after all the other tags. The search for "idea" stops at "t-1" and never reaches
  // it, whereas the search for "none" runs through the whole table and fails on it.
  raw_put(KvTable::Tags, "t-9", corrupt_record());
  EXPECT_TRUE(find_tag(*store, "o-1", "idea", std::nullopt).has_value())
      << "records after the first match are not decoded";
  EXPECT_TRUE(fails_with(find_tag(*store, "o-1", "none", std::nullopt), Kind::ProtobufDecode));
}

// Both databases point at the same document, because the second is a copy with only its id
// changed. The one with the larger id is stored first, so returning "db-1" shows that key order
// decides.
TEST_F(EntityReadsTest, FindDatabaseByDocumentTakesTheFirstInKeyOrder) {
  DatabaseEntity later;
  later.id = "db-2";
  later.document_id = "d-1";
  DatabaseEntity earlier = later;
  earlier.id = "db-1";
  seed(KvTable::Databases, later);
  seed(KvTable::Databases, earlier);
  EXPECT_EQ(find_database_by_document(*store, "d-1").value()->id, "db-1");
  EXPECT_EQ(find_database_by_document(*store, "d-2").value(), std::nullopt);
}

// "t-a" is linked but never stored as a tag, which stands for a tag erased after it was linked.
// The documents "d-10" and "d" have ids that extend or shorten "d-1", so their links would leak in
// if ids were matched by a bare prefix.
TEST_F(EntityReadsTest, DocumentTagLinksComeInTagIdOrderAndSkipErasedTags) {
  seed(KvTable::Tags, tag("t-b", "o", "beta", std::nullopt));
  seed(KvTable::Tags, tag("t-c", "o", "beta", std::nullopt));
  ASSERT_TRUE(local_store::put_document_tag(*store, "d-1", "t-c"));
  ASSERT_TRUE(local_store::put_document_tag(*store, "d-1", "t-a"));
  ASSERT_TRUE(local_store::put_document_tag(*store, "d-1", "t-b"));
  ASSERT_TRUE(local_store::put_document_tag(*store, "d-10", "t-x"));
  ASSERT_TRUE(local_store::put_document_tag(*store, "d", "t-y"));
  // The explicit length of 4 keeps the zero byte, which the string constructor would otherwise
  // take as the end. The key then holds a document id and separator with nothing after it, which
  // reads back as a link to an empty tag id.
  raw_put(KvTable::DocumentTags, std::string("d-2\0", 4), {});

  EXPECT_THAT(document_tag_ids(*store, "d-1").value(), ElementsAre("t-a", "t-b", "t-c"));
  EXPECT_THAT(document_tag_slugs(*store, "d-1").value(), ElementsAre("beta", "beta"))
      << "t-a was erased; equal slugs are kept twice";
  EXPECT_THAT(document_tag_ids(*store, "d-2").value(), ElementsAre(""));
  EXPECT_THAT(document_tag_ids(*store, "d-3").value(), IsEmpty());

  // Slugs need each linked tag record to be decoded, so one broken record fails the whole call.
  raw_put(KvTable::Tags, "t-c", corrupt_record());
  EXPECT_TRUE(fails_with(document_tag_slugs(*store, "d-1"), Kind::ProtobufDecode));
}

// The slug "idea" exists both without a collection and in "c-1", so the document's own collection
// has to decide between them.
TEST_F(EntityReadsTest, ResolveDocumentTagLooksInTheDocumentsScope) {
  Document in_collection;
  in_collection.id = "d-c";
  in_collection.org_id = "o";
  in_collection.collection_id = "c-1";
  Document loose;
  loose.id = "d-loose";
  loose.org_id = "o";
  seed(KvTable::Documents, in_collection);
  seed(KvTable::Documents, loose);
  seed(KvTable::Tags, tag("t-org", "o", "idea", std::nullopt));
  seed(KvTable::Tags, tag("t-col", "o", "idea", "c-1"));
  seed(KvTable::Tags, tag("t-other", "o", "only-other", "c-2"));

  // "d-c" lies in "c-1" and gets that collection's tag; "d-loose" has no collection and gets the
  // unscoped one.
  EXPECT_EQ(resolve_document_tag(*store, "d-c", "idea").value(), "t-col");
  EXPECT_EQ(resolve_document_tag(*store, "d-loose", "idea").value(), "t-org");
  // The slug exists in the same organisation, but only inside "c-2", which is outside this
  // document's scope.
  EXPECT_EQ(resolve_document_tag(*store, "d-loose", "only-other").value(), std::nullopt);

  // Clearing the log drops the seeding and the earlier lookups, so the exact comparison below
  // covers this one call.
  memory->clear_call_log();
  EXPECT_EQ(resolve_document_tag(*store, "d-missing", "idea").value(), std::nullopt);
  EXPECT_THAT(memory->described_call_log(), ElementsAre(R"(get documents "d-missing")"))
      << "tags are not read for a missing document";
}

}  // namespace
}  // namespace sync_lib::testing
