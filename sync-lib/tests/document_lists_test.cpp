// The document lists against one fixture of documents chosen to sit on each edge of
// the filters, and the tag slugs every listed document carries.
#include <algorithm>
#include <functional>
#include <span>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "sync_lib/document_lists.hpp"

namespace sync_lib::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Kind = SyncError::Kind;
using op_schema::Document;
using namespace sync_lib::local_store;

// The defaults let each row of a table name just the fields its case is about. Designated
// initializers must follow the order of declaration, so moving a field here breaks the tables
// below.
struct DocumentSpec {
  std::string id;
  std::string org_id = "org";
  std::string collection_id = "";
  std::int64_t modified = 0;
  // A creator that no test asks for, so a document does not become someone's own by accident.
  std::string created_by = "someone";
  std::string permission_source = "";
  std::string doc_kind = "";
  // Any value but 0 counts as trashed, as d-16 with its -1 shows.
  std::int64_t trashed_at = 0;
  std::string effective_role = "";
};

// The documents come in near pairs that differ in one field: "row" is left out of the filtered
// lists while "Row" and "rows" are kept, and "U-1" or "Creator" does not count as "u-1" or
// "creator".
class DocumentListsTest : public StoreFixture {
 public:
  void SetUp() override {
    // The base must run first, as the store it prepares is asked for its client id next, and the
    // table below uses that id for d-05.
    StoreFixture::SetUp();
    client_id = store->client_id();
    const std::vector<DocumentSpec> documents = {
        {.id = "d-01", .modified = 10, .created_by = "u-1"},
        {.id = "d-02", .modified = 30, .created_by = "u-2"},
        {.id = "d-03", .modified = 10, .created_by = "u-1"},  // ties d-01
        {.id = "d-04", .modified = -5, .created_by = "u-1"},
        {.id = "d-05", .modified = 20, .created_by = client_id},
        {.id = "d-06", .modified = 15, .created_by = "u-2", .permission_source = "creator"},
        {.id = "d-07", .modified = 99, .created_by = "u-1", .doc_kind = "row"},
        {.id = "d-08", .modified = 98, .created_by = "u-1", .doc_kind = "Row"},
        {.id = "d-09", .modified = 97, .created_by = "u-1", .doc_kind = "rows"},
        {.id = "d-10", .modified = 96, .created_by = "u-1", .trashed_at = 1},
        {.id = "d-11", .org_id = "org-2", .modified = 95, .created_by = "u-1"},
        {.id = "d-12", .org_id = "", .modified = 94, .created_by = "u-1"},
        {.id = "d-13", .collection_id = "c-1", .modified = 1},
        {.id = "d-14", .collection_id = "c-1", .modified = 3},
        {.id = "d-15", .collection_id = "c-1", .modified = 3, .doc_kind = "row"},
        {.id = "d-16", .collection_id = "c-1", .modified = 2, .trashed_at = -1},
        {.id = "d-17", .org_id = "org-2", .collection_id = "c-1", .modified = 3},
        {.id = "d-18", .collection_id = "C-1", .modified = 3},
        {.id = "d-19", .modified = 10, .created_by = "U-1", .permission_source = "Creator"},
    };
    seed_documents(documents);
  }

  void seed_documents(const std::vector<DocumentSpec>& documents) {
    for (const auto& spec : documents) {
      Document document;
      document.id = spec.id;
      document.org_id = spec.org_id;
      document.collection_id = spec.collection_id;
      document.modified = spec.modified;
      document.created_by = spec.created_by;
      document.permission_source = spec.permission_source;
      document.doc_kind = spec.doc_kind;
      document.trashed_at = spec.trashed_at;
      document.effective_role = spec.effective_role;
      // Each stored record carries a slug that no list may return. The tag tests rely on it to
      // show that tags come from the links and not from the record.
      document.tags = {"stale-slug-from-the-record"};
      seed(KvTable::Documents, document);
    }
  }

  // The id of this installation. Documents created under it count as the user's own, whoever the
  // user is.
  std::string client_id;
};

// Takes the result itself, so a failed list is reported here as a failure instead of passing for
// an empty one. The value_or then lets the rest of the test go on.
std::vector<std::string> ids(const SyncResult<std::vector<Document>>& documents) {
  EXPECT_TRUE(documents.has_value()) << documents.error().to_string();
  std::vector<std::string> out;
  for (const auto& document : documents.value_or(std::vector<Document>{})) out.push_back(document.id);
  return out;
}

