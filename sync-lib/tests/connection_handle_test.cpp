// The connection handle: incoming messages reach the handler in arrival order whenever
// it is installed, statuses reach the status handler, sends refuse with their exact
// texts, and the last reference closes the outgoing channels and unsubscribes in the
// background only where a runtime runs.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collab_fixture.hpp"
#include "sync_lib/connection_handle.hpp"

namespace {

using sync_lib::ConnectionHandle;
using sync_lib::ConnectionStatus;
using sync_lib::SyncError;
using sync_lib::hocuspocus::DocumentMessage;
using sync_lib::testing::make_handle;
using sync_lib::testing::RecordingPool;
using sync_lib::testing::release_on_runtime;
using sync_lib::testing::TestRuntime;

DocumentMessage message(std::uint8_t n) { return {0x00, n}; }

class ConnectionHandleTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingPool> pool = std::make_shared<RecordingPool>();
};

TEST_F(ConnectionHandleTest, MessagesBeforeAHandlerReachItFirstAndInOrder) {
  auto [handle, updates, awareness] = make_handle(pool);
  for (std::uint8_t n = 1; n <= 3; ++n) handle->deliver(message(n));

  std::vector<DocumentMessage> first_seen;
  handle->set_message_handler([&](DocumentMessage m) { first_seen.push_back(std::move(m)); });
  EXPECT_EQ(first_seen, (std::vector{message(1), message(2), message(3)}));
  handle->deliver(message(4));
  EXPECT_EQ(first_seen.back(), message(4));

  // A second handler replaces the first, which is released at once.
  auto captured = std::make_shared<int>(0);
  handle->set_message_handler([captured](DocumentMessage) {});
  std::vector<DocumentMessage> second_seen;
  handle->set_message_handler([&](DocumentMessage m) { second_seen.push_back(std::move(m)); });
  EXPECT_EQ(captured.use_count(), 1);
  handle->deliver(message(5));
  EXPECT_EQ(second_seen, std::vector<DocumentMessage>{message(5)});
  EXPECT_EQ(first_seen.size(), 4u);
}

// One thread delivers a numbered stream while another keeps installing new handlers:
// every message is seen exactly once, in order, across all the handlers.
TEST_F(ConnectionHandleTest, HandlerInstallsRacingDeliveryLoseNothing) {
  constexpr int kMessages = 20000;
  auto [handle, updates, awareness] = make_handle(pool);
  std::vector<int> seen;  // only ever touched by a handler, which runs under the handle's lock
  seen.reserve(kMessages);
  auto record = [&seen](DocumentMessage m) { seen.push_back(m[1] | (m[2] << 8)); };

  std::atomic<bool> done = false;
  std::thread delivering([&, handle = handle] {
    for (int n = 0; n < kMessages; ++n)
      handle->deliver({0x00, static_cast<std::uint8_t>(n & 0xff), static_cast<std::uint8_t>(n >> 8)});
    done = true;
  });
  int installs = 0;
  while (!done) {
    handle->set_message_handler(record);
    ++installs;
    if (installs % 3 == 0) handle->set_message_handler(nullptr);  // messages pile up again
  }
  delivering.join();
  handle->set_message_handler(record);

  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kMessages));
  for (int n = 0; n < kMessages; ++n) ASSERT_EQ(seen[n], n) << "after " << installs << " installs";
}

TEST_F(ConnectionHandleTest, EveryStatusReachesTheHandler) {
  auto [handle, updates, awareness] = make_handle(pool, "d1", 1, ConnectionStatus::Connecting);
  EXPECT_EQ(handle->status(), ConnectionStatus::Connecting);
  std::vector<std::pair<ConnectionStatus, ConnectionStatus>> calls;  // (given, stored at the time)
  handle->set_status_handler([&, h = handle.get()](ConnectionStatus s) { calls.emplace_back(s, h->status()); });

  const std::vector<ConnectionStatus> sequence{ConnectionStatus::Connected, ConnectionStatus::Connected,
                                               ConnectionStatus::Disconnected, ConnectionStatus::Connecting};
  for (auto status : sequence) handle->set_status(status);
  ASSERT_EQ(calls.size(), sequence.size());
  for (std::size_t i = 0; i < sequence.size(); ++i) EXPECT_EQ(calls[i], std::pair(sequence[i], sequence[i]));
  EXPECT_EQ(handle->status(), ConnectionStatus::Connecting);
  EXPECT_EQ(fmt::format("{}", ConnectionStatus::Reconnecting), "Reconnecting");
}

