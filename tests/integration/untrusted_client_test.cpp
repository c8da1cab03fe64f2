// The devserver trusts no client. Operations that a real server must refuse are sent from a
// member's raw socket and from a member's real sync client: each is refused with its
// reason, never logged nor broadcast, the other members' devices stay connected and hear
// nothing of it, and a device that sent one drops it and stays connected.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <base/uuid.hpp>
#include <op_schema/codec.hpp>
#include <runtime/time.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/op_log.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_lib/sync_engine.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "state.hpp"
#include "sync_client_connect.hpp"
#include "seeded_server.hpp"

namespace untrusted_client_test {

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace op_schema;
namespace seed = devserver::testing;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// A sync connection spoken to byte for byte: whatever it sends, the server gets as sent.
class RawSocket {
 public:
  RawSocket(std::uint16_t port, const std::string& token) : ws_(io_) {
    tcp::resolver resolver(io_);
    beast::get_lowest_layer(ws_).expires_after(10s);
    beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.read_message_max(std::size_t{128} << 20);
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/sync?token=" + token + "&v=0.1.0");
    ws_.binary(true);
  }
  void send(const ClientMessage& message) {
    const auto bytes = message.encode();
    beast::get_lowest_layer(ws_).expires_after(30s);
    ws_.write(boost::asio::buffer(bytes));
  }
  void push(std::vector<LogEntry> entries) { send(ClientMessage{PushOps{std::move(entries)}}); }
  void resume() { send(ClientMessage{ResumeFrom{}}); }
  // The next message, waiting at most 10 s.
  ServerMessage next() {
    beast::flat_buffer buffer;
    beast::get_lowest_layer(ws_).expires_after(10s);
    ws_.read(buffer);
    const auto data = buffer.cdata();
    auto message = ServerMessage::decode(std::span(static_cast<const std::uint8_t*>(data.data()), data.size()));
    EXPECT_TRUE(message.has_value());
    return message.value_or(ServerMessage{});
  }
  // Nothing is queued for this connection: an entry without an operation is refused, and
  // the refusal is the next message (the server's queue per connection is first in, first out).
  void expect_quiet(const std::string& who) {
    LogEntry probe;
    probe.op_id = "probe-" + base::new_uuid_v4();
    push({probe});
    const auto answer = next();
    const auto* reject = answer.message ? std::get_if<Reject>(&*answer.message) : nullptr;
    EXPECT_TRUE(reject != nullptr && reject->op_id == probe.op_id)
        << who << " heard something first: case " << (answer.message ? answer.message->index() : 99);
  }

 private:
  boost::asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
};

LogEntry entry_of(op::Variant op, std::string user_id = "", std::string op_id = base::new_uuid_v4()) {
  LogEntry entry;
  entry.schema_version = 1;
  entry.op_id = std::move(op_id);
  entry.client_id = "raw-client";
  entry.op = Op{std::move(op)};
  entry.timestamp_hlc = 1 << 16;
  entry.user_id = std::move(user_id);
  return entry;
}

std::string uuid() { return base::new_uuid_v4(); }

class UntrustedClient : public ::testing::Test {
 protected:
  struct Device {
    std::shared_ptr<sync_lib::SyncClient> client;
    std::optional<runtime::broadcast::Receiver<sync_lib::SyncEvent>> changes;
    std::vector<sync_lib::SyncStatus> statuses;  // status changes heard
  };

  void connect(Device& device, const char* user) {
    device.client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
    const bool connected = rt_.block_on([](Device& device, std::string token, std::string url) -> runtime::Task<bool> {
      device.changes.emplace(device.client->subscribe_changes());
      co_return co_await integration_testing::connect_client(*device.client, std::move(token), std::move(url));
    }(device, server_.token_for(user), server_.sync_url()));
    ASSERT_TRUE(connected) << user;
  }

  void TearDown() override {
    for (Device* device : {&alice_, &vera_, &carol_, &bob_}) {
      if (device->client) rt_.block_on(device->client->engine()->stop());
    }
  }