TEST_F(DocumentListsTest, FiltersAndNewestFirstOrderings) {
  struct Case {
    std::string name;
    std::function<SyncResult<std::vector<Document>>()> list;
    std::vector<std::string> expected;
  };
  // The first case traced: d-08 and d-09 lead with 98 and 97, then d-05 with 20, d-06 with 15,
  // d-01 and d-03 tied at 10, and d-04 with -5. Missing are d-07 as a row, d-10 as trashed, d-11
  // and d-12 for their org, and d-19, whose creator differs in case.
  const std::vector<Case> cases = {
      {"my documents of u-1: own, this installation's, held as creator; ties by id; negative last",
       [&] { return list_my_documents(*store, "org", "u-1"); },
       {"d-08", "d-09", "d-05", "d-06", "d-01", "d-03", "d-04"}},
      {"my documents without a user: every uncollected untrashed non-row document of the org",
       [&] { return list_my_documents(*store, "org", ""); },
       {"d-08", "d-09", "d-02", "d-05", "d-06", "d-01", "d-03", "d-19", "d-04"}},
      {"my documents of a stranger: only this installation's and those held as creator",
       [&] { return list_my_documents(*store, "org", "u-9"); },
       {"d-05", "d-06"}},
      {"my documents with an empty org: only documents without an org",
       [&] { return list_my_documents(*store, "", "u-1"); },
       {"d-12"}},
      {"my documents of another org", [&] { return list_my_documents(*store, "org-2", "u-1"); },
       {"d-11"}},
      {"collection c-1 of every org, no rows, no trash; ties by id",
       [&] { return list_collection_documents(*store, "c-1"); },
       {"d-14", "d-17", "d-13"}},
      {"the empty collection: uncollected documents of every org",
       [&] { return list_collection_documents(*store, ""); },
       {"d-08", "d-09", "d-11", "d-12", "d-02", "d-05", "d-06", "d-01", "d-03", "d-19", "d-04"}},
      {"a collection that matches nothing", [&] { return list_collection_documents(*store, "c-9"); },
       {}},
      {"all documents in id order, rows and every org, never trashed",
       [&] { return list_all_documents(*store); },
       {"d-01", "d-02", "d-03", "d-04", "d-05", "d-06", "d-07", "d-08", "d-09", "d-11", "d-12",
        "d-13", "d-14", "d-15", "d-17", "d-18", "d-19"}},
  };
  for (const auto& c : cases) {
    // The matcher compares positions too, so a wrong order fails as well as a wrong set.
    EXPECT_THAT(ids(c.list()), ElementsAreArray(c.expected)) << c.name;
  }
}

TEST_F(DocumentListsTest, SharedDocumentsAreOthersUncollectedDocumentsTheUserHoldsARoleOn) {
  ASSERT_TRUE(memory->clear_table(KvTable::Documents));
  // From s-04 on, most documents miss the list of u-1 for a single reason: created by the user or
  // this installation, held as creator, no role, in a collection, trashed, another org, a row.
  // s-12 stays, since "Creator" is not "creator".
  seed_documents({
      {.id = "s-01", .modified = 5, .created_by = "u-2", .effective_role = "editor"},
      {.id = "s-02", .modified = 9, .created_by = "u-2", .effective_role = "viewer"},
      {.id = "s-03", .modified = 5, .created_by = "u-3", .effective_role = "editor"},  // ties s-01
      {.id = "s-04", .modified = 7, .created_by = "u-1", .effective_role = "editor"},
      {.id = "s-05", .modified = 7, .created_by = client_id, .effective_role = "editor"},
      {.id = "s-06", .modified = 7, .created_by = "u-2", .permission_source = "creator", .effective_role = "owner"},
      {.id = "s-07", .modified = 7, .created_by = "u-2"},
      {.id = "s-08", .collection_id = "c-1", .modified = 7, .created_by = "u-2", .effective_role = "editor"},
      {.id = "s-09", .modified = 7, .created_by = "u-2", .trashed_at = 3, .effective_role = "editor"},
      {.id = "s-10", .org_id = "org-2", .modified = 7, .created_by = "u-2", .effective_role = "editor"},
      {.id = "s-11", .modified = 7, .created_by = "u-2", .doc_kind = "row", .effective_role = "editor"},
      {.id = "s-12", .modified = 1, .created_by = "u-2", .permission_source = "Creator", .effective_role = "viewer"},
      {.id = "s-13", .modified = 7, .created_by = "", .permission_source = "creator", .effective_role = "owner"},
  });
  EXPECT_THAT(ids(list_shared_documents(*store, "org", "u-1")), ElementsAre("s-02", "s-01", "s-03", "s-12"))
      << "newest first; equal stamps keep the store's order";
  // The same documents seen from the other side: s-04 and s-03 have other creators, with stamps 7
  // and 5.
  EXPECT_THAT(ids(list_shared_documents(*store, "org", "u-2")), ElementsAre("s-04", "s-03"))
      << "the creator sees none of hers";
  // An empty user gives an empty list, although an empty user widens the list of my documents to
  // the whole org.
  EXPECT_THAT(ids(list_shared_documents(*store, "org", "")), IsEmpty()) << "no user, nothing shared with one";
  EXPECT_THAT(ids(list_shared_documents(*store, "org-2", "u-1")), ElementsAre("s-10"));
}

