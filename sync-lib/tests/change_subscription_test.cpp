// The merged change stream: what reaches a subscriber from both change channels, what a
// stalled subscriber costs, how the merge task ends, and the must-deliver announcement.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "collab_fixture.hpp"
#include "fake_transport.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_engine.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace sync_lib::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Feeds numbered events into the engine's and the client's change channels and checks what comes
// out of the merged stream, in which order and with which warnings. The engine is built on the
// client's own store and remote sender, so both channels end at one client. A merge task started
// by subscribe_changes moves events to the stream, but only while the test runs the runtime, which
// lets the tests fill queues to an exact count first.
class ChangeSubscriptionTest : public ::testing::Test {
 public:
  ChangeSubscriptionTest() {
    client = SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
    engine = std::make_shared<SyncEngine>(client->local_store(), std::make_shared<FakeTransport>(),
                                          client->remote_change_tx());
  }

  // The runtime is entered for the call because subscribe_changes starts the merge task, which
  // needs a current runtime to be spawned on.
  runtime::broadcast::Receiver<SyncEvent> subscribe() {
    auto entered = rt.get().handle().enter();
    return client->subscribe_changes();
  }

  // Events told apart by their source and number: remote ones are deleted spaces, local
  // ones deleted collections.
  void emit_remote(int number) { engine->emit_change(sync_event::SpaceDeleted{"r" + std::to_string(number)}); }
  void emit_local(int number) { client->emit_local_change(sync_event::CollectionDeleted{"l" + std::to_string(number)}); }

  static std::string name_of(const SyncEvent& event) {
    if (const auto* space = std::get_if<sync_event::SpaceDeleted>(&event.payload)) return space->id;
    if (const auto* collection = std::get_if<sync_event::CollectionDeleted>(&event.payload)) return collection->id;
    return "other";
  }
  // Runs the tasks before each read, since an event taken frees a place that the merge task may
  // refill from the queues behind it. An empty and a closed stream both end the loop.
  std::vector<std::string> drain(runtime::broadcast::Receiver<SyncEvent>& receiver) {
    std::vector<std::string> names;
    for (;;) {
      rt.run_until_idle();
      auto event = receiver.try_recv();
      if (!event) return names;
      names.push_back(name_of(*event));
    }
  }

  TestRuntime rt;
  std::shared_ptr<SyncClient> client;
  std::shared_ptr<SyncEngine> engine;
};

TEST_F(ChangeSubscriptionTest, BothSourcesReachTheStreamInTurnEachInItsOwnOrder) {
  auto merged = subscribe();
  rt.run_until_idle();
  for (int number = 0; number < 3; ++number) {
    emit_remote(number);
    emit_local(number);
  }
  emit_remote(3);
  emit_remote(4);
  const auto names = drain(merged);
  ASSERT_EQ(names.size(), 8u);
  // Taken in turn while both have events: the first six alternate between the sources.
  for (std::size_t index = 1; index < 6; ++index) EXPECT_NE(names[index][0], names[index - 1][0]) << index;
  std::vector<std::string> remote, local;
  for (const auto& name : names) (name[0] == 'r' ? remote : local).push_back(name);
  EXPECT_THAT(remote, ElementsAre("r0", "r1", "r2", "r3", "r4"));
  EXPECT_THAT(local, ElementsAre("l0", "l1", "l2"));
}

TEST_F(ChangeSubscriptionTest, AStalledSubscriberFillsTheStreamThenBothSourcesThenDropsWithWarnings) {
  auto merged = subscribe();
  constexpr int held = 100 + 1 + 512;  // the stream, the one in the task's hand, the remote queue
  {
    base::LogCapture capture("warn");
    for (int number = 0; number < held; ++number) {
      emit_remote(number);
      // Lets the task move each event on at once. Without it the 513th event would find the remote
      // queue full while the stream was still empty. Here r0 to r99 fill the stream, r100 waits in
      // the task, r101 to r612 fill the queue, and r613 is dropped.
      rt.run_until_idle();
    }
    EXPECT_THAT(capture.lines(), IsEmpty());
    emit_remote(held);
    EXPECT_THAT(capture.lines(),
                ElementsAre("WARN sync_lib::sync_engine: Change notification channel full, dropping notification"));
  }
  {
    base::LogCapture capture("warn");
    // The task is stuck with r100 and takes nothing from this side, so l0 to l99 stay in the local
    // queue and l100 finds no place.
    for (int number = 0; number < 100; ++number) emit_local(number);
    rt.run_until_idle();
    EXPECT_THAT(capture.lines(), IsEmpty());
    emit_local(100);
    const SyncEvent dropped = sync_event::CollectionDeleted{"l100"};
    EXPECT_THAT(capture.lines(), ElementsAre("WARN sync_lib::sync_client: Change notification channel full, dropping: " +
                                             dropped.short_string()));
  }
  // Reading makes the task move again: 613 remote and 100 local events come out, so only the
  // newest of each source was lost.
  const auto names = drain(merged);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(held + 100));
  EXPECT_EQ(names[0], "r0");
  std::vector<std::string> remote;
  for (const auto& name : names) {
    if (name[0] == 'r') remote.push_back(name);
  }
  ASSERT_EQ(remote.size(), static_cast<std::size_t>(held));
  for (int number = 0; number < held; ++number) EXPECT_EQ(remote[number], "r" + std::to_string(number));
}