  // Waits (at most 10 s) until `holds`, keeping the status changes each device heard.
  bool wait_until(const std::function<bool()>& holds) {
    return rt_.block_on([](UntrustedClient& test, const std::function<bool()>& holds) -> runtime::Task<bool> {
      for (auto waited = 0ms; waited < 10s; waited += 10ms) {
        test.drain();
        if (holds()) co_return true;
        co_await runtime::sleep(10ms);
      }
      co_return false;
    }(*this, holds));
  }
  // Forgets the status changes heard so far (those of connecting).
  void settle() {
    drain();
    for (Device* device : {&alice_, &vera_, &carol_, &bob_}) device->statuses.clear();
  }
  void drain() {
    for (Device* device : {&alice_, &vera_, &carol_, &bob_}) {
      if (!device->changes) continue;
      while (auto event = device->changes->try_recv()) {
        if (const auto* status = event->get_if<sync_lib::sync_event::SyncStatusChanged>()) {
          device->statuses.push_back(status->status);
        }
      }
    }
  }
  // No status but Connected was announced (a late announcement of the connect itself is
  // no change): a dropped or restarted connection passes through the others.
  static bool stayed_connected(const Device& device) {
    return std::ranges::all_of(device.statuses,
                               [](sync_lib::SyncStatus status) { return status == sync_lib::SyncStatus::Connected; });
  }
  sync_lib::SyncStatus status_of(Device& device) { return rt_.block_on(device.client->engine()->status()); }

  // The organisation as the device's store holds it.
  static std::optional<Organization> org_on(const Device& device, const std::string& id) {
    auto org = sync_lib::local_store::get_organization(*device.client->local_store(), id);
    return org ? *org : std::nullopt;
  }

  seed::SeededServer server_;
  runtime::Runtime rt_{{.worker_threads = 1}};
  Device alice_, vera_, carol_, bob_;
};

// Each bad operation from a raw socket: refused with its reason, answered with no other
// workspace's data, stored nowhere and heard by no other member.
TEST_F(UntrustedClient, EachBadOperationIsRefusedAndReachesNoOne) {
  // Bravo, Carol's workspace, holds a space, a collection and a document.
  RawSocket carol_raw(server_.port(), server_.token_for(seed::kCarol));
  const auto bravo_space = uuid(), bravo_collection = uuid(), bravo_document = uuid(), bravo_op = uuid();
  carol_raw.push({entry_of(CreateSpace{bravo_space, seed::kOrgB, "Bravo team", "bravo-team", 0}),
                  entry_of(CreateCollection{bravo_collection, seed::kOrgB, bravo_space, "Notes", "notes", 0, ""}),
                  entry_of(CreateDoc{bravo_document, bravo_collection, "Plan", "", "regular"}, "", bravo_op)});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::holds_alternative<Ack>(*carol_raw.next().message));

  // Other members' devices, and raw listeners of both workspaces.
  connect(alice_, seed::kAlice);
  connect(vera_, seed::kVera);
  connect(carol_, seed::kCarol);
  RawSocket alice_listener(server_.port(), server_.token_for(seed::kAlice));
  RawSocket carol_listener(server_.port(), server_.token_for(seed::kCarol));
  for (RawSocket* listener : {&alice_listener, &carol_listener}) {
    listener->resume();
    ASSERT_TRUE(std::holds_alternative<Snapshot>(*listener->next().message));
  }
  // A fresh resume replays the log after its snapshot: Bravo's three entries.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::holds_alternative<OpBroadcast>(*carol_listener.next().message));
  // Acme's own space, for a collection in it.
  RawSocket bob_raw(server_.port(), server_.token_for(seed::kBob));
  const auto acme_space = uuid();
  bob_raw.push({entry_of(CreateSpace{acme_space, seed::kOrgA, "Acme team", "acme-team", 0}, seed::kBob)});
  ASSERT_TRUE(std::holds_alternative<Ack>(*bob_raw.next().message));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(alice_listener.next().message.has_value());  // its broadcast, then a Snapshot
  RawSocket vera_raw(server_.port(), server_.token_for(seed::kVera));
  ASSERT_TRUE(wait_until([&] { return org_on(alice_, seed::kOrgA).has_value(); }));
  settle();

