// The sync client against the devserver as the application configures it: a token from
// the devserver program's token command, the sync URL, then the sync connection and the
// REST calls that derive their address from it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <sync_lib/sync_client.hpp>
#include <sync_lib/sync_engine.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "devserver_program.hpp"
#include "sync_client_connect.hpp"
#include "sync_peer.hpp"

namespace {

using namespace std::chrono_literals;
namespace testing_seed = devserver::testing;

using integration_testing::token_from_program;

TEST(SyncClientAgainstDevserver, ConnectsReadsMembersAndFindsNoSnapshot) {
  testing_seed::SeededServer server;
  // The program signs with the key in the running server's data folder, which is why the server
  // accepts the token. An empty text means that the program did not run or printed nothing.
  const std::string token = token_from_program(server.data_dir(), testing_seed::kBob);
  ASSERT_FALSE(token.empty());

  runtime::Runtime rt{{.worker_threads = 1}};
  auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  const std::string sync_url = server.sync_url();
  // The result is not needed: after a timeout the status check below fails and shows the state
  // reached.
  rt.block_on(integration_testing::connect_client(*client, token, sync_url));
  EXPECT_EQ(rt.block_on(client->engine()->status()), sync_lib::SyncStatus::Connected);

  const auto members = rt.block_on(client->get_members_data(testing_seed::kOrgA));
  ASSERT_TRUE(members.has_value()) << members.error().to_string();
  EXPECT_EQ(members->caller_role_slug, "member");
  // An ASSERT, because the lines below index into the list; a shorter one must end the test here.
  ASSERT_EQ(members->members.size(), 3u);
  EXPECT_EQ(members->members[1].name, "Bob");
  EXPECT_EQ(members->members[1].picture, "http://127.0.0.1/b.png");
  // A member without a picture has no value here, not an empty text.
  EXPECT_EQ(members->members[0].picture, std::nullopt);
  ASSERT_EQ(members->pending_roles.size(), 1u);
  EXPECT_EQ(members->pending_roles[0].email, "dan@example.com");
  EXPECT_EQ(members->roles.size(), 4u);
  ASSERT_TRUE(members->default_role_id.has_value());
  // Bob holds the default role, so his role id serves as the expected value.
  EXPECT_EQ(*members->default_role_id, members->members[1].role_id);

  const auto outsider = rt.block_on(client->get_members_data(testing_seed::kOrgB));
  ASSERT_FALSE(outsider.has_value());
  // The refusal reaches the caller as the HTTP status followed by the server's own message.
  EXPECT_EQ(outsider.error().to_string(), std::string("Network error: HTTP 403: not a member of organisation ") +
                                              testing_seed::kOrgB);

  const auto snapshot = rt.block_on(client->fetch_datasource_snapshot("d5000000-0000-4000-8000-000000000001"));
  // Two levels: the outer result says whether the call worked, the inner optional whether there is
  // a snapshot. Having none is a success with an empty optional, not an error.
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().to_string();
  EXPECT_FALSE(snapshot->has_value());

  // Stops the engine while the client and the runtime it was started on still exist.
  rt.block_on(client->engine()->stop());
}

// The account calls of three users of workspace A: Alice owns it, Bob is a member, Carol
// is not in it.
TEST(SyncClientAgainstDevserver, AccountCallsAsOwnerMemberAndOutsider) {
  testing_seed::SeededServer server;
  const std::string sync_url = server.sync_url();

  runtime::Runtime rt{{.worker_threads = 1}};
  // Gives a client with its own empty store, token and URL. Its engine is not started, as the
  // account calls below need no sync connection.
  auto client_of = [&](const std::string& user_id) {
    auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
    // The lambda captures nothing: parameters live in the coroutine's frame, captures would stay
    // in the lambda object. The client may be passed by reference because block_on returns only
    // when the task is done.
    rt.block_on([](sync_lib::SyncClient& client, std::string token, std::string url) -> runtime::Task<void> {
      co_await client.set_auth_token(std::move(token));
      co_await client.set_server_url(std::move(url));
    }(*client, token_from_program(server.data_dir(), user_id), sync_url));
    return client;
  };
  auto alice = client_of(testing_seed::kAlice);
  auto bob = client_of(testing_seed::kBob);
  auto carol = client_of(testing_seed::kCarol);
  const std::string org = testing_seed::kOrgA;
  // Turns any call's result into one text, "ok" or the error, so that calls with different result
  // types can share a table.
  auto outcome = [&](auto call) -> std::string {
    const auto result = rt.block_on(std::move(call));
    return result ? "ok" : result.error().to_string();
  };
  // Asks the server anew at each call, so role() below sees the changes made so far.
  auto preferences = [&] { return rt.block_on(alice->get_preferences_data_v2(org)).value(); };
  auto role = [&](const std::string& slug) {
    const auto data = preferences();
    for (const auto& role : data.roles) {
      if (role.slug == slug) return role;
    }
    // An unknown slug gives a default record with an empty id, which is how the deletion is
    // checked further down.
    return sync_lib::RoleWithMemberCount{};
  };
  const std::string member_role = role("member").id;
  const std::string editor_role = role("editor").id;
  const std::string not_member = "Network error: HTTP 403: not a member of organisation " + org;
  const std::string not_owner = "Network error: HTTP 403: only an owner can change organisation " + org;

  // Refusals by role.
  struct Row {
    std::string name;
    // A function and not a result, so that the call is made in the loop, where a failure can be
    // reported with its row's name.
    std::function<std::string()> call;
    std::string expected;
  };
  // The first two rows are reads that a member may make; the rest are refused, by the caller's
  // role or because the role is built in. The checks after the table rely on the refused calls
  // having changed nothing.
  const Row refusals[] = {
      {"a member reads the preferences", [&] { return outcome(bob->get_preferences_data_v2(org)); }, "ok"},
      {"a member reads a role's members", [&] { return outcome(bob->list_role_members(org, member_role)); }, "ok"},
      {"an outsider reads the preferences", [&] { return outcome(carol->get_preferences_data_v2(org)); }, not_member},
      {"an outsider reads a role's members", [&] { return outcome(carol->list_role_members(org, member_role)); },
       not_member},
      {"a member creates a role", [&] { return outcome(bob->create_role(org, "New Role")); }, not_owner},
      {"a member invites", [&] { return outcome(bob->invite_member(org, "x@example.com", "")); }, not_owner},
      {"a member removes a member", [&] { return outcome(bob->remove_member(org, testing_seed::kVera)); }, not_owner},
      {"an outsider sets the default role", [&] { return outcome(carol->set_default_role(org, editor_role)); },
       not_member},
      {"the owner renames a built-in role", [&] { return outcome(alice->rename_role(org, editor_role, "Writer")); },
       "Network error: HTTP 400: built-in roles cannot be renamed"},
      {"the owner deletes a built-in role", [&] { return outcome(alice->delete_role(org, member_role)); },
       "Network error: HTTP 400: built-in roles cannot be deleted"},
  };
  for (const auto& row : refusals) EXPECT_EQ(row.call(), row.expected) << row.name;

  // An invitation appears in the members data and goes when withdrawn.
  EXPECT_EQ(outcome(alice->invite_member(org, "Quote\"Eve@example.com", editor_role)), "ok");
  auto invitations = [&] { return rt.block_on(alice->get_members_data(org)).value().pending_roles; };
  auto pending = invitations();
  ASSERT_EQ(pending.size(), 2u);
  // The quotation mark has to survive the JSON of both the request and the answer.
  EXPECT_EQ(pending[1].email, "Quote\"Eve@example.com");
  EXPECT_EQ(pending[1].role_slug, "editor");
  // Invitations are withdrawn by their own id, not by address.
  EXPECT_EQ(outcome(alice->delete_pending_role(org, pending[1].id)), "ok");
  pending = invitations();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].email, "dan@example.com");

  // Role create, rename, default and delete, with member counts.
  const auto created = rt.block_on(alice->create_role(org, "New Role"));
  ASSERT_TRUE(created) << created.error().to_string();
  EXPECT_EQ(outcome(alice->rename_role(org, *created, "Reviewers")), "ok");
  EXPECT_EQ(outcome(alice->update_member_role(org, testing_seed::kBob, *created)), "ok");
  EXPECT_EQ(outcome(alice->set_default_role(org, *created)), "ok");
  // Read after all four changes, so these checks see their combined effect.
  auto data = preferences();
  EXPECT_EQ(data.caller_role_slug, "owner");
  EXPECT_EQ(data.default_role_id, *created);
  // The slug comes from the name at creation and stays when the role is renamed: "New Role" gives
  // `new-role`, though the name is now "Reviewers".
  const auto reviewers = role("new-role");
  EXPECT_EQ(reviewers.id, *created);
  EXPECT_EQ(reviewers.name, "Reviewers");
  EXPECT_FALSE(reviewers.is_built_in);
  EXPECT_EQ(reviewers.member_count, 1);
  // Bob was the one holder of the member role, so moving him takes its count from 1 to 0.
  EXPECT_EQ(role("member").member_count, 0);
  const auto role_members = rt.block_on(bob->list_role_members(org, *created)).value();
  ASSERT_EQ(role_members.size(), 1u);
  EXPECT_EQ(role_members[0], (sync_lib::RoleMemberEntry{testing_seed::kBob, std::string("bob@example.com"), "Bob",
                                                        std::string("http://127.0.0.1/b.png")}));
  EXPECT_EQ(rt.block_on(bob->get_preferences_data_v2(org)).value().caller_role_slug, "new-role");

  // The role is both the default and in use when it is deleted, so the server has to replace it in
  // both places.
  EXPECT_EQ(outcome(alice->delete_role(org, *created)), "ok");
  data = preferences();
  EXPECT_EQ(data.default_role_id, member_role) << "the default goes back to the built-in member role";
  EXPECT_EQ(role("member").member_count, 1) << "Bob moved with it";
  EXPECT_EQ(role("new-role").id, "");

  // Removing a member.
  EXPECT_EQ(outcome(alice->remove_member(org, testing_seed::kVera)), "ok");
  // Three members less Vera.
  EXPECT_EQ(rt.block_on(alice->get_members_data(org)).value().members.size(), 2u);

  // Each user's workspaces with their role.
  const auto alices = rt.block_on(alice->list_user_orgs()).value();
  ASSERT_EQ(alices.size(), 1u);
  EXPECT_EQ(alices[0].org_id, org);
  EXPECT_EQ(alices[0].org_name, "Acme");
  EXPECT_EQ(alices[0].role_slug, "owner");
  EXPECT_EQ(alices[0].role_id, role("owner").id);
  const auto carols = rt.block_on(carol->list_user_orgs()).value();
  ASSERT_EQ(carols.size(), 1u);
  EXPECT_EQ(carols[0].org_id, testing_seed::kOrgB);
  EXPECT_EQ(carols[0].role_slug, "owner");
  // Bob is back in the member role since his custom role was deleted; at() throws if the list is
  // empty.
  EXPECT_EQ(rt.block_on(bob->list_user_orgs()).value().at(0).role_slug, "member");

  // The role editor's member search over the members data.
  const auto everyone = rt.block_on(bob->get_members_data(org)).value().members;
  // Works on the list already fetched, without a call to the server. The name "Alice" holds no
  // `@`, so matching names alone would find nothing.
  const auto found = sync_lib::sync_client::role_member_search(everyone, "alice@");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Alice");
}

}  // namespace