TEST_F(ConnectionHandleTest, SendsRefuseWithTheirTexts) {
  struct Case {
    const char* what;
    bool is_update;
    std::size_t capacity;
  };
  for (const auto& c : {Case{"update", true, 256}, Case{"awareness", false, 64}}) {
    SCOPED_TRACE(c.what);
    auto [handle, updates, awareness] = make_handle(pool);
    auto send = [&, h = handle.get()](ConnectionHandle::Outgoing bytes) {
      return c.is_update ? h->send_update(std::move(bytes)) : h->send_awareness(std::move(bytes));
    };
    auto other = [&, h = handle.get()]() {
      return c.is_update ? h->send_awareness({1}) : h->send_update({1});
    };
    ASSERT_TRUE(send({}).has_value());  // an empty buffer is queued like any other
    for (std::size_t i = 1; i < c.capacity; ++i) ASSERT_TRUE(send({static_cast<std::uint8_t>(i)}).has_value());
    EXPECT_EQ(send({0xff}).error(), SyncError::other(fmt::format("Failed to send {}: no available capacity", c.what)));
    EXPECT_TRUE(other().has_value()) << "the other channel has its own room";

    auto& own = c.is_update ? updates : awareness;
    EXPECT_EQ(own.try_recv().value(), ConnectionHandle::Outgoing{});
    EXPECT_EQ(own.try_recv().value(), ConnectionHandle::Outgoing{1});
    { auto dropped = std::move(own); }
    EXPECT_EQ(send({1}).error(), SyncError::other(fmt::format("Failed to send {}: channel closed", c.what)));
  }

  auto closed = std::make_shared<ConnectionHandle>("d1", pool, 1, std::nullopt, std::nullopt, ConnectionStatus::Connected);
  EXPECT_EQ(closed->send_update({1}).error(), SyncError::other("Connection handle is closed"));
  EXPECT_EQ(closed->send_awareness({1}).error(), SyncError::other("Connection handle is closed"));
  EXPECT_EQ(closed->send_update({1}).error().to_string(), "Other error: Connection handle is closed");
}

TEST_F(ConnectionHandleTest, DestroyedWithoutARuntimeClosesChannelsButDoesNotUnsubscribe) {
  auto [handle, updates, awareness] = make_handle(pool);
  ASSERT_TRUE(handle->send_update({7}).has_value());
  ASSERT_TRUE(handle->send_awareness({8}).has_value());
  handle.reset();

  // What was queued is still delivered; then both channels report their end.
  EXPECT_EQ(updates.try_recv().value(), ConnectionHandle::Outgoing{7});
  EXPECT_EQ(updates.try_recv().error(), runtime::mpsc::TryRecvError::Closed);
  EXPECT_EQ(awareness.try_recv().value(), ConnectionHandle::Outgoing{8});
  EXPECT_EQ(awareness.try_recv().error(), runtime::mpsc::TryRecvError::Closed);
  TestRuntime rt;
  rt.run_until_idle();
  EXPECT_TRUE(pool->calls().empty());
}

TEST_F(ConnectionHandleTest, DestroyedOnARuntimeUnsubscribesItsOwnSubscription) {
  TestRuntime rt;
  auto [handle, updates, awareness] = make_handle(pool, "doc-a", 42);
  auto kept = handle;  // another owner: releasing one reference changes nothing
  rt.block_on(release_on_runtime(std::move(handle)));
  rt.run_until_idle();
  EXPECT_TRUE(pool->calls().empty());
  EXPECT_EQ(updates.try_recv().error(), runtime::mpsc::TryRecvError::Empty);

  rt.block_on(release_on_runtime(std::move(kept)));
  rt.block_on(pool->wait_for_call());
  EXPECT_EQ(pool->calls(), (std::vector<RecordingPool::Unsubscribe>{{"doc-a", 42}}));
  EXPECT_EQ(updates.try_recv().error(), runtime::mpsc::TryRecvError::Closed);
  EXPECT_EQ(awareness.try_recv().error(), runtime::mpsc::TryRecvError::Closed);

  // The handle does not keep its pool: once the pool is gone there is nothing to leave.
  auto gone = std::make_shared<RecordingPool>();
  auto orphan = make_handle(gone, "doc-b", 43);
  std::weak_ptr<RecordingPool> watch = gone;
  gone.reset();
  EXPECT_TRUE(watch.expired());
  rt.block_on(release_on_runtime(std::move(orphan.handle)));
  rt.run_until_idle();
  EXPECT_EQ(orphan.updates.try_recv().error(), runtime::mpsc::TryRecvError::Closed);
}

}  // namespace
