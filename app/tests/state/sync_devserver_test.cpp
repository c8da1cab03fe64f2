// The sync initialisation against the devserver, as the application runs it: SyncInitialized starts the engine, the
// stream the application reads through its copy of change_rx brings the connection and the workspace, and the
// post-processing selects the only workspace once its space is stored. Operations another client pushes while the
// reader is slow all arrive, in order; a forced resynchronisation restarts the engine from nothing and the store
// fills again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native_app/sync_tasks.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "state/app_state.hpp"
#include "state/state_message.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/sync_engine.hpp"
#include "sync_peer.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace app::state {
namespace {

using namespace std::chrono_literals;
namespace seed = devserver::testing;
namespace message = state_message;
namespace event = sync_lib::sync_event;
using Json = nlohmann::json;

class SyncDevserverTest : public ::testing::Test {
 protected:
  SyncDevserverTest() : token(server.token_for(seed::kAlice)), sync_url(server.sync_url()) {}
  ~SyncDevserverTest() override {
    if (manager) rt.block_on(manager->stop());
    server.stop();
  }

  // Runs the task's background jobs and returns the messages they yield (bounded).
  static std::vector<StateMessage> run(toolkit::Task task) {
    std::vector<StateMessage> messages;
    for (auto& action : task.actions()) {
      if (auto* ready = std::get_if<toolkit::Task::Message>(&action.kind)) {
        messages.push_back(std::any_cast<StateMessage>(std::move(ready->value)));
        continue;
      }
      auto* job = std::get_if<toolkit::Task::Perform>(&action.kind);
      if (job == nullptr) continue;
      auto delivered = std::make_shared<std::promise<std::any>>();
      auto result = delivered->get_future();
      job->start([delivered](std::any value) { delivered->set_value(std::move(value)); });
      if (result.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "a job did not finish";
        continue;
      }
      auto value = result.get();
      if (action.mapper) value = action.mapper(std::move(value));
      messages.push_back(std::any_cast<StateMessage>(std::move(value)));
    }
    return messages;
  }

  // The next change the application's stream brings, or none within the limit.
  std::optional<sync_lib::SyncEvent> next_change(std::chrono::milliseconds limit = 30s) {
    auto received = rt.block_on(runtime::timeout(limit, live->recv()));
    if (!received || !*received) return std::nullopt;
    return std::move(**received);
  }

  // Hands changes to the dispatcher until one yields SelectOrganization; its workspace id.
  std::optional<std::string> apply_until_selected() {
    while (auto change = next_change()) {
      for (auto& yielded : run(state.update(message::SyncEventReceived{std::move(*change)}))) {
        if (const auto* select = yielded.get_if<message::SelectOrganization>()) return select->org_id;
      }
    }
    return std::nullopt;
  }

  seed::SeededServer server;
  std::string token;
  std::string sync_url;

  runtime::Runtime rt{{.worker_threads = 2}};
  platform::rt::InstalledRuntime installed{rt};
  runtime::EnterGuard entered{rt.handle().enter()};
  SharedSyncManager manager;
  std::optional<runtime::broadcast::Receiver<sync_lib::SyncEvent>> live;
  AppState state;
};

TEST_F(SyncDevserverTest, InitialisationSelectsTheWorkspaceAndEveryPushedChangeArrivesInOrder) {
  seed::NodeClients clients;
  const std::string pusher_url = sync_url + "?token=" + token + "&v=0.1.0";
  ASSERT_TRUE(clients.call({{"cmd", "open"}, {"conn", "other"}, {"url", pusher_url}}).value("ok", false));
  ASSERT_TRUE(clients.call({{"cmd", "send"}, {"conn", "other"}, {"message", seed::resume()}}).value("ok", false));
  ASSERT_TRUE(clients
                  .call({{"cmd", "send"},
                         {"conn", "other"},
                         {"message", seed::push({seed::entry(seed::uuid(), seed::create_space(seed::uuid(), seed::kOrgA))})}})
                  .value("ok", false));
  ASSERT_EQ(clients.call({{"cmd", "drain"}, {"conn", "other"}, {"count", 2}, {"timeout_ms", 10000}}).value("received", 0),
            2)
      << "the snapshot and the acknowledgement";

  auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  rt.block_on([](sync_lib::SyncClient& client, std::string token, std::string url) -> runtime::Task<void> {
    co_await client.set_auth_token(std::move(token));
    co_await client.set_server_url(std::move(url));
  }(*client, token, sync_url));
  manager = std::make_shared<SyncManager>(client);

  EXPECT_TRUE(run(state.update(message::MinimalSyncInitialized{manager})).empty()) << "an empty store selects nothing";
  const auto started = run(state.update(message::SyncInitialized{manager}));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].get_if<message::NoOp>(), nullptr);
  EXPECT_TRUE(client->engine()->is_running());
  ASSERT_TRUE(state.change_rx);
  live.emplace(state.change_rx->activate_cloned());

  EXPECT_EQ(apply_until_selected(), seed::kOrgA);
  EXPECT_EQ(state.current_org_id, seed::kOrgA);
  EXPECT_EQ(state.sync_status, sync_lib::SyncStatus::Connected);

  // 150 documents pushed back to back while nobody reads the stream.
  std::vector<std::string> pushed;
  Json items = Json::array();
  for (int index = 0; index < 150; ++index) {
    pushed.push_back(seed::uuid());
    items.push_back({{"conn", "other"},
                     {"message", seed::push({seed::entry(seed::uuid(), seed::create_doc(pushed.back(), seed::kOrgA))})}});
  }
  ASSERT_TRUE(clients.call({{"cmd", "send_many"}, {"items", items}}).value("ok", false));
  ASSERT_EQ(clients.call({{"cmd", "drain"}, {"conn", "other"}, {"count", 150}, {"timeout_ms", 30000}}).value("received", 0),
            150);
  std::vector<std::string> arrived;
  while (arrived.size() < pushed.size()) {
    auto change = next_change();
    ASSERT_TRUE(change) << "after " << arrived.size() << " documents";
    if (const auto* created = change->get_if<event::DocumentCreated>()) arrived.push_back(created->document.id);
  }
  EXPECT_EQ(arrived, pushed);

  // A forced resync: the engine starts again from no cursor and the store fills up again.
  live.reset();
  const auto finished = rt.block_on(native_app::force_resync({manager, manager->local_store(), std::nullopt}));
  EXPECT_NE(finished.get_if<native_app::app_message::Noop>(), nullptr);
  EXPECT_TRUE(client->engine()->is_running());
  bool refilled = false;
  for (auto waited = 0ms; waited < 30s && !refilled; waited += 20ms) {
    const auto stored = sync_lib::local_store::get_document(*manager->local_store(), pushed.back());
    refilled = stored && stored->has_value();
    if (!refilled) rt.block_on(runtime::sleep(20ms));
  }
  EXPECT_TRUE(refilled);
  const auto spaces = manager->list_spaces(seed::kOrgA);
  ASSERT_TRUE(spaces);
  EXPECT_EQ(spaces->size(), 1u);
}

}  // namespace
}  // namespace app::state