TEST_F(ChangeSubscriptionTest, WithoutASubscriberNothingIsQueuedOrWarned) {
  base::LogCapture capture("warn");
  for (int number = 0; number < 1000; ++number) emit_remote(number);
  EXPECT_THAT(capture.lines(), IsEmpty());
  EXPECT_EQ(client->remote_change_tx().queued(), 0u);
}

TEST_F(ChangeSubscriptionTest, ADroppedStreamCostsEachEventAWarningAndTheTaskEndsWithItsSources) {
  base::LogCapture capture("info");
  {
    auto merged = subscribe();
    rt.run_until_idle();
  }
  // The task outlives its reader and takes both events, failing once for each; it ends when its
  // sources close.
  emit_remote(1);
  emit_local(1);
  rt.run_until_idle();
  const auto lines = capture.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "WARN sync_lib::sync_client: Failed to forward change: channel closed"),
            2);
  engine.reset();
  client.reset();
  rt.run_until_idle();
  EXPECT_TRUE(capture.contains("INFO sync_lib::sync_client: 📡 Creating merged subscription for local and remote changes"));
  EXPECT_TRUE(capture.contains("INFO sync_lib::sync_client: 📡 Merge task started - waiting for changes..."));
  EXPECT_EQ(capture.lines().back(), "WARN sync_lib::sync_client: 📡 Both channels closed, ending merge task");
}

TEST_F(ChangeSubscriptionTest, TheStreamEndsOnceTheClientAndEngineAreGone) {
  auto merged = subscribe();
  emit_remote(1);
  rt.run_until_idle();
  engine.reset();
  client.reset();
  EXPECT_THAT(drain(merged), ElementsAre("r1"));
  // drain stops at an empty stream too, so the error is checked to show that this one has ended.
  EXPECT_EQ(merged.try_recv().error(), runtime::broadcast::TryRecvError::Closed);
}

TEST_F(ChangeSubscriptionTest, AMustDeliverAnnouncementWaitsForRoomButNotForAReader) {
  {
    base::LogCapture capture("warn");
    // With no active receiver the call returns with a warning; waiting here would block the test
    // for ever.
    rt.block_on(engine->emit_change_must_deliver(sync_event::SnapshotReceived{}));
    EXPECT_THAT(capture.lines(),
                ElementsAre("WARN sync_lib::sync_engine: Change notification channel closed (must_deliver)"));
  }
  // Reads the remote channel directly: no merge task is started that would empty it.
  auto reader = client->remote_change_keepalive().activate_cloned();
  for (std::size_t number = 0; number < sync_client::remote_change_capacity; ++number) emit_remote(static_cast<int>(number));
  bool delivered = false;
  // The engine and the flag are parameters and not captures, because the lambda object is gone
  // after this statement while the coroutine's frame lives on.
  rt.spawn([](SyncEngine& engine, bool& delivered) -> runtime::Task<void> {
    co_await engine.emit_change_must_deliver(sync_event::SnapshotReceived{});
    delivered = true;
  }(*engine, delivered));
  rt.run_until_idle();
  EXPECT_FALSE(delivered) << "a full channel makes it wait";
  ASSERT_TRUE(reader.try_recv());
  rt.run_until_idle();
  EXPECT_TRUE(delivered);
  std::size_t queued = 0;
  SyncEvent last = sync_event::SpaceDeleted{""};
  while (auto event = reader.try_recv()) {
    ++queued;
    last = std::move(*event);
  }
  // One event was read to make room and the announcement took its place at the end, so the count
  // is the full capacity again.
  EXPECT_EQ(queued, sync_client::remote_change_capacity);
  EXPECT_EQ(last, SyncEvent{sync_event::SnapshotReceived{}});
}

}  // namespace
}  // namespace sync_lib::testing
