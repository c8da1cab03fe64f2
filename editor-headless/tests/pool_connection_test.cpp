// The pool's handle carrying a collaboration plugin: messages kept before attaching, the
// statuses, what the plugin sends and the handle's refusals.
#include <editor_headless/pool_connection.hpp>

#include "yjs_plugin_support.hpp"

#include <editor_core/yjs/plugin.hpp>
#include <editor_core_test/builders.hpp>

#include <crdt/encoding.hpp>

#include <runtime/mpsc.hpp>
#include <runtime/task.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editor_headless {
namespace {

using namespace editor_core::test;
using editor_core::yjs::CollabConnectionStatus;
using editor_core::yjs::CollaborationPlugin;
using sync_lib::ConnectionHandle;
using sync_lib::ConnectionStatus;

// A sync message as the pool hands it over: tag 0, the sync type, then the bytes.
std::vector<std::uint8_t> sync_message(std::uint64_t type, const std::vector<std::uint8_t>& content) {
  crdt::Encoder encoder;
  encoder.write_u8(0);
  encoder.write_var_uint(type);
  encoder.write_var_bytes(content);
  return encoder.take();
}

// The pool the handles belong to; they are released on threads without a runtime, so it
// is never asked.
class NoPool final : public sync_lib::SubscriptionOwner {
 public:
  runtime::Task<void> unsubscribe_handle(std::string, std::uint64_t) override { co_return; }
};

struct PoolSide {
  PoolSide() {
    auto [update_sender, update_receiver] = runtime::mpsc::unbounded<ConnectionHandle::Outgoing>();
    auto [awareness_sender, awareness_receiver] = runtime::mpsc::unbounded<ConnectionHandle::Outgoing>();
    updates.emplace(std::move(update_receiver));
    presences.emplace(std::move(awareness_receiver));
    handle = std::make_shared<ConnectionHandle>("page-9", pool, 1, std::move(update_sender),
                                                std::move(awareness_sender), ConnectionStatus::Connecting);
  }
  std::optional<runtime::mpsc::Receiver<ConnectionHandle::Outgoing>> updates;
  std::optional<runtime::mpsc::Receiver<ConnectionHandle::Outgoing>> presences;
  std::shared_ptr<NoPool> pool = std::make_shared<NoPool>();
  std::shared_ptr<ConnectionHandle> handle;
};

TEST(PoolConnection, StatusesMapOneToOne) {
  const std::vector<std::pair<ConnectionStatus, CollabConnectionStatus>> cases = {
      {ConnectionStatus::Connected, CollabConnectionStatus::Connected},
      {ConnectionStatus::Connecting, CollabConnectionStatus::Connecting},
      {ConnectionStatus::Disconnected, CollabConnectionStatus::Disconnected},
      {ConnectionStatus::Reconnecting, CollabConnectionStatus::Reconnecting},
  };
  PoolSide pool;
  CollaborationPlugin plugin(schema());
  auto receiver = plugin.take_event_receiver();
  plugin.attach_connection(std::make_shared<PoolConnection>(pool.handle), false);
  for (const auto& [reported, seen] : cases) {
    EXPECT_EQ(to_collab_status(reported), seen);
    EXPECT_EQ(static_cast<int>(reported), static_cast<int>(seen));
    pool.handle->set_status(reported);
    EXPECT_EQ(plugin.status(), seen);
    auto event = receiver->try_recv();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->status, seen);
  }
}

TEST(PoolConnection, CarriesThePoolsMessagesAndThePluginsUpdates) {
  PoolSide pool;
  CollaborationPlugin server(schema());
  ASSERT_TRUE(server.populate_from_doc(doc(title("From the server"), p("text"))));
  // Arrives before the plugin attaches: kept by the handle, handled during the attachment.
  pool.handle->deliver(sync_message(1, server.get_yjs_state()));

  CollaborationPlugin plugin(schema());
  auto receiver = plugin.take_event_receiver();
  auto connection = std::make_shared<PoolConnection>(pool.handle);
  EXPECT_EQ(connection->document_name(), "page-9");
  plugin.attach_connection(connection, false);
  auto event = receiver->try_recv();
  ASSERT_TRUE(event && event->doc);
  EXPECT_EQ(editor_core::yjs::test::plain_text(event->doc->child(0)), "From the server");

  // A state request with the empty state vector is answered on the handle's update channel.
  pool.handle->deliver(sync_message(0, {0}));
  auto answer = pool.updates->try_recv();
  ASSERT_TRUE(answer);
  crdt::Doc replica;
  ASSERT_TRUE(replica.apply_update(*answer));
  crdt::Doc whole;
  ASSERT_TRUE(whole.apply_update(plugin.get_yjs_state()));
  EXPECT_EQ(replica.encode_state_vector(), whole.encode_state_vector());

  // Refusals carry the pool's text.
  pool.updates.reset();
  auto refused = connection->send_update({1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Other error: Failed to send update: channel closed");
  auto closed = PoolConnection(std::make_shared<ConnectionHandle>("page-9", pool.pool, 2, std::nullopt, std::nullopt,
                                                                   ConnectionStatus::Connected));
  EXPECT_EQ(closed.send_awareness({1}).error().message, "Other error: Connection handle is closed");
  ASSERT_TRUE(connection->send_awareness({5}));
  EXPECT_EQ(pool.presences->try_recv().value(), ConnectionHandle::Outgoing{5});
}

}  // namespace
}  // namespace editor_headless