TEST_F(DocumentListsTest, OneScanOfSeveralCollectionsGivesEachCollectionsOwnList) {
  // An unknown collection, the empty one, a name differing in case, and c-1 twice: a repeated id
  // must get its full list both times.
  const std::vector<std::string> collections = {"c-9", "c-1", "", "C-1", "c-1"};
  const auto lists = list_collections_documents(*store, collections);
  ASSERT_TRUE(lists.has_value());
  // One list for each id asked for, in the order asked. The loop indexes by that position, so the
  // sizes must agree first.
  ASSERT_EQ(lists->size(), collections.size());
  for (std::size_t index = 0; index < collections.size(); ++index) {
    const auto alone = list_collection_documents(*store, collections[index]);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ((*lists)[index], *alone) << "collection \"" << collections[index] << "\" at " << index;
  }
  // Written out because the comparison above would also pass if both functions were wrong in the
  // same way.
  EXPECT_THAT(ids((*lists)[1]), ElementsAre("d-14", "d-17", "d-13"));
  EXPECT_THAT(list_collections_documents(*store, {}).value(), IsEmpty());
}

TEST_F(DocumentListsTest, AnEmptyTableGivesEmptyLists) {
  ASSERT_TRUE(memory->clear_table(KvTable::Documents));
  // The empty user and the empty collection are the widest filters, so an empty result is down to
  // the table.
  EXPECT_THAT(ids(list_my_documents(*store, "org", "")), IsEmpty());
  EXPECT_THAT(ids(list_collection_documents(*store, "")), IsEmpty());
  EXPECT_THAT(ids(list_all_documents(*store)), IsEmpty());
}

TEST_F(DocumentListsTest, ListedDocumentsCarryTheSlugsOfTheirLinkedTagsOnly) {
  auto put_tag = [&](std::string id, std::string slug) {
    op_schema::Tag tag;
    tag.id = std::move(id);
    tag.slug = std::move(slug);
    seed(KvTable::Tags, tag);
  };
  put_tag("t-a", "alpha");
  put_tag("t-c", "gamma");
  put_tag("t-d", "delta");
  // A tag whose record cannot be decoded. It is linked below and must be passed over without
  // failing the read.
  raw_put(KvTable::Tags, "t-bad", corrupt_record());
  // The links are written out of order, and t-erased has no tag record. Sorted by tag id the slugs
  // are alpha, gamma, delta; sorted by slug, delta would come second.
  for (const auto* tag_id : {"t-d", "t-erased", "t-a", "t-bad", "t-c"}) {
    ASSERT_TRUE(local_store::put_document_tag(*store, "d-01", tag_id));
  }
  ASSERT_TRUE(local_store::put_document_tag(*store, "d-0", "t-d")) << "a prefix of d-01";
  ASSERT_TRUE(local_store::put_document_tag(*store, "d-011", "t-d")) << "d-01 is its prefix";

  EXPECT_THAT(document_tags(*store, "d-01").value(), ElementsAre("alpha", "gamma", "delta"))
      << "tag-id order; erased and undecodable tags leave no slug";
  const auto all = list_all_documents(*store).value();
  EXPECT_THAT(all.front().tags, ElementsAre("alpha", "gamma", "delta"));
  EXPECT_THAT(all.at(1).tags, IsEmpty()) << "the record's own tags never reach the caller";

  // Cleared so that the first call in the log belongs to the read below.
  memory->clear_call_log();
  ASSERT_TRUE(document_tags(*store, "d-01"));
  // A link's key is the document id, a zero byte and the tag id. The range from "d-01" plus \x00
  // to "d-01" plus \x01 holds the links of d-01 alone: those of d-0 sort before it, and in those
  // of d-011 the byte after "d-01" is "1", which lies past its end.
  EXPECT_EQ(memory->described_call_log().front(),
            R"(range document_tags "d-01\x00" "d-01\x01")");
}

