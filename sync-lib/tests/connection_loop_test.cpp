// The connection loop's timing on a paused clock over a scripted transport: when it
// pushes (every receive window of silence, and after each binary message), how long it
// waits between attempts, and a start where no runtime is.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "collab_fixture.hpp"
#include "fake_transport.hpp"
#include "server_frames.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "store_fixture.hpp"
#include "op_schema/codec.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_engine.hpp"

namespace sync_lib::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using sync_stack_local::StoreError;
using sync_stack_local::TransportMessage;
using Millis = std::chrono::milliseconds;

// Records the paused clock's time of every connect and send.
class TimedTransport : public FakeTransport {
 public:
  runtime::Task<std::expected<void, StoreError>> connect(std::string url) override {
    record(connects_);
    co_return co_await FakeTransport::connect(std::move(url));
  }
  runtime::Task<std::expected<void, StoreError>> send(TransportMessage message) override {
    record(sends_);
    co_return co_await FakeTransport::send(std::move(message));
  }
  std::vector<Millis> connects() const {
    std::lock_guard lock(times_mutex_);
    return connects_;
  }
  runtime::Task<std::expected<void, StoreError>> close() override {
    record(closes_);
    co_return co_await FakeTransport::close();
  }
  std::vector<Millis> sends() const {
    std::lock_guard lock(times_mutex_);
    return sends_;
  }
  std::vector<Millis> closes() const {
    std::lock_guard lock(times_mutex_);
    return closes_;
  }

 private:
  void record(std::vector<Millis>& times) {
    const auto now = runtime::Handle::current()->clock().steady_now().time_since_epoch();
    std::lock_guard lock(times_mutex_);
    times.push_back(std::chrono::duration_cast<Millis>(now));
  }
  mutable std::mutex times_mutex_;
  std::vector<Millis> connects_;
  std::vector<Millis> sends_;
  std::vector<Millis> closes_;
};

class ConnectionLoopTest : public ::testing::Test {
 public:
  ConnectionLoopTest() {
    client = SyncClient::open(memory).value();
    engine = std::make_shared<SyncEngine>(client->local_store(), transport, client->remote_change_tx());
  }

  // Times relative to the first connect.
  static std::vector<long> since(const std::vector<Millis>& times, Millis origin) {
    std::vector<long> out;
    for (const auto time : times) out.push_back(static_cast<long>((time - origin).count()));
    return out;
  }

  std::shared_ptr<MemoryKvStore> memory = std::make_shared<MemoryKvStore>();
  std::shared_ptr<TimedTransport> transport = std::make_shared<TimedTransport>();
  std::shared_ptr<SyncClient> client;
  std::shared_ptr<SyncEngine> engine;
  TestRuntime rt;
};

TEST_F(ConnectionLoopTest, PushesEveryReceiveWindowOfSilenceAndAfterEachBinaryMessage) {
  ASSERT_TRUE(client->local_store()->submit_op(op_schema::Op{op_schema::RenameDoc{"d", "T"}}, ""));
  rt.block_on([](ConnectionLoopTest& t) -> runtime::Task<void> {
    t.engine->start();
    co_await runtime::sleep(1ms);
    EXPECT_EQ(t.transport->connects().size(), 1u);
    t.transport->push_incoming(TransportMessage::binary({}));  // the first answer: an empty message
    co_await runtime::sleep(1200ms);
    t.transport->push_incoming(TransportMessage::binary({}));  // a binary message: a push at once
    co_await runtime::sleep(300ms);
    t.transport->push_incoming(TransportMessage::text("ignored"));  // a text frame: none
    co_await runtime::sleep(900ms);
    co_await t.engine->stop();
  }(*this));
  const auto origin = transport->connects().at(0);
  // The resume, the push after the first answer, then one per 500 ms of silence. The
  // binary message at 1201 ms pushes at once; the text frame at 1501 ms does not push but
  // starts a new window, so the next silent push comes at 2001 ms. The stop at 2401 ms is
  // seen when the window after that ends.
  EXPECT_THAT(since(transport->sends(), origin), ElementsAre(0, 1, 501, 1001, 1201, 2001, 2501));
  EXPECT_FALSE(engine->is_running());
}

