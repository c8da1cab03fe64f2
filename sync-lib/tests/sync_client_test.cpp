// The sync client as a whole: the REST base URL it derives from the sync URL, opening a
// store file, and the engine it owns, configured and started through it.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "collab_fixture.hpp"
#include "fake_transport.hpp"
#include "runtime/time.hpp"
#include "store_fixture.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_engine.hpp"

namespace sync_lib::testing {
namespace {

using namespace std::chrono_literals;

TEST(SyncClientBaseUrl, FollowsTheSyncUrl) {
  struct Case {
    std::string sync_url;
    std::string base;
  };
  const Case cases[] = {
      {"wss://sync.example.com:8443/sync", "https://sync.example.com:8443"},
      {"ws://127.0.0.1:8080/sync", "http://127.0.0.1:8080"},
      {"https://api.example.com/v1", "https://api.example.com/v1"},
      {"ws://host/sync/sync", "http://host"},
      {"ws://host/syncing", "http://host/syncing"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sync_client::rest_base_url(c.sync_url), c.base) << c.sync_url;
}

TEST(SyncClientCreate, OpensAStoreFileAndKeepsItsClientId) {
  TestRuntime rt;
  // The process id keeps test processes running at the same time apart. The directory is still
  // removed first, since ids are reused and an old store file would supply its own client id.
  const auto directory = std::filesystem::temp_directory_path() / ("sync-client-create-" + std::to_string(::getpid()));
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  std::string first_id;
  {
    // This handle is dropped at the end of the block, so the second opening has to get the id from
    // the file.
    auto client = rt.block_on(SyncClient::create(directory / "sync.db"));
    ASSERT_TRUE(client) << client.error().to_string();
    first_id = (*client)->local_store()->client_id();
    EXPECT_FALSE(first_id.empty());
    EXPECT_FALSE((*client)->engine()->is_running()) << "building connects nothing";
  }
  auto again = rt.block_on(SyncClient::create(directory / "sync.db"));
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->local_store()->client_id(), first_id);
  // A folder where the file should be cannot be opened as a store.
  auto refused = rt.block_on(SyncClient::create(directory));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().to_string().starts_with("Other error: ")) << refused.error().to_string();
  std::filesystem::remove_all(directory);
}

TEST(SyncClientEngine, ConnectsWithTheTokenAndUrlSetThroughTheClientAndStartsOnce) {
  TestRuntime rt;
  auto transport = std::make_shared<FakeTransport>();
  auto client = SyncClient::open(std::make_shared<MemoryKvStore>(), {.sync_transport = transport}).value();
  base::LogCapture capture("info");
  // The lambda captures nothing and takes the client as a parameter: a coroutine's frame holds its
  // parameters, while captures stay in the closure object.
  rt.block_on([](SyncClient& client) -> runtime::Task<void> {
    // The token holds ? and =, which would break the query string unencoded. The URL expected
    // below carries it as t%3Fk%3D1.
    co_await client.set_auth_token("t?k=1");
    co_await client.set_server_url("ws://127.0.0.1:8080/sync");
    EXPECT_EQ(co_await client.auth_token(), "t?k=1");
    EXPECT_EQ(co_await client.api_base_url(), "http://127.0.0.1:8080");
    client.start_engine();
    // The second start must log a line and open no further connection, so exactly one URL is
    // expected.
    client.start_engine();
    // The pause lets the started engine run up to its connect before stop ends it.
    co_await runtime::sleep(1ms);
    co_await client.engine()->stop();
  }(*client));
  EXPECT_THAT(transport->connected_urls(), ::testing::ElementsAre("ws://127.0.0.1:8080/sync?token=t%3Fk%3D1&v=0.1.0"));
  EXPECT_TRUE(capture.contains("INFO sync_lib::sync_engine: Sync engine already running, skipping duplicate start"));
  EXPECT_TRUE(capture.contains("INFO sync_lib::sync_client: SyncClient REST API base URL: http://127.0.0.1:8080"));
  EXPECT_FALSE(client->engine()->is_running());
}

}  // namespace
}  // namespace sync_lib::testing