TEST_F(DocumentListsTest, LongListsGiveEveryDocumentTheSameSlugsAsItsOwnTagRead) {
  // Long lists read all links at once; ids that are prefixes of one another, a link with an
  // empty tag id and a document id holding a zero byte must not borrow each other's links.
  std::vector<std::string> tag_ids;
  for (int t = 0; t < 12; ++t) {
    op_schema::Tag tag;
    tag.id = "t" + std::to_string(t);
    tag.slug = "slug-" + std::to_string(t);
    seed(KvTable::Tags, tag);
    tag_ids.push_back(tag.id);
  }
  // A thirteenth tag id that is linked but has no record, so some documents hold a link that gives
  // no slug.
  tag_ids.push_back("t-erased");
  // The last id needs its length spelled out, or it would end at the zero byte. Its bytes equal
  // the link key of document "e" with tag "t1". The one before it, "e-1" plus \x01, equals the end
  // of the key range of "e-1".
  std::vector<std::string> document_ids = {"e", "e-1", "e-10", "e-1\x01", std::string("e\0t1", 4)};
  for (int d = 0; d < 120; ++d) document_ids.push_back("e-" + std::to_string(d * 7));
  for (std::size_t d = 0; d < document_ids.size(); ++d) {
    Document document;
    document.id = document_ids[d];
    seed(KvTable::Documents, document);
    // Documents get 0, 1, 2 or 3 links in turn.
    for (std::size_t k = 0; k < d % 4; ++k) {
      // The steps spread the tags without giving a document the same one twice. Document 3 takes
      // the indices 15, 18 and 21 modulo 13, which are t2, t5 and t8.
      const auto key = document_ids[d] + std::string(1, '\0') + tag_ids[(d * 5 + k * 3) % tag_ids.size()];
      raw_put(KvTable::DocumentTags, key, {});
    }
  }
  // A link key that ends right after the zero byte, so its tag id is empty.
  raw_put(KvTable::DocumentTags, std::string("e-1\0", 4), {});
  raw_put(KvTable::Tags, "", bytes(""));  // the empty tag id: a tag with default fields

  const auto all = list_all_documents(*store);
  ASSERT_TRUE(all.has_value());
  ASSERT_GT(all->size(), 64u);
  std::size_t with_tags = 0;
  for (const auto& document : *all) {
    // The list's tags are held against the single read, which the test above checks with
    // written-out slugs.
    EXPECT_EQ(document.tags, document_tags(*store, document.id).value()) << document.id;
    with_tags += document.tags.empty() ? 0 : 1;
  }
  // Of the 125 documents made here, 93 have at least one link. The bound keeps the comparison from
  // passing on empty tag lists alone.
  EXPECT_GT(with_tags, 50u);

  // Asked for by id, in any order and with ids not stored, many at once or a few.
  std::ranges::reverse(document_ids);
  document_ids.push_back("not-stored");
  for (const std::size_t count : {document_ids.size(), std::size_t{6}}) {
    // The span is taken from the end. With a count of 6 it holds the five special ids, now
    // reversed, and "not-stored", so the short request meets the awkward keys too.
    const std::span<const std::string> ids(document_ids.data() + document_ids.size() - count, count);
    const auto batched = documents_tags(*store, ids);
    ASSERT_TRUE(batched.has_value());
    ASSERT_EQ(batched->size(), count);
    // Answers stand in the order asked; an id that is not stored must match its own single read as
    // well.
    for (std::size_t d = 0; d < count; ++d) EXPECT_EQ((*batched)[d], document_tags(*store, ids[d]).value()) << ids[d];
  }
}

TEST_F(DocumentListsTest, OneUndecodableDocumentFailsEveryList) {
  // Unlike an undecodable tag, which is passed over, one undecodable document makes the whole list
  // an error.
  raw_put(KvTable::Documents, "d-99", corrupt_record());
  // No document belongs to this org, so the failure shows that the broken record is not skipped by
  // the filter.
  EXPECT_TRUE(fails_with(list_my_documents(*store, "nobody's org", "u-1"), Kind::ProtobufDecode));
  EXPECT_TRUE(fails_with(list_collection_documents(*store, "c-1"), Kind::ProtobufDecode));
  const std::vector<std::string> collections = {"c-1", "c-2"};
  EXPECT_TRUE(fails_with(list_collections_documents(*store, collections), Kind::ProtobufDecode));
  EXPECT_TRUE(fails_with(list_all_documents(*store), Kind::ProtobufDecode));
  EXPECT_TRUE(fails_with(list_shared_documents(*store, "org", "u-1"), Kind::ProtobufDecode));
}

}  // namespace
}  // namespace sync_lib::testing
