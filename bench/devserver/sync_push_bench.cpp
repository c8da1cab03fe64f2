// The sync WebSocket's hot path: operations pushed by one client, appended to the log,
// acknowledged and broadcast to 10 listening clients, measured until every listener
// holds every broadcast. The listeners are the application's own WebSocket transport in
// this process; the pusher is a plain blocking Beast client with Nagle's algorithm off,
// since the transport sends a large message in several writes and the last one waits
// for the server's delayed acknowledgement (up to 40 ms on Linux), which would measure
// the kernel's timer instead of the server.
// Baseline in the same run: bare SQLite appends of the same encoded entries into a table
// of the same shape, with the same file settings and the same transaction per push.
// Arguments: entries per push (1 is interactive use, 100 a catch-up after offline work).
#include "devserver/server.hpp"
#include "devserver/token.hpp"

#include <base/uuid.hpp>
#include <op_schema/codec.hpp>
#include <runtime/runtime.hpp>
#include <sync_stack_local/websocket_transport.hpp>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sync_stack_local::TransportMessage;
using sync_stack_local::WebSocketTransport;

constexpr int kListeners = 10;
const std::string kOrg(devserver::kDemoOrgId);

fs::path temporary_folder() {
  std::string pattern = (fs::temp_directory_path() / "devserver-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

op_schema::LogEntry make_entry() {
  op_schema::LogEntry entry;
  entry.schema_version = 1;
  entry.op_id = base::new_uuid_v4();
  entry.client_id = "bench-client";
  entry.timestamp_hlc = 1'700'000'000'000ull << 16;
  entry.user_id = std::string(devserver::kDemoUserId);
  entry.undo_group_id = base::new_uuid_v4();
  entry.op = op_schema::Op{op_schema::CreateDoc{base::new_uuid_v4(), "", "A document of the benchmark", kOrg, "regular"}};
  return entry;
}

std::vector<std::uint8_t> encode_client(op_schema::ClientMessage message) { return message.encode(); }

runtime::Task<void> expect_messages(WebSocketTransport& transport, int count) {
  for (int i = 0; i < count; ++i) {
    auto received = co_await transport.recv();
    if (!received || !*received) std::abort();
  }
}

struct Rig {
  explicit Rig(int listener_count) {
    this->listener_count = listener_count;
    auto started = devserver::Server::start(rt.handle(), {.port = 0, .data_dir = dir});
    if (!started) std::abort();
    server = std::move(*started);
    const auto token = devserver::issue_token_for(dir, std::nullopt, devserver::kDemoUserId, 3600);
    const auto url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/sync?token=" + *token + "&v=0.1.0";
    pusher.next_layer().connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->port()));
    pusher.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
    pusher.handshake("127.0.0.1", "/sync?token=" + *token + "&v=0.1.0");
    pusher.binary(true);
    {
      op_schema::ResumeFrom from;
      from.org_cursors[kOrg] = 0;
      op_schema::ClientMessage resume;
      resume.message = std::move(from);
      pusher.write(boost::asio::buffer(resume.encode()));
      boost::beast::flat_buffer snapshot;
      pusher.read(snapshot);
    }
    rt.block_on([](Rig& rig, std::string url) -> runtime::Task<void> {
      for (int i = 1; i <= rig.listener_count; ++i) {
        auto transport = std::make_unique<WebSocketTransport>();
        if (!co_await transport->connect(url)) std::abort();
        op_schema::ResumeFrom from;
        from.org_cursors[kOrg] = 0;
        op_schema::ClientMessage resume;
        resume.message = std::move(from);
        co_await transport->send(TransportMessage::binary(resume.encode()));
        co_await expect_messages(*transport, 1);  // the snapshot
        rig.listeners.push_back(std::move(transport));
      }
    }(*this, url));
  }
  ~Rig() {
    server->stop();
    rt.shutdown();
    fs::remove_all(dir);
  }

  int listener_count = kListeners;
  runtime::Runtime rt{{.worker_threads = 2}};
  fs::path dir = temporary_folder();
  std::unique_ptr<devserver::Server> server;
  boost::asio::io_context pusher_io;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> pusher{pusher_io};
  std::vector<std::unique_ptr<WebSocketTransport>> listeners;
};

void BM_PushAckBroadcast(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  Rig rig(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    op_schema::PushOps push;
    for (int i = 0; i < batch; ++i) push.ops.push_back(make_entry());
    op_schema::ClientMessage message;
    message.message = std::move(push);
    auto bytes = encode_client(std::move(message));
    state.ResumeTiming();
    rig.pusher.write(boost::asio::buffer(bytes));
    for (int i = 0; i < batch; ++i) {
      boost::beast::flat_buffer ack;
      rig.pusher.read(ack);
    }
    rig.rt.block_on([](Rig& rig, int batch) -> runtime::Task<void> {
      for (auto& listener : rig.listeners) co_await expect_messages(*listener, batch);
    }(rig, batch));
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
// Arguments: entries per push, listeners (10; 0 shows the share of the fan-out).
BENCHMARK(BM_PushAckBroadcast)->Args({1, kListeners})->Args({100, kListeners})->Args({100, 0})->UseRealTime()->MinTime(2.0);

void check(int code) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) std::abort();
}

void BM_BareSqliteAppend(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  const auto dir = temporary_folder();
  sqlite3* db = nullptr;
  check(sqlite3_open((dir / "bare.sqlite3").c_str(), &db));
  check(sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE op_log (org_id TEXT NOT NULL, cursor INTEGER NOT NULL, op_id TEXT NOT NULL UNIQUE,"
                     " author_id TEXT NOT NULL, personal INTEGER NOT NULL, entry BLOB NOT NULL,"
                     " PRIMARY KEY (org_id, cursor)) WITHOUT ROWID;",
                     nullptr, nullptr, nullptr));
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO op_log VALUES (?1, ?2, ?3, ?4, 0, ?5)", -1, &insert, nullptr));
  std::int64_t cursor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<op_schema::LogEntry> entries;
    for (int i = 0; i < batch; ++i) entries.push_back(make_entry());
    state.ResumeTiming();
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    for (const auto& entry : entries) {
      const auto bytes = entry.encode();
      sqlite3_reset(insert);
      sqlite3_bind_text(insert, 1, kOrg.data(), static_cast<int>(kOrg.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 2, ++cursor);
      sqlite3_bind_text(insert, 3, entry.op_id.data(), static_cast<int>(entry.op_id.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 4, entry.user_id.data(), static_cast<int>(entry.user_id.size()), SQLITE_STATIC);
      sqlite3_bind_blob(insert, 5, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      check(sqlite3_step(insert));
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * batch);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  fs::remove_all(dir);
}
BENCHMARK(BM_BareSqliteAppend)->Arg(1)->Arg(100)->UseRealTime()->MinTime(2.0);

}  // namespace
