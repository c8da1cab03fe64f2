// The table view's background tasks: the workspace's member list against a scripted server, its answer handed to
// the dispatch, and the edit pause's message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "native_app/database_view_tasks.hpp"
#include "native_app/native_app.hpp"
#include "state/workspace_fixture.hpp"
#include "support/task_runner.hpp"

namespace app::native_app {
namespace {

using ::testing::ElementsAre;
using json = nlohmann::json;
namespace dv = database_view_message;

class MemberListTaskTest : public state::testing::WorkspaceFixture {
 protected:
  // The one message the task yields once the server has given `answers`.
  AppMessage member_list(json answers) {
    server.script(std::move(answers));
    auto run = app_test::run_task_actions(member_list_task(sync_manager, "w1"), std::chrono::seconds(10));
    EXPECT_TRUE(run.complete);
    EXPECT_EQ(run.messages.size(), 1U);
    EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/orgs/w1/members-data"});
    if (run.messages.empty()) return app_message::Noop{};
    return std::any_cast<AppMessage>(std::move(run.messages.front()));
  }
};

TEST_F(MemberListTaskTest, TheMembersRolesAndCallersRoleReachTheTableAndAFailureIsANoop) {
  const json members_data = {
      {"members", json::array({{{"user_id", "u1"}, {"name", "Ann Lee"}, {"role_id", "r-ed"}, {"role_name", "Editor"},
                                {"role_slug", "editor"}},
                               {{"user_id", "u2"}, {"name", "Bob"}, {"picture", "https://p/u2.png"},
                                {"role_id", "r-own"}, {"role_name", "Owner"}, {"role_slug", "owner"}}})},
      {"pending_roles", json::array()},
      {"roles", json::array({{{"id", "r-ed"}, {"name", "Editor"}, {"slug", "editor"}, {"is_built_in", true}},
                             {{"id", "r-own"}, {"name", "Owner"}, {"slug", "owner"}, {"is_built_in", true}}})},
      {"caller_role_slug", "editor"}};
  auto loaded = member_list(json::array({{{"status", 200}, {"body", members_data.dump()}}}));
  const auto* view = loaded.get_if<app_message::View>();
  ASSERT_NE(view, nullptr);
  const auto& message = std::get<DatabaseViewMessage>(view->message.value);
  ASSERT_EQ(message.kind(), 103U);
  const auto& members = std::get<dv::MembersLoaded>(message.value);
  ASSERT_EQ(members.members.size(), 2U);
  EXPECT_EQ(members.members[1].picture, "https://p/u2.png");
  EXPECT_EQ(members.roles.size(), 2U);
  EXPECT_EQ(members.caller_role_slug, "editor");

  // Handed to the dispatch: the people join the table's, and the caller's role decides the columns' access.
  NativeApp app;
  app.app_state.database_state.people_cache = {{"u1", "A. Lee", std::nullopt}};
  (void)update(app, std::move(loaded));
  std::vector<std::string> names;
  for (const auto& person : app.app_state.database_state.people_cache) names.push_back(person.name);
  EXPECT_THAT(names, ElementsAre("Ann Lee", "Bob"));
  EXPECT_EQ(app.app_state.database_state.my_role_slug, "editor");
  EXPECT_FALSE(app.app_state.database_state.column_access.is_owner);

  for (const json& failure : {json::array({{{"status", 500}, {"body", "down"}}}),
                              json::array({{{"status", 200}, {"body", "not json"}}})}) {
    SCOPED_TRACE(failure.dump());
    EXPECT_NE(member_list(failure).get_if<app_message::Noop>(), nullptr);
  }
}

}  // namespace
}  // namespace app::native_app
