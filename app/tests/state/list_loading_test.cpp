/*
 * Checks how the document list gets its data: where tags come from, what leaving a document
 * records as read, which records become entries, and how one document is looked up by id. The
 * tests seed the fixture's store, hand an AppState the fixture's sync manager, call a state
 * method, then compare the state's fields and, for leaving, the size of the operation log. Running
 * without a sync manager is a case of its own, so when it is assigned or reset matters. The last
 * two tests skip AppState and call the conversion and lookup functions directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <peer_process.hpp>

#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "native_app/document_lookup.hpp"
#include "state/app_state.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_manager_fixture.hpp"

namespace app::state {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using Tags = std::vector<std::string>;

class ListLoadingTest : public testing::SyncManagerFixture {
 protected:
  // Writes the tag record and the link to the document, since a document's tags are found through
  // both. A failed ASSERT returns from this helper only; the calling test runs on, already marked
  // as failed.
  void link_tag(const std::string& document_id, const std::string& tag_id, const std::string& slug) const {
    op_schema::Tag tag;
    tag.id = tag_id;
    tag.slug = slug;
    ASSERT_TRUE(store().put_tag(tag));
    ASSERT_TRUE(sync_lib::local_store::put_document_tag(store(), document_id, tag_id));
  }

  // The bytes go in unchecked, which lets a test store a body that cannot be decoded.
  void put_body(const std::string& document_id, const std::vector<std::uint8_t>& body) const {
    ASSERT_TRUE(sync_lib::local_store::put_document_content(store(), document_id, body));
  }

  static document_list::DocumentListItem entry(std::string id, Tags tags = {}, std::int64_t modified_hlc = 0) {
    document_list::DocumentListItem item;
    item.id = std::move(id);
    item.tags = std::move(tags);
    item.modified_hlc = modified_hlc;
    return item;
  }

  // Counts the whole log, not the growth since some point, so expected numbers add up over a test.
  std::size_t logged_operations() const { return sync_lib::local_store::load_op_log(store()).value().size(); }
};

// A body as the web editor stores it: npm yjs writes the page's tags into the root array "tags".
std::vector<std::uint8_t> yjs_body_with_tags(test_peers::NodePeer& peer, const nlohmann::json& tags) {
  // One peer builds several bodies in a row, so each starts with a new document; otherwise tags
  // from an earlier body would show up in the later ones.
  peer.request({{"cmd", "new"}, {"client", 77}});
  peer.request({{"cmd", "op"}, {"op", "arrayInsert"}, {"name", "tags"}, {"index", 0}, {"values", tags}});
  // The title gives the body some content even when the tag array is empty.
  peer.request({{"cmd", "op"}, {"op", "insertText"}, {"name", "title"}, {"index", 0}, {"text", "Plans"}});
  return test_peers::unhex(peer.request({{"cmd", "state"}})["update"].get<std::string>());
}

TEST_F(ListLoadingTest, DocumentTagsComeFromTheStoreElseFromTheCachedBody) {
  link_tag("d-store", "t1", "alpha");
  link_tag("d-store", "t2", "Beta/gamma");
  test_peers::NodePeer peer;
  // This document has tags in both places, so the result shows which source wins.
  put_body("d-store", yjs_body_with_tags(peer, {"from-body"}));
  // The number 5 and the value true sit between texts: five values go in, three tags are expected
  // out.
  put_body("d-body", yjs_body_with_tags(peer, {"work", 5, "Q3/plans", true, "ünïcode"}));
  put_body("d-empty-body", yjs_body_with_tags(peer, nlohmann::json::array()));
  put_body("d-garbage", {0xFF, 0x01, 0x02});

  AppState state;
  state.documents = {entry("d-store", {"old"}), entry("d-body", {"old"}), entry("d-none", {"old"}),
                     entry("d-empty-body", {"old"}), entry("d-garbage", {"old"})};
  state.refresh_document_tags();
  // Both sources are already filled here, so unchanged tags show that the refresh needs the sync
  // manager.
  for (const auto& item : state.documents) EXPECT_THAT(item.tags, ElementsAre("old")) << "no sync manager, no change";

  state.sync_manager = sync_manager;
  state.refresh_document_tags();
  EXPECT_THAT(state.documents[0].tags, ElementsAre("alpha", "Beta/gamma")) << "the store's tags win";
  EXPECT_THAT(state.documents[1].tags, ElementsAre("work", "Q3/plans", "ünïcode")) << "the body's texts, in order";
  EXPECT_THAT(state.documents[2].tags, ElementsAre("old")) << "neither source: kept";
  EXPECT_THAT(state.documents[3].tags, ElementsAre("old")) << "an empty tags array yields none";
  EXPECT_THAT(state.documents[4].tags, ElementsAre("old")) << "a body that does not decode yields none";
}

TEST_F(ListLoadingTest, LeavingADocumentMarksItReadUpToItsListedChange) {
  AppState state;
  state.sync_manager = sync_manager;
  state.documents = {entry("d1", {}, 99), entry("d2", {}, 50)};

  state.open_document_id = "d1";
  state.leave_document();
  EXPECT_THAT(state.read_states, ElementsAre(Pair("d1", 99)));
  EXPECT_TRUE(state.unread_counts_dirty);
  EXPECT_EQ(state.open_document_id, "d1") << "leaving does not close";
  EXPECT_EQ(logged_operations(), 1u);

  // The stamp 80 is newer than the listed change 50, so the larger one must survive the leave.
  state.read_states["d2"] = 80;
  state.open_document_id = "d2";
  state.leave_document();
  EXPECT_THAT(state.read_states, ElementsAre(Pair("d1", 99), Pair("d2", 80))) << "a read stamp never goes back";

  const auto before = state.read_states;
  for (const auto& open : {std::optional<std::string>("d9"), std::optional<std::string>()}) {
    state.open_document_id = open;
    state.leave_document();
  }
  // Drops only the state's reference; the fixture keeps its own, so the log can still be read
  // below.
  state.sync_manager.reset();
  state.open_document_id = "d1";
  state.leave_document();
  EXPECT_EQ(state.read_states, before) << "unlisted, none open, or no sync manager: nothing";
  // One operation came from d1 and one from d2, although d2's stamp stayed at 80. The last three
  // leaves added none.
  EXPECT_EQ(logged_operations(), 2u);
}

TEST_F(ListLoadingTest, AFailedMarkOnLeaveIsLoggedAndRecordsNothing) {
  AppState state;
  state.sync_manager = sync_manager;
  state.documents = {entry("d1", {}, 99)};
  state.open_document_id = "d1";
  // Makes the store's batch write fail, which is the write that marking as read depends on.
  memory->fail_call(sync_stack_local::KvOperation::WriteBatch, 1, sync_stack_local::StoreError::storage("disk full"));
  const base::LogCapture capture("warn");
  state.leave_document();
  EXPECT_THAT(capture.lines(), ::testing::Contains("WARN app::state::app_state: Failed to mark document as read on leave: "
                                           "Other error: storage error: disk full"));
  // The state must change only after the write succeeds; otherwise the list would show a document
  // as read that the store still holds as unread.
  EXPECT_THAT(state.read_states, IsEmpty());
  EXPECT_FALSE(state.unread_counts_dirty);
}

TEST_F(ListLoadingTest, ListEntriesLeaveOutTrashedRecordsAndKeepTheOrder) {
  std::vector<op_schema::Document> records;
  // Any trashed_at other than 0 counts as trashed, negative values included: 1500 and -1 drop out,
  // leaving d3 and d2 in their input order, not sorted by id.
  for (const auto& [id, trashed_at] : std::vector<std::pair<std::string, std::int64_t>>{
           {"d3", 0}, {"d1", 1500}, {"d2", 0}, {"d4", -1}}) {
    auto record = document(id);
    record.trashed_at = trashed_at;
    record.thumbnail_url = "https://cdn.example/" + id;
    records.push_back(std::move(record));
  }
  const auto entries = app_state::build_list_entries(std::move(records), "https://api.example");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "d3");
  EXPECT_EQ(entries[1].id, "d2");
  // The record's own thumbnail address is replaced by one built from the API base and the document
  // id.
  EXPECT_EQ(entries[1].thumbnail_url, "https://api.example/api/documents/d2/thumbnail?v=0");
}

TEST_F(ListLoadingTest, ARowPageIsLookedUpAsItsRecordAndAsAListEntry) {
  auto record = document("row-doc", 5 * 65'536'000);
  record.title = "Row 1";
  record.thumbnail_url = "https://cdn.example/t.png";
  put_document(record);
  // Written straight to the table, past the record encoding, so the key exists but its value does
  // not decode.
  ASSERT_TRUE(memory->put(sync_stack_local::KvTable::Documents, sync_stack_local::to_bytes("broken"),
                          sync_stack_local::to_bytes("\xFF\xFF")));

  EXPECT_EQ(native_app::document_record("row-doc", *sync_manager)->title, "Row 1");
  const auto item = native_app::document_list_item("row-doc", "https://api.example", *sync_manager);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->title, "Row 1");
  EXPECT_EQ(item->thumbnail_url, "https://api.example/api/documents/row-doc/thumbnail?v=0");
  // An absent record and an undecodable one give the same empty result, so callers cannot tell
  // them apart.
  for (const auto* id : {"missing", "broken"}) {
    EXPECT_EQ(native_app::document_record(id, *sync_manager), std::nullopt) << id;
    EXPECT_EQ(native_app::document_list_item(id, std::nullopt, *sync_manager), std::nullopt) << id;
  }
}

}  // namespace
}  // namespace app::state
