// The per-document tasks: the forwarding tasks send in queue order and take the next
// item only after the transport accepted the previous frame, survive failed sends, and
// drain and end when the handle goes; the delivery task hands messages to the handle
// in order and ends when its channel closes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <base/log.hpp>

#include "collab_fixture.hpp"
#include "collab_pool_tasks.hpp"
#include "fake_transport.hpp"
#include "sync_lib/hocuspocus.hpp"

namespace {

namespace collab_pool = sync_lib::collab_pool;
namespace hocuspocus = sync_lib::hocuspocus;
using sync_lib::ConnectionHandle;
using sync_lib::testing::FakeTransport;
using sync_lib::testing::make_handle;
using sync_lib::testing::RecordingPool;
using sync_lib::testing::TestRuntime;
using Bytes = std::vector<std::uint8_t>;
using sync_stack_local::TransportMessage;

struct Direction {
  const char* what;
  std::function<runtime::Task<void>(std::string, collab_pool::OutgoingReceiver, std::shared_ptr<sync_stack_local::Transport>)> task;
  std::function<Bytes(const std::string&, const Bytes&)> frame;
  const char* log_name;
};

const std::vector<Direction>& directions() {
  static const std::vector<Direction> all{
      {"updates", collab_pool::forward_updates,
       [](const std::string& name, const Bytes& item) { return hocuspocus::encode_sync_update(name, item); },
       "SYNC_UPDATE"},
      {"awareness", collab_pool::forward_awareness,
       [](const std::string& name, const Bytes& item) { return hocuspocus::encode_awareness_message(name, item); },
       "AWARENESS"},
  };
  return all;
}

std::vector<TransportMessage> frames_of(const Direction& direction, const std::vector<Bytes>& items) {
  std::vector<TransportMessage> frames;
  for (const auto& item : items) frames.push_back(TransportMessage::binary(direction.frame("d1", item)));
  return frames;
}

TEST(ForwardingTasks, OneFrameAtATimeInQueueOrder) {
  for (const auto& direction : directions()) {
    SCOPED_TRACE(direction.what);
    TestRuntime rt;
    auto transport = std::make_shared<FakeTransport>();
    transport->hold_sends();
    auto [sender, receiver] = runtime::mpsc::bounded<ConnectionHandle::Outgoing>(2);
    ASSERT_TRUE(sender.try_send({1}).has_value());
    ASSERT_TRUE(sender.try_send({2}).has_value());
    base::LogCapture log("sync_lib::collab_pool=debug");
    rt.spawn(direction.task("d1", std::move(receiver), transport));
    rt.run_until_idle();

    // The first frame waits in the transport; the second item is still in the channel,
    // so there is room for exactly one more.
    EXPECT_EQ(transport->sent(), frames_of(direction, {{1}}));
    ASSERT_TRUE(sender.try_send({3}).has_value());
    EXPECT_EQ(sender.try_send({4}).error().kind, runtime::mpsc::TrySendErrorKind::Full);

    transport->release_sends(1);
    rt.run_until_idle();
    EXPECT_EQ(transport->sent(), frames_of(direction, {{1}, {2}}));
    EXPECT_EQ(transport->accepted_count(), 1u);

    // Closing the channel with an item queued: it is still sent, then the task ends
    // and lets go of the transport.
    { auto closing = std::move(sender); }
    transport->stop_holding();
    rt.run_until_idle();
    EXPECT_EQ(transport->sent(), frames_of(direction, {{1}, {2}, {3}}));
    EXPECT_EQ(transport.use_count(), 1);
    EXPECT_TRUE(log.contains(fmt::format("DEBUG sync_lib::collab_pool: Sending {} for document: d1, update_len: 1",
                                         direction.log_name)));
  }
}

TEST(ForwardingTasks, FailedSendsAreDroppedAndTheLoopGoesOn) {
  for (const auto& direction : directions()) {
    SCOPED_TRACE(direction.what);
    TestRuntime rt;
    auto transport = std::make_shared<FakeTransport>();
    transport->fail_sends(sync_stack_local::StoreError::transport("not connected"));
    auto [sender, receiver] = runtime::mpsc::bounded<ConnectionHandle::Outgoing>(8);
    for (std::uint8_t n = 1; n <= 3; ++n) ASSERT_TRUE(sender.try_send({n}).has_value());
    rt.spawn(direction.task("d1", std::move(receiver), transport));
    rt.run_until_idle();
    transport->fail_sends(std::nullopt);
    ASSERT_TRUE(sender.try_send({4}).has_value());
    rt.run_until_idle();
    EXPECT_EQ(transport->sent(), frames_of(direction, {{1}, {2}, {3}, {4}}));
    EXPECT_EQ(transport->accepted_count(), 1u);
  }
}

// The handle's end closes both outgoing channels: what the owner queued is still sent,
// then both tasks end.
TEST(ForwardingTasks, ADestroyedHandleDrainsAndEndsBothTasks) {
  TestRuntime rt;
  auto pool = std::make_shared<RecordingPool>();
  auto transport = std::make_shared<FakeTransport>();
  transport->hold_sends();
  auto [handle, updates, awareness] = make_handle(pool);
  rt.spawn(collab_pool::forward_updates("d1", std::move(updates), transport));
  rt.spawn(collab_pool::forward_awareness("d1", std::move(awareness), transport));
  ASSERT_TRUE(handle->send_update({1}).has_value());
  ASSERT_TRUE(handle->send_update({2}).has_value());
  ASSERT_TRUE(handle->send_awareness({3}).has_value());
  rt.run_until_idle();
  handle.reset();
  transport->stop_holding();
  rt.run_until_idle();

  const auto sent = transport->sent();
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), TransportMessage::binary(hocuspocus::encode_sync_update("d1", Bytes{1}))), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), TransportMessage::binary(hocuspocus::encode_awareness_message("d1", Bytes{3}))), 1);
  const auto first = std::find(sent.begin(), sent.end(), TransportMessage::binary(hocuspocus::encode_sync_update("d1", Bytes{1})));
  const auto second = std::find(sent.begin(), sent.end(), TransportMessage::binary(hocuspocus::encode_sync_update("d1", Bytes{2})));
  EXPECT_LT(first, second);
  EXPECT_EQ(transport.use_count(), 1) << "both tasks ended";
  EXPECT_TRUE(pool->calls().empty()) << "released on the test's thread, which runs no runtime";
}

