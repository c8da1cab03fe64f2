// The sync client against the devserver as the application configures it: a token from
// the devserver program's token command, the sync URL, then the sync connection and the
// REST calls that derive their address from it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <runtime/time.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_lib/sync_engine.hpp>
#include <sync_stack_local/memory_kv_store.hpp>
#include <varlo_test/paths.hpp>

#include "sync_peer.hpp"

namespace {

using namespace std::chrono_literals;
namespace testing_seed = devserver::testing;

// The devserver program, built in its own folder of the same build tree.
std::string devserver_program() { return varlo_test::executable_dir() + "/../../tools/devserver/devserver"; }

// What the token command prints for `user_id` (the token alone on one line).
std::string token_from_program(const std::filesystem::path& data_dir, const std::string& user_id) {
  const std::string command = devserver_program() + " token --user " + user_id + " --ttl 600 --data " + data_dir.string();
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  char chunk[512];
  while (pipe != nullptr && std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  EXPECT_EQ(pipe != nullptr ? ::pclose(pipe) : -1, 0) << command;
  if (output.ends_with('\n')) output.pop_back();
  return output;
}

TEST(SyncClientAgainstDevserver, ConnectsReadsMembersAndFindsNoSnapshot) {
  testing_seed::TempDir dir;
  runtime::Runtime server_runtime{{.worker_threads = 1}};
  auto server = devserver::Server::start(server_runtime.handle(), {.port = 0, .data_dir = dir.path() / "data",
                                                                   .seed_file = testing_seed::write_seed(dir.path())});
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string token = token_from_program(dir.path() / "data", testing_seed::kBob);
  ASSERT_FALSE(token.empty());

  runtime::Runtime rt{{.worker_threads = 1}};
  auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  const std::string sync_url = "ws://127.0.0.1:" + std::to_string((*server)->port()) + "/sync";
  rt.block_on([](sync_lib::SyncClient& client, std::string token, std::string url) -> runtime::Task<void> {
    co_await client.set_auth_token(std::move(token));
    co_await client.set_server_url(std::move(url));
    client.start_engine();
    for (auto waited = 0ms; waited < 10s; waited += 10ms) {
      if (co_await client.engine()->status() == sync_lib::SyncStatus::Connected) break;
      co_await runtime::sleep(10ms);
    }
  }(*client, token, sync_url));
  EXPECT_EQ(rt.block_on(client->engine()->status()), sync_lib::SyncStatus::Connected);

  const auto members = rt.block_on(client->get_members_data(testing_seed::kOrgA));
  ASSERT_TRUE(members.has_value()) << members.error().to_string();
  EXPECT_EQ(members->caller_role_slug, "member");
  ASSERT_EQ(members->members.size(), 3u);
  EXPECT_EQ(members->members[1].name, "Bob");
  EXPECT_EQ(members->members[1].picture, "http://127.0.0.1/b.png");
  EXPECT_EQ(members->members[0].picture, std::nullopt);
  ASSERT_EQ(members->pending_roles.size(), 1u);
  EXPECT_EQ(members->pending_roles[0].email, "dan@example.com");
  EXPECT_EQ(members->roles.size(), 3u);
  ASSERT_TRUE(members->default_role_id.has_value());
  EXPECT_EQ(*members->default_role_id, members->members[1].role_id);

  const auto outsider = rt.block_on(client->get_members_data(testing_seed::kOrgB));
  ASSERT_FALSE(outsider.has_value());
  EXPECT_EQ(outsider.error().to_string(), std::string("Network error: HTTP 403: not a member of organisation ") +
                                              testing_seed::kOrgB);

  const auto snapshot = rt.block_on(client->fetch_datasource_snapshot("d5000000-0000-4000-8000-000000000001"));
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().to_string();
  EXPECT_FALSE(snapshot->has_value());

  rt.block_on(client->engine()->stop());
}

}  // namespace