  const std::string zero_id = "doc\0id"s;
  struct Row {
    const char* name;
    RawSocket& sender;
    LogEntry entry;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"an id holding a zero byte", bob_raw, entry_of(CreateDoc{zero_id, "", "Zero", seed::kOrgA, "regular"}),
       "invalid_op"},
      {"a member deletes the workspace", bob_raw, entry_of(DeleteOrg{seed::kOrgA}), "permission_denied"},
      {"a member renames the workspace", bob_raw, entry_of(RenameOrg{seed::kOrgA, "Taken", "taken"}),
       "permission_denied"},
      {"a member creates the workspace again", bob_raw, entry_of(CreateOrg{seed::kOrgA, "Mine", "mine"}),
       "permission_denied"},
      {"a viewer creates a document", vera_raw, entry_of(CreateDoc{uuid(), "", "Viewer's", seed::kOrgA, "regular"}),
       "permission_denied"},
      {"an op_id taken in another workspace", bob_raw,
       entry_of(CreateDoc{uuid(), "", "Mine", seed::kOrgA, "regular"}, "", bravo_op), "conflict"},
      {"an entry naming another user", bob_raw,
       entry_of(CreateDoc{uuid(), "", "As Alice", seed::kOrgA, "regular"}, seed::kAlice), "permission_denied"},
      {"a collection under another workspace's space", bob_raw,
       entry_of(CreateCollection{uuid(), seed::kOrgA, bravo_space, "Stolen", "stolen", 0, ""}), "invalid_op"},
      {"a document in another workspace's collection", bob_raw,
       entry_of(CreateDoc{uuid(), bravo_collection, "Stolen", seed::kOrgA, "regular"}), "invalid_op"},
      {"a document id of another workspace", bob_raw,
       entry_of(CreateDoc{bravo_document, "", "Twin", seed::kOrgA, "regular"}), "conflict"},
      {"a name over 1,000 characters", bob_raw,
       entry_of(CreateCollection{uuid(), seed::kOrgA, acme_space, std::string(1001, 'n'), "long", 0, ""}),
       "invalid_op"},
      {"an 8 MiB title", bob_raw,
       entry_of(CreateDoc{uuid(), "", std::string(std::size_t{8} << 20, 't'), seed::kOrgA, "regular"}),
       "invalid_op"},
  };
  for (const auto& row : rows) {
    row.sender.push({row.entry});
    const auto answer = row.sender.next();
    const auto* reject = answer.message ? std::get_if<Reject>(&*answer.message) : nullptr;
    ASSERT_NE(reject, nullptr) << row.name << ": not refused";
    EXPECT_EQ(reject->op_id, row.entry.op_id) << row.name;
    EXPECT_EQ(reject->reason, row.reason) << row.name << ": " << reject->detail;
    EXPECT_FALSE(reject->detail.empty()) << row.name;
  }

  // Nothing was broadcast, nothing of it is stored, and every other member's device is
  // still connected and never left that state.
  alice_listener.expect_quiet("Alice's listener");
  carol_listener.expect_quiet("Carol's listener");
  auto state = devserver::State::open(server_.data_dir());
  ASSERT_TRUE(state.has_value()) << state.error().message;
  for (const auto& row : rows) {
    const auto logged = state->find_op(row.entry.op_id);
    ASSERT_TRUE(logged.has_value()) << row.name;
    if (row.entry.op_id == bravo_op) {
      ASSERT_TRUE(logged->has_value());
      EXPECT_EQ((*logged)->org_id, seed::kOrgB) << row.name;
    } else {
      EXPECT_FALSE(logged->has_value()) << row.name << " was logged";
    }
  }
  EXPECT_EQ(state->head(seed::kOrgA).value(), 1u);
  EXPECT_EQ(state->head(seed::kOrgB).value(), 3u);
  drain();
  for (Device* device : {&alice_, &vera_, &carol_}) {
    EXPECT_EQ(status_of(*device), sync_lib::SyncStatus::Connected);
    EXPECT_TRUE(stayed_connected(*device)) << "a device's connection left Connected";
  }
  const auto acme = org_on(alice_, seed::kOrgA);
  ASSERT_TRUE(acme.has_value());
  EXPECT_EQ(acme->name, "Acme");
  EXPECT_TRUE(org_on(vera_, seed::kOrgA).has_value());
}

