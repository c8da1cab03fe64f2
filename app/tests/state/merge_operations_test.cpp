#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/uuid.hpp"
#include "state/app_state.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/read_state.hpp"
#include "sync_manager_fixture.hpp"

namespace app::state {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

TEST(ReadMapsTest, StampsOnlyGrowAndEveryRecordMarksTheCountsForRecounting) {
  struct Case {
    std::string name;
    std::vector<std::uint64_t> stamps;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"5 then 3 keeps 5", {5, 3}, 5},
      {"3 then 5 gives 5", {3, 5}, 5},
      {"a first mark of 0 is stored", {0}, 0},
      {"the same stamp twice", {7, 7}, 7},
      {"the whole 64-bit range", {~std::uint64_t{0}, 1}, ~std::uint64_t{0}},
  };
  for (const auto& c : cases) {
    AppState state;
    for (const auto stamp : c.stamps) {
      state.unread_counts_dirty = false;
      state.record_read_hlc("d1", stamp);
      EXPECT_TRUE(state.unread_counts_dirty) << c.name << ": document, stamp " << stamp;
      state.unread_counts_dirty = false;
      state.record_collection_read_mark("c1", stamp);
      EXPECT_TRUE(state.unread_counts_dirty) << c.name << ": collection, stamp " << stamp;
    }
    EXPECT_THAT(state.read_states, ElementsAre(Pair("d1", c.expected))) << c.name;
    EXPECT_THAT(state.collection_read_marks, ElementsAre(Pair("c1", c.expected))) << c.name;
  }
}

class MergeOperationsTest : public testing::SyncManagerFixture {};

TEST_F(MergeOperationsTest, MarkingReadLogsOneMarkForUploadUnderAFreshUndoGroup) {
  ASSERT_TRUE(AppState::mark_document_read(*sync_manager, "d1", 42));
  ASSERT_TRUE(AppState::mark_document_read(*sync_manager, "d2", 7));

  const auto log = sync_lib::local_store::load_op_log(store()).value();
  ASSERT_EQ(log.size(), 2u);
  const auto* mark = std::get_if<op_schema::MarkDocRead>(&*log[0].entry.op->op);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->document_id, "d1");
  EXPECT_EQ(mark->read_hlc, 42);
  EXPECT_FALSE(log[0].acknowledged) << "waits for upload";
  const auto& group = log[0].entry.undo_group_id;
  EXPECT_TRUE(base::is_uuid_text(group)) << group;
  EXPECT_EQ(group[14], '4') << "version 4";
  EXPECT_NE(group, log[1].entry.undo_group_id);
  EXPECT_THAT(sync_lib::local_store::load_document_read_states(store()).value(),
              UnorderedElementsAre(Pair("d1", 42), Pair("d2", 7)));

  memory->fail_call(sync_stack_local::KvOperation::WriteBatch, 1, sync_stack_local::StoreError::storage("disk full"));
  const auto failed = AppState::mark_document_read(*sync_manager, "d3", 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Other error: storage error: disk full");
}

TEST_F(MergeOperationsTest, MyDocumentsAreTheUsersOwnThisInstallationsAndThoseHeldAsCreator) {
  const std::string client_id = store().client_id();
  struct Case {
    std::string name;
    std::optional<std::string> user_id;
    bool with_sync_manager;
    std::string created_by;
    std::string permission_source;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"no user known: every document", std::nullopt, true, "u2", "", true},
      {"an empty user id counts as none", "", true, "u2", "", true},
      {"created by the user", "u1", true, "u1", "", true},
      {"created by someone else", "u1", true, "u2", "direct", false},
      {"held as creator though someone else created it", "u1", true, "u2", "creator", true},
      {"the permission source compares exactly", "u1", true, "u2", "Creator", false},
      {"created by this installation", "u1", true, client_id, "", true},
      {"this installation is unknown without a sync manager", "u1", false, client_id, "", false},
      {"user ids compare exactly", "u1", true, "U1", "", false},
  };
  for (const auto& c : cases) {
    AppState state;
    state.user_id = c.user_id;
    if (c.with_sync_manager) state.sync_manager = sync_manager;
    op_schema::Document record = document("d1");
    record.created_by = c.created_by;
    record.permission_source = c.permission_source;
    EXPECT_EQ(state.is_my_document(record), c.expected) << c.name;
  }
}

TEST(ValidatePersistedOrgTest, KeepsThePersistedWorkspaceOnlyWhileItIsLoaded) {
  auto organization = [](std::string id) {
    op_schema::Organization organization;
    organization.id = std::move(id);
    return organization;
  };
  const std::vector<op_schema::Organization> loaded = {organization("o1"), organization("o2")};
  struct Case {
    std::optional<std::string> persisted;
    std::vector<op_schema::Organization> organizations;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"o2", loaded, "o2"},
      {"o3", loaded, std::nullopt},
      {"O1", loaded, std::nullopt},
      {"o1", {}, std::nullopt},
      {std::nullopt, loaded, std::nullopt},
      {"", {organization("")}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_state::validate_persisted_org(c.persisted, c.organizations), c.expected)
        << c.persisted.value_or("(none)") << " among " << c.organizations.size();
  }
}

TEST(RemovalsTest, EachRemovesEveryMatchAndKeepsTheOrderOfTheRest) {
  AppState state;
  for (const auto* id : {"o1", "o2", "o1", "o3"}) state.organizations.push_back({.id = id});
  for (const auto* id : {"s1", "s2", "s1"}) state.spaces.push_back({.id = id, .org_id = "o1"});
  const std::vector<std::pair<const char*, const char*>> collections = {
      {"c1", "s1"}, {"c2", "s2"}, {"c3", "s1"}, {"c2", "s1"}, {"c4", "s2"}};
  for (const auto& [id, space_id] : collections) state.collections.push_back({.id = id, .space_id = space_id});
  auto ids = [](const auto& records) {
    std::vector<std::string> out;
    for (const auto& record : records) out.push_back(record.id);
    return out;
  };

  state.remove_organization("o1");
  EXPECT_THAT(ids(state.organizations), ElementsAre("o2", "o3"));
  state.remove_space("s1");
  EXPECT_THAT(ids(state.spaces), ElementsAre("s2"));
  EXPECT_THAT(ids(state.collections), ElementsAre("c1", "c2", "c3", "c2", "c4")) << "a space's collections stay";
  state.remove_space_collections("s1");
  EXPECT_THAT(ids(state.collections), ElementsAre("c2", "c4"));
  state.remove_collection("c2");
  EXPECT_THAT(ids(state.collections), ElementsAre("c4"));
  state.remove_collection("missing");
  state.remove_organization("missing");
  EXPECT_THAT(ids(state.collections), ElementsAre("c4"));
  EXPECT_THAT(ids(state.organizations), ElementsAre("o2", "o3"));

  state.documents.push_back({.id = "d1", .title = "first"});
  state.documents.push_back({.id = "d1", .title = "second"});
  ASSERT_NE(state.find_document_entry("d1"), nullptr);
  EXPECT_EQ(state.find_document_entry("d1")->title, "first");
  EXPECT_EQ(state.find_document_entry("d2"), nullptr);
}

}  // namespace
}  // namespace app::state