// Messages that queued up while the engine was busy are taken together: their broadcasts
// are one commit of the store, and one push follows them all.
TEST_F(ConnectionLoopTest, MessagesQueuedTogetherAreOneCommitAndOnePush) {
  ASSERT_TRUE(client->local_store()->submit_op(op_schema::Op{op_schema::RenameDoc{"d", "T"}}, ""));
  rt.block_on([](ConnectionLoopTest& t) -> runtime::Task<void> {
    t.engine->start();
    co_await runtime::sleep(1ms);
    t.transport->push_incoming(TransportMessage::binary({}));
    co_await runtime::sleep(100ms);
    t.memory->clear_call_log();
    for (std::uint64_t cursor = 1; cursor <= 5; ++cursor) {
      op_schema::LogEntry entry = entry_of(op_schema::CreateOrg{"o-" + std::to_string(cursor), "Org", "org"}, 500, "u-other");
      entry.op_id = "remote-" + std::to_string(cursor);
      t.transport->push_incoming(TransportMessage::binary(
          server_field(3, op_schema::encode(op_schema::OpBroadcast{entry, cursor, "o"}))));
      if (cursor == 2) t.transport->push_incoming(TransportMessage::text("ignored"));
    }
    co_await runtime::sleep(100ms);
    co_await t.engine->stop();
  }(*this));
  std::size_t writes = 0;
  for (const auto& call : memory->call_log()) writes += call.operation == sync_stack_local::KvOperation::Get ||
                                                                call.operation == sync_stack_local::KvOperation::ScanAll ||
                                                                call.operation == sync_stack_local::KvOperation::Range
                                                            ? 0
                                                            : 1;
  EXPECT_EQ(writes, 1u);
  EXPECT_EQ(local_store::load_org_cursors(*client->local_store()).value(), (op_schema::OrgCursors{{"o", 5}}));
  for (int org = 1; org <= 5; ++org) {
    EXPECT_TRUE(local_store::get_organization(*client->local_store(), "o-" + std::to_string(org)).value().has_value());
  }
  // The resume, the push after the first answer, one push after the five, and the push of
  // the window in which the stop came.
  const auto origin = transport->connects().at(0);
  EXPECT_THAT(since(transport->sends(), origin), ElementsAre(0, 1, 101, 601));
}

TEST_F(ConnectionLoopTest, WaitsBetweenAttemptsAreTheBackOffInRealDurations) {
  std::vector<StoreError> refusals(6, StoreError::transport("Connection refused"));
  transport->fail_next_connects(refusals);
  rt.block_on([](ConnectionLoopTest& t) -> runtime::Task<void> {
    t.engine->start();
    co_await runtime::sleep(40s);
    co_await t.engine->stop();
  }(*this));
  const auto connects = transport->connects();
  // Refusals wait 1, 2, 4, 5, 5, 5 s; the seventh attempt connects and stays.
  EXPECT_THAT(since(connects, connects.at(0)), ElementsAre(0, 1000, 3000, 7000, 12000, 17000, 22000));
}

// However a pass ends, its connection is closed the moment it ends, before the back-off
// wait: nothing of a pass given up lives on into the wait.
TEST(ConnectionLoopCloseTest, EachPassClosesItsConnectionBeforeTheWait) {
  struct Case {
    const char* name;
    bool refuse_connect;
    // Binary messages pushed 1 ms apart from 1 ms after the connect; none: no answer.
    std::vector<std::vector<std::uint8_t>> messages;
    bool end_connection;
    long failed_at;  // ms after the first connect
    long next_connect_at;
  };
  const std::vector<Case> cases = {
      {"a refused connect", true, {}, false, 0, 1000},
      {"no answer to the resume within its limit", false, {}, false, 10000, 11000},
      {"a connection closed before any answer", false, {}, true, 1, 1001},
      {"an undecodable message mid-connection", false, {{}, {0x0a, 0x05}}, false, 2, 1002},
      {"the server closing a live connection", false, {{}}, true, 2, 1002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto memory = std::make_shared<MemoryKvStore>();
    auto transport = std::make_shared<TimedTransport>();
    auto client = SyncClient::open(memory).value();
    auto engine = std::make_shared<SyncEngine>(client->local_store(), transport, client->remote_change_tx());
    if (c.refuse_connect) transport->fail_next_connects({StoreError::transport("Connection refused")});
    TestRuntime rt;
    rt.block_on([](const Case& c, TimedTransport& transport, SyncEngine& engine) -> runtime::Task<void> {
      engine.start();
      for (const auto& message : c.messages) {
        co_await runtime::sleep(1ms);
        transport.push_incoming(TransportMessage::binary(message));
      }
      if (c.end_connection) {
        co_await runtime::sleep(1ms);
        transport.end_connection();
      }
      co_await runtime::sleep(Millis(c.next_connect_at + 1));
      co_await engine.stop();
    }(c, *transport, *engine));
    const auto connects = transport->connects();
    ASSERT_GE(connects.size(), 2u);
    EXPECT_EQ(ConnectionLoopTest::since(connects, connects.at(0)).at(1), c.next_connect_at);
    const auto closes = ConnectionLoopTest::since(transport->closes(), connects.at(0));
    ASSERT_FALSE(closes.empty());
    EXPECT_EQ(closes.at(0), c.failed_at);
  }
}

TEST_F(ConnectionLoopTest, AStartWithoutARuntimeStartsNothing) {
  base::LogCapture capture("error");
  std::thread([&] { engine->start(); }).join();
  EXPECT_FALSE(engine->is_running());
  EXPECT_TRUE(capture.contains("ERROR sync_lib::sync_engine: No asynchronous runtime on this thread: the sync engine was not started"))
      << ::testing::PrintToString(capture.lines());
  EXPECT_TRUE(transport->connects().empty());
}

}  // namespace
}  // namespace sync_lib::testing