// The acting user is the signed-in one: a record's author comes from the token, and the
// entry that others hear names that user, whatever the entry said (its own client id, the
// form a device uses before it knows its user).
TEST_F(UntrustedClient, TheAuthorIsTheSignedInUser) {
  connect(alice_, seed::kAlice);
  RawSocket bob_raw(server_.port(), server_.token_for(seed::kBob));
  const auto document = uuid();
  auto entry = entry_of(CreateDoc{document, "", "Bob's", seed::kOrgA, "regular"});
  entry.user_id = entry.client_id;
  bob_raw.push({entry});
  const auto first = bob_raw.next();
  ASSERT_TRUE(first.message && std::holds_alternative<Ack>(*first.message));
  // The same entry sent again (from the device's next connection) is acknowledged again.
  RawSocket bob_again(server_.port(), server_.token_for(seed::kBob));
  bob_again.push({entry});
  const auto again = bob_again.next();
  ASSERT_TRUE(again.message && std::holds_alternative<Ack>(*again.message));
  EXPECT_EQ(std::get<Ack>(*again.message), std::get<Ack>(*first.message));

  ASSERT_TRUE(wait_until([&] {
    auto stored = sync_lib::local_store::get_document(*alice_.client->local_store(), document);
    return stored && *stored && (*stored)->created_by == seed::kBob;
  }));
  auto state = devserver::State::open(server_.data_dir());
  ASSERT_TRUE(state.has_value());
  const auto logged = state->find_op(entry.op_id).value();
  ASSERT_TRUE(logged.has_value());
  EXPECT_EQ(LogEntry::decode(logged->entry).value().user_id, seed::kBob);
}

// A member's real device that makes a change the server refuses: the refusal reaches it,
// it drops the operation from its log and stays connected, with no reconnect; the other
// members' devices never hear of it.
TEST_F(UntrustedClient, ADeviceWithARefusedOperationDropsItAndStaysConnected) {
  connect(alice_, seed::kAlice);
  connect(bob_, seed::kBob);
  const auto document = bob_.client->create_standalone_document("Plan", seed::kOrgA);
  ASSERT_TRUE(document.has_value());
  ASSERT_TRUE(wait_until([&] {
    auto stored = sync_lib::local_store::get_document(*alice_.client->local_store(), *document);
    return stored && *stored;
  }));
  settle();

  struct Row {
    const char* name;
    std::function<sync_lib::SyncResult<std::uint64_t>()> make;
  };
  const auto store = bob_.client->local_store();
  const std::vector<Row> rows = {
      {"a member renames the workspace",
       [&] { return store->submit_op(Op{RenameOrg{seed::kOrgA, "Taken", "taken"}}, uuid()); }},
      {"an 8 MiB title",
       [&] { return store->submit_op(Op{RenameDoc{*document, std::string(std::size_t{8} << 20, 't')}}, uuid()); }},
  };
  for (const auto& row : rows) {
    const auto seq = row.make();
    ASSERT_TRUE(seq.has_value()) << row.name;
    // An acknowledged entry stays in the log, marked; a refused one leaves it.
    EXPECT_TRUE(wait_until([&] {
      const auto log = sync_lib::local_store::load_op_log(*store);
      return log && std::ranges::none_of(*log, [&](const LocalLogEntry& logged) { return logged.local_seq == *seq; });
    })) << row.name << ": the refused operation stayed in the device's log";
  }
  drain();
  for (Device* device : {&alice_, &bob_}) {
    EXPECT_EQ(status_of(*device), sync_lib::SyncStatus::Connected);
    EXPECT_TRUE(stayed_connected(*device)) << "a device's connection left Connected";
  }
  const auto acme = org_on(alice_, seed::kOrgA);
  ASSERT_TRUE(acme.has_value());
  EXPECT_EQ(acme->name, "Acme");
  auto title = sync_lib::local_store::get_document(*alice_.client->local_store(), *document);
  ASSERT_TRUE(title && *title);
  EXPECT_EQ((*title)->title, "Plan");
  // The server logged the document alone.
  auto state = devserver::State::open(server_.data_dir());
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->head(seed::kOrgA).value(), 1u);
}

}  // namespace untrusted_client_test