TEST(BridgeIncoming, DeliversInOrderAndEndsWithItsChannel) {
  TestRuntime rt;
  auto pool = std::make_shared<RecordingPool>();
  auto [handle, updates, awareness] = make_handle(pool, "d1", 7);
  auto [sender, receiver] = runtime::mpsc::bounded<hocuspocus::DocumentMessage>(256);
  rt.spawn(collab_pool::bridge_incoming(std::move(receiver), handle));
  for (std::uint8_t n = 0; n < 3; ++n) ASSERT_TRUE(sender.try_send({0x00, n}).has_value());
  rt.run_until_idle();

  std::vector<hocuspocus::DocumentMessage> seen;
  handle->set_message_handler([&](hocuspocus::DocumentMessage m) { seen.push_back(std::move(m)); });
  ASSERT_TRUE(sender.try_send({0x01, 9}).has_value());
  rt.run_until_idle();
  EXPECT_EQ(seen, (std::vector<hocuspocus::DocumentMessage>{{0x00, 0}, {0x00, 1}, {0x00, 2}, {0x01, 9}}));

  // The subscriber lets go first; the delivery task holds the last reference until its
  // channel closes, and so the handle ends on the runtime and unsubscribes.
  handle.reset();
  rt.run_until_idle();
  EXPECT_TRUE(pool->calls().empty());
  { auto closing = std::move(sender); }
  rt.block_on(pool->wait_for_call());
  EXPECT_EQ(pool->calls(), (std::vector<RecordingPool::Unsubscribe>{{"d1", 7}}));
}

}  // namespace
