// Two devices of one user, each a SyncClient on its own store, against the devserver: a
// change made on one reaches the other's store and its change stream, as the
// application shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <runtime/time.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_lib/sync_engine.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "sync_client_connect.hpp"
#include "sync_peer.hpp"

namespace two_devices_test {

using namespace std::chrono_literals;
namespace seed_data = devserver::testing;
using sync_lib::SyncEvent;

class TwoDevices : public ::testing::Test {
 protected:
  struct Device {
    std::shared_ptr<sync_lib::SyncClient> client;
    std::optional<runtime::broadcast::Receiver<SyncEvent>> changes;
    std::vector<SyncEvent> heard;
  };

  TwoDevices() {
    for (Device* device : {&a_, &b_}) {
      device->client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
      connect(*device);
    }
  }

  // Subscribes to the device's changes, then starts its engine as the signed-in Alice and
  // waits (at most 10 s) until it is connected.
  void connect(Device& device) {
    rt_.block_on([](Device& device, std::string token, std::string url) -> runtime::Task<void> {
      device.changes.emplace(device.client->subscribe_changes());
      co_await integration_testing::connect_client(*device.client, std::move(token), std::move(url));
    }(device, server_.token_for(seed_data::kAlice), server_.sync_url()));
  }

  ~TwoDevices() override {
    for (Device* device : {&a_, &b_}) rt_.block_on(device->client->engine()->stop());
  }

  // Waits (at most 10 s) until `holds` is true of the device's store, keeping what its
  // change stream announced meanwhile.
  bool wait_for(Device& device, const std::function<bool(const sync_lib::LocalStore&)>& holds) {
    return rt_.block_on([](Device& device, const std::function<bool(const sync_lib::LocalStore&)>& holds)
                            -> runtime::Task<bool> {
      for (auto waited = 0ms; waited < 10s; waited += 10ms) {
        while (auto event = device.changes->try_recv()) device.heard.push_back(std::move(*event));
        if (holds(*device.client->local_store())) {
          // Announcements follow the store's write; give the stream a moment to carry them.
          co_await runtime::sleep(50ms);
          while (auto event = device.changes->try_recv()) device.heard.push_back(std::move(*event));
          co_return true;
        }
        co_await runtime::sleep(10ms);
      }
      co_return false;
    }(device, holds));
  }

  static std::function<bool(const sync_lib::LocalStore&)> titled(std::string id, std::string title) {
    return [id = std::move(id), title = std::move(title)](const sync_lib::LocalStore& store) {
      auto document = sync_lib::local_store::get_document(store, id);
      return document && *document && (*document)->title == title;
    };
  }

  // The titles of the DocumentUpdated events the device heard for `id`.
  static std::vector<std::string> updated_titles(const Device& device, const std::string& id) {
    std::vector<std::string> titles;
    for (const auto& event : device.heard) {
      const auto* updated = event.get_if<sync_lib::sync_event::DocumentUpdated>();
      if (updated != nullptr && updated->document.id == id) titles.push_back(updated->document.title);
    }
    return titles;
  }

  seed_data::SeededServer server_;
  runtime::Runtime rt_{{.worker_threads = 1}};
  Device a_;
  Device b_;
};

// A renamed page reaches the other device's store and its list through DocumentUpdated.
TEST_F(TwoDevices, ARenamedDocumentReachesTheOtherDevice) {
  const auto id = a_.client->create_standalone_document("Plan", seed_data::kOrgA);
  ASSERT_TRUE(id.has_value()) << id.error().to_string();
  ASSERT_TRUE(wait_for(b_, titled(*id, "Plan")));

  ASSERT_TRUE(a_.client->rename_document(*id, "Budget").has_value());
  EXPECT_TRUE(wait_for(b_, titled(*id, "Budget")));
  EXPECT_EQ(updated_titles(b_, *id), std::vector<std::string>{"Budget"});
}

// A database is renamed through the title of its page. Its record takes the name as well:
// the other device's record, and the snapshot a newly set-up device installs, which gives a
// database's page the database's name.
TEST_F(TwoDevices, ARenamedDatabaseKeepsItsNameOnEveryDevice) {
  const auto database_id = a_.client->local_store()->create_database("", "Untitled Database", seed_data::kOrgA);
  ASSERT_TRUE(database_id.has_value()) << database_id.error().to_string();
  const auto database = sync_lib::local_store::get_database(*a_.client->local_store(), *database_id);
  ASSERT_TRUE(database && *database);
  const std::string document_id = (*database)->document_id;
  ASSERT_TRUE(wait_for(b_, titled(document_id, "Untitled Database")));

  ASSERT_TRUE(a_.client->rename_document(document_id, "Roadmap").has_value());
  ASSERT_TRUE(wait_for(b_, titled(document_id, "Roadmap")));
  const auto named = [&](const sync_lib::LocalStore& store) {
    auto stored = sync_lib::local_store::get_database(store, *database_id);
    return stored && *stored && (*stored)->name == "Roadmap";
  };
  EXPECT_TRUE(named(*a_.client->local_store()));
  EXPECT_TRUE(wait_for(b_, named));

  Device fresh;
  fresh.client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  connect(fresh);
  EXPECT_TRUE(wait_for(fresh, titled(document_id, "Roadmap")));
  EXPECT_TRUE(named(*fresh.client->local_store()));
  rt_.block_on(fresh.client->engine()->stop());
}

}  // namespace two_devices_test
